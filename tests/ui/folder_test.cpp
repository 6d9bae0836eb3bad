// The folder the main dialog offers first: the program's own directory for ".", the
// settings' or command line's folder, else TEMP from the environment, else the Windows
// directory's TEMP.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/machine.h"
#include "ui/ui.h"
#include "ui/ui_private.h"
#include "ui_test_util.h"

namespace fs = std::filesystem;

namespace {

class DefaultFolder : public ::testing::Test {
protected:
    void SetUp() override {
        w16::ResetMachine();
        ResetSfxState();
        root_ = MakeTempDir("ui-folder");
        w16::MapDrive('C', root_);
        TASKINFO info{};
        ASSERT_TRUE(InitTask(&info));
        Sfx.Instance = info.hInstance;
        DecodeTexts();
    }
    void TearDown() override {
        w16::ResetMachine();
        fs::remove_all(root_);
    }
    // Places the running program's file at root/relative.
    void ProgramAt(const std::string& relative) {
        fs::path p = fs::path(root_) / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "MZ";
        w16::SetModuleHostPath(p.string());
    }
    std::string Resolve(const char* start) {
        std::strcpy(Sfx.TargetFolder, start);
        ResolveDefaultFolder();
        return Sfx.TargetFolder;
    }
    std::string root_;
};

TEST_F(DefaultFolder, DotIsTheProgramsOwnDirectoryInItsLongForm) {
    ProgramAt("Long Tools Folder/X.EXE");
    EXPECT_EQ(Resolve("."), "C:\\Long Tools Folder");
}

TEST_F(DefaultFolder, DotForAProgramInTheRootIsTheBareDrive) {
    ProgramAt("X.EXE");
    // The cut leaves "C:"; the long form of that may come back as the root "C:\".
    std::string got = Resolve(".");
    EXPECT_TRUE(got == "C:" || got == "C:\\") << got;
}

TEST_F(DefaultFolder, SettingsFolderIsKeptAndConvertedToTheWindowsCharacterSet) {
    // 0x84 is a-umlaut in the DOS character set, 0xE4 in the Windows one.
    EXPECT_EQ(Resolve("D:\\Out\x84"), "D:\\Out\xE4");
}

TEST_F(DefaultFolder, EmptyTakesTempFromTheEnvironment) {
    const char* env[] = {"PATH=C:\\DOS", "TEMP=C:\\TMP", nullptr};
    w16::SetEnvironmentOverride(env);
    EXPECT_EQ(Resolve(""), "C:\\TMP");
}

TEST_F(DefaultFolder, EmptyWithoutTempIsTheWindowsDirectorysTemp) {
    // /tmp lies on no drive of this machine, so no TEMP is supplied for the program either;
    // a lower-case "temp=" is not the variable.
    const char* env[] = {"PATH=C:\\DOS", "temp=C:\\X", "XTEMP=C:\\Y", nullptr};
    w16::SetEnvironmentOverride(env);
    w16::SetWindowsDirectory("C:\\WINDOWS");
    EXPECT_EQ(Resolve(""), "C:\\WINDOWS\\TEMP");
}

TEST_F(DefaultFolder, LongTempValueIsCutAt260Characters) {
    std::string var = "TEMP=C:\\" + std::string(300, 'T');
    const char* env[] = {var.c_str(), nullptr};
    w16::SetEnvironmentOverride(env);
    std::string got = Resolve("");
    EXPECT_EQ(got.size(), 260u);
    EXPECT_EQ(got, var.substr(5, 260));
}

}  // namespace
