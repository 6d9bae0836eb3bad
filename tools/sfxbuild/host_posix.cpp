// The builder on a POSIX host: file descriptors, stat, readdir, /proc/self/exe and
// getrandom.
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host.h"

namespace sfxbuild::host {
namespace {

// Serves the builder's requests for files, time and random bytes with POSIX calls. File failures
// come back as an empty optional, false, -1 or a Created value, and LastError words whatever errno
// holds, so it has to be asked before another call changes errno. A File owns one descriptor in
// handle_: OpenRead and CreateNew close an earlier one first, ReadAt and WriteAt carry their own
// offsets and so share no file position, and Finish or Close gives the descriptor up.
FileInfo FromStat(const struct stat& st) {
    FileInfo info;
    info.kind = S_ISREG(st.st_mode) ? Kind::kFile : S_ISDIR(st.st_mode) ? Kind::kFolder : Kind::kOther;
    info.size = uint64_t(st.st_size);
    info.mtime = int64_t(st.st_mtime);
    info.id = {uint64_t(st.st_dev), uint64_t(st.st_ino)};
    return info;
}

}  // namespace

std::string LastError() { return std::strerror(errno); }

std::optional<FileInfo> Stat(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return FromStat(st);
}

std::optional<std::vector<std::string>> ListFolder(const std::string& path) {
    DIR* d = opendir(path.c_str());
    if (!d) return std::nullopt;
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // the two apart.
    errno = 0;
    while (struct dirent* de = readdir(d)) {
        std::string n = de->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    // Kept across closedir, which may change errno, so that LastError still names the read error.
    int err = errno;
    closedir(d);
    if (err != 0) {
        errno = err;
        return std::nullopt;
    }
    return names;
}

bool File::OpenRead(const std::string& path) {
    Close();
    handle_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return IsOpen();
}

File::Created File::CreateNew(const std::string& path) {
    Close();
    // O_EXCL makes the creation fail on a taken name instead of opening that file. The file stays
    // private to its owner until Finish widens the mode to 0755.
    handle_ = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (IsOpen()) return Created::kOk;
    return errno == EEXIST ? Created::kExists : Created::kFailed;
}

int64_t File::ReadAt(uint64_t offset, void* dst, size_t size) const {
    for (;;) {
        ssize_t n = pread(int(handle_), dst, size, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

bool File::WriteAt(uint64_t offset, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = pwrite(int(handle_), p, size, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
        offset += uint64_t(n);
    }
    return true;
}

std::optional<FileInfo> File::Info() const {
    struct stat st;
    if (fstat(int(handle_), &st) != 0) return std::nullopt;
    return FromStat(st);
}

// Gives the descriptor up whatever happens, so a later Close does nothing. A failed close reports
// its own errno; otherwise the errno of fchmod or fsync is put back for LastError.
bool File::Finish() {
    int fd = int(handle_);
    handle_ = kNone;
    bool ok = fchmod(fd, 0755) == 0 && fsync(fd) == 0;
    int err = errno;
    if (close(fd) != 0) return false;
    errno = err;
    return ok;
}

void File::Close() {
    if (IsOpen()) close(int(handle_));
    handle_ = kNone;
}

bool Rename(const std::string& from, const std::string& to) { return rename(from.c_str(), to.c_str()) == 0; }

bool Remove(const std::string& path) { return unlink(path.c_str()) == 0; }

std::optional<std::string> OwnFolder() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return std::nullopt;
    std::string dir(self, size_t(n));
    dir.erase(dir.find_last_of('/') + 1);
    return dir;
}

bool LocalTime(int64_t t, std::tm* out) {
    time_t value = time_t(t);
    return localtime_r(&value, out) != nullptr;
}

bool RandomBytes(unsigned char* dst, size_t size) {
    while (size > 0) {
        ssize_t n = getrandom(dst, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        dst += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace sfxbuild::host

int main(int argc, char** argv) { return sfxbuild::Main(argc, argv); }
