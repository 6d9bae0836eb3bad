// Long names, paths and directories over int 21h: whether drive C has long names, whether
// a path exists, making and changing directories, moving to a folder, and the short and
// long forms of a path. Each long-name call is tried first unless long names are skipped,
// and the classic function follows when DOS reports the long-name one unsupported.
#include <cstring>

#include "dosfs/dosfs.h"

namespace {

constexpr WORD kLongNameUnsupported = 0x7100;
constexpr int kPathCopySize = 260;
constexpr int kDtaSize = 43;
// The probe finds hidden and system files as well as ordinary ones: a file that exists is
// one that creating the output file would empty, whatever its attributes, so it must not
// escape the question before overwriting. The long-name search finds folders too.
constexpr WORD kProbeClassicAttributes = 0x0006;                         // hidden, system
constexpr WORD kProbeLongAttributes = 0x0010 | kProbeClassicAttributes;  // and folders

// Copies a path into a 260-byte working copy. A path that does not fit is refused the
// way DOS refuses an over-long path: "path not found" (ErrNo 2 once mapped).
bool CopyPath(char* copy, LPCSTR path) {
    if (lstrlen(path) >= kPathCopySize) {
        copy[0] = 0;
        Sfx.DosError = 3;
        return false;
    }
    lstrcpy(copy, path);
    return true;
}

}  // namespace

WORD VolumeHasLongNames() {
    char root[16] = "C:\\";
    char fsName[16] = {};
    DOSREGS r{};
    r.ax = 0x71A0;
    r.ds = root;
    r.dx = 0;
    r.es = fsName;
    r.di = 0;
    r.cx = sizeof fsName;
    r.carry = 1;
    DosInt21(r);
    return (!r.carry && (r.bx & 0x4000)) ? 1 : 0;
}

int16_t ProbePath(LPCSTR path) {
    char copy[kPathCopySize];
    Sfx.DosError = 0;
    if (!CopyPath(copy, path)) return MapDosError();
    if (!SkipLongNames()) {
        DOSREGS r{};
        r.ax = 0x714E;
        r.cx = kProbeLongAttributes;
        r.si = 0;
        r.ds = copy;
        r.dx = 0;
        r.es = Sfx.ProbeRecord;
        r.di = 0;
        r.carry = 1;
        DOS3Call(r);
        if (!r.carry) {
            DOSREGS c{};
            c.ax = 0x71A1;
            c.bx = r.ax;
            c.carry = 1;
            DOS3Call(c);
            return MapDosError();
        }
        if (r.ax != kLongNameUnsupported) {
            Sfx.DosError = r.ax;
            return MapDosError();
        }
    }
    BYTE area[kDtaSize] = {};
    DOSREGS g{};
    g.ax = 0x2F00;
    DOS3Call(g);
    char* saved = static_cast<char*>(g.es) + g.bx;
    DOSREGS s{};
    s.ax = 0x1A00;
    s.ds = area;
    s.dx = 0;
    DOS3Call(s);
    DOSREGS f{};
    f.ax = 0x4E00;
    f.cx = kProbeClassicAttributes;
    f.ds = copy;
    f.dx = 0;
    DOS3Call(f);
    if (f.carry) Sfx.DosError = f.ax;
    DOSREGS back{};
    back.ax = 0x1A00;
    back.ds = saved;
    back.dx = 0;
    DOS3Call(back);
    return MapDosError();
}

int16_t DosPathCall(LPCSTR path, BYTE function) {
    WORD skip = SkipLongNames();
    Sfx.ErrNo = 0;
    Sfx.DosError = 0;
    char copy[kPathCopySize];
    if (!CopyPath(copy, path)) return MapDosError();
    if (!skip) {
        DOSREGS r{};
        r.ax = (WORD)(0x7100 | function);
        r.ds = copy;
        r.dx = 0;
        r.carry = 1;
        DOS3Call(r);
        if (!r.carry) return MapDosError();
        if (r.ax != kLongNameUnsupported) {
            Sfx.DosError = r.ax;
            return MapDosError();
        }
    }
    DOSREGS r{};
    r.ax = (WORD)(function << 8);
    r.ds = copy;
    r.dx = 0;
    DOS3Call(r);
    if (r.carry) Sfx.DosError = r.ax;
    return MapDosError();
}

int16_t MakeDir(LPCSTR path) {
    int16_t result = DosPathCall(path, 0x39);
    // DOS refuses an existing directory as access denied: it counts as made.
    if (Sfx.ErrNo == 13) return 0;
    return result;
}

int16_t ChangeDir(LPCSTR path) { return DosPathCall(path, 0x3B); }

int16_t ChangeToFolder(LPSTR folder) {
    int len = lstrlen(folder);
    // A drive root keeps its backslash: "X:" alone would name the drive's current folder,
    // not its root.
    bool isRoot = len == 3 && folder[1] == ':';
    bool removed = false;
    if (len > 0 && folder[len - 1] == '\\' && !isRoot) {
        folder[len - 1] = 0;
        removed = true;
    }
    DOSREGS r{};
    r.ax = 0x0E00;
    r.dx = (BYTE)((folder[0] & ~0x20) - 0x41);
    DosInt21(r);
    int16_t result = ChangeDir(folder);
    if (removed) folder[len - 1] = '\\';
    return result;
}

void ConvertPathForm(LPSTR dst, LPCSTR src, WORD form) {
    char result[kPathCopySize];
    result[0] = 0;
    if (!SkipLongNames()) {
        DOSREGS r{};
        r.ax = 0x7160;
        r.cx = (BYTE)form;  // CL the form, CH 0
        r.ds = const_cast<char*>(src);
        r.si = 0;
        r.es = result;
        r.di = 0;
        r.carry = 1;
        DOS3Call(r);
    }
    if (result[0]) {
        result[kPathCopySize - 1] = 0;
        lstrcpy(dst, result);
    } else if (dst != src) {
        // The destination holds 260 bytes: a longer source is cut to fit.
        lstrcpyn(dst, src, kPathCopySize);
    }
}

void ToShortPath(LPSTR dst, LPCSTR src) { ConvertPathForm(dst, src, 1); }
void ToLongPath(LPSTR dst, LPCSTR src) { ConvertPathForm(dst, src, 2); }
