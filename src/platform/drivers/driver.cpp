// Which driver is in use: W16_DRIVER names it; else x11 when DISPLAY names a display that
// opens with the X library; else the console when standard input and output are a
// terminal; else headless. The choice also gives KERNEL the driver's way of
// lending the terminal to a program that WinExec starts.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "platform/drivers/drivers_internal.h"
#include "platform/kernel/kernel_internal.h"

namespace w16::drivers {

namespace {

const Driver*& Active() {
    static const Driver* d = &kHeadless;
    return d;
}

}  // namespace

const Driver& ActiveDriver() { return *Active(); }

void SelectDriver(const std::string& name) {
    const Driver* next = name == "console" ? &kConsole : name == "x11" ? &kX11 : &kHeadless;
    if (next == &kHeadless && name != "headless")
        std::fprintf(stderr, "[w16] unknown driver \"%s\"; using headless\n", name.c_str());
    if (!next->select()) return;
    if (Active() != next) Active()->deselect();
    Active() = next;
    kernel::SetTerminalLender(next->lendTerminal, next->takeTerminalBack);
}

std::string DriverName() { return Active()->name; }

void ConfigureDrivers() {
    SetHeadlessByDefault(false);
    if (const char* d = std::getenv("W16_DRIVER"))
        SelectDriver(d);
    else if (X11Available())
        SelectDriver("x11");
    else if (isatty(0) && isatty(1))
        SelectDriver("console");
    else
        SetHeadlessByDefault(!std::getenv("W16_SCRIPT"));
    if (const char* s = std::getenv("W16_SCRIPT")) {
        FILE* f = std::fopen(s, "rb");
        if (!f) {
            std::fprintf(stderr, "[w16] script: cannot read %s\n", s);
            ScriptReset("");
        } else {
            std::string all;
            char piece[4096];
            for (size_t n; (n = std::fread(piece, 1, sizeof piece, f)) > 0;) all.append(piece, n);
            std::fclose(f);
            ScriptReset(all);
        }
    }
}

void ResetDrivers() {
    kConsole.reset();
    kX11.reset();
    kHeadless.reset();
    Active() = &kHeadless;
    kernel::SetTerminalLender(nullptr, nullptr);
    ScriptReset("");
}

}  // namespace w16::drivers
