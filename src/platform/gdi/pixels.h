// The pixel device: the screen as a 32-bit framebuffer, what GDI draws on for a window
// system's driver and for PNG screenshots. Its device units are pixels, and dialog units map
// to them through the dialog font's base units, as on a Windows screen. The character grid
// (grid.h) stays the device of the console and of text screenshots; one of the two is in use.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win16.h"

namespace w16::gdi {

enum class Device { Grid, Pixels };

struct PixelScreen {
    int width = 0, height = 0;
    std::vector<uint32_t> px;  // row after row, each pixel 0x00RRGGBB
    unsigned serial = 0;       // changes with every write
    uint32_t* At(int x, int y) {
        if (x < 0 || y < 0 || x >= width || y >= height) return nullptr;
        return &px[(size_t)y * width + x];
    }
};

Device ActiveDevice();
// Takes the device into use; for the pixel device, a screen of width x height pixels, all
// of it changed. The grid keeps its own size (ResizeScreen).
void UseDevice(Device d, int width = 0, int height = 0);
PixelScreen& Pixels();
// Marks a rectangle of the pixel screen as changed (clipped to the screen).
void Damage(const RECT& r);
// The changed rectangles since the last call, for a driver to show; none left after it.
std::vector<RECT> TakeDamage();
// The screen as the bytes of a PNG file (RGB, uncompressed Deflate blocks).
std::string EncodePng(const PixelScreen& p);

}  // namespace w16::gdi
