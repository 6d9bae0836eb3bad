// KEYBOARD's character-set conversion between the DOS (OEM, code page 437) and the Windows
// (ANSI, code page 1252) character sets. Bytes 0x00-0x7F are the same in both and pass
// unchanged. Each upper-half byte maps to the byte of the other set that shows the same
// character; where the other set has none, to the nearest it has: an accented letter to
// the one the other set has or else its plain letter, box drawing to '+', '-' and '|',
// Greek letters and symbols to a look-alike. What has no look-alike becomes '_', never a
// control character, '?' or '*', nor a path separator, so a converted name stays a name.
#include <cstdint>
#include <optional>
#include <string>

#include "base/codepages.h"
#include "platform/kernel/kernel_internal.h"
#include "platform/win16.h"

namespace {

constexpr uint16_t OemToUnicode(BYTE b) { return b < 0x80 ? b : (uint16_t)codepages::kCp437High[b - 0x80]; }

constexpr uint16_t AnsiToUnicode(BYTE b) {
    if (b < 0x80 || b >= 0xA0) return b;
    return (uint16_t)codepages::kCp1252Range80[b - 0x80];
}

// The nearest character for those that one of the two sets lacks. The result is tried in
// the other set as it stands; a plain ASCII result always fits.
struct Fit {
    uint16_t from;
    uint16_t to;
};
constexpr Fit kBestFit[] = {
    // Latin letters with marks that code page 437 lacks.
    {0x00C0, 'A'},
    {0x00C1, 'A'},
    {0x00C2, 'A'},
    {0x00C3, 'A'},
    {0x00C8, 'E'},
    {0x00CA, 'E'},
    {0x00CB, 'E'},
    {0x00CC, 'I'},
    {0x00CD, 'I'},
    {0x00CE, 'I'},
    {0x00CF, 'I'},
    {0x00D0, 'D'},
    {0x00D2, 'O'},
    {0x00D3, 'O'},
    {0x00D4, 'O'},
    {0x00D5, 'O'},
    {0x00D8, 'O'},
    {0x00D9, 'U'},
    {0x00DA, 'U'},
    {0x00DB, 'U'},
    {0x00DD, 'Y'},
    {0x00DE, 'T'},
    {0x00E3, 'a'},
    {0x00F0, 'd'},
    {0x00F5, 'o'},
    {0x00F8, 'o'},
    {0x00FD, 'y'},
    {0x00FE, 't'},
    {0x0160, 'S'},
    {0x0161, 's'},
    {0x0152, 'O'},
    {0x0153, 'o'},
    {0x017D, 'Z'},
    {0x017E, 'z'},
    {0x0178, 'Y'},
    // Signs of code page 1252 that code page 437 lacks.
    {0x00A4, 'o'},
    {0x00A6, '|'},
    {0x00A7, 'S'},
    {0x00A8, '"'},
    {0x00A9, 'c'},
    {0x00AD, '-'},
    {0x00AE, 'r'},
    {0x00AF, '-'},
    {0x00B3, '3'},
    {0x00B4, '\''},
    {0x00B6, 'P'},
    {0x00B8, ','},
    {0x00B9, '1'},
    {0x00D7, 'x'},
    {0x20AC, 'E'},
    {0x201A, ','},
    {0x201E, '"'},
    {0x2026, '.'},
    {0x2020, '+'},
    {0x2021, '+'},
    {0x02C6, '^'},
    {0x2030, '%'},
    {0x2039, '<'},
    {0x203A, '>'},
    {0x2018, '\''},
    {0x2019, '\''},
    {0x201C, '"'},
    {0x201D, '"'},
    {0x2022, 0x2219},
    {0x2013, '-'},
    {0x2014, '-'},
    {0x02DC, '~'},
    {0x2122, 'T'},
    // Characters of code page 437 that code page 1252 lacks.
    {0x20A7, 'P'},
    {0x2310, 0x00AC},
    {0x03B1, 'a'},
    {0x0393, 'G'},
    {0x03C0, 'p'},
    {0x03A3, 'S'},
    {0x03C3, 's'},
    {0x03C4, 't'},
    {0x03A6, 'F'},
    {0x0398, 'T'},
    {0x03A9, 'O'},
    {0x03B4, 'd'},
    {0x221E, '8'},
    {0x03C6, 'f'},
    {0x03B5, 'e'},
    {0x2229, 'n'},
    {0x2261, '='},
    {0x2265, '>'},
    {0x2264, '<'},
    {0x2320, '('},
    {0x2321, ')'},
    {0x2248, '~'},
    {0x2219, 0x00B7},
    {0x221A, 'v'},
    {0x207F, 'n'},
    {0x25A0, '#'},
    {0x2591, '#'},
    {0x2592, '#'},
    {0x2593, '#'},
    {0x2588, '#'},
    {0x2584, '_'},
    {0x258C, '|'},
    {0x2590, '|'},
    {0x2580, '-'},
};

// Box drawing (U+2500-U+257F): the two straight lines of each weight, else a junction.
constexpr int BoxFit(uint16_t u) {
    if (u < 0x2500 || u > 0x257F) return -1;
    switch (u) {
        case 0x2500:
        case 0x2550: return '-';
        case 0x2502:
        case 0x2551: return '|';
        default: return '+';
    }
}

struct Tables {
    BYTE oemToAnsi[256];
    BYTE ansiToOem[256];
};

// The byte of the target set that shows u, or -1.
constexpr int Lookup(uint16_t u, uint16_t (*target)(BYTE)) {
    if (u == 0) return -1;
    for (int b = 0x80; b < 0x100; ++b)
        if (target((BYTE)b) == u) return b;
    return u < 0x80 ? u : -1;
}

constexpr BYTE Convert(uint16_t u, uint16_t (*target)(BYTE)) {
    int b = Lookup(u, target);
    if (b >= 0) return (BYTE)b;
    int box = BoxFit(u);
    if (box >= 0) return (BYTE)box;
    for (const Fit& f : kBestFit) {
        if (f.from != u) continue;
        b = Lookup(f.to, target);
        if (b >= 0) return (BYTE)b;
    }
    return '_';
}

// Made by the compiler: the search of both sets for every byte is work for no program's
// start-up.
constexpr Tables kTables = [] {
    Tables r{};
    for (int b = 0; b < 0x80; ++b) r.oemToAnsi[b] = r.ansiToOem[b] = (BYTE)b;
    for (int b = 0x80; b < 0x100; ++b) {
        r.oemToAnsi[b] = Convert(OemToUnicode((BYTE)b), AnsiToUnicode);
        r.ansiToOem[b] = Convert(AnsiToUnicode((BYTE)b), OemToUnicode);
    }
    return r;
}();

// Converts up to the zero (len < 0) or exactly len bytes; src and dst may be the same.
void Run(const BYTE* table, LPCSTR src, LPSTR dst, long len) {
    if (!src || !dst) return;
    const BYTE* s = (const BYTE*)src;
    BYTE* d = (BYTE*)dst;
    if (len < 0) {
        for (;; ++s, ++d) {
            BYTE c = *s;
            *d = table[c];
            if (!c) break;
        }
        return;
    }
    for (long i = 0; i < len; ++i) d[i] = table[s[i]];
}

}  // namespace

void OemToAnsi(LPCSTR src, LPSTR dst) { Run(kTables.oemToAnsi, src, dst, -1); }
void AnsiToOem(LPCSTR src, LPSTR dst) { Run(kTables.ansiToOem, src, dst, -1); }
void OemToAnsiBuff(LPCSTR src, LPSTR dst, UINT len) { Run(kTables.oemToAnsi, src, dst, len); }
void AnsiToOemBuff(LPCSTR src, LPSTR dst, UINT len) { Run(kTables.ansiToOem, src, dst, len); }

namespace w16::kernel {

// Host text (UTF-8) from Windows text, for what leaves the machine.
std::string AnsiToUtf8(const std::string& ansi) {
    std::string out;
    for (unsigned char c : ansi) {
        uint16_t u = AnsiToUnicode(c);
        if (u == 0 && c != 0) u = 0xFFFD;
        if (u < 0x80) {
            out += (char)u;
        } else if (u < 0x800) {
            out += (char)(0xC0 | (u >> 6));
            out += (char)(0x80 | (u & 0x3F));
        } else {
            out += (char)(0xE0 | (u >> 12));
            out += (char)(0x80 | ((u >> 6) & 0x3F));
            out += (char)(0x80 | (u & 0x3F));
        }
    }
    return out;
}

// DOS text from host text (UTF-8), for what enters the machine; what code page 437 lacks
// takes its nearest character, and a byte that is not UTF-8 becomes '_'.
std::string Utf8ToOem(const std::string& utf8) {
    std::string out;
    const unsigned char* p = (const unsigned char*)utf8.data();
    const unsigned char* end = p + utf8.size();
    while (p < end) {
        uint32_t u = *p;
        int more = u < 0x80             ? 0
                   : (u & 0xE0) == 0xC0 ? 1
                   : (u & 0xF0) == 0xE0 ? 2
                   : (u & 0xF8) == 0xF0 ? 3
                                        : -1;
        bool ok = more >= 0 && end - p > more;
        if (ok && more > 0) {
            u &= 0x3F >> more;
            for (int i = 1; i <= more; ++i) {
                if ((p[i] & 0xC0) != 0x80) {
                    ok = false;
                    break;
                }
                u = (u << 6) | (p[i] & 0x3F);
            }
        }
        if (!ok) {
            out += '_';
            ++p;
            continue;
        }
        p += more + 1;
        out += u < 0x80 ? (char)u : u > 0xFFFF ? '_' : (char)Convert((uint16_t)u, OemToUnicode);
    }
    return out;
}

// Windows text from host text, for what enters the machine from the Windows host's own
// calls. Windows gives '?' for what code page 1252 lacks; a byte that is not UTF-8 gets the
// same.
std::string Utf8ToAnsi(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp = 0;
        size_t len = codepages::DecodeUtf8At(utf8, i, &cp);
        std::optional<unsigned char> b = len ? codepages::ToCp1252(cp) : std::nullopt;
        out += b ? (char)*b : '?';
        i += len ? len : 1;
    }
    return out;
}

}  // namespace w16::kernel
