// The main dialog and the meter on the pixel device, measured on the framebuffer: the
// dialog's size from its dialog units and the font's base units, each control where the
// template puts it, the meter's done part and its inverted text. With SFX_SCREENSHOTS set to
// a folder, the meter test also writes meter.png there (scripts/screenshots.sh).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/pixels.h"
#include "platform/machine.h"
#include "platform/user/user_internal.h"
#include "ui/ui.h"
#include "ui/ui_private.h"
#include "png_reader.h"
#include "ui_test_util.h"

namespace {

const UINT kProbe = WM_USER + 78;
HWND g_dlg;
RECT g_dlgRect, g_dlgClient, g_meterRect, g_meterClient;
RECT g_items[16];
int g_ids[] = {IDC_FOLDER, IDOK, IDCANCEL, IDC_OVERWRITE, IDC_METER};

BOOL ProbeProc(HWND dlg, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_INITDIALOG) {
        CenterDialog(dlg);
        PostMessage(dlg, kProbe, 0, 0);
        return TRUE;
    }
    if (msg == kProbe) {
        g_dlg = dlg;
        ShowWindow(GetDlgItem(dlg, IDC_STATUS), SW_HIDE);
        HWND meter = GetDlgItem(dlg, IDC_METER);
        UpdateWindow(dlg);
        for (HWND c : w16::user::Find(dlg)->children) UpdateWindow(c);
        SendMessage(meter, MTR_SETRANGE, 100, 0);
        SendMessage(meter, MTR_SETPOS, 50, 0);
        GetWindowRect(dlg, &g_dlgRect);
        g_dlgClient = w16::user::ClientRectScreen(w16::user::Find(dlg));
        GetWindowRect(meter, &g_meterRect);
        GetClientRect(meter, &g_meterClient);
        for (size_t i = 0; i < std::size(g_ids); ++i) GetWindowRect(GetDlgItem(dlg, g_ids[i]), &g_items[i]);
        if (const char* dir = std::getenv("SFX_SCREENSHOTS")) {
            std::ofstream(std::string(dir) + "/meter.png", std::ios::binary)
                << w16::gdi::EncodePng(w16::gdi::Pixels());
        }
        EndDialog(dlg, 1);
    }
    return FALSE;
}

struct Dpi {
    int dpi, baseX, baseY;  // the base units the 8-point dialog font gives
};

class Pixels : public ::testing::TestWithParam<Dpi> {
protected:
    void SetUp() override {
        w16::ResetMachine();
        w16::SetDriver("headless");
        w16::gdi::SetLogPixels(GetParam().dpi);
        w16::gdi::UseDevice(w16::gdi::Device::Pixels, 800, 600);
        ResetSfxState();
        DecodeTexts();
        TASKINFO info{};
        ASSERT_TRUE(InitTask(&info));
        Sfx.Instance = info.hInstance;
        ASSERT_NE(RegisterMeterClass(Sfx.Instance), 0);
        std::strcpy(Sfx.AnsiName, "C:\\OUT\\README.TXT");
        WORD size = (WORD)(TextTableDecodedSize - TextOffsets[TXT_MAIN_TEMPLATE]);
        HGLOBAL block = GlobalAlloc(GHND, 1024);
        std::memcpy(GlobalLock(block), GetText(TXT_MAIN_TEMPLATE), size);
        ASSERT_EQ(DialogBoxIndirect(Sfx.Instance, block, 0, ProbeProc), 1);
        GlobalUnlock(block);
        GlobalFree(block);
    }
    void TearDown() override { w16::ResetMachine(); }
    uint32_t At(int x, int y) { return *w16::gdi::Pixels().At(x, y); }
    static uint32_t Rgb(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
    int X(int dlu) { return (dlu * GetParam().baseX + 2) / 4; }
    int Y(int dlu) { return (dlu * GetParam().baseY + 4) / 8; }
};

TEST_P(Pixels, DialogAndControlsStandWhereTheirDialogUnitsPutThem) {
    int bx = 0, by = 0;
    w16::gdi::BaseUnits(0, &bx, &by);
    EXPECT_EQ(bx, GetParam().baseX);
    EXPECT_EQ(by, GetParam().baseY);
    // 230 x 114 dialog units of client area inside the frame and caption.
    EXPECT_EQ(g_dlgClient.right - g_dlgClient.left, X(230));
    EXPECT_EQ(g_dlgClient.bottom - g_dlgClient.top, Y(114));
    RECT origin = g_dlgClient;
    struct Where {
        int x, y, cx, cy;
    } where[] = {{6, 39, 162, 12}, {174, 6, 50, 14}, {174, 42, 50, 14}, {6, 56, 161, 10}, {6, 98, 218, 12}};
    for (size_t i = 0; i < std::size(where); ++i) {
        SCOPED_TRACE(testing::Message() << "control " << g_ids[i]);
        EXPECT_EQ(g_items[i].left - origin.left, X(where[i].x));
        EXPECT_EQ(g_items[i].top - origin.top, Y(where[i].y));
        EXPECT_EQ(g_items[i].right - g_items[i].left, X(where[i].cx));
        EXPECT_EQ(g_items[i].bottom - g_items[i].top, Y(where[i].cy));
    }
    // The default button's frame is two pixels of black; a push button's one.
    uint32_t black = 0;
    RECT ok = g_items[1], close = g_items[2];
    int mid = (ok.top + ok.bottom) / 2;
    EXPECT_EQ(At(ok.left, mid), black);
    EXPECT_EQ(At(ok.left + 1, mid), black);
    int closeMid = (close.top + close.bottom) / 2;
    EXPECT_EQ(At(close.left, closeMid), black);
    EXPECT_NE(At(close.left + 1, closeMid), black);
}

TEST_P(Pixels, MeterIsHalfDoneWithItsTextInvertedUnderTheBar) {
    int w = g_meterClient.right, h = g_meterClient.bottom;
    ASSERT_GT(w, 100);
    int left = g_meterRect.left + 1, top = g_meterRect.top + 1;  // inside the black border
    uint32_t hi = Rgb(GetSysColor(COLOR_HIGHLIGHT)), hiText = Rgb(GetSysColor(COLOR_HIGHLIGHTTEXT));
    // Each column belongs to the done part (highlight background) or the rest: the done part
    // is 50/100 of the client width. Columns holding text still show their background on
    // the top row, which the text (a quarter of the spare height down) leaves free.
    int done = 0;
    for (int x = 0; x < w; ++x) done += At(left + x, top) == hi;
    EXPECT_EQ(done, 50 * w / 100);
    // The text: in the done part in highlight-text colour, in the rest in highlight colour.
    int inkDone = 0, inkRest = 0, other = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t p = At(left + x, top + y);
            bool inDone = x < 50 * w / 100;
            if (p == (inDone ? hiText : hi))
                ++(inDone ? inkDone : inkRest);
            else if (p != (inDone ? hi : hiText))
                ++other;
        }
    EXPECT_GT(inkDone, 20);
    EXPECT_GT(inkRest, 20);
    EXPECT_EQ(other, 0);
}

INSTANTIATE_TEST_SUITE_P(Dpi, Pixels, ::testing::Values(Dpi{96, 6, 13}, Dpi{120, 7, 15}),
                         [](const auto& i) { return std::to_string(i.param.dpi); });

// The PNG: a signature, IHDR with the size, and image data that zlib inflates to the rows.
TEST(Png, StoredBlocksInflateToTheScreen) {
    w16::gdi::PixelScreen s;
    s.width = 300;
    s.height = 250;  // more than 65535 bytes of rows: several stored blocks
    for (int i = 0; i < s.width * s.height; ++i) s.px.push_back((uint32_t)(i * 2654435761u) & 0xFFFFFF);
    std::string png = w16::gdi::EncodePng(s);
    ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    std::string rows = InflatePngRows(png);
    ASSERT_EQ(rows.size(), (size_t)s.height * (1 + 3 * s.width));
    for (int y = 0; y < s.height; y += 37)
        for (int x = 0; x < s.width; x += 29) {
            uint32_t c = s.px[(size_t)y * s.width + x];
            const unsigned char* p =
                (const unsigned char*)rows.data() + (size_t)y * (1 + 3 * s.width) + 1 + 3 * x;
            EXPECT_EQ((uint32_t)(p[0] << 16 | p[1] << 8 | p[2]), c);
        }
}

}  // namespace
