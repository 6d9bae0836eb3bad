// Drives and paths: the drive map onto host folders, the current drive and the current
// folder of each drive, and the resolution of a DOS path to a host path, one component at
// a time (exact host name first, then without case, then by short alias).
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "platform/dos/dos_internal.h"
#include "platform/machine.h"

namespace w16::dos {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsHostDir(const std::string& host) {
    HostStatus s = StatHost(host, true);
    return s.err == 0 && s.st.kind == host::Kind::Folder;
}

// Whether a folder has this entry: from its names when it is watched, else from the host.
bool EntryExists(const std::string& dir, const std::string& name) {
    Presence p = KnownEntry(dir, name);
    if (p != Presence::Unknown) return p != Presence::Absent;
    return StatHost(HostJoin(dir, name), false).err == 0;
}

// Whether an entry of a folder is a folder itself: likewise.
bool IsFolderIn(const std::string& dir, const std::string& name) {
    Presence p = KnownEntry(dir, name);
    if (p != Presence::Unknown) return p == Presence::Folder;
    return IsHostDir(HostJoin(dir, name));
}

// What tells, without asking the host, that a folder is still there: the watches of the
// folders on its path (watch.cpp).
Kept<Deps>& Chains() {
    static Kept<Deps> chains(64);
    return chains;
}

// Whether a host path is a folder: from its watches when they tell, else from the host.
bool FolderThere(const std::string& host) {
    auto& chains = Chains();
    if (Deps* kept = chains.Find(host)) {
        if (Holds(*kept)) return true;
        chains.Erase(host);
    }
    if (auto deps = ChainOf(host); deps && Holds(*deps)) {
        chains.Put(host, std::move(*deps));
        return true;
    }
    return IsHostDir(host);
}

// Folder walks already made: the DOS folder path as given (with the drive, the kind of
// names and, for a relative path, the folder it starts from) and the host folder it led to.
// A program that writes a tree walks the same folders for every file, and every level of
// every path; walking them again costs a lookup of each name on the host. So every prefix of
// a walk is kept, and a kept walk is used while the folder it led to is still a folder on
// the host: one stat, which the call needs anyway for that folder's names. The names along
// the way are not looked up again: a folder that another program makes later, whose name
// differs only in case from one the walk went through, is not preferred to it (as an exact
// match would be on a fresh walk) until the kept walk is dropped. A name matched through a
// short alias depends on the other names of its folder, so such a walk holds only while the
// aliases of that folder are as they were.
struct Walk {
    std::string host;
    std::vector<std::string> parts;  // the host names of the folders below the drive's root
    std::vector<std::pair<std::string, uint64_t>> aliasFolders;  // folder, AliasEpoch
    std::vector<std::string> caseFolders;  // folders whose names were looked up without case
    // With watches: what the walk rests on (the path to its folder, and all the names of
    // each folder looked into without case). Without: the folder is checked on the host.
    std::optional<Deps> deps;
    // Kept before its folder is watched (it has not been asked about often enough yet): used
    // as a walk without watches is, and walked again once the folder is watched, so that what
    // is kept from then on rests on the watch.
    bool beforeWatch = false;
};
// A writer works in a few folders at a time.
// Each walk is shared with the last walk (below) while that is the same one.
Kept<std::shared_ptr<const Walk>>& Walks() {
    static Kept<std::shared_ptr<const Walk>> walks(256);
    return walks;
}

// The folder walk of the path resolved last, by the text that names its folders. A writer
// resolves one path after another in the same folder (it looks for the name, then makes it):
// a path that begins with the same text, up to the separator before its last component, goes
// through the same folders, and the walk is used again while it holds as a kept walk would,
// without taking the path apart or making its key. Only paths from a drive's root: a relative
// one starts from a current folder that may have changed meanwhile.
struct LastWalk {
    bool valid = false;
    Names names = Names::Long;
    int drive = -1;
    bool letter = false;  // the text names its drive; else it is the current drive's
    std::string text;     // up to the separator before the last component, that included
    std::shared_ptr<const Walk> walk;
};
LastWalk g_lastWalk;

// Whether a walk still holds: the aliases it went through are as they were, and its folder
// is still where it was.
bool WalkHolds(const Walk& w) {
    for (const auto& [dir, epoch] : w.aliasFolders)
        if (AliasEpoch(dir) != epoch) return false;
    if (w.deps) return Holds(*w.deps);
    // Each use is an ask of the folder, as each walk through it would be.
    if (w.beforeWatch && ChainOf(w.host)) return false;
    return IsHostDir(w.host);
}

// The walk of a path whose folders are those of the path resolved last, with where its last
// component begins in *lastAt; null when there is none.
const Walk* LastWalkOf(const char* dosPath, size_t len, Names names, size_t* lastAt) {
    LastWalk& l = g_lastWalk;
    if (!l.valid || l.names != names) return nullptr;
    const size_t n = l.text.size();
    if (len <= n || std::memcmp(dosPath, l.text.data(), n) != 0) return nullptr;
    if (!l.letter && M().curDrive != l.drive) return nullptr;
    for (size_t i = n; i < len; ++i)
        if (IsSeparator(dosPath[i])) return nullptr;
    if (dosPath[n] == '.' && (len == n + 1 || (len == n + 2 && dosPath[n + 1] == '.'))) return nullptr;
    if (!WalkHolds(*l.walk)) {
        l.valid = false;
        return nullptr;
    }
    *lastAt = n;
    return l.walk.get();
}

enum class Match { Exact, Case, Alias };

// The host name of the entry of folder `dir` that the DOS name `name` denotes, if any.
// Long names: the exact host name, else a name equal without case, else a short alias.
// Classic names: the name is taken as its 8.3 form and compared with the entries' short
// names; an entry that carries exactly the name given (when that is 8.3) comes first.
// `how` (when given) tells how the name was matched.
std::optional<std::string> Lookup(const std::string& dir, const std::string& name, Names names,
                                  Match* how = nullptr) {
    Match ignored;
    if (!how) how = &ignored;
    *how = Match::Exact;
    std::string want;
    if (names == Names::Long) {
        want = UpperOem(name);
        // A name to be made: one look at the folder's names tells it is not there in any
        // case (a name with '~' may still be an alias).
        if (want.find('~') == std::string::npos && KnownAbsent(dir, ToUtf8(name), want)) {
            *how = Match::Case;
            return std::nullopt;
        }
    }
    if (names == Names::Long || Is83Name(name)) {
        std::string utf = ToUtf8(name);
        if (EntryExists(dir, utf)) {
            if constexpr (!host::kNamesIgnoreCase) return utf;
            // A host that finds names without case found an entry that may carry the name in
            // another case: the entry's own name is the one to go on with, so that no second
            // name of another case is ever made for it and its short name is its own.
            std::vector<DirEntry> named =
                EntriesNamed(dir, UpperOem(names == Names::Long ? name : *Canonical83(name)));
            for (const DirEntry& e : named)
                if (e.host == utf) return utf;
            for (const DirEntry& e : named)
                if (host::SameName(e.host, utf)) {
                    *how = Match::Case;
                    return e.host;
                }
            return utf;
        }
    }
    *how = Match::Case;
    if (names != Names::Long) {
        auto canon = Canonical83(name);
        if (!canon) return std::nullopt;
        want = *canon;
    }
    // Without case: of several names that differ only in case, the first in host byte
    // order wins, the same one that keeps the plain 8.3 name in the folder's short names.
    std::vector<DirEntry> named = EntriesNamed(dir, want);
    if (!named.empty()) return named.front().host;
    if (want.find('~') != std::string::npos) {
        *how = Match::Alias;
        for (const DirEntry& e : ListFolder(dir))
            if (e.shortName == want) return e.host;
    }
    return std::nullopt;
}

[[gnu::cold]] std::vector<std::string> SplitHost(const std::string& path) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    return parts;
}

[[gnu::cold]] std::string HostCwd() { return host::CurrentFolder(); }

[[gnu::cold]] std::string RealOrSame(const std::string& path) { return host::RealPath(path); }

// The components of `host` below `root`, when `host` lies under it (both absolute).
[[gnu::cold]] std::optional<std::vector<std::string>> Below(const std::string& root,
                                                            const std::string& host) {
    std::vector<std::string> r = SplitHost(root), h = SplitHost(host);
    if (h.size() < r.size()) return std::nullopt;
    for (size_t k = 0; k < r.size(); ++k)
        if (!host::SameName(r[k], h[k])) return std::nullopt;
    return std::vector<std::string>(h.begin() + (long)r.size(), h.end());
}

// The drive whose root holds `host` most closely, with the components below that root.
[[gnu::cold]] int DriveOf(const std::string& host, std::vector<std::string>* rest) {
    Machine& m = M();
    int best = -1;
    size_t bestDepth = 0;
    for (int pass = 0; pass < 2 && best < 0; ++pass) {
        std::string h = pass == 0 ? host : RealOrSame(host);
        for (int d = 0; d < kDrives; ++d) {
            if (m.root[d].empty()) continue;
            std::string root = pass == 0 ? m.root[d] : RealOrSame(m.root[d]);
            auto below = Below(root, h);
            size_t depth = SplitHost(root).size();
            if (below && (best < 0 || depth > bestDepth)) {
                best = d;
                bestDepth = depth;
                *rest = *below;
            }
        }
    }
    return best;
}

}  // namespace

void ForgetWalks() {
    Walks().Clear();
    Chains().Clear();
    g_lastWalk.valid = false;
    g_lastWalk.walk.reset();
}

std::string HostJoin(const std::string& dir, const std::string& name) {
    std::string path;
    path.reserve(dir.size() + 1 + name.size());
    path += dir;
    if (!dir.empty() && dir.back() != '/') path += '/';
    path += name;
    return path;
}

std::string DriveHostPath(int drive, const std::vector<std::string>& parts) {
    const std::string& root = M().root[drive];
    size_t size = root.size();
    for (const std::string& p : parts) size += 1 + p.size();
    std::string path;
    path.reserve(size);
    path += root;
    for (const std::string& p : parts) {
        if (path.empty() || path.back() != '/') path += '/';
        path += p;
    }
    return path;
}

[[gnu::cold]] std::optional<std::string> DosFormOf(int drive, const std::vector<std::string>& parts,
                                                   bool shortNames, bool absentAsNamed) {
    std::string out;
    out += (char)('A' + drive);
    out += ":\\";
    std::string dir = M().root[drive];
    for (size_t k = 0; k < parts.size(); ++k) {
        std::optional<std::string> name;
        if (!shortNames) {
            // A long name that the DOS character set can spell is the host's own: no need to
            // read the folder for it.
            DirEntry own = DescribeEntry(parts[k]);
            if (own.representable) name = own.dosLong;
        }
        if (!name) {
            const std::vector<DirEntry>& list = ListFolder(dir);  // in host order
            auto e = std::lower_bound(list.begin(), list.end(), parts[k],
                                      [](const DirEntry& a, const std::string& h) { return a.host < h; });
            if (e == list.end() || e->host != parts[k]) {
                // A host that finds names without case may have been given the name in
                // another case than the folder holds it (a path from outside, the current
                // folder): the folder's entry of that name.
                e = list.end();
                if constexpr (host::kNamesIgnoreCase)
                    e = std::find_if(list.begin(), list.end(),
                                     [&](const DirEntry& d) { return host::SameName(d.host, parts[k]); });
            }
            if (e != list.end()) name = (shortNames || !e->representable) ? e->shortName : e->dosLong;
        }
        if (!name) {
            // Gone from the host (or unreadable folder): the name as it would be shown, or
            // the name itself when the caller makes it under that name.
            DirEntry e = DescribeEntry(parts[k]);
            name = (shortNames && !absentAsNamed && !e.shortName.empty()) ? e.shortName : e.dosLong;
        }
        if (k) out += '\\';
        out += *name;
        dir = HostJoin(dir, parts[k]);
    }
    return out;
}

[[gnu::cold]] WORD ErrnoToDos(int err) {
    switch (err) {
        case ENOENT: return ERR_FILE_NOT_FOUND;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return ERR_PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE: return ERR_TOO_MANY_OPEN_FILES;
        case EBADF: return ERR_INVALID_HANDLE;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case EEXIST:
        case ETXTBSY:
        case EBUSY:
        case ENOTEMPTY: return ERR_ACCESS_DENIED;
        default: return ERR_GENERAL_FAILURE;
    }
}

namespace {

// A DOS path taken apart: its drive, the folder it starts from, its components.
struct Parsed {
    int drive = -1;
    std::vector<std::string> start;       // host names of the folder it starts from
    std::vector<std::string_view> comps;  // within the path given
    bool trailingSeparator = false;
};

// The drive of a DOS path, its length and where its components begin. False when the path
// cannot name anything: none, empty, too long, no such drive letter, or a drive that is not
// mapped (`drive` is set then).
bool ParseDrive(const char* dosPath, size_t* len, int* drive, size_t* at) {
    Machine& m = M();
    if (!dosPath) return false;
    *len = strnlen(dosPath, kMaxPath + 1);
    if (*len == 0 || *len > (size_t)kMaxPath) return false;
    *drive = m.curDrive;
    *at = 0;
    if (*len >= 2 && dosPath[1] == ':') {
        BYTE letter = UpperOem((BYTE)dosPath[0]);
        if (letter < 'A' || letter > 'Z') return false;
        *drive = letter - 'A';
        *at = 2;
    }
    return !m.root[*drive].empty();
}

// Calls f(start, length) for each component of the path from `at` on.
template <class F>
void ForEachComponent(const char* dosPath, size_t at, size_t len, F f) {
    for (size_t i = at; i < len;) {
        size_t j = i;
        while (j < len && !IsSeparator(dosPath[j])) ++j;
        if (j > i) f(dosPath + i, j - i);
        i = j + 1;
    }
}

// False as for ParseDrive.
bool Parse(const char* dosPath, Parsed* out) {
    size_t len = 0, at = 0;
    int drive = 0;
    const bool ok = ParseDrive(dosPath, &len, &drive, &at);
    out->drive = drive;
    if (!ok) return false;
    if (at >= len || !IsSeparator(dosPath[at])) out->start = M().cur[drive];
    ForEachComponent(dosPath, at, len, [&](const char* c, size_t n) { out->comps.emplace_back(c, n); });
    out->trailingSeparator = !out->comps.empty() && IsSeparator(dosPath[len - 1]);
    return true;
}

// The key of a walk through the first `count` components.
std::string WalkKey(const Parsed& p, Names names, size_t count) {
    const char head[2] = {(char)('A' + p.drive), names == Names::Long ? 'L' : 'C'};
    std::string key;
    key.reserve(kMaxPath + 3 + (p.start.empty() ? 0 : M().root[p.drive].size() + 64));
    key.assign(head, 2);
    if (!p.start.empty()) key += DriveHostPath(p.drive, p.start);
    // The names, each followed by a backslash, behind a zero.
    size_t size = key.size() + 1;
    for (size_t k = 0; k < count; ++k) size += p.comps[k].size() + 1;
    size_t at = key.size();
    key.resize(size);
    key[at++] = '\0';
    for (size_t k = 0; k < count; ++k) {
        std::memcpy(&key[at], p.comps[k].data(), p.comps[k].size());
        at += p.comps[k].size();
        key[at++] = '\\';
    }
    return key;
}

}  // namespace

// The walk key of the whole path, made without parsing it into parts (it is asked for on
// every search).
bool PathKey(const char* dosPath, Names names, std::string* out) {
    size_t len = 0, at = 0;
    int drive = 0;
    if (!ParseDrive(dosPath, &len, &drive, &at) || IsSeparator(dosPath[len - 1])) return false;
    std::string& key = *out;
    const char head[2] = {(char)('A' + drive), names == Names::Long ? 'L' : 'C'};
    key.assign(head, 2);
    if (at >= len || !IsSeparator(dosPath[at])) {
        const std::vector<std::string>& start = M().cur[drive];
        if (!start.empty()) key += DriveHostPath(drive, start);
    }
    // The usual path: names apart by single backslashes. The key holds it as it stands.
    size_t from = at < len && dosPath[at] == '\\' ? at + 1 : at;  // past the root's backslash
    std::string_view rest(dosPath + from, len - from);
    if (!rest.empty() && !IsSeparator(rest[0]) && rest.find('/') == std::string_view::npos &&
        rest.find("\\\\") == std::string_view::npos) {
        for (size_t d = rest.find('.'); d != std::string_view::npos; d = rest.find('.', d + 1)) {
            if (d > 0 && rest[d - 1] != '\\') continue;
            size_t e = d + 1;
            if (e < rest.size() && rest[e] == '.') ++e;
            if (e == rest.size() || rest[e] == '\\') return false;  // "." or ".."
        }
        const size_t at = key.size();
        key.resize(at + rest.size() + 2);
        key[at] = '\0';
        std::memcpy(&key[at + 1], rest.data(), rest.size());
        key[at + 1 + rest.size()] = '\\';
        return true;
    }
    // The components, each followed by one backslash, made in one pass into a buffer (the
    // path holds at most kMaxPath characters, so they fit with their separators).
    char comps[kMaxPath + 2];
    size_t n = 0;
    comps[n++] = '\0';
    bool dots = false;
    size_t compStart = 0;  // where the current component begins in comps; 0 between them
    for (size_t i = at; i < len; ++i) {
        char c = dosPath[i];
        if (IsSeparator(c)) {
            if (compStart == 0) continue;
            size_t cn = n - compStart;
            if (comps[compStart] == '.' && (cn == 1 || (cn == 2 && comps[compStart + 1] == '.'))) dots = true;
            comps[n++] = '\\';
            compStart = 0;
            continue;
        }
        if (compStart == 0) compStart = n;
        comps[n++] = c;
    }
    if (compStart != 0) {  // the last component (the path does not end in a separator)
        size_t cn = n - compStart;
        if (comps[compStart] == '.' && (cn == 1 || (cn == 2 && comps[compStart + 1] == '.'))) dots = true;
        comps[n++] = '\\';
    }
    key.append(comps, n);
    return n > 1 && !dots;
}

namespace {

// The rest of a resolution once the parent folder is known (r.drive, r.parent and
// r.parentHost): the last component, a name to look up unless it is a pattern.
Resolved& ResolveLast(Resolved& r, std::string lastComp, Names names, unsigned flags) {
    r.error = 0;
    r.last = std::move(lastComp);
    if (flags & RESOLVE_PATTERN) return r;
    std::string name;
    if (names == Names::Long) {
        name = TrimLongName(r.last);
        if (!ValidLongName(name)) {
            r.badName = true;
            return r;
        }
    } else {
        auto canon = Canonical83(r.last);
        if (!canon) {
            r.badName = true;
            return r;
        }
        name = r.last;
    }
    if (auto found = Lookup(r.parentHost, name, names)) {
        r.hostName = std::move(*found);
        r.exists = true;
    } else {
        r.hostName = ToUtf8(names == Names::Long ? name : *Canonical83(r.last));
    }
    r.host = HostJoin(r.parentHost, r.hostName);
    r.isDir = r.exists && IsFolderIn(r.parentHost, r.hostName);
    return r;
}

}  // namespace

Resolved Resolve(const char* dosPath, Names names, unsigned flags) {
    Resolved r;
    r.error = ERR_PATH_NOT_FOUND;
    if (dosPath) {
        const size_t len = strnlen(dosPath, kMaxPath + 1);
        size_t lastAt = 0;
        if (const Walk* w = len <= (size_t)kMaxPath ? LastWalkOf(dosPath, len, names, &lastAt) : nullptr) {
            r.drive = g_lastWalk.drive;
            if (flags & RESOLVE_PARENT) r.parent = w->parts;
            r.parentHost = w->host;
            ResolveLast(r, std::string(dosPath + lastAt, len - lastAt), names, flags);
            return r;
        }
    }
    // One for every resolution (none resolves another meanwhile): its buffers stay.
    static Parsed parsed;
    parsed.drive = -1;
    parsed.start.clear();
    parsed.comps.clear();
    parsed.trailingSeparator = false;
    if (!Parse(dosPath, &parsed)) {
        r.drive = parsed.drive;
        return r;
    }
    int drive = parsed.drive;
    r.drive = drive;
    std::vector<std::string> parts = std::move(parsed.start);
    const std::vector<std::string_view>& comps = parsed.comps;
    r.trailingSeparator = parsed.trailingSeparator;
    bool keepable = true;  // no "." or ".." so far
    std::vector<std::pair<std::string, uint64_t>> aliasFolders;
    std::vector<std::string> caseFolders;
    auto folderStep = [&](std::string_view c) -> bool {
        if (c == "." || c == "..") {
            // A walk through "." or ".." depends on folders it does not end in.
            keepable = false;
            if (c == ".") return true;
            // Never above the drive's root: the host outside it is not on this drive.
            if (parts.empty()) return false;
            parts.pop_back();
            return true;
        }
        std::string name = names == Names::Long ? TrimLongName(std::string(c)) : std::string(c);
        if (HasWildcards(name) || name.empty()) return false;
        std::string dir = DriveHostPath(drive, parts);
        Match how;
        auto found = Lookup(dir, name, names, &how);
        if (!found) return false;
        if (!IsFolderIn(dir, *found)) return false;
        if (how == Match::Alias) aliasFolders.push_back({dir, AliasEpoch(dir)});
        if (how != Match::Exact) caseFolders.push_back(dir);
        parts.push_back(*found);
        return true;
    };
    size_t folders = comps.empty() ? 0 : comps.size() - 1;
    // The host path of the folder reached so far, when it is already made (a kept walk has
    // it): not made again from the parts.
    std::string reachedHost;
    bool reachedKnown = false;
    // The walk of all the folders of a path from a drive's root is the one the next path in
    // the same folder takes.
    auto remember = [&](const std::shared_ptr<const Walk>& w) {
        size_t at = dosPath[1] == ':' ? 2 : 0;
        if (r.trailingSeparator || !IsSeparator(dosPath[at])) return;
        LastWalk& l = g_lastWalk;
        l.valid = true;
        l.names = names;
        l.drive = drive;
        l.letter = at == 2;
        l.text.assign(dosPath, (size_t)(comps.back().data() - dosPath));
        l.walk = w;
    };
    if (folders > 0) {
        parsed.start = parts;  // the key names the folder it starts from
        std::string key = WalkKey(parsed, names, folders);
        static std::vector<size_t> ends;  // the key's length after each folder
        ends.clear();
        size_t base = key.size();
        for (size_t k = 0; k < folders; ++k) base -= comps[k].size() + 1;
        for (size_t k = 0; k < folders; ++k) {
            base += comps[k].size() + 1;
            ends.push_back(base);
        }
        auto& walks = Walks();
        size_t done = 0;
        static std::string prefix;  // one buffer for every walk looked for
        for (size_t k = folders; k > 0 && done == 0; --k) {
            prefix.assign(key, 0, ends[k - 1]);
            std::shared_ptr<const Walk>* kept = walks.Find(prefix);
            if (!kept) continue;
            const Walk& w = **kept;
            if (!WalkHolds(w)) {
                walks.Erase(prefix);
                continue;
            }
            parts = w.parts;
            aliasFolders = w.aliasFolders;
            caseFolders = w.caseFolders;
            reachedHost = w.host;
            reachedKnown = true;
            done = k;
            if (k == folders) remember(*kept);
        }
        for (size_t k = done; k < folders; ++k) {
            reachedKnown = false;
            if (!folderStep(comps[k])) return r;
            if (!keepable) continue;
            std::string host = DriveHostPath(drive, parts);
            reachedHost = host;
            reachedKnown = true;
            bool later = false;
            std::optional<Deps> deps = ChainOf(host, &later);
            for (const std::string& dir : caseFolders)
                if (deps && !AddListing(*deps, dir)) deps.reset();
            auto w = std::make_shared<const Walk>(
                Walk{std::move(host), parts, aliasFolders, caseFolders, std::move(deps), later});
            if (k + 1 == folders) remember(w);
            walks.Put(key.substr(0, ends[k]), std::move(w));
        }
    }
    std::string lastComp = comps.empty() ? "" : std::string(comps.back());
    if (lastComp.empty() || lastComp == "." || lastComp == "..") {
        // The path names a folder itself (a root, "X:", ".", "..").
        if (!lastComp.empty() && !folderStep(lastComp)) return r;
        r.parentHost = DriveHostPath(drive, parts);
        r.parent = std::move(parts);
        r.host = r.parentHost;
        if (!FolderThere(r.host)) return r;
        r.error = 0;
        r.exists = true;
        r.isDir = true;
        return r;
    }
    r.parentHost = reachedKnown ? std::move(reachedHost) : DriveHostPath(drive, parts);
    r.parent = std::move(parts);
    ResolveLast(r, std::move(lastComp), names, flags);
    return r;
}

[[gnu::cold]] void SetDriveCurrentFromHost(int drive) {
    Machine& m = M();
    m.cur[drive].clear();
    if (m.root[drive].empty()) return;
    std::string cwd = HostCwd();
    for (int pass = 0; pass < 2; ++pass) {
        auto below = Below(pass == 0 ? m.root[drive] : RealOrSame(m.root[drive]), cwd);
        if (below) {
            m.cur[drive] = *below;
            return;
        }
    }
}

// The current drive is the one whose root holds the host's working folder most closely;
// when no mapped drive holds it, C: (or the first mapped drive) at its root.
[[gnu::cold]] void ResetCurrentFolders() {
    Machine& m = M();
    for (int d = 0; d < kDrives; ++d) SetDriveCurrentFromHost(d);
    std::vector<std::string> rest;
    int d = DriveOf(HostCwd(), &rest);
    if (d >= 0) {
        m.curDrive = d;
        return;
    }
    m.curDrive = 2;
    if (m.root[2].empty())
        for (int k = 0; k < kDrives; ++k)
            if (!m.root[k].empty()) {
                m.curDrive = k;
                break;
            }
}

}  // namespace w16::dos

namespace w16 {

using namespace w16::dos;

[[gnu::cold]] void MapDrive(char letter, const std::string& hostDir) {
    BYTE l = UpperOem((BYTE)letter);
    if (l < 'A' || l > 'Z') return;
    int d = l - 'A';
    Machine& m = M();
    if (hostDir.empty()) {
        m.root[d].clear();
        m.cur[d].clear();
        ForgetWalks();
        ForgetProbes();
        return;
    }
    std::string abs = host::Absolute(hostDir);
    const size_t rootLength = host::RootLength(abs);
    std::string root = rootLength ? abs.substr(0, rootLength) : "/";
    for (const std::string& part : SplitHost(abs.substr(rootLength))) root = HostJoin(root, part);
    m.root[d] = root;
    // What was found through the drive was found under its old folder.
    ForgetWalks();
    ForgetProbes();
    SetDriveCurrentFromHost(d);
    if (m.root[m.curDrive].empty()) m.curDrive = d;
}

[[gnu::cold]] std::string DosToHostPath(const char* dosPath) {
    StatScope scope;
    Resolved r = Resolve(dosPath, Names::Long);
    if (r.error || r.badName) return "";
    return r.host;
}

// Folders on the way that are not there yet keep the host's name, case and all.
[[gnu::cold]] std::string HostToDosPath(const std::string& hostPath, bool longNames) {
    if (hostPath.empty()) return "";
    StatScope scope;
    std::string abs = host::Absolute(hostPath);
    std::vector<std::string> rest;
    int d = DriveOf(abs, &rest);
    if (d < 0) return "";
    return *DosFormOf(d, rest, !longNames, true);
}

std::string CurrentHostFolder() {
    Machine& m = M();
    if (m.root[m.curDrive].empty()) return HostCwd();
    return DriveHostPath(m.curDrive, m.cur[m.curDrive]);
}

}  // namespace w16
