// Names as DOS sees them: code page 437 on the DOS side and UTF-8 on the host side, the
// upper case of code page 437, 8.3 names and the short aliases of long host names, and the
// two kinds of wildcard matching (long names and FCB-style 8.3 names).

#include "base/codepages.h"
#include "platform/dos/dos_internal.h"

namespace w16::dos {
namespace {

// Lower-case letters of the upper half whose capital the code page also holds.
struct CasePair {
    BYTE lower, upper;
};
const CasePair kOemCase[] = {
    {0x81, 0x9A},  // u diaeresis
    {0x82, 0x90},  // e acute
    {0x84, 0x8E},  // a diaeresis
    {0x86, 0x8F},  // a ring
    {0x87, 0x80},  // c cedilla
    {0x91, 0x92},  // ae
    {0x94, 0x99},  // o diaeresis
    {0xA4, 0xA5},  // n tilde
};

// Characters that no DOS name may hold, and those that 8.3 names may not hold either: one
// table of both, asked for every character of every name the machine looks at.
enum : BYTE { kForbidden = 1, kNot83 = 2 };
constexpr struct CharClasses {
    BYTE of[256] = {};
    constexpr CharClasses() {
        for (int c = 0; c < 0x20; ++c) of[c] = kForbidden;
        for (BYTE c : {'"', '*', '/', ':', '<', '>', '?', '\\', '|'}) of[c] = kForbidden;
        for (BYTE c : {' ', '+', ',', ';', '=', '[', ']', '.'}) of[c] = kNot83;
    }
} kClasses;
bool Forbidden(BYTE c) { return kClasses.of[c] & kForbidden; }
bool Not83(BYTE c) { return kClasses.of[c] & kNot83; }

// Decodes one UTF-8 character at s[i]; 0xFFFFFFFF for bytes that are not UTF-8.
[[gnu::cold]] uint32_t DecodeUtf8(const std::string& s, size_t& i) {
    BYTE b = (BYTE)s[i++];
    if (b < 0x80) return b;
    int more;
    uint32_t cp;
    if ((b & 0xE0) == 0xC0) {
        more = 1;
        cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        more = 2;
        cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        more = 3;
        cp = b & 0x07;
    } else {
        return 0xFFFFFFFF;
    }
    for (int k = 0; k < more; ++k) {
        if (i >= s.size() || ((BYTE)s[i] & 0xC0) != 0x80) return 0xFFFFFFFF;
        cp = (cp << 6) | ((BYTE)s[i++] & 0x3F);
    }
    return cp;
}

// Whether every byte is ASCII, which code page 437 and UTF-8 spell alike.
bool Ascii(const std::string& s) {
    for (char c : s)
        if ((BYTE)c >= 0x80) return false;
    return true;
}

int OemOf(uint32_t cp) {
    auto b = codepages::ToCp437(cp);
    return b ? *b : -1;
}

// The DOS rendering of a host name: code page 437, with '_' for what it cannot show.
std::string Render(const std::string& host, bool* exact) {
    if (Ascii(host)) {
        // ASCII is the same in both: only the characters no name may hold are replaced.
        std::string out = host;
        bool ok = true;
        for (char& c : out)
            if (Forbidden((BYTE)c)) {
                c = '_';
                ok = false;
            }
        *exact = ok;
        return out;
    }
    std::string out;
    out.reserve(host.size());
    bool ok = true;
    for (size_t i = 0; i < host.size();) {
        uint32_t cp = DecodeUtf8(host, i);
        int b = cp == 0xFFFFFFFF ? -1 : OemOf(cp);
        if (b < 0 || Forbidden((BYTE)b)) {
            ok = false;
            out += '_';
        } else {
            out += (char)b;
        }
    }
    *exact = ok;
    return out;
}

}  // namespace

// Base and extension of the alias of a name that is not already 8.3: leading dots,
// blanks and all dots but the last go; characters 8.3 names cannot hold become '_'.
void AliasParts(const std::string& name, std::string* base, std::string* ext) {
    size_t start = name.find_first_not_of('.');
    if (start == std::string::npos) start = name.size();
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot < start) dot = name.size();
    // The characters of name[from, to) that an 8.3 name keeps, at most `limit` of them.
    auto clean = [&name](size_t from, size_t to, size_t limit, std::string* out) {
        out->clear();
        for (size_t i = from; i < to; ++i) {
            BYTE c = (BYTE)name[i];
            if (c == ' ' || c == '.') continue;
            if (out->size() >= limit) break;
            *out += (Not83(c) || Forbidden(c)) ? '_' : (char)UpperOem(c);
        }
    };
    clean(start, dot, 8, base);
    clean(dot < name.size() ? dot + 1 : dot, name.size(), 3, ext);
    if (base->empty()) base->assign(1, '_');
}

std::string ToUtf8(const std::string& oem) { return Ascii(oem) ? oem : codepages::Cp437ToUtf8(oem); }

[[gnu::cold]] std::optional<std::string> FromUtf8(const std::string& utf8) {
    if (Ascii(utf8)) return utf8;
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        uint32_t cp = DecodeUtf8(utf8, i);
        int b = cp == 0xFFFFFFFF ? -1 : OemOf(cp);
        if (b < 0) return std::nullopt;
        out += (char)b;
    }
    return out;
}

BYTE UpperOem(BYTE c) {
    if (c >= 'a' && c <= 'z') return (BYTE)(c - 0x20);
    for (const CasePair& p : kOemCase)
        if (p.lower == c) return p.upper;
    return c;
}

std::string UpperOem(std::string s) {
    for (char& c : s) {
        BYTE b = (BYTE)c;
        if (b >= 'a' && b <= 'z')
            c = (char)(b - 0x20);
        else if (b >= 0x80)
            c = (char)UpperOem(b);
    }
    return s;
}

bool HasWildcards(const std::string& name) {
    for (char c : name)
        if (c == '*' || c == '?') return true;
    return false;
}

bool ValidLongName(const std::string& oem) {
    if (oem.empty() || oem.size() > (size_t)kMaxComponent) return false;
    for (char c : oem)
        if (Forbidden((BYTE)c)) return false;
    return true;
}

bool Is83Name(const std::string& oem) {
    if (oem.empty() || oem[0] == '.' || oem.back() == '.') return false;
    size_t dot = oem.find('.');
    size_t base = dot == std::string::npos ? oem.size() : dot;
    size_t ext = dot == std::string::npos ? 0 : oem.size() - dot - 1;
    if (base == 0 || base > 8 || ext > 3) return false;
    for (size_t i = 0; i < oem.size(); ++i) {
        if (i == dot) continue;
        BYTE c = (BYTE)oem[i];
        if (Forbidden(c) || Not83(c)) return false;
    }
    return true;
}

std::optional<std::string> Canonical83(const std::string& oem) {
    for (char c : oem)
        if (Forbidden((BYTE)c)) return std::nullopt;
    // At most 8 + 1 + 3 characters, made in place.
    char out[12];
    size_t n = 0;
    size_t dot = oem.find('.');
    size_t baseEnd = dot == std::string::npos ? oem.size() : dot;
    auto cut = [&](size_t from, size_t to, size_t limit) {
        for (size_t i = from; i < to && limit > 0; ++i, --limit) {
            BYTE c = (BYTE)oem[i];
            out[n++] = Not83(c) ? '_' : (char)UpperOem(c);
        }
    };
    cut(0, baseEnd, 8);
    if (n == 0) return std::nullopt;
    if (dot != std::string::npos) {
        size_t extEnd = oem.find('.', dot + 1);
        if (extEnd == std::string::npos) extEnd = oem.size();
        if (extEnd > dot + 1) {
            out[n++] = '.';
            cut(dot + 1, extEnd, 3);
        }
    }
    return std::string(out, n);
}

std::string TrimLongName(const std::string& oem) {
    if (oem == "." || oem == "..") return oem;
    size_t end = oem.find_last_not_of(". ");
    return end == std::string::npos ? "" : oem.substr(0, end + 1);
}

std::string DosLongName(const std::string& hostName, bool* representable) {
    return Render(hostName, representable);
}

DirEntry DescribeEntry(const std::string& hostName) {
    DirEntry e;
    e.host = hostName;
    e.dosLong = Render(hostName, &e.representable);
    if (e.representable && Is83Name(e.dosLong)) e.shortName = UpperOem(e.dosLong);
    return e;
}

bool MatchLong(const std::string& pattern, const std::string& name) {
    // "*.*" is every name, with or without an extension.
    std::string p = pattern == "*.*" ? "*" : pattern;
    // "name." asks for a name without an extension: the trailing dot matches the end.
    bool noExt = p.size() > 1 && p.back() == '.' && p != "..";
    if (noExt) {
        p.pop_back();
        if (name.find('.') != std::string::npos) return false;
    }
    size_t pi = 0, ni = 0, starP = std::string::npos, starN = 0;
    while (ni < name.size()) {
        if (pi < p.size() && (p[pi] == '?' || UpperOem((BYTE)p[pi]) == UpperOem((BYTE)name[ni]))) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == '*') {
            starP = pi++;
            starN = ni;
        } else if (starP != std::string::npos) {
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

[[gnu::cold]] bool Match83(const std::string& pattern, const std::string& shortName) {
    // Both sides become the 11 characters of a directory entry, blank-padded; '*' fills the
    // rest of its field with '?', and '?' matches any character, blanks included.
    auto fields = [](const std::string& s, bool isPattern) {
        std::string out(11, ' ');
        size_t dot = s.find('.');
        std::string base = s.substr(0, dot);
        std::string ext = dot == std::string::npos ? "" : s.substr(dot + 1);
        auto put = [&](const std::string& part, size_t at, size_t width) {
            for (size_t k = 0; k < part.size() && k < width; ++k) {
                if (isPattern && part[k] == '*') {
                    for (size_t j = k; j < width; ++j) out[at + j] = '?';
                    return;
                }
                out[at + k] = (char)UpperOem((BYTE)part[k]);
            }
        };
        put(base, 0, 8);
        put(ext, 8, 3);
        return out;
    };
    std::string p = fields(pattern, true), n = fields(shortName, false);
    for (int k = 0; k < 11; ++k)
        if (p[k] != '?' && p[k] != n[k]) return false;
    return true;
}

}  // namespace w16::dos
