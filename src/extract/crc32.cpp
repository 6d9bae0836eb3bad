// CRC-32 of the ZIP format: the reflected CRC of polynomial 0x04C11DB7 (shift constant
// 0xEDB88320). One table of 256 entries, filled once at start-up, and a block update over
// the process-wide running value, which every user presets and complements itself. Where the
// processor multiplies without carries, blocks of 64 bytes and more are folded that way.
#include <cstring>

#include "extract/extract.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/cpu.h"

// A data block of its own; holds nothing until BuildCrcTable fills it.
DWORD CrcTable[256];

namespace {

// Derived from CrcTable when first needed: entry i of table t is the CRC step of byte i
// followed by t zero bytes, so that 16 bytes take 16 independent lookups. Where the
// processor folds, only pieces of 16 to 63 bytes use them, and a run with none of those
// neither builds nor touches these 16 KiB.
DWORD CrcSlices[16][256];
bool g_slicesBuilt = false;

// The step is linear in the byte (the step of a ^ b is the step of a xor that of b): each
// table is worked out for the eight single bits, and every other entry is the xor of two
// entries before it.
template <class Single>
void FillLinear(DWORD* table, Single single) {
    table[0] = 0;
    for (int k = 0; k < 8; ++k) table[1 << k] = single(k);
    for (int i = 3; i < 256; ++i)
        if (i & (i - 1)) table[i] = table[i & (i - 1)] ^ table[i & -i];
}

[[gnu::cold]] __attribute__((noinline)) void BuildSlices() {
    std::memcpy(CrcSlices[0], CrcTable, sizeof CrcTable);
    for (int t = 1; t < 16; ++t)
        FillLinear(CrcSlices[t], [t](int k) {
            DWORD value = CrcSlices[t - 1][1 << k];
            return (value >> 8) ^ CrcTable[value & 0xFF];
        });
    g_slicesBuilt = true;
}

}  // namespace

// Run once, at start-up: built for size.
[[gnu::cold]] void BuildCrcTable() {
    FillLinear(CrcTable, [](int k) {
        DWORD value = 1u << k;
        for (int bit = 0; bit < 8; ++bit) value = (value >> 1) ^ ((value & 1) ? 0xEDB88320u : 0);
        return value;
    });
    g_slicesBuilt = false;  // made again from this table when next needed
}

namespace {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SFX_CRC_FOLD 1
// Carry-less multiplication folds 64 bytes at a time into four 128-bit remainders, then
// into one, and a Barrett reduction gives the 32-bit value: the same value as the table
// over the same bytes. The constants are powers of x modulo the polynomial (bit-reflected):
// x^(512+32) and x^(512-32) for the 64-byte fold, x^(128+32) and x^(128-32) for the 16-byte
// fold, x^64 for the last 32 bits, and the polynomial with its Barrett quotient.
#define SFX_FOLD_TARGET __attribute__((target("pclmul,sse4.1")))
SFX_FOLD_TARGET inline __m128i Load(const BYTE* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
// x moved on by the distance that k stands for, plus the data there.
SFX_FOLD_TARGET inline __m128i Fold(__m128i x, __m128i k, __m128i data) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)),
                         data);
}

// The four remainders of the 64 bytes before p (x1 the oldest) folded on through the n
// bytes from p (a multiple of 16), and reduced to the CRC's value.
SFX_FOLD_TARGET DWORD FinishFold(__m128i x1, __m128i x2, __m128i x3, __m128i x4, const BYTE* p, size_t n) {
    const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596LL, 0x154442bd4LL);
    const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);
    const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124LL);
    const __m128i poly = _mm_set_epi64x(0x1f7011641LL, 0x1db710641LL);
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    for (; n >= 64; p += 64, n -= 64) {
        x1 = Fold(x1, k1k2, Load(p));
        x2 = Fold(x2, k1k2, Load(p + 16));
        x3 = Fold(x3, k1k2, Load(p + 32));
        x4 = Fold(x4, k1k2, Load(p + 48));
    }
    x1 = Fold(x1, k3k4, x2);
    x1 = Fold(x1, k3k4, x3);
    x1 = Fold(x1, k3k4, x4);
    for (; n >= 16; p += 16, n -= 16) x1 = Fold(x1, k3k4, Load(p));
    // 128 bits to 64 (with 32 zero bits appended), then to 32 bits of remainder.
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(k3k4, x1, 0x01), _mm_srli_si128(x1, 8));
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00), _mm_srli_si128(x1, 4));
    __m128i t = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x10), mask32);
    x1 = _mm_xor_si128(x1, _mm_clmulepi64_si128(t, poly, 0x00));
    return (DWORD)_mm_extract_epi32(x1, 1);
}

SFX_FOLD_TARGET DWORD FoldCrc(DWORD crc, const BYTE* p, size_t n) {
    // n is a multiple of 16, at least 64.
    __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128((int)crc));
    return FinishFold(x1, Load(p + 16), Load(p + 32), Load(p + 48), p + 64, n - 64);
}

#if !defined(_WIN32)
// (Not on Windows: its compilers have been known to spill 256-bit registers to stack
// slots without the alignment those stores need.)
#define SFX_CRC_WIDE 1
// The same with 256-bit carry-less multiplies, two 128-bit remainders to a register: four
// registers fold 128 bytes at a time (constants x^(1024+32) and x^(1024-32) in each half),
// then the first two are folded onto the last two (x^(512+32), x^(512-32)), which leaves the
// four remainders of the 128-bit fold.
#define SFX_WIDE_TARGET __attribute__((target("pclmul,sse4.1,avx2,vpclmulqdq")))
SFX_WIDE_TARGET inline __m256i Load256(const BYTE* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}
SFX_WIDE_TARGET inline __m256i Fold256(__m256i x, __m256i k, __m256i data) {
    return _mm256_xor_si256(
        _mm256_xor_si256(_mm256_clmulepi64_epi128(x, k, 0x00), _mm256_clmulepi64_epi128(x, k, 0x11)), data);
}

SFX_WIDE_TARGET DWORD WideFoldCrc(DWORD crc, const BYTE* p, size_t n) {
    // n is a multiple of 16, at least 256.
    const __m256i k1024 = _mm256_set_epi64x(0x14a7fe880LL, 0x1e88ef372LL, 0x14a7fe880LL, 0x1e88ef372LL);
    const __m256i k512 = _mm256_set_epi64x(0x1c6e41596LL, 0x154442bd4LL, 0x1c6e41596LL, 0x154442bd4LL);
    __m256i y1 = _mm256_xor_si256(Load256(p), _mm256_set_epi32(0, 0, 0, 0, 0, 0, 0, (int)crc));
    __m256i y2 = Load256(p + 32), y3 = Load256(p + 64), y4 = Load256(p + 96);
    p += 128;
    n -= 128;
    for (; n >= 128; p += 128, n -= 128) {
        y1 = Fold256(y1, k1024, Load256(p));
        y2 = Fold256(y2, k1024, Load256(p + 32));
        y3 = Fold256(y3, k1024, Load256(p + 64));
        y4 = Fold256(y4, k1024, Load256(p + 96));
    }
    y3 = Fold256(y1, k512, y3);
    y4 = Fold256(y2, k512, y4);
    return FinishFold(_mm256_castsi256_si128(y3), _mm256_extracti128_si256(y3, 1), _mm256_castsi256_si128(y4),
                      _mm256_extracti128_si256(y4, 1), p, n);
}

bool CanFoldWide() {
    const cpu::Features& f = cpu::Get();
    return f.pclmul && f.sse41 && f.avx2 && f.vpclmulqdq;
}
#endif

bool CanFold() {
    const cpu::Features& f = cpu::Get();
    return f.pclmul && f.sse41;
}
#endif

}  // namespace

void UpdateCrc(const BYTE* p, WORD count) {
    DWORD crc = Sfx.RunningCrc;
#ifdef SFX_CRC_FOLD
    if (count >= 64 && CanFold()) {
        size_t folded = count & ~(size_t)15;
#ifdef SFX_CRC_WIDE
        if (folded >= 256 && CanFoldWide())
            crc = WideFoldCrc(crc, p, folded);
        else
#endif
            crc = FoldCrc(crc, p, folded);
        p += folded;
        count = (WORD)(count - folded);
    }
#endif
    // Sixteen bytes at a time (read as little-endian words), then the rest byte by byte;
    // both give the value of the one-table step over every byte in order.
    const BYTE* end = p + count;
    if (end - p >= 16 && !g_slicesBuilt) BuildSlices();
    while (end - p >= 16) {
        DWORD w0, w1, w2, w3;
        std::memcpy(&w0, p, 4);
        std::memcpy(&w1, p + 4, 4);
        std::memcpy(&w2, p + 8, 4);
        std::memcpy(&w3, p + 12, 4);
        w0 ^= crc;
        crc = CrcSlices[15][w0 & 0xFF] ^ CrcSlices[14][(w0 >> 8) & 0xFF] ^ CrcSlices[13][(w0 >> 16) & 0xFF] ^
              CrcSlices[12][w0 >> 24] ^ CrcSlices[11][w1 & 0xFF] ^ CrcSlices[10][(w1 >> 8) & 0xFF] ^
              CrcSlices[9][(w1 >> 16) & 0xFF] ^ CrcSlices[8][w1 >> 24] ^ CrcSlices[7][w2 & 0xFF] ^
              CrcSlices[6][(w2 >> 8) & 0xFF] ^ CrcSlices[5][(w2 >> 16) & 0xFF] ^ CrcSlices[4][w2 >> 24] ^
              CrcSlices[3][w3 & 0xFF] ^ CrcSlices[2][(w3 >> 8) & 0xFF] ^ CrcSlices[1][(w3 >> 16) & 0xFF] ^
              CrcSlices[0][w3 >> 24];
        p += 16;
    }
    for (; p < end; ++p) crc = (crc >> 8) ^ CrcTable[(crc ^ *p) & 0xFF];
    Sfx.RunningCrc = crc;
}
