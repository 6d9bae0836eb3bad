// WinExec: real programs started from a Windows command line, not waited for; or, when a
// driver lends its terminal, run in the foreground and waited for.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/kernel/kernel_config.h"
#include "platform/kernel/kernel_host.h"
#include "platform/kernel/kernel_internal.h"
#include "platform/machine.h"
#include "platform/win16.h"
#include "temp_folder.h"

namespace {

// Polls until the file has content ending in a line feed (the script writes it last).
std::string WaitForFile(const std::string& path) {
    for (int i = 0; i < 400; ++i) {
        std::string s = ReadAll(path);
        if (!s.empty() && s.back() == '\n') return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return "";
}

// The children of this process that still exist (zombies included).
int ChildCount() {
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    if (!d) return 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string kids = ReadAll(std::string("/proc/self/task/") + e->d_name + "/children");
        for (char c : kids) n += c == ' ';
    }
    closedir(d);
    return n;
}

class WinExecTest : public ::testing::Test {
protected:
    void SetUp() override {
        w16::ResetMachine();
        w16::MapDrive('D', dir.path());
        // Make D:\ the current drive and folder of the DOS machine.
        DOSREGS r{};
        r.ax = 0x0E00;
        r.dx = 3;
        DOS3Call(r);
        ASSERT_EQ(w16::CurrentHostFolder(), dir.path());
    }
    void TearDown() override { w16::ResetMachine(); }
    TempFolder dir;
};

// The script reports its folder and arguments, then waits for the test to say "go":
// WinExec must have returned by then, or the script gives up and says so.
const char kScript[] =
    "#!/bin/sh\n"
    "out=\"$(pwd)/report.txt\"\n"
    "printf '%s\\n' \"$(pwd)\" > \"$out.tmp\"\n"
    "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.tmp\"; done\n"
    "i=0; while [ ! -f go ] && [ $i -lt 400 ]; do sleep 0.025; i=$((i+1)); done\n"
    "if [ -f go ]; then echo started-without-waiting >> \"$out.tmp\"; else echo waited >> \"$out.tmp\"; fi\n"
    "mv \"$out.tmp\" \"$out\"\n";

TEST_F(WinExecTest, RunsAScriptWithoutExecuteBitInTheCurrentFolder) {
    dir.Write("SETUP.SH", kScript, 0644);
    dir.Write("Read Me.txt", "x");
    mkdir((dir / "sub").c_str(), 0755);
    UINT r = WinExec("D:\\SETUP.SH /S \"D:\\READ ME.TXT\" D:\\sub caf\xE9", SW_SHOWNORMAL);
    ASSERT_GE(r, 32u);
    EXPECT_EQ(ChildCount(), 0);  // nothing left to reap
    dir.Write("go", "");
    std::string report = WaitForFile(dir / "report.txt");
    EXPECT_EQ(report, dir.path() + "\n/S\n" + (dir / "Read Me.txt") + "\n" + (dir / "sub") +
                          "\ncaf\xC3\xA9\nstarted-without-waiting\n");  // ANSI text reaches the host as UTF-8
    ASSERT_EQ(w16::WinExecHistory().size(), 1u);
    EXPECT_EQ(w16::WinExecHistory()[0].program, dir / "SETUP.SH");
    EXPECT_EQ(w16::WinExecHistory()[0].result, r);
}

TEST_F(WinExecTest, BareNameIsFoundInTheProgramFolderThenTheCurrentFolder) {
    TempFolder progDir;
    w16::SetModuleHostPath(progDir.Write("sfx.exe", "MZ"));
    dir.Write("setup", kScript, 0644);
    dir.Write("go", "");
    ASSERT_GE(WinExec("SETUP", SW_SHOWNORMAL), 32u);  // case-insensitive, in the current folder
    EXPECT_EQ(WaitForFile(dir / "report.txt"), dir.path() + "\nstarted-without-waiting\n");
    unlink((dir / "report.txt").c_str());

    // The program's own folder comes first; it still starts in the current folder.
    progDir.Write("setup", "#!/bin/sh\necho from-program-folder > report.txt\n", 0644);
    ASSERT_GE(WinExec("setup", SW_SHOWNORMAL), 32u);
    EXPECT_EQ(WaitForFile(dir / "report.txt"), "from-program-folder\n");
}

TEST_F(WinExecTest, ExeIsAssumedAndPathIsSearched) {
    TempFolder bin;
    bin.Write("TOOL.EXE", "#!/bin/sh\necho tool \"$1\" > report.txt\n", 0755);
    std::string path = "PATH=/nonexistent:" + bin.path();
    const char* vars[] = {path.c_str(), nullptr};
    w16::SetEnvironmentOverride(vars);
    ASSERT_GE(WinExec("tool arg", SW_SHOWNORMAL), 32u);
    EXPECT_EQ(WaitForFile(dir / "report.txt"), "tool arg\n");
}

TEST_F(WinExecTest, ErrorCodes) {
    dir.Write("DATA.TXT", "not a program\n", 0644);
    dir.Write("EMPTY.BIN", "", 0644);
    dir.Write("NOINT.SH", "#!/nonexistent/interpreter\n", 0644);
    mkdir((dir / "FOLDER").c_str(), 0755);
    struct Case {
        const char* cmd;
        UINT want;
    } cases[] = {
        {"D:\\ABSENT.EXE", 2},
        {"ABSENT", 2},
        {"D:\\NOFOLDER\\SETUP.EXE", 3},
        {"D:\\DATA.TXT", 11},
        {"D:\\EMPTY.BIN", 11},
        {"D:\\FOLDER", 5},
        {"D:\\NOINT.SH", 2},
        {"", 2},
        {"   ", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(WinExec(c.cmd, SW_SHOWNORMAL), c.want) << c.cmd;
    EXPECT_EQ(WinExec(nullptr, SW_SHOWNORMAL), 2u);
    EXPECT_EQ(ChildCount(), 0);
}

// The command line a Windows program gets: its path quoted, the arguments as written (in
// UTF-8 for the wide call), but a DOS path whose host path reads otherwise is replaced by
// the host path, quoted where it holds a blank.
TEST_F(WinExecTest, TheWindowsCommandLineKeepsTheArgumentsAsWritten) {
    dir.Write("SETUP.EXE", "MZ");
    dir.Write("Read Me.txt", "x");
    w16::kernel::host::ProgramStart start;
    unsigned err = 99;
    ASSERT_TRUE(w16::kernel::host::PrepareStart(
        "D:\\SETUP.EXE /S  \"D:\\READ ME.TXT\" caf\xE9 \"a  b\" x\"y z\"w D:\\README~1.TXT", SW_SHOWNORMAL,
        start, err));
    EXPECT_EQ(err, 0u);
    std::string host = w16::kernel::host::WindowsCommandLine(start);
    std::string dirText = dir.path();
    for (char& c : dirText)
        if (c == '/') c = '\\';
    EXPECT_EQ(host, "\"" + dirText + "\\SETUP.EXE\" /S  \"" + dirText +
                        "\\Read Me.txt\" caf\xC3\xA9 \"a  b\" x\"y z\"w \"" + dirText + "\\Read Me.txt\"");

    // On Windows the drives are the real ones: a path that reads the same stays as written.
    w16::kernel::host::ProgramStart same;
    same.program = "C:/Tools/unzip.exe";
    same.tail = "-d \"C:\\OUT DIR\\\" c:/x";
    same.words = {{"-d", false, 0, 2}, {"C:/Out Dir/", true, 3, 16}, {"C:/X", true, 17, 21}};
    EXPECT_EQ(w16::kernel::host::WindowsCommandLine(same), "\"C:\\Tools\\unzip.exe\" " + same.tail);
    same.tail.clear();
    same.words.clear();
    EXPECT_EQ(w16::kernel::host::WindowsCommandLine(same), "\"C:\\Tools\\unzip.exe\"");
}

TEST(WindowsArgument, QuotedAsTheCRuntimeReadsItBack) {
    struct Case {
        const char* arg;
        const char* quoted;
    } cases[] = {
        {"plain", "plain"},
        {"C:\\dir\\", "C:\\dir\\"},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"tab\there", "\"tab\there\""},
    };
    for (const Case& c : cases) EXPECT_EQ(w16::kernel::host::QuoteWindowsArgument(c.arg), c.quoted) << c.arg;
}

// A driver that lends its terminal: what WinExec asked of it, in order.
std::string g_lenderCalls;
bool g_lends = true;
bool Lend() {
    g_lenderCalls += "lend ";
    return g_lends;
}
void TakeBack() { g_lenderCalls += "back "; }

class LentTerminalTest : public WinExecTest {
protected:
    void SetUp() override {
        WinExecTest::SetUp();
        g_lenderCalls.clear();
        g_lends = true;
        w16::kernel::SetTerminalLender(Lend, TakeBack);
    }
    void TearDown() override {
        w16::kernel::SetTerminalLender(nullptr, nullptr);
        WinExecTest::TearDown();
    }
};

// The program has ended when WinExec returns, it had this process's standard input, and
// the Ctrl+C it sends to its caller (as the terminal sends it to the whole foreground
// group) is ignored while it runs, and handled as before afterwards.
TEST_F(LentTerminalTest, ProgramRunsInTheForegroundAndIsWaitedFor) {
    dir.Write("SETUP.SH",
              "#!/bin/sh\n"
              "kill -INT $PPID\n"
              "sleep 0.2\n"
              "readlink /proc/self/fd/0 > report.txt\n"
              "echo \"$1\" >> report.txt\n",
              0644);
    struct sigaction before {};
    sigaction(SIGINT, nullptr, &before);
    UINT r = WinExec("SETUP.SH arg", SW_SHOWNORMAL);
    EXPECT_GE(r, 32u);
    char in[4096] = {};
    ASSERT_GT(readlink("/proc/self/fd/0", in, sizeof in - 1), 0);
    EXPECT_EQ(ReadAll(dir / "report.txt"), std::string(in) + "\narg\n");  // there at once: waited for
    EXPECT_EQ(g_lenderCalls, "lend back ");
    EXPECT_EQ(ChildCount(), 0);
    struct sigaction after {};
    sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    ASSERT_EQ(w16::WinExecHistory().size(), 1u);
    EXPECT_EQ(w16::WinExecHistory()[0].result, r);
}

// A program that cannot start gives the same codes as a detached one; the terminal is taken
// back when it was lent, and not asked for when the program is not even found.
TEST_F(LentTerminalTest, FailuresKeepTheirCodes) {
    dir.Write("NOINT.SH", "#!/nonexistent/interpreter\n", 0644);
    dir.Write("DATA.TXT", "not a program\n", 0644);
    struct Case {
        const char* cmd;
        UINT want;
        const char* calls;
    } cases[] = {
        {"D:\\NOINT.SH", 2, "lend back "},
        {"D:\\ABSENT.EXE", 2, ""},
        {"D:\\DATA.TXT", 11, ""},
    };
    for (const Case& c : cases) {
        g_lenderCalls.clear();
        EXPECT_EQ(WinExec(c.cmd, SW_SHOWNORMAL), c.want) << c.cmd;
        EXPECT_EQ(g_lenderCalls, c.calls) << c.cmd;
    }
    EXPECT_EQ(ChildCount(), 0);
}

// No terminal to lend (the console driver is not in use): detached, as always.
TEST_F(LentTerminalTest, WithoutATerminalTheProgramStartsDetached) {
    g_lends = false;
    dir.Write("SETUP.SH", kScript, 0644);
    ASSERT_GE(WinExec("SETUP.SH", SW_SHOWNORMAL), 32u);
    dir.Write("go", "");
    EXPECT_EQ(WaitForFile(dir / "report.txt"), dir.path() + "\nstarted-without-waiting\n");
    EXPECT_EQ(g_lenderCalls, "lend ");
}

}  // namespace
