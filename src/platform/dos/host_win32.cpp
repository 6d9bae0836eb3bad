// The DOS machine's host functions over the Win32 file API, with wide (UTF-16) names.
//
// Paths reach Win32 with backslashes and, when they begin with a drive letter, behind the
// "\\?\" prefix: the name is then taken as it stands, as on POSIX, so that an entry named
// like a device (CON, NUL, COM1, ...) is a file and not the device, and a path longer than
// 260 characters still works. Symbolic links and junctions (reparse points that stand for
// another name) are links: opened as themselves where the machine writes, and removed, never
// written through, when a plain file is to take their place.
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "base/utf16.h"
#include "platform/dos/host.h"

namespace w16::dos::host {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr int64_t kEpochTicks = 116444736000000000LL;  // 100 ns from 1601 to 1970

int ErrnoOf(DWORD e) {
    switch (e) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_NETNAME_DELETED: return ENOENT;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_DELETE_PENDING:
        case ERROR_CURRENT_DIRECTORY: return EACCES;
        case ERROR_PRIVILEGE_NOT_HELD: return EPERM;
        case ERROR_WRITE_PROTECT: return EROFS;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
        case ERROR_BUSY: return EBUSY;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
        case ERROR_INVALID_HANDLE: return EBADF;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_NOT_READY:
        case ERROR_CRC:
        case ERROR_SEEK:
        case ERROR_SECTOR_NOT_FOUND:
        case ERROR_WRITE_FAULT:
        case ERROR_READ_FAULT:
        case ERROR_GEN_FAILURE:
        case ERROR_IO_DEVICE: return EIO;
        default: return EINVAL;
    }
}

int LastErrno() { return ErrnoOf(GetLastError()); }

bool IsLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// A host path for a Win32 call on a file: the name as it stands (see above).
std::wstring Wide(const std::string& path) {
    std::wstring w = utf16::WindowsPath(path);
    if (w.size() >= 3 && IsLetter(w[0]) && w[1] == L':' && w[2] == L'\\') return L"\\\\?\\" + w;
    if (w.size() > 2 && w[0] == L'\\' && w[1] == L'\\' && w[2] != L'?' && w[2] != L'.')
        return L"\\\\?\\UNC\\" + w.substr(2);
    return w;
}

// A path from Win32 in our form: forward slashes, no "\\?\" prefix, the drive letter in
// upper case, no separator at the end but after a drive letter.
std::string FromWide(const std::wstring& w) {
    std::string s = utf16::HostPath(w);
    if (s.size() == 2 && s[1] == ':') s += '/';
    while (s.size() > 3 && s.back() == '/') s.pop_back();
    return s;
}

Time TimeOf(const FILETIME& ft) {
    const int64_t ticks = (int64_t)(((uint64_t)ft.dwHighDateTime << 32) | ft.dwLowDateTime) - kEpochTicks;
    int64_t sec = ticks / 10000000, rest = ticks % 10000000;
    if (rest < 0) {
        rest += 10000000;
        --sec;
    }
    return Time{sec, (int32_t)(rest * 100)};
}

FILETIME FileTimeOf(Time t) {
    const uint64_t ticks = (uint64_t)(t.sec * 10000000 + t.nsec / 100 + kEpochTicks);
    FILETIME ft;
    ft.dwLowDateTime = (DWORD)ticks;
    ft.dwHighDateTime = (DWORD)(ticks >> 32);
    return ft;
}

// Reparse points that stand for another name: symbolic links, junctions and their kin. One
// whose tag cannot be read (0) counts as one too: a write is never let through it.
bool IsLinkTag(DWORD tag) { return tag == 0 || IsReparseTagNameSurrogate(tag); }

// The reparse tag of an entry that is a reparse point; 0 when it cannot be read.
DWORD ReparseTagOf(const std::wstring& w) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileExW(w.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) return 0;
    FindClose(h);
    return (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? fd.dwReserved0 : 0;
}

void Fill(DWORD attrs, const FILETIME& created, const FILETIME& accessed, const FILETIME& written,
          uint64_t size, Status* out) {
    *out = Status{};
    out->kind = (attrs & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Folder
                : (attrs & FILE_ATTRIBUTE_DEVICE)  ? Kind::Device
                                                   : Kind::File;
    uint8_t a = 0;
    if (attrs & FILE_ATTRIBUTE_READONLY) a |= HOST_READONLY;
    if (attrs & FILE_ATTRIBUTE_HIDDEN) a |= HOST_HIDDEN;
    if (attrs & FILE_ATTRIBUTE_SYSTEM) a |= HOST_SYSTEM;
    if (attrs & FILE_ATTRIBUTE_ARCHIVE) a |= HOST_ARCHIVE;
    out->attrs = a;
    out->size = out->kind == Kind::Folder ? 0 : size;
    out->created = TimeOf(created);
    out->accessed = TimeOf(accessed);
    out->modified = out->changed = TimeOf(written);
}

// Moves count bytes between a buffer and a file at an offset (see ReadAt and WriteAt).
int64_t Transfer(bool write, HANDLE h, char* buf, size_t count, uint64_t at) {
    size_t done = 0;
    while (done < count) {
        const DWORD piece = (DWORD)(count - done < (1u << 30) ? count - done : (1u << 30));
        const uint64_t pos = at + done;
        OVERLAPPED ov{};
        ov.Offset = (DWORD)pos;
        ov.OffsetHigh = (DWORD)(pos >> 32);
        DWORD n = 0;
        BOOL ok = write ? WriteFile(h, buf + done, piece, &n, &ov) : ReadFile(h, buf + done, piece, &n, &ov);
        if (!ok) {
            const DWORD e = GetLastError();
            if (!write && e == ERROR_HANDLE_EOF) break;
            if (write && (e == ERROR_DISK_FULL || e == ERROR_HANDLE_DISK_FULL))
                break;  // the short count says so
            if (done) break;
            errno = ErrnoOf(e);
            return -1;
        }
        if (n == 0) break;
        done += n;
    }
    return (int64_t)done;
}

}  // namespace

int StatusOf(const std::string& path, bool follow, Status* out) {
    const std::wstring w = Wide(path);
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &d)) return LastErrno();
    if ((d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsLinkTag(ReparseTagOf(w))) {
        if (!follow) {
            Fill(d.dwFileAttributes, d.ftCreationTime, d.ftLastAccessTime, d.ftLastWriteTime, 0, out);
            out->kind = Kind::Link;
            return 0;
        }
        // What the link leads to: opened through it.
        HANDLE h = CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return LastErrno();
        int err = StatusOf((FileHandle)h, out);
        CloseHandle(h);
        return err;
    }
    Fill(d.dwFileAttributes, d.ftCreationTime, d.ftLastAccessTime, d.ftLastWriteTime,
         ((uint64_t)d.nFileSizeHigh << 32) | d.nFileSizeLow, out);
    return 0;
}

int StatusOf(FileHandle f, Status* out) {
    HANDLE h = (HANDLE)f;
    const DWORD type = GetFileType(h);
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
        *out = Status{};
        out->kind = type == FILE_TYPE_CHAR ? Kind::Device : Kind::Pipe;
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION i;
    if (!GetFileInformationByHandle(h, &i)) return LastErrno();
    Fill(i.dwFileAttributes, i.ftCreationTime, i.ftLastAccessTime, i.ftLastWriteTime,
         ((uint64_t)i.nFileSizeHigh << 32) | i.nFileSizeLow, out);
    out->volume = i.dwVolumeSerialNumber;
    out->file = ((uint64_t)i.nFileIndexHigh << 32) | i.nFileIndexLow;
    if (i.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // Opened as itself: a link only when the reparse point stands for another name.
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) tag.ReparseTag = 0;
        if (IsLinkTag(tag.ReparseTag)) out->kind = Kind::Link;
    }
    return 0;
}

int Open(const std::string& path, const OpenHow& how, FileHandle* out, Status* opened) {
    const DWORD access = how.access == Access::Read    ? GENERIC_READ
                         : how.access == Access::Write ? GENERIC_WRITE
                                                       : GENERIC_READ | GENERIC_WRITE;
    const DWORD made = how.readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
    const bool writes = how.access != Access::Read || how.truncate;
    const std::wstring w = Wide(path);
    HANDLE h = INVALID_HANDLE_VALUE;
    switch (how.make) {
        case Make::Existing: {
            // An open that writes takes a link as itself, and refuses it once it is open, so that
            // a link put in the file's place meanwhile is not written through.
            h = CreateFileW(w.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | (writes ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
            if (h == INVALID_HANDLE_VALUE) return LastErrno();
            if (!writes) break;
            Status st;
            if (StatusOf((FileHandle)h, &st) != 0 || (st.kind != Kind::File && st.kind != Kind::Device)) {
                CloseHandle(h);
                return EACCES;
            }
            if (opened) *opened = st;
            if (how.truncate) {
                LARGE_INTEGER zero{};
                if (!SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) {
                    int err = LastErrno();
                    CloseHandle(h);
                    return err;
                }
            }
            break;
        }
        case Make::New:
            h = CreateFileW(w.c_str(), access, kShareAll, nullptr, CREATE_NEW,
                            made | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            if (h == INVALID_HANDLE_VALUE) return LastErrno();
            break;
        case Make::Replace:
            // The entry is removed (a link to a folder is a folder entry of its own, removed as
            // one: what it leads to stays) and a plain file made in its place. An entry planted
            // again between the two steps is removed again, a few times.
            for (int attempt = 0; attempt < 4 && h == INVALID_HANDLE_VALUE; ++attempt) {
                const DWORD a = GetFileAttributesW(w.c_str());
                if (a != INVALID_FILE_ATTRIBUTES) {
                    BOOL removed;
                    if (a & FILE_ATTRIBUTE_DIRECTORY) {
                        if (!(a & FILE_ATTRIBUTE_REPARSE_POINT)) return EISDIR;  // a real folder stays
                        removed = RemoveDirectoryW(w.c_str());
                    } else {
                        removed = DeleteFileW(w.c_str());
                    }
                    if (!removed && GetLastError() != ERROR_FILE_NOT_FOUND) return LastErrno();
                }
                h = CreateFileW(w.c_str(), access, kShareAll, nullptr, CREATE_NEW,
                                made | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
                if (h == INVALID_HANDLE_VALUE) {
                    const DWORD e = GetLastError();
                    if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) return ErrnoOf(e);
                }
            }
            if (h == INVALID_HANDLE_VALUE) return EEXIST;
            break;
    }
    *out = (FileHandle)h;
    return 0;
}

void Close(FileHandle f) { CloseHandle((HANDLE)f); }

// Files are opened by their whole path here: no folder is held open for them.
int OpenFolder(const std::string&, FileHandle*) { return ENOSYS; }
int OpenIn(FileHandle, const std::string&, const OpenHow&, FileHandle*, Status*) { return ENOSYS; }

int64_t ReadAt(FileHandle f, char* buf, size_t count, uint64_t at) {
    return Transfer(false, (HANDLE)f, buf, count, at);
}

int64_t WriteAt(FileHandle f, const char* buf, size_t count, uint64_t at) {
    return Transfer(true, (HANDLE)f, const_cast<char*>(buf), count, at);
}

int Truncate(FileHandle f, uint64_t size) {
    // Reads and writes name their offsets, so the file pointer is free to be moved.
    LARGE_INTEGER to;
    to.QuadPart = (LONGLONG)size;
    if (!SetFilePointerEx((HANDLE)f, to, nullptr, FILE_BEGIN) || !SetEndOfFile((HANDLE)f)) return LastErrno();
    return 0;
}

int SetModified(FileHandle f, Time t) {
    const FILETIME ft = FileTimeOf(t);
    if (SetFileTime((HANDLE)f, nullptr, nullptr, &ft)) return 0;
    if (GetLastError() != ERROR_ACCESS_DENIED) return LastErrno();
    // A handle opened for reading alone may not set times: a second handle of the same file
    // that may.
    HANDLE h = ReOpenFile((HANDLE)f, FILE_WRITE_ATTRIBUTES, kShareAll, 0);
    if (h == INVALID_HANDLE_VALUE) return LastErrno();
    int err = SetFileTime(h, nullptr, nullptr, &ft) ? 0 : LastErrno();
    CloseHandle(h);
    return err;
}

bool FreeBytes(FileHandle f, uint64_t* bytes) {
    // The free space of the folder that holds the file.
    DWORD n = GetFinalPathNameByHandleW((HANDLE)f, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return false;
    std::wstring path(n, L'\0');
    n = GetFinalPathNameByHandleW((HANDLE)f, path.data(), n, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= path.size()) return false;
    path.resize(n);
    size_t slash = path.rfind(L'\\');
    if (slash == std::wstring::npos) return false;
    path.resize(slash + 1);
    ULARGE_INTEGER avail;
    if (!GetDiskFreeSpaceExW(path.c_str(), &avail, nullptr, nullptr)) return false;
    *bytes = avail.QuadPart;
    return true;
}

int64_t ReadStandard(char* buf, size_t count) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE) return 0;  // no input: its end
    DWORD n = 0;
    if (!ReadFile(in, buf, (DWORD)count, &n, nullptr)) {
        if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
        errno = LastErrno();
        return -1;
    }
    return n;
}

int64_t WriteStandard(int stream, const char* buf, size_t count) {
    HANDLE out = GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return (int64_t)count;  // nowhere to show it
    size_t done = 0;
    while (done < count) {
        DWORD n = 0;
        if (!WriteFile(out, buf + done, (DWORD)(count - done), &n, nullptr) || n == 0) {
            if (done) break;
            errno = LastErrno();
            return -1;
        }
        done += n;
    }
    return (int64_t)done;
}

bool List(const std::string& dir, EntryFn each, void* ctx) {
    std::wstring pattern = Wide(dir);
    if (pattern.empty() || pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_LARGE_FETCH);
    // A drive's root has no "." entry: an empty one finds nothing at all.
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    std::string name;
    do {
        const wchar_t* n = fd.cFileName;
        if (n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0))) continue;
        Kind kind = ((fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsLinkTag(fd.dwReserved0))
                        ? Kind::Link
                    : (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Folder
                                                                       : Kind::File;
        name = utf16::Utf8FromWide(n);
        each(ctx, name.c_str(), kind);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return true;
}

int MakeFolder(const std::string& path) {
    return CreateDirectoryW(Wide(path).c_str(), nullptr) ? 0 : LastErrno();
}

namespace {

// The long form of an existing path (short names on the way expanded, each name in the case
// the folder has it); the path itself when it is not there.
std::wstring LongForm(const std::wstring& w) {
    DWORD n = GetLongPathNameW(w.c_str(), nullptr, 0);
    if (n == 0) return w;
    std::wstring out(n, L'\0');
    n = GetLongPathNameW(w.c_str(), out.data(), n);
    if (n == 0 || n >= out.size()) return w;
    out.resize(n);
    return out;
}

}  // namespace

std::string CurrentFolder() {
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    if (n == 0) return "C:/";
    std::wstring w(n, L'\0');
    n = GetCurrentDirectoryW(n, w.data());
    if (n == 0 || n >= w.size()) return "C:/";
    w.resize(n);
    return FromWide(LongForm(w));
}

std::string Absolute(const std::string& path) {
    if (path.empty()) return CurrentFolder();
    const std::wstring w = utf16::WindowsPath(path);
    DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
    if (n == 0 || n >= full.size()) return path;
    full.resize(n);
    return FromWide(LongForm(full));
}

std::string RealPath(const std::string& path) {
    // A drive's root is itself (and asking a removable drive without a disk would wait).
    if (path.size() == 3 && path[1] == ':' && path[2] == '/') return path;
    HANDLE h = CreateFileW(Wide(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return path;
    std::wstring out(MAX_PATH, L'\0');
    DWORD n =
        GetFinalPathNameByHandleW(h, out.data(), (DWORD)out.size(), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n >= out.size()) {
        out.resize(n);
        n = GetFinalPathNameByHandleW(h, out.data(), (DWORD)out.size(),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    CloseHandle(h);
    if (n == 0 || n >= out.size()) return path;
    out.resize(n);
    return FromWide(out);
}

size_t RootLength(const std::string& path) {
    if (path.size() >= 3 && path[1] == ':' && (path[2] == '/' || path[2] == '\\') &&
        IsLetter((wchar_t)(unsigned char)path[0]))
        return 3;
    if (path.size() > 2 && path[0] == '/' && path[1] == '/') {  // "//server/share/"
        size_t server = path.find('/', 2);
        if (server == std::string::npos) return 0;
        size_t share = path.find('/', server + 1);
        return share == std::string::npos ? path.size() : share + 1;
    }
    return 0;
}

bool SameName(const std::string& a, const std::string& b) {
    if (a == b) return true;
    const std::wstring wa = utf16::WideFromUtf8(a), wb = utf16::WideFromUtf8(b);
    return CompareStringOrdinal(wa.c_str(), (int)wa.size(), wb.c_str(), (int)wb.size(), TRUE) == CSTR_EQUAL;
}

void DefaultDrives(std::string roots[26]) {
    // A drive without a disk answers with an error, not with a box asking for one.
    SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    const DWORD drives = GetLogicalDrives();
    for (int d = 0; d < 26; ++d) {
        roots[d].clear();
        if (drives & (1u << d)) {
            roots[d] += (char)('A' + d);
            roots[d] += ":/";
        }
    }
}

bool VolumeInfo(const std::string& root, std::string* fsName, uint16_t* flags, uint16_t* longestName) {
    std::wstring folder = utf16::WindowsPath(root);
    if (folder.empty() || folder.back() != L'\\') folder += L'\\';
    wchar_t volume[MAX_PATH + 1];
    if (!GetVolumePathNameW(folder.c_str(), volume, MAX_PATH + 1)) return false;
    wchar_t name[MAX_PATH + 1];
    DWORD longest = 0, fsFlags = 0;
    if (!GetVolumeInformationW(volume, nullptr, 0, nullptr, &longest, &fsFlags, name, MAX_PATH + 1))
        return false;
    *fsName = utf16::Utf8FromWide(name);
    // Names on this machine are found without case whatever the file system does.
    uint16_t f = 0;
    if (fsFlags & FILE_CASE_PRESERVED_NAMES) f |= 0x0002;
    if (fsFlags & FILE_UNICODE_ON_DISK) f |= 0x0004;
    if (longest > 12) f |= 0x4000;  // long names
    *flags = f;
    *longestName = (uint16_t)(longest > 255 ? 255 : longest);
    return true;
}

bool LocalTime(time_t t, struct tm* out, long* offset) {
    if (localtime_s(out, &t) != 0) return false;
    struct tm copy = *out;
    const time_t asUtc = _mkgmtime(&copy);
    if (asUtc == (time_t)-1) return false;
    *offset = (long)(asUtc - t);
    return true;
}

Zone CurrentZone() {
    Zone z;
    z.names[0] = _tzname[0];
    z.names[1] = _tzname[1];
    z.offset = _timezone;
    z.daylight = _daylight;
    return z;
}

}  // namespace w16::dos::host
