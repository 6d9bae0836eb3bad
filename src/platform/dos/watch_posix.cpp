// Host folders watched for changes (inotify), so that what the machine knows of a folder can
// be used again without asking the host.
//
// A program that writes a tree asks about the same folders all the time: every path is walked
// from its drive's root, every folder level of it is searched for, every new name is looked up
// before it is made. Asking the host each time costs a path lookup per folder per call. So the
// folders the machine keeps looking into are watched, each with the folders above it up to the
// host's root, and every change that the host reports and the machine did not make itself
// moves the folder's generation on. What the machine has learnt rests on two kinds of things:
//   - a host path leading where it led: it holds until a folder on it reports its own move or
//     removal, or a change of the name of the next folder on the path;
//   - all the names of a folder (its listing, or a lookup without case, which any new name in
//     another mix of case could change): they hold until any change in the folder.
// The only names the machine makes are new files and folders; it says so beforehand, so that
// their events change nothing.
//
// Reading the reports is a call to the host, and every call of the machine that rests on a
// watch would make one, though the reports are nearly always empty: a program writing a tree
// probes every folder of every path it writes. So the host is also asked, once, to say in
// memory shared with it (an io_uring ring with a standing poll of the reports) whenever a
// report comes in: while the ring shows nothing new, no report came in since the last read.
// The host posts to the ring before it returns from any call of this process that made a
// report, and at once for reports of other processes. Where the host has no such ring, the
// reports are read at every call as before.
//
// A folder is watched only on file systems whose changes by any process are reported to the
// watch (local ones); elsewhere, and when the host refuses more watches, nothing is known
// from watches and the callers ask the host as before. A folder mounted over after it was
// watched is not noticed.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <linux/io_uring.h>
#include <memory>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <unordered_map>

#include "platform/dos/dos_internal.h"

namespace w16::dos {

struct Watch {
    int wd = -1;
    bool dead = false;  // no longer watched
    uint64_t all = 0;   // moves on with any change in the folder
    // Moves on with every event in or on the folder, the machine's own new names included:
    // whenever the folder's own times or attributes may have changed.
    uint64_t touched = 0;
    // Only changes of names are reported (WatchNamesOnly): the folder's own times and
    // attributes are not known from the watch.
    bool namesOnly = false;
    // Names the machine is about to make, each with its count: rarely more than one at a time.
    std::vector<std::pair<std::string, int>> expected;
    std::pair<std::string, int>* Expected(const char* name, size_t len) {
        for (auto& e : expected)
            if (e.first.size() == len && std::memcmp(e.first.data(), name, len) == 0) return &e;
        return nullptr;
    }
    void Unexpect(std::pair<std::string, int>* e) {
        if (--e->second > 0) return;
        *e = std::move(expected.back());
        expected.pop_back();
    }
    std::vector<std::string> paths;  // host paths it is watched by
};

struct PathNode {
    std::shared_ptr<Watch> watch;
    bool dropped = false;  // the path may no longer lead there
    bool used = false;     // something rested on it since watches were last let go
    bool above = false;    // a watched path lies right below it (while watches are let go)
};

namespace {

constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_MODIFY |
                             IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr uint32_t kNameEvents = kEvents & ~(IN_ATTRIB | IN_MODIFY);
// A writer works in a few folders at a time: past this many watched, those with nothing
// watched below them that nothing rested on for a while are let go, and placed again as
// they are needed.
constexpr size_t kMaxWatches = 512;
// More reads in one call than a full queue of events takes: events come in faster than they
// are read (a program writing without pause in a watched folder, or one that writes whenever
// this one reads), and reading on would never end.
constexpr int kMaxReadsPerCall = 512;
// The host hands out whole events only, the next one whenever it fits: a read that left room
// for the largest event there can be took all that were waiting.
constexpr size_t kLargestEvent = sizeof(inotify_event) + NAME_MAX + 1;

int g_fd = -1;  // -1 not opened yet, -2 not available
void (*g_afterRead)() = nullptr;
// Folders not watched yet: how often each was asked about. A start-up alone asks about the
// folders above the program and the target a dozen times or more; the first watch opens the
// host's report queue, which costs the process milliseconds at its end, more than a run of a
// few entries spends asking.
std::unordered_map<std::string, int> g_asks;
constexpr int kAsksBeforeWatching = 32;
int g_asksBeforeWatching = kAsksBeforeWatching;
constexpr size_t kMaxAsked = 4096;
constexpr int kMadeHere = INT_MAX;  // the asks of a folder the machine made in a watched one
bool g_enabled = true;
bool g_caughtUp = false;  // events read since the current call began
uint64_t g_generation = 0;
std::unordered_map<std::string, std::shared_ptr<PathNode>> g_byPath;
std::unordered_map<int, std::shared_ptr<Watch>> g_byWd;

// The ring that tells when a report came in (above). Its poll stands on g_fd while `armed`.
struct ChangeRing {
    int fd = -1;
    void* rings = MAP_FAILED;
    size_t ringsSize = 0;
    void* sqes = MAP_FAILED;
    size_t sqesSize = 0;
    unsigned* sqHead = nullptr;
    unsigned* sqTail = nullptr;
    unsigned* sqMask = nullptr;
    unsigned* sqArray = nullptr;
    unsigned* sqFlags = nullptr;
    unsigned* cqHead = nullptr;
    unsigned* cqTail = nullptr;
    unsigned* cqMask = nullptr;
    io_uring_cqe* cqes = nullptr;
    bool armed = false;
};
ChangeRing g_ring;
bool g_ringWanted = true;

[[gnu::cold]] void CloseRing() {
    if (g_ring.sqes != MAP_FAILED) munmap(g_ring.sqes, g_ring.sqesSize);
    if (g_ring.rings != MAP_FAILED) munmap(g_ring.rings, g_ring.ringsSize);
    if (g_ring.fd >= 0) close(g_ring.fd);  // its poll, and with it its hold on g_fd, goes too
    g_ring = ChangeRing{};
}

// Places the standing poll of the reports; false when the host would not.
[[gnu::cold]] bool ArmRing() {
    const unsigned tail = *g_ring.sqTail;
    if (tail - __atomic_load_n(g_ring.sqHead, __ATOMIC_ACQUIRE) > *g_ring.sqMask) return false;
    const unsigned slot = tail & *g_ring.sqMask;
    io_uring_sqe* sqe = static_cast<io_uring_sqe*>(g_ring.sqes) + slot;
    std::memset(sqe, 0, sizeof *sqe);
    sqe->opcode = IORING_OP_POLL_ADD;
    sqe->fd = g_fd;
    sqe->poll32_events = POLLIN;
    sqe->len = IORING_POLL_ADD_MULTI;  // one poll for every report to come
    g_ring.sqArray[slot] = slot;
    __atomic_store_n(g_ring.sqTail, tail + 1, __ATOMIC_RELEASE);
    if (syscall(__NR_io_uring_enter, g_ring.fd, 1, 0, 0, nullptr, 0) != 1) return false;
    g_ring.armed = true;
    return true;
}

// Sets up the ring for the reports just opened; without it nothing changes but the cost.
[[gnu::cold]] void OpenRing() {
    if (!g_ringWanted) return;
    io_uring_params params{};
    params.flags = IORING_SETUP_CQSIZE;
    params.cq_entries = 64;
    long fd = syscall(__NR_io_uring_setup, 2, &params);
    if (fd < 0) return;
    g_ring.fd = (int)fd;
    const size_t sqSize = params.sq_off.array + params.sq_entries * sizeof(unsigned);
    const size_t cqSize = params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
    if (!(params.features & IORING_FEAT_SINGLE_MMAP)) {
        CloseRing();
        return;
    }
    g_ring.ringsSize = sqSize > cqSize ? sqSize : cqSize;
    g_ring.rings = mmap(nullptr, g_ring.ringsSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE,
                        g_ring.fd, IORING_OFF_SQ_RING);
    g_ring.sqesSize = params.sq_entries * sizeof(io_uring_sqe);
    g_ring.sqes = mmap(nullptr, g_ring.sqesSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, g_ring.fd,
                       IORING_OFF_SQES);
    if (g_ring.rings == MAP_FAILED || g_ring.sqes == MAP_FAILED) {
        CloseRing();
        return;
    }
    char* base = static_cast<char*>(g_ring.rings);
    g_ring.sqHead = reinterpret_cast<unsigned*>(base + params.sq_off.head);
    g_ring.sqTail = reinterpret_cast<unsigned*>(base + params.sq_off.tail);
    g_ring.sqMask = reinterpret_cast<unsigned*>(base + params.sq_off.ring_mask);
    g_ring.sqArray = reinterpret_cast<unsigned*>(base + params.sq_off.array);
    g_ring.sqFlags = reinterpret_cast<unsigned*>(base + params.sq_off.flags);
    g_ring.cqHead = reinterpret_cast<unsigned*>(base + params.cq_off.head);
    g_ring.cqTail = reinterpret_cast<unsigned*>(base + params.cq_off.tail);
    g_ring.cqMask = reinterpret_cast<unsigned*>(base + params.cq_off.ring_mask);
    g_ring.cqes = reinterpret_cast<io_uring_cqe*>(base + params.cq_off.cqes);
    if (!ArmRing()) CloseRing();
}

// True when the ring shows that no report came in since it was last taken in. Otherwise
// what it shows is taken in (the reports are to be read next), and a poll that ended is
// placed again: a report coming in from now on shows anew.
bool RingQuiet() {
    if (g_ring.fd < 0) return false;
    const unsigned head = *g_ring.cqHead;
    const unsigned tail = __atomic_load_n(g_ring.cqTail, __ATOMIC_ACQUIRE);
    const bool overflowed = __atomic_load_n(g_ring.sqFlags, __ATOMIC_ACQUIRE) & IORING_SQ_CQ_OVERFLOW;
    if (head == tail && !overflowed && g_ring.armed) return true;
    bool failed = false;
    auto takeIn = [&failed](unsigned from, unsigned to) {
        for (unsigned i = from; i != to; ++i) {
            const io_uring_cqe& cqe = g_ring.cqes[i & *g_ring.cqMask];
            if (cqe.res < 0) failed = true;
            if (!(cqe.flags & IORING_CQE_F_MORE)) g_ring.armed = false;
        }
        __atomic_store_n(g_ring.cqHead, to, __ATOMIC_RELEASE);
    };
    takeIn(head, tail);
    if (overflowed) {
        // Posts the ring had no room for wait in the host: they are let in and dropped, and
        // seen through as the ones before (a poll that ended among them is placed again).
        syscall(__NR_io_uring_enter, g_ring.fd, 0, 0, IORING_ENTER_GETEVENTS, nullptr, 0);
        takeIn(tail, __atomic_load_n(g_ring.cqTail, __ATOMIC_ACQUIRE));
    }
    // A poll the host ended with an error would only end again: the reports are read at
    // every call from then on.
    if (failed || (!g_ring.armed && !ArmRing())) CloseRing();
    return false;
}

// File systems that report every change, whoever makes it.
[[gnu::cold]] bool Reports(const std::string& path) {
    struct statfs fs;
    if (statfs(path.c_str(), &fs) != 0) return false;
    switch ((unsigned long)fs.f_type) {
        case 0xEF53:      // ext2, ext3, ext4
        case 0x01021994:  // tmpfs
        case 0x858458F6:  // ramfs
        case 0x58465342:  // xfs
        case 0x9123683E:  // btrfs
        case 0xF2F52010:  // f2fs
        case 0x794C7630:  // overlay (changes through it)
        case 0x2FC12FC1:  // zfs
        case 0x3153464A:  // jfs
        case 0x52654973:  // reiserfs
            return true;
        default: return false;
    }
}

bool Open() {
    if (g_fd == -1) {
        g_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (g_fd < 0)
            g_fd = -2;
        else
            OpenRing();
    }
    return g_fd >= 0;
}

bool Below(const std::string& path, const std::string& dir) {
    if (dir == "/") return path.size() > 1 && path[0] == '/';
    return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/';
}

[[gnu::cold]] void Unwatch(const std::shared_ptr<Watch>& w) {
    if (w->dead) return;
    w->dead = true;
    w->all = ++g_generation;
    if (g_byWd.erase(w->wd) && g_fd >= 0) inotify_rm_watch(g_fd, w->wd);
}

// A path no longer leads where it did: it, and every path watched below it, are forgotten;
// a folder watched by no path any more is no longer watched. (Every folder above a watched
// path is watched too, so nothing is watched below a path that is not.)
[[gnu::cold]] void DropPath(const std::string& path) {
    if (!g_byPath.count(path)) return;
    std::vector<std::string> gone;
    for (auto& [p, node] : g_byPath)
        if (p == path || Below(p, path)) gone.push_back(p);
    for (const std::string& p : gone) {
        auto it = g_byPath.find(p);
        std::shared_ptr<PathNode> node = it->second;
        g_byPath.erase(it);
        node->dropped = true;
        auto& paths = node->watch->paths;
        paths.erase(std::remove(paths.begin(), paths.end(), p), paths.end());
        node->watch->all = ++g_generation;
        if (paths.empty()) Unwatch(node->watch);
    }
}

// A name in the folder changed: all its names count as changed, and a watched folder by
// that name is no longer known by that path.
[[gnu::cold]] void Changed(const std::shared_ptr<Watch>& w, const std::string& name) {
    w->all = ++g_generation;
    w->touched = w->all;
    std::vector<std::string> below;
    for (const std::string& p : w->paths) below.push_back(HostJoin(p, name));
    for (const std::string& p : below) DropPath(p);
}

// The folder itself was removed or moved: it is known by none of its paths.
[[gnu::cold]] void Lost(const std::shared_ptr<Watch>& w) {
    std::vector<std::string> paths = w->paths;
    for (const std::string& p : paths) DropPath(p);
    Unwatch(w);
}

// `madeHere`: a folder the machine made in a watched one, so on the same file system.
[[gnu::cold]] std::shared_ptr<PathNode> NodeOf(const std::string& path, bool madeHere) {
    auto it = g_byPath.find(path);
    if (it != g_byPath.end()) return it->second;
    if (!g_enabled || !Open() || (!madeHere && !Reports(path))) return nullptr;
    int wd = inotify_add_watch(g_fd, path.c_str(), kEvents);
    if (wd < 0) return nullptr;
    std::shared_ptr<Watch>& w = g_byWd[wd];
    if (!w) {
        // A folder not watched yet (another path may lead to one that is: the same watch).
        w = std::make_shared<Watch>();
        w->wd = wd;
        w->all = ++g_generation;
    }
    w->paths.push_back(path);
    auto node = std::make_shared<PathNode>();
    node->watch = w;
    g_byPath[path] = node;
    return node;
}

// Lets go the watched paths with no watched path below them that nothing rested on since the
// last time (never `keep` or a folder on the way to it): what rested on them is asked of the
// host again. Those that stay count as unused from now on. When none could go and twice the
// bound is watched, all go.
[[gnu::cold]] void LetUnusedGo(const std::string& keep) {
    for (auto& [p, node] : g_byPath) node->above = false;
    for (auto& [p, node] : g_byPath) {
        const size_t slash = p.rfind('/');
        if (p.size() < 2 || slash == std::string::npos) continue;
        auto parent = g_byPath.find(slash == 0 ? std::string("/") : p.substr(0, slash));
        if (parent != g_byPath.end()) parent->second->above = true;
    }
    std::vector<std::string> gone;
    for (auto& [p, node] : g_byPath) {
        if (!node->above && !node->used && p != keep && !Below(keep, p)) gone.push_back(p);
        node->used = false;
    }
    if (gone.empty() && g_byWd.size() >= 2 * kMaxWatches) return ForgetWatches();
    for (const std::string& p : gone) DropPath(p);
}

// The folders from the host's root down to `path`: "/", "/a", "/a/b", ...
[[gnu::cold]] std::vector<std::string> Folders(const std::string& path) {
    std::vector<std::string> out{"/"};
    for (size_t at = 1; at < path.size();) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        if (end > at) out.push_back(path.substr(0, end));
        at = end + 1;
    }
    return out;
}

}  // namespace

void CatchUp() {
    if (g_caughtUp || g_fd < 0) return;
    g_caughtUp = true;
    if (RingQuiet()) return;
    alignas(inotify_event) char buf[16 * 1024];
    for (int reads = 0;; ++reads) {
        if (reads == kMaxReadsPerCall) {
            // Nothing watched can be relied on: the watches are let go (and placed again as
            // they are needed), and this call asks the host.
            ForgetWatches();
            return;
        }
        ssize_t n = read(g_fd, buf, sizeof buf);
        if (g_afterRead) g_afterRead();
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (char* p = buf; p < buf + n;) {
            const inotify_event* e = reinterpret_cast<const inotify_event*>(p);
            p += sizeof(inotify_event) + e->len;
            if (e->mask & IN_Q_OVERFLOW) {
                // Events were lost: nothing watched can be relied on.
                std::vector<std::shared_ptr<Watch>> all;
                for (auto& [wd, w] : g_byWd) all.push_back(w);
                for (auto& x : all) Lost(x);
                continue;
            }
            auto it = g_byWd.find(e->wd);
            if (it == g_byWd.end()) continue;
            std::shared_ptr<Watch> w = it->second;
            if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                Lost(w);
                continue;
            }
            w->touched = ++g_generation;
            // New times or attributes (a time set alone is reported as a change of content):
            // no name changed.
            if (!(e->mask & IN_ALL_EVENTS & ~(IN_ATTRIB | IN_MODIFY))) continue;
            const size_t len = e->len ? strlen(e->name) : 0;
            if (e->mask & (IN_CREATE | IN_MOVED_TO)) {
                if (auto* ex = w->Expected(e->name, len)) {
                    w->Unexpect(ex);
                    continue;  // the machine's own
                }
            }
            Changed(w, std::string(e->name, len));
        }
        if ((size_t)n <= sizeof buf - kLargestEvent) break;
    }
}

void NewCall() { g_caughtUp = false; }

std::optional<Deps> ChainOf(const std::string& hostDir, bool* later) {
    if (later) *later = false;
    if (!g_enabled || hostDir.empty() || hostDir[0] != '/') return std::nullopt;
    auto known = g_byPath.find(hostDir);
    if (known == g_byPath.end()) {
        // A folder is watched once it has been asked about a few times: placing a watch
        // costs the host a pass over what it holds of the folder (milliseconds for a big
        // one, such as a folder of downloads the program itself may sit in), which a folder
        // asked about now and then, like the program's own, would never repay.
        if (g_asks.size() >= kMaxAsked) g_asks.clear();
        int& asks = g_asks[hostDir];
        const bool made = asks >= kMadeHere;
        if (!made && ++asks < g_asksBeforeWatching) {
            if (later) *later = true;
            return std::nullopt;
        }
        g_asks.erase(hostDir);
        if (g_byWd.size() >= kMaxWatches) LetUnusedGo(hostDir);
        // Watches are placed from the root down, so that a change on the way while they are
        // placed is reported; what was reported meanwhile is read before anything rests on it.
        for (const std::string& f : Folders(hostDir))
            if (!NodeOf(f, made && f == hostDir)) return std::nullopt;
        g_caughtUp = false;
    }
    CatchUp();
    known = g_byPath.find(hostDir);
    if (known == g_byPath.end()) return std::nullopt;
    Deps deps;
    deps.node = known->second;
    deps.node->used = true;
    return deps;
}

bool AddListing(Deps& deps, const std::string& hostDir) {
    auto it = g_byPath.find(hostDir);
    if (it == g_byPath.end()) return false;
    const std::shared_ptr<Watch>& w = it->second->watch;
    deps.listings.emplace_back(w, w->all);
    return true;
}

bool Holds(const Deps& deps) {
    CatchUp();
    if (!deps.node || deps.node->dropped) return false;
    deps.node->used = true;
    for (const auto& [w, gen] : deps.listings)
        if (w->dead || w->all != gen) return false;
    return true;
}

std::optional<StatusMark> MarkStatus(const std::string& hostDir) {
    auto it = g_byPath.find(hostDir);
    if (it == g_byPath.end() || it->second->dropped || it->second->watch->namesOnly) return std::nullopt;
    return StatusMark{it->second, it->second->watch->touched};
}

bool StatusHolds(const StatusMark& mark) {
    CatchUp();
    return mark.node && !mark.node->dropped && !mark.node->watch->dead &&
           mark.node->watch->touched == mark.touched;
}

bool Watched(const std::string& hostDir) { return g_byPath.count(hostDir) != 0; }

std::optional<Deps> PathHolds(const std::string& hostDir) {
    auto it = g_byPath.find(hostDir);
    if (it == g_byPath.end()) return std::nullopt;
    Deps deps;
    deps.node = it->second;
    if (!Holds(deps)) return std::nullopt;
    return deps;
}

void WatchNamesOnly(const std::string& hostDir, bool on) {
    auto it = g_byPath.find(hostDir);
    if (it == g_byPath.end() || it->second->dropped || g_fd < 0) return;
    const std::shared_ptr<Watch> w = it->second->watch;
    if (w->dead || w->namesOnly == on) return;
    // Placing a watch on a watched folder changes what it reports. Where the path leads
    // elsewhere now (its report not read yet), that folder's watch is put back as it was.
    const int wd = inotify_add_watch(g_fd, hostDir.c_str(), on ? kNameEvents : kEvents);
    if (wd < 0) return;
    if (wd != w->wd) {
        auto other = g_byWd.find(wd);
        if (other == g_byWd.end()) {
            inotify_rm_watch(g_fd, wd);
        } else if (other->second->namesOnly != on) {
            inotify_add_watch(g_fd, hostDir.c_str(), other->second->namesOnly ? kNameEvents : kEvents);
            other->second->touched = ++g_generation;  // a change meanwhile may have gone unreported
        }
        return;
    }
    w->namesOnly = on;
    w->touched = ++g_generation;  // what was read of its status before no longer holds
}

// A folder the machine made is empty, so its watch costs the host next to nothing; and the
// report queue is open already when the folder it was made in is watched.
void WatchMadeFolder(const std::string& hostDir, const std::string& name) {
    if (!g_enabled || !g_byPath.count(hostDir)) return;
    const std::string path = HostJoin(hostDir, name);
    if (g_byPath.count(path)) return;
    if (g_asks.size() >= kMaxAsked) g_asks.clear();
    g_asks[path] = kMadeHere;
}

void ExpectCreated(const std::string& hostDir, const std::string& name) {
    auto it = g_byPath.find(hostDir);
    if (it == g_byPath.end()) return;
    Watch& w = *it->second->watch;
    if (auto* ex = w.Expected(name.data(), name.size()))
        ex->second++;
    else
        w.expected.emplace_back(name, 1);
}

void Unexpect(const std::string& hostDir, const std::string& name) {
    auto it = g_byPath.find(hostDir);
    if (it == g_byPath.end()) return;
    Watch& w = *it->second->watch;
    if (auto* ex = w.Expected(name.data(), name.size())) w.Unexpect(ex);
}

[[gnu::cold]] void ForgetWatches() {
    // What rests on a watch no longer holds once nothing watches.
    for (auto& [wd, w] : g_byWd) w->dead = true;
    for (auto& [path, node] : g_byPath) node->dropped = true;
    CloseRing();
    if (g_fd >= 0) close(g_fd);  // every watch goes with it
    g_fd = -1;
    g_byPath.clear();
    g_asks.clear();
    g_byWd.clear();
    g_caughtUp = false;
}

[[gnu::cold]] void ResetWatches() {
    if (g_fd < 0) return ForgetWatches();
    // The watches go one by one and the host's report queue stays: closing a queue that held
    // watches makes the process wait for the host (milliseconds), at every fresh machine.
    for (auto& [wd, w] : g_byWd) {
        w->dead = true;
        inotify_rm_watch(g_fd, wd);
    }
    for (auto& [path, node] : g_byPath) node->dropped = true;
    g_byPath.clear();
    g_asks.clear();
    g_byWd.clear();
    // What was reported, the removals among it, is read and dropped: none of it names a
    // watch any more.
    alignas(inotify_event) char buf[16 * 1024];
    while (read(g_fd, buf, sizeof buf) > 0) {}
    RingQuiet();
    g_caughtUp = false;
}

[[gnu::cold]] void SetAfterWatchRead(void (*observer)()) { g_afterRead = observer; }

[[gnu::cold]] void SetAsksBeforeWatching(int n) { g_asksBeforeWatching = n > 0 ? n : kAsksBeforeWatching; }

[[gnu::cold]] void SetChangeRing(bool on) {
    ForgetWatches();
    g_ringWanted = on;
}

[[gnu::cold]] void SetWatching(bool on) {
    ForgetWatches();
    g_enabled = on;
}

}  // namespace w16::dos
