// GDI on the character grid: device contexts, fonts, colours and text output, a control of
// its own class painting through them, and the screen of a dialog laid out from its template.
#include <fstream>
#include <sstream>

#include "user_test_util.h"

using namespace usertest;

namespace {

// Checks drawing from two sides: what the calls return, and which character and colours they leave
// in the cells of the shared screen grid. The direct drawing tests take a device context, draw,
// release it and then read cells back, because the grid keeps what was drawn. The last two run a
// dialog under a script whose screenshot step writes the screen to a file, and compare that text.
// There the script must be set before the DialogRun is built, as the dialog has already ended when
// the constructor returns.
class GdiTest : public UserTest {};

// The screen's resolution is GDI's own setting: a value that is not positive is ignored,
// and a fresh machine has 96 again.
TEST_F(GdiTest, ResolutionIsKeptUntilTheMachineIsReset) {
    // Zero and -5 follow a valid 144, so a setter that stored or clamped them would show in the
    // two reads below.
    w16::SetLogPixels(144);
    w16::SetLogPixels(0);
    w16::SetLogPixels(-5);
    HDC dc = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 144);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 144);
    DeleteDC(dc);
    w16::ResetMachine();
    dc = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
    DeleteDC(dc);
}

TEST_F(GdiTest, DisplayContextFontsAndColours) {
    EXPECT_EQ(CreateDC("PRINTER", nullptr, nullptr, nullptr), 0);
    HDC dc = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(dc, 0);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 80);
    // The context made before this change reports 120 as well, so the resolution is looked up at
    // the call and not fixed when the context is created.
    w16::SetLogPixels(120);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 120);

    LOGFONT lf{};
    lf.lfHeight = -8;
    std::strcpy(lf.lfFaceName, "Helv");
    HFONT f = CreateFontIndirect(&lf);
    ASSERT_NE(f, 0);
    const LOGFONT* kept = w16::gdi::FontInfo(f);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->lfHeight, -8);
    EXPECT_STREQ(kept->lfFaceName, "Helv");
    // Only the new font is counted. The object selected by default, which SelectObject returns as
    // non-zero below, is not part of the number.
    EXPECT_EQ(w16::gdi::LiveObjects(), 1);

    HGDIOBJ old = SelectObject(dc, f);
    EXPECT_NE(old, 0);
    // Puts the previous object back, so the font is no longer selected when DeleteObject gets it
    // further down.
    EXPECT_EQ(SelectObject(dc, old), f);
    EXPECT_EQ(SelectObject(dc, 0x1234), 0);
    EXPECT_EQ(SelectObject(0x1234, f), 0);

    COLORREF hi = GetSysColor(COLOR_HIGHLIGHT), hiText = GetSysColor(COLOR_HIGHLIGHTTEXT);
    EXPECT_NE(hi, hiText);
    COLORREF bk = GetBkColor(dc);
    EXPECT_EQ(SetBkColor(dc, hi), bk);
    COLORREF text = GetTextColor(dc);
    EXPECT_EQ(SetTextColor(dc, hiText), text);
    // Returning hiText proves that the call before stored it, and the background read next shows
    // that changing the text colour left it alone.
    EXPECT_EQ(SetTextColor(dc, hi), hiText);
    EXPECT_EQ(GetBkColor(dc), hi);
    EXPECT_EQ(SetTextAlign(dc, TA_CENTER), (UINT)TA_LEFT);
    EXPECT_EQ(SetTextAlign(dc, TA_LEFT), (UINT)TA_CENTER);

    DWORD ext = GetTextExtent(dc, "X", 1);
    EXPECT_EQ(HIWORD(ext), 1);  // every font is one cell high
    EXPECT_EQ(LOWORD(GetTextExtent(dc, "Unzipping", 9)), 9);

    EXPECT_TRUE(DeleteObject(f));
    EXPECT_FALSE(DeleteObject(f));
    EXPECT_EQ(w16::gdi::LiveObjects(), 0);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(w16::gdi::LiveDCs(), 0);
}

// A text that starts left of the screen or runs past its right edge shows the characters
// that fall on it, and nothing is written outside the grid.
TEST_F(GdiTest, TextOutPastTheScreenEdgesShowsWhatFallsOnIt) {
    HDC dc = GetDC(0);
    const int cols = GetDeviceCaps(dc, HORZRES);
    // The x of -3 puts a, b and c at -3 to -1 and leaves d, e and f for cells 0 to 2. With 80
    // columns the next text starts at 78, so only u and v fit.
    TextOut(dc, -3, 1, "abcdef", 6);
    TextOut(dc, cols - 2, 2, "uvwxyz", 6);
    TextOut(dc, -100, 3, "gone", 4);
    ReleaseDC(0, dc);
    w16::gdi::Grid& g = w16::gdi::Screen();
    EXPECT_EQ(std::string({(char)g.At(0, 1)->ch, (char)g.At(1, 1)->ch, (char)g.At(2, 1)->ch}), "def");
    EXPECT_EQ(g.At(3, 1)->ch, ' ');
    EXPECT_EQ(std::string({(char)g.At(cols - 2, 2)->ch, (char)g.At(cols - 1, 2)->ch}), "uv");
    for (int x = 0; x < cols; ++x) EXPECT_EQ(g.At(x, 3)->ch, ' ') << x;
}

TEST_F(GdiTest, ExtTextOutFillsOpaqueAndClipsToTheRectangle) {
    HDC dc = GetDC(0);
    SetBkColor(dc, RGB(0, 0, 128));
    SetTextColor(dc, RGB(255, 255, 255));
    SetTextAlign(dc, TA_CENTER);
    RECT done{0, 0, 10, 2};
    // Both calls draw the same text at the same place with the colours exchanged, clipped to
    // rectangles that meet at x = 10. Characters in cells 6 to 9 come from this call, those in 10
    // to 14 from the second.
    ExtTextOut(dc, 10, 0, ETO_OPAQUE | ETO_CLIPPED, &done, "Unzipping", 9, nullptr);
    RECT rest{10, 0, 20, 2};
    SetBkColor(dc, RGB(255, 255, 255));
    SetTextColor(dc, RGB(0, 0, 128));
    ExtTextOut(dc, 10, 0, ETO_OPAQUE | ETO_CLIPPED, &rest, "Unzipping", 9, nullptr);
    ReleaseDC(0, dc);
    w16::gdi::Grid& g = w16::gdi::Screen();
    std::string row0, row1;
    for (int x = 0; x < 20; ++x) {
        row0 += (char)g.At(x, 0)->ch;
        row1 += (char)g.At(x, 1)->ch;
    }
    EXPECT_EQ(row0, "      Unzipping     ");  // centred on x = 10: starts at 10 - 9/2
    EXPECT_EQ(row1, std::string(20, ' '));
    for (int x = 0; x < 20; ++x) {
        // Row 1 lies inside both rectangles but below the text, so its background shows that the
        // opaque fill covers the whole rectangle and not just the cells with characters.
        EXPECT_EQ(g.At(x, 1)->bg, x < 10 ? RGB(0, 0, 128) : RGB(255, 255, 255)) << x;
        if (x >= 6 && x < 15) {
            EXPECT_EQ(g.At(x, 0)->fg, x < 10 ? RGB(255, 255, 255) : RGB(0, 0, 128)) << x;
        }
    }
}

// A control of its own class: a two-coloured bar with a centred text, painted as a progress
// meter would paint itself.
LRESULT BarProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_GETDLGCODE) return DLGC_STATIC;
    if (msg != WM_PAINT) return DefWindowProc(w, msg, wp, lp);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    RECT c;
    GetClientRect(w, &c);
    RECT done, rest;
    // Both parts use the same c.right / 4 as their edge, so they neither overlap nor leave a gap.
    // For 32 cells the edge is 8.
    SetRect(&done, 0, 0, c.right / 4, c.bottom);
    SetRect(&rest, c.right / 4, 0, c.right, c.bottom);
    SetTextAlign(dc, TA_CENTER);
    SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    ExtTextOut(dc, c.right / 2, 0, ETO_OPAQUE | ETO_CLIPPED, &done, "Unzipping a.txt", 15, nullptr);
    // Exchanges the two colours without a variable: the text colour becomes the background, and
    // the old background that SetBkColor returns becomes the text colour.
    SetTextColor(dc, SetBkColor(dc, GetTextColor(dc)));
    ExtTextOut(dc, c.right / 2, 0, ETO_OPAQUE | ETO_CLIPPED, &rest, "Unzipping a.txt", 15, nullptr);
    EndPaint(w, &ps);
    return 0;
}

// Binary mode keeps the line ends as they were written. A file that can't be opened gives an empty
// string, which then fails the caller's comparison.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST_F(GdiTest, ACustomClassPaintsThroughGdi) {
    WNDCLASS wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = BarProc;
    wc.lpszClassName = "Bar";
    // The class has to exist before the dialog creates its item. The template asks for "bar" in
    // lower case, so the lookup must ignore case.
    ASSERT_NE(RegisterClass(&wc), 0);
    Dlg d(0, 0, 96, 18, "Bar", WS_POPUP | WS_VISIBLE | DS_SETFONT);  // no frame: client at (0, 0)
    // The item starts at 6 units, which is row 1, and is 12 high, so it covers rows 1 and 2. Its
    // 96 units make 32 cells.
    d.Item(0, 6, 96, 12, 201, kChild, 0, "", "bar");
    std::string shot = TempPath("bar_shot.txt");
    w16::SetScriptText("screenshot " + shot + "\n");
    HWND bar = 0;
    DialogRun r(d, [&](HWND dlg, UINT msg, WPARAM, LPARAM) -> BOOL {
        if (msg == WM_INITDIALOG) bar = GetDlgItem(dlg, 201);
        return FALSE;
    });
    std::string s = ReadFile(shot);
    std::istringstream lines(s);
    std::string row0, row1;
    std::getline(lines, row0);
    std::getline(lines, row1);
    EXPECT_EQ(row0, "");
    // 32 cells wide: the text centred on cell 16, the first quarter in the highlight colours.
    EXPECT_EQ(row1, "         Unzipping a.txt");
    EXPECT_NE(bar, 0);
    w16::gdi::Grid& g = w16::gdi::Screen();
    for (int x = 0; x < 32; ++x)
        EXPECT_EQ(g.At(x, 2)->bg, GetSysColor(x < 8 ? COLOR_HIGHLIGHT : COLOR_HIGHLIGHTTEXT)) << x;
}

TEST_F(GdiTest, ScreenOfADialogFollowsItsTemplate) {
    // A cell is 3 by 6 dialog units. At 6 by 12 units, 90 by 36 large: window at cell (2, 2),
    // client 30 by 6 cells.
    Dlg d(6, 12, 90, 36, "Layout", WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME | DS_SETFONT);
    d.Item(3, 0, 30, 6, 7, kChild | SS_LEFT, kStatic, "&Label")
        .Item(0, 6, 90, 6, 2, kChild | SS_CENTER, kStatic, "Mid")
        .Item(3, 12, 30, 12, 3, kChild | SS_LEFT, kStatic, "one\ntwo")
        .Item(48, 12, 30, 12, 4, kChild | SS_LEFT, kStatic, "alpha beta gamma")
        .Item(3, 24, 30, 6, IDOK, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, kButton, "OK")
        .Item(48, 24, 36, 6, 5, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, kButton, "&Flag")
        .Item(3, 30, 30, 6, 6, kChild | SS_RIGHT | SS_NOPREFIX, kStatic, "a&b");
    std::string shot = TempPath("layout_shot.txt");
    // Tab moves the focus from OK, the first tab stop, to the check box. The picture must still
    // show the default mark on OK and an unchecked box.
    w16::SetScriptText("key Tab\nscreenshot " + shot + "\n");
    DialogRun r(d);
    std::vector<std::string> want(25);
    // Pads the row with blanks up to the end of s and overwrites in place, so a text put later
    // lies over the frame put earlier.
    auto put = [&](int x, int y, const std::string& s) {
        std::string& line = want[(size_t)y];
        if (line.size() < (size_t)(x + s.size())) line.resize((size_t)x + s.size(), ' ');
        line.replace((size_t)x, s.size(), s);
    };
    put(2, 2, "+" + std::string(12, ' ') + "Layout" + std::string(12, ' ') + "+");
    for (int y = 3; y < 9; ++y) put(2, y, "|                              |");
    put(2, 9, "+------------------------------+");
    // The client area starts at (3, 3), inside the frame. An item at 3 units is one cell further
    // right, at 4, and one at 48 units is 16 further, at 19.
    put(4, 3, "Label");
    put(16, 4, "Mid");
    put(4, 5, "one");
    put(4, 6, "two");
    put(19, 5, "alpha beta");
    put(19, 6, "gamma");
    put(4, 7, "<   OK   >");
    put(19, 7, "[ ] Flag");
    put(11, 8, "a&b");
    std::string expected;
    for (auto& l : want) {
        // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the row is
        // erased completely.
        l.erase(l.find_last_not_of(' ') + 1);
        expected += l + "\n";
    }
    std::string got = ReadFile(shot);
    EXPECT_EQ(got, expected) << got;
}

}  // namespace
