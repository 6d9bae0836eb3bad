// Searches: the disk transfer area (1Ah, 2Fh), the classic find-first and find-next (4Eh,
// 4Fh) that fill it with 8.3 names, and the long-name find-first, find-next and find-close
// (714Eh, 714Fh, 71A1h) that fill a find-data record and hand out search handles.
// Names that begin with a dot count as hidden, and so do those the host keeps hidden.
#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>

#include "platform/dos/dos_internal.h"

namespace w16::dos {
namespace {

constexpr size_t kMaxClassicSearches = 64;

struct Found {
    BYTE attrs = 0;
    host::Status st;
};

// The attributes DOS shows for a host entry: its kind, and the host's own attributes.
BYTE AttributesOf(const DirEntry& e, const host::Status& st) {
    BYTE a;
    if (st.kind == host::Kind::Folder) {
        a = ATTR_DIRECTORY;
    } else if (st.kind == host::Kind::File) {
        a = 0;
    } else {
        a = ATTR_SYSTEM;  // devices, FIFOs and sockets are nothing DOS would list
    }
    a |= st.attrs & (host::HOST_READONLY | host::HOST_HIDDEN | host::HOST_SYSTEM | host::HOST_ARCHIVE);
    if (e.host[0] == '.') a |= ATTR_HIDDEN;
    return a;
}

// Whether an entry with these attributes is one the search may give.
bool Allowed(const Search& s, BYTE attrs) {
    // Hidden, system and folder entries are found only when the caller allows them.
    BYTE special = attrs & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY);
    if (special & ~s.allowed) return false;
    return (attrs & s.required) == s.required;
}

// The next entry of a search that matches its pattern and attributes.
bool Next(Search& s, DirEntry* entry, Found* found) {
    while (s.next < s.entries.size()) {
        const DirEntry& e = s.entries[s.next++];
        bool named = s.longNames ? ((e.representable && MatchLong(s.pattern, e.dosLong)) ||
                                    MatchLong(s.pattern, e.shortName))
                                 : Match83(s.pattern, e.shortName);
        if (!named) continue;
        HostStatus hs = StatHost(HostJoin(s.hostDir, e.host), true);
        if (hs.err != 0) continue;  // a dangling link
        found->st = hs.st;
        found->attrs = AttributesOf(e, hs.st);
        if (!Allowed(s, found->attrs)) continue;
        *entry = e;
        return true;
    }
    return false;
}

// Long-name searches for a plain folder name that found it, by the folder searched and the
// name in upper case. A program that writes a tree searches for every folder of every path;
// a folder found once is found again from here, with one stat of it, while it is still a
// folder on the host (and, for a folder whose short name is an alias, while the aliases of
// the folder searched are as they were).
struct KeptSearch {
    std::string dir;      // the folder searched
    std::string pattern;  // the name searched for
    std::string host;     // the folder found
    DirEntry entry;
    uint64_t epoch = 0;  // AliasEpoch of the folder searched, when the short name is an alias
    // With watches: the path to the folder found and all the names of the folder searched
    // (another mix of case could come first). Without: only the folder found is checked.
    std::optional<Deps> deps;
    // With watches: the folder's status as it was last read, and what tells it is unchanged.
    std::optional<StatusMark> mark;
    host::Status st;
    std::string key;  // its key among the kept searches
    // The find-data record last filled from it with file times (which need no time zone),
    // while `st` stays as it is.
    bool recorded = false;
    BYTE record[318];
};
Kept<KeptSearch>& KeptSearches() {
    static Kept<KeptSearch> kept(128);  // the folders a writer works in
    return kept;
}

// The kept searches asked for last, by the path as given. A program probing the folders of
// every path it writes asks for the same few paths over and over; finding them by their text
// spares making and looking up their keys. Only paths from a drive's root, which name the
// same folder whatever the current folder is; one without a drive letter is that of the
// drive current when it was kept. Emptied whenever a kept search goes or comes (it points
// into them), and with the drive map.
struct RecentSearch {
    std::string path;
    int drive = -1;  // the current drive, for a path without a drive letter
    KeptSearch* kept = nullptr;
};
constexpr size_t kRecentSearches = 8;
std::vector<RecentSearch> g_recent;

// Whether a path starts at a drive's root ("\\a", "X:\\a"); its drive in *drive (-1 when it
// names it itself).
bool FromRoot(const char* path, size_t len, int* drive) {
    if (len >= 1 && path[0] == '\\') {
        *drive = M().curDrive;
        return true;
    }
    *drive = -1;
    return len >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
           path[1] == ':' && path[2] == '\\';
}

KeptSearch* RecentSearchOf(const char* path, size_t len, int drive) {
    for (const RecentSearch& r : g_recent)
        if (r.path.size() == len && r.drive == drive && std::memcmp(r.path.data(), path, len) == 0)
            return r.kept;
    return nullptr;
}

void NoteRecentSearch(const char* path, size_t len, int drive, KeptSearch* kept) {
    if (g_recent.size() >= kRecentSearches) g_recent.pop_back();
    g_recent.insert(g_recent.begin(), RecentSearch{std::string(path, len), drive, kept});
}

// The last components of the paths of kept searches, as bits of a filter: a path whose last
// component is not in it has no kept search, and needs no key to tell (a writer probes every
// name it is about to make, and none of them has one). Bits stay set when a search goes, so
// the filter only ever says "maybe" too often; it is emptied with the kept searches.
constexpr size_t kKeptNameBits = 16384;
uint64_t g_keptNames[kKeptNameBits / 64];

size_t KeptNameBit(const char* path, size_t len) {
    size_t from = len;
    while (from > 0 && path[from - 1] != '\\' && path[from - 1] != '/') --from;
    uint32_t h = 2166136261u;  // FNV-1a
    for (size_t i = from; i < len; ++i) h = (h ^ (unsigned char)path[i]) * 16777619u;
    return h % kKeptNameBits;
}

bool MayBeKept(const char* path, size_t len) {
    const size_t bit = KeptNameBit(path, len);
    return g_keptNames[bit / 64] >> (bit % 64) & 1;
}

// A plain name: no wildcard, no alias.
bool PlainName(const std::string& pattern) {
    return !pattern.empty() && !HasWildcards(pattern) && pattern.find('~') == std::string::npos;
}

// The key of a path's kept search, made in one buffer that every search uses again.
const std::string* SearchKey(const char* path) {
    static std::string key;
    return PathKey(path, Names::Long, &key) ? &key : nullptr;
}

// The kept search for the path that still holds (its search done: nothing more to find),
// with the status of the folder it found in *found; null when there is none.
KeptSearch* FromKeptSearch(const char* path, const Search& s, Found* found) {
    const size_t len = strnlen(path, kMaxPath + 1);
    int drive = -1;
    const bool fromRoot = len <= (size_t)kMaxPath && FromRoot(path, len, &drive);
    KeptSearch* hit = fromRoot ? RecentSearchOf(path, len, drive) : nullptr;
    auto& kept = KeptSearches();
    if (!hit) {
        if (len > (size_t)kMaxPath || !MayBeKept(path, len)) return nullptr;
        const std::string* key = SearchKey(path);
        if (!key) return nullptr;
        hit = kept.Find(*key);
        if (!hit) return nullptr;
        if (fromRoot) NoteRecentSearch(path, len, drive, hit);
    }
    KeptSearch& k = *hit;
    bool holds = (!k.epoch || AliasEpoch(k.dir) == k.epoch) && (!k.deps || Holds(*k.deps));
    if (holds && k.mark && StatusHolds(*k.mark)) {
        found->st = k.st;
    } else if (holds) {
        // The folder's times and attributes as the host has them now (marked before they
        // are read, so that a change while they are read is not missed).
        k.mark = k.deps ? MarkStatus(k.host) : std::nullopt;
        // Where files are being written, the folder is asked through the handle it is held
        // open by, without a walk of its path.
        HostStatus hs;
        if (!HeldFolderStatus(k.host, &hs)) hs = StatHost(k.host, true);
        holds = hs.err == 0 && hs.st.kind == host::Kind::Folder;
        found->st = k.st = hs.st;
        k.recorded = false;
    }
    if (!holds) {
        g_recent.clear();
        const std::string key = k.key;
        kept.Erase(key);
        return nullptr;
    }
    found->attrs = AttributesOf(k.entry, found->st);
    if (!Allowed(s, found->attrs)) return nullptr;
    return &k;
}

// Keeps a search for a plain name that found the one folder of that name.
[[gnu::cold]] void KeepSearch(const char* path, const Search& s, const DirEntry& entry, const Found& found) {
    if (!(found.attrs & ATTR_DIRECTORY) || s.entries.size() != 1 || !PlainName(s.pattern)) return;
    const std::string* key = SearchKey(path);
    if (!key) return;
    KeptSearch k;
    k.dir = s.hostDir;
    k.pattern = s.pattern;
    k.host = HostJoin(s.hostDir, entry.host);
    k.entry = entry;
    if (DescribeEntry(entry.host).shortName != entry.shortName) k.epoch = AliasEpoch(s.hostDir);
    bool later = false;
    k.deps = ChainOf(k.host, &later);
    if (later) return;  // kept once the folder is watched
    if (k.deps && !AddListing(*k.deps, s.hostDir)) k.deps.reset();
    k.key = *key;
    const size_t bit = KeptNameBit(path, strnlen(path, kMaxPath + 1));
    g_keptNames[bit / 64] |= 1ull << (bit % 64);
    g_recent.clear();
    KeptSearches().Put(*key, std::move(k));
}

// Starts a search; on failure sets the registers and returns false.
bool Start(DOSREGS& r, const Resolved& res, Names names, Search* s) {
    if (res.error) {
        Fail(r, res.error);
        return false;
    }
    if (res.last.empty() || res.trailingSeparator) {
        Fail(r, ERR_PATH_NOT_FOUND);
        return false;
    }
    s->hostDir = res.parentHost;
    s->pattern = names == Names::Long ? TrimLongName(res.last) : res.last;
    s->longNames = names == Names::Long;
    // A plain name (no wildcard, no alias) needs only the entries of that name; the whole
    // folder's aliases are worked out only when the match's own short name is an alias.
    std::optional<std::string> want;
    if (names == Names::Long) {
        want = UpperOem(s->pattern);
    } else {
        want = Canonical83(s->pattern);
    }
    if (want && !HasWildcards(s->pattern) && want->find('~') == std::string::npos) {
        std::string utf = ToUtf8(s->pattern);
        // A name that a watched folder's names say is not there has nothing to find.
        if (KnownAbsent(res.parentHost, utf, *want)) return true;
        std::vector<DirEntry> named = EntriesNamed(res.parentHost, *want, utf);
        if (named.empty() || !named.front().shortName.empty()) {
            named.resize(std::min<size_t>(named.size(), 1));
            s->entries = named;
            return true;
        }
        // A long name that is not 8.3 matches no short name, so the entries of that name
        // are all the search can find; only their aliases need the whole folder.
        const std::vector<DirEntry>& all = ListFolder(res.parentHost);
        for (const DirEntry& e : named) {
            auto at = std::lower_bound(all.begin(), all.end(), e.host,
                                       [](const DirEntry& a, const std::string& h) { return a.host < h; });
            if (at == all.end() || at->host != e.host) {
                s->entries.clear();  // the folder changed meanwhile: search all of it
                break;
            }
            s->entries.push_back(*at);
        }
        if (!s->entries.empty()) return true;
    }
    s->entries = ListFolder(res.parentHost);
    return true;
}

// No match: "file not found" for a plain name that nothing in the folder carries, "no more
// files" for a pattern, or for a name whose entry the attributes leave out.
WORD NoMatchCode(const Search& s) {
    if (HasWildcards(s.pattern)) return ERR_NO_MORE_FILES;
    for (const DirEntry& e : s.entries) {
        bool named = s.longNames ? ((e.representable && MatchLong(s.pattern, e.dosLong)) ||
                                    MatchLong(s.pattern, e.shortName))
                                 : Match83(s.pattern, e.shortName);
        if (named) return ERR_NO_MORE_FILES;
    }
    return ERR_FILE_NOT_FOUND;
}

// Little-endian fields: stored whole where the host is little-endian itself.
void Put16(BYTE* p, WORD v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 2);
    } else {
        p[0] = LOBYTE(v);
        p[1] = HIBYTE(v);
    }
}
void Put32(BYTE* p, DWORD v) {
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t w = v;
        std::memcpy(p, &w, 4);
    } else {
        Put16(p, LOWORD(v));
        Put16(p + 2, HIWORD(v));
    }
}

// A name into a field already cleared: at most `room` bytes of it.
void PutName(BYTE* field, const std::string& name, size_t room) {
    std::memcpy(field, name.c_str(), strnlen(name.c_str(), room));
}

// The 43-byte area: search state (0-20), attributes (21), time (22), date (24), size (26),
// the 8.3 name (30, 13 bytes).
[[gnu::cold]] void FillDta(int drive, uint32_t id, const DirEntry& e, const Found& f) {
    BYTE* dta = M().dta;
    std::memset(dta, 0, 43);
    dta[0] = (BYTE)(drive + 1);
    Put32(dta + 1, id);
    dta[21] = f.attrs;
    WORD date, time;
    ToDosDateTime((time_t)f.st.modified.sec, &date, &time);
    Put16(dta + 22, time);
    Put16(dta + 24, date);
    Put32(dta + 26, (DWORD)f.st.size);
    PutName(dta + 30, e.shortName, 12);
}

void PutFileTime(BYTE* p, const host::Time& t, WORD format) {
    if (format == 1) {
        WORD date, time;
        ToDosDateTime((time_t)t.sec, &date, &time);
        Put16(p, time);
        Put16(p + 2, date);
        Put32(p + 4, 0);
        return;
    }
    // 100-nanosecond intervals since 1601-01-01 (UTC).
    uint64_t ft = ((uint64_t)t.sec + 11644473600ULL) * 10000000ULL + (uint64_t)t.nsec / 100;
    Put32(p, (DWORD)ft);
    Put32(p + 4, (DWORD)(ft >> 32));
}

// The 318-byte find-data record: attributes, creation, access and write times, size high
// and low, 8 reserved bytes, the long name (260) and the short name (14; empty when the long
// name is already that 8.3 name).
void FillFindData(BYTE* rec, const DirEntry& e, const Found& f, WORD format) {
    std::memset(rec, 0, 318);
    Put32(rec, f.attrs);
    PutFileTime(rec + 4, f.st.created, format);
    PutFileTime(rec + 12, f.st.accessed, format);
    PutFileTime(rec + 20, f.st.modified, format);
    uint64_t size = f.st.size;
    Put32(rec + 28, (DWORD)(size >> 32));
    Put32(rec + 32, (DWORD)size);
    const std::string& longName = e.representable ? e.dosLong : e.shortName;
    PutName(rec + 44, longName, 259);
    if (!(e.representable && e.dosLong == e.shortName)) PutName(rec + 304, e.shortName, 13);
}

[[gnu::cold]] void FindFirst(DOSREGS& r) {
    Machine& m = M();
    Search s;
    Resolved res = Resolve(Ptr(r.ds, r.dx), Names::Classic, RESOLVE_PATTERN);
    if (!Start(r, res, Names::Classic, &s)) return;
    int drive = res.drive;
    s.allowed = (BYTE)r.cx;
    DirEntry e;
    Found f;
    if (!Next(s, &e, &f)) return Fail(r, NoMatchCode(s));
    uint32_t id = m.nextClassicId++;
    if (m.nextClassicId == 0) m.nextClassicId = 1;
    FillDta(drive, id, e, f);
    // DOS has no find-close: old searches are dropped once there are many.
    m.classicSearches[id] = std::move(s);
    while (m.classicSearches.size() > kMaxClassicSearches) m.classicSearches.erase(m.classicSearches.begin());
    r.ax = 0;
    Succeed(r);
}

[[gnu::cold]] void FindNextClassic(DOSREGS& r) {
    Machine& m = M();
    BYTE* dta = m.dta;
    uint32_t id = dta[1] | (dta[2] << 8) | (dta[3] << 16) | ((uint32_t)dta[4] << 24);
    auto it = m.classicSearches.find(id);
    if (it == m.classicSearches.end()) return Fail(r, ERR_NO_MORE_FILES);
    DirEntry e;
    Found f;
    if (!Next(it->second, &e, &f)) {
        m.classicSearches.erase(it);
        return Fail(r, ERR_NO_MORE_FILES);
    }
    FillDta(dta[0] - 1, id, e, f);
    r.ax = 0;
    Succeed(r);
}

void FindFirstLong(DOSREGS& r) {
    Machine& m = M();
    Search s;
    s.allowed = LOBYTE(r.cx);
    s.required = HIBYTE(r.cx);
    s.timeFormat = r.si;
    DirEntry own;
    Found f;
    const char* path = Ptr(r.ds, r.dx);
    // A kept search has found its one entry: the search handed out has nothing more.
    KeptSearch* k = FromKeptSearch(path, s, &f);
    if (!k) {
        Resolved res = Resolve(path, Names::Long, RESOLVE_PATTERN);
        if (!Start(r, res, Names::Long, &s)) return;
        if (!Next(s, &own, &f)) return Fail(r, NoMatchCode(s));
        KeepSearch(path, s, own, f);
    }
    WORD h = 1;
    while (h <= kMaxLongSearches && m.longSearches[h - 1]) ++h;
    if (h > kMaxLongSearches) return Fail(r, ERR_TOO_MANY_OPEN_FILES);
    BYTE* rec = reinterpret_cast<BYTE*>(Ptr(r.es, r.di));
    if (!k) {
        FillFindData(rec, own, f, s.timeFormat);
    } else if (s.timeFormat != 0) {
        FillFindData(rec, k->entry, f, s.timeFormat);
    } else {
        // The record depends on nothing but the entry and its status, both as they were.
        if (!k->recorded) FillFindData(k->record, k->entry, f, 0);
        k->recorded = true;
        std::memcpy(rec, k->record, sizeof k->record);
    }
    m.longSearches[h - 1] = std::move(s);
    r.ax = h;
    r.cx = 0;
    Succeed(r);
}

// The long-name search of a handle; null for a handle that is not one.
std::optional<Search>* LongSearch(WORD h) {
    Machine& m = M();
    if (h < 1 || h > kMaxLongSearches || !m.longSearches[h - 1]) return nullptr;
    return &m.longSearches[h - 1];
}

[[gnu::cold]] void FindNextLong(DOSREGS& r) {
    std::optional<Search>* s = LongSearch(r.bx);
    if (!s) return Fail(r, ERR_INVALID_HANDLE);
    DirEntry e;
    Found f;
    if (!Next(**s, &e, &f)) return Fail(r, ERR_NO_MORE_FILES);
    FillFindData(reinterpret_cast<BYTE*>(Ptr(r.es, r.di)), e, f, (*s)->timeFormat);
    r.cx = 0;
    Succeed(r);
}

void FindClose(DOSREGS& r) {
    std::optional<Search>* s = LongSearch(r.bx);
    if (!s) return Fail(r, ERR_INVALID_HANDLE);
    s->reset();
    Succeed(r);
}

}  // namespace

[[gnu::cold]] void ForgetProbes() {
    g_recent.clear();
    std::memset(g_keptNames, 0, sizeof g_keptNames);
    KeptSearches().Clear();
}

bool FindFunction(DOSREGS& r) {
    Machine& m = M();
    switch (HIBYTE(r.ax)) {
        case 0x1A:
            m.dta = reinterpret_cast<BYTE*>(Ptr(r.ds, r.dx));
            Succeed(r);
            return true;
        case 0x2F:
            r.es = m.dta;
            r.bx = 0;
            Succeed(r);
            return true;
        case 0x4E: FindFirst(r); return true;
        case 0x4F: FindNextClassic(r); return true;
        case 0x71:
            switch (LOBYTE(r.ax)) {
                case 0x4E: FindFirstLong(r); return true;
                case 0x4F: FindNextLong(r); return true;
                case 0xA1: FindClose(r); return true;
                default: return false;
            }
        default: return false;
    }
}

}  // namespace w16::dos
