// Drives and folders: select disk (0Eh), current disk (19h), make folder (39h, 7139h),
// change folder (3Bh, 713Bh), current folder (47h), full path name in its short or long
// form (7160h) and volume information (71A0h).
#include <algorithm>
#include <cstring>

#include "platform/dos/dos_internal.h"

namespace w16::dos {
namespace {

[[gnu::cold]] void MakeFolder(DOSREGS& r, Names names) {
    Resolved res = Resolve(Ptr(r.ds, r.dx), names);
    if (res.error) return Fail(r, res.error);
    // An existing name, folder or file, is refused as access denied, as DOS does.
    if (res.last.empty() || res.exists) return Fail(r, ERR_ACCESS_DENIED);
    if (res.badName) return Fail(r, ERR_PATH_NOT_FOUND);
    ExpectCreated(res.parentHost, res.hostName);
    if (int err = host::MakeFolder(res.host)) {
        WORD code = ErrnoToDos(err);
        Unexpect(res.parentHost, res.hostName);
        return Fail(r, code == ERR_FILE_NOT_FOUND ? ERR_PATH_NOT_FOUND : code);
    }
    NoteCreated(res.parentHost, res.hostName, host::Kind::Folder);
    Succeed(r);
}

[[gnu::cold]] void ChangeFolder(DOSREGS& r, Names names) {
    Resolved res = Resolve(Ptr(r.ds, r.dx), names, RESOLVE_PARENT);
    if (res.error) return Fail(r, ERR_PATH_NOT_FOUND);
    std::vector<std::string> parts = res.parent;
    if (!res.last.empty()) {
        if (!res.exists || !res.isDir) return Fail(r, ERR_PATH_NOT_FOUND);
        parts.push_back(res.hostName);
    }
    M().cur[res.drive] = parts;  // the folder's own drive, not necessarily the current one
    Succeed(r);
}

[[gnu::cold]] void CurrentFolder(DOSREGS& r) {
    Machine& m = M();
    int drive = LOBYTE(r.dx) == 0 ? m.curDrive : LOBYTE(r.dx) - 1;
    if (drive < 0 || drive >= kDrives || m.root[drive].empty()) return Fail(r, ERR_INVALID_DRIVE);
    std::string form = *DosFormOf(drive, m.cur[drive], true);
    std::string path = form.substr(3);  // without "X:\"
    // The caller's buffer holds 64 bytes; a deeper folder cannot be given in it.
    if (path.size() > 63) return Fail(r, ERR_PATH_NOT_FOUND);
    std::memcpy(Ptr(r.ds, r.si), path.c_str(), path.size() + 1);
    r.ax = 0x0100;
    Succeed(r);
}

[[gnu::cold]] void FullPathName(DOSREGS& r) {
    BYTE form = LOBYTE(r.cx);
    if (form > 2) return Fail(r, ERR_INVALID_FUNCTION);
    Resolved res = Resolve(Ptr(r.ds, r.si), Names::Long, RESOLVE_PARENT | (form == 0 ? RESOLVE_PATTERN : 0u));
    if (res.error) return Fail(r, res.error);
    std::string out;
    if (form == 0) {
        // The path made full and canonical; its last component need not exist.
        out = *DosFormOf(res.drive, res.parent, false);
        if (!res.last.empty()) {
            if (out.back() != '\\') out += '\\';
            out += TrimLongName(res.last);
        }
    } else {
        if (res.badName) return Fail(r, ERR_FILE_NOT_FOUND);
        if (!res.exists) return Fail(r, ERR_FILE_NOT_FOUND);
        std::vector<std::string> parts = res.parent;
        if (!res.last.empty()) parts.push_back(res.hostName);
        out = *DosFormOf(res.drive, parts, form == 1);
        if (res.trailingSeparator && res.isDir && out.back() != '\\') out += '\\';
    }
    // The result buffer is 260 bytes: a longer form is not given.
    if (out.size() + 1 > 260) return Fail(r, ERR_PATH_NOT_FOUND);
    std::memcpy(Ptr(r.es, r.di), out.c_str(), out.size() + 1);
    r.ax = 0;
    Succeed(r);
}

void VolumeInformation(DOSREGS& r) {
    const char* root = Ptr(r.ds, r.dx);
    BYTE letter = UpperOem((BYTE)root[0]);
    if (letter < 'A' || letter > 'Z' || root[1] != ':' || (root[2] != '\\' && root[2] != '/'))
        return Fail(r, ERR_PATH_NOT_FOUND);
    const std::string& hostRoot = M().root[letter - 'A'];
    if (hostRoot.empty()) return Fail(r, ERR_INVALID_DRIVE);
    // What the host tells of the drive's file system; a host that does not tell has one of
    // long names, Unicode on disk, case preserved.
    std::string name = "FAT";
    WORD flags = 0x4000 | 0x0004 | 0x0002;
    WORD longest = 255;
    host::VolumeInfo(hostRoot, &name, &flags, &longest);
    if (r.es && r.cx) {
        size_t n = std::min<size_t>(r.cx - 1, name.size());
        char* out = Ptr(r.es, r.di);
        std::memcpy(out, name.data(), n);
        out[n] = 0;
    }
    r.bx = flags;
    r.cx = longest;  // longest name
    r.dx = 260;      // longest path, terminator included
    Succeed(r);
}

}  // namespace

bool DirFunction(DOSREGS& r) {
    Machine& m = M();
    switch (HIBYTE(r.ax)) {
        case 0x0E: {
            BYTE d = LOBYTE(r.dx);
            if (d < kDrives && !m.root[d].empty()) m.curDrive = d;
            r.ax = (WORD)((r.ax & 0xFF00) | kDrives);
            Succeed(r);
            return true;
        }
        case 0x19:
            r.ax = (WORD)((r.ax & 0xFF00) | m.curDrive);
            Succeed(r);
            return true;
        case 0x39: MakeFolder(r, Names::Classic); return true;
        case 0x3B: ChangeFolder(r, Names::Classic); return true;
        case 0x47: CurrentFolder(r); return true;
        case 0x71:
            switch (LOBYTE(r.ax)) {
                case 0x39: MakeFolder(r, Names::Long); return true;
                case 0x3B: ChangeFolder(r, Names::Long); return true;
                case 0x60: FullPathName(r); return true;
                case 0xA0: VolumeInformation(r); return true;
                default: return false;
            }
        default: return false;
    }
}

}  // namespace w16::dos
