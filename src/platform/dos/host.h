// The host's file functions, as the DOS machine needs them: the status of a path or an open
// file, opening and creating files (never through a link where the machine writes), reading
// and writing at a position, listing and making folders, the current folder and the forms of
// host paths. One implementation per host: POSIX (host_posix.cpp) and Win32 (host_win32.cpp).
//
// Host paths are UTF-8. On POSIX they are ordinary absolute paths ("/a/b", the root "/"); on
// Windows they have the form "C:/a/b" (a drive letter, a colon, forward slashes; a drive root
// is "C:/"), turned into UTF-16 and backslashes only at the Win32 call. Errors are errno
// values on both hosts (the Win32 side maps its own codes onto them), so that one mapping
// turns them into DOS codes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <type_traits>

namespace w16::dos::host {

// Whether the host's names are compared without case (Windows): a name found on the host may
// carry another case than the one asked for.
#ifdef _WIN32
constexpr bool kNamesIgnoreCase = true;
#else
constexpr bool kNamesIgnoreCase = false;
#endif

enum class Kind : uint8_t {
    Unknown,  // a listing that did not say: ask the path's status
    File,
    Folder,
    Link,    // a symbolic link, or on Windows a reparse point that stands for another name
    Device,  // a character device
    Pipe,    // a FIFO or a socket
    Other,   // anything else (a block device, ...)
};

// Seconds and nanoseconds since 1970-01-01 UTC.
struct Time {
    int64_t sec = 0;
    int32_t nsec = 0;
};
inline bool operator==(Time a, Time b) { return a.sec == b.sec && a.nsec == b.nsec; }

// Host attributes, with the values of the DOS attributes of the same meaning. Readonly on
// POSIX comes from the owner's write permission, and every regular file counts as archive.
enum : uint8_t {
    HOST_READONLY = 0x01,
    HOST_HIDDEN = 0x02,
    HOST_SYSTEM = 0x04,
    HOST_ARCHIVE = 0x20,
};

struct Status {
    Kind kind = Kind::Unknown;
    uint8_t attrs = 0;  // HOST_*
    uint64_t size = 0;
    Time modified, accessed;
    Time created;  // shown as the creation time (POSIX: the status change time)
    Time changed;  // moves on with any change of the entry (Windows: the modification time)
    // The file's identity, to tell whether two names or handles are one file; both 0 when the
    // host does not give it without opening the file (the status of a path on Windows).
    uint64_t volume = 0, file = 0;
};

// The status of a path: of a link itself (follow false) or of what it leads to. 0 or errno.
int StatusOf(const std::string& path, bool follow, Status* st);

// ---- Open files ----
using FileHandle = intptr_t;  // a descriptor (POSIX) or a HANDLE (Windows)
constexpr FileHandle kNoFile = -1;

enum class Access : uint8_t { Read, Write, ReadWrite };
enum class Make : uint8_t {
    Existing,  // the file is there; an open that writes (or truncates) never goes through a
               // link, a pipe or a folder put in its place: it is refused (EACCES)
    New,       // the name is free: made, never through a link (EEXIST when taken)
    Replace,   // the entry (a link, a pipe, a socket) is removed and a plain file made in its
               // place, never through a link; EEXIST when one keeps coming back
};
struct OpenHow {
    Access access = Access::Read;
    Make make = Make::Existing;
    bool truncate = false;  // an existing file is emptied
    bool readOnly = false;  // a file made is read-only
};
// 0 and the handle, or errno. An open that writes to an existing file asks for the status of
// the file it opened; that status is left in *opened (when given), so that the caller need
// not ask again, and its kind stays Unknown after any other open.
int Open(const std::string& path, const OpenHow& how, FileHandle* out, Status* opened = nullptr);
void Close(FileHandle f);
// A folder held open, so that names in it are opened without walking its path again: 0 and
// the handle (closed with Close), or errno (ENOSYS where the host has no such handles).
int OpenFolder(const std::string& path, FileHandle* out);
// Open, of the entry `name` of a folder held open.
int OpenIn(FileHandle folder, const std::string& name, const OpenHow& how, FileHandle* out,
           Status* opened = nullptr);
int StatusOf(FileHandle f, Status* st);
// Bytes moved at an offset, going on after partial transfers: fewer at the end of the file or,
// for a write, when the disk is full; -1 with errno set when nothing could be moved.
int64_t ReadAt(FileHandle f, char* buf, size_t count, uint64_t at);
int64_t WriteAt(FileHandle f, const char* buf, size_t count, uint64_t at);
int Truncate(FileHandle f, uint64_t size);      // the file's length; 0 or errno
int SetModified(FileHandle f, Time t);          // the modification time alone; 0 or errno
bool FreeBytes(FileHandle f, uint64_t* bytes);  // what the file's drive has free for us
// The standard streams (0 input, 1 output, 2 errors): bytes moved, or -1 with errno set.
int64_t ReadStandard(char* buf, size_t count);
int64_t WriteStandard(int stream, const char* buf, size_t count);

// ---- Folders ----
// Calls each(ctx, name, kind) for every entry but "." and ".."; false when the folder cannot
// be read. The name is valid during the call.
using EntryFn = void (*)(void* ctx, const char* name, Kind kind);
bool List(const std::string& dir, EntryFn each, void* ctx);
template <typename F>
bool EachEntry(const std::string& dir, F&& each) {
    using Fn = std::remove_reference_t<F>;
    return List(
        dir, [](void* ctx, const char* name, Kind kind) { (*static_cast<Fn*>(ctx))(name, kind); },
        const_cast<void*>(static_cast<const void*>(&each)));
}
int MakeFolder(const std::string& path);  // 0 or errno

// ---- Paths ----
std::string CurrentFolder();                    // the process's current folder
std::string Absolute(const std::string& path);  // a relative path taken from the current folder
std::string RealPath(const std::string& path);  // links resolved; the path itself on failure
// The length of the root of an absolute path ("/" or "C:/"); 0 for a relative path.
size_t RootLength(const std::string& path);
// Two names of the same folder's entries that name one entry.
bool SameName(const std::string& a, const std::string& b);
// The drives a machine has when nothing else is said: roots[d] for drive 'A' + d, "" none.
void DefaultDrives(std::string roots[26]);
// Volume information of the drive that holds `root`: the file system's name, its flags (as
// 71A0h gives them) and its longest name. False when the host cannot tell.
bool VolumeInfo(const std::string& root, std::string* fsName, uint16_t* flags, uint16_t* longestName);

// ---- Local time ----
// The local time of t, with its offset from UTC in seconds; false when there is none.
bool LocalTime(time_t t, struct tm* out, long* offset);
// What the C runtime holds of the time zone, to tell when it changed.
struct Zone {
    const char* names[2] = {};
    long offset = 0;
    int daylight = 0;
};
Zone CurrentZone();

}  // namespace w16::dos::host
