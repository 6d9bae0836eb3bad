// The progress meter painted on the character grid, inside the main dialog's own template:
// the done part in the highlight colours, the rest inverted, the text centred across both.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/machine.h"
#include "platform/user/user_internal.h"
#include "ui/ui.h"
#include "ui/ui_private.h"
#include "ui_test_util.h"

namespace {

const UINT kProbe = WM_USER + 77;

// What the test dialog does once it is up, and what it saw.
WORD g_range, g_pos;
bool g_setRange, g_setPos;
std::string g_chars, g_parts;  // the meter's first row: characters, and D (done) / R (rest)
RECT g_client;

void CaptureMeter(HWND meter) {
    RECT r;
    GetWindowRect(meter, &r);
    GetClientRect(meter, &g_client);
    w16::gdi::Grid& grid = w16::gdi::Screen();
    g_chars.clear();
    g_parts.clear();
    // The client area lies inside the border, centred in the window rectangle.
    int insetX = ((r.right - r.left) - g_client.right) / 2;
    int insetY = ((r.bottom - r.top) - g_client.bottom) / 2;
    for (int x = 0; x < g_client.right; ++x) {
        const w16::gdi::Cell* c = grid.At(r.left + insetX + x, r.top + insetY);
        if (!c) continue;
        g_chars += (char)c->ch;
        g_parts += c->bg == GetSysColor(COLOR_HIGHLIGHT)       ? 'D'
                   : c->bg == GetSysColor(COLOR_HIGHLIGHTTEXT) ? 'R'
                                                               : '?';
    }
}

BOOL ProbeDialogProc(HWND dlg, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_INITDIALOG) {
        CenterDialog(dlg);  // the whole dialog on the screen
        PostMessage(dlg, kProbe, 0, 0);
        return TRUE;
    }
    if (msg == kProbe) {
        HWND meter = GetDlgItem(dlg, IDC_METER);
        UpdateWindow(dlg);
        UpdateWindow(meter);  // children paint for themselves
        // The setting messages repaint before they return.
        if (g_setRange) SendMessage(meter, MTR_SETRANGE, g_range, 0);
        if (g_setPos) SendMessage(meter, MTR_SETPOS, g_pos, 0);
        CaptureMeter(meter);
        EndDialog(dlg, 1);
    }
    return FALSE;
}

class Meter : public ::testing::Test {
protected:
    void SetUp() override {
        w16::ResetMachine();
        w16::SetDriver("headless");
        ResetSfxState();
        DecodeTexts();
        TASKINFO info{};
        ASSERT_TRUE(InitTask(&info));
        Sfx.Instance = info.hInstance;
        ASSERT_NE(RegisterMeterClass(Sfx.Instance), 0);
        std::strcpy(Sfx.AnsiName, "C:\\OUT\\README.TXT");
        g_setRange = g_setPos = false;
    }
    void TearDown() override { w16::ResetMachine(); }

    // Runs the main dialog's template with a procedure that paints and reads the meter.
    void Show() {
        WORD size = (WORD)(TextTableDecodedSize - TextOffsets[TXT_MAIN_TEMPLATE]);
        HGLOBAL block = GlobalAlloc(GHND, 1024);
        std::memcpy(GlobalLock(block), GetText(TXT_MAIN_TEMPLATE), size);
        ASSERT_EQ(DialogBoxIndirect(Sfx.Instance, block, 0, ProbeDialogProc), 1);
        GlobalUnlock(block);
        GlobalFree(block);
    }
    void Set(WORD range, WORD pos) {
        g_setRange = g_setPos = true;
        g_range = range;
        g_pos = pos;
    }
    // The text as the meter centres it across its client width.
    std::string Centred(const std::string& text) {
        std::string row(g_client.right, ' ');
        int start = g_client.right / 2 - (int)text.size() / 2;
        for (size_t i = 0; i < text.size(); ++i)
            if (start + (int)i >= 0 && start + (int)i < g_client.right) row[start + i] = text[i];
        return row;
    }
    std::string Parts(int done) { return std::string(done, 'D') + std::string(g_client.right - done, 'R'); }
};

TEST_F(Meter, NewMeterStandsHalfFullWithTheFileNameCentred) {
    Show();
    ASSERT_GT(g_client.right, 20);
    EXPECT_EQ(g_parts, Parts(50 * g_client.right / 100));
    EXPECT_EQ(g_chars, Centred("Unzipping README.TXT"));
}

TEST_F(Meter, PositionsAgainstTheRange) {
    struct Case {
        WORD range, pos;
        int done;  // cells done, in hundredths of the width
    } cases[] = {
        {100, 0, 0}, {100, 25, 25}, {100, 100, 100}, {0, 70, 0}, {100, 200, 100}, {4, 3, 75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "range " << c.range << " position " << c.pos);
        Set(c.range, c.pos);
        Show();
        EXPECT_EQ(g_parts, Parts(c.done * g_client.right / 100));
        EXPECT_EQ(g_chars, Centred("Unzipping README.TXT"));
    }
}

TEST_F(Meter, LongFileNameIsCutAt99Characters) {
    std::strcpy(Sfx.AnsiName, ("C:\\" + std::string(200, 'N')).c_str());
    Show();
    // 99 characters do not fit the control: what shows is the middle of the cut text.
    std::string text = ("Unzipping " + std::string(200, 'N')).substr(0, 99);
    EXPECT_EQ(g_chars, Centred(text));
}

TEST_F(Meter, RangeAndPositionReadBack) {
    HWND w = CreateWindow("meter", "", WS_POPUP, 0, 0, 30, 2, 0, 0, Sfx.Instance, nullptr);
    ASSERT_NE(w, 0);
    EXPECT_EQ(SendMessage(w, MTR_GETRANGE, 0, 0), 100);
    EXPECT_EQ(SendMessage(w, MTR_GETPOS, 0, 0), 50);
    SendMessage(w, MTR_SETRANGE, 0xFFFF, 0);
    SendMessage(w, MTR_SETPOS, 0x1234, 0);
    EXPECT_EQ(SendMessage(w, MTR_GETRANGE, 0, 0), 0xFFFF);
    EXPECT_EQ(SendMessage(w, MTR_GETPOS, 0, 0), 0x1234);
    EXPECT_EQ(SendMessage(w, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
    DestroyWindow(w);
}

TEST_F(Meter, FontIsSixPointHelvOnTheDisplayAndGoesAwayAgain) {
    for (int dpi : {96, 120, 72}) {
        SCOPED_TRACE(dpi);
        w16::SetLogPixels(dpi);
        HDC dc = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
        int objects = w16::gdi::LiveObjects();
        HFONT before = SelectMeterFont(dc, 0, TRUE);
        ASSERT_NE(before, 0);
        HFONT meterFont = (HFONT)SelectObject(dc, before);
        const LOGFONT* lf = w16::gdi::FontInfo(meterFont);
        ASSERT_NE(lf, nullptr);
        EXPECT_EQ(lf->lfHeight, dpi * 6 / -72);
        EXPECT_STREQ(lf->lfFaceName, "Helv");
        EXPECT_EQ(lf->lfWeight, 0);
        SelectObject(dc, meterFont);
        EXPECT_EQ(SelectMeterFont(dc, before, FALSE), 0);
        EXPECT_EQ(w16::gdi::LiveObjects(), objects);
        DeleteDC(dc);
    }
}

}  // namespace
