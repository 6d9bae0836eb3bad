// wsprintf and wvsprintf: the platform's small formatter.
// Conversions: %c %d %i %u %x %X %s, with the l prefix for 32-bit values (%ld %li %lu %lx
// %lX %ls); flags '-' (left-justify), '0' (zero padding), '#' (0x prefix for x/X); a width
// and a precision (minimum digits for numbers, maximum characters for %s); %% for '%'.
// An unknown conversion character is copied as it stands. Without l, an argument is a
// 16-bit int: %d uses the low 16 bits of the int read as a signed value, %u/%x unsigned.
// Output is cut where the platform's 1024-byte buffer ends: at most 1023 characters and
// the zero; the result is the number of characters written.
#include <cstring>

#include "platform/win16.h"

namespace {

constexpr int kMaxOutput = 1023;
constexpr int kMaxField = 1024;  // widths and precisions beyond the output make no sense

struct Sink {
    LPSTR out;
    int n = 0;
    void Put(char c) {
        if (n < kMaxOutput) out[n++] = c;
    }
    void Repeat(char c, int count) {
        for (int i = 0; i < count && n < kMaxOutput; ++i) out[n++] = c;
    }
};

int ReadNumber(const char*& f) {
    int v = 0;
    while (*f >= '0' && *f <= '9') {
        if (v < kMaxField) v = v * 10 + (*f - '0');
        ++f;
    }
    return v < kMaxField ? v : kMaxField;
}

// Digits of v in the given base, most significant first; returns the count.
int Digits(DWORD v, int base, bool upper, char* buf) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char tmp[16];
    int n = 0;
    do {
        tmp[n++] = set[v % base];
        v /= base;
    } while (v);
    for (int i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
    return n;
}

}  // namespace

int wvsprintf(LPSTR out, LPCSTR fmt, va_list args) {
    if (!out) return 0;
    Sink s{out};
    va_list ap;
    va_copy(ap, args);
    const char* f = fmt ? fmt : "";
    while (*f) {
        if (*f != '%') {
            s.Put(*f++);
            continue;
        }
        ++f;
        bool left = false, zero = false, alt = false;
        for (;; ++f) {
            if (*f == '-')
                left = true;
            else if (*f == '0')
                zero = true;
            else if (*f == '#')
                alt = true;
            else
                break;
        }
        int width = ReadNumber(f);
        int precision = -1;
        if (*f == '.') {
            ++f;
            precision = ReadNumber(f);
        }
        bool wide = false;
        if (*f == 'l' || *f == 'L') {
            wide = true;
            ++f;
        } else if (*f == 'h') {
            ++f;
        }
        char type = *f;
        if (!type) break;
        ++f;

        char body[40];
        int bodyLen = 0;
        const char* prefix = "";
        const char* text = nullptr;  // for %s and %c
        int textLen = 0;
        char single;
        switch (type) {
            case 'c':
                single = (char)(BYTE)va_arg(ap, int);
                text = &single;
                textLen = single ? 1 : 0;
                break;
            case 's': {
                text = va_arg(ap, const char*);
                if (!text) text = "(null)";  // the platform would fault here
                int len = 0;
                while (text[len] && (precision < 0 || len < precision) && len < kMaxOutput) ++len;
                textLen = len;
                break;
            }
            case 'd':
            case 'i': {
                int32_t v = wide ? (int32_t)va_arg(ap, int) : (int32_t)(int16_t)(WORD)va_arg(ap, int);
                DWORD mag = v < 0 ? (DWORD)0 - (DWORD)v : (DWORD)v;
                if (v < 0) prefix = "-";
                bodyLen = (precision == 0 && mag == 0) ? 0 : Digits(mag, 10, false, body);
                break;
            }
            case 'u':
            case 'x':
            case 'X': {
                DWORD v = wide ? (DWORD)va_arg(ap, unsigned int) : (DWORD)(WORD)va_arg(ap, unsigned int);
                int base = type == 'u' ? 10 : 16;
                if (alt && type != 'u' && v != 0) prefix = type == 'X' ? "0X" : "0x";
                bodyLen = (precision == 0 && v == 0) ? 0 : Digits(v, base, type == 'X', body);
                break;
            }
            default:
                s.Put(type);  // "%%" and unknown conversions alike
                continue;
        }

        if (text) {
            int pad = width > textLen ? width - textLen : 0;
            if (!left) s.Repeat(' ', pad);
            for (int i = 0; i < textLen; ++i) s.Put(text[i]);
            if (left) s.Repeat(' ', pad);
            continue;
        }
        int zeros = precision > bodyLen ? precision - bodyLen : 0;
        int used = (int)std::strlen(prefix) + zeros + bodyLen;
        int pad = width > used ? width - used : 0;
        if (zero && !left && precision < 0) {
            zeros += pad;
            pad = 0;
        }
        if (!left) s.Repeat(' ', pad);
        for (const char* p = prefix; *p; ++p) s.Put(*p);
        s.Repeat('0', zeros);
        for (int i = 0; i < bodyLen; ++i) s.Put(body[i]);
        if (left) s.Repeat(' ', pad);
    }
    va_end(ap);
    out[s.n] = 0;
    return s.n;
}

int wsprintf(LPSTR out, LPCSTR fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = wvsprintf(out, fmt, ap);
    va_end(ap);
    return n;
}
