// Pieces of the DOS machine that its own files share: the machine's state (drives, current
// folders, handles, searches, faults), the names layer (code page 437, 8.3 names, short
// aliases, wildcards) and path resolution from DOS paths to host paths.
#pragma once
#include <cstdint>
#include <ctime>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dos/host.h"
#include "platform/win16.h"

namespace w16::dos {

// ---- DOS error codes ----
constexpr WORD ERR_INVALID_FUNCTION = 1;
constexpr WORD ERR_FILE_NOT_FOUND = 2;
constexpr WORD ERR_PATH_NOT_FOUND = 3;
constexpr WORD ERR_TOO_MANY_OPEN_FILES = 4;
constexpr WORD ERR_ACCESS_DENIED = 5;
constexpr WORD ERR_INVALID_HANDLE = 6;
constexpr WORD ERR_INVALID_ACCESS = 12;
constexpr WORD ERR_INVALID_DRIVE = 15;
constexpr WORD ERR_NO_MORE_FILES = 18;
constexpr WORD ERR_WRITE_FAULT = 29;
constexpr WORD ERR_READ_FAULT = 30;
constexpr WORD ERR_GENERAL_FAILURE = 31;
constexpr WORD ERR_FILE_EXISTS = 80;
constexpr WORD ERR_NEGATIVE_SEEK = 131;

// ---- File attributes ----
enum : BYTE {
    ATTR_READONLY = 0x01,
    ATTR_HIDDEN = 0x02,
    ATTR_SYSTEM = 0x04,
    ATTR_VOLUME = 0x08,
    ATTR_DIRECTORY = 0x10,
    ATTR_ARCHIVE = 0x20,
};

constexpr int kDrives = 26;
constexpr int kMaxPath = 259;       // characters of a DOS path, without the terminator
constexpr int kMaxComponent = 255;  // characters of one long name
constexpr int kDefaultHandleLimit = 20;
constexpr WORD kMaxLongSearches = 32;  // long-name search handles 1 to 32

struct OpenFile {
    bool used = false;
    host::FileHandle fd = host::kNoFile;  // the host file; for devices 0, 1 or 2 (a stream)
    int device = -1;                      // 0..4: a standard device (no host file of its own)
    int drive = -1;                       // the drive the file lives on (for the full-drive fault)
    int access = 0;                       // 0 read, 1 write, 2 read and write
    bool stamped = false;                 // a time was set with 5701h
    bool writtenSinceStamp = false;       // ... and a later write moved it: set again at close
    host::Time mtime;
    uint64_t pos = 0;  // the file pointer: host files are read and written at it
    // The host file, to tell when two handles share one: asked of the host when first
    // needed (the descriptor holds the file, so the answer is the same whenever it is asked).
    bool identified = false;
    uint64_t volume = 0, file = 0;
    uint64_t opened = 0;  // when the handle was opened: the machine's count of opens
    bool made = false;    // the open made the file (it was not there)
    // Read-only files are read from the host in large pieces: the aheadSize bytes from
    // aheadAt on. The buffer is not cleared when made (every page cleared is a fault of the
    // system's, and a read overwrites what it uses).
    std::unique_ptr<char[]> ahead;
    size_t aheadSize = 0;
    uint64_t aheadAt = 0;
    // Writes are gathered and go to the host in large pieces: the bytes from gatheredAt on.
    std::vector<char> gathered;
    uint64_t gatheredAt = 0;
    int gatherError = 0;  // errno of gathered bytes that could not be written; 0 none
};

// One entry of a host folder as DOS sees it.
struct DirEntry {
    std::string host;            // the host name (UTF-8 bytes)
    std::string dosLong;         // the name in code page 437 (unrepresentable characters as '_')
    bool representable = false;  // dosLong converts back to exactly the host name
    std::string shortName;       // the 8.3 name or alias, upper case, e.g. "LONGFI~1.TXT"
};

// A classic (4Eh/4Fh) or long-name (714Eh/714Fh) search in progress.
struct Search {
    std::string hostDir;
    std::string pattern;  // code page 437 bytes
    std::vector<DirEntry> entries;
    size_t next = 0;
    BYTE allowed = 0;   // attributes a match may have beyond the ordinary ones
    BYTE required = 0;  // attributes a match must have (long-name searches)
    bool longNames = false;
    WORD timeFormat = 0;  // long-name searches: 0 file times, 1 DOS date and time
};

struct Machine {
    uint64_t gatherBudget[kDrives] = {};    // bytes that may be gathered before the
                                            // drive's free space is asked again
    std::string root[kDrives];              // host folder of each drive; "" unmapped
    std::vector<std::string> cur[kDrives];  // current folder: host names below the root
    int curDrive = 2;                       // C:
    bool longNames = true;
    bool fullSet[kDrives] = {};
    uint64_t fullAfter[kDrives] = {};
    uint64_t written[kDrives] = {};
    int failReadIn = 0;  // 3Fh calls until the failing one; 0 off
    int handleLimit = kDefaultHandleLimit;
    std::vector<OpenFile> files;
    BYTE defaultDta[128] = {};
    BYTE* dta = nullptr;
    std::map<uint32_t, Search> classicSearches;
    uint32_t nextClassicId = 1;
    std::optional<Search> longSearches[kMaxLongSearches];  // handle h at h - 1
    bool trace = false;
    std::vector<std::string> traceLines;
};

// The machine, made and reset on first use; every function asks for it, so the call is inline.
extern Machine* g_machine;
Machine& StartMachine();
[[gnu::always_inline]] inline Machine& M() { return g_machine ? *g_machine : StartMachine(); }
void EnsureInitialised();
void ResetDos();  // the state of a freshly started machine (closes host files)

// A few things kept by a string key; when full, the least recently used one goes.
template <typename V>
class Kept {
public:
    explicit Kept(size_t limit) : limit_(limit) {}
    V* Find(const std::string& key) {
        auto it = map_.find(key);
        if (it == map_.end()) return nullptr;
        Touch(it->second);
        return &it->second.value;
    }
    void Put(const std::string& key, V value) {
        auto it = map_.find(key);
        if (it == map_.end()) {
            if (map_.size() >= limit_) Erase(*order_.back());
            it = map_.emplace(key, Slot{}).first;
            order_.push_front(&it->first);
            it->second.at = order_.begin();
        } else {
            Touch(it->second);
        }
        it->second.value = std::move(value);
    }
    void Erase(const std::string& key) {
        auto it = map_.find(key);
        if (it == map_.end()) return;
        order_.erase(it->second.at);
        map_.erase(it);
    }
    void Clear() {
        order_.clear();
        map_.clear();
    }

private:
    struct Slot {
        V value;
        typename std::list<const std::string*>::iterator at;  // its place in order_
    };
    void Touch(Slot& slot) { order_.splice(order_.begin(), order_, slot.at); }
    std::unordered_map<std::string, Slot> map_;
    std::list<const std::string*> order_;  // the keys, the most recently used first
    size_t limit_;
};

// ---- Host status (hoststat.cpp) ----
struct HostStatus {
    int err = 0;  // 0 when the path is there, else the errno of the host
    host::Status st;
};
// The status of a host path, followed or of a link itself; inside a StatScope each path is asked at most
// once.
HostStatus StatHost(const std::string& path, bool follow);
void ForgetHostStats();  // the machine changed the host: ask again
// While one lives, StatHost remembers; every DOS call and every resolution from outside
// runs inside one.
struct StatScope {
    StatScope();
    ~StatScope();
    StatScope(const StatScope&) = delete;
    StatScope& operator=(const StatScope&) = delete;
};

// ---- Watched folders (watch_posix.cpp; on Windows nothing is watched: watch_win32.cpp) ----
struct Watch;
struct PathNode;
// What something the machine knows rests on: a host path leading where it led, and all the
// names of some folders staying as they were.
struct Deps {
    std::shared_ptr<PathNode> node;
    std::vector<std::pair<std::shared_ptr<Watch>, uint64_t>> listings;
};
// What a host folder path rests on: the path leading to the folder it leads to now. None
// when a folder on the way cannot be watched or is not there: then the caller asks the host.
// `later` (may be null) is set when the folder is not watched only because it has not been
// asked about often enough yet: what would be kept now is better asked for again.
std::optional<Deps> ChainOf(const std::string& hostDir, bool* later = nullptr);
bool AddListing(Deps& deps, const std::string& hostDir);  // false: the folder is not watched
bool Holds(const Deps& deps);                             // nothing they rest on has changed
bool Watched(const std::string& hostDir);
// A watched folder's status (times, attributes) read after MarkStatus stays as it was while
// StatusHolds (the last access time excepted: reading a folder is not reported).
struct StatusMark {
    std::shared_ptr<PathNode> node;
    uint64_t touched = 0;
};
std::optional<StatusMark> MarkStatus(const std::string& hostDir);  // none: not known from a watch
bool StatusHolds(const StatusMark& mark);
// The watched path to a folder, while it leads where it led; none when it is not watched.
std::optional<Deps> PathHolds(const std::string& hostDir);
// A folder the machine writes file after file in: every write and every time set in it
// would be reported to its watch, and read back, for nothing but the folder's own times.
// While on, its watch reports changes of names alone, and the folder's status is asked of
// the host whenever it is wanted (MarkStatus gives none).
void WatchNamesOnly(const std::string& hostDir, bool on);
// The machine is about to make a name (a create or mkdir); Unexpect when it did not.
void ExpectCreated(const std::string& hostDir, const std::string& name);
void Unexpect(const std::string& hostDir, const std::string& name);
void CatchUp();  // reads what the host reported (once per call)
void NewCall();
void ForgetWatches();
void ResetWatches();        // a fresh machine: nothing watched, the host's report queue kept
void SetWatching(bool on);  // off: nothing is watched, all is asked of the host
// Tests: whether the host is asked to show in shared memory when a report comes in (off:
// the reports are read at every call). Forgets the watches.
void SetChangeRing(bool on);
// Tests: called after each read of what the host reported (null: nothing).
void SetAfterWatchRead(void (*observer)());
// Tests: how often a folder is asked about before it is watched (0: as the machine has it).
void SetAsksBeforeWatching(int n);
// The machine made folder `name` in `hostDir`: when `hostDir` is watched, the new folder is
// watched the next time it is asked about (a writer fills the folders it makes).
void WatchMadeFolder(const std::string& hostDir, const std::string& name);

// ---- Names (names.cpp) ----
// Code page 437 <-> UTF-8. ToUtf8 maps every byte; FromUtf8 fails (nullopt) when a
// character has no code page 437 byte or the bytes are not UTF-8.
std::string ToUtf8(const std::string& oem);
std::optional<std::string> FromUtf8(const std::string& utf8);
BYTE UpperOem(BYTE c);  // DOS upper case in code page 437
std::string UpperOem(std::string s);
bool HasWildcards(const std::string& name);
bool ValidLongName(const std::string& oem);  // usable as a long name
bool Is83Name(const std::string& oem);       // already an 8.3 name (any case)
// The 8.3 form a classic function makes of a name: upper case, base cut to 8 and the
// extension to 3 characters; characters that 8.3 names cannot hold become '_'.
// nullopt when the name holds characters no name may hold.
std::optional<std::string> Canonical83(const std::string& oem);
// Trailing blanks and dots are not part of a long name ("name." is "name").
std::string TrimLongName(const std::string& oem);
DirEntry DescribeEntry(const std::string& hostName);  // without an alias (no folder context)
// The long name DOS shows for a host name (DescribeEntry's dosLong and representable alone).
std::string DosLongName(const std::string& hostName, bool* representable);
// Base and extension of the alias of a name that is not already 8.3.
void AliasParts(const std::string& name, std::string* base, std::string* ext);

// ---- Folders (folders.cpp) ----
// Every entry of a host folder with its short name; the aliases are deterministic for the
// folder's contents. Empty when the folder cannot be read.
// The list stays valid until the next call into the folders.
const std::vector<DirEntry>& ListFolder(const std::string& hostDir);
// The entries of a folder whose DOS name is `upperName` without case, in host byte order;
// the first of them is the one that keeps the plain 8.3 name when it is one.
// `exactHost`, when given, is the host name asked for: its presence on the host with no
// entry found means the folder changed unseen.
std::vector<DirEntry> EntriesNamed(const std::string& hostDir, const std::string& upperName,
                                   const std::string& exactHost = "");
// The machine made `hostName` in `hostDir`: a file or a folder.
void NoteCreated(const std::string& hostDir, const std::string& hostName, host::Kind kind);
// The machine is about to remove `hostName` from `hostDir` (to put a file in its place).
void NoteRemoved(const std::string& hostDir, const std::string& hostName);
// What a watched folder's names say of one of them, without asking the host.
enum class Presence { Unknown, Absent, Folder, Other };
Presence KnownEntry(const std::string& hostDir, const std::string& hostName);
// Whether a watched folder's names say, without asking the host, that it holds neither
// `hostName` nor any name whose upper-case DOS name is `upperName` (what a writer asks of
// nearly every name it is about to make).
bool KnownAbsent(const std::string& hostDir, const std::string& hostName, const std::string& upperName);
void ForgetFolders();
// The bound of what the folders keep, whatever the archive: at most kMaxNamesKept names kept
// by name (a few hundred bytes each, about 1 MB in all), a folder of more than
// kMaxNamesPerFolder names kept as a filter of kFilterBytes, and at most kMaxFiltered such
// folders (256 KiB).
constexpr size_t kMaxNamesKept = 2048;
constexpr size_t kMaxNamesPerFolder = 1024;
constexpr size_t kFilterBytes = 64 * 1024;
constexpr size_t kMaxFiltered = 4;
// Tests: what the folders keep (names kept by name, bytes of filters), which stays within a
// bound whatever the folders hold.
struct FolderMemory {
    size_t folders = 0;
    size_t names = 0;
    size_t filterBytes = 0;
};
FolderMemory KeptInFolders();
void ReleaseFolderScratch();  // at the end of each call: a big folder's list made for it goes
void ForgetWalks();           // the folder walks that Resolve keeps
void ForgetProbes();          // the searches for plain folder names that find.cpp keeps
// A number that changes whenever the short aliases in a folder may have changed; 0 for a
// folder not read.
uint64_t AliasEpoch(const std::string& hostDir);
bool MatchLong(const std::string& pattern, const std::string& name);     // '*', '?', any case
bool Match83(const std::string& pattern, const std::string& shortName);  // FCB-style

// ---- Paths (paths.cpp) ----
enum class Names { Long, Classic };
enum : unsigned {
    RESOLVE_PATTERN = 1u,  // the last component is a search pattern: kept, not looked up
    RESOLVE_PARENT = 2u,   // Resolved::parent is wanted (else it may be left empty)
};
struct Resolved {
    WORD error = 0;  // DOS code; 0 when the path resolved
    int drive = -1;
    std::vector<std::string> parent;  // host names from the root to the parent folder (RESOLVE_PARENT)
    std::string parentHost;           // host path of the parent folder (the folder itself if none)
    std::string last;                 // the last component as given (code page 437); "" if none
    std::string hostName;             // its host name: the existing entry's, else the one to create
    std::string host;                 // full host path of the target
    bool exists = false;
    bool isDir = false;
    bool badName = false;  // the last component cannot name a file
    bool trailingSeparator = false;
};
Resolved Resolve(const char* dosPath, Names names, unsigned flags = 0);
// A key naming what a DOS path denotes from here (drive, kind of names, the folder a
// relative path starts from, its components as given); none for a path with "." or "..",
// or one that ends in a separator.
// Made in *key; false when there is none.
bool PathKey(const char* dosPath, Names names, std::string* key);
std::string HostJoin(const std::string& dir, const std::string& name);
std::string DriveHostPath(int drive, const std::vector<std::string>& parts);
// The DOS form of a folder below a drive root: short (8.3) or long names. A name that is
// not on the host has no short name of its own: with `absentAsNamed` it is given as it
// stands (what makes it later makes it under that very name), else as its 8.3 form.
std::optional<std::string> DosFormOf(int drive, const std::vector<std::string>& parts, bool shortNames,
                                     bool absentAsNamed = false);
WORD ErrnoToDos(int err);
void ResetCurrentFolders();
void SetDriveCurrentFromHost(int drive);

// ---- The functions (handles.cpp, dirs.cpp, find.cpp) ----
void CloseAllFiles();
// Writes out what every handle has gathered; functions that look at files other than
// through their handles (and the end of the program) see them complete.
void WriteGathered();
bool HandleFunction(DOSREGS& r);  // false when the function is not one of its own
uint64_t HostWrites();            // Tests: how many times file bytes went to the host
bool DirFunction(DOSREGS& r);
bool FindFunction(DOSREGS& r);
// The status of the host folder `hostDir` asked of the handle it is held open by for the files
// written in it, while its path is known to lead there: false when it is not held.
bool HeldFolderStatus(const std::string& hostDir, HostStatus* out);

// Register helpers.
inline void Fail(DOSREGS& r, WORD code) {
    r.carry = 1;
    r.ax = code;
}
inline void Succeed(DOSREGS& r) { r.carry = 0; }
inline char* Ptr(void* seg, WORD off) { return static_cast<char*>(seg) + off; }

// DOS date and time of a host time, read as local time.
void ToDosDateTime(time_t t, WORD* date, WORD* time);
struct tm DosFields(WORD date, WORD time);  // the local time a DOS date and time name
time_t FromDosDateTime(WORD date, WORD time);

}  // namespace w16::dos
