// The drivers as a user meets them: the demo program run headless with a script, the W16_*
// variables, and the console driver in a real terminal (tmux): keys in, screen out, and the
// terminal as it was afterwards.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "user_test_util.h"

using namespace usertest;

namespace {

const std::string kDemo = std::string(SFX_BINARY_DIR) + "/w16demo";

std::string Capture(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

std::string WriteTemp(const std::string& name, const std::string& text) {
    std::string path = TempPath(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class DriversTest : public UserTest {};

TEST_F(DriversTest, DemoRunsHeadlessWithAScript) {
    ASSERT_EQ(access(kDemo.c_str(), X_OK), 0) << kDemo;
    std::string shot = TempPath("demo_shot.txt");
    std::string script = WriteTemp("demo_script.txt",
                                   "# an empty name first: the demo asks for one\n"
                                   "key Enter\n"
                                   "answer OK\n"
                                   "\n"
                                   "type Ada\n"
                                   "key Alt+r\n"
                                   "screenshot " + shot + "\n"
                                   "key Enter\n");
    std::string out = Capture("W16_SCRIPT=" + script + " " + kDemo + " </dev/null 2>&1");
    EXPECT_NE(out.find("[w16] dialog open caption=\"w16 demo\"\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[w16] msgbox caption=\"w16 demo\" text=\"Please type your name first.\" buttons=OK "
                       "icon=exclamation -> OK\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[w16] dialog close caption=\"w16 demo\" result=1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("result=OK name=\"Ada\" remember=1\n"), std::string::npos) << out;
    std::string screen = ReadFile(shot);
    EXPECT_NE(screen.find("Name:       Ada"), std::string::npos) << screen;
    EXPECT_NE(screen.find("[X] Remember me"), std::string::npos) << screen;
}

TEST_F(DriversTest, DemoWithNothingScriptedIsCancelled) {
    std::string out = Capture("W16_DRIVER=headless " + kDemo + " </dev/null 2>&1");
    EXPECT_NE(out.find("result=Cancel"), std::string::npos) << out;
    EXPECT_NE(out.find("result=2"), std::string::npos) << out;
}

TEST_F(DriversTest, EnvironmentConfiguresTheMachine) {
    std::string script = WriteTemp("env_script.txt", "answer Yes\n");
    setenv("W16_SCREEN", "100x40", 1);
    setenv("W16_TIMERS", "0", 1);
    setenv("W16_CLOCK", "virtual", 1);
    setenv("W16_DRIVER", "headless", 1);
    setenv("W16_SCRIPT", script.c_str(), 1);
    setenv("W16_LOGPIXELS", "72", 1);
    w16::UseVirtualClock(false);
    w16::ConfigureFromEnvironment();
    for (const char* v : {"W16_SCREEN", "W16_TIMERS", "W16_CLOCK", "W16_DRIVER", "W16_SCRIPT", "W16_LOGPIXELS"})
        unsetenv(v);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 100);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 40);
    HWND w = CreateWindow("STATIC", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr);
    EXPECT_EQ(SetTimer(w, 1, 10, nullptr), 0u);
    DWORD t = w16::ClockNow();
    w16::AdvanceClock(5);
    EXPECT_EQ(w16::ClockNow(), t + 5);  // the virtual clock moves only when told
    HDC dc = GetDC(0);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 72);
    ReleaseDC(0, dc);
    EXPECT_EQ(MessageBox(0, "from the script file", "c", MB_YESNO), IDYES);
    DestroyWindow(w);
}

// ---- The console driver in a terminal ----

class Tmux {
public:
    Tmux() : socket_("w16test" + std::to_string(getpid()) + "_" + std::to_string(++count_)) {}
    ~Tmux() { Run("kill-server 2>/dev/null"); }
    static bool Available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }
    std::string Run(const std::string& args) { return Capture("tmux -L " + socket_ + " " + args); }
    std::string Screen() { return Run("capture-pane -p -t demo"); }
    // Waits until the screen shows the text; the screen last seen.
    bool WaitFor(const std::string& text, std::string* seen) {
        for (int i = 0; i < 100; ++i) {
            *seen = Screen();
            if (seen->find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

private:
    static inline int count_ = 0;
    std::string socket_;
};

// The demo in an 80 x 25 pane under the console driver; after it, the pane shows the
// terminal's line-editing and echo modes and "END".
const std::string kDemoSession =
    "new-session -d -s demo -x 80 -y 25 \"W16_DRIVER=console " + kDemo +
    "; stty -a | tr ' ' '\\n' | grep -x -e icanon -e -icanon -e echo -e -echo | tr '\\n' ' '; "
    "echo END; sleep 60\"";

TEST_F(DriversTest, ConsoleDriverInATerminal) {
    if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_EQ(access(kDemo.c_str(), X_OK), 0) << kDemo;
    Tmux t;
    t.Run(kDemoSession);
    std::string screen;
    ASSERT_TRUE(t.WaitFor("w16 demo", &screen)) << screen;
    EXPECT_NE(screen.find("[ ] Remember me"), std::string::npos) << screen;
    t.Run("send-keys -t demo -l Grace");
    t.Run("send-keys -t demo Tab");
    t.Run("send-keys -t demo Space");
    ASSERT_TRUE(t.WaitFor("[X] Remember me", &screen)) << screen;
    EXPECT_NE(screen.find("Name:       Grace"), std::string::npos) << screen;
    // A mouse click (as the terminal reports it) on the check box's label unticks it again,
    // and Space on the box, which the click focused, ticks it.
    size_t at = screen.find("Remember me");
    ASSERT_NE(at, std::string::npos);
    size_t lineStart = screen.rfind('\n', at) + 1;
    int row = (int)std::count(screen.begin(), screen.begin() + (long)at, '\n');
    std::string pos = std::to_string(at - lineStart + 1) + ";" + std::to_string(row + 1);
    t.Run("send-keys -t demo -l '\x1b[<0;" + pos + "M\x1b[<0;" + pos + "m'");
    ASSERT_TRUE(t.WaitFor("[ ] Remember me", &screen)) << screen;
    t.Run("send-keys -t demo Space");
    ASSERT_TRUE(t.WaitFor("[X] Remember me", &screen)) << screen;
    // Alt+H opens the help box; Escape closes it again.
    t.Run("send-keys -t demo M-h");
    ASSERT_TRUE(t.WaitFor("Tab and Shift+Tab", &screen)) << screen;
    t.Run("send-keys -t demo Escape");
    std::string gone;
    for (int i = 0; i < 50 && screen.find("Tab and Shift+Tab") != std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        screen = t.Screen();
    }
    EXPECT_EQ(screen.find("Tab and Shift+Tab"), std::string::npos) << screen;
    // The focus is back on Help; Shift+Tab twice reaches OK.
    t.Run("send-keys -t demo BTab BTab Enter");
    ASSERT_TRUE(t.WaitFor("END", &screen)) << screen;
    EXPECT_NE(screen.find("result=OK name=\"Grace\" remember=1"), std::string::npos) << screen;
    // The terminal is back in its normal mode.
    EXPECT_NE(screen.find("icanon echo"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("-icanon"), std::string::npos) << screen;
}

TEST_F(DriversTest, ConsoleDriverRestoresTheTerminalWhenKilled) {
    if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
    Tmux t;
    t.Run(kDemoSession);
    std::string screen;
    ASSERT_TRUE(t.WaitFor("w16 demo", &screen)) << screen;
    // The program under the pane's shell gets SIGTERM.
    std::string shell = t.Run("display -p -t demo '#{pane_pid}'");
    std::string pid = Capture("pgrep -P " + std::to_string(std::atoi(shell.c_str())));
    ASSERT_GT(std::atoi(pid.c_str()), 0) << shell;
    kill((pid_t)std::atoi(pid.c_str()), SIGTERM);
    ASSERT_TRUE(t.WaitFor("END", &screen)) << screen;
    EXPECT_NE(screen.find("icanon echo"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("w16 demo"), std::string::npos) << screen;  // the alternate screen is gone
}

}  // namespace
