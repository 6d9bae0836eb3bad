// The pixel screen as a PNG file: 8-bit RGB, filter 0 on every row, the image data in
// stored (uncompressed) Deflate blocks inside a zlib stream, with the CRC-32 and Adler-32
// computed here, so that the program needs no compression library.
#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/gdi/pixels.h"

namespace w16::gdi {

namespace {

uint32_t Crc32(const std::string& s, size_t from) {
    static uint32_t table[256];
    if (!table[1]) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
    }
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = from; i < s.size(); ++i) c = table[(c ^ (unsigned char)s[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void Be32(std::string& out, uint32_t v) {
    for (int sh = 24; sh >= 0; sh -= 8) out.push_back((char)(v >> sh));
}

void Chunk(std::string& out, const char* type, const std::string& data) {
    Be32(out, (uint32_t)data.size());
    size_t from = out.size();
    out += type;
    out += data;
    Be32(out, Crc32(out, from));
}

}  // namespace

std::string EncodePng(const PixelScreen& p) {
    std::string raw;
    raw.reserve((size_t)p.height * (1 + 3 * (size_t)p.width));
    for (int y = 0; y < p.height; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < p.width; ++x) {
            uint32_t c = p.px[(size_t)y * p.width + x];
            raw.push_back((char)(c >> 16));
            raw.push_back((char)(c >> 8));
            raw.push_back((char)c);
        }
    }
    std::string z = "\x78\x01";  // zlib header: Deflate, 32 KiB window, no dictionary
    const size_t kBlock = 65535;
    size_t at = 0;
    do {
        size_t n = std::min(kBlock, raw.size() - at);
        bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0);  // a stored block
        z.push_back((char)(n & 0xFF));
        z.push_back((char)(n >> 8));
        z.push_back((char)(~n & 0xFF));
        z.push_back((char)((~n >> 8) & 0xFF));
        z.append(raw, at, n);
        at += n;
    } while (at < raw.size());
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    Be32(z, (b << 16) | a);

    std::string out = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    Be32(ihdr, (uint32_t)p.width);
    Be32(ihdr, (uint32_t)p.height);
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, Deflate, filter 0, no interlace
    Chunk(out, "IHDR", ihdr);
    Chunk(out, "IDAT", z);
    Chunk(out, "IEND", "");
    return out;
}

}  // namespace w16::gdi
