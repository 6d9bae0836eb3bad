// The builder's view of the system it runs on: files read and written at offsets, files
// looked up and folders listed, renames, the folder of the program itself, local time and
// random bytes. One implementation per host (host_posix.cpp, host_win32.cpp). Paths and
// names are UTF-8 on every host; a failed call leaves its reason for LastError().
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sfxbuild {

// The builder's own entry, called by the host's main with the arguments in UTF-8.
int Main(int argc, char** argv);

namespace host {

// The separator the builder puts between a folder and a name, and the stub of the host's
// own self-extractors.
#ifdef _WIN32
constexpr char kSeparator = '\\';
constexpr const char* kNativeStub = "sfxstub.exe";
#else
constexpr char kSeparator = '/';
constexpr const char* kNativeStub = "sfxstub";
#endif
// The Windows stub, whatever the host.
constexpr const char* kWindowsStub = "sfxstub.exe";

// What the last failed call below gives as its reason, in words.
std::string LastError();

// A file's identity: two paths name the same file exactly when their ids are equal.
struct FileId {
    uint64_t volume = 0, index = 0;
    auto operator<=>(const FileId&) const = default;
};
using FileIds = std::set<FileId>;

enum class Kind { kFile, kFolder, kOther };

struct FileInfo {
    Kind kind = Kind::kOther;
    uint64_t size = 0;
    int64_t mtime = 0;  // seconds since 1970-01-01 00:00 UTC
    FileId id;
};

// What `path` names, links followed; nullopt when it cannot be looked up.
std::optional<FileInfo> Stat(const std::string& path);

// The names in a folder, without "." and ".."; nullopt when it cannot be read.
std::optional<std::vector<std::string>> ListFolder(const std::string& path);

// An open file, closed when the object goes.
class File {
public:
    File() = default;
    ~File() { Close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens an existing file for reading.
    bool OpenRead(const std::string& path);
    enum class Created { kOk, kExists, kFailed };
    // Creates a file that must not exist yet, for reading and writing, readable by its
    // owner alone until Finish.
    Created CreateNew(const std::string& path);
    bool IsOpen() const { return handle_ != kNone; }

    // Reads up to `size` bytes at `offset`: the count read, 0 at the end, -1 on failure.
    int64_t ReadAt(uint64_t offset, void* dst, size_t size) const;
    // Writes all of `data` at `offset`.
    bool WriteAt(uint64_t offset, const void* data, size_t size);
    std::optional<FileInfo> Info() const;
    // Makes a created file an executable one (mode 0755 where the host has modes), puts
    // it on the disk and closes it.
    bool Finish();
    void Close();

private:
    static constexpr intptr_t kNone = -1;
    intptr_t handle_ = kNone;  // a descriptor or a handle, as the host has them
};

// Renames `from` to `to`, replacing what `to` names.
bool Rename(const std::string& from, const std::string& to);
bool Remove(const std::string& path);

// The folder of the running program, with a separator at its end.
std::optional<std::string> OwnFolder();

// Seconds since 1970 in the local time of the host; false when out of its range.
bool LocalTime(int64_t t, std::tm* out);

// Bytes from the system's secure random source.
bool RandomBytes(unsigned char* dst, size_t size);

}  // namespace host
}  // namespace sfxbuild
