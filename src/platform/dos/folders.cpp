// What DOS sees of a host folder: its entries, by their upper-case DOS names, and their
// short names. Every lookup of a name that is not there would otherwise read the whole
// folder, which makes filling a folder of n files cost n squared reads; so each folder read
// is kept while the folder's own change times stay the same, and the machine's own
// creations are added to it as they happen. File systems stamp times from a coarse clock,
// so a change by another program within one tick may leave the times as they were: the
// names a lookup finds, and the name it asks for (as given and in upper case), are checked
// on the host, and the folder is read again when they disagree. (Only another program's new
// name in some other mix of case can go unseen for a tick.)
//
// What is kept does not grow with the folders written: a folder's names are kept one by one
// while it has few of them, and the names kept over all folders are bounded. A folder of more
// names is kept as a filter of fixed size instead, which tells for certain that a name is not
// there (what a writer asks about nearly every new name); when it cannot tell, the folder is
// read again, name by name, keeping only the names asked for.
#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <unordered_map>

#include "platform/dos/dos_internal.h"

namespace w16::dos {
namespace {

// A writer's folders are used over and over; the least recently used folder goes first.
constexpr size_t kMaxFolders = 16;
constexpr int kFilterProbes = 6;  // about one name in 400 of 20,000 tells nothing
uint64_t g_tick = 0;
uint64_t g_epochs = 0;  // hands out AliasEpoch numbers
// At least as many as the names kept by name and the filtered folders over all folders: what
// Trim counted last, and what was added since (a folder that goes only lowers them). While
// both are within their bounds, Trim has nothing to look for.
size_t g_namesAtMost = 0;
size_t g_filteredAtMost = 0;

// The host names of one upper-case DOS name, with their kinds: nearly always one.
struct Hosts {
    std::string host;
    host::Kind kind = host::Kind::Unknown;
    std::vector<std::pair<std::string, host::Kind>> more;
    template <typename F>
    void Each(F&& f) const {
        f(host, kind);
        for (const auto& [h, k] : more) f(h, k);
    }
};

// The upper case of the characters that plain names are made of; 0 for the others.
constexpr struct PlainUpperTable {
    char of[256] = {};
    constexpr PlainUpperTable() {
        for (int c = 0x20; c < 0x80; ++c) of[c] = (char)(c >= 'a' && c <= 'z' ? c - 0x20 : c);
        for (BYTE c : {'"', '*', '/', ':', '<', '>', '?', '\\', '|'}) of[c] = 0;
    }
} kPlainUpper;

// The upper-case DOS name of a host name, the key a folder keeps it by; false for a name DOS
// cannot spell. Plain ASCII names, nearly all, are made directly.
bool UpperKey(const std::string& host, std::string* upper) {
    upper->resize(host.size());
    char* out = upper->data();
    for (size_t i = 0; i < host.size(); ++i) {
        const char u = kPlainUpper.of[(BYTE)host[i]];
        out[i] = u;
        if (!u) {
            bool representable = false;
            *upper = DosLongName(host, &representable);
            if (!representable) return false;
            *upper = UpperOem(std::move(*upper));
            return true;
        }
    }
    return true;
}

struct Folder {
    // Watched: the generations the names rest on (watch.cpp). Otherwise the folder's own
    // identity and change times, checked on the host at every use.
    bool watched = false;
    Deps deps;
    uint64_t volume = 0, file = 0;
    host::Time modified, changed;
    // The names by their upper-case DOS names, and those DOS cannot spell by their host names.
    std::unordered_map<std::string, Hosts> byUpper;
    std::unordered_map<std::string, host::Kind> unspelt;
    size_t count = 0;  // names in both
    bool listed = false;
    std::vector<DirEntry> list;  // with short names
    uint64_t used = 0;
    uint64_t epoch = 0;  // changes whenever the short names may have changed
    // A folder of many names: none of the names above, but a filter of its host names ('H'),
    // of their upper-case DOS names ('U') and of the upper-case names that more than one
    // host name has ('D'). A name not in it is certainly not in the folder.
    std::vector<uint64_t> filter;
    bool Filtered() const { return !filter.empty(); }
    template <typename F>
    void EachName(F&& f) const {
        for (const auto& [upper, hosts] : byUpper) hosts.Each(f);
        for (const auto& [host, kind] : unspelt) f(host, kind);
    }
    // The kind of a name kept by name; null when it is not one of them.
    const host::Kind* KindOf(const std::string& host) const {
        std::string upper;
        if (!UpperKey(host, &upper)) {
            auto it = unspelt.find(host);
            return it == unspelt.end() ? nullptr : &it->second;
        }
        auto it = byUpper.find(upper);
        if (it == byUpper.end()) return nullptr;
        if (it->second.host == host) return &it->second.kind;
        for (const auto& [h, k] : it->second.more)
            if (h == host) return &k;
        return nullptr;
    }
};

// The bits of a filter that a name (with its kind) sets.
template <typename F>
void FilterBits(char kind, const std::string& name, F&& each) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a, then two halves for the probes
    h = (h ^ (unsigned char)kind) * 1099511628211ull;
    for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
    const uint64_t bits = kFilterBytes * 8;
    uint64_t a = h, b = (h >> 29 | h << 35) | 1;
    for (int i = 0; i < kFilterProbes; ++i) each((a + (uint64_t)i * b) % bits);
}

bool MayHold(const Folder& f, char kind, const std::string& name) {
    bool all = true;
    FilterBits(kind, name, [&](uint64_t bit) { all = all && (f.filter[bit / 64] >> (bit % 64) & 1); });
    return all;
}

void FilterAdd(Folder& f, char kind, const std::string& name) {
    FilterBits(kind, name, [&](uint64_t bit) { f.filter[bit / 64] |= 1ull << (bit % 64); });
}

void FilterAddName(Folder& f, const std::string& host, const DirEntry& e) {
    FilterAdd(f, 'H', host);
    if (!e.representable) return;
    std::string upper = UpperOem(e.dosLong);
    if (MayHold(f, 'U', upper)) FilterAdd(f, 'D', upper);
    FilterAdd(f, 'U', upper);
}

// False when a host name certainly has another upper-case DOS name: plain ASCII compared
// without case, other names left to the caller.
bool SameUpper(const char* host, const std::string& upper) {
    size_t i = 0;
    for (; host[i]; ++i) {
        unsigned char c = (unsigned char)host[i];
        if (c >= 0x80) return true;
        if (i >= upper.size()) return false;
        if ((c >= 'a' && c <= 'z' ? c - 0x20 : c) != (unsigned char)upper[i]) return false;
    }
    return i == upper.size();
}

// The folder's names no longer kept one by one.
[[gnu::cold]] void MakeFiltered(Folder& f) {
    ++g_filteredAtMost;
    f.filter.assign(kFilterBytes / 8, 0);
    f.EachName([&f](const std::string& host, host::Kind) { FilterAddName(f, host, DescribeEntry(host)); });
    // Swapped with empty maps, which frees their buckets; assigning {} would count buckets
    // with the C library's ceil and make the stub load the maths library at every start.
    decltype(f.byUpper)().swap(f.byUpper);
    decltype(f.unspelt)().swap(f.unspelt);
    f.count = 0;
    f.list = {};
    f.listed = false;
}

std::unordered_map<std::string, Folder>& Folders() {
    static std::unordered_map<std::string, Folder> folders;
    return folders;
}

// The folder found last, by its path: a writer asks about one folder call after call, and
// comparing its path costs less than hashing it. Forgotten whenever a folder goes.
const std::string* g_lastDir = nullptr;  // the key, within Folders()
Folder* g_lastFolder = nullptr;

Folder* FindFolder(const std::string& dir) {
    if (g_lastFolder && *g_lastDir == dir) return g_lastFolder;
    auto& folders = Folders();
    auto it = folders.find(dir);
    if (it == folders.end()) return nullptr;
    g_lastDir = &it->first;
    g_lastFolder = &it->second;
    return g_lastFolder;
}

void DropFolder(std::unordered_map<std::string, Folder>::iterator it) {
    g_lastFolder = nullptr;
    Folders().erase(it);
}

void DropFolder(const std::string& dir) {
    g_lastFolder = nullptr;
    Folders().erase(dir);
}

bool OnHost(const std::string& dir, const std::string& name) {
    return StatHost(HostJoin(dir, name), false).err == 0;
}

void Stamp(Folder& f, const host::Status& st) {
    f.volume = st.volume;
    f.file = st.file;
    f.modified = st.modified;
    f.changed = st.changed;
}

void Add(Folder& f, const std::string& host, host::Kind kind) {
    if (f.Filtered()) {
        FilterAddName(f, host, DescribeEntry(host));
        return;
    }
    std::string upper;
    if (!UpperKey(host, &upper)) {
        if (!f.unspelt.emplace(host, kind).second) return;
    } else {
        auto [it, made] = f.byUpper.try_emplace(std::move(upper));
        Hosts& hosts = it->second;
        if (made) {
            hosts.host = host;
            hosts.kind = kind;
        } else {
            bool there = false;
            hosts.Each([&](const std::string& h, host::Kind) { there = there || h == host; });
            if (there) return;
            hosts.more.emplace_back(host, kind);
        }
    }
    ++f.count;
    ++g_namesAtMost;
    if (f.count > kMaxNamesPerFolder) MakeFiltered(f);
}

// Keeps what is kept within its bound: folders go, the least recently used first (never
// `keep`), until the names kept by name and the filtered folders are few enough.
void Trim(const Folder* keep) {
    if (g_namesAtMost <= kMaxNamesKept && g_filteredAtMost <= kMaxFiltered) return;
    auto& folders = Folders();
    for (;;) {
        size_t names = 0, filtered = 0;
        auto oldest = folders.end();
        for (auto k = folders.begin(); k != folders.end(); ++k) {
            names += k->second.count;
            filtered += k->second.Filtered();
            if (&k->second != keep && (oldest == folders.end() || k->second.used < oldest->second.used))
                oldest = k;
        }
        if ((names <= kMaxNamesKept && filtered <= kMaxFiltered) || oldest == folders.end()) {
            g_namesAtMost = names;
            g_filteredAtMost = filtered;
            return;
        }
        DropFolder(oldest);
    }
}

// The list of a filtered folder, made anew for each ask and released at the next call.
std::vector<DirEntry> g_scratch;
void ReleaseScratch() {
    if (g_scratch.capacity()) std::vector<DirEntry>().swap(g_scratch);
}

[[gnu::cold]] Folder* ReadAnew(const std::string& dir, Folder* known, std::optional<Deps> deps,
                               const host::Status& st);

// The folder as it is now; null when it cannot be read.
Folder* Read(const std::string& dir) {
    Folder* known = FindFolder(dir);
    if (known && known->watched && Holds(known->deps)) {
        known->used = ++g_tick;
        return known;
    }
    // Watches are placed before the folder is read, so that any change after the reading
    // is reported.
    std::optional<Deps> deps = ChainOf(dir);
    if (deps && !AddListing(*deps, dir)) deps.reset();
    host::Status st;
    if (!deps) {
        HostStatus hs = StatHost(dir, true);
        st = hs.st;
        if (hs.err != 0 || st.kind != host::Kind::Folder) {
            DropFolder(dir);
            return nullptr;
        }
        if (known && !known->watched && known->volume == st.volume && known->file == st.file &&
            known->modified == st.modified && known->changed == st.changed) {
            known->used = ++g_tick;
            return known;
        }
    }
    return ReadAnew(dir, known, std::move(deps), st);
}

// A folder kept afresh, with no names yet, in the place of what was kept of it (`known`).
Folder& Place(const std::string& dir, Folder* known) {
    auto& folders = Folders();
    if (!known && folders.size() >= kMaxFolders) {
        auto oldest = folders.begin();
        for (auto k = folders.begin(); k != folders.end(); ++k)
            if (k->second.used < oldest->second.used) oldest = k;
        DropFolder(oldest);
    }
    Folder& f = folders[dir];
    f = Folder{};
    f.used = ++g_tick;
    f.epoch = ++g_epochs;
    return f;
}

// The folder read from the host, in the place of what was kept of it (`known`).
Folder* ReadAnew(const std::string& dir, Folder* known, std::optional<Deps> deps, const host::Status& st) {
    Folder& f = Place(dir, known);
    if (deps) {
        f.watched = true;
        f.deps = std::move(*deps);
    } else {
        Stamp(f, st);
    }
    if (!host::EachEntry(dir, [&f](const char* name, host::Kind kind) { Add(f, name, kind); })) {
        DropFolder(dir);
        return nullptr;
    }
    Trim(&f);
    return &f;
}

// The n-th alias of a name: its base cut to leave room for "~n", then the extension.
std::string AliasCandidate(const std::string& base, const std::string& ext, unsigned n) {
    std::string number = std::to_string(n);
    std::string alias(base, 0, std::min(base.size(), 7 - number.size()));
    alias += '~';
    alias += number;
    if (!ext.empty()) {
        alias += '.';
        alias += ext;
    }
    return alias;
}

// Entries in host byte order. The entries are sorted by reference and then moved into
// place once each, which keeps the sorting itself to pointers.
[[gnu::noinline]] void SortByHost(std::vector<DirEntry>& list) {
    if (list.size() < 2) return;
    std::vector<DirEntry*> order(list.size());
    for (size_t i = 0; i < list.size(); ++i) order[i] = &list[i];
    std::sort(order.begin(), order.end(),
              [](const DirEntry* a, const DirEntry* b) { return a->host < b->host; });
    std::vector<DirEntry> sorted;
    sorted.reserve(list.size());
    for (DirEntry* e : order) sorted.push_back(std::move(*e));
    list.swap(sorted);
}

void AssignShortNames(std::vector<DirEntry>& list) {
    // Host byte order decides who keeps a plain 8.3 name and who gets which alias number,
    // so the short names depend only on the folder's contents.
    SortByHost(list);
    std::unordered_set<std::string> taken;
    taken.reserve(list.size());
    std::vector<DirEntry*> needAlias;
    for (DirEntry& e : list) {
        if (!e.shortName.empty() && taken.insert(e.shortName).second) continue;
        e.shortName.clear();
        needAlias.push_back(&e);
    }
    // The aliases of one base and extension are tried in order of their numbers, and what
    // is taken stays taken: the next name of that base and extension goes on from there.
    std::unordered_map<std::string, unsigned> nextNumber;
    for (DirEntry* e : needAlias) {
        std::string base, ext;
        AliasParts(e->dosLong, &base, &ext);
        unsigned& n = nextNumber[base + '.' + ext];
        for (n = n ? n : 1;; ++n) {
            std::string alias = AliasCandidate(base, ext, n);
            if (taken.insert(alias).second) {
                e->shortName = alias;
                break;
            }
        }
    }
}

// A name given a plain 8.3 name in phase one of AssignShortNames (not an alias).
bool KeepsPlainName(const DirEntry& e) {
    return !e.shortName.empty() && e.representable && Is83Name(e.dosLong) &&
           UpperOem(e.dosLong) == e.shortName;
}

// Gives a new name that needs an alias (`e`, to go in at `at`) its alias and renumbers the
// aliases of its kind, as AssignShortNames would: false when the whole folder must be worked
// out again. An alias with a one-digit number is its base cut to six characters, '~', the
// digit and the extension, so no alias of another base or extension, nor one with a longer
// number, can be the same name: the names of one kind take the one-digit numbers that plain
// 8.3 names leave free, one after another in host order, whatever the other names are. That
// holds while a free one-digit number is left for each of them; `moved` is set when an
// entry already there was given another alias.
bool RenumberKind(std::vector<DirEntry>& list, std::vector<DirEntry>::iterator at, DirEntry& e,
                  const std::string& base, const std::string& ext, bool* moved) {
    const std::string first = AliasCandidate(base, ext, 1);
    const size_t digit = std::min<size_t>(base.size(), 6) + 1;  // where the number stands
    enum : char { Free, Plain, Kind };
    char slot[10] = {};
    DirEntry* holders[10] = {};
    size_t taken = 0;
    for (DirEntry& o : list) {
        const std::string& n = o.shortName;
        if (n.size() != first.size() || n[digit] < '1' || n[digit] > '9' ||
            std::memcmp(n.data(), first.data(), digit) != 0 ||
            std::memcmp(n.data() + digit + 1, first.data() + digit + 1, n.size() - digit - 1) != 0)
            continue;
        const int d = n[digit] - '0';
        if (slot[d] != Free) return false;
        slot[d] = KeepsPlainName(o) ? Plain : Kind;
        holders[d] = &o;
        ++taken;
    }
    if (taken > 8) return false;  // a number of two digits could be among them, or be needed
    // The names of this kind in host order, the new one among them, take the free numbers.
    std::vector<DirEntry*> kind;
    for (int d = 1; d <= 9; ++d)
        if (slot[d] == Kind) kind.push_back(holders[d]);
    kind.insert(std::lower_bound(kind.begin(), kind.end(), &e,
                                 [](const DirEntry* a, const DirEntry* b) { return a->host < b->host; }),
                &e);
    int d = 1;
    for (DirEntry* k : kind) {
        while (slot[d] == Plain) ++d;
        std::string alias = first;
        alias[digit] = (char)('0' + d++);
        if (k != &e && k->shortName != alias) *moved = true;
        k->shortName = std::move(alias);
    }
    list.insert(at, e);
    return true;
}

// Adds a name the machine made to a folder's short names when that leaves every other
// entry's short name as AssignShortNames would give it; false when they must all be worked
// out again. A plain 8.3 name that no entry holds takes nothing from anyone. A name that
// needs an alias has the aliases of its kind numbered anew where that moves no others; else
// it takes the first free one, and moves no other entry as long as no entry after it in
// host order holds that alias. `moved` is set when other entries' short names changed.
[[gnu::cold]] bool InsertShortName(std::vector<DirEntry>& list, const std::string& host, bool* moved) {
    DirEntry e = DescribeEntry(host);
    auto at = std::lower_bound(list.begin(), list.end(), host,
                               [](const DirEntry& a, const std::string& h) { return a.host < h; });
    if (at != list.end() && at->host == host) return false;
    auto holder = [&](const std::string& shortName) {
        return std::find_if(list.begin(), list.end(),
                            [&](const DirEntry& o) { return o.shortName == shortName; });
    };
    if (!e.shortName.empty()) {
        if (e.shortName.find('~') != std::string::npos || holder(e.shortName) != list.end()) return false;
        list.insert(at, e);
        return true;
    }
    std::string base, ext;
    AliasParts(e.dosLong, &base, &ext);
    if (RenumberKind(list, at, e, base, ext, moved)) return true;
    for (unsigned n = 1;; ++n) {
        std::string alias = AliasCandidate(base, ext, n);
        auto h = holder(alias);
        if (h == list.end()) {
            e.shortName = alias;
            list.insert(at, e);
            return true;
        }
        if (!KeepsPlainName(*h) && h->host > host) return false;
    }
}

}  // namespace

uint64_t AliasEpoch(const std::string& hostDir) {
    const Folder* f = FindFolder(hostDir);
    return f ? f->epoch : 0;
}

const std::vector<DirEntry>& ListFolder(const std::string& hostDir) {
    static const std::vector<DirEntry> none;
    ReleaseScratch();
    Folder* f = Read(hostDir);
    if (!f) return none;
    if (f->Filtered()) {
        host::EachEntry(hostDir,
                        [](const char* name, host::Kind) { g_scratch.push_back(DescribeEntry(name)); });
        AssignShortNames(g_scratch);
        return g_scratch;
    }
    if (!f->listed) {
        f->list.clear();
        f->list.reserve(f->count);
        f->EachName([f](const std::string& name, host::Kind) { f->list.push_back(DescribeEntry(name)); });
        AssignShortNames(f->list);
        f->listed = true;
    }
    return f->list;
}

namespace {

// Adds the host name to `found` when DOS sees it as `upperName` without case.
void AddIfNamed(const std::string& host, const std::string& upperName, std::vector<DirEntry>* found) {
    DirEntry d = DescribeEntry(host);
    if (d.representable && UpperOem(d.dosLong) == upperName) found->push_back(std::move(d));
}

// The entries of the host folder whose DOS name is `upperName` without case, read from the
// host as it is now (in no order): false when the folder cannot be read.
bool ScanNamed(const std::string& hostDir, const std::string& upperName, std::vector<DirEntry>* found) {
    return host::EachEntry(hostDir, [&](const char* name, host::Kind) {
        if (SameUpper(name, upperName)) AddIfNamed(name, upperName, found);
    });
}

// The entries named `upperName` without case, found by asking the host for each spelling of
// it, where those are few: a name of plain ASCII (whose only other spellings without case
// are those of its letters) with at most three letters. A look-up that fails costs the host a
// fraction of a listing, of / most of all (ext4 sorts a folder by hash at every reading), and
// most folders there have names of three letters (dev, tmp, usr, var, opt). False, with nothing
// found, where the name has more spellings, or where two spellings lead to one entry: the
// host then finds names without case (or holds one file under two names), and only a
// listing tells the names as the folder holds them.
[[gnu::cold]] bool SpellingsNamed(const std::string& hostDir, const std::string& upperName,
                                  std::vector<DirEntry>* found) {
    std::vector<size_t> letters;
    for (size_t i = 0; i < upperName.size(); ++i) {
        const unsigned char c = (unsigned char)upperName[i];
        if (c < 0x20 || c >= 0x7F || c == '/') return false;
        if (c >= 'A' && c <= 'Z') letters.push_back(i);
    }
    if (letters.size() > 3 || upperName.empty()) return false;
    struct Id {
        uint64_t volume, file;
    } ids[8];
    size_t idCount = 0;
    for (unsigned mask = 0; mask < (1u << letters.size()); ++mask) {
        std::string spelling = upperName;
        for (size_t b = 0; b < letters.size(); ++b)
            if (mask & (1u << b)) spelling[letters[b]] = (char)(spelling[letters[b]] + 0x20);
        HostStatus hs = StatHost(HostJoin(hostDir, spelling), false);
        if (hs.err != 0) continue;
        for (size_t i = 0; i < idCount; ++i)
            if (ids[i].volume == hs.st.volume && ids[i].file == hs.st.file) {
                found->clear();
                return false;
            }
        ids[idCount++] = {hs.st.volume, hs.st.file};
        AddIfNamed(spelling, upperName, found);
    }
    return true;
}

// Whether a folder that is not kept is asked about by name for the first time (as far as the
// last few hundred such folders tell). A program that makes or checks a path asks about each
// folder above the one it works in once, by name: for those, keeping every name a folder
// holds costs several times what looking through them once does. A folder asked about again
// is read and kept as ever.
[[gnu::cold]] bool FirstAskOf(const std::string& hostDir) {
    static std::unordered_set<std::string> asked;
    if (asked.size() >= 256) asked.clear();
    return asked.insert(hostDir).second;
}

// EntriesNamed for a folder asked about for the first time: nothing is kept.
[[gnu::cold]] __attribute__((noinline)) std::vector<DirEntry> FirstAskNamed(const std::string& hostDir,
                                                                            const std::string& upperName) {
    std::vector<DirEntry> found;
    if (!SpellingsNamed(hostDir, upperName, &found) && !ScanNamed(hostDir, upperName, &found)) return {};
    SortByHost(found);
    return found;
}

}  // namespace

std::vector<DirEntry> EntriesNamed(const std::string& hostDir, const std::string& upperName,
                                   const std::string& exactHost) {
    std::vector<DirEntry> found;
    ReleaseScratch();
    // Only an 8.3 name: an entry of another name has an alias for its short name, which takes
    // the whole folder, read and kept, to work out.
    if (Is83Name(upperName) && !FindFolder(hostDir) && FirstAskOf(hostDir) && !ChainOf(hostDir))
        return FirstAskNamed(hostDir, upperName);
    for (int attempt = 0; attempt < 2; ++attempt) {
        Folder* f = Read(hostDir);
        if (!f) return {};
        found.clear();
        bool stale = false;
        if (f->Filtered()) {
            if (MayHold(*f, 'U', upperName)) {
                // The name asked for, when it is there and no other name shares its upper-case
                // form, is the only one; else the folder is read for the names of that form.
                DirEntry e = exactHost.empty() ? DirEntry{} : DescribeEntry(exactHost);
                if (e.representable && !MayHold(*f, 'D', upperName) && UpperOem(e.dosLong) == upperName &&
                    OnHost(hostDir, exactHost)) {
                    found.push_back(std::move(e));
                } else {
                    ScanNamed(hostDir, upperName, &found);
                }
            }
        } else if (auto it = f->byUpper.find(upperName); it != f->byUpper.end()) {
            it->second.Each([&](const std::string& host, host::Kind) {
                if (!f->watched && !OnHost(hostDir, host)) stale = true;
                found.push_back(DescribeEntry(host));
            });
        }
        // A watched folder has told of every change; otherwise a change within one tick
        // of the clock shows only on the host.
        if (found.empty() && !f->watched &&
            (OnHost(hostDir, ToUtf8(upperName)) || (!exactHost.empty() && OnHost(hostDir, exactHost))))
            stale = true;
        if (!stale) break;
        DropFolder(hostDir);  // changed within one tick of the clock: read it again
    }
    SortByHost(found);
    return found;
}

namespace {

// A folder the machine has just made in a watched folder is watched at once, and kept as
// what it is: empty. A writer fills the folders it makes, and reading one it knows to be
// empty would cost the host an open, two reads and a close. (A name another program makes
// in it before the watch is placed, within the very call that made it, would go unseen.)
void KeepMadeFolder(const std::string& hostDir, const std::string& hostName) {
    if (!Watched(hostDir)) return;
    WatchMadeFolder(hostDir, hostName);
    const std::string dir = HostJoin(hostDir, hostName);
    std::optional<Deps> deps = ChainOf(dir);
    if (!deps || !AddListing(*deps, dir)) return;
    Folder& f = Place(dir, FindFolder(dir));
    f.watched = true;
    f.deps = std::move(*deps);
    Trim(&f);
}

// The name the machine made, added to what is kept of its folder.
void AddMade(const std::string& hostDir, const std::string& hostName, host::Kind kind) {
    Folder* known = FindFolder(hostDir);
    if (!known) return;
    Folder& f = *known;
    if (!f.watched) {
        HostStatus hs = StatHost(hostDir, true);
        if (hs.err != 0) {
            DropFolder(hostDir);
            return;
        }
        Stamp(f, hs.st);
    }
    Add(f, hostName, kind);
    if (f.Filtered()) {
        f.epoch = ++g_epochs;  // its short names are worked out at every ask
        Trim(&f);
        return;
    }
    bool moved = false;
    if (f.listed && !InsertShortName(f.list, hostName, &moved)) {
        f.listed = false;
        f.epoch = ++g_epochs;
    } else if (moved) {
        f.epoch = ++g_epochs;
    }
    Trim(&f);
}

}  // namespace

void NoteCreated(const std::string& hostDir, const std::string& hostName, host::Kind kind) {
    ForgetHostStats();  // the folder's times changed with the new name
    AddMade(hostDir, hostName, kind);
    if (kind == host::Kind::Folder) KeepMadeFolder(hostDir, hostName);
}

[[gnu::cold]] void NoteRemoved(const std::string& hostDir, const std::string& hostName) {
    ForgetHostStats();
    Folder* f = FindFolder(hostDir);
    if (!f) return;
    // What the name was (a link, say) is part of the folder's listing: it is read anew.
    if (f->Filtered() ? MayHold(*f, 'H', hostName) : f->KindOf(hostName) != nullptr) DropFolder(hostDir);
}

Presence KnownEntry(const std::string& hostDir, const std::string& hostName) {
    // Only a folder already read: reading one to answer for a single name would cost more
    // than asking the host for that name.
    Folder* f = FindFolder(hostDir);
    if (!f || !f->watched || !Holds(f->deps)) return Presence::Unknown;
    f->used = ++g_tick;
    if (f->Filtered()) return MayHold(*f, 'H', hostName) ? Presence::Unknown : Presence::Absent;
    const host::Kind* kind = f->KindOf(hostName);
    if (!kind) return Presence::Absent;
    switch (*kind) {
        case host::Kind::Folder: return Presence::Folder;
        case host::Kind::Link:
        case host::Kind::Unknown: return Presence::Unknown;  // the host tells what it leads to
        default: return Presence::Other;
    }
}

bool KnownAbsent(const std::string& hostDir, const std::string& hostName, const std::string& upperName) {
    Folder* known = FindFolder(hostDir);
    if (!known || !known->watched || !Holds(known->deps)) return false;
    Folder& f = *known;
    f.used = ++g_tick;
    if (f.Filtered()) return !MayHold(f, 'H', hostName) && !MayHold(f, 'U', upperName);
    if (f.byUpper.find(upperName) != f.byUpper.end()) return false;
    // A plain ASCII host name of that upper-case name would have been among them.
    std::string upper;
    if (hostName.size() == upperName.size() && UpperKey(hostName, &upper) && upper == upperName) return true;
    return f.KindOf(hostName) == nullptr;
}

[[gnu::cold]] void ForgetFolders() {
    g_lastFolder = nullptr;
    Folders().clear();
    g_namesAtMost = g_filteredAtMost = 0;
    ReleaseScratch();
}

void ReleaseFolderScratch() { ReleaseScratch(); }

[[gnu::cold]] FolderMemory KeptInFolders() {
    FolderMemory m;
    for (const auto& [dir, f] : Folders()) {
        m.folders++;
        m.names += f.count + f.list.size();
        m.filterBytes += f.filter.size() * sizeof(uint64_t);
    }
    m.names += g_scratch.capacity();
    return m;
}

}  // namespace w16::dos
