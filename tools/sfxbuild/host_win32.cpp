// The builder on Windows: the Win32 file functions with wide (UTF-16) names, converted from
// and to the UTF-8 the builder works in, the module's own file name and the system's random
// source; entered through wmain with the wide command line.
#include <windows.h>
#include <ntsecapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "base/utf16.h"
#include "host.h"

namespace sfxbuild::host {
namespace {

// Seconds between 1601-01-01 (the start of a FILETIME) and 1970-01-01.
constexpr int64_t kEpochDifference = 11644473600;

HANDLE H(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// A path as the wide functions take it: made absolute, with the separators the system's
// own ('/' turned to '\', doubled ones folded), and with the prefix that lifts the length
// limit of 260 characters where the path comes near it.
std::wstring Wide(const std::string& path) {
    std::wstring given = utf16::WideFromUtf8(path);
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetFullPathNameW(given.c_str(), DWORD(full.size()), full.data(), nullptr);
        if (n == 0) return given;
        if (n < full.size()) {
            full.resize(n);
            break;
        }
        full.resize(n);
    }
    if (full.size() < MAX_PATH - 12 || full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0)
        return full;
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

int64_t UnixTime(const FILETIME& ft) {
    int64_t ticks = int64_t((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    return ticks / 10000000 - kEpochDifference;
}

std::optional<FileInfo> InfoOf(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION bi;
    if (!GetFileInformationByHandle(h, &bi)) return std::nullopt;
    FileInfo info;
    if (bi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        info.kind = Kind::kFolder;
    else
        info.kind = GetFileType(h) == FILE_TYPE_DISK ? Kind::kFile : Kind::kOther;
    info.size = (uint64_t(bi.nFileSizeHigh) << 32) | bi.nFileSizeLow;
    info.mtime = UnixTime(bi.ftLastWriteTime);
    info.id = {bi.dwVolumeSerialNumber, (uint64_t(bi.nFileIndexHigh) << 32) | bi.nFileIndexLow};
    return info;
}

// The largest count one ReadFile or WriteFile is given.
constexpr size_t kChunk = size_t(1) << 30;

OVERLAPPED At(uint64_t offset) {
    OVERLAPPED o{};
    o.Offset = DWORD(offset);
    o.OffsetHigh = DWORD(offset >> 32);
    return o;
}

}  // namespace

std::string LastError() {
    DWORD code = GetLastError();
    wchar_t* text = nullptr;
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string s;
    if (n > 0 && text) s = utf16::Utf8FromWide(text);
    if (text) LocalFree(text);
    // The system's texts end in a full stop and a line end, which the builder's own
    // messages go on behind.
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.'))
        s.pop_back();
    if (s.empty()) {
        char code_text[32];
        std::snprintf(code_text, sizeof code_text, "error %lu", (unsigned long)code);
        s = code_text;
    }
    return s;
}

std::optional<FileInfo> Stat(const std::string& path) {
    // Opened for its attributes only, which no other program's sharing mode prevents;
    // links are followed as the POSIX host's stat follows them.
    HANDLE h = CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    auto info = InfoOf(h);
    DWORD err = GetLastError();
    CloseHandle(h);
    SetLastError(err);
    return info;
}

std::optional<std::vector<std::string>> ListFolder(const std::string& path) {
    std::wstring pattern = Wide(path);
    if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(pattern.c_str(), &fd);
    std::vector<std::string> names;
    if (h == INVALID_HANDLE_VALUE) {
        // An empty drive has not even "." and "..".
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return names;
        return std::nullopt;
    }
    do {
        if (std::wcscmp(fd.cFileName, L".") != 0 && std::wcscmp(fd.cFileName, L"..") != 0)
            names.push_back(utf16::Utf8FromWide(fd.cFileName));
    } while (FindNextFileW(h, &fd));
    DWORD err = GetLastError();
    FindClose(h);
    if (err != ERROR_NO_MORE_FILES) {
        SetLastError(err);
        return std::nullopt;
    }
    return names;
}

bool File::OpenRead(const std::string& path) {
    Close();
    HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    handle_ = reinterpret_cast<intptr_t>(h);
    return IsOpen();
}

File::Created File::CreateNew(const std::string& path) {
    Close();
    // Others may look at it while it is written, not change or remove it.
    HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    handle_ = reinterpret_cast<intptr_t>(h);
    if (IsOpen()) return Created::kOk;
    DWORD err = GetLastError();
    return err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS ? Created::kExists : Created::kFailed;
}

int64_t File::ReadAt(uint64_t offset, void* dst, size_t size) const {
    OVERLAPPED o = At(offset);
    DWORD n = 0;
    if (!ReadFile(H(handle_), dst, DWORD(size < kChunk ? size : kChunk), &n, &o))
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return n;
}

bool File::WriteAt(uint64_t offset, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        OVERLAPPED o = At(offset);
        DWORD n = 0;
        if (!WriteFile(H(handle_), p, DWORD(size < kChunk ? size : kChunk), &n, &o) || n == 0) return false;
        p += n;
        size -= n;
        offset += n;
    }
    return true;
}

std::optional<FileInfo> File::Info() const { return InfoOf(H(handle_)); }

bool File::Finish() {
    HANDLE h = H(handle_);
    handle_ = kNone;
    bool ok = FlushFileBuffers(h);
    DWORD err = GetLastError();
    if (!CloseHandle(h)) return false;
    SetLastError(err);
    return ok;
}

void File::Close() {
    if (IsOpen()) CloseHandle(H(handle_));
    handle_ = kNone;
}

bool Rename(const std::string& from, const std::string& to) {
    return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

bool Remove(const std::string& path) { return DeleteFileW(Wide(path).c_str()); }

std::optional<std::string> OwnFolder() {
    std::wstring self(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, self.data(), DWORD(self.size()));
        if (n == 0) return std::nullopt;
        if (n < self.size()) {
            self.resize(n);
            break;
        }
        self.resize(self.size() * 2);  // cut off: try again with more room
    }
    size_t slash = self.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return std::nullopt;
    self.resize(slash + 1);
    return utf16::Utf8FromWide(self.c_str());
}

bool LocalTime(int64_t t, std::tm* out) {
    time_t value = time_t(t);
    return localtime_s(out, &value) == 0;
}

bool RandomBytes(unsigned char* dst, size_t size) {
    while (size > 0) {
        ULONG n = ULONG(size < kChunk ? size : kChunk);
        if (!RtlGenRandom(dst, n)) return false;
        dst += n;
        size -= n;
    }
    return true;
}

}  // namespace sfxbuild::host

namespace {

UINT consoleCodePage = 0;

void RestoreConsole() { SetConsoleOutputCP(consoleCodePage); }

}  // namespace

// The wide command line, every argument in UTF-8 for the builder; the messages are UTF-8 too,
// which a console shows as such while the program runs.
int wmain(int argc, wchar_t** argv) {
    consoleCodePage = GetConsoleOutputCP();
    if (consoleCodePage != 0 && consoleCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
        std::atexit(RestoreConsole);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(utf16::Utf8FromWide(argv[i]));
    std::vector<char*> pointers;
    for (std::string& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    int rc = sfxbuild::Main(argc, pointers.data());
    return rc;
}
