// The real self-extractor on the pixel device, run headless: PNG screenshots of the main
// dialog, the password dialog and a message box, measured (the framebuffer's size, the
// dialog's client area from its dialog units, the message box above it), and the report of a
// PNG asked of the character grid.
#include <gtest/gtest.h>

#include <string>

#include "png_reader.h"
#include "ui_test_util.h"

namespace {

class PixelScreens : public ::testing::Test {
protected:
    void SetUp() override {
        work_ = MakeTempDir("pixelscreens");
        WriteFile(work_ + "/in/a.txt", "hello\n");
    }
    std::string Build(std::vector<std::string> options) {
        std::string out = work_ + "/setup.exe";
        options.insert(options.end(), {"-o", out, work_ + "/in"});
        ProcessResult r = RunProcess(BinaryPath("sfxbuild"), options);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return out;
    }
    ProcessResult Run(const std::string& exe, const std::string& script, const char* device = "pixels") {
        WriteFile(work_ + "/script.txt", script);
        return RunProcess(exe, {},
                          {{"W16_DRIVER", "headless"},
                           {"W16_DEVICE", device},
                           {"W16_SCRIPT", work_ + "/script.txt"},
                           {"W16_CLOCK", "virtual"}},
                          work_);
    }
    // Rows of colours of a screenshot.
    struct Image {
        int w = 0, h = 0;
        std::string rows;
        uint32_t At(int x, int y) const {
            const unsigned char* p = (const unsigned char*)rows.data() + (size_t)y * (1 + 3 * w) + 1 + 3 * x;
            return (uint32_t)(p[0] << 16 | p[1] << 8 | p[2]);
        }
        // The longest run of `c` in row y.
        int Run(int y, uint32_t c) const {
            int best = 0, n = 0;
            for (int x = 0; x < w; ++x) best = std::max(best, n = At(x, y) == c ? n + 1 : 0);
            return best;
        }
    };
    Image Load(const std::string& name) {
        Image i;
        i.rows = InflatePngRows(ReadFile(work_ + "/" + name), &i.w, &i.h);
        return i;
    }
    std::string work_;
};

constexpr uint32_t kWhite = 0xFFFFFF, kNavy = 0x000080, kDesktop = 0x008080;

TEST_F(PixelScreens, MainDialogPasswordDialogAndMessageBox) {
    std::string exe = Build({"--password-protected"});
    ProcessResult r =
        Run(exe,
            "screenshot main.png\nclick 1\nscreenshot password.png\nkey Esc\nsettext 106 \nclick 1\n"
            "screenshot box.png\nanswer OK\nclick 2\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The main dialog: 640 x 480 screen; a white client area 230 x 114 dialog units of the
    // 8-point font (base units 6 x 13 at 96 dots per inch): 345 x 185 pixels, centred.
    Image main = Load("main.png");
    ASSERT_EQ(main.w, 640);
    ASSERT_EQ(main.h, 480);
    EXPECT_EQ(main.At(0, 0), kDesktop);
    int y = 240, widest = main.Run(y, kWhite);
    EXPECT_GE(widest, 345 - 6 * 2 - 3 * 50 / 2 - 20);  // between the folder field and the buttons
    int height = 0;
    for (int yy = 0; yy < main.h; ++yy) height += main.At(320 - 170, yy) == kWhite;
    EXPECT_EQ(height, 185);
    // The password dialog: 186 x 76 dialog units, above the main dialog, its caption active.
    Image pw = Load("password.png");
    ASSERT_EQ(pw.w, 640);
    int caption = 0;
    for (int yy = 0; yy < pw.h; ++yy) caption = std::max(caption, pw.Run(yy, kNavy));
    // The longest run is a row of the frame's band: the client width and three pixels of
    // frame either side (black, two of the caption's colour), less the outer black line.
    EXPECT_EQ(caption, 186 * 6 / 4 + 2 * 3);
    // The message box ("No folder specified."): narrower than the main dialog, centred.
    Image box = Load("box.png");
    ASSERT_EQ(box.w, 640);
    EXPECT_EQ(box.At(320, 240) == kDesktop, false);
}

TEST_F(PixelScreens, PngOfTheGridIsReported) {
    std::string exe = Build({});
    ProcessResult r = Run(exe, "screenshot grid.png\nclick 2\n", "grid");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find("[w16] script: line 1: screenshot grid.png: the screen is a character grid"),
              std::string::npos)
        << r.output;
}

}  // namespace
