// Dialogs from in-memory templates and the dialog manager: focus and Tab, Enter and the
// default button, Esc and Close, mnemonics, check boxes, edit fields, GetDlgItemText, and the
// dialogs that cannot be created.
#include "user_test_util.h"

using namespace usertest;

namespace {

// The scripts below name these controls by number, as in "click 12" or "settext 11", so a changed
// id must be changed there too. This kEdit hides the window class constant of the same name, which
// is why the class is written usertest::kEdit.
constexpr int kLabel = 10, kEdit = 11, kCheck = 12, kOff = 13, kOther = 14, kHelp = 15;

// A label and its field, a check box, a disabled button, then OK, Cancel, Other and Help.
Dlg Form() {
    // The order of the items is the Tab order: 11, 12, OK, Cancel, 14, 15, with the disabled 13
    // passed over. The label has no tab stop and must stand right before the field, since its
    // mnemonic moves to the control that follows it. The template test also picks items by their
    // index here.
    Dlg d(0, 0, 180, 60, "Form");
    d.Item(4, 4, 40, 8, kLabel, kChild | SS_LEFT, kStatic, "&Name:")
        .Item(48, 4, 80, 12, kEdit, kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, usertest::kEdit, "")
        .Item(4, 20, 80, 10, kCheck, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, kButton, "&Check")
        .Item(4, 36, 40, 14, kOff, kChild | WS_TABSTOP | WS_DISABLED, kButton, "Off")
        .Item(48, 36, 30, 14, IDOK, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, kButton, "OK")
        .Item(80, 36, 30, 14, IDCANCEL, kChild | WS_TABSTOP, kButton, "Cancel")
        .Item(112, 36, 30, 14, kOther, kChild | WS_TABSTOP, kButton, "Other")
        .Item(144, 36, 30, 14, kHelp, kChild | WS_TABSTOP, kButton, "&Help");
    return d;
}

// Tells something only while a control has the focus; the test of a dialog without focus checks
// GetFocus first.
int FocusId() { return GetDlgCtrlID(GetFocus()); }

class DialogTest : public UserTest {};

// Nine waits give nine samples. Six Tabs go from the field through 12, OK, Cancel, 14 and 15 and
// wrap back to the field. The two steps back then reach 15 and 14, once with Shift+Tab as one key
// and once with Shift held down separately; both forms must act alike.
TEST_F(DialogTest, TabAndShiftTabWalkTheTabStopsSkippingDisabledAndWrapping) {
    // A timer samples the focus once per "wait".
    w16::SetScriptText(
        "wait 100\nkey Tab\nwait 100\nkey Tab\nwait 100\nkey Tab\nwait 100\nkey Tab\nwait 100\nkey Tab\n"
        "wait 100\nkey Tab\nwait 100\nkey Shift+Tab\nwait 100\nshift down\nkey Tab\nshift up\nwait 100\n");
    std::vector<int> seen;
    DialogRun r(Form(), [&](HWND dlg, UINT msg, WPARAM, LPARAM) -> BOOL {
        if (msg == WM_INITDIALOG) SetTimer(dlg, 1, 100, nullptr);
        if (msg == WM_TIMER) seen.push_back(FocusId());
        return FALSE;
    });
    // No script line closes the dialog. A script that has run out ends it with IDCANCEL, and many
    // tests below rely on this to read the final state of the controls in their IDCANCEL branch.
    EXPECT_EQ(r.result, IDCANCEL);
    EXPECT_EQ(seen, (std::vector<int>{kEdit, kCheck, IDOK, IDCANCEL, kOther, kHelp, kEdit, kHelp, kOther}));
}

// Answering FALSE means that the procedure has placed the focus itself. This one has not, so no
// window holds the focus and the sample is 0.
TEST_F(DialogTest, FocusGoesToTheFirstTabStopOnlyWhenInitDialogReturnsTrue) {
    for (BOOL answer : {TRUE, FALSE}) {
        w16::SetScriptText("wait 10\n");
        // -1 stands for "not sampled yet", so that a timer that never fires is not mistaken for a
        // dialog without focus.
        int focus = -1;
        // The handler is installed by hand here, without DialogRun, so it must end the dialog
        // itself on WM_COMMAND and its answer to WM_INITDIALOG is the value under test.
        CurrentHandler() = [&](HWND dlg, UINT msg, WPARAM wp, LPARAM) -> BOOL {
            if (msg == WM_INITDIALOG) {
                EXPECT_EQ(GetDlgCtrlID((HWND)wp), kEdit);  // the first tab stop is offered
                SetTimer(dlg, 1, 10, nullptr);
                return answer;
            }
            if (msg == WM_TIMER && focus < 0) focus = GetFocus() ? FocusId() : 0;
            if (msg == WM_COMMAND) EndDialog(dlg, (int)wp);
            return msg == WM_COMMAND;
        };
        HGLOBAL g = ToGlobal(Form().Bytes());
        EXPECT_EQ(DialogBoxIndirect(0, g, 0, TestDialogProc), IDCANCEL);
        GlobalFree(g);
        // The handler holds references to this round's locals, so it is removed before they go out
        // of scope.
        CurrentHandler() = nullptr;
        EXPECT_EQ(focus, answer ? kEdit : 0) << answer;
    }
}

// One press of Enter: the state of the dialog before it, and the button that must answer.
struct EnterCase {
    const char* name;
    const char* script;
    int defId;  // sent with DM_SETDEFID at set-up, 0 for none
    bool disableOk;
    int result;
    // The ids of the WM_COMMAND messages, in the order in which they arrived.
    std::vector<int> commands;
};

class EnterTest : public UserTest, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(EnterTest, EnterPressesTheRightButton) {
    const EnterCase& c = GetParam();
    w16::SetScriptText(c.script);
    LRESULT defid = -1;
    DialogRun r(Form(), [&](HWND dlg, UINT msg, WPARAM wp, LPARAM) -> BOOL {
        if (msg == WM_INITDIALOG) {
            if (c.defId) SendMessage(dlg, DM_SETDEFID, (WPARAM)c.defId, 0);
            if (c.disableOk) EnableWindow(GetDlgItem(dlg, IDOK), FALSE);
            // Read after both changes: disabling OK does not take away its role as the default, so
            // that case still reports IDOK.
            defid = SendMessage(dlg, DM_GETDEFID, 0, 0);
        }
        // The form does not close on this button by itself, so the handler ends the dialog with
        // the button's id.
        if (msg == WM_COMMAND && wp == kOther) {
            EndDialog(dlg, kOther);
            return TRUE;
        }
        return FALSE;
    });
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.commands, c.commands);
    // The low word holds the id and the high word the flag that there is a default. Without
    // DM_SETDEFID the id comes from the template's BS_DEFPUSHBUTTON, which is OK.
    EXPECT_EQ(defid, MAKELONG(c.defId ? c.defId : IDOK, DC_HASDEFID));
}

// In the third case four Tabs lead from the field over 12, OK and Cancel to 14, and Enter presses
// 14 although OK is the template's default. In the last case Enter finds the default disabled and
// sends nothing, so the one command is the IDCANCEL that comes when the script runs out.
INSTANTIATE_TEST_SUITE_P(
    Dialog, EnterTest,
    ::testing::Values(EnterCase{"InTheFieldPressesTheDefault", "key Enter\n", 0, false, IDOK, {IDOK}},
                      EnterCase{"AfterSetDefId", "key Enter\n", kOther, false, kOther, {kOther}},
                      EnterCase{"OnAPushButtonPressesIt",
                                "key Tab\nkey Tab\nkey Tab\nkey Tab\nkey Enter\n",
                                0,
                                false,
                                kOther,
                                {kOther}},
                      EnterCase{
                          "OnACheckBoxPressesTheDefault", "key Tab\nkey Enter\n", 0, false, IDOK, {IDOK}},
                      EnterCase{"DefaultDisabledDoesNothing", "key Enter\n", 0, true, IDCANCEL, {IDCANCEL}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogTest, EscapeCloseAndAnEmptyScriptAllSendIdCancel) {
    for (const char* script : {"key Esc\n", "key Alt+F4\n", ""}) {
        w16::SetScriptText(script);
        DialogRun r(Form());
        EXPECT_EQ(r.result, IDCANCEL) << script;
        // Exactly one command: closing must not send IDCANCEL a second time while the dialog goes
        // away.
        EXPECT_EQ(r.commands, std::vector<int>{IDCANCEL}) << script;
    }
}

TEST_F(DialogTest, SystemMenuCloseSendsIdCancel) {
    w16::SetScriptText("wait 10\n");
    DialogRun r(Form(), [](HWND dlg, UINT msg, WPARAM, LPARAM) -> BOOL {
        if (msg == WM_INITDIALOG) SetTimer(dlg, 1, 10, nullptr);
        if (msg == WM_TIMER) {
            // The timer is stopped first, so that a further tick cannot send a second close and
            // add another IDCANCEL to the list.
            KillTimer(dlg, 1);
            SendMessage(dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        return FALSE;
    });
    EXPECT_EQ(r.commands, std::vector<int>{IDCANCEL});
}

TEST_F(DialogTest, MnemonicsPressButtonsAndMoveFromLabelsToTheirField) {
    // Alt+C ticks the box, Alt+N goes to the field (where "n" is typed, not a mnemonic), and
    // a plain letter on a button presses the button it names.
    w16::SetScriptText("key Alt+c\nkey Alt+n\ntype n\nkey Tab\nkey h\n");
    std::string text;
    // 9 is neither checked nor unchecked, so the test also fails if the handler below does not
    // run.
    UINT checked = 9;
    DialogRun r(Form(), [&](HWND dlg, UINT msg, WPARAM wp, LPARAM) -> BOOL {
        // The controls are read while the dialog still exists; after DialogRun returns, their
        // windows are gone.
        if (msg == WM_COMMAND && wp == IDCANCEL) {
            text = Text(dlg, kEdit);
            checked = IsDlgButtonChecked(dlg, kCheck);
        }
        return FALSE;
    });
    EXPECT_EQ(text, "n");
    EXPECT_EQ(checked, 1u);
    // Alt+C sends 12, and Alt+N moves the focus without a command. Tab then goes from the field to
    // the check box, where a plain "h" is no text and so presses 15. That button leaves the dialog
    // open, and the end of the script adds IDCANCEL.
    EXPECT_EQ(r.commands, (std::vector<int>{kCheck, kHelp, IDCANCEL}));
}

// Were the mnemonic to work, 20 would stand in the list before IDCANCEL.
TEST_F(DialogTest, MnemonicOfADisabledControlDoesNothing) {
    Dlg d(0, 0, 100, 40, "M");
    d.Item(4, 4, 40, 14, 20, kChild | WS_TABSTOP | WS_DISABLED, kButton, "&Go")
        .Item(50, 4, 40, 14, IDCANCEL, kChild | WS_TABSTOP, kButton, "Cancel");
    w16::SetScriptText("key Alt+g\n");
    DialogRun r(d);
    EXPECT_EQ(r.commands, std::vector<int>{IDCANCEL});
}

// The box starts unchecked and every toggle notifies once, so the final state is the number of
// clicks modulo 2: three clicks leave it at 1, two at 0.
struct CheckCase {
    const char* script;
    UINT checked;
    int clicks;
};

class CheckBoxTest : public UserTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckBoxTest, ClickAndSpaceToggleAndNotify) {
    w16::SetScriptText(GetParam().script);
    UINT checked = 9;
    DialogRun r(Form(), [&](HWND dlg, UINT msg, WPARAM wp, LPARAM) -> BOOL {
        if (msg == WM_COMMAND && wp == IDCANCEL) checked = IsDlgButtonChecked(dlg, kCheck);
        return FALSE;
    });
    EXPECT_EQ(checked, GetParam().checked);
    EXPECT_EQ(std::count(r.commands.begin(), r.commands.end(), kCheck), GetParam().clicks);
}

// A click also gives the box the focus, so the Space after "click 12" reaches it and toggles it
// back. Without the click or a Tab the focus is still in the edit field.
INSTANTIATE_TEST_SUITE_P(Dialog, CheckBoxTest,
                         ::testing::Values(CheckCase{"click 12\n", 1, 1},
                                           CheckCase{"click 12\nkey Space\n", 0, 2},
                                           CheckCase{"click 12\nkey Space\nkey Space\n", 1, 3},
                                           CheckCase{"key Tab\nkey Space\n", 1, 1},
                                           CheckCase{"key Space\n", 0, 0}));  // Space in the field types

// Setting the state by message is not a user's click: the box changes from 0 to 1, yet no command
// with its id is recorded.
TEST_F(DialogTest, SetCheckAndGetCheckWithoutNotification) {
    w16::SetScriptText("");
    UINT before = 9, after = 9;
    DialogRun r(Form(), [&](HWND dlg, UINT msg, WPARAM, LPARAM) -> BOOL {
        if (msg == WM_INITDIALOG) {
            before = IsDlgButtonChecked(dlg, kCheck);
            SendDlgItemMessage(dlg, kCheck, BM_SETCHECK, 1, 0);
            after = (UINT)SendDlgItemMessage(dlg, kCheck, BM_GETCHECK, 0, 0);
        }
        return FALSE;
    });
    EXPECT_EQ(before, 0u);
    EXPECT_EQ(after, 1u);
    EXPECT_EQ(r.commands, std::vector<int>{IDCANCEL});
}

struct EditCase {
    const char* name;
    const char* initial;
    // 0 leaves the field's own limit in place.
    unsigned limit;
    const char* script;
    const char* text;
};

class EditTest : public UserTest, public ::testing::WithParamInterface<EditCase> {};

// The initial text is set before the limit and before the script's first key. The field then gets
// the focus with all of its text selected, which decides what the first key does: typing replaces
// the text, while a caret key drops the selection and keeps it.
TEST_P(EditTest, TypingAndEditingKeys) {
    const EditCase& c = GetParam();
    w16::SetScriptText(c.script);
    std::string text;
    DialogRun r(Form(), [&](HWND dlg, UINT msg, WPARAM wp, LPARAM) -> BOOL {
        if (msg == WM_INITDIALOG) {
            SetDlgItemText(dlg, kEdit, c.initial);
            if (c.limit) SendDlgItemMessage(dlg, kEdit, EM_LIMITTEXT, c.limit, 0);
        }
        if (msg == WM_COMMAND && wp == IDCANCEL) text = Text(dlg, kEdit);
        return FALSE;
    });
    EXPECT_EQ(text, c.text);
}

// ArrowsMoveTheCaret: after "abcd" the caret is at 4, two Lefts bring it to 2, X gives "abXcd"
// with the caret at 3, Right makes it 4, and Y gives "abXcYd". LimitDoesNotCutSetText: the 16
// characters already there stay although the limit is 4, and only the typed x is refused.
// AnsiCharacters: the two bytes C3 A9 arrive as the single byte E9.
INSTANTIATE_TEST_SUITE_P(
    Dialog, EditTest,
    ::testing::Values(
        EditCase{"Types", "", 0, "type Hello, World!\n", "Hello, World!"},
        EditCase{"LimitStopsTyping", "", 5, "type abcdefg\n", "abcde"},
        EditCase{"HomeDelete", "", 0, "type abcde\nkey Home\nkey Delete\n", "bcde"},
        EditCase{"EndBackspace", "", 0, "type abcde\nkey Home\nkey End\nkey Backspace\n", "abcd"},
        EditCase{"ArrowsMoveTheCaret", "", 0, "type abcd\nkey Left\nkey Left\ntype X\nkey Right\ntype Y\n",
                 "abXcYd"},
        EditCase{"UpDownAsLeftRight", "", 0, "type ab\nkey Up\ntype 1\nkey Down\ntype 2\n", "a1b2"},
        EditCase{"FocusSelectsAllSoTypingReplaces", "old text", 0, "type new\n", "new"},
        EditCase{"BackspaceClearsTheSelection", "old", 0, "key Backspace\n", ""},
        EditCase{"HomeKeepsTheOldText", "old", 0, "key Home\ntype >\n", ">old"},
        EditCase{"LimitDoesNotCutSetText", "longer than four", 4, "key End\ntype x\n", "longer than four"},
        EditCase{"SetTextByScript", "old", 0, "settext 11 C:\\Some Folder\n", "C:\\Some Folder"},
        EditCase{"AnsiCharacters", "", 0, "type caf\xC3\xA9\n", "caf\xE9"}),  // script UTF-8, field 1252
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogTest, PasswordFieldShowsStarsAndKeepsTheText) {
    Dlg d(0, 0, 120, 40, "Password");
    d.Item(4, 4, 100, 12, 30, kChild | WS_BORDER | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, usertest::kEdit,
           "")
        .Item(4, 20, 40, 14, IDOK, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, kButton, "OK");
    std::string shot = TempPath("pw_shot.txt");
    // The screenshot is taken while the dialog is open; Enter in the field then presses the
    // default OK, where the text is read.
    w16::SetScriptText("type s3cret\nscreenshot " + shot + "\nkey Enter\n");
    std::string text;
    DialogRun r(d, [&](HWND dlg, UINT msg, WPARAM wp, LPARAM) -> BOOL {
        if (msg == WM_COMMAND && wp == IDOK) text = Text(dlg, 30);
        return FALSE;
    });
    EXPECT_EQ(r.result, IDOK);
    EXPECT_EQ(text, "s3cret");
    std::string screen = w16::gdi::ScreenText();
    FILE* f = fopen(shot.c_str(), "rb");
    ASSERT_TRUE(f);
    char buf[4096] = {};
    // One byte less than the buffer is read into zeroed memory, so the text stays zero-terminated
    // for the std::string made from it.
    fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    // One star for each of the six characters typed, and the next check makes sure that the plain
    // text is nowhere on the screen.
    EXPECT_NE(std::string(buf).find("******"), std::string::npos) << buf;
    EXPECT_EQ(std::string(buf).find("s3cret"), std::string::npos) << buf;
}

TEST_F(DialogTest, GetDlgItemTextCopiesAtMostSizeLessOneAndAZero) {
    w16::SetScriptText("type abcdef\n");
    struct Got {
        int n;
        std::string s;
    };
    std::vector<Got> got;
    char untouched = 'u';
    DialogRun r(Form(), [&](HWND dlg, UINT msg, WPARAM wp, LPARAM) -> BOOL {
        if (msg == WM_COMMAND && wp == IDCANCEL) {
            // The six characters need 7 bytes with their zero: 100 and 7 return 6, 4 returns 3
            // with "abc", and 1 has room for the zero alone and returns 0.
            for (int size : {100, 7, 4, 1}) {
                char buf[100];
                // Filled with x, so that a missing zero would show as a longer string; strnlen
                // keeps that case inside the buffer.
                std::memset(buf, 'x', sizeof buf);
                int n = GetDlgItemText(dlg, kEdit, buf, size);
                got.push_back({n, std::string(buf, strnlen(buf, sizeof buf))});
            }
            // With size 0 there is no room even for the zero, so the byte must keep its value.
            EXPECT_EQ(GetDlgItemText(dlg, kEdit, &untouched, 0), 0);
            char none[8] = "xxx";
            // An unknown id also returns 0, but the buffer is emptied, so the caller does not go
            // on with old contents.
            EXPECT_EQ(GetDlgItemText(dlg, 999, none, 8), 0);
            EXPECT_STREQ(none, "");
        }
        return FALSE;
    });
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].n, 6);
    EXPECT_EQ(got[0].s, "abcdef");
    EXPECT_EQ(got[1].n, 6);
    EXPECT_EQ(got[2].n, 3);
    EXPECT_EQ(got[2].s, "abc");
    EXPECT_EQ(got[3].n, 0);
    EXPECT_EQ(got[3].s, "");
    EXPECT_EQ(untouched, 'u');
}

TEST_F(DialogTest, ClassNamesCompareWithoutCase) {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "Meter";
    // Four extra bytes hold two words, at offsets 0 and 2. Offset 2 is thus the last one that
    // fits, and offset 4 must read as 0.
    wc.cbWndExtra = 4;
    ASSERT_NE(RegisterClass(&wc), 0);
    WNDCLASS again = wc;
    again.lpszClassName = "METER";
    EXPECT_EQ(RegisterClass(&again), 0);  // the same name
    Dlg d(0, 0, 100, 40, "Meter");
    // A third spelling: the template finds the class as "meter". The class byte is 0 because the
    // class is given by name.
    d.Item(4, 4, 80, 12, 201, kChild | WS_BORDER, 0, "", "meter");
    w16::SetScriptText("");
    HWND meter = 0;
    DialogRun r(d, [&](HWND dlg, UINT msg, WPARAM, LPARAM) -> BOOL {
        if (msg == WM_INITDIALOG) {
            meter = GetDlgItem(dlg, 201);
            SetWindowWord(meter, 2, 0x1234);
            EXPECT_EQ(GetWindowWord(meter, 2), 0x1234);
            EXPECT_EQ(GetWindowWord(meter, 4), 0);  // beyond the extra bytes
        }
        return FALSE;
    });
    EXPECT_EQ(r.result, IDCANCEL);
    EXPECT_NE(meter, 0);
    // The handles are kept after the dialog has ended, to show that neither the dialog nor its
    // child can still be reached through them.
    EXPECT_EQ(GetDlgItem(r.dialog, 201), 0);  // gone with the dialog
    EXPECT_FALSE(IsWindow(meter));
}

// The bad blocks are a form without its last byte, a control with a class byte that is not
// supported, a control and a dialog with unregistered class names, and a block of two bytes. The
// result -1 cannot be confused with a button's id.
TEST_F(DialogTest, DialogsThatCannotBeCreatedReturnMinusOne) {
    Dlg good = Form();
    std::vector<BYTE> bytes = good.Bytes();
    std::vector<BYTE> cut(bytes.begin(), bytes.end() - 1);
    Dlg unknownByte(0, 0, 50, 20, "x");
    unknownByte.Item(0, 0, 10, 10, 1, kChild, 0x85, "combo");
    Dlg unknownName(0, 0, 50, 20, "x");
    unknownName.Item(0, 0, 10, 10, 1, kChild, 0, "", "NoSuchClass");
    Dlg unknownDialogClass(0, 0, 50, 20, "x");
    unknownDialogClass.t.className = "NoSuchDialog";
    for (const auto& b : {cut, unknownByte.Bytes(), unknownName.Bytes(), unknownDialogClass.Bytes(),
                          std::vector<BYTE>{0xC4, 0x00}}) {
        HGLOBAL g = ToGlobal(b);
        EXPECT_EQ(DialogBoxIndirect(0, g, 0, TestDialogProc), -1);
        GlobalFree(g);
        EXPECT_EQ(GetActiveWindow(), 0);  // nothing is left behind
    }
    EXPECT_EQ(DialogBoxIndirect(0, 0, 0, TestDialogProc), -1);  // no block at all
}

TEST_F(DialogTest, TemplateRoundTripsThroughTheParser) {
    Dlg d = Form();
    // Three extra bytes on an item in the middle: the items after it are read correctly only if
    // the parser steps over exactly these bytes.
    d.t.items[2].extra = {1, 2, 3};
    std::vector<BYTE> b = d.Bytes();
    w16::user::DialogTemplate back;
    ASSERT_TRUE(w16::user::ParseDialogTemplate(b.data(), b.size(), &back));
    EXPECT_EQ(back.caption, "Form");
    EXPECT_EQ(back.face, "MS Sans Serif");
    EXPECT_EQ(back.pointSize, 8);
    ASSERT_EQ(back.items.size(), d.t.items.size());
    EXPECT_EQ(back.items[1].classByte, 0x81);
    EXPECT_EQ(back.items[0].text, "&Name:");
    EXPECT_EQ(back.items[2].extra, (std::vector<BYTE>{1, 2, 3}));
    // Every shorter length must be refused, from 0 up to one byte less than the whole, so the
    // parser has to check the remaining size before each part it reads.
    for (size_t n = 0; n < b.size(); ++n)
        EXPECT_FALSE(w16::user::ParseDialogTemplate(b.data(), n, &back)) << n;
}

// InnerProc is a plain function and cannot capture locals, so it shares these two variables with
// the test. The owner must be set before the inner dialog opens.
HWND g_innerOwner = 0;
BOOL g_ownerEnabledInside = TRUE;

BOOL InnerProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    // The answer TRUE to this message puts the focus on the inner OK button, and the tick gives a
    // sample while the inner dialog is running.
    if (msg == WM_INITDIALOG) SetTimer(dlg, 1, 10, nullptr);
    if (msg == WM_TIMER) g_ownerEnabledInside = IsWindowEnabled(g_innerOwner);
    if (msg == WM_COMMAND) EndDialog(dlg, (int)wp);
    return msg == WM_INITDIALOG || msg == WM_COMMAND;
}

TEST_F(DialogTest, OwnerIsDisabledWhileTheDialogRunsAndFocusReturns) {
    Dlg outer = Form();
    Dlg inner(10, 10, 60, 30, "Inner");
    inner.Item(4, 4, 40, 14, IDOK, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, kButton, "OK");
    // One script serves both dialogs. Tab moves to the check box and the click on 14 opens the
    // inner dialog from within the outer one's WM_COMMAND. The wait then lets the inner timer
    // tick, and Enter presses the inner OK.
    w16::SetScriptText("key Tab\nclick 14\nwait 10\nkey Enter\n");
    // Starts as TRUE, the value that fails the check, so the test cannot pass without a sample
    // from the inner dialog.
    BOOL ownerEnabledInside = TRUE;
    int focusAfter = 0;
    DialogRun r(outer, [&](HWND dlg, UINT msg, WPARAM wp, LPARAM) -> BOOL {
        if (msg == WM_COMMAND && wp == kOther) {
            HGLOBAL g = ToGlobal(inner.Bytes());
            g_innerOwner = dlg;
            EXPECT_EQ(DialogBoxIndirect(0, g, dlg, InnerProc), IDOK);
            ownerEnabledInside = g_ownerEnabledInside;
            GlobalFree(g);
            EXPECT_TRUE(IsWindowEnabled(dlg));
            // Read as soon as the inner dialog has returned, before the outer message loop can
            // move the focus.
            focusAfter = FocusId();
            return TRUE;
        }
        return FALSE;
    });
    EXPECT_FALSE(ownerEnabledInside);
    EXPECT_EQ(focusAfter, kOther);  // the button that was clicked has the focus again
}

TEST_F(DialogTest, ScriptLinesThatDoNotFitAreReportedAndTheRestIsDropped) {
    struct Case {
        const char* script;
        const char* error;
    };
    // In each case the second line would close the dialog with IDOK if it still ran, so IDCANCEL
    // shows that one bad line discards the rest of the script. Control 13 exists but is disabled,
    // which has a message of its own.
    for (const Case& c : {Case{"click 99\nkey Enter\n", "line 1: click 99: the dialog has no control 99"},
                          Case{"click 13\nkey Enter\n", "line 1: click 13: control 13 is disabled"},
                          Case{"answer Yes\nkey Enter\n", "line 1: answer Yes: no message box is open"},
                          Case{"frobnicate\nkey Enter\n", "line 1: frobnicate: unknown action"}}) {
        w16::SetScriptText(c.script);
        testing::internal::CaptureStderr();
        DialogRun r(Form());
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r.result, IDCANCEL) << c.script;  // Enter never arrived
        EXPECT_NE(err.find(std::string("[w16] script: ") + c.error), std::string::npos) << err;
    }
}

TEST_F(DialogTest, HeadlessLogNamesTheDialogAndItsResult) {
    w16::SetScriptText("key Enter\n");
    testing::internal::CaptureStderr();
    DialogRun r(Form(), [](HWND dlg, UINT msg, WPARAM, LPARAM) -> BOOL {
        // The new title already stands in the "open" line, so that line is written after
        // WM_INITDIALOG has been handled. The quotes test the escaping.
        if (msg == WM_INITDIALOG) SetWindowText(dlg, "Title \"quoted\"");
        return FALSE;
    });
    std::string err = testing::internal::GetCapturedStderr();
    // The whole error output is compared, so an additional log line would fail the test as well.
    // The result 1 is IDOK.
    EXPECT_EQ(err,
              "[w16] dialog open caption=\"Title \\\"quoted\\\"\"\n"
              "[w16] dialog close caption=\"Title \\\"quoted\\\"\" result=1\n");
}

}  // namespace

namespace {

TEST_F(DialogTest, SetStyleMovesTheDefaultLookAndRedraws) {
    w16::SetScriptText("wait 10\nwait 10\n");
    std::string before, after;
    DialogRun r(Form(), [&](HWND dlg, UINT msg, WPARAM, LPARAM) -> BOOL {
        if (msg == WM_INITDIALOG) SetTimer(dlg, 1, 10, nullptr);
        // The first tick takes the old picture and then changes the styles; the second takes the
        // new one. The empty strings tell the ticks apart.
        if (msg == WM_TIMER && before.empty()) {
            before = w16::gdi::ScreenText();
            // The default id and the look of the buttons are separate: this message changes what
            // Enter presses, and the two BM_SETSTYLE messages move the mark. Their TRUE asks for
            // an immediate redraw.
            SendMessage(dlg, DM_SETDEFID, IDCANCEL, 0);
            SendDlgItemMessage(dlg, IDOK, BM_SETSTYLE, BS_PUSHBUTTON, MAKELONG(TRUE, 0));
            SendDlgItemMessage(dlg, IDCANCEL, BM_SETSTYLE, BS_DEFPUSHBUTTON, MAKELONG(TRUE, 0));
        } else if (msg == WM_TIMER && after.empty()) {
            after = w16::gdi::ScreenText();
            // -16 is the index of the window style, whose low four bits hold the button type.
            EXPECT_EQ(GetWindowLong(GetDlgItem(dlg, IDCANCEL), -16) & 0x0F, BS_DEFPUSHBUTTON);
        }
        return FALSE;
    });
    // Angle brackets mark the default button and square brackets the others.
    EXPECT_NE(before.find("<   OK   > [ Cancel ]"), std::string::npos) << before;
    EXPECT_NE(after.find("[   OK   ] < Cancel >"), std::string::npos) << after;
}

// One sample per wait: after "abc" the caret is three columns from the field's left edge, after
// Home and Right it is one column from it, and after Tab it is hidden because a check box has no
// caret.
TEST_F(DialogTest, TheCaretFollowsTypingInTheFocusedField) {
    w16::SetScriptText("type abc\nwait 10\nkey Home\nkey Right\nwait 10\nkey Tab\nwait 10\n");
    std::vector<w16::user::Caret> seen;
    RECT field{};
    DialogRun r(Form(), [&](HWND dlg, UINT msg, WPARAM, LPARAM) -> BOOL {
        if (msg == WM_INITDIALOG) {
            SetTimer(dlg, 1, 10, nullptr);
            // Taken in screen coordinates, the same ones in which the caret's position is compared
            // below.
            GetWindowRect(GetDlgItem(dlg, kEdit), &field);
        }
        if (msg == WM_TIMER) seen.push_back(w16::user::CurrentCaret());
        return FALSE;
    });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0].shown);
    EXPECT_EQ(seen[0].x, field.left + 3);
    EXPECT_EQ(seen[0].y, field.top);
    EXPECT_EQ(seen[1].x, field.left + 1);
    EXPECT_FALSE(seen[2].shown);  // the focus left the field
}

}  // namespace
