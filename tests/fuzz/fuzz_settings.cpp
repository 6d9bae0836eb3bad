// The settings block behind the stub. Input: one byte of options, then the block: raw
// Deflate data as the builder writes it, or (an option) the decoded strings themselves,
// compressed here by zlib so that the distribution of the strings is reached with any
// content. The block is written into the program's own file on D:, and the header's
// SettingsOffset and ArchiveStart are set around it in one of several layouts, some of them
// damaged. Checked: every field is zero-ended within its size, the start-up message block
// too, the in-memory mode is left, and the fields hold the starts of the block's strings.
#include <cstring>
#include <string>
#include <vector>

#include "extract/extract.h"
#include "harness.h"
#include "ui/ui.h"

namespace {

const uint8_t kCustomTitle = 0x01;   // the header flag that makes a fifth string the title
const uint8_t kPlainStrings = 0x02;  // the rest of the input is the decoded block
const uint8_t kLayout = 0x0C;        // which placement of the block in the file

const DWORD kStub = 64;
const size_t kArea = 1000;

void CheckString(const char* field, size_t size, const char* what) {
    if (strnlen(field, size) == size) fuzz::Finding("%s has no terminator within %zu bytes", what, size);
}

// Field `field` must hold the start of the string at `s`.
void CheckPrefix(const char* field, const std::string& s, const char* what) {
    size_t n = std::strlen(field);
    if (n > s.size() || std::memcmp(field, s.data(), n) != 0)
        fuzz::Finding("%s \"%s\" is not the start of the block's string", what, field);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint8_t options = data[0];
    data += 1, size -= 1;

    std::string block(reinterpret_cast<const char*>(data), size);
    if (options & kPlainStrings) block = fuzz::ReferenceDeflate(data, size, 9);

    // The file: a stand-in stub, the block, then a few bytes of archive.
    DWORD settingsOffset = kStub, archiveStart = kStub + (DWORD)block.size();
    DWORD fileSettings = kStub;  // where the block really is in the file
    switch ((options & kLayout) >> 2) {
        case 0: break;
        case 1: archiveStart += 64; break;                 // the header claims more than the file holds
        case 2: settingsOffset = archiveStart + 1; break;  // the block ends before it begins
        case 3:                                            // a stub above 64 KiB
            settingsOffset = fileSettings = 0x10000 + kStub;
            archiveStart = settingsOffset + (DWORD)block.size();
            break;
    }
    std::vector<uint8_t> file(fileSettings, 0x90);
    file[0] = 'M', file[1] = 'Z';
    file.insert(file.end(), block.begin(), block.end());
    if (((options & kLayout) >> 2) != 1) file.insert(file.end(), {'P', 'K', 3, 4});

    auto machine = fuzz::FreshMachine();
    fuzz::WriteHostFile(fuzz::DriveD() + "/SELF.EXE", file.data(), file.size());
    fuzz::SetHeader(0, archiveStart, settingsOffset, 0, 0, (options & kCustomTitle) ? SFX_CUSTOM_TITLE : 0);
    fuzz::AllocStartupBlocks();
    lstrcpy(Sfx.OwnPath, "D:\\SELF.EXE");
    int code = CatchCall(&Sfx.RecoveryPoint, [] {
        OpenSelf();
        fuzz::OpenEngineWithKeptTexts();
    });
    if (code != 0) fuzz::Finding("the start-up before the settings failed");

    code = CatchCall(&Sfx.RecoveryPoint, [] { ReadSettings(); });
    if (code != 0 && code != ABORT_FAILED) fuzz::Finding("ReadSettings unwound with %d", code);
    if (Sfx.InMemory || Sfx.InputCursor || Sfx.OutputCursor) fuzz::Finding("the in-memory mode was not left");
    CheckString(Sfx.TargetFolder, sizeof Sfx.TargetFolder, "TargetFolder");
    CheckString(Sfx.RunAfterCommand, sizeof Sfx.RunAfterCommand, "RunAfterCommand");
    CheckString(Sfx.CustomTitle, 65, "CustomTitle");
    std::string message;
    if (Sfx.StartupMessage) {
        const char* text = static_cast<const char*>(LocalLock(Sfx.StartupMessage));
        if (!text) fuzz::Finding("StartupMessage is no block");
        CheckString(text, LocalSize(Sfx.StartupMessage), "StartupMessage");
        message = text;
        LocalUnlock(Sfx.StartupMessage);
    }

    // With the block whole and readable, the fields start as its strings do.
    if ((options & kPlainStrings) && ((options & kLayout) >> 2) == 0 && block.size() <= kArea && code == 0) {
        std::string decoded(reinterpret_cast<const char*>(data), size < kArea ? size : kArea);
        std::vector<std::string> strings;
        for (size_t at = 0; strings.size() < 5;) {
            size_t end = decoded.find('\0', at);
            strings.push_back(at < decoded.size() ? decoded.substr(at, end - at) : std::string());
            at = end == std::string::npos ? decoded.size() : end + 1;
        }
        CheckPrefix(Sfx.TargetFolder, strings[0], "TargetFolder");
        CheckPrefix(Sfx.RunAfterCommand, strings[1], "RunAfterCommand");
        CheckPrefix(message.c_str(), strings[3], "StartupMessage");
        if (strings[3].empty() && Sfx.StartupMessage)
            fuzz::Finding("a start-up message from an empty string");
        if (options & kCustomTitle)
            CheckPrefix(Sfx.CustomTitle, strings[4], "CustomTitle");
        else if (Sfx.CustomTitle[0])
            fuzz::Finding("a title without the flag");
    }
    return 0;
}
