// The pixel device's baked fonts: each glyph's record leads to its own rows, though the
// generator stores rows shared by several glyphs only once.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/gdi/fonts.h"

namespace {

using w16::gdi::BakedFont;
using w16::gdi::Glyph;
using w16::gdi::kBakedFontCount;
using w16::gdi::kBakedFonts;

const Glyph& GlyphOf(const BakedFont& f, unsigned char c) { return f.glyphs[c - 0x20]; }

// A glyph as drawn: its place in the cell, its size and its rows.
std::string Drawn(const BakedFont& f, unsigned char c) {
    const Glyph& g = GlyphOf(f, c);
    std::string s = {(char)g.left, (char)g.top, (char)g.w, (char)g.h};
    s.append((const char*)f.bits + g.Offset(), (size_t)g.h * ((g.w + 7) / 8));
    return s;
}

// Letters and digits all look different, in every size and weight (but for the lower-case
// L, which a sans-serif face draws as the capital I): a record that led to rows of another
// glyph would make two of them alike.
TEST(BakedFonts, LettersAndDigitsAreDrawnEachItsOwnWay) {
    ASSERT_EQ(kBakedFontCount, 6);
    const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz0123456789";
    for (int i = 0; i < kBakedFontCount; ++i) {
        const BakedFont& f = kBakedFonts[i];
        std::set<std::string> seen;
        for (char c : chars) {
            const Glyph& g = GlyphOf(f, (unsigned char)c);
            EXPECT_GT(g.w, 0) << "font " << i << " '" << c << "'";
            EXPECT_GT(g.h, 0) << "font " << i << " '" << c << "'";
            EXPECT_LE(g.top + g.h, f.ascent + f.descent) << "font " << i << " '" << c << "'";
            EXPECT_TRUE(seen.insert(Drawn(f, (unsigned char)c)).second) << "font " << i << " '" << c << "'";
        }
    }
}

// Characters the face has no glyph for (0x81, 0x8D, 0x8F, 0x90 and 0x9D are unassigned in
// the Windows character set) are drawn as the question mark; a blank puts no ink down.
TEST(BakedFonts, CharactersWithoutAGlyphAreDrawnAsTheQuestionMark) {
    for (int i = 0; i < kBakedFontCount; ++i) {
        const BakedFont& f = kBakedFonts[i];
        for (unsigned char c : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
            EXPECT_EQ(Drawn(f, c), Drawn(f, '?')) << "font " << i << " char " << (int)c;
        EXPECT_EQ(Drawn(f, ' ').substr(4).find_first_not_of('\0'), std::string::npos) << "font " << i;
        EXPECT_GT(GlyphOf(f, ' ').advance, 0) << "font " << i;
    }
}

}  // namespace
