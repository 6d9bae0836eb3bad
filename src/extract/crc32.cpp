// CRC-32 of the ZIP format: the reflected CRC of polynomial 0x04C11DB7 (shift constant
// 0xEDB88320). One table of 256 entries, filled once at start-up, and a block update over
// the process-wide running value, which every user presets and complements itself.
#include <cstring>

#include "extract/extract.h"

// A data block of its own; holds nothing until BuildCrcTable fills it.
DWORD CrcTable[256];

namespace {

// Derived from CrcTable by BuildCrcTable: entry i of table t is the CRC step of byte i
// followed by t zero bytes, so that eight bytes take eight lookups and no shifts between.
DWORD CrcSlices[8][256];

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
        for (int t = 1; t < 8; ++t) {
            value = (value >> 8) ^ CrcTable[value & 0xFF];
            CrcSlices[t][i] = value;
        }
    }
}

void UpdateCrc(const BYTE* p, WORD count) {
    DWORD crc = Sfx.RunningCrc;
    // Eight bytes at a time (read as two little-endian words), then the rest byte by byte;
    // both give the value of the one-table step over every byte in order.
    const BYTE* end = p + count;
    while (end - p >= 8) {
        DWORD low, high;
        std::memcpy(&low, p, 4);
        std::memcpy(&high, p + 4, 4);
        low ^= crc;
        crc = CrcSlices[7][low & 0xFF] ^ CrcSlices[6][(low >> 8) & 0xFF] ^ CrcSlices[5][(low >> 16) & 0xFF] ^
              CrcSlices[4][low >> 24] ^ CrcSlices[3][high & 0xFF] ^ CrcSlices[2][(high >> 8) & 0xFF] ^
              CrcSlices[1][(high >> 16) & 0xFF] ^ CrcSlices[0][high >> 24];
        p += 8;
    }
    for (; p < end; ++p) crc = (crc >> 8) ^ CrcTable[(crc ^ *p) & 0xFF];
    Sfx.RunningCrc = crc;
}
