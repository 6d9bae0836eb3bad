// The string functions of KERNEL over zero-ended strings in the Windows character set.
// A null pointer is taken as an empty string where that is harmless, and refused (null
// result) where a copy would have to write through it.
#include <cstring>

#include "platform/win16.h"

namespace {

// Lower case in the Windows character set: ASCII letters, the accented letters of
// 0xC0-0xDE (but the multiplication sign 0xD7), and the capitals of 0x8A, 0x8C, 0x8E, 0x9F.
BYTE AnsiLowerChar(BYTE c) {
    if (c >= 'A' && c <= 'Z') return (BYTE)(c + 0x20);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return (BYTE)(c + 0x20);
    switch (c) {
        case 0x8A: return 0x9A;  // S caron
        case 0x8C: return 0x9C;  // OE
        case 0x8E: return 0x9E;  // Z caron
        case 0x9F: return 0xFF;  // Y diaeresis
        default: return c;
    }
}

int Compare(LPCSTR a, LPCSTR b, bool ignoreCase) {
    const BYTE* p = (const BYTE*)(a ? a : "");
    const BYTE* q = (const BYTE*)(b ? b : "");
    for (;; ++p, ++q) {
        BYTE x = ignoreCase ? AnsiLowerChar(*p) : *p;
        BYTE y = ignoreCase ? AnsiLowerChar(*q) : *q;
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

}  // namespace

LPSTR lstrcpy(LPSTR dst, LPCSTR src) {
    if (!dst) return nullptr;
    if (!src) src = "";
    std::memmove(dst, src, std::strlen(src) + 1);
    return dst;
}

// At most size-1 characters and the zero; nothing is written when size is 0 or less.
LPSTR lstrcpyn(LPSTR dst, LPCSTR src, int size) {
    if (!dst) return nullptr;
    if (size <= 0) return dst;
    if (!src) src = "";
    size_t n = 0;
    while (n + 1 < (size_t)size && src[n]) ++n;
    std::memmove(dst, src, n);
    dst[n] = 0;
    return dst;
}

LPSTR lstrcat(LPSTR dst, LPCSTR src) {
    if (!dst) return nullptr;
    if (!src) return dst;
    std::memmove(dst + std::strlen(dst), src, std::strlen(src) + 1);
    return dst;
}

int lstrlen(LPCSTR s) { return s ? (int)std::strlen(s) : 0; }

int lstrcmp(LPCSTR a, LPCSTR b) { return Compare(a, b, false); }

int lstrcmpi(LPCSTR a, LPCSTR b) { return Compare(a, b, true); }
