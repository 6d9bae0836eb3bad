// The settings block and the order of the engine's start-up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dosfs/dosfs.h"
#include "extract/extract.h"
#include "extract/engine_fixture.h"
#include "platform/machine.h"

using namespace enginetest;

namespace {

class SettingsTest : public EngineTest {
protected:
    // Starts the engine over a file with this settings block; the recovery point's result.
    int OpenWith(const std::string& block, WORD flags = 0) {
        SelfImage image;
        image.settings = block;
        image.flags = flags;
        WriteSelf(image, BuildZip({{"a.txt", "a"}}));
        return Open();
    }
    std::string Startup() {
        if (!Sfx.StartupMessage) return "<none>";
        std::string s = (const char*)LocalLock(Sfx.StartupMessage);
        LocalUnlock(Sfx.StartupMessage);
        return s;
    }
};

TEST_F(SettingsTest, NoSettingsBlock) {
    ASSERT_EQ(OpenWith(""), 0);
    EXPECT_STREQ(Sfx.TargetFolder, "");
    EXPECT_STREQ(Sfx.RunAfterCommand, "");
    EXPECT_EQ(Startup(), "<none>");
    EXPECT_STREQ(Sfx.CustomTitle, "");
}

TEST_F(SettingsTest, StringsGoToTheirFields) {
    struct Case {
        const char* what;
        std::vector<std::string> strings;
        WORD flags;
        const char* folder;
        const char* command;
        std::string startup;
        const char* title;
    };
    const Case cases[] = {
        {"four strings",
         {"C:\\OUT", "setup.exe", "reserved", "Hello"},
         0,
         "C:\\OUT",
         "setup.exe",
         "Hello",
         ""},
        {"a fifth without the flag", {"F", "R", "", "", "Title"}, 0, "F", "R", "<none>", ""},
        {"a fifth with the flag", {"F", "R", "", "", "Title"}, SFX_CUSTOM_TITLE, "F", "R", "<none>", "Title"},
        {"an empty fifth with the flag", {"F", "R", "", "M", ""}, SFX_CUSTOM_TITLE, "F", "R", "M", ""},
        {"empty first and fourth", {"", "cmd", "x", ""}, 0, "", "cmd", "<none>", ""},
        // Strings missing from the block are empty.
        {"one string", {"only"}, SFX_CUSTOM_TITLE, "only", "", "<none>", ""},
        {"no string", {}, SFX_CUSTOM_TITLE, "", "", "<none>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(OpenWith(SettingsBlock(c.strings), c.flags), 0);
        EXPECT_THAT(Boxes(), ::testing::IsEmpty());
        EXPECT_STREQ(Sfx.TargetFolder, c.folder);
        EXPECT_STREQ(Sfx.RunAfterCommand, c.command);
        EXPECT_EQ(Startup(), c.startup);
        EXPECT_STREQ(Sfx.CustomTitle, c.title);
        FreshState();
    }
}

// Strings longer than their fields are cut to them.
TEST_F(SettingsTest, LongStringsAreCutToTheirFields) {
    std::string folder(300, 'f'), command(150, 'c'), message(600, 'm'), title(100, 't');
    // 1000 bytes in all would be exceeded by these four: keep the block's sum within it.
    ASSERT_EQ(OpenWith(SettingsBlock({folder, command, "", message.substr(0, 530), ""}), 0), 0);
    EXPECT_EQ(std::string(Sfx.TargetFolder), folder.substr(0, 261));
    EXPECT_EQ(std::string(Sfx.RunAfterCommand), command.substr(0, 99));
    EXPECT_EQ(Startup(), message.substr(0, 513));
    FreshState();

    ASSERT_EQ(OpenWith(SettingsBlock({"", "", "", "", title}), SFX_CUSTOM_TITLE), 0);
    EXPECT_EQ(std::string(Sfx.CustomTitle), title.substr(0, 64));
}

// Only the first 1000 bytes of the decoded block count: a string cut there ends there, and
// the strings behind it are empty.
TEST_F(SettingsTest, OutputBeyond1000BytesIsDropped) {
    std::string filler(994, 'x');
    ASSERT_EQ(OpenWith(SettingsBlock({"D:\\F", filler, "", "a start-up message", "Title"}), SFX_CUSTOM_TITLE),
              0);
    EXPECT_STREQ(Sfx.TargetFolder, "D:\\F");
    EXPECT_EQ(std::string(Sfx.RunAfterCommand), filler.substr(0, 99));
    EXPECT_EQ(Startup(), "<none>");
    EXPECT_STREQ(Sfx.CustomTitle, "");
    FreshState();

    // A block that decodes to far more than its area.
    ASSERT_EQ(OpenWith(SettingsBlock({std::string(200000, 'z')})), 0);
    EXPECT_EQ(std::string(Sfx.TargetFolder), std::string(261, 'z'));
}

// A block longer than the 1000-byte area is read only as far as the area goes: a stream that
// ends within the area decodes as usual, one cut by it gives at most what was decoded.
TEST_F(SettingsTest, BlockLongerThanItsArea) {
    ASSERT_EQ(OpenWith(SettingsBlock({"G:\\X", "run.exe", "", ""}) + std::string(1500, 'Z')), 0);
    EXPECT_STREQ(Sfx.TargetFolder, "G:\\X");
    EXPECT_STREQ(Sfx.RunAfterCommand, "run.exe");
    FreshState();

    std::string noise;
    for (int i = 0; i < 3000; ++i) noise += (char)('a' + (i * 7 + i / 11) % 26);
    std::string cut = Deflate("G:\\X" + std::string(1, '\0') + noise, 0);  // stored: 3000 bytes
    ASSERT_GT(cut.size(), 1000u);
    ASSERT_EQ(OpenWith(cut), 0);
    EXPECT_THAT(Sfx.TargetFolder, ::testing::AnyOf(::testing::StrEq(""), ::testing::StrEq("G:\\X")));
}

TEST_F(SettingsTest, InconsistentOffsetsAreCorrupt) {
    SelfImage image;
    image.settings = SettingsBlock({"F"});
    image.stubCrc = false;
    WriteSelf(image, BuildZip({{"a.txt", "a"}}));
    TheSfxHeader.SettingsOffset = TheSfxHeader.ArchiveStart + 1;
    EXPECT_EQ(Open(), ABORT_FAILED);
    EXPECT_EQ(OnlyBox(), LogQuoted(SFX_HEADER_CORRUPT));
    FreshState();

    // The block reaches past the end of the file: the read comes back short.
    std::string file = MakeSelf(image, BuildZip({{"a.txt", "a"}}));
    TheSfxHeader.ArchiveStart = (DWORD)file.size() + 100;
    TheSfxHeader.EndRecordOffset = 0;
    WriteSelf(file);
    EXPECT_EQ(Open(), ABORT_FAILED);
    EXPECT_EQ(OnlyBox(), LogQuoted(SFX_HEADER_CORRUPT));
}

TEST_F(SettingsTest, StartupMessageWithoutMemory) {
    w16::FailAllocationsOfSize(w16::Heap::Local, 514);
    EXPECT_EQ(OpenWith(SettingsBlock({"F", "", "", "message"})), ABORT_FAILED);
    EXPECT_EQ(OnlyBox(), LogQuoted(SFX_NOT_ENOUGH_MEMORY));
}

// The start-up runs in its order: the engine's buffers and the texts after the stub check,
// the settings after the texts, the end record last.
TEST_F(SettingsTest, StartupOrder) {
    SelfImage image;
    image.settings = SettingsBlock({"C:\\OUT"});
    std::string file = MakeSelf(image, BuildZip({{"a.txt", "a"}}));
    file.resize(file.size() - 30);
    WriteSelf(file);
    EXPECT_EQ(Open(), ABORT_FAILED);
    EXPECT_NE(OnlyBox().find("Zip file is damaged"), std::string::npos);
    EXPECT_NE(Sfx.TextTable, nullptr);
    EXPECT_STREQ(Sfx.TargetFolder, "C:\\OUT");
}

}  // namespace
