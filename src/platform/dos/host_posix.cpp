// The DOS machine's host functions over POSIX (Linux): descriptors, stat, getdents64.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/dos/host.h"

namespace w16::dos::host {
namespace {

Time TimeOf(const timespec& t) { return Time{(int64_t)t.tv_sec, (int32_t)t.tv_nsec}; }

void Fill(const struct stat& st, Status* out) {
    const mode_t mode = st.st_mode;
    if (S_ISREG(mode)) {
        out->kind = Kind::File;
    } else if (S_ISDIR(mode)) {
        out->kind = Kind::Folder;
    } else if (S_ISLNK(mode)) {
        out->kind = Kind::Link;
    } else if (S_ISCHR(mode)) {
        out->kind = Kind::Device;
    } else if (S_ISFIFO(mode) || S_ISSOCK(mode)) {
        out->kind = Kind::Pipe;
    } else {
        out->kind = Kind::Other;
    }
    out->attrs = (uint8_t)((mode & S_IWUSR) ? 0 : HOST_READONLY);
    if (S_ISREG(mode)) out->attrs |= HOST_ARCHIVE;  // no archive bit: every file counts as changed
    out->size = (uint64_t)st.st_size;
    out->modified = TimeOf(st.st_mtim);
    out->accessed = TimeOf(st.st_atim);
    out->created = out->changed = TimeOf(st.st_ctim);
    out->volume = (uint64_t)st.st_dev;
    out->file = (uint64_t)st.st_ino;
}

// Replaces the entry `name` of folder `dirFd` with a new plain file opened with `flags`: the
// old entry is removed and the file made anew, relative to the folder's descriptor and never
// following a link, so that whatever the entry led to is not opened for writing. An entry
// planted again between the two steps is removed again, a few times; then the open fails
// with EEXIST. The descriptor, or -1 with errno set.
int ReplaceEntry(int dirFd, const char* name, int flags, mode_t mode) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (unlinkat(dirFd, name, 0) != 0 && errno != ENOENT) return -1;
        int fd = openat(dirFd, name, flags | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Moves count bytes between a buffer and a file at an offset with pread or pwrite (see
// ReadAt and WriteAt).
template <typename Buf, typename Call>
int64_t TransferAt(Call call, int fd, Buf* buf, size_t count, uint64_t at) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = call(fd, buf + done, count - done, (off_t)(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == ENOSPC) break;  // a full disk: the short count says so
        if (n < 0) {
            if (done) break;
            return -1;
        }
        if (n == 0) break;
        done += (size_t)n;
    }
    return (int64_t)done;
}

}  // namespace

int StatusOf(const std::string& path, bool follow, Status* out) {
    struct stat st;
    int rc = follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
    if (rc != 0) return errno;
    Fill(st, out);
    return 0;
}

int StatusOf(FileHandle f, Status* out) {
    struct stat st;
    if (fstat((int)f, &st) != 0) return errno;
    Fill(st, out);
    return 0;
}

namespace {

// Open for `name` relative to the folder `dirFd` (AT_FDCWD: `name` is a whole path).
int OpenAt(int dirFd, const char* name, const OpenHow& how, FileHandle* out, Status* opened) {
    int flags = (how.access == Access::Read    ? O_RDONLY
                 : how.access == Access::Write ? O_WRONLY
                                               : O_RDWR) |
                O_CLOEXEC | O_NOCTTY;
    // DOS has no execute bit: a new file gets none.
    const mode_t mode = how.readOnly ? 0444 : 0666;
    const bool writes = how.access != Access::Read || how.truncate;
    int fd = -1;
    if (how.make == Make::Replace) {
        fd = ReplaceEntry(dirFd, name, flags, mode);
        if (fd < 0) return errno;
        *out = fd;
        return 0;
    }
    if (how.make == Make::Existing) {
        // Not through a link that took the file's place since it was looked at, and not
        // stuck on a pipe that did: both are checked once the file is open.
        if (writes) flags |= O_NOFOLLOW | O_NONBLOCK;
        if (how.truncate) flags |= O_TRUNC;
    } else {
        flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
    }
    fd = openat(dirFd, name, flags, mode);
    if (fd < 0) {
        // A link put there meanwhile: refused like one found there.
        if (errno == ELOOP && how.make == Make::Existing && writes) return EACCES;
        return errno;
    }
    if (how.make == Make::Existing && writes) {
        struct stat st;
        if (fstat(fd, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode))) {
            close(fd);
            return EACCES;
        }
        if (opened) Fill(st, opened);
        // Of the flags asked for, O_NONBLOCK is the only one that F_SETFL sets: the others
        // need not be asked for first.
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    *out = fd;
    return 0;
}

}  // namespace

int Open(const std::string& path, const OpenHow& how, FileHandle* out, Status* opened) {
    if (how.make != Make::Replace) return OpenAt(AT_FDCWD, path.c_str(), how, out, opened);
    // The entry is replaced relative to its folder, so that both steps act on one folder.
    size_t slash = path.rfind('/');
    std::string dir = slash == 0 ? std::string("/") : path.substr(0, slash);
    int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return errno;
    int err = OpenAt(dirFd, path.c_str() + slash + 1, how, out, opened);
    close(dirFd);
    return err;
}

int OpenFolder(const std::string& path, FileHandle* out) {
    // A handle that only names the folder: nothing is read through it.
    int fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    *out = fd;
    return 0;
}

int OpenIn(FileHandle folder, const std::string& name, const OpenHow& how, FileHandle* out, Status* opened) {
    return OpenAt((int)folder, name.c_str(), how, out, opened);
}

void Close(FileHandle f) { close((int)f); }

int64_t ReadAt(FileHandle f, char* buf, size_t count, uint64_t at) {
    return TransferAt(pread, (int)f, buf, count, at);
}

int64_t WriteAt(FileHandle f, const char* buf, size_t count, uint64_t at) {
    return TransferAt(pwrite, (int)f, buf, count, at);
}

int Truncate(FileHandle f, uint64_t size) { return ftruncate((int)f, (off_t)size) == 0 ? 0 : errno; }

int SetModified(FileHandle f, Time t) {
    timespec times[2] = {{0, UTIME_OMIT}, {(time_t)t.sec, (long)t.nsec}};
    return futimens((int)f, times) == 0 ? 0 : errno;
}

bool FreeBytes(FileHandle f, uint64_t* bytes) {
    struct statvfs vfs;
    if (fstatvfs((int)f, &vfs) != 0) return false;
    *bytes = (uint64_t)vfs.f_bavail * vfs.f_frsize;
    return true;
}

int64_t ReadStandard(char* buf, size_t count) {
    for (;;) {
        ssize_t n = read(0, buf, count);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

int64_t WriteStandard(int stream, const char* buf, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = write(stream, buf + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done ? (int64_t)done : -1;
        done += (size_t)n;
    }
    return (int64_t)done;
}

bool List(const std::string& dir, EntryFn each, void* ctx) {
    // Read straight from the descriptor: a directory stream would ask the host again what the
    // opened folder is (the open already refuses anything but a folder).
    int fd = open(dir.c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    alignas(dirent64) static char buf[32 * 1024];
    for (;;) {
        ssize_t n = getdents64(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const dirent64* de = reinterpret_cast<const dirent64*>(buf + at);
            at += de->d_reclen;
            const char* name = de->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            Kind kind;
            switch (de->d_type) {
                case DT_REG: kind = Kind::File; break;
                case DT_DIR: kind = Kind::Folder; break;
                case DT_LNK: kind = Kind::Link; break;
                case DT_CHR: kind = Kind::Device; break;
                case DT_FIFO:
                case DT_SOCK: kind = Kind::Pipe; break;
                case DT_UNKNOWN: kind = Kind::Unknown; break;
                default: kind = Kind::Other; break;
            }
            each(ctx, name, kind);
        }
    }
    close(fd);
    return true;
}

int MakeFolder(const std::string& path) { return mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }

std::string CurrentFolder() {
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf)) return "/";
    return buf;
}

std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::string cwd = CurrentFolder();
    if (cwd.back() != '/') cwd += '/';
    return cwd + path;
}

std::string RealPath(const std::string& path) {
    char buf[PATH_MAX];
    if (realpath(path.c_str(), buf)) return buf;
    return path;
}

size_t RootLength(const std::string& path) { return !path.empty() && path[0] == '/' ? 1 : 0; }

bool SameName(const std::string& a, const std::string& b) { return a == b; }

void DefaultDrives(std::string roots[26]) {
    for (int d = 0; d < 26; ++d) roots[d].clear();
    roots[2].assign(1, '/');  // C: is the host's root
}

bool VolumeInfo(const std::string&, std::string*, uint16_t*, uint16_t*) { return false; }

bool LocalTime(time_t t, struct tm* out, long* offset) {
    if (!localtime_r(&t, out)) return false;
    *offset = out->tm_gmtoff;
    return true;
}

Zone CurrentZone() {
    Zone z;
    z.names[0] = tzname[0];
    z.names[1] = tzname[1];
    z.offset = ::timezone;
    z.daylight = ::daylight;
    return z;
}

}  // namespace w16::dos::host
