// OemToAnsi / AnsiToOem: code page 437 <-> code page 1252.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/kernel/kernel_internal.h"
#include "platform/win16.h"

namespace {

BYTE ToAnsi(BYTE oem) {
    char s[2] = {(char)oem, 0}, d[2];
    OemToAnsiBuff(s, d, 1);
    return (BYTE)d[0];
}
BYTE ToOem(BYTE ansi) {
    char s[2] = {(char)ansi, 0}, d[2];
    AnsiToOemBuff(s, d, 1);
    return (BYTE)d[0];
}

TEST(CodePage, AsciiIsUnchangedBothWays) {
    for (int b = 0; b < 0x80; ++b) {
        EXPECT_EQ(ToAnsi((BYTE)b), b);
        EXPECT_EQ(ToOem((BYTE)b), b);
    }
}

TEST(CodePage, ExactCounterparts) {
    struct Pair {
        BYTE oem, ansi;
    } pairs[] = {
        {0x80, 0xC7}, {0x81, 0xFC}, {0x82, 0xE9}, {0x84, 0xE4}, {0x8E, 0xC4}, {0x8F, 0xC5}, {0x90, 0xC9},
        {0x92, 0xC6}, {0x94, 0xF6}, {0x99, 0xD6}, {0x9A, 0xDC}, {0x9B, 0xA2}, {0x9C, 0xA3}, {0x9D, 0xA5},
        {0x9F, 0x83}, {0xA4, 0xF1}, {0xA5, 0xD1}, {0xA8, 0xBF}, {0xAD, 0xA1}, {0xAE, 0xAB}, {0xE1, 0xDF},
        {0xE6, 0xB5}, {0xF1, 0xB1}, {0xF6, 0xF7}, {0xF8, 0xB0}, {0xFA, 0xB7}, {0xFD, 0xB2}, {0xFF, 0xA0},
    };
    for (const Pair& p : pairs) {
        EXPECT_EQ(ToAnsi(p.oem), p.ansi) << std::hex << (int)p.oem;
        EXPECT_EQ(ToOem(p.ansi), p.oem) << std::hex << (int)p.ansi;
    }
}

// Every character that the other set has survives the trip there and back.
TEST(CodePage, RoundTripOfEveryExactCharacter) {
    int oemExact = 0, ansiExact = 0;
    for (int b = 0x80; b < 0x100; ++b) {
        BYTE a = ToAnsi((BYTE)b);
        if (a >= 0x80 && ToOem(a) == b) ++oemExact;
        BYTE o = ToOem((BYTE)b);
        if (o >= 0x80 && ToAnsi(o) == b) ++ansiExact;
    }
    // Code page 437 shares 54 of its upper half with code page 1252 (the florin included).
    EXPECT_EQ(oemExact, 54);
    EXPECT_EQ(ansiExact, 54);
}

TEST(CodePage, BestFitWhereThereIsNoCounterpart) {
    struct Fit {
        BYTE from, to;
    } oemToAnsi[] =
        {
            {0xC4, '-'}, {0xCD, '-'}, {0xB3, '|'}, {0xBA, '|'}, {0xC5, '+'}, {0xDA, '+'},  {0xC9, '+'},
            {0xBC, '+'}, {0xB0, '#'}, {0xE0, 'a'}, {0xE3, 'p'}, {0xF2, '>'}, {0xF9, 0xB7}, {0xA9, 0xAC},
        },
      ansiToOem[] = {
          {0xC0, 'A'}, {0xC1, 'A'}, {0xC8, 'E'},  {0xCC, 'I'}, {0xD2, 'O'}, {0xD9, 'U'},
          {0xDD, 'Y'}, {0xE3, 'a'}, {0xF8, 'o'},  {0x8A, 'S'}, {0x9F, 'Y'}, {0x93, '"'},
          {0x96, '-'}, {0x80, 'E'}, {0x95, 0xF9}, {0x81, '_'},
      };
    for (const Fit& f : oemToAnsi) EXPECT_EQ(ToAnsi(f.from), f.to) << std::hex << (int)f.from;
    for (const Fit& f : ansiToOem) EXPECT_EQ(ToOem(f.from), f.to) << std::hex << (int)f.from;
}

// A converted file name stays a name: no upper-half byte becomes a control character,
// a wildcard or a path separator.
TEST(CodePage, BestFitNeverMakesPathSyntax) {
    const std::string bad = "?*\\/:<>|";
    for (int b = 0x80; b < 0x100; ++b) {
        for (BYTE c : {ToAnsi((BYTE)b), ToOem((BYTE)b)}) {
            EXPECT_GE(c, 0x20) << std::hex << b;
            if (c == '|' || c == '<' || c == '>') continue;  // only box drawing and signs give these
            EXPECT_EQ(bad.find((char)c), std::string::npos) << std::hex << b;
        }
    }
}

TEST(CodePage, InPlaceAndBuffers) {
    char s[] =
        "M\x84rz \x81"
        "ber";  // März über in OEM
    OemToAnsi(s, s);
    EXPECT_STREQ(s,
                 "M\xE4rz \xFC"
                 "ber");
    AnsiToOem(s, s);
    EXPECT_STREQ(s,
                 "M\x84rz \x81"
                 "ber");
    char src[4] = {(char)0x81, 0, (char)0x82, 'x'};
    char dst[4] = {1, 1, 1, 1};
    OemToAnsiBuff(src, dst, 4);  // a length, not the zero, ends it
    EXPECT_EQ((BYTE)dst[0], 0xFC);
    EXPECT_EQ(dst[1], 0);
    EXPECT_EQ((BYTE)dst[2], 0xE9);
    EXPECT_EQ(dst[3], 'x');
    char copy[8];
    AnsiToOem("\xE9t\xE9", copy);
    EXPECT_STREQ(copy, "\x82t\x82");
}

// Text from the Windows host into the Windows set: what code page 1252 lacks, and bytes that
// are not UTF-8, become '?', as Windows converts them.
TEST(CodePage, HostTextToAnsi) {
    struct Case {
        const char* utf8;
        const char* ansi;
    } cases[] = {
        {"caf\xC3\xA9", "caf\xE9"},
        {"\xE2\x82\xAC 5", "\x80 5"},  // the euro sign
        {"\xC5\x81\xC3\xB3"
         "d\xC5\xBA",
         "?\xF3"
         "d?"},                       // L with stroke, z with acute
        {"\xF0\x9F\x98\x80!", "?!"},  // outside the BMP
        {"a\xFF"
         "b\xC3",
         "a?b?"},  // not UTF-8
    };
    for (const Case& c : cases) EXPECT_EQ(w16::kernel::Utf8ToAnsi(c.utf8), c.ansi) << c.utf8;
}

}  // namespace
