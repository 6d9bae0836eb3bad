// The bitmap fonts of the pixel device: glyphs of the Windows character set (0x20 to 0xFF)
// rasterised without anti-aliasing at build time (tools/fontgen) into tables compiled into
// the program, so that nothing is read from a font file at run time.
#pragma once
#include <cstdint>

namespace w16::gdi {

// One glyph: its bitmap (w x h pixels, rows of (w + 7) / 8 bytes, most significant bit
// first) stands `left` pixels right of the pen and `top` rows below the top of the
// character cell; the pen then moves on by `advance`.
struct Glyph {
    uint8_t advance;
    int8_t left;
    int8_t top;
    uint8_t w, h;
    uint8_t at[2];  // offset of the first row in the font's bits, low byte first: a record
                    // of 7 bytes, without the padding a 16-bit field would bring
    unsigned Offset() const { return at[0] | at[1] << 8; }
};

struct BakedFont {
    int em;       // pixels per em: the character height that a negative lfHeight asks for
    int ascent;   // cell rows above the base line
    int descent;  // cell rows below it; ascent + descent is the cell height
    bool bold;
    const Glyph* glyphs;  // 224 glyphs, 0x20 to 0xFF
    const uint8_t* bits;
};

extern const BakedFont kBakedFonts[];
extern const int kBakedFontCount;

}  // namespace w16::gdi
