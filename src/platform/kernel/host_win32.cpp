// KERNEL on Windows, what the system itself says: the program's file, the environment, the
// system's folders, the WIN.INI profile, and files looked at through the wide (UTF-16)
// calls. Host paths are UTF-8 with forward slashes ("C:/dir/name.exe").
#include <windows.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/utf16.h"
#include "platform/kernel/kernel_host.h"

namespace {

// A folder without the slash that may end it ("C:/" keeps it: it is the root).
std::string FolderForm(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/' && !(folder.size() == 3 && folder[1] == ':'))
        folder.pop_back();
    return folder;
}

// What a call gives that fills a buffer and, when the buffer is too small, returns the size
// it needs; "" when it fails.
template <class Call>
std::wstring Filled(Call call) {
    std::wstring buf(MAX_PATH + 1, L'\0');
    for (int tries = 0; tries < 8; ++tries) {
        DWORD n = call(buf.data(), (DWORD)buf.size());
        if (n == 0) return L"";
        if (n < buf.size()) {
            buf.resize(n);
            return buf;
        }
        buf.assign(n + 1, L'\0');
    }
    return L"";
}

// A variable of the process's environment; false when it is unset.
bool WideVariable(const wchar_t* name, std::wstring& value) {
    std::wstring buf(256, L'\0');
    for (int tries = 0; tries < 8; ++tries) {
        SetLastError(ERROR_SUCCESS);
        DWORD n = GetEnvironmentVariableW(name, buf.data(), (DWORD)buf.size());
        if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
        if (n < buf.size()) {
            buf.resize(n);
            value = buf;
            return true;
        }
        buf.assign(n + 1, L'\0');
    }
    return false;
}

// The text of a WIN.INI key, or the keys of a section (key null) as zero-ended names; the
// buffer grows until the text fits.
std::wstring ProfileText(const wchar_t* section, const wchar_t* key) {
    std::wstring buf(1024, L'\0');
    for (;;) {
        DWORD n = GetProfileStringW(section, key, L"", buf.data(), (DWORD)buf.size());
        DWORD full = key ? (DWORD)buf.size() - 1 : (DWORD)buf.size() - 2;  // what a cut text gives
        if (n < full || buf.size() >= (1u << 20)) {
            buf.resize(n);
            return buf;
        }
        buf.assign(buf.size() * 4, L'\0');
    }
}

}  // namespace

namespace w16::kernel::host {

// The name the program was started by, with its short names made long (the system may give
// the 8.3 form the program was started by).
std::string ProgramFile() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, name.data(), (DWORD)name.size());
        if (n == 0) return "";
        if (n < name.size()) {
            name.resize(n);
            break;
        }
        if (name.size() >= 32768) return "";
        name.assign(name.size() * 2, L'\0');
    }
    std::wstring full =
        Filled([&](wchar_t* buf, DWORD size) { return GetLongPathNameW(name.c_str(), buf, size); });
    return utf16::HostPath(full.empty() ? name : full);
}

const char* Variable(const char* name) {
    static std::map<std::string, std::string> values;
    std::wstring value;
    if (!WideVariable(utf16::WideFromUtf8(name).c_str(), value)) return nullptr;
    std::string& kept = values[name];
    kept = utf16::Utf8FromWide(value.c_str());
    return kept.c_str();
}

bool IsFile(const std::string& hostPath) {
    if (hostPath.empty()) return false;
    DWORD a = GetFileAttributesW(utf16::WindowsPath(hostPath).c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

bool IsFolder(const std::string& hostPath) {
    if (hostPath.empty()) return false;
    DWORD a = GetFileAttributesW(utf16::WindowsPath(hostPath).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::FILE* OpenFile(const std::string& hostPath, const char* mode) {
    return _wfopen(utf16::WindowsPath(hostPath).c_str(), utf16::WideFromUtf8(mode).c_str());
}

// Names compared as the file system compares them: without case.
bool SamePath(const std::string& a, const std::string& b) {
    std::wstring x = utf16::WindowsPath(a), y = utf16::WindowsPath(b);
    return CompareStringOrdinal(x.c_str(), (int)x.size(), y.c_str(), (int)y.size(), TRUE) == CSTR_EQUAL;
}

namespace win32 {

std::u16string CommandLine() {
    std::u16string line;
    for (const wchar_t* p = GetCommandLineW(); p && *p; ++p) line += (char16_t)*p;
    return line;
}

std::vector<std::string> EnvironmentStrings() {
    std::vector<std::string> vars;
    wchar_t* block = GetEnvironmentStringsW();
    if (!block) return vars;
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1)
        if (*p != L'=') vars.push_back(utf16::Utf8FromWide(p));
    FreeEnvironmentStringsW(block);
    return vars;
}

std::string TempFolder() {
    std::wstring t = Filled([](wchar_t* buf, DWORD size) { return GetTempPathW(size, buf); });
    return t.empty() ? "" : FolderForm(utf16::HostPath(t));
}

std::string WindowsFolder() {
    std::wstring w = Filled([](wchar_t* buf, DWORD size) { return GetWindowsDirectoryW(buf, size); });
    return w.empty() ? "" : FolderForm(utf16::HostPath(w));
}

std::string SystemFolder() {
    std::wstring w = Filled([](wchar_t* buf, DWORD size) { return GetSystemDirectoryW(buf, size); });
    return w.empty() ? "" : FolderForm(utf16::HostPath(w));
}

// Folders separated by ';', each perhaps in double quotes.
std::vector<std::string> PathVariableFolders() {
    std::vector<std::string> dirs;
    std::wstring value;
    if (!WideVariable(L"PATH", value)) return dirs;
    size_t pos = 0;
    while (pos <= value.size()) {
        size_t end = value.find(L';', pos);
        if (end == std::wstring::npos) end = value.size();
        std::wstring item;
        for (wchar_t c : value.substr(pos, end - pos))
            if (c != L'"') item += c;
        if (!item.empty()) dirs.push_back(FolderForm(utf16::HostPath(item)));
        pos = end + 1;
    }
    return dirs;
}

std::vector<std::pair<std::string, std::string>> ProfileSection(const std::string& section) {
    std::vector<std::pair<std::string, std::string>> entries;
    std::wstring name = utf16::WideFromUtf8(section);
    std::wstring keys = ProfileText(name.c_str(), nullptr);
    for (size_t at = 0; at < keys.size() && keys[at]; at += wcslen(keys.c_str() + at) + 1) {
        const wchar_t* key = keys.c_str() + at;
        entries.emplace_back(utf16::Utf8FromWide(key),
                             utf16::Utf8FromWide(ProfileText(name.c_str(), key).c_str()));
    }
    return entries;
}

}  // namespace win32
}  // namespace w16::kernel::host
