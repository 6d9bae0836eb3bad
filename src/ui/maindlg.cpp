// The main dialog: folder, overwrite and run-after choices, the Unzip flow with its meter
// timer, and the Close, Help, About and ZIP-utility buttons.
#include <cstdarg>
#include <cstring>

#include "dosfs/dosfs.h"
#include "extract/extract.h"
#include "ui/ui.h"
#include "ui/ui_private.h"

// Runs the main dialog from set-up to close. MainDialogProc receives the messages: WM_INITDIALOG
// fills the controls and settles the default folder, IDOK runs Unzip, and timer ticks let
// MeterTick decide whether the meter appears. Auto mode drives the same path with posted messages,
// IDOK after set-up and IDCANCEL after a successful run. The functions share the Sfx record, so
// set-up has to come first: it stores Sfx.MainDialog, which owns many of the message boxes. Each
// EndDialog call passes 1, so the outcome of a run is found in LastRunResult, not in the dialog's
// result.
WORD LastRunResult;

namespace {

const char kTitleFormat[] = "%s [%s]";
const char kOwnDirectory[] = ".";
const char kEmpty[] = "";
const char kZipKey[] = "zip";

// A run-after command up to this long fits into the checkbox's label.
const int kShortCommand = 10;

// Works from a local copy, so dst and src may be the same buffer, as in ResolveDefaultFolder. A
// source longer than 261 characters is cut.
void ToLongPathFrom(LPSTR dst, LPCSTR src) {
    char copy[262];
    lstrcpyn(copy, src, (int)sizeof copy);
    ToLongPath(dst, copy);
}

// With no command the checkbox is hidden before it is ever checked, so Unzip later reads it as
// off. The command is converted in place, so a second call would convert it twice.
void SetupRunAfter(HWND dlg) {
    if (!Sfx.RunAfterCommand[0]) {
        ShowWindow(GetDlgItem(dlg, IDC_RUN_AFTER), SW_HIDE);
        return;
    }
    OemToAnsi(Sfx.RunAfterCommand, Sfx.RunAfterCommand);
    SendDlgItemMessage(dlg, IDC_RUN_AFTER, BM_SETCHECK, 1, 0);
    lstrcpyn(Sfx.RunAfterLabel, GetText(TXT_RUN_AFTER_LABEL), (int)sizeof Sfx.RunAfterLabel);
    // A command of 10 characters still joins the label; one of 11 goes into its own control, and
    // the label keeps only its fixed text.
    if (lstrlen(Sfx.RunAfterCommand) > kShortCommand) {
        SetDlgItemText(dlg, IDC_COMMAND, Sfx.RunAfterCommand);
    } else {
        int used = lstrlen(Sfx.RunAfterLabel);
        // The size passed is what the label has left, terminating zero included, so the append
        // cannot run past the buffer.
        lstrcpyn(Sfx.RunAfterLabel + used, Sfx.RunAfterCommand, (int)sizeof Sfx.RunAfterLabel - used);
    }
    SetDlgItemText(dlg, IDC_RUN_AFTER, Sfx.RunAfterLabel);
}

void InitMainDialog(HWND dlg) {
    CenterDialog(dlg);
    SendDlgItemMessage(dlg, IDC_OVERWRITE, BM_SETCHECK, Sfx.OverwriteWithoutPrompt, 0);
    HWND meter = GetDlgItem(dlg, IDC_METER);
    if (meter) ShowWindow(meter, SW_HIDE);
    Sfx.RunInProgress = 0;

    // The long form of the program's path names it in the dialog.
    char copy[261];
    // OwnPath is held in the Windows character set, while the path conversion works on DOS
    // characters: hence the way to OEM, the lengthening, and the way back.
    lstrcpyn(copy, Sfx.OwnPath, (int)sizeof copy);
    AnsiToOem(copy, copy);
    ToLongPathFrom(Sfx.OwnPath, copy);
    Sfx.OwnPath[sizeof Sfx.OwnPath - 1] = 0;
    OemToAnsi(Sfx.OwnPath, Sfx.OwnPath);
    // Points into Sfx.OwnPath, so it is taken only after the path has reached its final form.
    LPCSTR name = LastPathComponent(Sfx.OwnPath);

    char buf[FORMAT_BUFFER];
    FormatText(buf, sizeof buf, GetText(TXT_INTRO), name);
    SetDlgItemText(dlg, IDC_INTRO, buf);
    FormatText(buf, sizeof buf, kTitleFormat, SFX_CAPTION, name);
    SetWindowText(dlg, buf);
    if (TheSfxHeader.Flags & SFX_CUSTOM_TITLE) {
        // The title is kept as the settings block gives it, in the DOS character set.
        char title[SFX_TITLE_LONGEST + 1] = "";
        if (Sfx.CustomTitle) lstrcpyn(title, Sfx.CustomTitle, (int)sizeof title);
        OemToAnsi(title, title);
        SetWindowText(dlg, title[0] ? title : GetText(TXT_DEFAULT_TITLE));
    }

    SendDlgItemMessage(dlg, IDC_FOLDER, EM_LIMITTEXT, 260, 0);
    // Must precede the next line, which shows the folder it settles on.
    ResolveDefaultFolder();
    SetDlgItemText(dlg, IDC_FOLDER, Sfx.TargetFolder);
    Sfx.MainDialog = dlg;

    SetupRunAfter(dlg);
    // Posted, not sent, so that Unzip starts from the message loop after set-up has returned.
    if (Sfx.AutoMode) PostMessage(dlg, WM_COMMAND, IDOK, 0);
}

// Undoes the disabling at the start of Unzip; every way out of Unzip has to call it.
void EnableUnzip(HWND dlg) { EnableWindow(GetDlgItem(dlg, IDOK), TRUE); }

// After the run: the meter goes, the status line comes back, the timer stops.
void EndMeter(HWND dlg) {
    HWND meter = GetDlgItem(dlg, IDC_METER);
    SendDlgItemMessage(dlg, IDC_METER, MTR_SETPOS, 100, 0);
    InvalidateRect(Sfx.MainDialog, nullptr, FALSE);
    if (meter && Sfx.MeterShown) {
        ShowWindow(meter, SW_HIDE);
        ShowWindow(GetDlgItem(dlg, IDC_STATUS), SW_SHOW);
    }
    InvalidateRect(Sfx.MainDialog, nullptr, FALSE);
    // MeterTick may already have stopped the timer and zeroed the field, in which case there is
    // nothing left to kill.
    if (Sfx.MeterTimer) KillTimer(dlg, METER_TIMER_ID);
    Sfx.MeterTimer = 0;
    SetDlgItemText(dlg, IDC_STATUS, kEmpty);
}

// Reads the choices, starts the meter timer, asks for the password, extracts, then reports and
// runs the follow-up command. The button stays disabled meanwhile, so a second click cannot start
// a run inside this one.
void Unzip(HWND dlg) {
    // From the first Unzip on, Enter means Close.
    SendMessage(dlg, DM_SETDEFID, IDCANCEL, 0);
    SendDlgItemMessage(dlg, IDOK, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    SendDlgItemMessage(dlg, IDCANCEL, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    EnableWindow(GetDlgItem(dlg, IDOK), FALSE);

    Sfx.OverwriteWithoutPrompt = SendDlgItemMessage(dlg, IDC_OVERWRITE, BM_GETCHECK, 0, 0) ? 1 : 0;
    GetDlgItemText(dlg, IDC_FOLDER, Sfx.TargetFolder, 261);
    // From here on TargetFolder is in the DOS character set, for both the extraction and
    // ChangeToFolder.
    AnsiToOem(Sfx.TargetFolder, Sfx.TargetFolder);
    if (!Sfx.TargetFolder[0]) {
        MessageBox(dlg, GetText(TXT_NO_FOLDER), SFX_CAPTION, MB_ICONSTOP);
        EnableUnzip(dlg);
        return;
    }
    SetDlgItemText(dlg, IDC_STATUS, kEmpty);

    Sfx.MeterShown = 0;
    HWND meter = GetDlgItem(dlg, IDC_METER);
    if (meter) {
        SendMessage(meter, MTR_SETPOS, 0, 0);
        SendMessage(meter, MTR_SETRANGE, 100, 0);
        // The timer starts before the password dialog; ticks that arrive while that is open are
        // passed over by MeterTick.
        Sfx.MeterTimer = (WORD)SetTimer(dlg, METER_TIMER_ID, METER_TIMER_MS, nullptr);
        if (!Sfx.MeterTimer) {
            // No timer to wait for: the meter comes up at once.
            ShowWindow(GetDlgItem(dlg, IDC_STATUS), SW_HIDE);
            ShowWindow(meter, SW_SHOW);
            Sfx.MeterShown = 1;
        }
    }
    Sfx.BytesDone = 0;
    Sfx.LastMeterUpdate = 0;

    if (!AskPassword(dlg)) {
        // Unattended, the program was started to unzip: a cancelled password dialog means it
        // ends without having done so, and its exit code says cancelled, not success.
        if (Sfx.AutoMode && LastRunResult == 0) LastRunResult = ABORT_CANCELLED;
        EnableUnzip(dlg);
        return;
    }

    Sfx.FilesUnzipped = 0;
    int result = RunExtraction();
    // Stored for success too, so a later good run replaces an earlier failure code.
    LastRunResult = (WORD)result;
    EndMeter(dlg);

    if (result != 0) {
        SetDlgItemText(dlg, IDC_STATUS, GetText(TXT_UNZIP_ABORTED));
        EndDialog(dlg, 1);
        EnableUnzip(dlg);
        return;
    }

    char buf[FORMAT_BUFFER];
    FormatText(buf, sizeof buf, GetText(TXT_FILES_UNZIPPED), Sfx.FilesUnzipped);
    SetDlgItemText(dlg, IDC_STATUS, buf);
    if (!Sfx.AutoMode) MessageBox(Sfx.MainDialog, buf, SFX_CAPTION, MB_OK);

    if (SendDlgItemMessage(dlg, IDC_RUN_AFTER, BM_GETCHECK, 0, 0)) {
        // The command starts with the target as current folder. If the change fails, it is not run
        // and this branch leaves the dialog open.
        if (Sfx.TargetFolder[0] && ChangeToFolder(Sfx.TargetFolder) == 0) {
            if (Sfx.RunAfterCommand[0]) RunCommand(Sfx.RunAfterCommand);
            // Closes whether or not the command started; RunCommand has already reported a
            // failure.
            EndDialog(dlg, 1);
        } else {
            MessageBox(Sfx.MainDialog, GetText(TXT_CANNOT_CHANGE_FOLDER), SFX_CAPTION, MB_OK);
        }
    }
    if (Sfx.AutoMode) PostMessage(dlg, WM_COMMAND, IDCANCEL, 0);
    EnableUnzip(dlg);
}

// The one-shot timer: shows the meter when a run is still early on 500 ms after Unzip.
void MeterTick(HWND dlg) {
    // Returning before KillTimer keeps the timer alive, so the check is repeated one interval
    // later.
    if (GetLastActivePopup(dlg) != dlg) return;  // a box is open: wait for the next tick
    if (Sfx.MeterTimer) KillTimer(dlg, METER_TIMER_ID);
    Sfx.MeterTimer = 0;
    HWND meter = GetDlgItem(dlg, IDC_METER);
    if (!meter || !Sfx.RunInProgress) return;
    // With a TotalSize of 900000, the meter appears at 299999 bytes done but not at 300000. The
    // timer is already stopped, so a run past that point goes on without a meter.
    if (Sfx.BytesDone >= (DWORD)(TheSfxHeader.TotalSize / 3)) return;
    ShowWindow(GetDlgItem(dlg, IDC_STATUS), SW_HIDE);
    Sfx.MeterShown = 1;
    ShowWindow(meter, SW_SHOW);
    InvalidateRect(meter, nullptr, FALSE);
}

void ShowUtilityNotFound() { MessageBox(Sfx.MainDialog, GetText(TXT_UTILITY_NOT_FOUND), SFX_CAPTION, MB_OK); }

}  // namespace

// On a screen 640 wide, a dialog 300 wide gets x = (640 - 300) / 2 = 170. One wider than the
// screen gets a negative x and overhangs both sides equally.
void CenterDialog(HWND dlg) {
    RECT r;
    GetWindowRect(dlg, &r);
    int16_t x = (int16_t)((int16_t)(GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2);
    int16_t y = (int16_t)((int16_t)(GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2);
    SetWindowPos(dlg, 0, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

// wvsprintf takes no buffer size, so the text is built in scratch and then cut to size, zero
// included: a size of 10 keeps 9 characters.
void FormatText(LPSTR dst, int size, LPCSTR format, ...) {
    char scratch[WSPRINTF_LIMIT];
    va_list args;
    va_start(args, format);
    wvsprintf(scratch, format, args);
    va_end(args);
    lstrcpyn(dst, scratch, size);
}

// A folder of "." becomes the program's own folder, another given folder is kept, and an empty one
// is looked up in the environment. Whatever still leaves it empty falls through to the Windows
// directory.
void ResolveDefaultFolder() {
    char* folder = Sfx.TargetFolder;
    if (lstrcmpi(folder, kOwnDirectory) == 0) {
        GetModuleFileName(Sfx.Instance, folder, 260);
        // Drops the file name: C:\PACKS\A.EXE becomes C:\PACKS.
        char* cut = std::strrchr(folder, '\\');
        if (cut)
            *cut = 0;
        else
            folder[0] = 0;
        ToLongPathFrom(folder, folder);
        folder[sizeof Sfx.TargetFolder - 1] = 0;
        OemToAnsi(folder, folder);
    } else if (folder[0]) {
        OemToAnsi(folder, folder);
    } else {
        LPCSTR prefix = GetText(TXT_TEMP_PREFIX);
        size_t prefixLen = (size_t)lstrlen(prefix);
        LPCSTR env = GetDOSEnvironment();
        // Steps over each string and its zero until the empty string that ends the block. The
        // prefix must match in case, and the first match wins even if its value is empty.
        for (LPCSTR s = env; s && *s; s += lstrlen(s) + 1) {
            if (std::strncmp(s, prefix, prefixLen) == 0) {
                lstrcpyn(folder, s + prefixLen, 261);
                break;
            }
        }
    }
    if (!folder[0]) {
        GetWindowsDirectory(folder, 251);
        // At most 250 characters remain, which leaves room for the subfolder that lstrcat adds
        // without a bound of its own.
        folder[250] = 0;
        lstrcat(folder, GetText(TXT_TEMP_SUBFOLDER));
    }
}

// Returns TRUE only for WM_INITDIALOG, which lets the dialog manager set the initial focus;
// commands and timer ticks return FALSE even when handled.
BOOL MainDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG: InitMainDialog(dlg); return TRUE;
        case WM_TIMER:
            if (wp == METER_TIMER_ID) MeterTick(dlg);
            return FALSE;
        case WM_COMMAND:
            switch (wp) {
                case IDOK: Unzip(dlg); break;
                case IDCANCEL: EndDialog(dlg, 1); break;
                case IDC_HELP: ShowHelp(); break;
                case IDC_ABOUT: MessageBox(dlg, GetText(TXT_ABOUT), SFX_CAPTION, MB_OK); break;
                case IDC_RUN_UTILITY:
                    if (RunZipUtility() == 1) EndDialog(dlg, 1);
                    break;
                default: break;
            }
            return FALSE;
        default: return FALSE;
    }
}

void ShowHelp() {
    char buf[HELP_BUFFER];
    FormatText(buf, sizeof buf, GetText(TXT_HELP), LastPathComponent(Sfx.OwnPath));
    MessageBox(Sfx.MainDialog, buf, SFX_CAPTION, MB_OK);
}

// Returns 1 when the program was started. WinExec results below 32 are error codes, shown to the
// user with the command.
int RunCommand(LPCSTR cmd) {
    UINT result = WinExec(cmd, SW_SHOWNORMAL);
    if (result >= 32) return 1;
    char buf[FORMAT_BUFFER];
    FormatText(buf, sizeof buf, GetText(TXT_RUN_ERROR), (int)result, cmd);
    MessageBox(Sfx.MainDialog, buf, SFX_CAPTION, MB_OK);
    return 0;
}

// Returns 1 only when the utility was started, and the caller then closes the dialog. Holding
// Shift gives the not-found message without reading the profile.
int RunZipUtility() {
    if (GetKeyState(VK_SHIFT) < 0) {
        ShowUtilityNotFound();
        return 0;
    }
    char command[262];
    GetProfileString(GetText(TXT_INI_SECTION), kZipKey, kEmpty, command, 261);
    command[261] = 0;
    if (!command[0]) {
        ShowUtilityNotFound();
        return 0;
    }
    // Ends the command at its first space, leaving the program alone for the name check; any
    // arguments in the entry are dropped. end marks where the archive path will be joined on.
    char* end = std::strchr(command, ' ');
    if (end)
        *end = 0;
    else
        end = command + lstrlen(command);
    if (lstrcmpi(LastPathComponent(command), GetText(TXT_UTILITY_NAME)) == 0) {
        ShowUtilityNotFound();
        return 0;
    }

    char shortPath[262];
    // The path is appended without quotes, so its short form is used.
    ToShortPath(shortPath, Sfx.OwnPath);
    shortPath[261] = 0;
    // A command that would not fit its buffer is not run, rather than run with a cut path.
    if ((size_t)(end - command) + 1 + (size_t)lstrlen(shortPath) > 261) {
        char buf[FORMAT_BUFFER];
        // command still ends at the program name here, so the message names only that, with 0 as
        // the code. A program of 20 characters leaves room for a path of 240: 20 + 1 + 240 = 261.
        FormatText(buf, sizeof buf, GetText(TXT_RUN_ERROR), 0, command);
        MessageBox(Sfx.MainDialog, buf, SFX_CAPTION, MB_OK);
        return 0;
    }
    *end = ' ';
    lstrcpy(end + 1, shortPath);
    return RunCommand(command);
}
