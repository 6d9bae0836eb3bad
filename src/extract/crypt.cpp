// The traditional ZIP encryption: three 32-bit keys advanced by every plain byte, a keystream
// byte taken from the low 16 bits of key 2, and the one-byte check of an entry's 12-byte
// encryption header.
#include "extract/extract.h"

void InitKeys(LPCSTR password) {
    Sfx.CipherKeys[0] = 0x12345678u;
    Sfx.CipherKeys[1] = 0x23456789u;
    Sfx.CipherKeys[2] = 0x34567890u;
    for (const BYTE* p = reinterpret_cast<const BYTE*>(password); p && *p; ++p) UpdateKeys(*p);
}

void UpdateKeys(BYTE c) {
    DWORD* k = Sfx.CipherKeys;
    k[0] = (k[0] >> 8) ^ CrcTable[(k[0] ^ c) & 0xFF];
    k[1] = k[1] + (k[0] & 0xFF);
    k[1] = k[1] * 134775813u + 1;
    k[2] = (k[2] >> 8) ^ CrcTable[(k[2] ^ (k[1] >> 24)) & 0xFF];
}

BYTE DecryptByte() {
    WORD t = (WORD)((Sfx.CipherKeys[2] & 0xFFFF) | 2);
    DWORD product = (DWORD)t * (DWORD)(t ^ 1);
    return (BYTE)((product >> 8) & 0xFF);
}

int16_t CheckPasswordHeader(const BYTE* header) {
    // Callers ask for the check only while a password is held; without one the keys start
    // from their initial values, as for an empty password.
    InitKeys(Sfx.Password);
    BYTE plain[12];
    for (int i = 0; i < 12; ++i) {
        plain[i] = (BYTE)(header[i] ^ DecryptByte());
        UpdateKeys(plain[i]);
    }
    // With a data descriptor the local header need not hold the CRC: the time's high byte
    // is the check byte then, else the CRC's top byte (both little-endian in the header).
    BYTE expected = Sfx.DataDescriptor ? Sfx.LocalHeader[7] : Sfx.LocalHeader[13];
    return plain[11] == expected ? 0 : -1;
}
