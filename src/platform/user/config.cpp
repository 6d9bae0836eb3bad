// USER's part of the machine: its settings (W16_SCREEN, W16_TIMERS, W16_CLOCK,
// W16_LOGPIXELS, W16_DEVICE and, through the drivers, W16_DRIVER and W16_SCRIPT), the C++ API that tests
// use instead, the reset to a fresh machine, InitApp and the headless log.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/codepages.h"
#include "platform/drivers/driver.h"
#include "platform/gdi/pixels.h"
#include "platform/machine.h"
#include "platform/user/user_internal.h"

namespace w16::user {

namespace {

void ResetUser() {
    drivers::ResetDrivers();
    ResetWindows();
    ResetQueue();
    ResetPainting();
    gdi::ResetGdi();
    Config() = Settings{};
    gdi::ResizeScreen(80, 25);
    gdi::UseDevice(gdi::Device::Grid);
}

bool ParseScreen(const char* v, int* cols, int* rows, long most = 1000) {
    char* end = nullptr;
    long c = std::strtol(v, &end, 10);
    if (!end || (*end != 'x' && *end != 'X')) return false;
    long r = std::strtol(end + 1, &end, 10);
    if (!end || *end || c < 1 || r < 1 || c > most || r > most) return false;
    *cols = (int)c;
    *rows = (int)r;
    return true;
}

// W16_DEVICE=pixels: the headless driver draws on the pixel device (a screen of W16_SCREEN
// pixels, 640x480 by default), so that a script can take PNG screenshots. A window
// system's driver takes the pixel device itself; the console shows the grid.
bool WantsPixels() {
    const char* dev = std::getenv("W16_DEVICE");
    return dev && std::strcmp(dev, "pixels") == 0;
}

void ConfigurePixelDevice() {
    const char* dev = std::getenv("W16_DEVICE");
    if (dev && std::strcmp(dev, "pixels") != 0 && std::strcmp(dev, "grid") != 0)
        drivers::Notice(std::string("W16_DEVICE=") + dev + " is not grid or pixels; ignored");
    if (!WantsPixels() || drivers::DriverName() != "headless") return;
    int w = 640, h = 480;
    if (const char* v = std::getenv("W16_SCREEN"); v && !ParseScreen(v, &w, &h, 8192)) {
        drivers::Notice(std::string("W16_SCREEN=") + v + " is not <width>x<height>; 640x480 used");
        w = 640, h = 480;
    }
    gdi::UseDevice(gdi::Device::Pixels, w, h);
    Config().screenExplicit = true;
    RepaintEverything();
}

void ConfigureUser() {
    if (const char* v = std::getenv("W16_SCREEN"); v && !WantsPixels()) {
        int c, r;
        if (ParseScreen(v, &c, &r)) {
            w16::SetScreenSize(c, r);
            Config().screenExplicit = true;
        } else {
            drivers::Notice(std::string("W16_SCREEN=") + v + " is not <cols>x<rows>; ignored");
        }
    }
    if (const char* v = std::getenv("W16_TIMERS")) Config().timerLimit = std::max(0, std::atoi(v));
    if (const char* v = std::getenv("W16_CLOCK")) SetVirtualClock(std::strcmp(v, "virtual") == 0);
    if (const char* v = std::getenv("W16_LOGPIXELS")) {
        int d = std::atoi(v);
        if (d > 0 && d < 10000) gdi::SetLogPixels(d);
    }
    drivers::ConfigureDrivers();
    ConfigurePixelDevice();
}

// Registered from here because every program that uses USER links this file (the clock
// and the settings live in it).
struct Hooks {
    Hooks() {
        w16::AddResetHook(ResetUser);
        w16::AddConfigureHook(ConfigureUser);
        InitClasses();
    }
} hooks;

}  // namespace

Settings& Config() {
    static Settings s;
    return s;
}

bool Headless() { return drivers::DriverName() == "headless"; }

// A window text (Windows character set) as the log writes it: in UTF-8, with the escapes
// that keep it on one line inside double quotes. The five bytes that are no character of
// the Windows set (0x81, 0x8D, 0x8F, 0x90, 0x9D) are written \xHH as control bytes are.
std::string Quote(const char* s) {
    std::string out;
    for (const unsigned char* p = (const unsigned char*)(s ? s : ""); *p; ++p) {
        char32_t u = *p < 0x80 || *p >= 0xA0 ? char32_t(*p) : codepages::kCp1252Range80[*p - 0x80];
        switch (*p) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default:
                if (*p < 0x20 || u == 0) {
                    char b[8];
                    std::snprintf(b, sizeof b, "\\x%02X", *p);
                    out += b;
                } else {
                    codepages::AppendUtf8(out, u);
                }
        }
    }
    return out;
}

void LogLine(const std::string& line) {
    if (Headless()) drivers::Notice(line);
}

}  // namespace w16::user

using namespace w16::user;

BOOL InitApp(HINSTANCE) { return TRUE; }

namespace w16 {

void SetScreenSize(int cols, int rows) {
    gdi::ResizeScreen(std::max(1, std::min(cols, 1000)), std::max(1, std::min(rows, 1000)));
    Config().screenExplicit = true;
    RepaintEverything();
}

void SetTimerLimit(int count) { Config().timerLimit = std::max(0, count); }
void UseVirtualClock(bool on) { SetVirtualClock(on); }
void AdvanceClock(DWORD ms) { AdvanceTime(ms); }
DWORD ClockNow() { return Now(); }
void SetDriver(const std::string& name) { drivers::SelectDriver(name); }
void SetScriptText(const std::string& script) { drivers::ScriptReset(script); }
void SetShiftDown(bool down) { SetStickyShift(down); }

}  // namespace w16
