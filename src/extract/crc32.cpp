// CRC-32 of the ZIP format: the reflected CRC of polynomial 0x04C11DB7 (shift constant
// 0xEDB88320). One table of 256 entries, filled once at start-up, and a block update over
// the process-wide running value, which every user presets and complements itself.
#include "extract/extract.h"

// A data block of its own; holds nothing until BuildCrcTable fills it.
DWORD CrcTable[256];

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
}

void UpdateCrc(const BYTE* p, WORD count) {
    DWORD crc = Sfx.RunningCrc;
    for (WORD i = 0; i < count; ++i) crc = (crc >> 8) ^ CrcTable[(crc ^ p[i]) & 0xFF];
    Sfx.RunningCrc = crc;
}
