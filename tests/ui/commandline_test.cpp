// The command line: the switch character, the AUTO and NOAUTO words and the folder behind
// AUTO, on the texts decoded from the program's own table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/machine.h"
#include "ui/ui.h"
#include "ui_test_util.h"

namespace {

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        w16::ResetMachine();
        ResetSfxState();
        DecodeTexts();
    }
};

struct Case {
    const char* line;
    WORD autoBefore;
    WORD autoAfter;
    const char* folderAfter;  // the settings' folder is "C:\SETTINGS"
    const char* lineAfter;    // the command line as the parse left it (null: unchanged)
};

const Case kCases[] = {
    {"", 0, 0, "C:\\SETTINGS", nullptr},
    {"", 1, 1, "C:\\SETTINGS", nullptr},
    {"-auto", 0, 1, "C:\\SETTINGS", "-AUTO"},
    {"/NOAUTO", 1, 0, "C:\\SETTINGS", nullptr},
    {"-AUTO C:\\OUT", 0, 1, "C:\\OUT", nullptr},
    {"-auto c:\\out", 0, 1, "c:\\out", "-AUTO c:\\out"},
    {"-AUTO \"C:\\My Files\" x", 0, 1, "C:\\My Files", nullptr},
    {"-AUTO \"C:\\My Files", 0, 1, "C:\\My Files", nullptr},
    {"-AUTO C:\\My Files  ", 0, 1, "C:\\My Files  ", nullptr},
    {"-AUTO   ", 0, 1, "C:\\SETTINGS", nullptr},
    {"-AUTOMATIC", 0, 1, "MATIC", nullptr},
    // The whole switch word loses bit 0x20: the colon 0x3A becomes 0x1A.
    {"-autoc:\\x", 0, 1, "C\x1A\\X", "-AUTOC\x1A\\X"},
    {"-NOAUTOX", 1, 0, "C:\\SETTINGS", nullptr},
    {"-AU", 0, 0, "C:\\SETTINGS", "-AU"},
    {"-au", 1, 1, "C:\\SETTINGS", "-au"},  // too short: not even upper-cased
    {"-SILENT -AUTO", 0, 0, "C:\\SETTINGS", nullptr},
    {"setup-AUTO", 0, 1, "C:\\SETTINGS", nullptr},
    {"x /auto d:\\t", 0, 1, "d:\\t", "x /AUTO d:\\t"},
    {"-noauto", 1, 0, "C:\\SETTINGS", "-NOAUTO"},
};

TEST_F(CommandLine, TableOfSwitchesAndFolders) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string("command line: ") + c.line);
        std::strcpy(Sfx.TargetFolder, "C:\\SETTINGS");
        Sfx.AutoMode = c.autoBefore;
        char line[128];
        std::strcpy(line, c.line);
        ParseCommandLine(line);
        EXPECT_EQ(Sfx.AutoMode, c.autoAfter);
        EXPECT_STREQ(Sfx.TargetFolder, c.folderAfter);
        EXPECT_STREQ(line, c.lineAfter ? c.lineAfter : c.line);
    }
}

TEST_F(CommandLine, LongestTailFillsTheFolderWithoutOverrun) {
    // A tail of 127 characters, the most the platform hands over.
    std::string tail = "-AUTO " + std::string(121, 'F');
    ASSERT_EQ(tail.size(), 127u);
    char line[128];
    std::strcpy(line, tail.c_str());
    ParseCommandLine(line);
    EXPECT_EQ(std::string(Sfx.TargetFolder), std::string(121, 'F'));
}

}  // namespace
