// lstr* and wsprintf.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/win16.h"

namespace {

// Checks string copying, comparison and formatting where Win16 differs from the C library: null
// pointers, sizes that include the terminating zero, case folding in the Windows character set,
// and integers of 16 bits unless marked long. Where a stray write or a missing zero matters, the
// buffer is filled with 'Z' first.
TEST(Lstr, CopyConcatLength) {
    char buf[32];
    EXPECT_EQ(lstrcpy(buf, "C:\\TEMP"), buf);
    EXPECT_STREQ(lstrcat(buf, "\\X"), "C:\\TEMP\\X");
    EXPECT_EQ(lstrlen(buf), 9);
    EXPECT_EQ(lstrlen(nullptr), 0);
    EXPECT_EQ(lstrcpy(nullptr, "x"), nullptr);
}

TEST(Lstr, CopynKeepsSizeMinusOne) {
    char buf[8];
    std::memset(buf, 'Z', sizeof buf);
    lstrcpyn(buf, "abcdefghij", 5);
    EXPECT_STREQ(buf, "abcd");
    // Size 5 writes indexes 0 to 4, the zero included, so index 5 keeps its fill.
    EXPECT_EQ(buf[5], 'Z');
    lstrcpyn(buf, "ab", 8);
    EXPECT_STREQ(buf, "ab");
    buf[0] = 'Q';
    // Size 0 writes nothing at all, while size 1 below writes just the zero.
    lstrcpyn(buf, "ab", 0);
    EXPECT_EQ(buf[0], 'Q');
    lstrcpyn(buf, "ab", 1);
    EXPECT_EQ(buf[0], 0);
}

TEST(Lstr, CompareIgnoringCaseInTheWindowsSet) {
    // Adding 0x20 is not enough to fold case here: 0x8A and 0x9A are 0x10 apart and 0x9F and 0xFF
    // 0x60, while 0xD7 and 0xF7 are 0x20 apart and no pair.
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"Parvel", "PARVEL", 0},
        {"parvel", "Parvel", 0},
        {"\xC4rger", "\xE4RGER", 0},  // A/a diaeresis
        {"\xC9t\xC9", "\xE9t\xE9", 0},
        {"\x8A", "\x9A", 0},   // S caron
        {"\x9F", "\xFF", 0},   // Y diaeresis
        {"\xD7", "\xF7", -1},  // multiplication and division sign are no pair
        {"abc", "abd", -1},
        {"abc", "ab", 1},
        {"", "", 0},
        {"a", "", 1},
        {"[", "a", -1},  // compared after folding: '[' (0x5B) < 'a'
    };
    for (const Case& c : cases) {
        int r = lstrcmpi(c.a, c.b);
        // Reduces the result to -1, 0 or 1, because only its sign matters: 32 gives 1 - 0 = 1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
    EXPECT_NE(lstrcmp("Parvel", "PARVEL"), 0);
    EXPECT_EQ(lstrcmp("Parvel", "Parvel"), 0);
}

std::string Fmt(const char* fmt, ...) {
    char buf[1100];
    // With the fill, strlen agrees with n only if the formatter wrote its own zero at the right
    // place.
    std::memset(buf, 'Z', sizeof buf);
    va_list ap;
    va_start(ap, fmt);
    int n = wvsprintf(buf, fmt, ap);
    va_end(ap);
    EXPECT_EQ(n, (int)std::strlen(buf));
    return buf;
}

TEST(Wsprintf, TableOfFormats) {
    // Without "l" only the low 16 bits count: 40000 - 65536 = -25536, 70000 - 65536 = 4464. Zero
    // padding goes after the sign, and "-" overrides it. An unknown letter prints as itself, and a
    // lone percent sign at the end disappears.
    struct Case {
        std::string got;
        const char* want;
    } cases[] = {
        {Fmt("%d file(s) unzipped successfully", 3), "3 file(s) unzipped successfully"},
        {Fmt("Error %d running command %s", 2, "setup"), "Error 2 running command setup"},
        {Fmt("%s [%s]", "Parvel Self-Extractor", "X.EXE"), "Parvel Self-Extractor [X.EXE]"},
        {Fmt("%d", -5), "-5"},
        {Fmt("%d", 40000), "-25536"},  // a 16-bit int
        {Fmt("%u", 70000), "4464"},
        {Fmt("%i", 32767), "32767"},
        {Fmt("%x %X", 0xBEEF, 0xBEEF), "beef BEEF"},
        {Fmt("%x", 0x12345), "2345"},
        {Fmt("%ld", (LONG)-100000), "-100000"},
        {Fmt("%li", (LONG)2147483647), "2147483647"},
        {Fmt("%lu", (DWORD)4000000000u), "4000000000"},
        {Fmt("%lx", (DWORD)0xDEADBEEF), "deadbeef"},
        {Fmt("%08lx", (DWORD)0x1A2B), "00001a2b"},
        {Fmt("%08lX", (DWORD)0xCAFE), "0000CAFE"},
        {Fmt("%5d|%-5d|%05d", 42, 42, 42), "   42|42   |00042"},
        {Fmt("%05d", -42), "-0042"},
        {Fmt("%-05d|", 7), "7    |"},
        {Fmt("%8s|%-8s|", "ab", "cd"), "      ab|cd      |"},
        {Fmt("%.3s", "abcdef"), "abc"},
        {Fmt("%.4d", 7), "0007"},
        {Fmt("%#x %#X", 255, 255), "0xff 0XFF"},
        {Fmt("%c%c", 'O', 'K'), "OK"},
        {Fmt("100%%"), "100%"},
        {Fmt("%y"), "y"},
        {Fmt("end%"), "end"},
        {Fmt("%s", (const char*)nullptr), "(null)"},
        {Fmt("%u", 0), "0"},
        {Fmt("%lu", (DWORD)0), "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Wsprintf, OutputIsCutAt1023Characters) {
    std::string big(2000, 'x');
    char buf[1100];
    std::memset(buf, 'Z', sizeof buf);
    // 1023 characters and the zero fill 1024 bytes, so index 1024 must be untouched.
    EXPECT_EQ(wsprintf(buf, "%s", big.c_str()), 1023);
    EXPECT_EQ(std::strlen(buf), 1023u);
    EXPECT_EQ(buf[1024], 'Z');
    // Padding counts towards the limit: the digit would be the 2000th character, so only blanks
    // remain.
    EXPECT_EQ(wsprintf(buf, "%2000d", 1), 1023);
    EXPECT_EQ(buf[1022], ' ');
}

}  // namespace
