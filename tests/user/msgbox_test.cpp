// Message boxes: answers by script and by the empty-script rule, keys in the box, the log
// line, timers that keep firing inside the box's loop, and the owner while the box is up.
#include "user_test_util.h"

using namespace usertest;

namespace {

// Queues a script, lets MessageBox run on it and checks the button it returns, and in some tests
// the log line, a screenshot or what happened while the box was up. MessageBox blocks until it is
// answered, so its input must be queued before the call, and anything observed during it comes
// from a timer callback. Time is virtual: a wait step moves the clock and fires the timers that
// fall due, which makes tick counts exact. The callbacks report through globals that a test resets
// before it starts.
class MessageBoxTest : public UserTest {};

struct BoxCase {
    UINT style;
    const char* script;
    int answer;
};

class BoxAnswerTest : public UserTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(BoxAnswerTest, AnswersAsTheScriptOrEscapeSays) {
    w16::SetScriptText(GetParam().script);
    EXPECT_EQ(MessageBox(0, "Text", "Caption", GetParam().style), GetParam().answer) << GetParam().script;
    // The box has no owner, so no window may remain active once it has closed.
    EXPECT_EQ(GetActiveWindow(), 0);
}

// In the Tab and Space case the focus starts on OK, moves to Cancel, and Space presses that. The y
// case answers Yes although the third button is the default, so a mnemonic works without Alt and
// whatever the default is.
INSTANTIATE_TEST_SUITE_P(
    MessageBox, BoxAnswerTest,
    ::testing::Values(
        // Nothing scripted: what Escape means, never a destructive default.
        BoxCase{MB_OK, "", IDOK}, BoxCase{MB_OKCANCEL, "", IDCANCEL}, BoxCase{MB_YESNO, "", IDNO},
        BoxCase{MB_YESNOCANCEL, "", IDCANCEL}, BoxCase{MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, "", IDNO},
        // Answers, keys and mnemonics.
        BoxCase{MB_YESNO, "answer Yes\n", IDYES}, BoxCase{MB_YESNOCANCEL, "answer no\n", IDNO},
        BoxCase{MB_OKCANCEL, "answer OK\n", IDOK}, BoxCase{MB_YESNO, "key Enter\n", IDYES},
        BoxCase{MB_YESNO | MB_DEFBUTTON2, "key Enter\n", IDNO}, BoxCase{MB_YESNO, "key Esc\n", IDNO},
        BoxCase{MB_OKCANCEL, "key Esc\n", IDCANCEL}, BoxCase{MB_OKCANCEL, "key Tab\nkey Space\n", IDCANCEL},
        BoxCase{MB_YESNOCANCEL | MB_DEFBUTTON3, "key y\n", IDYES}, BoxCase{MB_YESNO, "key Alt+n\n", IDNO},
        BoxCase{MB_YESNO | MB_DEFBUTTON2, "key Shift+Tab\nkey Enter\n", IDYES}));

TEST_F(MessageBoxTest, LogLineQuotesTheTextAndNamesButtonsIconAndAnswer) {
    struct Case {
        UINT style;
        const char* script;
        const char* tail;
    };
    for (const Case& c :
         {Case{MB_YESNO | MB_ICONQUESTION, "answer Yes\n", "buttons=Yes,No icon=question -> Yes"},
          Case{MB_OK | MB_ICONSTOP, "", "buttons=OK icon=stop -> OK"},
          Case{MB_OKCANCEL, "", "buttons=OK,Cancel icon=none -> Cancel"},
          Case{MB_YESNOCANCEL | MB_ICONEXCLAMATION, "answer No\n",
               "buttons=Yes,No,Cancel icon=exclamation -> No"},
          Case{MB_OK | MB_ICONINFORMATION, "", "buttons=OK icon=information -> OK"}}) {
        w16::SetScriptText(c.script);
        testing::internal::CaptureStderr();
        // The text holds a line feed, backslashes, quotes, a carriage return and a control
        // character. All must come out escaped, so that one box stays one line in the log.
        MessageBox(0, "Line one\nC:\\DIR \"x\"\r\x01", "Cap", c.style);
        EXPECT_EQ(
            testing::internal::GetCapturedStderr(),
            std::string("[w16] msgbox caption=\"Cap\" text=\"Line one\\nC:\\\\DIR \\\"x\\\"\\r\\x01\" ") +
                c.tail + "\n");
    }
}

TEST_F(MessageBoxTest, AnAnswerTheBoxLacksIsAnErrorAndTheBoxGetsEscape) {
    // The second step would fit the box and return IDOK if it were still run. IDCANCEL therefore
    // shows that the bad answer dropped it too.
    w16::SetScriptText("answer Yes\nanswer OK\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBox(0, "t", "c", MB_OKCANCEL), IDCANCEL);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[w16] script: line 1: answer Yes: the message box has no such button"),
              std::string::npos)
        << err;
    EXPECT_TRUE(w16::drivers::ScriptEmpty());  // the rest was dropped
}

TEST_F(MessageBoxTest, TextWithLineFeedsIsShownOnSeparateLinesAndWrapped) {
    std::string shot = TempPath("box_shot.txt");
    w16::SetScriptText("screenshot " + shot + "\nanswer OK\n");
    std::string longLine(70, 'w');
    // Blanks at 9, 19 and so on up to 69 leave seven groups of nine letters, giving the wrapping
    // places to break.
    for (size_t i = 9; i < longLine.size(); i += 10) longLine[i] = ' ';
    MessageBox(0, ("First line\nSecond line\n\n" + longLine).c_str(), "Box", MB_OK | MB_ICONSTOP);
    std::string screen = w16::gdi::ScreenText();
    FILE* f = fopen(shot.c_str(), "rb");
    ASSERT_TRUE(f);
    // The zeroed buffer is read one byte short of its size, so the text is terminated however long
    // the file is.
    char buf[8192] = {};
    fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    std::string s = buf;
    // The stop icon takes four cells with its blank, so the text column is four to the right of
    // this match.
    size_t first = s.find("(X) First line");
    ASSERT_NE(first, std::string::npos) << s;
    // Each line of the text starts in the same column, the long one broken at a blank.
    size_t col = first - s.rfind('\n', first) - 1 + 4;
    // Returns the whole screen row n rows below the first line; for n = 0 it would start at the
    // icon instead of the row's beginning.
    auto lineAt = [&](int n) {
        size_t p = first;
        for (int i = 0; i < n; ++i) p = s.find('\n', p) + 1;
        size_t e = s.find('\n', p);
        return s.substr(p, e - p);
    };
    EXPECT_EQ(lineAt(1).substr(col, 11), "Second line");
    // Row 2 is the empty line between the two line feeds, so the long text begins on row 3.
    EXPECT_EQ(lineAt(3).substr(col, 9), "wwwwwwwww");
    EXPECT_NE(lineAt(4).find("wwwwwwwww"), std::string::npos);  // wrapped onto a fourth line
    EXPECT_NE(s.find("Box"), std::string::npos);
    EXPECT_NE(s.find("<   OK   >"), std::string::npos) << s;  // the default button
}

// A window of its own class that counts its timer ticks.
struct Ticks {
    // The starting values are the opposite of what the test expects, so a tick that never came
    // can't pass as a good one.
    int count = 0;
    bool boxWasUp = false;
    bool ownerEnabled = true;
};
Ticks g_ticks;

LRESULT CountingProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_TIMER) {
        ++g_ticks.count;
        // A window without an open popup is its own last active popup, so a different handle means
        // that the box is up. Later ticks overwrite what earlier ones noted.
        g_ticks.boxWasUp = GetLastActivePopup(w) != w;
        g_ticks.ownerEnabled = IsWindowEnabled(w) != FALSE;
        return 0;
    }
    return DefWindowProc(w, msg, wp, lp);
}

HWND MakeOwner() {
    WNDCLASS wc{};
    wc.lpfnWndProc = CountingProc;
    wc.lpszClassName = "Counting";
    RegisterClass(&wc);
    return CreateWindow("Counting", "Owner", WS_POPUP | WS_VISIBLE | WS_CAPTION, 0, 0, 30, 10, 0, 0, 0,
                        nullptr);
}

TEST_F(MessageBoxTest, TimersKeepFiringInsideTheBoxLoop) {
    g_ticks = Ticks{};
    HWND owner = MakeOwner();
    ASSERT_NE(owner, 0);
    ASSERT_EQ(SetTimer(owner, 69, 500, nullptr), 69);
    // Ticks fall at 500 and 1000 ms, and the next one, at 1500, lies beyond the wait. The clock
    // check at the end shows that the box itself adds no time.
    w16::SetScriptText("wait 1200\nanswer OK\n");
    DWORD start = w16::ClockNow();
    EXPECT_EQ(MessageBox(owner, "t", "c", MB_OK), IDOK);
    EXPECT_EQ(g_ticks.count, 2);  // at 500 and 1000 ms
    EXPECT_TRUE(g_ticks.boxWasUp);
    EXPECT_FALSE(g_ticks.ownerEnabled);  // the owner takes no input while its box is up
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(GetLastActivePopup(owner), owner);
    EXPECT_EQ(w16::ClockNow() - start, 1200u);
}

int g_procTicks = 0;
void CountTick(HWND, UINT, UINT, DWORD) { ++g_procTicks; }

TEST_F(MessageBoxTest, TimerProceduresRunInsideTheBoxLoop) {
    g_procTicks = 0;
    // Without a window the system chooses the timer's id, which must be kept for KillTimer. The
    // 350 ms wait covers ticks at 100, 200 and 300; then the script is empty and Escape answers
    // No.
    UINT id = SetTimer(0, 0, 100, CountTick);
    ASSERT_NE(id, 0u);
    w16::SetScriptText("wait 350\n");
    EXPECT_EQ(MessageBox(0, "t", "c", MB_YESNO), IDNO);
    EXPECT_EQ(g_procTicks, 3);
    EXPECT_TRUE(KillTimer(0, id));
}

TEST_F(MessageBoxTest, AnAnswerWaitsForABoxThatATimerBringsUp) {
    // The dialog shows a box from its timer; the answer waits until the box is there.
    Dlg d(0, 0, 100, 40, "Waiting");
    d.Item(4, 4, 40, 14, IDOK, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, kButton, "OK");
    w16::SetScriptText("answer Yes\n");
    int answer = 0;
    DialogRun r(d, [&](HWND dlg, UINT msg, WPARAM, LPARAM) -> BOOL {
        if (msg == WM_INITDIALOG) SetTimer(dlg, 1, 2000, nullptr);
        if (msg == WM_TIMER) {
            // The timer must stop before the box opens, since timers also fire inside the box's
            // loop and this one would bring up another box.
            KillTimer(dlg, 1);
            answer = MessageBox(dlg, "Go on?", "c", MB_YESNO);
        }
        return FALSE;
    });
    EXPECT_EQ(answer, IDYES);
    // The box used up the only step, so the dialog is left with an empty script and ends by
    // Escape.
    EXPECT_EQ(r.result, IDCANCEL);
}

TEST_F(MessageBoxTest, OwnedBoxDisablesItsOwnerAndGivesTheFocusBack) {
    Dlg d(0, 0, 100, 40, "Owner");
    d.Item(4, 4, 60, 12, 11, kChild | WS_TABSTOP | WS_BORDER, kEdit, "")
        .Item(4, 20, 40, 14, 20, kChild | WS_TABSTOP, kButton, "&Ask");
    w16::SetScriptText("key Alt+a\nkey Enter\n");
    BOOL enabledDuring = TRUE;
    HWND popup = 0;
    int focusAfter = 0;
    DialogRun r(d, [&](HWND dlg, UINT msg, WPARAM wp, LPARAM) -> BOOL {
        if (msg == WM_COMMAND && wp == 20) {
            // This timer falls due during the box's wait of 5 ms. It lets the dialog's own
            // procedure look at the dialog while it is disabled.
            SetTimer(dlg, 3, 1, nullptr);
            // Replaces what is left of the first script, so the Enter queued there never reaches
            // the box; the new one presses Yes, the default.
            w16::SetScriptText("wait 5\nkey Enter\n");
            EXPECT_EQ(MessageBox(dlg, "q", "c", MB_YESNO), IDYES);
            focusAfter = GetDlgCtrlID(GetFocus());
            return TRUE;
        }
        if (msg == WM_TIMER) {
            KillTimer(dlg, 3);
            enabledDuring = IsWindowEnabled(dlg);
            popup = GetLastActivePopup(dlg);
        }
        return FALSE;
    });
    EXPECT_FALSE(enabledDuring);
    EXPECT_NE(popup, 0);
    EXPECT_NE(popup, r.dialog);
    EXPECT_EQ(focusAfter, 20);
}

}  // namespace
