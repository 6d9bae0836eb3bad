// CRC-32: the table, and UpdateCrc against zlib's crc32 over the same bytes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "extract/extract.h"
#include "support.h"

namespace {

using support::RandomBytes;

// One complete CRC: preset to all ones, a single pass, then the complement. The length is cut to a
// WORD, so n must not exceed 65,535.
DWORD Checksum(const BYTE* p, size_t n) {
    Sfx.RunningCrc = 0xFFFFFFFFu;
    UpdateCrc(p, (WORD)n);
    return ~Sfx.RunningCrc;
}

TEST(Crc32, TableIsTheReflectedTable) {
    BuildCrcTable();
    EXPECT_EQ(CrcTable[0], 0u);
    // Index 128 has only bit 7 set. Seven shifts bring it down to bit 0, and the eighth shifts it
    // out and leaves exactly the reflected polynomial.
    EXPECT_EQ(CrcTable[128], 0xEDB88320u);
    const z_crc_t* reference = get_crc_table();
    for (int i = 0; i < 256; ++i) EXPECT_EQ(CrcTable[i], (DWORD)reference[i]) << i;
}

TEST(Crc32, MatchesZlibForEveryLengthAndAlignment) {
    BuildCrcTable();
    // The 16 spare bytes let even the longest length start at each offset from 0 to 7.
    std::vector<BYTE> data = RandomBytes(65535 + 16, 1);
    for (size_t n :
         {0,  1,   2,   3,   7,   8,   9,   15,  16,  17,  31,  32,  33,  48,  63,   64,   65,   79,   80,
          95, 127, 128, 129, 143, 191, 192, 255, 256, 257, 271, 383, 384, 400, 2047, 2048, 5000, 65535}) {
        for (size_t offset = 0; offset < 8 && offset + n <= data.size(); ++offset) {
            const BYTE* p = data.data() + offset;
            EXPECT_EQ(Checksum(p, n), (DWORD)crc32(0, p, (uInt)n)) << n << " at " << offset;
        }
    }
}

TEST(Crc32, PiecesGiveTheSameValueAsOnePass) {
    BuildCrcTable();
    std::vector<BYTE> data = RandomBytes(5000, 2);
    // Preset once only, because every UpdateCrc call continues from the value the last one left.
    Sfx.RunningCrc = 0xFFFFFFFFu;
    UpdateCrc(data.data(), 2048);
    UpdateCrc(data.data() + 2048, 2048);
    UpdateCrc(data.data() + 4096, 904);
    EXPECT_EQ(~Sfx.RunningCrc, Checksum(data.data(), data.size()));
    EXPECT_EQ(~Sfx.RunningCrc, (DWORD)crc32(0, data.data(), 5000));
}

TEST(Crc32, AnyRunningValueAndLengthAgreeWithZlib) {
    // Random running values (not only the preset) and lengths around every 16 and 64 bytes.
    BuildCrcTable();
    std::mt19937 rng(5);
    std::vector<BYTE> data = RandomBytes(70000, 6);
    for (int k = 0; k < 3000; ++k) {
        // The first 2,000 rounds stay below 600 bytes, where leftover bytes weigh most; the rest
        // go up to 65,535.
        size_t n = k < 2000 ? rng() % 600 : rng() % 65536;
        size_t at = rng() % (data.size() - n + 1);
        DWORD running = (DWORD)rng();
        Sfx.RunningCrc = running;
        UpdateCrc(data.data() + at, (WORD)n);
        // zlib complements the value on entry and on return, whereas RunningCrc is the raw
        // register. Complementing both ways makes the two comparable.
        EXPECT_EQ(Sfx.RunningCrc, ~(DWORD)crc32(~running, data.data() + at, (uInt)n)) << n << " at " << at;
    }
}

TEST(Crc32, NoBytesLeaveTheValue) {
    BuildCrcTable();
    BYTE b = 0x55;
    Sfx.RunningCrc = 0x12345678u;
    UpdateCrc(&b, 0);
    EXPECT_EQ(Sfx.RunningCrc, 0x12345678u);
    // Preset, nothing, complemented: 0, the CRC of an empty entry.
    EXPECT_EQ(Checksum(&b, 0), 0u);
}

TEST(Crc32, EachUserPresetsSoNothingCarriesOver) {
    BuildCrcTable();
    std::vector<BYTE> a = RandomBytes(3000, 3), b = RandomBytes(100, 4);
    DWORD first = Checksum(a.data(), a.size());
    // Without its own preset, this shorter run would continue from the first one's value.
    DWORD second = Checksum(b.data(), b.size());
    EXPECT_EQ(first, (DWORD)crc32(0, a.data(), 3000));
    EXPECT_EQ(second, (DWORD)crc32(0, b.data(), 100));
}

}  // namespace
