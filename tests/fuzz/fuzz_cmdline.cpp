// The command line: the input, cut at its first zero byte and to the 127 characters the
// platform hands over, is the command tail, parsed once with automatic mode off and once
// with it on, after a settings folder. The parse may only clear bit 0x20 of bytes of the
// tail, never touch a byte past its end, and leave a zero-ended folder of at most 261
// characters that came from the tail (or the settings' folder when none was given).
#include <cstring>
#include <memory>
#include <string>

#include "harness.h"
#include "ui/ui.h"

namespace {

const char kSettingsFolder[] = "C:\\SETTINGS";
const size_t kTailMax = 127;

void ParseOnce(const std::string& tail, WORD autoBefore) {
    // Exactly the tail and its zero on the host heap, so that reading or writing past the
    // end is caught.
    std::unique_ptr<char[]> line(new char[tail.size() + 1]);
    std::memcpy(line.get(), tail.c_str(), tail.size() + 1);
    std::strcpy(Sfx.TargetFolder, kSettingsFolder);
    Sfx.AutoMode = autoBefore;

    ParseCommandLine(line.get());

    if (line[tail.size()] != 0) fuzz::Finding("the tail's terminator was overwritten");
    for (size_t i = 0; i < tail.size(); ++i) {
        char before = tail[i], after = line[i];
        if (after != before && after != (char)(before & ~0x20))
            fuzz::Finding("byte %zu of the tail changed from %02x to %02x", i, (BYTE)before, (BYTE)after);
    }
    if (Sfx.AutoMode > 1) fuzz::Finding("AutoMode %u", Sfx.AutoMode);
    size_t folderLen = strnlen(Sfx.TargetFolder, sizeof Sfx.TargetFolder);
    if (folderLen == sizeof Sfx.TargetFolder) fuzz::Finding("TargetFolder has no terminator");
    bool fromSettings = std::strcmp(Sfx.TargetFolder, kSettingsFolder) == 0;
    if (!fromSettings) {
        if (!Sfx.AutoMode) fuzz::Finding("a folder was taken without automatic mode");
        if (!std::strstr(line.get(), Sfx.TargetFolder))
            fuzz::Finding("the folder \"%s\" is not part of the tail", Sfx.TargetFolder);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string tail(reinterpret_cast<const char*>(data), strnlen((const char*)data, size));
    if (tail.size() > kTailMax) tail.resize(kTailMax);

    auto machine = fuzz::FreshMachine();
    if (CatchCall(&Sfx.RecoveryPoint, [] { fuzz::OpenEngineWithKeptTexts(); }) != 0)
        fuzz::Finding("the text table cannot be decoded");
    ParseOnce(tail, 0);
    ParseOnce(tail, 1);
    return 0;
}
