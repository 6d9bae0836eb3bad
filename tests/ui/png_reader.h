// A small PNG reader for tests: the raw rows (filter byte and RGB) of an 8-bit RGB PNG with
// filter 0, its IDAT chunks inflated with zlib; every chunk's CRC is checked. Empty when
// anything is wrong.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <string>

inline uint32_t PngBe32(const std::string& s, size_t at) {
    return (uint32_t)(unsigned char)s[at] << 24 | (uint32_t)(unsigned char)s[at + 1] << 16 |
           (uint32_t)(unsigned char)s[at + 2] << 8 | (unsigned char)s[at + 3];
}

// Width and height from IHDR, and the inflated rows.
inline std::string InflatePngRows(const std::string& png, int* width = nullptr, int* height = nullptr) {
    if (png.size() < 8 || png.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) != 0) return "";
    std::string idat;
    uint32_t w = 0, h = 0;
    for (size_t at = 8; at + 12 <= png.size();) {
        uint32_t len = PngBe32(png, at);
        if (at + 12 + len > png.size()) return "";
        std::string type = png.substr(at + 4, 4);
        uLong crc = crc32(0, (const Bytef*)png.data() + at + 4, len + 4);
        if (crc != PngBe32(png, at + 8 + len)) return "";
        if (type == "IHDR") {
            w = PngBe32(png, at + 8);
            h = PngBe32(png, at + 12);
            if (png[at + 16] != 8 || png[at + 17] != 2) return "";
        }
        if (type == "IDAT") idat += png.substr(at + 8, len);
        at += 12 + len;
    }
    std::string rows((size_t)h * (1 + 3 * (size_t)w), '\0');
    uLongf n = rows.size();
    if (uncompress((Bytef*)rows.data(), &n, (const Bytef*)idat.data(), idat.size()) != Z_OK ||
        n != rows.size())
        return "";
    if (width) *width = (int)w;
    if (height) *height = (int)h;
    return rows;
}
