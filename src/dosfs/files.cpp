// File handle operations over int 21h: open and create (the long-name open first, the
// classic open as fallback), read, write, seek, close, the file's time stamp, the mapping
// of DOS error codes to errno numbers, the once-taken long-name decision, and the exit.
#include <cstdlib>

#include "dosfs/dosfs.h"

namespace {

constexpr WORD kLongNameUnsupported = 0x7100;
constexpr int kPathCopySize = 260;

// A function call with the registers' usual defaults: nothing set but what the caller sets.
DOSREGS Regs(WORD ax) {
    DOSREGS r{};
    r.ax = ax;
    return r;
}

// One call on a handle (3Fh, 40h, 42h, 3Eh). Every failure of these reads as a bad handle,
// whatever DOS said; DosError keeps what it said.
bool HandleCall(DOSREGS& r, WORD handle) {
    Sfx.DosError = 0;
    r.bx = handle;
    DOS3Call(r);
    if (!r.carry) return true;
    Sfx.DosError = r.ax;
    Sfx.ErrNo = 9;
    return false;
}

}  // namespace

int16_t MapDosError() {
    switch (Sfx.DosError) {
        case 0: Sfx.ErrNo = 0; return 0;
        case 2:
        case 3: Sfx.ErrNo = 2; break;
        case 4: Sfx.ErrNo = 24; break;
        default: Sfx.ErrNo = 13; break;
    }
    return -1;
}

WORD SkipLongNames() {
    if (Sfx.LongNameFirstQuery) {
        Sfx.LongNameFirstQuery = 0;
        if (!(GetWinFlags() & WF_WINNT) && LOWORD(GetVersion()) == 0x0A03) Sfx.LongNameSkip = 1;
    }
    return Sfx.LongNameSkip;
}

int16_t FileOpen(LPCSTR ansiPath, WORD flags) {
    char path[kPathCopySize];
    // A path that the working copy cannot hold is refused as DOS refuses an over-long
    // path: "path not found", which reads as ErrNo 2.
    bool tooLong = lstrlen(ansiPath) >= kPathCopySize;
    if (tooLong) {
        path[0] = 0;
    } else {
        lstrcpy(path, ansiPath);
        AnsiToOem(path, path);
    }
    Sfx.DosError = 0;
    WORD access = flags & OPN_ACCESS_MASK;
    if (access == 3 || (flags & (OPN_APPEND | OPN_EXCLUSIVE | OPN_TEXT)) ||
        ((flags & OPN_TRUNCATE) && access == OPN_READ)) {
        Sfx.ErrNo = 22;
        return -1;
    }
    if (tooLong) {
        Sfx.DosError = 3;
        return MapDosError();
    }
    if (!SkipLongNames()) {
        DOSREGS r = Regs(0x716C);
        r.bx = 0x0040 | access;
        r.cx = 0;
        r.dx = (flags & OPN_TRUNCATE) ? 0x0002 : 0x0001;
        if (flags & OPN_CREATE) r.dx |= 0x0010;
        r.ds = path;
        r.si = 0;
        r.carry = 1;
        DOS3Call(r);
        if (!r.carry) return (int16_t)r.ax;
        if (r.ax != kLongNameUnsupported) {
            Sfx.DosError = r.ax;
            return MapDosError();
        }
    }
    DOSREGS r;
    if (flags & OPN_CREATE) {
        r = Regs(0x3C00);
        r.cx = 0;
    } else {
        r = Regs((WORD)(0x3D00 | access));
    }
    r.ds = path;
    r.dx = 0;
    DOS3Call(r);
    if (r.carry) {
        Sfx.DosError = r.ax;
        return MapDosError();
    }
    WORD handle = r.ax;
    if (flags & OPN_TRUNCATE) {
        FileSeek(handle, 0, 0);
        FileWrite(handle, nullptr, 0);
        if (Sfx.DosError) {
            // The caller gets no handle, so none is left open behind its back.
            DOSREGS c = Regs(0x3E00);
            c.bx = handle;
            DOS3Call(c);
        }
    }
    if (Sfx.DosError == 0) return (int16_t)handle;
    return MapDosError();
}

int16_t FileRead(WORD handle, void* buf, WORD count) {
    DOSREGS r = Regs(0x3F00);
    r.cx = count;
    r.ds = buf;
    if (!HandleCall(r, handle)) return -1;
    return (int16_t)r.ax;
}

int16_t FileWrite(WORD handle, const void* buf, WORD count) {
    DOSREGS r = Regs(0x4000);
    r.cx = count;
    r.ds = const_cast<void*>(buf);
    if (!HandleCall(r, handle)) return -1;
    if (r.ax < count) {
        Sfx.ErrNo = 28;
        return -1;
    }
    return (int16_t)count;
}

LONG FileSeek(WORD handle, LONG offset, int16_t origin) {
    if (origin > 2) {
        Sfx.DosError = 0;
        Sfx.ErrNo = 22;
        return -1;
    }
    DOSREGS r = Regs((WORD)(0x4200 | (BYTE)origin));
    r.cx = HIWORD(offset);
    r.dx = LOWORD(offset);
    if (!HandleCall(r, handle)) return -1;
    return MAKELONG(r.ax, r.dx);
}

int16_t FileClose(WORD handle) {
    DOSREGS r = Regs(0x3E00);
    HandleCall(r, handle);
    return Sfx.DosError == 0 ? 0 : -1;
}

WORD FileSetTime(WORD handle, DWORD dosStamp) {
    DOSREGS r = Regs(0x5701);
    r.bx = handle;
    r.cx = LOWORD(dosStamp);
    r.dx = HIWORD(dosStamp);
    DosInt21(r);
    return r.carry ? LOBYTE(r.ax) : 0;
}

void ProgramExit(WORD code) {
    DOSREGS r = Regs((WORD)(0x4C00 | LOBYTE(code)));
    if (GetWinFlags() & WF_PMODE) {
        DOS3Call(r);
    } else {
        DosInt21(r);
    }
    std::_Exit(LOBYTE(code));  // DOS does not come back from 4Ch
}
