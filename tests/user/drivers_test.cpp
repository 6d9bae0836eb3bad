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
#include <vector>

#include "platform/drivers/drivers_internal.h"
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
                                   "screenshot " +
                                       shot +
                                       "\n"
                                       "key Enter\n");
    std::string out = Capture("env -u DISPLAY W16_SCRIPT=" + script + " " + kDemo + " </dev/null 2>&1");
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
    for (const char* v :
         {"W16_SCREEN", "W16_TIMERS", "W16_CLOCK", "W16_DRIVER", "W16_SCRIPT", "W16_LOGPIXELS"})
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

// ---- Character sets: the script and the log are UTF-8, the program sees Windows text ----

TEST_F(DriversTest, DemoTakesAUtf8ScriptAndWritesItsScreenshotInUtf8) {
    std::string shot = TempPath("demo_utf8_shot.txt");
    std::string script = WriteTemp("demo_utf8_script.txt",
                                   "type Zo\xC3\xAB \xE2\x82\xAC\n"  // Zoë €
                                   "screenshot " +
                                       shot +
                                       "\n"
                                       "key Enter\n");
    std::string out = Capture("env -u DISPLAY W16_SCRIPT=" + script + " " + kDemo + " </dev/null 2>&1");
    // The program got the Windows form (what the demo prints as it stands).
    EXPECT_NE(out.find("result=OK name=\"Zo\xEB \x80\""), std::string::npos) << out;
    std::string screen = ReadFile(shot);
    EXPECT_NE(screen.find("Name:       Zo\xC3\xAB \xE2\x82\xAC"), std::string::npos) << screen;
}

// A form with one edit field (id 11) that a script types into.
Dlg EditForm() {
    Dlg d(0, 0, 160, 50, "Caf\xE9");  // "Café" in the Windows character set
    d.Item(4, 4, 150, 12, 11, kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, kEdit, "")
        .Item(4, 20, 40, 14, IDOK, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, kButton, "OK");
    return d;
}

TEST_F(DriversTest, ScriptTextIsUtf8AndWhatTheWindowsSetLacksIsReported) {
    const struct {
        const char* name;
        const char* script;
        const char* field;     // the edit field's text (Windows character set) at the end
        const char* reported;  // the script line of the log, or "" for none
    } cases[] = {
        {"settext", "settext 11 p\xC3\xA4ssw\xC3\xB6rd\n", "p\xE4ssw\xF6rd", ""},
        {"type", "type D:\\d\xC3\xA9st \xE2\x82\xAC\xC5\xA0\n", "D:\\d\xE9st \x80\x8A", ""},
        {"key", "key \xC3\xA9\nkey \xC3\x9F\n", "\xE9\xDF", ""},
        {"lacking", "type ok\nsettext 11 \xE2\x98\x83 snow\ntype more\n", "ok",
         "[w16] script: line 2: settext 11 \xE2\x98\x83 snow: U+2603 (\xE2\x98\x83) has no form in the "
         "Windows character set"},
        {"lacking key", "key \xCE\xA9\n", "",
         "[w16] script: line 1: key \xCE\xA9: U+03A9 (\xCE\xA9) has no form in the Windows character set"},
        {"not UTF-8", "type caf\xE9\ntype x\n", "", "[w16] script: line 1: type caf\\xE9: not UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w16::ResetMachine();
        w16::UseVirtualClock(true);
        w16::SetScriptText(c.script);
        std::string field;
        ::testing::internal::CaptureStderr();
        DialogRun r(EditForm(), [&](HWND dlg, UINT msg, WPARAM wp, LPARAM) -> BOOL {
            if (msg == WM_COMMAND && wp == IDCANCEL) field = Text(dlg, 11);
            return FALSE;
        });
        std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(field, c.field);
        if (*c.reported)
            EXPECT_NE(log.find(std::string(c.reported) + "\n"), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("script:"), std::string::npos) << log;
        // The log names the dialog in UTF-8.
        EXPECT_NE(log.find("[w16] dialog open caption=\"Caf\xC3\xA9\"\n"), std::string::npos) << log;
    }
}

// Window texts are written to the log in UTF-8; the escapes keep each entry on one line.
TEST_F(DriversTest, LogQuotesWindowTextInUtf8) {
    const struct {
        const char* windows;
        const char* logged;
    } cases[] = {
        {"Gr\xFC\xDF"
         "e aus K\xF6ln",
         "Gr\xC3\xBC\xC3\x9F"
         "e aus K\xC3\xB6ln"},
        {"\x80 \x85 \x99 \x9F \xA0\xFF", "\xE2\x82\xAC \xE2\x80\xA6 \xE2\x84\xA2 \xC5\xB8 \xC2\xA0\xC3\xBF"},
        {"a\\b \"c\"\nd\re\x01\x1F", "a\\\\b \\\"c\\\"\\nd\\re\\x01\\x1F"},
        {"\x81\x8D\x8F\x90\x9D", "\\x81\\x8D\\x8F\\x90\\x9D"},  // no character in the Windows set
    };
    for (const auto& c : cases) EXPECT_EQ(w16::user::Quote(c.windows), c.logged) << c.windows;
    ::testing::internal::CaptureStderr();
    MessageBox(0,
               "Gr\xFC\xDF"
               "e",
               "\xDC"
               "ber",
               MB_OK);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log,
              "[w16] msgbox caption=\"\xC3\x9C"
              "ber\" text=\"Gr\xC3\xBC\xC3\x9F"
              "e\" buttons=OK icon=none -> OK\n");
}

// With W16_LOG naming a file, the log lines are appended to it, one at a time, and stderr
// stays quiet (a window program on Windows has no console); a file that cannot be opened
// leaves them on stderr.
TEST_F(DriversTest, LogGoesIntoTheFileW16LogNames) {
    std::string log = WriteTemp("w16.log", "earlier line\n");
    setenv("W16_LOG", log.c_str(), 1);
    ::testing::internal::CaptureStderr();
    MessageBox(0, "K\xF6ln", "Caf\xE9", MB_OK);
    w16::SetDriver("no such driver");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    EXPECT_EQ(ReadFile(log),
              "earlier line\n"
              "[w16] msgbox caption=\"Caf\xC3\xA9\" text=\"K\xC3\xB6ln\" buttons=OK icon=none -> OK\n"
              "[w16] unknown driver \"no such driver\"; using headless\n");

    setenv("W16_LOG", TempPath("no/such/folder/w16.log").c_str(), 1);
    ::testing::internal::CaptureStderr();
    MessageBox(0, "x", "y", MB_OK);
    err = ::testing::internal::GetCapturedStderr();
    unsetenv("W16_LOG");
    EXPECT_EQ(err, "[w16] msgbox caption=\"y\" text=\"x\" buttons=OK icon=none -> OK\n");
}

// USER calls every entry of the driver in use without looking: each table has them all (the
// terminal-lending pair, for KERNEL, is set or unset as a pair), and a driver that cannot run
// here, or is not built for this host, leaves the one in use.
TEST_F(DriversTest, EveryDriverFillsItsWholeTable) {
    std::vector<const w16::drivers::Driver*> host;
    for (const w16::drivers::Driver* const* d = w16::drivers::kHostDrivers; *d; ++d) host.push_back(*d);
    EXPECT_EQ(host, (std::vector<const w16::drivers::Driver*>{&w16::drivers::kHeadless,
                                                              &w16::drivers::kConsole, &w16::drivers::kX11}));
    for (const w16::drivers::Driver* d : host) {
        EXPECT_TRUE(d->select && d->deselect && d->reset && d->show && d->release && d->topLevelChanged &&
                    d->topLevelDestroyed && d->poll && d->scriptStep && d->scriptBlockedOnBox &&
                    d->scriptDropStuck && d->dialogOpened && d->dialogEnded && d->noInputForDialog)
            << d->name;
        EXPECT_EQ(d->lendTerminal == nullptr, d->takeTerminalBack == nullptr) << d->name;
    }
    EXPECT_FALSE(w16::drivers::kHeadless.interactive);
    EXPECT_TRUE(w16::drivers::kConsole.interactive);
    EXPECT_EQ(&w16::drivers::ActiveDriver(), &w16::drivers::kHeadless);
    w16::SetDriver("no such driver");
    EXPECT_EQ(&w16::drivers::ActiveDriver(), &w16::drivers::kHeadless);
    if (!isatty(0) || !isatty(1)) {
        w16::SetDriver("console");  // no terminal: headless stays
        EXPECT_EQ(&w16::drivers::ActiveDriver(), &w16::drivers::kHeadless);
    }
    setenv("W16_X11_LIBRARY", "/nonexistent/libX11.so.6", 1);
    w16::SetDriver("x11");  // no library: headless stays
    unsetenv("W16_X11_LIBRARY");
    EXPECT_EQ(&w16::drivers::ActiveDriver(), &w16::drivers::kHeadless);
    ::testing::internal::CaptureStderr();
    w16::SetDriver("win32");  // a driver of Windows: headless stays
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[w16] the win32 driver is not built for this system; the driver in use stays\n");
    EXPECT_EQ(w16::drivers::DriverName(), "headless");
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
