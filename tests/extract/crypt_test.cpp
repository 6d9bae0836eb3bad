// The traditional decryption: the keystream against an independent implementation of the
// published algorithm, and the password check of entries encrypted by Info-ZIP zip and by
// 7-Zip.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "extract/extract.h"

namespace {

// The cipher as the ZIP application note publishes it, over zlib's CRC table.
struct ReferenceCipher {
    uint32_t k0 = 0x12345678, k1 = 0x23456789, k2 = 0x34567890;
    const z_crc_t* crc = get_crc_table();
    explicit ReferenceCipher(const std::string& password) {
        for (unsigned char c : password) Update(c);
    }
    void Update(uint8_t c) {
        k0 = crc[(k0 ^ c) & 0xFF] ^ (k0 >> 8);
        k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
        k2 = crc[(k2 ^ (k1 >> 24)) & 0xFF] ^ (k2 >> 8);
    }
    uint8_t Stream() const {
        uint16_t t = (uint16_t)(k2 | 2);
        return (uint8_t)(((uint32_t)t * (uint32_t)(t ^ 1)) >> 8);
    }
    uint8_t Encrypt(uint8_t plain) {
        uint8_t c = plain ^ Stream();
        Update(plain);
        return c;
    }
};

class CryptTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSfxState();
        BuildCrcTable();
    }
    void SetLocalHeader(const std::vector<BYTE>& zip) {
        std::memcpy(Sfx.LocalHeader, zip.data() + 4, 26);
        Sfx.DataDescriptor = (Sfx.LocalHeader[2] & 0x08) ? 1 : 0;
    }
    std::string password_;
};

TEST_F(CryptTest, KeystreamFollowsThePublishedAlgorithm) {
    const std::string passwords[] = {"", "a", "secret", "p\xE4\xDF w\xF6rd 1995", std::string(254, 'x')};
    std::mt19937 rng(5);
    for (const std::string& pw : passwords) {
        InitKeys(pw.c_str());
        ReferenceCipher ref(pw);
        EXPECT_EQ(Sfx.CipherKeys[0], ref.k0);
        EXPECT_EQ(Sfx.CipherKeys[1], ref.k1);
        EXPECT_EQ(Sfx.CipherKeys[2], ref.k2);
        for (int i = 0; i < 5000; ++i) {
            BYTE plain = (BYTE)rng();
            BYTE cipher = ref.Encrypt(plain);
            BYTE got = (BYTE)(cipher ^ DecryptByte());
            ASSERT_EQ(got, plain) << "byte " << i;
            UpdateKeys(got);
        }
    }
}

TEST_F(CryptTest, EmptyPasswordKeepsTheInitialKeys) {
    InitKeys("");
    EXPECT_EQ(Sfx.CipherKeys[0], 0x12345678u);
    EXPECT_EQ(Sfx.CipherKeys[1], 0x23456789u);
    EXPECT_EQ(Sfx.CipherKeys[2], 0x34567890u);
}

// A header made with the reference cipher, checked by the CRC's top byte or, with a data
// descriptor, by the time's high byte.
TEST_F(CryptTest, CheckByteComesFromTheCrcOrFromTheTime) {
    for (int descriptor : {0, 1}) {
        Sfx.LocalHeader[6] = 0x5C;  // time 0x485C
        Sfx.LocalHeader[7] = 0x48;
        Sfx.LocalHeader[10] = 0x3B;  // CRC 0xDF8A7C3B
        Sfx.LocalHeader[11] = 0x7C;
        Sfx.LocalHeader[12] = 0x8A;
        Sfx.LocalHeader[13] = 0xDF;
        Sfx.DataDescriptor = (WORD)descriptor;
        BYTE check = descriptor ? 0x48 : 0xDF;
        char pw[] = "right";
        ReferenceCipher ref(pw);
        BYTE header[12];
        for (int i = 0; i < 11; ++i) header[i] = ref.Encrypt((BYTE)(17 * i + 3));
        header[11] = ref.Encrypt(check);
        Sfx.Password = pw;
        EXPECT_EQ(CheckPasswordHeader(header), 0);
        // The keys now continue into the data.
        BYTE data = ref.Encrypt('D');
        EXPECT_EQ((BYTE)(data ^ DecryptByte()), 'D');

        char wrong[] = "wrong";  // its decrypted check byte differs for this header
        ReferenceCipher other(wrong);
        BYTE last = 0;
        for (int i = 0; i < 12; ++i) {
            last = (BYTE)(header[i] ^ other.Stream());
            other.Update(last);
        }
        ASSERT_NE(last, check);
        Sfx.Password = wrong;
        EXPECT_EQ(CheckPasswordHeader(header), -1);
    }
}

std::vector<BYTE> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(f), {});
}

// An entry stored by a real ZIP tool under a password: its header passes the check and
// its data decrypts to the file's bytes.
TEST_F(CryptTest, EntriesOfRealToolsDecrypt) {
    std::string dir = testing::TempDir() + "sfx_crypt_fixture";
    std::string content = "The quick brown fox, encrypted by a real tool.\n";
    ASSERT_EQ(std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);
    { std::ofstream(dir + "/f.txt", std::ios::binary) << content; }
    struct Tool {
        const char* name;
        std::string command;
        bool descriptor;  // zip sets flag bit 3 (and checks by the time), 7-Zip does not
    } tools[] = {
        {"zip", "cd '" + dir + "' && zip -q -0 -P 'pa55 w0rd' zip.zip f.txt", true},
        {"7z", "cd '" + dir + "' && 7z a -tzip -mx=0 -mem=ZipCrypto '-ppa55 w0rd' 7z.zip f.txt >/dev/null",
         false},
    };
    for (const Tool& t : tools) {
        SCOPED_TRACE(t.name);
        ASSERT_EQ(std::system(t.command.c_str()), 0);
        std::vector<BYTE> zip = ReadFile(dir + "/" + t.name + ".zip");
        ASSERT_GT(zip.size(), 30u + 5 + 12);
        SetLocalHeader(zip);
        EXPECT_EQ(Sfx.DataDescriptor, t.descriptor ? 1 : 0);
        size_t nameLen = zip[26] | (zip[27] << 8), extraLen = zip[28] | (zip[29] << 8);
        const BYTE* data = zip.data() + 30 + nameLen + extraLen;
        char pw[] = "pa55 w0rd";
        Sfx.Password = pw;
        ASSERT_EQ(CheckPasswordHeader(data), 0);
        std::string plain;
        for (size_t i = 0; i < content.size(); ++i) {
            BYTE p = (BYTE)(data[12 + i] ^ DecryptByte());
            UpdateKeys(p);
            plain += (char)p;
        }
        EXPECT_EQ(plain, content);
    }
}

}  // namespace
