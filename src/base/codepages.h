// UTF-8 decoding and the two single-byte character sets the self-extractor works in:
// code page 437 (the DOS set of names, texts and settings) and code page 1252 (the Windows
// set in which the password dialog returns what was typed). Header-only, shared by the
// platform's DOS names and keyboard conversions, the text generator and the builder.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace codepages {

// Unicode code points of bytes 0x80..0xFF of code page 437.
inline constexpr char32_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Unicode code points of bytes 0x80..0x9F of code page 1252 (0: no character there);
// bytes 0xA0..0xFF are the Latin-1 code points of the same value.
inline constexpr char32_t kCp1252Range80[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98
};

// Decodes UTF-8 into code points; nullopt for malformed input (overlong forms, surrogates,
// truncated sequences, values above U+10FFFF).
inline std::optional<std::u32string> DecodeUtf8(std::string_view s) {
    std::u32string out;
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        int extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            return std::nullopt;
        }
        if (i + extra >= s.size()) return std::nullopt;  // sequence cut short
        for (int k = 1; k <= extra; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (d & 0x3F);
        }
        static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

// The one UTF-8 character that begins at `at`: its length in bytes, with the code point in
// *cp; 0 when no valid sequence begins there (the byte is then to be taken on its own).
inline size_t DecodeUtf8At(std::string_view s, size_t at, char32_t* cp) {
    unsigned char c = static_cast<unsigned char>(s[at]);
    size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || at + len > s.size()) return 0;
    std::optional<std::u32string> one = DecodeUtf8(s.substr(at, len));
    if (!one || one->size() != 1) return 0;
    *cp = (*one)[0];
    return len;
}

inline void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// One code point in code page 437; nullopt when the set has no such character.
inline std::optional<unsigned char> ToCp437(char32_t cp) {
    if (cp < 0x80) return static_cast<unsigned char>(cp);
    for (int i = 0; i < 128; ++i)
        if (kCp437High[i] == cp) return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

inline std::optional<unsigned char> ToCp1252(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<unsigned char>(cp);
    for (int i = 0; i < 32; ++i)
        if (kCp1252Range80[i] != 0 && kCp1252Range80[i] == cp) return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

// UTF-8 text to the single-byte set; nullopt when the text is not valid UTF-8 or holds a
// character the set lacks. `bad` receives the first such character (0 for malformed UTF-8).
template <std::optional<unsigned char> (*Convert)(char32_t)>
std::optional<std::string> FromUtf8(std::string_view s, char32_t* bad = nullptr) {
    if (bad) *bad = 0;
    auto cps = DecodeUtf8(s);
    if (!cps) return std::nullopt;
    std::string out;
    for (char32_t cp : *cps) {
        auto b = Convert(cp);
        if (!b) {
            if (bad) *bad = cp;
            return std::nullopt;
        }
        out.push_back(static_cast<char>(*b));
    }
    return out;
}

inline std::optional<std::string> Utf8ToCp437(std::string_view s, char32_t* bad = nullptr) {
    return FromUtf8<ToCp437>(s, bad);
}
inline std::optional<std::string> Utf8ToCp1252(std::string_view s, char32_t* bad = nullptr) {
    return FromUtf8<ToCp1252>(s, bad);
}

inline std::string Cp437ToUtf8(std::string_view s) {
    std::string out;
    for (unsigned char c : s) AppendUtf8(out, c < 0x80 ? char32_t(c) : kCp437High[c - 0x80]);
    return out;
}

// Whether a code page 437 byte comes back unchanged from the conversion to the Windows set
// and back: ASCII and the characters code page 1252 holds as well. The others (Greek
// letters, box drawing, a few symbols) take a look-alike on the way and return as another
// character.
inline bool Cp437SurvivesAnsi(unsigned char b) {
    return b < 0x80 || ToCp1252(kCp437High[b - 0x80]).has_value();
}

// Characters that no DOS long name may hold (the slash and the backslash separate names).
inline bool ForbiddenInDosName(unsigned char b) {
    return b < 0x20 || b == '"' || b == '*' || b == '/' || b == ':' || b == '<' || b == '>' || b == '?' ||
           b == '\\' || b == '|';
}

// Upper case of code page 437 as DOS compares names: the ASCII letters and the eight
// lower-case letters of the upper half whose capital the code page holds.
inline unsigned char UpperCp437(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 0x20);
    static constexpr unsigned char kPairs[][2] = {{0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
                                                  {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}};
    for (const auto& p : kPairs)
        if (p[0] == c) return p[1];
    return c;
}

}  // namespace codepages
