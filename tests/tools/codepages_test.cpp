// The builder judges names with the shared code-page helpers; the self-extractor converts
// and compares them with the platform's KEYBOARD and DOS code. Both must agree on every
// byte, or the builder lets through names that do not come back (or refuses good ones).
#include <gtest/gtest.h>

#include <string>

#include "base/codepages.h"
#include "base/utf16.h"
#include "platform/dos/dos_internal.h"
#include "platform/win16.h"

namespace {

TEST(CodePages, RoundTripThroughTheWindowsSetAgreesWithTheKeyboardConversions) {
    int survivors = 0;
    for (int b = 1; b < 256; ++b) {
        char oem[2] = {char(b), 0}, ansi[2], back[2];
        OemToAnsi(oem, ansi);
        AnsiToOem(ansi, back);
        bool same = back[0] == oem[0];
        EXPECT_EQ(codepages::Cp437SurvivesAnsi((unsigned char)b), same) << "byte " << b;
        survivors += same;
    }
    // Greek letters, box drawing and a few signs take a look-alike on the way.
    EXPECT_FALSE(codepages::Cp437SurvivesAnsi(0xE4));  // capital sigma
    EXPECT_FALSE(codepages::Cp437SurvivesAnsi(0xC9));  // a box corner
    EXPECT_TRUE(codepages::Cp437SurvivesAnsi(0x82));   // e acute
    EXPECT_GT(survivors, 127 + 40);
}

TEST(CodePages, UpperCaseAndForbiddenCharactersAgreeWithTheDosMachine) {
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(codepages::UpperCp437((unsigned char)b), w16::dos::UpperOem((BYTE)b)) << "byte " << b;
        std::string name = std::string("a") + char(b) + "b";
        bool forbidden = codepages::ForbiddenInDosName((unsigned char)b);
        if (b != 0) { EXPECT_EQ(w16::dos::ValidLongName(name), !forbidden) << "byte " << b; }
    }
    EXPECT_EQ(w16::dos::TrimLongName("trail."), "trail");  // why trailing dots are refused
}

TEST(Utf16, EveryNameComesBackAndBadBytesBecomeTheReplacementCharacter) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"plain.txt", u"plain.txt"},
        {"caf\xc3\xa9 \xe2\x82\xac", u"caf\u00e9 \u20ac"},
        {"\xf0\x9f\x98\x80", u"\U0001F600"},                        // outside the BMP: a surrogate pair
        {"\xed\xa0\x80x", std::u16string{(char16_t)0xD800, u'x'}},  // a lone surrogate
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf16::FromUtf8(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(utf16::ToUtf8(c.utf16), c.utf8) << c.utf8;
    }
    EXPECT_EQ(utf16::FromUtf8("a\xff\xc3"), u"a\uFFFD\uFFFD");          // not UTF-8, cut short
    EXPECT_EQ(utf16::FromUtf8("\xe0\x80\xaf"), u"\uFFFD\uFFFD\uFFFD");  // an overlong form
}

}  // namespace
