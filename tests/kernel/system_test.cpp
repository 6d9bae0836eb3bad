// Version, flags, error mode, task start-up and the machine's reset and configuration.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/kernel/kernel_config.h"
#include "platform/machine.h"
#include "platform/win16.h"

namespace {

// Checks the emulated machine through its public calls: each test changes state by an environment
// variable, a setter or BootTask and reads it back through the Win16 API. That state is
// process-wide, so SetUp and TearDown both reset it, and a test may assume the defaults when it
// starts. ResetMachine does not read the environment; a variable counts once
// ConfigureFromEnvironment runs, which is why the tests call that after setenv.
class SystemTest : public ::testing::Test {
protected:
    void SetUp() override { w16::ResetMachine(); }
    void TearDown() override {
        for (const char* v : {"W16_VERSION", "W16_INITTASK_FAIL", "W16_CTL3D"}) unsetenv(v);
        w16::ResetMachine();
    }
};

TEST_F(SystemTest, VersionWordsAndFlags) {
    // The low byte of the word is the major version and the high byte the minor one: 3.95 gives 95
    // = 0x5F above 3, so 0x5F03. The nt row has the same word as 3.10 and differs only by
    // WF_WINNT.
    struct Case {
        const char* env;
        WORD word;
        bool nt;
    } cases[] = {
        {"3.10", 0x0A03, false},
        {"3.11", 0x0B03, false},
        {"3.95", 0x5F03, false},
        {"nt", 0x0A03, true},
    };
    EXPECT_EQ(LOWORD(GetVersion()), 0x5F03);  // the default
    EXPECT_EQ(GetWinFlags() & (WF_PMODE | WF_WINNT), (DWORD)WF_PMODE);
    for (const Case& c : cases) {
        setenv("W16_VERSION", c.env, 1);
        w16::ResetMachine();
        w16::ConfigureFromEnvironment();
        EXPECT_EQ(LOWORD(GetVersion()), c.word) << c.env;
        EXPECT_EQ(LOBYTE(LOWORD(GetVersion())), 3) << c.env;
        EXPECT_TRUE(GetWinFlags() & WF_PMODE) << c.env;
        EXPECT_EQ((GetWinFlags() & WF_WINNT) != 0, c.nt) << c.env;
    }
    w16::SetWindowsVersion(0x0B03, false);
    EXPECT_EQ(LOWORD(GetVersion()), 0x0B03);
    // W16_VERSION still holds nt here, so the default coming back shows that a reset takes nothing
    // from the environment.
    w16::ResetMachine();
    EXPECT_EQ(LOWORD(GetVersion()), 0x5F03);
}

TEST_F(SystemTest, ErrorModeReturnsThePreviousMode) {
    EXPECT_EQ(SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX), 0);
    EXPECT_EQ(SetErrorMode(0), SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

TEST_F(SystemTest, InitTaskGivesTheCommandTail) {
    char arg0[] = "sfx", arg1[] = "-auto", arg2[] = "C:\\OUT";
    char* argv[] = {arg0, arg1, arg2, nullptr};
    w16::BootTask(3, argv);
    TASKINFO t{};
    ASSERT_TRUE(InitTask(&t));
    EXPECT_NE(t.hInstance, 0);
    EXPECT_EQ(t.hInstance, w16::TaskInstance());
    EXPECT_EQ(t.hPrevInstance, 0);
    EXPECT_STREQ(t.lpCmdLine, "-auto C:\\OUT");
    EXPECT_EQ(t.nCmdShow, SW_SHOWNORMAL);
    // The sum must still fit in a 16-bit word; a stack size of 0xFF80, for instance, would give
    // 0x10080.
    EXPECT_LE(t.stackSize + 256, 0xFFFF);
    WaitEvent(0);
}

TEST_F(SystemTest, CommandTailIsCutAt127AndConvertedToOem) {
    std::string longArg(200, 'x');
    char arg0[] = "sfx", umlaut[] = "\xC3\xBC";  // u with diaeresis in UTF-8
    char* argv[] = {arg0, umlaut, longArg.data(), nullptr};
    w16::BootTask(3, argv);
    TASKINFO t{};
    ASSERT_TRUE(InitTask(&t));
    // The cut counts converted bytes: one for the umlaut, one blank and 125 of the 200 x.
    ASSERT_EQ(std::string(t.lpCmdLine).size(), 127u);
    EXPECT_EQ((BYTE)t.lpCmdLine[0], 0x81);
    EXPECT_EQ(t.lpCmdLine[1], ' ');
    char* noArgs[] = {arg0, nullptr};
    w16::BootTask(1, noArgs);
    ASSERT_TRUE(InitTask(&t));
    EXPECT_STREQ(t.lpCmdLine, "");
}

// The Windows command line: the program's name is passed over as Windows' C runtime finds
// it, the rest is kept as written (quotes included) in the DOS character set.
TEST_F(SystemTest, CommandTailFromTheWindowsCommandLine) {
    struct Case {
        std::u16string line;
        std::string tail;
    } cases[] = {
        {u"\"C:\\Program Files\\sfx.exe\" -auto \"C:\\Dest Folder\"", "-auto \"C:\\Dest Folder\""},
        {u"sfx.exe   \t-auto  C:\\OUT ", "-auto  C:\\OUT "},
        {u"C:\\x\"a b\"\\sfx.exe -auto", "-auto"},  // quotes inside the name group too
        {u"\"sfx.exe\"-auto", ""},                  // the name goes on behind its quotes
        {u"\"C:\\a b\\sfx.exe\"", ""},
        {u"sfx", ""},
        {u"", ""},
        {u"sfx -auto caf\u00e9 \u0141\u00f3d\u017a \U0001F600",
         "-auto caf\x82 _\xA2"
         "d_ _"},
        {std::u16string(u"sfx -a\0uto", 11), "-a"},
    };
    // A character without an OEM form becomes one underscore, the surrogate pair included, and the
    // tail ends at an embedded zero.
    for (const Case& c : cases) {
        w16::BootTaskFromCommandLine(c.line);
        TASKINFO t{};
        ASSERT_TRUE(InitTask(&t));
        EXPECT_EQ(std::string(t.lpCmdLine), c.tail) << c.tail;
    }
    std::u16string longLine = u"sfx.exe " + std::u16string(200, u'y');
    w16::BootTaskFromCommandLine(longLine);
    TASKINFO t{};
    ASSERT_TRUE(InitTask(&t));
    EXPECT_EQ(std::string(t.lpCmdLine), std::string(127, 'y'));
}

TEST_F(SystemTest, InitTaskCanBeMadeToFail) {
    TASKINFO t{};
    w16::SetInitTaskFails(true);
    EXPECT_FALSE(InitTask(&t));
    w16::ResetMachine();
    EXPECT_TRUE(InitTask(&t));
    setenv("W16_INITTASK_FAIL", "1", 1);
    w16::ConfigureFromEnvironment();
    EXPECT_FALSE(InitTask(&t));
    w16::SetTaskStackSize(0xFF80);
    // The variable is still set, but the setter wins because the environment is not read again
    // until the next configuration.
    w16::SetInitTaskFails(false);
    ASSERT_TRUE(InitTask(&t));
    EXPECT_EQ(t.stackSize, 0xFF80);
}

// The hooks wrap their index at 4, so they cannot write past the end however often they run.
int g_order[4];
int g_calls = 0;
void HookA() { g_order[g_calls++ % 4] = 1; }
void HookB() { g_order[g_calls++ % 4] = 2; }

TEST_F(SystemTest, HooksRunInRegistrationOrderOnce) {
    w16::AddResetHook(HookA);
    w16::AddResetHook(HookB);
    w16::AddResetHook(HookA);  // a second registration is ignored
    g_calls = 0;
    w16::ResetMachine();
    EXPECT_EQ(g_calls, 2);
    EXPECT_EQ(g_order[0], 1);
    EXPECT_EQ(g_order[1], 2);
    w16::AddConfigureHook(HookB);
    // Only HookB may count here: configuring runs its own list, not the reset hooks.
    g_calls = 0;
    w16::ConfigureFromEnvironment();
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_order[0], 2);
}

}  // namespace
