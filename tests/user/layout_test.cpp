// The character grid's layout rules: texts cut for lack of room end in an ellipsis, message
// boxes fit their caption and scroll a text taller than the screen, frames name their
// line-drawing glyphs, and the default-button mark follows the focus.
#include <fstream>
#include <sstream>

#include "user_test_util.h"

using namespace usertest;

namespace {

class LayoutTest : public UserTest {};

std::vector<std::string> ShotLines(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<std::string> out;
    for (std::string l; std::getline(f, l);) out.push_back(l);
    return out;
}

bool Has(const std::vector<std::string>& lines, const std::string& s) {
    for (auto& l : lines)
        if (l.find(s) != std::string::npos) return true;
    return false;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string s;
    for (auto& l : lines) s += l + "\n";
    return s;
}

TEST_F(LayoutTest, TextsCutForLackOfRoomEndInAnEllipsis) {
    // Cells of 3 by 6 units: a static of 10 cells and one row, a button of 8 cells.
    Dlg d(0, 0, 90, 30, "A caption much longer than the window is wide");
    d.Item(3, 0, 30, 6, 10, kChild | SS_LEFT, kStatic, "one two three four five")
        .Item(3, 6, 30, 6, 11, kChild | SS_LEFT | 0x0C /* SS_LEFTNOWORDWRAP */, kStatic, "abcdefghijklmnop")
        .Item(3, 12, 30, 6, 12, kChild | SS_LEFT, kStatic, "fits")
        .Item(3, 18, 24, 6, IDOK, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, kButton, "Much too long");
    std::string shot = TempPath("cut_shot.txt");
    w16::SetScriptText("screenshot " + shot + "\n");
    DialogRun r(d);
    auto lines = ShotLines(shot);
    std::string all = Joined(lines);
    // The screenshot is UTF-8: the grid's ellipsis (0x85) is written as U+2026.
    const std::string cut = "\xE2\x80\xA6";
    // Caption: 32 cells less the frame and the system menu box leave 26.
    EXPECT_TRUE(Has(lines, "A caption much longer tha" + cut)) << all;
    EXPECT_TRUE(Has(lines, "one two" + cut + " ")) << all;  // wrapped, the second line has no row
    EXPECT_TRUE(Has(lines, "abcdefghi" + cut)) << all;      // one line wider than the control
    EXPECT_TRUE(Has(lines, "| fits ")) << all;
    EXPECT_TRUE(Has(lines, "<Much " + cut + ">")) << all;
}

// Static texts on one row of 10 cells: where a line is cut, aligned, and what its
// ellipsis, control characters and prefixes look like.
TEST_F(LayoutTest, StaticLinesAreCutAndAlignedInTheirCells) {
    const std::string cut = "\xE2\x80\xA6";
    struct Case {
        DWORD style;
        const char* text;
        std::string shown;  // the control's 10 cells
    };
    const Case cases[] = {
        {SS_LEFT, "abc\x85 defghijklmn", "abc" + cut + "      "},  // the text's own ellipsis
        {SS_LEFT, "abcdefghij klm", "abcdefgh" + cut + " "},       // more lines: the row shows it
        {SS_CENTER, "mid", "   mid    "},
        {SS_RIGHT, "end", "       end"},
        {SS_LEFT | SS_NOPREFIX, "a&b\tc", "a&b c     "},  // a tab shows as a blank
        {SS_LEFT, "&Save &&all", "Save &all "},
        {SS_LEFT | 0x0C /* SS_LEFTNOWORDWRAP */, "0123456789ab", "012345678" + cut},
        {SS_LEFT, "", "          "},
    };
    for (const Case& c : cases) {
        // The control's 10 cells stand one cell from the frame, two from the other side.
        Dlg d(0, 0, 39, 20, "T", WS_POPUP | WS_VISIBLE | WS_BORDER | DS_SETFONT);
        d.Item(3, 0, 30, 6, 10, kChild | c.style, kStatic, c.text);
        std::string shot = TempPath("static_cut.txt");
        w16::SetScriptText("screenshot " + shot + "\n");
        { DialogRun r(d); }
        auto lines = ShotLines(shot);
        EXPECT_TRUE(Has(lines, "| " + c.shown + "  |")) << c.text << "\n" << Joined(lines);
    }
}

TEST_F(LayoutTest, MessageBoxIsAsWideAsItsCaption) {
    std::string shot = TempPath("caption_shot.txt");
    w16::SetScriptText("screenshot " + shot + "\nanswer OK\n");
    MessageBox(0, "Short.", "A caption that is a good deal longer than the text", MB_OK);
    auto lines = ShotLines(shot);
    EXPECT_TRUE(Has(lines, "A caption that is a good deal longer than the text")) << Joined(lines);
}

TEST_F(LayoutTest, MessageBoxTallerThanTheScreenScrolls) {
    std::string text;
    for (int i = 1; i <= 40; ++i) text += "Line " + std::to_string(i) + (i < 40 ? "\n" : "");
    std::string shot = TempPath("scroll_shot");
    w16::SetScriptText("key PgDn\nkey Up\nkey Up\nscreenshot " + shot + "1\nkey Down\nscreenshot " + shot +
                       "2\nkey PgUp\nscreenshot " + shot + "3\nanswer OK\n");
    EXPECT_EQ(MessageBox(0, text.c_str(), "Long", MB_OKCANCEL), IDOK);

    // 25 rows: the frame, a blank row, 19 lines of text, a blank row, the buttons, a blank row.
    auto first = ShotLines(shot + "1"), second = ShotLines(shot + "2");
    ASSERT_EQ(first.size(), 25u);
    std::string all = Joined(first) + Joined(second);
    // After Page Down (18 lines) and Up twice: line 17 first, with marks both ways.
    EXPECT_NE(first[2].find("Line 17"), std::string::npos) << all;
    EXPECT_NE(first[2].find("^"), std::string::npos) << all;
    EXPECT_NE(first[20].find("Line 35"), std::string::npos) << all;
    EXPECT_NE(first[20].find("v"), std::string::npos) << all;
    EXPECT_TRUE(Has(first, "<   OK   >  [ Cancel ]")) << all;
    // One line further down; the buttons stay where they were.
    EXPECT_NE(second[2].find("Line 18"), std::string::npos) << all;
    EXPECT_NE(second[20].find("Line 36"), std::string::npos) << all;
    EXPECT_EQ(first[22], second[22]) << all;
    // Page Up from line 18 goes back to the first line, and no further.
    auto third = ShotLines(shot + "3");
    ASSERT_EQ(third.size(), 25u);
    EXPECT_NE(third[2].find("Line 1 "), std::string::npos) << Joined(third);
    EXPECT_EQ(third[2].find("^"), std::string::npos) << Joined(third);
}

TEST_F(LayoutTest, ScrollingStopsAtBothEnds) {
    std::string text;
    for (int i = 1; i <= 30; ++i) text += "Line " + std::to_string(i) + "\n";
    std::string shot = TempPath("ends_shot");
    w16::SetScriptText("key Up\nscreenshot " + shot + "1\nscreenshot " + shot + "2\nanswer OK\n");
    w16::user::QueueKey(VK_UP, 0, w16::user::ModNone);
    MessageBox(0, text.c_str(), "Ends", MB_OK);
    auto top = ShotLines(shot + "1");
    ASSERT_EQ(top.size(), 25u);
    EXPECT_NE(top[2].find("Line 1 "), std::string::npos) << Joined(top);
    EXPECT_EQ(top[2].find("^"), std::string::npos) << Joined(top);

    std::string shot2 = TempPath("ends_bottom");
    w16::SetScriptText("screenshot " + shot2 + "\nanswer OK\n");
    for (int i = 0; i < 5; ++i) w16::user::QueueKey(0x22, 0, w16::user::ModNone);  // Page Down
    MessageBox(0, text.c_str(), "Ends", MB_OK);
    auto bottom = ShotLines(shot2);
    ASSERT_EQ(bottom.size(), 25u);
    EXPECT_NE(bottom[20].find("Line 30"), std::string::npos) << Joined(bottom);
    EXPECT_EQ(bottom[20].find("v"), std::string::npos) << Joined(bottom);
}

TEST_F(LayoutTest, FrameCellsNameTheirGlyphAndOtherWritesClearIt) {
    using w16::gdi::BoxGlyph;
    Dlg d(6, 6, 60, 24, "Frame");
    d.Item(0, 0, 60, 6, 10, kChild | SS_LEFT, kStatic, "text");
    std::vector<BoxGlyph> seen;
    w16::SetScriptText("wait 10\n");
    DialogRun r(d, [&](HWND dlg, UINT msg, WPARAM, LPARAM) -> BOOL {
        if (msg == WM_INITDIALOG) SetTimer(dlg, 1, 10, nullptr);
        if (msg == WM_TIMER && seen.empty()) {
            RECT wr;
            GetWindowRect(dlg, &wr);
            w16::gdi::Grid& g = w16::gdi::Screen();
            seen = {g.At(wr.left, wr.top)->box,
                    g.At(wr.right - 1, wr.top)->box,
                    g.At(wr.left, wr.top + 1)->box,
                    g.At(wr.left, wr.bottom - 1)->box,
                    g.At(wr.left + 1, wr.bottom - 1)->box,
                    g.At(wr.right - 1, wr.bottom - 1)->box,
                    g.At(wr.left + 1, wr.top)->box,
                    g.At(wr.left + 1, wr.top + 1)->box};
            EXPECT_EQ(g.At(wr.left, wr.top + 1)->ch, '|');
            // A text written over a frame cell leaves no glyph behind.
            HDC dc = GetDC(0);
            TextOut(dc, wr.left, wr.top + 1, "x", 1);
            RECT fill{(int16_t)(wr.right - 1), (int16_t)(wr.top + 1), wr.right, (int16_t)(wr.top + 2)};
            FillRect(dc, &fill, (HBRUSH)(COLOR_WINDOW + 1));
            ReleaseDC(0, dc);
            EXPECT_EQ(g.At(wr.left, wr.top + 1)->box, BoxGlyph::None);
            EXPECT_EQ(g.At(wr.right - 1, wr.top + 1)->box, BoxGlyph::None);
        }
        return FALSE;
    });
    std::vector<BoxGlyph> want{BoxGlyph::TopLeft,
                               BoxGlyph::TopRight,
                               BoxGlyph::Vertical,
                               BoxGlyph::BottomLeft,
                               BoxGlyph::Horizontal,
                               BoxGlyph::BottomRight,
                               BoxGlyph::None /* the caption bar */,
                               BoxGlyph::None /* the client area */};
    EXPECT_EQ(seen, want);
}

constexpr int kField = 20, kOther = 21;

// OK (the default), a field, Cancel and Other: which button shows the mark as the focus moves.
struct MarkCase {
    const char* name;
    const char* keys;
    int defId;    // DM_SETDEFID at set-up, 0 for none
    int marked;   // the one push button with BS_DEFPUSHBUTTON afterwards
    int pressed;  // what Enter then sends
};

class MarkTest : public UserTest, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(MarkTest, TheMarkFollowsTheFocusedPushButton) {
    const MarkCase& c = GetParam();
    Dlg d(0, 0, 150, 42, "Marks");
    d.Item(3, 0, 60, 6, kField, kChild | WS_TABSTOP, usertest::kEdit, "")
        .Item(3, 18, 30, 12, IDOK, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, kButton, "OK")
        .Item(39, 18, 30, 12, IDCANCEL, kChild | WS_TABSTOP, kButton, "Cancel")
        .Item(75, 18, 30, 12, kOther, kChild | WS_TABSTOP, kButton, "Other");
    w16::SetScriptText(std::string(c.keys) + "wait 10\nkey Enter\n");
    std::vector<int> marked;
    DialogRun r(d, [&](HWND dlg, UINT msg, WPARAM wp, LPARAM) -> BOOL {
        if (msg == WM_INITDIALOG) {
            if (c.defId) SendMessage(dlg, DM_SETDEFID, (WPARAM)c.defId, 0);
            SetTimer(dlg, 1, 10, nullptr);
        }
        if (msg == WM_TIMER && marked.empty()) {
            KillTimer(dlg, 1);
            for (int id : {IDOK, IDCANCEL, kOther})
                if ((GetWindowLong(GetDlgItem(dlg, id), -16) & 0x0F) == BS_DEFPUSHBUTTON)
                    marked.push_back(id);
        }
        if (msg == WM_COMMAND && wp == kOther) {
            EndDialog(dlg, kOther);
            return TRUE;
        }
        return FALSE;
    });
    EXPECT_EQ(marked, std::vector<int>{c.marked});
    EXPECT_EQ(r.result, c.pressed);
}

INSTANTIATE_TEST_SUITE_P(
    Dialog, MarkTest,
    ::testing::Values(
        MarkCase{"InTheFieldTheDefaultHasIt", "", 0, IDOK, IDOK},
        MarkCase{"OnTheDefaultItself", "key Tab\n", 0, IDOK, IDOK},
        MarkCase{"TabToCancel", "key Tab\nkey Tab\n", 0, IDCANCEL, IDCANCEL},
        MarkCase{"TabToOther", "key Tab\nkey Tab\nkey Tab\n", 0, kOther, kOther},
        MarkCase{"BackToTheFieldGivesItBack", "key Tab\nkey Tab\nkey Tab\nkey Tab\n", 0, IDOK, IDOK},
        MarkCase{"SetDefIdMovesIt", "", IDCANCEL, IDCANCEL, IDCANCEL},
        MarkCase{"AfterSetDefIdTheFocusedButtonStillTakesIt", "key Tab\n", IDCANCEL, IDOK, IDOK},
        MarkCase{"AfterSetDefIdTheFieldGivesItToTheNewDefault", "key Tab\nkey Shift+Tab\n", IDCANCEL,
                 IDCANCEL, IDCANCEL}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
