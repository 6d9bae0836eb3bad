// The program's dialogs and message boxes as they stand on an 80 by 25 grid: the real stub made
// into a self-extractor by the real builder, run headless, looked at through text screenshots.
// Every text must be whole, the password field visible, and the default mark must follow the
// focus from one push button to the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ui_test_util.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Blanks and line breaks collapsed to one blank, so that a wrapped text reads as one line.
std::string Words(const std::string& s) {
    std::string out;
    for (char c : s) {
        bool blank = c == ' ' || c == '\n';
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out += blank ? ' ' : c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The topmost window of a screenshot: the last caption bar and the frame below it.
struct Box {
    int top = -1, bottom = -1, left = -1, right = -1;
};
Box TopBox(const std::vector<std::string>& lines) {
    Box b;
    for (int y = 0; y < (int)lines.size(); ++y) {
        size_t at = lines[(size_t)y].rfind("+[-]");
        if (at == std::string::npos) continue;
        b.top = y;
        b.left = (int)at;
    }
    if (b.top < 0) return b;
    const std::string& cap = lines[(size_t)b.top];
    b.right = (int)cap.find('+', (size_t)b.left + 4);
    for (int y = b.top + 1; y < (int)lines.size(); ++y) {
        const std::string& l = lines[(size_t)y];
        if ((int)l.size() > b.right && l[(size_t)b.left] == '+' && l[(size_t)b.right] == '+') {
            b.bottom = y;
            break;
        }
    }
    return b;
}

// The text inside a box from column `from` (relative to its left edge) to `to`, row by row.
std::string Inside(const std::vector<std::string>& lines, const Box& b, int from, int to) {
    std::string out;
    for (int y = b.top + 1; y < b.bottom; ++y) {
        std::string l = lines[(size_t)y];
        l.resize(std::max(l.size(), (size_t)b.right + 1), ' ');
        out += l.substr((size_t)(b.left + from), (size_t)(to - from)) + "\n";
    }
    return out;
}

class Screens : public ::testing::Test {
protected:
    void SetUp() override {
        work_ = MakeTempDir("ui-screens");
        ASSERT_FALSE(work_.empty());
        WriteFile(work_ + "/in/a.txt", "alpha\n");
        WriteFile(work_ + "/password.txt", "s3cret\n");
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(work_);
    }
    std::string Build(const std::string& name, std::vector<std::string> options) {
        std::string out = work_ + "/" + name;
        options.insert(options.end(), {"-o", out, work_ + "/in"});
        ProcessResult r = RunProcess(BinaryPath("sfxbuild"), options);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return out;
    }
    // Runs headless at 80 by 25; `script` may name screenshots as @1, @2, ...
    ProcessResult Run(const std::string& exe, std::string script,
                      std::map<std::string, std::string> env = {}) {
        for (size_t at; (at = script.find('@')) != std::string::npos;) script.replace(at, 1, work_ + "/shot");
        WriteFile(work_ + "/script.txt", script);
        env.insert({{"W16_DRIVER", "headless"},
                    {"W16_SCRIPT", work_ + "/script.txt"},
                    {"W16_SCREEN", "80x25"},
                    {"W16_CLOCK", "virtual"},
                    {"TEMP", Dos(work_ + "/out")}});
        return RunProcess(exe, {}, env, work_);
    }
    std::vector<std::string> Shot(int n) { return Lines(ReadFile(work_ + "/shot" + std::to_string(n))); }
    static std::string Dos(const std::string& host) {
        std::string d = "C:" + host;
        std::replace(d.begin(), d.end(), '/', '\\');
        return d;
    }
    static std::string All(const std::vector<std::string>& lines) {
        std::string s;
        for (auto& l : lines) s += l + "\n";
        return s;
    }
    std::string work_;
};

TEST_F(Screens, PasswordDialogShowsItsPromptAndItsField) {
    std::string exe = Build("pw.exe", {"--password-file", work_ + "/password.txt"});
    ProcessResult r = Run(exe, "click 1\nscreenshot @1\ntype abc\nscreenshot @2\nkey Esc\nclick 2\n");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (int n : {1, 2}) {
        auto shot = Shot(n);
        SCOPED_TRACE(All(shot));
        Box b = TopBox(shot);
        ASSERT_GE(b.bottom, 0);
        EXPECT_NE(shot[(size_t)b.top].find("Parvel Self-Extractor - Password"), std::string::npos);
        std::vector<std::string> rows = Lines(Inside(shot, b, 1, b.right - b.left));
        auto row = [&](const std::string& s) {
            for (size_t i = 0; i < rows.size(); ++i)
                if (rows[i].find(s) != std::string::npos) return (int)i;
            return -1;
        };
        int first = row("This self-extracting Zip file is password protected."),
            prompt = row("Please type the password:"), field = row(n == 1 ? "__________" : "***_______"),
            buttons = row("<      OK       >");
        // The whole prompt, then the field on a row of its own, with room above the buttons.
        EXPECT_GE(first, 0);
        EXPECT_EQ(prompt, first + 2);
        EXPECT_GT(field, prompt);
        EXPECT_GT(buttons, field + 1);
        EXPECT_EQ(row("_"), field);
    }
}

TEST_F(Screens, IntroductionIsWholeWithAFortyCharacterProgramName) {
    const std::string name = "my-application-installer-with-long-n.exe";
    ASSERT_EQ(name.size(), 40u);
    std::string exe = Build(name, {});
    ProcessResult r = Run(exe, "screenshot @1\nclick 2\n");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    auto shot = Shot(1);
    SCOPED_TRACE(All(shot));
    Box b = TopBox(shot);
    ASSERT_GE(b.bottom, 0);
    EXPECT_LT(b.right, 80);
    EXPECT_NE(shot[(size_t)b.top].find("Parvel Self-Extractor [" + name + "]"), std::string::npos);
    int buttons = (int)shot[(size_t)b.top + 2].find("<     Unzip     >");
    ASSERT_GT(buttons, b.left);
    // The rows of the introduction, left of the buttons, down to the folder's label.
    std::string left = Inside(shot, b, 1, buttons - b.left);
    std::string intro = Words(left.substr(0, left.find("Unzip To Folder:")));
    EXPECT_EQ(intro, "To unzip all files in " + name + " to the specified folder press the Unzip button.");
    EXPECT_EQ(left.find('\x85'), std::string::npos);
}

TEST_F(Screens, DefaultMarkFollowsTabAndEnterPressesTheFocusedButton) {
    std::string exe = Build("x.exe", {});
    WriteFile(work_ + "/out/a.txt", "old\n");
    ProcessResult r =
        Run(exe, "settext 106 " + Dos(work_ + "/out") +
                     "\nclick 1\nscreenshot @1\nkey Tab\nscreenshot @2\nkey Tab\nscreenshot @3\n"
                     "key Enter\n");
    struct Want {
        const char *yes, *no, *cancel;
    } want[] = {
        {"<  Yes   >", "[   No   ]", "[ Cancel ]"},
        {"[  Yes   ]", "<   No   >", "[ Cancel ]"},
        {"[  Yes   ]", "[   No   ]", "< Cancel >"},
    };
    for (int n = 1; n <= 3; ++n) {
        std::string shot = All(Shot(n));
        SCOPED_TRACE(shot);
        const Want& w = want[n - 1];
        for (const char* s : {w.yes, w.no, w.cancel}) EXPECT_NE(shot.find(s), std::string::npos) << s;
    }
    // Enter on the focused Cancel answers Cancel, and the file is left alone.
    EXPECT_NE(r.output.find("already exists.  Overwrite file?\" buttons=Yes,No,Cancel icon=none -> Cancel"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(ReadFile(work_ + "/out/a.txt"), "old\n");
}

// Every message box the program shows at 80 by 25 holds its whole text and caption (with the
// long program name wherever the text names the program; without long names, the warning's
// program has a short one).
struct BoxCase {
    const char* name;
    std::vector<std::string> options;
    const char* script;  // the box is open at the screenshot
    std::map<std::string, std::string> env = {};
    std::string program = "my-application-installer-with-long-n.exe";
};

class BoxText : public Screens, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(BoxText, IsWholeOnTheScreen) {
    const BoxCase& c = GetParam();
    std::vector<std::string> options = c.options;
    for (auto& o : options)
        if (o == "@513") {
            o.clear();
            for (int i = 0; o.size() < 513; ++i) o += "Word" + std::to_string(i % 10) + " ";
            o.resize(513);
            o.back() = '.';
        }
    std::string exe = Build(c.program, options);
    ProcessResult r = Run(exe, c.script, c.env);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The text as the log gives it, with its line feeds and quotes undone.
    size_t at = r.output.find("[w16] msgbox caption=\"Parvel Self-Extractor\" text=\"");
    ASSERT_NE(at, std::string::npos) << r.output;
    at += std::string("[w16] msgbox caption=\"Parvel Self-Extractor\" text=\"").size();
    std::string text;
    for (; at < r.output.size() && r.output[at] != '"'; ++at) {
        if (r.output[at] == '\\' && at + 1 < r.output.size()) {
            char e = r.output[++at];
            text += e == 'n' ? '\n' : e;
        } else {
            text += r.output[at];
        }
    }
    auto shot = Shot(1);
    SCOPED_TRACE(All(shot));
    Box b = TopBox(shot);
    ASSERT_GE(b.bottom, 0);
    EXPECT_LT(b.right, 80);
    EXPECT_NE(shot[(size_t)b.top].find("Parvel Self-Extractor"), std::string::npos);
    std::string inside = Inside(shot, b, 1, b.right - b.left);
    EXPECT_NE(Words(inside).find(Words(text)), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Program, BoxText,
    ::testing::Values(
        BoxCase{"Help", {}, "click 104\nscreenshot @1\nanswer OK\nclick 2\n"},
        BoxCase{"About", {}, "click 112\nscreenshot @1\nanswer OK\nclick 2\n"},
        BoxCase{
            "LongNameWarning", {"--warn-lfn"}, "screenshot @1\nanswer No\n", {{"W16_LFN", "0"}}, "setup.exe"},
        BoxCase{"LongestStartUpMessage", {"--message", "@513"}, "screenshot @1\nanswer OK\nclick 2\n"},
        BoxCase{"NoFolder", {}, "settext 106 \nclick 1\nscreenshot @1\nanswer OK\nclick 2\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
