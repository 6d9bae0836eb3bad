// The DOS environment, the Windows directory and WIN.INI.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/win16.h"
#include "temp_folder.h"

namespace {

// Sets up an emulated machine and reads back its DOS environment block, Windows directory and
// WIN.INI values through the Win16 calls. Each test starts from a reset machine and then gives its
// input in one of two ways: directly, through the w16 setters, or through host variables. Host
// variables that configure the machine take effect only when ConfigureFromEnvironment runs after
// setenv. Temp folders are mapped to drive letters first, so that host paths have a DOS form to
// compare with.
class EnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override { w16::ResetMachine(); }
    void TearDown() override {
        // setenv changes the whole test process, which a machine reset does not undo by itself: a
        // value left here would reach the next test that calls ConfigureFromEnvironment.
        for (const char* v : {"W16_WINDIR", "W16_WININI"}) unsetenv(v);
        w16::ResetMachine();
    }
};

// Splits a block of zero-terminated strings that ends with an empty one. For "A=1\0B=2\0\0" p
// moves 4 bytes at a time, over each string and its zero, and stops at the last zero. A block that
// starts with a zero gives an empty vector.
std::vector<std::string> Strings(const char* block) {
    std::vector<std::string> out;
    for (const char* p = block; *p; p += out.back().size() + 1) out.push_back(p);
    return out;
}

TEST_F(EnvironmentTest, TempIsAddedFromTmpdirAsADosPath) {
    TempFolder tmp;
    // T: must be mapped before the block is read, since TMPDIR holds a host path and TEMP has to
    // name it on a drive. The folder is the drive's root, hence the closing backslash in T:\.
    w16::MapDrive('T', tmp.path());
    std::string tmpdir = "TMPDIR=" + tmp.path();
    const char* vars[] = {"PATH=/usr/bin:/bin", tmpdir.c_str(), "temp=C:\\X", nullptr};
    w16::SetEnvironmentOverride(vars);
    std::vector<std::string> env = Strings(GetDOSEnvironment());
    // Three strings go in and four come out: TEMP is put after the host's own. ASSERT stops the
    // test here, before the indexes below could run past the end.
    ASSERT_EQ(env.size(), 4u);
    EXPECT_EQ(env[0], "PATH=/usr/bin:/bin");
    EXPECT_EQ(env[2], "temp=C:\\X");  // a lower-case name is another variable
    EXPECT_EQ(env[3], "TEMP=T:\\");
}

TEST_F(EnvironmentTest, ATempFolderNotThereYetKeepsItsNameAndCase) {
    // Folders that exist are named by their short names; those not there yet as they stand,
    // so that making the folder from TEMP makes the one TMPDIR names.
    TempFolder tmp;
    // Only this folder exists beforehand. In the second case it therefore comes out as LOWER,
    // while Tmp Dir, still missing, keeps its case and its space.
    std::filesystem::create_directory(tmp.path() + "/lower");
    w16::MapDrive('T', tmp.path());
    struct Case {
        const char* tmpdir;  // below the drive's root
        const char* temp;
        const char* made;  // the host folder a long-name mkdir of TEMP makes
    } cases[] = {
        {"/tmpd", "T:\\tmpd", "/tmpd"},
        {"/lower/Tmp Dir", "T:\\LOWER\\Tmp Dir", "/lower/Tmp Dir"},
        {"/Sub/x", "T:\\Sub\\x", nullptr},  // a parent not there either: not made in one go
    };
    for (const Case& c : cases) {
        std::string tmpdir = "TMPDIR=" + tmp.path() + c.tmpdir;
        const char* vars[] = {tmpdir.c_str(), nullptr};
        w16::SetEnvironmentOverride(vars);
        std::vector<std::string> env = Strings(GetDOSEnvironment());
        ASSERT_EQ(env.size(), 2u);
        EXPECT_EQ(env[1], std::string("TEMP=") + c.temp);
        if (!c.made) continue;
        std::string dos = env[1].substr(5);
        DOSREGS r{};
        // Function 7139h makes a directory under a long name, so the name reaches the host with
        // its case and space instead of being forced into 8.3 form.
        r.ax = 0x7139;
        r.ds = dos.data();
        // Carry starts set, so finding it clear afterwards shows that the call itself reported
        // success.
        r.carry = 1;
        DOS3Call(r);
        EXPECT_EQ(r.carry, 0) << c.temp;
        // On a case-sensitive host this also proves the spelling: a folder made as /TMPD would not
        // be found as /tmpd.
        EXPECT_TRUE(std::filesystem::is_directory(tmp.path() + c.made)) << c.made;
    }
}

TEST_F(EnvironmentTest, TempDefaultsToSlashTmpAndAHostTempIsKept) {
    const char* none[] = {"HOME=/root", nullptr};
    w16::SetEnvironmentOverride(none);
    std::vector<std::string> env = Strings(GetDOSEnvironment());
    ASSERT_EQ(env.size(), 2u);
    // The expected path is worked out by the same mapping as the product uses; the next check then
    // pins the drive, as "TEMP=C:\" is exactly 8 characters.
    EXPECT_EQ(env[1], "TEMP=" + w16::HostToDosPath("/tmp"));
    EXPECT_EQ(env[1].substr(0, 8), "TEMP=C:\\");

    const char* withTemp[] = {"TEMP=C:\\TMP", "TMPDIR=/var/tmp", nullptr};
    w16::SetEnvironmentOverride(withTemp);
    env = Strings(GetDOSEnvironment());
    // A TEMP from the host wins over TMPDIR and nothing is added, so two strings stay two.
    ASSERT_EQ(env.size(), 2u);
    EXPECT_EQ(env[0], "TEMP=C:\\TMP");

    const char* empty[] = {nullptr};
    w16::SetEnvironmentOverride(empty);
    const char* block = GetDOSEnvironment();
    EXPECT_EQ(Strings(block).size(), 1u);                // TEMP alone
    // For a string of 11 characters the zero is at index 11 and the empty string that ends the
    // block at index 12, which is size() + 1.
    EXPECT_EQ(block[std::string(block).size() + 1], 0);  // then the empty string
}

TEST_F(EnvironmentTest, TheHostEnvironmentWithoutOverride) {
    setenv("W16_KERNEL_PROBE", "yes", 1);
    // The strings are copied into env before the variable is removed, so the search below does not
    // depend on the host environment any more.
    std::vector<std::string> env = Strings(GetDOSEnvironment());
    unsetenv("W16_KERNEL_PROBE");
    int found = 0;
    for (const std::string& s : env) found += s == "W16_KERNEL_PROBE=yes";
    EXPECT_EQ(found, 1);
}

TEST_F(EnvironmentTest, WindowsDirectory) {
    char buf[251];
    EXPECT_EQ(GetWindowsDirectory(buf, sizeof buf), 10u);
    EXPECT_STREQ(buf, "C:\\WINDOWS");
    char small[5] = "zzzz";
    // On success the result leaves out the terminating zero (10 for C:\WINDOWS); when the buffer
    // is too small it includes it, 10 + 1 = 11. The buffer is then made an empty string, not given
    // a cut path.
    EXPECT_EQ(GetWindowsDirectory(small, sizeof small), 11u);  // the size it needs
    EXPECT_STREQ(small, "");
    setenv("W16_WINDIR", "D:\\WIN31\\", 1);
    w16::ConfigureFromEnvironment();
    // The backslash at the end of the setting is dropped: 9 characters go in, 8 come out.
    EXPECT_EQ(GetWindowsDirectory(buf, sizeof buf), 8u);
    EXPECT_STREQ(buf, "D:\\WIN31");
}

// Nearly every line here tries one parsing rule: blanks around names and values, quotes that
// protect blanks, semicolons at the start of a line or inside a value, repeated keys and sections,
// a bare line feed, and the 0x1A byte that ends a DOS text.
const char kWinIni[] =
    "[windows]\r\n"
    "load=\r\n"
    "  [Extensions]  \r\n"
    "txt=notepad.exe ^.txt\r\n"
    "  ZIP = C:\\UTIL\\PARVEL.EXE ^.ZIP   \r\n"
    ";zap=commented out\r\n"
    "  ; bat=also a comment\r\n"
    "quoted=\"  spaced  \"\r\n"
    "inline=value ; not a comment\r\n"
    "noequals\r\n"
    "zip=second one is ignored\r\n"
    "[intl]\r\n"
    "sCountry=Deutschland\n"
    "[extensions]\r\n"
    "doc=ignored: only the first section counts\r\n"
    "\x1A"
    "[after]\r\n"
    "eof=not read\r\n";

TEST_F(EnvironmentTest, ProfileStringsFromWinIni) {
    TempFolder dir;
    w16::SetWinIniHostPath(dir.Write("win.ini", std::string(kWinIni, sizeof kWinIni - 1)));
    // A key with an empty value counts as found: load= gives "" although the default is "d". A key
    // that is absent, commented out or without an equals sign gives the default, and a null
    // default acts as an empty string.
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        const char* want;
    } cases[] = {
        {"extensions", "zip", "", "C:\\UTIL\\PARVEL.EXE ^.ZIP"},
        {"EXTENSIONS", "Zip", "", "C:\\UTIL\\PARVEL.EXE ^.ZIP"},
        {"extensions", "txt", "", "notepad.exe ^.txt"},
        {"extensions", "zap", "none", "none"},
        {"extensions", "bat", "none", "none"},
        {"extensions", "quoted", "", "  spaced  "},
        {"extensions", "inline", "", "value ; not a comment"},
        {"extensions", "noequals", "d", "d"},
        {"extensions", "doc", "d", "d"},
        {"windows", "load", "d", ""},
        {"intl", "scountry", "", "Deutschland"},
        {"nosection", "zip", "fallback", "fallback"},
        {"after", "eof", "d", "d"},
        {"extensions", "missing", nullptr, ""},
    };
    for (const Case& c : cases) {
        char out[262];
        int n = GetProfileString(c.section, c.key, c.def, out, 261);
        EXPECT_STREQ(out, c.want) << c.section << "/" << c.key;
        EXPECT_EQ(n, (int)std::string(c.want).size()) << c.section << "/" << c.key;
    }
}

TEST_F(EnvironmentTest, ProfileStringIsCutAtSizeMinusOne) {
    TempFolder dir;
    w16::SetWinIniHostPath(dir.Write("win.ini", kWinIni));
    char out[8] = "zzzzzzz";
    // The size includes the terminating zero, so 5 leaves room for "C:\U". The default is cut by
    // the same rule.
    EXPECT_EQ(GetProfileString("extensions", "zip", "", out, 5), 4);
    EXPECT_STREQ(out, "C:\\U");
    EXPECT_EQ(GetProfileString("extensions", "missing", "longdefault", out, 5), 4);
    EXPECT_STREQ(out, "long");
    // Size 0 leaves no room even for a zero, so the 'l' of "long" from the call before must still
    // be there.
    EXPECT_EQ(GetProfileString("extensions", "zip", "", out, 0), 0);
    EXPECT_EQ(out[0], 'l');  // untouched
}

TEST_F(EnvironmentTest, ProfileKeysListedWithoutAKey) {
    TempFolder dir;
    w16::SetWinIniHostPath(dir.Write("win.ini", "[s]\na=1\nbb=2\n"));
    char out[16];
    int n = GetProfileString("s", nullptr, "", out, sizeof out);
    // The count takes in the zero after each key but not the one that ends the list: 'a', 0, 'b',
    // 'b', 0 make 5, and the sixth byte closes it.
    EXPECT_EQ(n, 5);
    EXPECT_EQ(std::string(out, 6), std::string("a\0bb\0\0", 6));
    // The full list needs 6 bytes. With 4, "bb" is left out and the list is still closed by its
    // second zero.
    n = GetProfileString("s", nullptr, "", out, 4);  // room for "a" only
    EXPECT_EQ(std::string(out, 3), std::string("a\0\0", 3));
}

TEST_F(EnvironmentTest, WinIniIsFoundInTheWindowsDirectory) {
    TempFolder dir;
    dir.Write("WIN.INI", "[extensions]\nzip=z.exe\n");
    w16::MapDrive('W', dir.path());
    // No host path is given for WIN.INI here, so it has to be found through the Windows directory,
    // on the drive mapped above.
    setenv("W16_WINDIR", "W:\\", 1);
    w16::ConfigureFromEnvironment();
    char out[32];
    GetProfileString("extensions", "zip", "", out, sizeof out);
    EXPECT_STREQ(out, "z.exe");
    // No WIN.INI at all: the default.
    w16::SetWindowsDirectory("W:\\NOWHERE");
    // The lookup must follow the new directory; z.exe coming back would mean the earlier file was
    // still in use.
    GetProfileString("extensions", "zip", "none", out, sizeof out);
    EXPECT_STREQ(out, "none");
}

}  // namespace
