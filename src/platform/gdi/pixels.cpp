// The pixel device's screen and its record of changed rectangles. Drawing onto it is GDI's
// (gdi.cpp); showing it is the driver's.
#include "platform/gdi/pixels.h"

#include <algorithm>

namespace w16::gdi {

namespace {

Device g_device = Device::Grid;
PixelScreen g_pixels;
std::vector<RECT> g_damage;

}  // namespace

Device ActiveDevice() { return g_device; }

void UseDevice(Device d, int width, int height) {
    g_device = d;
    if (d != Device::Pixels) return;
    width = std::min(width, 8192);
    height = std::min(height, 8192);
    g_pixels.width = std::max(0, width);
    g_pixels.height = std::max(0, height);
    g_pixels.px.assign((size_t)g_pixels.width * g_pixels.height, 0);
    ++g_pixels.serial;
    g_damage.clear();
    Damage(RECT{0, 0, (int16_t)g_pixels.width, (int16_t)g_pixels.height});
}

PixelScreen& Pixels() { return g_pixels; }

void Damage(const RECT& r) {
    RECT c{(int16_t)std::max<int>(r.left, 0), (int16_t)std::max<int>(r.top, 0),
           (int16_t)std::min<int>(r.right, g_pixels.width),
           (int16_t)std::min<int>(r.bottom, g_pixels.height)};
    if (c.left >= c.right || c.top >= c.bottom) return;
    ++g_pixels.serial;
    g_damage.push_back(c);
}

std::vector<RECT> TakeDamage() {
    std::vector<RECT> out;
    out.swap(g_damage);
    return out;
}

}  // namespace w16::gdi
