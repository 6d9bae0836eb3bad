// UTF-8 <-> UTF-16, for the Windows host: names and texts are UTF-8 inside the platform and
// UTF-16 at the Win32 call. A Windows file name may hold a lone surrogate, which is no
// character: it is carried through UTF-8 as the three bytes its value would take, so that
// every name that comes from the system goes back to it unchanged.
#pragma once
#include <string>
#include <string_view>

namespace utf16 {

// UTF-8 (and lone surrogates as above) to UTF-16; a byte that begins no sequence becomes
// U+FFFD.
inline std::u16string FromUtf8(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned char b = (unsigned char)s[i];
        char32_t cp = 0xFFFD;
        size_t len = 1;
        auto cont = [&](size_t k) { return i + k < s.size() && ((unsigned char)s[i + k] & 0xC0) == 0x80; };
        if (b < 0x80) {
            cp = b;
        } else if (b >= 0xC2 && b < 0xE0 && cont(1)) {
            cp = ((b & 0x1Fu) << 6) | (s[i + 1] & 0x3F), len = 2;
        } else if (b >= 0xE0 && b < 0xF0 && cont(1) && cont(2)) {
            cp = ((b & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3F);
            len = 3;
            if (cp < 0x800) cp = 0xFFFD, len = 1;
        } else if (b >= 0xF0 && b < 0xF5 && cont(1) && cont(2) && cont(3)) {
            cp = ((b & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) |
                 (s[i + 3] & 0x3F);
            len = 4;
            if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD, len = 1;
        }
        i += len;
        if (cp >= 0x10000) {
            out += (char16_t)(0xD800 + ((cp - 0x10000) >> 10));
            out += (char16_t)(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += (char16_t)cp;
        }
    }
    return out;
}

// UTF-16 to UTF-8; a lone surrogate keeps its value (see above).
inline std::string ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
        if (cp < 0x80) {
            out += (char)cp;
        } else if (cp < 0x800) {
            out += (char)(0xC0 | (cp >> 6));
            out += (char)(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += (char)(0xE0 | (cp >> 12));
            out += (char)(0x80 | ((cp >> 6) & 0x3F));
            out += (char)(0x80 | (cp & 0x3F));
        } else {
            out += (char)(0xF0 | (cp >> 18));
            out += (char)(0x80 | ((cp >> 12) & 0x3F));
            out += (char)(0x80 | ((cp >> 6) & 0x3F));
            out += (char)(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

#ifdef _WIN32
// The same for the wide strings of the Win32 functions (wchar_t is 16 bits there).
inline std::wstring WideFromUtf8(std::string_view s) {
    std::u16string u = FromUtf8(s);
    return std::wstring(u.begin(), u.end());
}
inline std::string Utf8FromWide(const wchar_t* s) {
    std::u16string u;
    for (; *s; ++s) u += (char16_t)*s;
    return ToUtf8(u);
}

// Host paths are UTF-8 with forward slashes ("C:/dir/name"); Windows writes them in UTF-16
// with backslashes.
inline std::wstring WindowsPath(std::string_view hostPath) {
    std::wstring w = WideFromUtf8(hostPath);
    for (wchar_t& c : w)
        if (c == L'/') c = L'\\';
    return w;
}

// A path from Windows in the host form: forward slashes, the "\\?\" prefix of a long path
// dropped ("\\?\UNC\server\share" is "//server/share"), the drive letter in upper case.
inline std::string HostPath(std::wstring w) {
    if (w.rfind(L"\\\\?\\UNC\\", 0) == 0)
        w = L"\\\\" + w.substr(8);
    else if (w.rfind(L"\\\\?\\", 0) == 0)
        w = w.substr(4);
    std::string s = Utf8FromWide(w.c_str());
    for (char& c : s)
        if (c == '\\') c = '/';
    if (s.size() >= 2 && s[1] == ':' && s[0] >= 'a' && s[0] <= 'z') s[0] = (char)(s[0] - 'a' + 'A');
    return s;
}
#endif

}  // namespace utf16
