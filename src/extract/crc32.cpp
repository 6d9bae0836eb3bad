// CRC-32 of the ZIP format: the reflected CRC of polynomial 0x04C11DB7 (shift constant
// 0xEDB88320). One table of 256 entries, filled once at start-up, and a block update over
// the process-wide running value, which every user presets and complements itself.
#include <cstring>

#include "extract/extract.h"

// A data block of its own; holds nothing until BuildCrcTable fills it.
DWORD CrcTable[256];

namespace {

// Derived from CrcTable by BuildCrcTable: entry i of table t is the CRC step of byte i
// followed by t zero bytes, so that 16 bytes take 16 independent lookups.
DWORD CrcSlices[16][256];

}  // namespace

void BuildCrcTable() {
    for (WORD i = 0; i < 256; ++i) {
        DWORD value = 0;
        WORD data = i;
        for (int bit = 0; bit < 8; ++bit) {
            if ((value ^ data) & 1)
                value = (value >> 1) ^ 0xEDB88320u;
            else
                value >>= 1;
            data >>= 1;
        }
        CrcTable[i] = value;
    }
    for (WORD i = 0; i < 256; ++i) {
        DWORD value = CrcTable[i];
        CrcSlices[0][i] = value;
        for (int t = 1; t < 16; ++t) {
            value = (value >> 8) ^ CrcTable[value & 0xFF];
            CrcSlices[t][i] = value;
        }
    }
}

void UpdateCrc(const BYTE* p, WORD count) {
    DWORD crc = Sfx.RunningCrc;
    // Sixteen bytes at a time (read as little-endian words), then the rest byte by byte;
    // both give the value of the one-table step over every byte in order.
    const BYTE* end = p + count;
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
