// The message queue and the windows under it: scripted input arriving through PeekMessage
// with the key bits of the platform, WM_PAINT and WM_TIMER, the timer limit, window words and
// classes, and a Throw unwinding out of dialogs and message boxes.
#include <algorithm>

#include "user_test_util.h"

using namespace usertest;

namespace {

// Runs loops inside loops: in many tests a scripted click presses a dialog's button, and the
// handler then drains the rest of the script with Pump or a message box before it ends the dialog.
// Other tests create bare windows, call PeekMessage directly and move the virtual clock by hand.
// The unwinding tests wrap a dialog in CatchCall, throw through g_buf from deep inside it, and
// then check which windows are left. They also clear CurrentHandler themselves, because the throw
// leaves the DialogRun half built. Globals written by callbacks are reset before they are used.
class QueueTest : public UserTest {};

Dlg OneButton(const char* caption = "Pump") {
    Dlg d(0, 0, 100, 40, caption);
    // The scripts' click 1 and click 2 name these buttons by their ids: IDOK is 1 and IDCANCEL is
    // 2.
    d.Item(4, 4, 40, 14, IDOK, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, kButton, "&Go")
        .Item(50, 4, 40, 14, IDCANCEL, kChild | WS_TABSTOP, kButton, "Cancel");
    return d;
}

// Drains the queue the way the extraction does between writes: input is looked at and not
// dispatched, everything else is translated and dispatched.
std::vector<MSG> Pump(int rounds, UINT stopAt) {
    std::vector<MSG> seen;
    // A round ends when PeekMessage finds nothing. The next one asks again, since the script may
    // bring more only later.
    for (int i = 0; i < rounds; ++i) {
        MSG m;
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
            // Paint and other messages are handled but not recorded, so an empty result means no
            // input and no timer, not an empty queue.
            if (m.message == WM_KEYDOWN || m.message == WM_CHAR || m.message == WM_KEYUP ||
                m.message == WM_LBUTTONDOWN || m.message == WM_TIMER)
                seen.push_back(m);
            // Translating puts a WM_CHAR into the queue, which a later pass picks up. The key-down
            // itself is not dispatched, so the focused button doesn't act on it.
            if (m.message == WM_KEYDOWN)
                TranslateMessage(&m);
            else if (m.message != WM_LBUTTONDOWN)
                DispatchMessage(&m);
            // Tested last, so the stopping message is already recorded and handled. Messages
            // behind it stay queued. The caller that passes 0 wants the full number of rounds.
            if (m.message == stopAt) return seen;
        }
    }
    return seen;
}

TEST_F(QueueTest, ScriptedKeyArrivesThroughPeekMessageWithThePlatformBits) {
    // The dialog's own loop takes the click, and the handler it triggers leaves the key for Pump.
    w16::SetScriptText("click 1\nkey x\n");
    std::vector<MSG> seen;
    HWND go = 0;
    DialogRun r(OneButton(), [&](HWND dlg, UINT msg, WPARAM wp, LPARAM) -> BOOL {
        if (msg == WM_COMMAND && wp == IDOK) {
            go = GetDlgItem(dlg, IDOK);
            seen = Pump(5, WM_KEYUP);
            EndDialog(dlg, IDOK);
            return TRUE;
        }
        return FALSE;
    });
    EXPECT_EQ(r.result, IDOK);
    ASSERT_EQ(seen.size(), 3u);
    const MSG& down = seen[0];
    EXPECT_EQ(down.message, (UINT)WM_KEYDOWN);
    EXPECT_EQ(down.hwnd, go);  // the focus: the button that was clicked
    EXPECT_EQ(down.wParam, 'X');
    EXPECT_EQ(down.lParam & 0xFFFF, 1);              // repeat count
    EXPECT_EQ((down.lParam >> 16) & 0xFF, 0x2D);     // scan code of X
    EXPECT_EQ(((DWORD)down.lParam >> 30) & 3u, 0u);  // was up, going down
    const MSG& ch = seen[1];
    EXPECT_EQ(ch.message, (UINT)WM_CHAR);
    EXPECT_EQ(ch.wParam, 'x');
    EXPECT_EQ((DWORD)ch.lParam & 0x80000000u, 0u);  // bit 31 clear, as for any typed character
    const MSG& up = seen[2];
    EXPECT_EQ(up.message, (UINT)WM_KEYUP);
    // Bit 30 says that the key was down before and bit 31 that it is being released, so a key-up
    // has both set.
    EXPECT_EQ(((DWORD)up.lParam >> 30) & 3u, 3u);
}

TEST_F(QueueTest, ClicksArriveAsButtonMessagesForTheControl) {
    w16::SetScriptText("click 1\nclick 2\n");
    std::vector<MSG> seen;
    HWND cancel = 0;
    DialogRun r(OneButton(), [&](HWND dlg, UINT msg, WPARAM wp, LPARAM) -> BOOL {
        if (msg == WM_COMMAND && wp == IDOK) {
            cancel = GetDlgItem(dlg, IDCANCEL);
            // Stopping at the button-down leaves its button-up in the queue for the dialog's loop.
            seen = Pump(3, WM_LBUTTONDOWN);
            // No button has the id 5, so this result can only come from this EndDialog.
            EndDialog(dlg, 5);
            return TRUE;
        }
        return FALSE;
    });
    EXPECT_EQ(r.result, 5);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].hwnd, cancel);
    // The button-up that stays queued presses nothing: the button was never pressed down.
    EXPECT_EQ(r.commands, std::vector<int>{IDOK});
}

TEST_F(QueueTest, AnAnswerIsNotConsumedByPeekMessageOutsideABox) {
    w16::SetScriptText("click 1\nanswer Yes\n");
    int answer = 0;
    // Starts at a value that can't be mistaken for the expected 0 if the handler never runs.
    size_t peeked = 99;
    DialogRun r(OneButton(), [&](HWND dlg, UINT msg, WPARAM wp, LPARAM) -> BOOL {
        if (msg == WM_COMMAND && wp == IDOK) {
            peeked = Pump(10, 0).size();
            // Both Escape and the default button would answer No here, so IDYES can only come from
            // the scripted answer, which ten rounds of peeking must have left in place.
            answer = MessageBox(dlg, "Abort?", "c", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
            EndDialog(dlg, IDOK);
            return TRUE;
        }
        return FALSE;
    });
    EXPECT_EQ(peeked, 0u);
    EXPECT_EQ(answer, IDYES);
}

TEST_F(QueueTest, AWaitLetsTimersFireWhileThePumpPeeks) {
    w16::SetScriptText("click 1\nwait 600\n");
    std::vector<MSG> seen;
    DialogRun r(OneButton(), [&](HWND dlg, UINT msg, WPARAM wp, LPARAM) -> BOOL {
        if (msg == WM_COMMAND && wp == IDOK) {
            // The timer is due at 500 ms, inside the 600 ms wait, so Pump stops at it before its
            // twenty rounds are used up.
            SetTimer(dlg, 69, 500, nullptr);
            seen = Pump(20, WM_TIMER);
            EndDialog(dlg, IDOK);
            return TRUE;
        }
        return FALSE;
    });
    // Has to be an ASSERT, because back() on an empty vector is undefined.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().message, (UINT)WM_TIMER);
    EXPECT_EQ(seen.back().wParam, 69);
    EXPECT_EQ(seen.back().hwnd, r.dialog);
    EXPECT_GE(w16::ClockNow(), 500u);
}

TEST_F(QueueTest, WithoutAScriptTheVirtualClockStandsStillInPeekMessage) {
    HWND w = CreateWindow("STATIC", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr);
    ASSERT_NE(SetTimer(w, 1, 10, nullptr), 0u);
    MSG m;
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(PeekMessage(&m, 0, WM_TIMER, WM_TIMER, PM_REMOVE));
    w16::AdvanceClock(10);
    // PM_NOREMOVE leaves the due timer in place, so the next call still finds it. Removing it
    // starts a new interval of 10 ms, and the last call finds nothing.
    EXPECT_TRUE(PeekMessage(&m, 0, WM_TIMER, WM_TIMER, PM_NOREMOVE));
    EXPECT_TRUE(PeekMessage(&m, 0, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_FALSE(PeekMessage(&m, 0, WM_TIMER, WM_TIMER, PM_REMOVE));  // not due again yet
    DestroyWindow(w);
}

TEST_F(QueueTest, SetTimerHandsOutOnlyAsManyTimersAsConfigured) {
    HWND w = CreateWindow("STATIC", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr);
    w16::SetTimerLimit(0);
    EXPECT_EQ(SetTimer(w, 69, 500, nullptr), 0u);
    // With two allowed, timers 1 and 2 fill the limit and 3 is refused. Killing 1 frees a place,
    // and the same request then succeeds.
    w16::SetTimerLimit(2);
    EXPECT_EQ(SetTimer(w, 1, 500, nullptr), 1u);
    EXPECT_EQ(SetTimer(w, 1, 250, nullptr), 1u);  // the same timer again takes no new one
    EXPECT_EQ(SetTimer(w, 2, 500, nullptr), 2u);
    EXPECT_EQ(SetTimer(w, 3, 500, nullptr), 0u);
    EXPECT_TRUE(KillTimer(w, 1));
    EXPECT_FALSE(KillTimer(w, 1));
    EXPECT_EQ(SetTimer(w, 3, 500, nullptr), 3u);
    // Timers 2 and 3 still fill the limit here. The last SetTimer can only succeed if destroying
    // the window released them.
    DestroyWindow(w);  // takes its timers along
    EXPECT_EQ(SetTimer(0, 0, 10, nullptr) != 0, true);
}

int g_paints = 0;
LRESULT PaintCounter(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PAINT) ++g_paints;
    // DefWindowProc validates the window on WM_PAINT. Without it the window would stay invalid and
    // the queue would offer the paint again and again.
    return DefWindowProc(w, msg, wp, lp);
}

TEST_F(QueueTest, PaintComesWhenNothingElseIsQueuedAndOnlyWhileInvalid) {
    g_paints = 0;
    WNDCLASS wc{};
    wc.lpfnWndProc = PaintCounter;
    wc.lpszClassName = "Painter";
    ASSERT_NE(RegisterClass(&wc), 0);
    HWND w = CreateWindow("painter", "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 3, 0, 0, 0, nullptr);
    ASSERT_NE(w, 0);
    // Posted after the window became invalid and still delivered first, since a paint waits until
    // no other message is queued.
    PostMessage(w, WM_USER + 7, 1, 2);
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, (UINT)(WM_USER + 7));
    ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, (UINT)WM_PAINT);
    EXPECT_EQ(m.hwnd, w);
    DispatchMessage(&m);
    EXPECT_EQ(g_paints, 1);
    EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
    InvalidateRect(w, nullptr, FALSE);
    // Calls the window procedure directly, so the count rises without a dispatch and nothing is
    // left in the queue.
    UpdateWindow(w);  // paints at once
    EXPECT_EQ(g_paints, 2);
    EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
    ShowWindow(w, SW_HIDE);
    InvalidateRect(w, nullptr, FALSE);
    EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));  // hidden windows do not paint
}

std::vector<HWND> g_painted;
LRESULT PaintRecorder(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != WM_PAINT) return DefWindowProc(h, msg, wp, lp);
    g_painted.push_back(h);
    PAINTSTRUCT ps;
    // BeginPaint marks the window as painted, so it is recorded once for each time it became
    // invalid.
    BeginPaint(h, &ps);
    EndPaint(h, &ps);
    return 0;
}

// The windows painted by a pump that dispatches everything, in order.
std::vector<HWND> PaintedByPump() {
    g_painted.clear();
    MSG m;
    // The bound of 100 messages keeps the test from hanging should a window never become valid.
    for (int i = 0; i < 100 && PeekMessage(&m, 0, 0, 0, PM_REMOVE); ++i) DispatchMessage(&m);
    return g_painted;
}

TEST_F(QueueTest, PaintsGoLowerWindowsAndParentsFirstAndWaitForHiddenAncestors) {
    WNDCLASS wc{};
    wc.lpfnWndProc = PaintRecorder;
    wc.lpszClassName = "Recorder";
    ASSERT_NE(RegisterClass(&wc), 0);
    HWND a = CreateWindow("recorder", "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 5, 0, 0, 0, nullptr);
    HWND a1 = CreateWindow("recorder", "", WS_CHILD | WS_VISIBLE, 1, 1, 4, 2, a, (HMENU)1, 0, nullptr);
    HWND b = CreateWindow("recorder", "", WS_POPUP | WS_VISIBLE, 20, 0, 10, 5, 0, 0, 0, nullptr);
    ASSERT_TRUE(a && a1 && b);
    // The popup created first lies lowest, so a paints first, then its child a1, then b above
    // them.
    EXPECT_EQ(PaintedByPump(), (std::vector<HWND>{a, a1, b}));
    EXPECT_TRUE(PaintedByPump().empty());

    // Invalid windows paint in the same order whatever order they were invalidated in.
    InvalidateRect(b, nullptr, FALSE);
    InvalidateRect(a1, nullptr, FALSE);
    EXPECT_EQ(PaintedByPump(), (std::vector<HWND>{a1, b}));

    // A child of a hidden window waits, invalid, until its parent is shown.
    ShowWindow(a, SW_HIDE);
    // Clears away whatever hiding the window left to paint, so that the next pump can only report
    // the child invalidated below.
    PaintedByPump();
    InvalidateRect(a1, nullptr, FALSE);
    EXPECT_TRUE(PaintedByPump().empty());
    // Even a direct request must not paint under a hidden parent. The pump above emptied
    // g_painted, so an entry now would come from this call.
    UpdateWindow(a1);
    EXPECT_TRUE(g_painted.empty());
    ShowWindow(a, SW_SHOW);
    EXPECT_EQ(PaintedByPump(), (std::vector<HWND>{b, a, a1}));  // shown: now the top one

    // A window destroyed while invalid is not asked to paint.
    InvalidateRect(a1, nullptr, FALSE);
    DestroyWindow(a1);
    auto after = PaintedByPump();
    // Looks only for the destroyed handle, since its parent may have to repaint the area it
    // uncovered.
    EXPECT_EQ(std::count(after.begin(), after.end(), a1), 0);
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST_F(QueueTest, WindowWordsParentsAndDlgItems) {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "Words";
    // Four extra bytes hold two 16-bit words at offsets 0 and 2. They start as zero, which the
    // first two SetWindowWord calls return as the previous values.
    wc.cbWndExtra = 4;
    ASSERT_NE(RegisterClass(&wc), 0);
    HWND top = CreateWindow("Words", "Top", WS_POPUP, 0, 0, 20, 5, 0, 0, 0, nullptr);
    HWND kid = CreateWindow("Words", "Kid", WS_CHILD | WS_VISIBLE, 1, 1, 5, 1, top, (HMENU)42, 0, nullptr);
    ASSERT_NE(kid, 0);
    EXPECT_EQ(GetParent(kid), top);
    EXPECT_EQ(GetDlgItem(top, 42), kid);
    EXPECT_EQ(GetDlgItem(top, 43), 0);
    EXPECT_EQ(GetDlgCtrlID(kid), 42);
    EXPECT_EQ(SetWindowWord(kid, 0, 100), 0);
    EXPECT_EQ(SetWindowWord(kid, 2, 50), 0);
    EXPECT_EQ(GetWindowWord(kid, 0), 100);
    // Reading a long at 0 spans both words: the one at offset 0 is the low half, the one at 2 the
    // high half.
    EXPECT_EQ(GetWindowLong(kid, 0), MAKELONG(100, 50));
    EXPECT_EQ(SetWindowWord(kid, 0, 7), 100);
    char buf[8];
    EXPECT_EQ(GetWindowText(kid, buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "Kid");
    EXPECT_EQ(EnableWindow(kid, FALSE), FALSE);  // was enabled
    EXPECT_EQ(EnableWindow(kid, FALSE), TRUE);
    EXPECT_FALSE(IsWindowEnabled(kid));
    // Returns whether the window was visible before, here no. The child has WS_VISIBLE from the
    // start but only counts as visible once its parent is shown.
    EXPECT_FALSE(ShowWindow(top, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(kid));
    EXPECT_FALSE(UnregisterClass("Words", 0));  // windows of it still exist
    // Takes the child along, so no window of the class is left and unregistering it now succeeds,
    // under a name in different case.
    DestroyWindow(top);
    EXPECT_FALSE(IsWindow(kid));
    EXPECT_TRUE(UnregisterClass("words", 0));
}

// GetDlgItem answers the first child with the id as the children are now: after a new one,
// a changed id or a destroyed one.
TEST_F(QueueTest, DlgItemFollowsNewControlsChangedIdsAndDestroyedOnes) {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "Items";
    ASSERT_NE(RegisterClass(&wc), 0);
    HWND top = CreateWindow("Items", "Top", WS_POPUP, 0, 0, 20, 5, 0, 0, 0, nullptr);
    auto child = [&](int id) {
        return CreateWindow("Items", "", WS_CHILD, 0, 0, 1, 1, top, (HMENU)(uintptr_t)id, 0, nullptr);
    };
    HWND a = child(5);
    // Asks for the id before a child has it, so an answer remembered from this miss would show in
    // the lookups after b is created.
    EXPECT_EQ(GetDlgItem(top, 6), 0);
    HWND b = child(6);
    EXPECT_EQ(GetDlgItem(top, 6), b);
    EXPECT_EQ(GetDlgItem(top, 6), b);
    SetWindowWord(a, -12 /* GWW_ID */, 6);  // the earlier child now has the id too
    EXPECT_EQ(GetDlgItem(top, 6), a);
    DestroyWindow(a);
    EXPECT_EQ(GetDlgItem(top, 6), b);
    DestroyWindow(b);
    EXPECT_EQ(GetDlgItem(top, 6), 0);
    EXPECT_EQ(GetDlgItem(top + 2, 6), 0);  // no such window
    DestroyWindow(top);
    EXPECT_EQ(GetDlgItem(top, 6), 0);
}

TEST_F(QueueTest, ScreenSizeAndCursors) {
    w16::SetScreenSize(100, 30);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 100);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 30);
    HCURSOR wait = LoadCursor(0, IDC_WAIT), arrow = LoadCursor(0, IDC_ARROW);
    EXPECT_NE(wait, 0);
    EXPECT_NE(wait, arrow);
    // Puts a known cursor in place first, so the previous cursor that the next call returns can be
    // predicted.
    SetCursor(arrow);
    EXPECT_EQ(SetCursor(wait), arrow);
    EXPECT_EQ(w16::user::CurrentCursor(), wait);
}

TEST_F(QueueTest, ShiftStateComesFromTheScript) {
    // GetKeyState sets the top bit of its 16-bit result while a key is down, so a negative value
    // means pressed.
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    w16::SetScriptText("shift down\nwait 10\nshift up\n");
    // Both start with the value that fails the check, in case the timer or the command never
    // arrives.
    int16_t during = 0, after = -1;
    DialogRun r(OneButton(), [&](HWND dlg, UINT msg, WPARAM, LPARAM) -> BOOL {
        // Five milliseconds fall inside the script's wait of 10, between shift down and shift up.
        // The command read later comes from the Escape that ends the unscripted dialog.
        if (msg == WM_INITDIALOG) SetTimer(dlg, 1, 5, nullptr);
        if (msg == WM_TIMER) {
            KillTimer(dlg, 1);
            during = GetKeyState(VK_SHIFT);
        }
        if (msg == WM_COMMAND) after = GetKeyState(VK_SHIFT);
        return FALSE;
    });
    EXPECT_LT(during, 0);
    EXPECT_GE(after, 0);
    w16::SetShiftDown(true);
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
}

// ---- Unwinding ----

CATCHBUF g_buf;

TEST_F(QueueTest, ThrowFromADialogProcedureReachesTheCatchOutside) {
    HWND owner = CreateWindow("STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 5, 5, 0, 0, 0, nullptr);
    w16::SetScriptText("key Enter\n");
    HWND dlg = 0;
    testing::internal::CaptureStderr();
    int code = CatchCall(&g_buf, [&] {
        DialogRun r(
            OneButton("Throws"),
            [&](HWND d, UINT msg, WPARAM wp, LPARAM) -> BOOL {
                if (msg == WM_INITDIALOG) dlg = d;
                // Leaves the handler and the dialog's loop in one jump. DialogBoxIndirect doesn't
                // return, so the unwinding itself has to destroy the dialog and enable its owner
                // again.
                if (msg == WM_COMMAND && wp == IDOK) Throw(&g_buf, 2);
                return FALSE;
            },
            owner);
        ADD_FAILURE() << "DialogBoxIndirect returned";
    });
    std::string err = testing::internal::GetCapturedStderr();
    // The throw came while the DialogRun was still being constructed, so its destructor doesn't
    // run. The handler refers to locals of this test and must not outlive them.
    CurrentHandler() = nullptr;
    EXPECT_EQ(code, 2);
    EXPECT_NE(dlg, 0);
    EXPECT_FALSE(IsWindow(dlg));
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(GetActiveWindow(), owner);
    EXPECT_EQ(err.find("dialog close"), std::string::npos);  // it never closed normally
    // The machine goes on: another dialog runs normally.
    w16::SetScriptText("key Enter\n");
    DialogRun again(OneButton());
    EXPECT_EQ(again.result, IDOK);
}

int g_thrown = 0;
void ThrowingTick(HWND, UINT, UINT, DWORD) {
    // Counts before throwing, as nothing after the Throw is reached.
    ++g_thrown;
    Throw(&g_buf, 1);
}

TEST_F(QueueTest, ThrowFromATimerInsideAMessageBoxInsideADialogUnwindsBoth) {
    w16::SetScriptText("click 1\nwait 100\n");
    HWND dlg = 0;
    g_thrown = 0;
    int code = CatchCall(&g_buf, [&] {
        DialogRun r(OneButton(), [&](HWND d, UINT msg, WPARAM wp, LPARAM) -> BOOL {
            dlg = d;
            if (msg == WM_COMMAND && wp == IDOK) {
                // Fires at 50 ms, within the wait of 100 and inside the box's loop. The throw
                // therefore crosses the box, this handler and the dialog's loop to reach
                // CatchCall.
                SetTimer(0, 0, 50, ThrowingTick);
                MessageBox(d, "never answered", "c", MB_OKCANCEL);
                ADD_FAILURE() << "MessageBox returned";
            }
            return FALSE;
        });
    });
    CurrentHandler() = nullptr;
    EXPECT_EQ(code, 1);
    EXPECT_EQ(g_thrown, 1);
    EXPECT_FALSE(IsWindow(dlg));
    EXPECT_EQ(GetActiveWindow(), 0);
    EXPECT_EQ(GetFocus(), 0);
}

TEST_F(QueueTest, ThrowFromInitDialogLeavesNoWindow) {
    HWND dlg = 0;
    int code = CatchCall(&g_buf, [&] {
        DialogRun r(OneButton(), [&](HWND d, UINT msg, WPARAM, LPARAM) -> BOOL {
            if (msg == WM_INITDIALOG) {
                dlg = d;
                // The window exists here, but its message loop has not begun, so cleaning up can't
                // depend on that loop.
                Throw(&g_buf, 2);
            }
            return FALSE;
        });
    });
    CurrentHandler() = nullptr;
    EXPECT_EQ(code, 2);
    EXPECT_FALSE(IsWindow(dlg));
    EXPECT_EQ(GetActiveWindow(), 0);
}

}  // namespace

namespace {

TEST_F(QueueTest, AWaitWithAFilterThatLeavesADueTimerOutStillEnds) {
    HWND w = CreateWindow("STATIC", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr);
    SetTimer(w, 1, 10, nullptr);
    w16::AdvanceClock(20);  // due, but not asked for below
    w16::SetScriptText("wait 100\n");
    MSG m;
    // The due timer lies outside the filter and stays pending. The wait must run out all the same
    // within this one call, and must not stop for a timer that nobody takes.
    EXPECT_FALSE(PeekMessage(&m, 0, WM_KEYDOWN, WM_KEYUP, PM_REMOVE));
    EXPECT_TRUE(w16::drivers::ScriptEmpty());
    DestroyWindow(w);
}

}  // namespace
