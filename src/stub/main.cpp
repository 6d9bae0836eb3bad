// A plain driver for the extraction engine, until the program's own entry takes its place:
//   sfxstub [-auto] FOLDER
// opens and checks the program's own file, unzips its archive into FOLDER (a DOS path) and
// ends with 0 on success, 1 when a prompt was cancelled and 2 when the run failed.
#include <cstdio>
#include <cstring>
#include <string>

#include <strings.h>

#include "dosfs/dosfs.h"
#include "extract/extract.h"
#include "platform/machine.h"
#include "ui/ui.h"

namespace {

char* AllocFixedBlock(DWORD size) { return (char*)GlobalLock(GlobalAlloc(GPTR, size)); }

// The folder is the rest of the command line, behind an optional AUTO switch.
std::string FolderFromArguments(int argc, char** argv) {
    int first = 1;
    if (argc > 1 && (argv[1][0] == '-' || argv[1][0] == '/') && strcasecmp(argv[1] + 1, "auto") == 0)
        first = 2;
    std::string folder;
    for (int i = first; i < argc; ++i) {
        if (i > first) folder += ' ';
        folder += argv[i];
    }
    return folder;
}

// For an encrypted archive: one line of standard input, never the environment or arguments.
void ReadPasswordLine() {
    char line[256];
    if (!fgets(line, sizeof line, stdin)) return;
    line[strcspn(line, "\r\n")] = 0;
    if (!line[0]) return;
    Sfx.Password = AllocFixedBlock(sizeof line);
    if (Sfx.Password) lstrcpy(Sfx.Password, line);
}

}  // namespace

int main(int argc, char** argv) {
    w16::BootTask(argc, argv);
    TASKINFO task{};
    if (!InitTask(&task)) return 255;
    Sfx.Instance = task.hInstance;
    Sfx.CustomTitle = AllocFixedBlock(65);
    Sfx.MessageScratch = AllocFixedBlock(500);

    GetModuleFileName(Sfx.Instance, Sfx.OwnPath, sizeof Sfx.OwnPath);
    ToLongPath(Sfx.OwnPath, Sfx.OwnPath);
    OemToAnsi(Sfx.OwnPath, Sfx.OwnPath);

    if (CatchCall(&Sfx.RecoveryPoint, [] { OpenExtractor(); }) != 0) return ABORT_FAILED;

    WORD flags = TheSfxHeader.Flags;
    Sfx.OverwriteWithoutPrompt = (flags & SFX_OVERWRITE_DEFAULT) ? 1 : 0;
    Sfx.PasswordProtected = (flags & SFX_PASSWORD) ? 1 : 0;

    std::string folder = FolderFromArguments(argc, argv);
    if (!folder.empty()) {
        char ansi[sizeof Sfx.TargetFolder];
        lstrcpyn(ansi, folder.c_str(), sizeof ansi);
        AnsiToOem(ansi, Sfx.TargetFolder);
    }
    if (!Sfx.TargetFolder[0]) {
        fprintf(stderr, "usage: %s [-auto] FOLDER\n", argv[0]);
        return ABORT_FAILED;
    }
    if (Sfx.PasswordProtected) ReadPasswordLine();

    Sfx.BytesDone = 0;
    Sfx.LastMeterUpdate = 0;
    Sfx.FilesUnzipped = 0;
    int result = RunExtraction();
    if (result == 0) {
        char text[300];
        wsprintf(text, GetText(15), Sfx.FilesUnzipped);
        printf("%s\n", text);
    }
    if (Sfx.ArchiveFile) FileClose(Sfx.ArchiveFile);
    return result;
}
