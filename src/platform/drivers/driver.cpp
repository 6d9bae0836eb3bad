// Which driver is in use: W16_DRIVER names one of those built for this host; else the host's
// default (a window system when there is one, else the console on a terminal); else
// headless. The choice also gives KERNEL the driver's way of lending the terminal to a
// program that WinExec starts. The platform's log is written from here.
#include <cstdio>
#include <cstdlib>

#include "platform/drivers/drivers_internal.h"
#include "platform/kernel/kernel_host.h"
#include "platform/kernel/kernel_internal.h"
#include "platform/user/input.h"

namespace w16::drivers {

namespace {

const Driver*& Active() {
    static const Driver* d = &kHeadless;
    return d;
}

const Driver* HostDriver(const std::string& name) {
    for (const Driver* const* d = kHostDrivers; *d; ++d)
        if (name == (*d)->name) return *d;
    return nullptr;
}

}  // namespace

bool KnownDriverName(const std::string& name) {
    for (const char* n : {"headless", "console", "x11", "win32"})
        if (name == n) return true;
    return false;
}

namespace {

// The file W16_LOG names, null when it names none.
const char* LogFile() {
    const char* log = kernel::HostVariable("W16_LOG");
    return log && *log ? log : nullptr;
}

}  // namespace

void LogText(const std::string& line) {
    const char* log = LogFile();
    if (FILE* f = log ? kernel::host::OpenFile(log, "ab") : nullptr) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fputc('\n', f);
        std::fclose(f);
        return;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void Notice(const std::string& text) { LogText("[w16] " + text); }

bool LogIsTerminal() { return !LogFile() && StderrIsTerminal(); }

bool QueueTypedChar(unsigned char c, int mods) {
    using namespace w16::user;
    if (c < 0x20 || c == 0x7F) return false;
    if (c < 0x80) {
        bool shift;
        WORD v = CharToVk(c, &shift);
        QueueKey(v, c, (mods & ModAlt) | (shift ? ModShift : 0));
    } else {
        QueueKey(0, c, ModNone);
    }
    return true;
}

const Driver& ActiveDriver() { return *Active(); }

void SelectDriver(const std::string& name) {
    const Driver* next = HostDriver(name);
    if (!next && KnownDriverName(name)) {
        Notice("the " + name + " driver is not built for this system; the driver in use stays");
        return;
    }
    if (!next) {
        Notice("unknown driver \"" + name + "\"; using headless");
        next = &kHeadless;
    }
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
    else if (const Driver* d = DefaultDriver())
        SelectDriver(d->name);
    else
        SetHeadlessByDefault(!kernel::HostVariable("W16_SCRIPT"));
    if (const char* v = kernel::HostVariable("W16_SCRIPT")) {
        const std::string s = v;
        FILE* f = kernel::host::OpenFile(s, "rb");
        if (!f) {
            Notice("script: cannot read " + s);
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
    for (const Driver* const* d = kHostDrivers; *d; ++d) (*d)->reset();
    Active() = &kHeadless;
    kernel::SetTerminalLender(nullptr, nullptr);
    ScriptReset("");
}

}  // namespace w16::drivers
