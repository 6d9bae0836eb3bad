// A whole extraction run over a hostile archive. Input: one byte of options, then the ZIP
// archive, written as the program's own file D:\SELF.EXE (behind a small stand-in stub when
// an option says so) and described by the header record: no stub check, no end-record
// check. The run unzips into D:\OUT (or a variant of it) with the start-up done as the
// program does it. Checked afterwards: the run gave one of its three results, and nothing
// was written anywhere but below the target folder: not elsewhere on D:, not on C:, not
// beside the drives' folders on the host.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dosfs/dosfs.h"
#include "extract/extract.h"
#include "harness.h"
#include "platform/machine.h"
#include "ui/ui.h"

namespace {

// Options, the bits of the input's first byte.
const uint8_t kNoLongNames = 0x01;   // the volume has no long-name support
const uint8_t kAskOverwrite = 0x02;  // overwriting asks (the headless answer is Cancel)
const uint8_t kPassword = 0x04;      // a password is held for encrypted entries
const uint8_t kStubBefore = 0x08;    // the archive starts behind 64 bytes of stub
const uint8_t kFolderForms = 0x30;   // which of the target folder's forms
const uint8_t kModuleInUse = 0x40;   // D:\OUT\INUSE.DLL is a loaded module's file
const uint8_t kAnswerNo = 0x80;      // the questions are answered No (skipping entries)

const char* const kFolders[] = {"D:\\OUT", "D:\\OUT\\", "D:/OUT/SUB", "d:\\out"};
const char* const kFolderHost[] = {"out", "out", "out/sub", "out"};

char g_password[] = "secret";

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return s;
}

bool Below(const std::string& path, const std::string& folder) {
    return path == folder || path.compare(0, folder.size() + 1, folder + "/") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint8_t options = data[0];
    data += 1, size -= 1;
    int form = (options & kFolderForms) >> 4;

    auto machine = fuzz::FreshMachine();
    // A damaged archive ends in a message box.
    fuzz::SmallScreen();
    if (options & kNoLongNames) w16::SetLongNameSupport(false);
    if (options & kModuleInUse) w16::RegisterLoadedModule("INUSE", "D:\\OUT\\INUSE.DLL");
    if (options & kAnswerNo) {
        std::string script;
        for (int i = 0; i < 16; ++i) script += "answer No\n";
        w16::SetScriptText(script);
    }

    std::vector<uint8_t> self;
    if (options & kStubBefore) self.assign(64, 0x90), self[0] = 'M', self[1] = 'Z';
    DWORD start = (DWORD)self.size();
    self.insert(self.end(), data, data + size);
    fuzz::WriteHostFile(fuzz::DriveD() + "/SELF.EXE", self.data(), self.size());
    fuzz::SetHeader(0, start, 0, 0, (DWORD)size * 4 + 1, 0);

    fuzz::AllocStartupBlocks();
    lstrcpy(Sfx.OwnPath, "D:\\SELF.EXE");
    if (CatchCall(&Sfx.RecoveryPoint, [] { fuzz::OpenExtractorWithKeptTexts(); }) != 0)
        fuzz::Finding("the start-up over the archive failed");

    lstrcpy(Sfx.TargetFolder, kFolders[form]);
    Sfx.OverwriteWithoutPrompt = (options & kAskOverwrite) ? 0 : 1;
    Sfx.Password = (options & kPassword) ? g_password : nullptr;
    Sfx.BytesDone = 0;
    Sfx.LastMeterUpdate = 0;
    Sfx.FilesUnzipped = 0;
    int result = RunExtraction();

    if (fuzz::Showing()) {
        fuzz::Show("result %d, %u files unzipped", result, (unsigned)Sfx.FilesUnzipped);
        for (const std::string& p : fuzz::Tree(fuzz::Scratch())) fuzz::Show("  %s", p.c_str());
    }
    if (result < 0 || result > 2) fuzz::Finding("RunExtraction gave %d", result);
    if (Sfx.RunInProgress) fuzz::Finding("RunInProgress stays set after the run");
    if (Sfx.OutputFile) fuzz::Finding("the output file stays open after the run");

    // Folder names are matched without case: the DOS side may create them in either.
    std::string folder = Lower(kFolderHost[form]);
    int files = 0;
    for (const fuzz::TreeEntry& e : fuzz::TreeEntries(fuzz::Scratch())) {
        const std::string& p = e.path;
        if (p == "c" || p == "d") continue;
        if (Below(p, "c")) fuzz::Finding("written outside the target folder: C: %s", p.c_str() + 2);
        if (!Below(p, "d")) fuzz::Finding("written outside the drives: %s", p.c_str());
        std::string l = Lower(p.substr(2));
        if (l == "self.exe" || folder.compare(0, l.size() + 1, l + "/") == 0) continue;
        if (!Below(l, folder)) fuzz::Finding("written outside the target folder: D: %s", p.c_str() + 2);
        // A link counts as what it leads to.
        if (e.regular || (!e.folder && std::filesystem::is_regular_file(fuzz::Scratch() + "/" + p))) ++files;
    }
    if (result == 0 && (DWORD)files > Sfx.FilesUnzipped)
        fuzz::Finding("%d files on disk, but %u counted", files, (unsigned)Sfx.FilesUnzipped);
    return 0;
}
