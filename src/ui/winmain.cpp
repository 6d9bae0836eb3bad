// The life of the process: the task start-up, WinMain, the command line, the optional 3-D
// controls library and the shutdown.
#include <cstring>

#include "dosfs/dosfs.h"
#include "extract/extract.h"
#include "ui/ui.h"
#include "ui/ui_private.h"

namespace {

const char kCtl3dV2[] = "CTL3DV2.DLL";
const char kCtl3d[] = "CTL3D.DLL";
const char kAutoSubclass[] = "Ctl3dAutoSubclass";
const char kRegister[] = "Ctl3dRegister";
const char kUnregister[] = "Ctl3dUnregister";

// The library's entries take the instance handle; their results are not used.
typedef BOOL (*Ctl3dEntry)(HINSTANCE);

void CallCtl3d(FARPROC entry, HINSTANCE inst) {
    if (entry) reinterpret_cast<Ctl3dEntry>(entry)(inst);
}

// The version word that Windows 95 reports to 16-bit programs (3.95).
const WORD kWindows95Version = 0x5F03;

// A global block for the life of the process: fixed, zero-filled and locked.
char* AllocFixedBlock(DWORD size) {
    HGLOBAL h = GlobalAlloc(GPTR, size);
    if (!h) return nullptr;
    char* p = static_cast<char*>(GlobalLock(h));
    if (!p) GlobalFree(h);
    return p;
}

void FreeFixedBlock(char*& p) {
    if (!p) return;
    HGLOBAL h = GlobalHandle(p);
    GlobalUnlock(h);
    GlobalFree(h);
    p = nullptr;
}

// ToLongPath with a separate source buffer, whatever the path layer does with overlap.
void ToLongPathInPlace(LPSTR path, size_t size) {
    char copy[262];
    lstrcpyn(copy, path, (int)sizeof copy);
    ToLongPath(path, copy);
    path[size - 1] = 0;
}

void FreeLocalBuffer(HLOCAL& block, BYTE*& address) {
    if (!block) return;
    LocalFree(block);
    block = 0;
    address = nullptr;
}

void CloseIfOpen(WORD& handle) {
    if (!handle) return;
    FileClose(handle);
    handle = 0;
}

// The message is stored in the DOS character set, as every string of the settings block;
// it is shown in the Windows one. Its block is released right after, so it converts in place.
void ShowStartupMessage() {
    if (!Sfx.StartupMessage) return;
    LPSTR text = static_cast<LPSTR>(LocalLock(Sfx.StartupMessage));
    if (text) {
        OemToAnsi(text, text);
        MessageBox(0, text, SFX_CAPTION, MB_OK);
    }
    LocalFree(Sfx.StartupMessage);
    Sfx.StartupMessage = 0;
}

// Runs the main dialog from its template. Without a block for it no dialog is shown: the
// user is told why, and the program ends as failed, since nothing it was started for is done.
void RunMainDialog() {
    HGLOBAL block = GlobalAlloc(GHND, 1024);
    void* p = block ? GlobalLock(block) : nullptr;
    if (!p) {
        if (block) GlobalFree(block);
        MessageBox(0, SFX_NO_MEMORY_RESOURCES, SFX_CAPTION, MB_ICONSTOP);
        LastRunResult = ABORT_FAILED;
        return;  // the shutdown follows
    }
    WORD size = (WORD)(TextTableDecodedSize - TextOffsets[TXT_MAIN_TEMPLATE]);
    if (size > 1024) size = 1024;
    std::memcpy(p, GetText(TXT_MAIN_TEMPLATE), size);
    DialogBoxIndirect(Sfx.Instance, block, 0, MainDialogProc);
    GlobalUnlock(block);
    GlobalFree(block);
}

}  // namespace

int TaskMain() {
    TASKINFO info{};
    if (!InitTask(&info)) return 255;
    if ((DWORD)info.stackSize + 256 > 0xFFFF) return 255;
    WaitEvent(0);
    if (!InitApp(info.hInstance)) return 255;
    return WinMain(info.hInstance, info.hPrevInstance, info.lpCmdLine, (int)info.nCmdShow);
}

int WinMain(HINSTANCE inst, HINSTANCE, LPSTR cmdLine, int) {
    Sfx.Instance = inst;
    LastRunResult = 0;
    SetErrorMode(SEM_NOOPENFILEERRORBOX | SEM_FAILCRITICALERRORS);
    WORD version = LOWORD(GetVersion());

    Sfx.CustomTitle = AllocFixedBlock(SFX_TITLE_LONGEST + 1);
    Sfx.MessageScratch = AllocFixedBlock(500);
    // Without these two blocks no message could be formatted: stop with the memory message.
    if (!Sfx.CustomTitle || !Sfx.MessageScratch) {
        MessageBox(0, SFX_NOT_ENOUGH_MEMORY, SFX_CAPTION, MB_ICONSTOP);
        FreeFixedBlock(Sfx.CustomTitle);
        FreeFixedBlock(Sfx.MessageScratch);
        return ABORT_FAILED;
    }

    GetModuleFileName(Sfx.Instance, Sfx.OwnPath, sizeof Sfx.OwnPath);
    ToLongPathInPlace(Sfx.OwnPath, sizeof Sfx.OwnPath);
    OemToAnsi(Sfx.OwnPath, Sfx.OwnPath);

    bool declined = false;
    // The outer recovery point: a fatal error before or outside a run lands here and ends
    // the program at once with its abort code; nothing of the shutdown runs then.
    int code = CatchCall(&Sfx.RecoveryPoint, [&] {
        OpenExtractor();
        if (version == kWindows95Version) Sfx.No3dControls = 1;
        WORD flags = TheSfxHeader.Flags;
        Setup3dControls((flags & SFX_3D_CONTROLS) != 0, Sfx.Instance);
        Sfx.OverwriteWithoutPrompt = (flags & SFX_OVERWRITE_DEFAULT) ? 1 : 0;
        Sfx.PasswordProtected = (flags & SFX_PASSWORD) ? 1 : 0;
        RegisterMeterClass(Sfx.Instance);
        ShowStartupMessage();

        if (flags & SFX_AUTO_DEFAULT) {
            Sfx.AutoMode = 1;
            ParseCommandLine(cmdLine);
            // Unattended with overwriting: the dialog picks its default folder.
            if (Sfx.AutoMode && Sfx.OverwriteWithoutPrompt) Sfx.TargetFolder[0] = 0;
        } else {
            ParseCommandLine(cmdLine);
        }

        if ((flags & SFX_WARN_NO_LONG_NAMES) && VolumeHasLongNames() == 0 &&
            MessageBox(0, GetText(TXT_WARN_NO_LONG_NAMES), SFX_CAPTION, MB_ICONQUESTION | MB_YESNO) !=
                IDYES) {
            declined = true;
            return;
        }

        RunMainDialog();

        Setup3dControls(FALSE, Sfx.Instance);
        CloseExtractor();
        FreeFixedBlock(Sfx.CustomTitle);
        FreeFixedBlock(Sfx.MessageScratch);
    });
    if (code) return code;
    if (declined) return 0;
    return LastRunResult;
}

void ParseCommandLine(LPSTR cmdLine) {
    if (!cmdLine) return;
    char* p = cmdLine;
    while (*p && *p != '-' && *p != '/') ++p;
    if (!*p) return;
    char* word = p + 1;

    LPCSTR noAuto = GetText(TXT_SWITCH_NOAUTO);
    LPCSTR autoWord = GetText(TXT_SWITCH_AUTO);
    int noAutoLen = lstrlen(noAuto);
    int autoLen = lstrlen(autoWord);
    int shorter = autoLen < noAutoLen ? autoLen : noAutoLen;
    if (lstrlen(word) < shorter) return;

    for (char* q = word; *q && *q != ' '; ++q) *q = (char)(*q & ~0x20);

    if (std::strncmp(word, noAuto, (size_t)noAutoLen) == 0) {
        Sfx.AutoMode = 0;
        return;
    }
    if (std::strncmp(word, autoWord, (size_t)autoLen) != 0) return;
    Sfx.AutoMode = 1;

    char* folder = word + autoLen;
    while (*folder == ' ') ++folder;
    if (!*folder) return;
    bool quoted = false;
    if (*folder == '"') {
        ++folder;
        quoted = true;
    }
    lstrcpyn(Sfx.TargetFolder, folder, (int)sizeof Sfx.TargetFolder);
    if (quoted) {
        char* close = std::strchr(Sfx.TargetFolder, '"');
        if (close) *close = 0;
    }
}

void Setup3dControls(BOOL load, HINSTANCE inst) {
    if (Sfx.No3dControls) return;
    if (!load) {
        if (Sfx.Ctl3dRegistered) CallCtl3d(Sfx.Ctl3dUnregister, inst);
        return;
    }
    HINSTANCE lib = LoadLibrary(kCtl3dV2);
    if (lib < 32) lib = LoadLibrary(kCtl3d);
    if (lib < 32) return;  // the dialogs keep the plain look

    FARPROC autoSubclass = GetProcAddress(lib, kAutoSubclass);
    FARPROC reg = GetProcAddress(lib, kRegister);
    Sfx.Ctl3dUnregister = GetProcAddress(lib, kUnregister);
    if (autoSubclass && reg && Sfx.Ctl3dUnregister) {
        Sfx.Ctl3dLibrary = lib;
        Sfx.Ctl3dRegistered = 1;
        CallCtl3d(reg, inst);
        CallCtl3d(autoSubclass, inst);
    } else {
        // The library stays loaded until the process ends; it is simply not used.
        Sfx.Ctl3dLibrary = 0;
        Sfx.Ctl3dUnregister = nullptr;
    }
}

void CloseExtractor() {
    FreeLocalBuffer(Sfx.SlideWindowBlock, Sfx.SlideWindow);
    FreeLocalBuffer(Sfx.InputBufferBlock, Sfx.InputBuffer);
    FreeLocalBuffer(Sfx.OutputBufferBlock, Sfx.OutputBuffer);
    CloseIfOpen(Sfx.ArchiveFile);
    CloseIfOpen(Sfx.OutputFile);
}
