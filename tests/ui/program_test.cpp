// The whole program as a person (or an unattended script) runs it: self-extractors made by
// the real builder from real folders, run as processes with the headless driver and a
// script, across header flags and settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine.h"
#include "support.h"
#include "ui_test_util.h"

namespace fs = std::filesystem;

namespace {

// Stands as the caption of each message box these tests expect, also where --title gives the main
// dialog another title: the accented-letters test expects "Über" on the dialog and this caption on
// its boxes.
const char kCaption[] = "Parvel Self-Extractor";

// Rebuilds a whole log line for one message box. The text goes through LogQuoted because the log
// keeps a box on one line, with line breaks written as backslash and n. ANSWER is the button the
// box was closed with, so one comparison covers text, buttons, icon and answer together.
std::string BoxLine(const std::string& text, const char* buttons, const char* icon, const char* answer) {
    return std::string("[w16] msgbox caption=\"") + kCaption + "\" text=\"" + support::LogQuoted(text) +
           "\" buttons=" + buttons + " icon=" + icon + " -> " + answer;
}

// Compares whole lines, so one differing character is a miss. Neither the position nor the number
// of matches counts: tests that care use log_[0] or CountPrefix.
bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// rfind with position 0 can match at the start of the line alone, which makes it a starts-with
// test. The prefix "[w16] dialog" counts open and close lines alike; add "open" or "close" to
// count one kind.
int CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    return (int)std::count_if(lines.begin(), lines.end(),
                              [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// The DOS form of a host path on the default drive C: (the host's root).
std::string Dos(const std::string& host) {
    // The argument has to be an absolute path, since its leading slash becomes the backslash after
    // the colon: "/tmp/w/out" gives "C:\tmp\w\out".
    std::string d = "C:" + host;
    std::replace(d.begin(), d.end(), '/', '\\');
    return d;
}

// Gives each test a temporary folder of its own that holds the input files, the self-extractors,
// the scripts and the results. A test calls Build, then Run, and then looks at the exit code, at
// the files on disk and at log_, which describes the latest run alone.
class Program : public ::testing::Test {
protected:
    // The three files are the "3 file(s)" of the result boxes, and Extracted knows their contents,
    // so a change here has to be made in both places. If no folder can be made, the fatal
    // assertion keeps the test body from running.
    void SetUp() override {
        work_ = MakeTempDir("ui-program");
        ASSERT_FALSE(work_.empty());
        in_ = work_ + "/in";
        WriteFile(in_ + "/a.txt", "alpha\n");
        WriteFile(in_ + "/sub/b.txt", "beta beta\n");
        WriteFile(in_ + "/c.txt", std::string(5000, 'c'));
    }
    void TearDown() override {
        // After a failure the folder stays, with its programs, scripts and screenshots, for a look
        // at what happened. It also keeps remove_all from being called with an empty path when
        // SetUp could not make the folder.
        if (!HasFailure()) fs::remove_all(work_);
    }

    // Builds work/NAME from INPUT (default: the "in" folder) with the builder's options.
    std::string Build(const std::string& name, std::vector<std::string> options,
                      const std::string& input = "") {
        // NAME may hold a subfolder, which the caller creates first. INPUT may be a folder or a
        // ready zip file, as in the test with 33,000 files. Building the same name again in one
        // test replaces the program before it.
        std::string out = work_ + "/" + name;
        options.insert(options.end(), {"-o", out, input.empty() ? in_ : input});
        ProcessResult r = RunProcess(BinaryPath("sfxbuild"), options);
        // An ASSERT macro returns without a value and cannot stand in a function that returns a
        // string, so a failed build is recorded here and the test goes on.
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return out;
    }

    // Runs a self-extractor headless with a script; `env` adds W16_ settings.
    ProcessResult Run(const std::string& exe, std::vector<std::string> args, const std::string& script = "",
                      std::map<std::string, std::string> env = {}) {
        // Runs within a test are numbered, so each has its own script file: script1.txt,
        // script2.txt and so on. An empty script is written too, so W16_SCRIPT names an existing
        // file in every run.
        std::string scriptPath = work_ + "/script" + std::to_string(++runs_) + ".txt";
        WriteFile(scriptPath, script);
        // The driver and the script are set over whatever the caller passed in `env`. TEMP is
        // different: a caller's value is kept, and without one it points into the work folder, so
        // that files unzipped to the temporary folder are removed with it.
        env["W16_DRIVER"] = "headless";
        env["W16_SCRIPT"] = scriptPath;
        if (!env.count("TEMP")) env["TEMP"] = Dos(work_ + "/temp");
        ProcessResult r = RunProcess(exe, args, env, work_);
        // Replaces the lines of the run before, so checks on a first run have to come before the
        // second Run.
        log_ = LogLines(r.output);
        return r;
    }

    // Names the usual target folder or a path in it, without creating anything. Many tests rely on
    // that: if the folder is missing after a run, nothing was unzipped.
    std::string Out(const std::string& rel = "") { return work_ + "/out" + (rel.empty() ? "" : "/" + rel); }
    // Compares the contents of the three input files and ignores whatever else is in the folder,
    // so it also works where the self-extractor itself lies. It fits programs built from the "in"
    // folder.
    bool Extracted(const std::string& folder) {
        return ReadFile(folder + "/a.txt") == "alpha\n" && ReadFile(folder + "/sub/b.txt") == "beta beta\n" &&
               ReadFile(folder + "/c.txt") == std::string(5000, 'c');
    }
    // The main dialog's title as the log gives it when the dialog opens.
    std::string FirstDialogCaption() {
        // The caption is what lies between the prefix and the closing quote. For "Setup" the line
        // has 27 + 5 + 1 characters, and substr takes 5 from position 27. The first match wins, so
        // a password dialog opened later does not count.
        for (const std::string& l : log_) {
            const std::string open = "[w16] dialog open caption=\"";
            if (l.rfind(open, 0) == 0) return l.substr(open.size(), l.size() - open.size() - 1);
        }
        // A text instead of an empty string, so that a failed comparison shows at once that no
        // dialog was opened.
        return "<no dialog>";
    }

    std::string work_, in_;
    std::vector<std::string> log_;
    int runs_ = 0;
};

// ---- Automatic mode and the exit codes ----

TEST_F(Program, AutoSwitchUnzipsUnattendedIntoTheFolderGivenAndExitsZero) {
    std::string exe = Build("x.exe", {});
    ProcessResult r = Run(exe, {"-auto", Dos(Out())});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(Extracted(Out()));
    // Unattended: the result goes to the status line only, no box is shown.
    EXPECT_EQ(CountPrefix(log_, "[w16] msgbox"), 0) << r.output;
    // The main dialog opens in automatic mode as well. Its caption is read back from the open
    // line, so this check does not depend on the title rules, which have their own test.
    EXPECT_TRUE(HasLine(log_, "[w16] dialog close caption=\"" + FirstDialogCaption() + "\" result=1"))
        << r.output;
}

// The same program runs twice, first on its built-in setting and then with the switch that turns
// it off. The switch is written with a slash and in capitals here, unlike the -auto of the other
// tests.
TEST_F(Program, AutoFlagUsesTheSettingsFolderAndNoautoTurnsItOff) {
    std::string exe = Build("x.exe", {"--auto", "--folder", Dos(Out())});
    ProcessResult r = Run(exe, {});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(Extracted(Out()));

    // The first run's files have to go, or the check that the second run unzipped nothing would
    // find them.
    fs::remove_all(Out());
    r = Run(exe, {"/NOAUTO"});  // the dialog waits; the empty script closes it
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_FALSE(fs::exists(Out()));
}

// Neither the folder of the settings nor the one given on the command line is used here. The files
// land in work/temp because Run sets TEMP to it.
TEST_F(Program, AutoWithOverwriteDefaultEmptiesTheFolderSoTempIsUsed) {
    std::string exe = Build("x.exe", {"--auto", "--overwrite", "--folder", Dos(Out())});
    ProcessResult r = Run(exe, {"-auto", Dos(work_ + "/given")});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(Extracted(work_ + "/temp")) << r.output;
    EXPECT_FALSE(fs::exists(Out()));
    EXPECT_FALSE(fs::exists(work_ + "/given"));
}

// In the main dialog 2 is the Close button and 1 is Unzip. Closing without unzipping counts as a
// normal end.
TEST_F(Program, ClosingWithoutARunExitsZero) {
    std::string exe = Build("x.exe", {"--folder", Dos(Out())});
    ProcessResult r = Run(exe, {}, "click 2\n");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_FALSE(fs::exists(Out()));
}

// The log stays empty: the program ends before any box or dialog, so the exit code is all that a
// caller gets.
TEST_F(Program, TaskThatCannotStartExits255) {
    std::string exe = Build("x.exe", {});
    ProcessResult r = Run(exe, {"-auto", Dos(Out())}, "", {{"W16_INITTASK_FAIL", "1"}});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_TRUE(log_.empty()) << r.output;
}

TEST_F(Program, DamagedStubShowsHeaderCorruptAndExitsTwo) {
    std::string exe = Build("x.exe", {});
    std::string bytes = ReadFile(exe);
    // A byte of the stub that is never loaded: the last one before the settings block.
    size_t magic = bytes.find(std::string("\x51\x56\x44\x01\x73\x66\x78\x02", 8));
    ASSERT_NE(magic, std::string::npos);
    uint32_t settings = 0;
    // The four bytes at marker + 16 are the place of the settings block, counted from the start of
    // the file. They are copied in the byte order of the host, so the test expects a little-endian
    // machine.
    std::memcpy(&settings, bytes.data() + magic + 16, 4);
    // With 0 the index settings - 1 below would wrap round to a huge number.
    ASSERT_GT(settings, 0u);
    // An exclusive or with a value other than 0 changes the byte whatever it was, while storing a
    // fixed value could happen to leave it as it is.
    bytes[settings - 1] ^= 0x55;
    WriteFile(exe, bytes);
    // The rewritten file needs the owner's execute right before it can be started as a process.
    fs::permissions(exe, fs::perms::owner_all);
    ProcessResult r = Run(exe, {"-auto", Dos(Out())});
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_TRUE(HasLine(log_, BoxLine("Parvel Self-Extractor header corrupt.  Possible cause:  bad disk "
                                      "or file transfer error",
                                      "OK", "stop", "OK")))
        << r.output;
    EXPECT_EQ(CountPrefix(log_, "[w16] dialog"), 0);
}

TEST_F(Program, ChangedEndRecordShowsText33AndExitsTwo) {
    std::string exe = Build("x.exe", {});
    std::string bytes = ReadFile(exe);
    // Searches from the back because the end record stands at the end of a zip file; the same four
    // bytes could turn up earlier in the data.
    size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
    ASSERT_NE(end, std::string::npos);
    // Turns the signature 50 4B 05 06 into 50 4B 05 07, so the record can no longer be found. The
    // stub is left as it was, which is why the text expected is the one about the zip file and not
    // the one about the header.
    bytes[end + 3] = 0x07;
    WriteFile(exe, bytes);
    fs::permissions(exe, fs::perms::owner_all);
    ProcessResult r = Run(exe, {"-auto", Dos(Out())});
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_TRUE(HasLine(log_, BoxLine("Zip file is damaged, truncated, or has been changed since it was "
                                      "created.   If you downloaded this file, try downloading again.",
                                      "OK", "stop", "OK")))
        << r.output;
}

// Each row lets one memory block fail, picked by its size, and checks the box, the exit code and
// how many dialogs were opened. The sizes are those the program asks for, so a buffer that changes
// its size there needs a new number here.
TEST_F(Program, MemoryShortages) {
    std::string exe = Build("x.exe", {"--folder", Dos(Out())});
    WriteFile(work_ + "/pw.txt", "s3cret");
    // The second program asks for a password, which brings in the password dialog and its blocks.
    // In the row with size=7 the number follows from the password: the six characters of "s3cret"
    // and a closing zero.
    std::string protectedExe = Build("p.exe", {"--password-file", work_ + "/pw.txt", "--folder", Dos(Out())});
    const std::string noMemory = BoxLine("not enough memory", "OK", "stop", "OK");
    const std::string noResources = BoxLine("no memory for resources", "OK", "stop", "OK");
    struct Case {
        const char* what;
        bool usesProtected;
        const char* variable;
        const char* value;
        std::string script;
        int exitCode;
        std::string box;  // a line the log must hold ("" for none)
        // 0 means the main dialog did not come up, 1 that it was the only one, and 2 that the
        // password dialog opened as well.
        int dialogs;      // dialogs opened
    } cases[] = {
        {"title block", false, "W16_FAIL_GLOBAL", "size=65", "", 2, noMemory, 0},
        {"message block", false, "W16_FAIL_GLOBAL", "size=500", "", 2, noMemory, 0},
        // Without these two blocks nothing is unzipped: the program says so, and its exit
        // code too.
        {"main dialog's block: no dialog, normal end", false, "W16_FAIL_GLOBAL", "size=1024", "", 2,
         noResources, 0},
        {"password template's global block: Unzip dropped", true, "W16_FAIL_GLOBAL", "size=600",
         "click 1\nanswer OK\nclick 2\n", 2, noResources, 1},
        {"the typed password's block: told, the password dialog stays", true, "W16_FAIL_GLOBAL", "size=7",
         "click 1\nsettext 402 s3cret\nclick 1\nanswer OK\nclick 2\nclick 2\n", 2, noResources, 2},
        {"password template's local block: the program ends", true, "W16_FAIL_LOCAL", "size=600", "click 1\n",
         2, noResources, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessResult r = Run(c.usesProtected ? protectedExe : exe, {}, c.script, {{c.variable, c.value}});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        if (!c.box.empty()) { EXPECT_TRUE(HasLine(log_, c.box)) << r.output; }
        EXPECT_EQ(CountPrefix(log_, "[w16] dialog open"), c.dialogs) << r.output;
        // Holds for every row, which is also why the loop has no folder to clear between runs.
        EXPECT_FALSE(fs::exists(Out()));
    }
}

// ---- Start-up message and long-name warning ----

const char kLongNameWarning[] =
    "This file is intended for use under Windows 95 or a system with compatible long filename "
    "support.\nOn the version of Windows you are currently running, any long filenames will "
    "probably be truncated and improper operation may result.\n\nContinue anyway?";

TEST_F(Program, StartupMessageComesFirstAlsoInAutomaticMode) {
    std::string exe = Build("x.exe", {"--message", "Welcome to the demo"});
    ProcessResult r = Run(exe, {"-auto", Dos(Out())});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Guards the index in the next check: an empty log would otherwise be read past its end.
    ASSERT_FALSE(log_.empty());
    // Looks at the first line instead of searching the log, because the order is what is tested.
    // The script is empty, and the box is still answered with OK.
    EXPECT_EQ(log_[0], BoxLine("Welcome to the demo", "OK", "none", "OK"));
    EXPECT_TRUE(Extracted(Out()));
}

// W16_LFN=0 stands for a system without long file names. Answering No is the user's choice and not
// an error, so the exit code is 0 although nothing was unzipped.
TEST_F(Program, LongNameWarningAnsweredNoEndsWithoutADialog) {
    std::string exe = Build("x.exe", {"--warn-lfn"});
    ProcessResult r = Run(exe, {"-auto", Dos(Out())}, "answer No\n", {{"W16_LFN", "0"}});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(HasLine(log_, BoxLine(kLongNameWarning, "Yes,No", "question", "No"))) << r.output;
    EXPECT_EQ(CountPrefix(log_, "[w16] dialog"), 0);
    EXPECT_FALSE(fs::exists(Out()));
}

TEST_F(Program, LongNameWarningAnsweredYesGoesOn) {
    std::string exe = Build("x.exe", {"--warn-lfn"});
    // Without long names the folders are made in 8.3 form: use a drive of short names.
    ProcessResult r =
        Run(exe, {"-auto", "D:\\OUT"}, "answer Yes\n", {{"W16_LFN", "0"}, {"W16_DRIVES", "D=" + work_}});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(HasLine(log_, BoxLine(kLongNameWarning, "Yes,No", "question", "Yes"))) << r.output;
    // D: is mapped to the work folder, so D:\OUT is work/OUT on the host. The names are looked up
    // in capitals, as the 8.3 form has them.
    EXPECT_EQ(ReadFile(work_ + "/OUT/A.TXT"), "alpha\n");
    EXPECT_EQ(ReadFile(work_ + "/OUT/SUB/B.TXT"), "beta beta\n");
}

// The counterpart of the two tests above: the same option, but without W16_LFN=0, and no box may
// appear.
TEST_F(Program, NoWarningWhereLongNamesExist) {
    std::string exe = Build("x.exe", {"--warn-lfn"});
    ProcessResult r = Run(exe, {"-auto", Dos(Out())});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(CountPrefix(log_, "[w16] msgbox"), 0) << r.output;
}

// ---- Title ----

TEST_F(Program, TitleRules) {
    // Without the option the title names the program file, so the first row depends on the name
    // x.exe used below. An empty title is not the same as none: it gives "Setup".
    struct Case {
        std::vector<std::string> options;
        std::string title;
    } cases[] = {
        {{}, "Parvel Self-Extractor [x.exe]"},
        {{"--title", "My Setup"}, "My Setup"},
        {{"--title", ""}, "Setup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::string exe = Build("x.exe", c.options);
        ProcessResult r = Run(exe, {});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(FirstDialogCaption(), c.title) << r.output;
    }
}

// ---- Character sets: the settings in the DOS set, the script and the log in UTF-8 ----

// The builder stores the start-up message and the title in the DOS character set; they are
// shown in the Windows one, so the log (UTF-8) shows the same characters as the command line.
// The script that sets a folder and a password with accented letters is UTF-8 as well.
TEST_F(Program, AccentedMessageTitleFolderAndPasswordCrossEveryEdgeIntact) {
    WriteFile(work_ + "/pw.txt", "p\xC3\xA4ssw\xC3\xB6rd");  // pässwörd
    // The literals are split after some escapes because \x takes in every hex digit that follows.
    // Without the split, the "e" after \x9F and the "b" after \x9C would become part of the
    // number. The letters "l" and "s" are no hex digits and need no split.
    std::string exe = Build("x.exe", {"--message",
                                      "Gr\xC3\xBC\xC3\x9F"
                                      "e aus K\xC3\xB6ln",
                                      "--title",
                                      "\xC3\x9C"
                                      "ber",
                                      "--password-file", work_ + "/pw.txt"});
    std::string folder = work_ + "/d\xC3\xA9st";  // dést
    std::string shot = work_ + "/shot.txt";
    // The script goes through five stages: it answers the start-up message, types the folder and
    // presses Unzip, types the password and presses OK in the password dialog, answers the result
    // box, and takes a screenshot before Close. Control 1 is therefore pressed in two different
    // dialogs.
    ProcessResult r = Run(exe, {},
                          "answer OK\nsettext 106 " + Dos(folder) +
                              "\nclick 1\n"
                              "settext 402 p\xC3\xA4ssw\xC3\xB6rd\nclick 1\nanswer OK\n"
                              "screenshot " +
                              shot + "\nclick 2\n");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    ASSERT_FALSE(log_.empty());
    EXPECT_EQ(log_[0], BoxLine("Gr\xC3\xBC\xC3\x9F"
                               "e aus K\xC3\xB6ln",
                               "OK", "none", "OK"));
    EXPECT_EQ(FirstDialogCaption(),
              "\xC3\x9C"
              "ber")
        << r.output;
    EXPECT_TRUE(HasLine(log_, BoxLine("3 file(s) unzipped successfully", "OK", "none", "OK"))) << r.output;
    EXPECT_TRUE(Extracted(folder)) << r.output;
    EXPECT_EQ(r.output.find("script:"), std::string::npos) << r.output;
    std::string screen = ReadFile(shot);
    EXPECT_NE(screen.find("\xC3\x9C"
                          "ber"),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("d\xC3\xA9st"), std::string::npos) << screen;
}

// ---- Count of files ----

// 33,000 files: past what a signed 16-bit count holds, in the closing box and the status line.
TEST_F(Program, CountPast32767FilesIsShownAsItIs) {
    // Python's zipfile writes the archive: 33 folders of 1,000 empty files each.
    std::string zip = work_ + "/many.zip";
    ProcessResult made = RunProcess(
        "/usr/bin/env", {"python3", "-c",
                         "import sys, zipfile\n"
                         "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                         "    for i in range(33000): z.writestr('d%d/f%d' % (i // 1000, i % 1000), '')\n",
                         zip});
    // Stops the test here, since Build has nothing to work on without the archive.
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::string exe = Build("many.exe", {"--folder", Dos(Out())}, zip);
    std::string shot = work_ + "/shot.txt";
    ProcessResult r = Run(exe, {}, "click 1\nanswer OK\nscreenshot " + shot + "\nclick 2\n");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // In a signed 16-bit number 33000 would turn into 33000 - 65536 = -32536, and the box would
    // show that.
    EXPECT_TRUE(HasLine(log_, BoxLine("33000 file(s) unzipped successfully", "OK", "none", "OK")))
        << r.output;
    EXPECT_NE(ReadFile(shot).find("33000 file(s) unzipped successfully"), std::string::npos)
        << ReadFile(shot);
    // The last entry written: i = 32999 gives 32999 / 1000 = 32 for the folder and the remainder
    // 999 for the file.
    EXPECT_TRUE(fs::exists(Out("d32/f999")));
}

// ---- Folder ----

TEST_F(Program, DotFolderIsTheProgramsOwnDirectory) {
    // Build writes into this folder and needs it to exist. The blanks and the length of the name
    // make it one that does not fit the 8.3 form.
    fs::create_directories(work_ + "/Long Program Folder");
    std::string exe = Build("Long Program Folder/x.exe", {"--auto", "--folder", "."});
    ProcessResult r = Run(exe, {});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(Extracted(work_ + "/Long Program Folder")) << r.output;
}

TEST_F(Program, EmptyFolderFieldIsRefusedAndTheDialogStays) {
    std::string exe = Build("x.exe", {"--folder", Dos(Out())});
    // Nothing follows the blank after 106, which empties the field. The later "click 2" closes the
    // main dialog, still open after the refusal.
    ProcessResult r = Run(exe, {}, "settext 106 \nclick 1\nanswer OK\nclick 2\n");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(HasLine(log_, BoxLine("No folder specified.", "OK", "stop", "OK"))) << r.output;
    EXPECT_FALSE(fs::exists(Out()));
}

TEST_F(Program, FolderTypedIntoTheFieldIsUsed) {
    std::string exe = Build("x.exe", {"--folder", Dos(Out())});
    // The blank in the name checks that the whole rest of the settext line reaches the field. The
    // folder from the settings must not be created on the way.
    std::string other = work_ + "/typed here";
    ProcessResult r = Run(exe, {}, "settext 106 " + Dos(other) + "\nclick 1\nanswer OK\nclick 2\n");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(HasLine(log_, BoxLine("3 file(s) unzipped successfully", "OK", "none", "OK"))) << r.output;
    EXPECT_TRUE(Extracted(other));
    EXPECT_FALSE(fs::exists(Out()));
}

// ---- Run-after command ----

// A script in the archive that records the folder it was started in.
void AddWhereScript(const std::string& in, const std::string& name) {
    // where.txt is a relative name, so the file appears in whatever folder the script was started
    // in, and its content names that folder. Call this before Build, which packs the input folder
    // as it stands.
    WriteFile(in + "/" + name, "#!/bin/sh\npwd > where.txt\n");
}

bool WaitForFile(const std::string& path) {
    // The command is a process of its own and may still be running when the self-extractor has
    // ended. The loop looks up to 100 times, 50 ms apart, so it gives up after about five seconds.
    for (int i = 0; i < 100 && !fs::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The shell creates the file for the redirection before pwd writes to it, so a file just seen
    // may still be empty. The short pause lets the text arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return fs::exists(path);
}

TEST_F(Program, ShortRunAfterCommandRunsFromTheTargetFolder) {
    AddWhereScript(in_, "where.sh");
    std::string exe = Build("x.exe", {"--run", "where.sh", "--folder", Dos(Out())});
    ProcessResult r = Run(exe, {}, "screenshot " + work_ + "/shot.txt\nclick 1\nanswer OK\n");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    ASSERT_TRUE(WaitForFile(Out("where.txt"))) << r.output;
    // canonical resolves symbolic links on the way to the temporary folder, which the path printed
    // by pwd may have resolved too. The line break is the one pwd adds.
    EXPECT_EQ(ReadFile(Out("where.txt")), fs::canonical(Out()).string() + "\n");
    // The short command is part of the checkbox's label.
    std::string shot = ReadFile(work_ + "/shot.txt");
    EXPECT_NE(shot.find("When Done Unzipping Run: where.sh"), std::string::npos) << shot;
}

TEST_F(Program, LongRunAfterCommandRunsFromTheTargetFolderInAutomaticMode) {
    AddWhereScript(in_, "where-long.sh");
    std::string exe = Build("x.exe", {"--run", "where-long.sh", "--auto", "--folder", Dos(Out())});
    // Where the long command is shown: see MainDialogOnTheScreenFollowsItsTemplate.
    ProcessResult r = Run(exe, {});
    // The script is empty, so automatic mode has to start both the unzipping and the command
    // without a click.
    EXPECT_EQ(r.exitCode, 0) << r.output;
    ASSERT_TRUE(WaitForFile(Out("where.txt"))) << r.output;
    EXPECT_EQ(ReadFile(Out("where.txt")), fs::canonical(Out()).string() + "\n");
}

TEST_F(Program, RunAfterCommandUntickedIsNotRun) {
    AddWhereScript(in_, "where.sh");
    std::string exe = Build("x.exe", {"--run", "where.sh", "--folder", Dos(Out())});
    // Control 111 is the run-after checkbox. It starts ticked, so one click turns it off.
    ProcessResult r = Run(exe, {}, "click 111\nclick 1\nanswer OK\nclick 2\n");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(Extracted(Out()));
    // There is no event to wait for when a file must not appear. The fixed pause gives a command
    // started by mistake time to write its file before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(Out("where.txt")));
}

TEST_F(Program, RunAfterCommandThatCannotStartIsReportedAndTheDialogEnds) {
    std::string exe = Build("x.exe", {"--run", "nothere.exe", "--folder", Dos(Out())});
    // The first OK belongs to the result box and the second to the error box. In Windows, error 2
    // is a file that was not found. The exit code stays 0, since the files themselves were
    // unzipped.
    ProcessResult r = Run(exe, {}, "click 1\nanswer OK\nanswer OK\n");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(HasLine(log_, BoxLine("Error 2 running command nothere.exe", "OK", "none", "OK")))
        << r.output;
    EXPECT_EQ(CountPrefix(log_, "[w16] dialog close"), 1);
}

// ---- The dialog on the screen ----

struct Shot {
    std::vector<std::string> lines;
    // The text at a cell, or "" past the line's end.
    std::string At(int col, int row, size_t n) const {
        // substr throws when it starts past the end of the string, and a row outside the screen
        // has no string at all. Giving "" instead turns a misplaced or shorter dialog into an
        // ordinary failed comparison that can print the screen.
        if (row < 0 || row >= (int)lines.size() || col >= (int)lines[row].size()) return "";
        return lines[row].substr(col, n);
    }
};

Shot ReadShot(const std::string& path) {
    Shot s;
    std::istringstream in(ReadFile(path));
    std::string line;
    while (std::getline(in, line)) s.lines.push_back(line);
    return s;
}

// Dialog units to character cells: three units across and six down make one cell.
int Cols(int du) { return (du + 1) / 3; }
// Both divisions round to the nearest cell. Cols(230) is 231 / 3 = 77 and Rows(114) is 117 / 6 =
// 19; Rows(6) is 9 / 6, which gives 1.
int Rows(int du) { return (du + 3) / 6; }

TEST_F(Program, MainDialogOnTheScreenFollowsItsTemplate) {
    std::string exe = Build("x.exe", {"--run", "where-long.sh", "--folder", "C:\\TMP"});
    // The screen size is fixed because the position worked out below depends on it.
    ProcessResult r = Run(exe, {}, "screenshot " + work_ + "/shot.txt\nclick 2\n", {{"W16_SCREEN", "80x25"}});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    Shot shot = ReadShot(work_ + "/shot.txt");
    std::string all = ReadFile(work_ + "/shot.txt");

    // 230 by 114 units and a one-cell frame, centred on the 80 by 25 screen.
    int width = Cols(230) + 2, height = Rows(114) + 2;
    // With 77 by 19 cells inside the frame the dialog is 79 wide and 21 high, so left is (80 - 79)
    // / 2 = 0 and top is (25 - 21) / 2 = 2.
    int left = (80 - width) / 2, top = (25 - height) / 2;
    // A fatal check, because the title check below indexes lines[top] directly and needs that row
    // to exist.
    ASSERT_EQ(shot.At(left, top, 1), "+") << all;
    EXPECT_EQ(shot.At(left + width - 1, top, 1), "+") << all;
    EXPECT_EQ(shot.At(left, top + height - 1, 1), "+") << all;
    EXPECT_NE(shot.lines[top].find("Parvel Self-Extractor [x.exe]"), std::string::npos) << all;

    // Positions are in dialog units from the template. The text is what must start at that cell,
    // with the marks the screen draws for a checkbox, a button or the default button.
    struct Control {
        int x, y;
        std::string text;
    } controls[] = {
        {6, 6, "To unzip all files in x.exe to the"},
        {6, 27, "Unzip To Folder:"},
        {6, 39, "C:\\TMP"},
        {6, 56, "[ ] Overwrite Files Without Prompting"},
        {6, 70, "[X] When Done Unzipping Run:"},
        {17, 82, "where-long.sh"},
        {174, 6, "<     Unzip     >"},  // the default button
        {174, 24, "[  Run Parvel   ]"},
        {174, 42, "[     Close     ]"},
        {174, 60, "[     About     ]"},  // About stands above Help
        {174, 78, "[     Help      ]"},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.text);
        // The 1 added to each position steps over the frame. For the Unzip button at 174, 6 this
        // gives column 0 + 1 + 58 = 59 and row 2 + 1 + 1 = 4.
        EXPECT_EQ(shot.At(left + 1 + Cols(c.x), top + 1 + Rows(c.y), c.text.size()), c.text) << all;
    }
    // The status line starts empty and the meter hidden: their rows are blank.
    for (int du : {98, 101})
        EXPECT_EQ(shot.At(left + 1, top + 1 + Rows(du), width - 2), std::string(width - 2, ' ')) << all;
}

// ---- The meter during a run ----

class MeterRun : public Program {
protected:
    void SetUp() override {
        // Has to come first, since it creates the work folder that the big file and the program
        // are written to.
        Program::SetUp();
        // One large entry that cannot be compressed: the run writes 1,500 blocks.
        std::string big(3000000, 0);
        // A simple generator with a fixed start value, so every run of the test packs the same
        // bytes. The arithmetic wraps at 32 bits. The top byte is used because the low bits of
        // such a generator repeat after a short period.
        uint32_t x = 12345;
        for (char& c : big) {
            x = x * 1103515245 + 12345;
            c = (char)(x >> 24);
        }
        WriteFile(work_ + "/big/big.bin", big);
        exe_ = Build("big.exe", {"--folder", Dos(Out())}, work_ + "/big");
    }
    // The row (within the dialog's client area) where "Unzipping big.bin" stands, or -1.
    int UnzippingRow(const std::string& shotPath) {
        // Finds the dialog's title row by its "+[-]" corner and counts from the row below it, so
        // the result does not depend on where the dialog stands. A title on row 2 and the text on
        // row 19 give 19 - 2 - 1 = 16.
        Shot shot = ReadShot(shotPath);
        int top = -1;
        for (int i = 0; i < (int)shot.lines.size() && top < 0; ++i)
            if (shot.lines[i].find("+[-]") != std::string::npos) top = i;
        for (int i = 0; i < (int)shot.lines.size(); ++i)
            if (shot.lines[i].find("Unzipping big.bin") != std::string::npos) return i - top - 1;
        // Matches neither kMeterRow nor kStatusRow, so a screen without the text fails whichever
        // row a test expects.
        return -1;
    }
    // The screenshot stands before "answer OK", so it catches the dialog while the file is still
    // named, before the result box is answered. MIDDLE goes between the start of the run and the
    // picture. The virtual clock keeps the waiting independent of the speed of the host.
    ProcessResult RunShot(const std::string& exe, const std::string& middle,
                          std::map<std::string, std::string> env) {
        env["W16_CLOCK"] = "virtual";
        return Run(exe, {}, "click 1\n" + middle + "screenshot " + work_ + "/shot.txt\nanswer OK\nclick 2\n",
                   env);
    }
    std::string exe_;
};

// These are (98 + 3) / 6 = 16 and (101 + 3) / 6 = 17. The meter and the status line thus stand on
// neighbouring rows, and the row of the text tells which of the two is showing it.
const int kMeterRow = Rows(98), kStatusRow = Rows(101);

TEST_F(MeterRun, TimerBringsTheMeterUpHalfASecondIntoTheRun) {
    // 600 ms is just past the half second after which the meter appears. The next test leaves the
    // wait out and finds the text on the status line instead.
    ProcessResult r = RunShot(exe_, "wait 600\n", {});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(UnzippingRow(work_ + "/shot.txt"), kMeterRow) << ReadFile(work_ + "/shot.txt");
    EXPECT_EQ(fs::file_size(Out("big.bin")), 3000000u);
}

TEST_F(MeterRun, BeforeTheTimerTheStatusLineNamesTheFile) {
    ProcessResult r = RunShot(exe_, "", {});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(UnzippingRow(work_ + "/shot.txt"), kStatusRow) << ReadFile(work_ + "/shot.txt");
}

TEST_F(MeterRun, WithoutAFreeTimerTheMeterIsShownAtOnce) {
    // No wait in the script: with no timer to be had, the meter must already be there when the
    // picture is taken.
    ProcessResult r = RunShot(exe_, "", {{"W16_TIMERS", "0"}});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(UnzippingRow(work_ + "/shot.txt"), kMeterRow) << ReadFile(work_ + "/shot.txt");
}

TEST_F(MeterRun, TotalSizeZeroNeverShowsTheMeter) {
    // Built without the stub's CRC because the program is patched below, and a changed stub byte
    // would otherwise end the run with the "header corrupt" box, as the test of the damaged stub
    // shows.
    std::string exe = Build("zero.exe", {"--folder", Dos(Out()), "--no-stub-crc"}, work_ + "/big");
    std::string bytes = ReadFile(exe);
    const char magic[] = "\x51\x56\x44\x01\x73\x66\x78\x02";
    size_t at = bytes.find(std::string(magic, 8));
    ASSERT_NE(at, std::string::npos);
    // Four bytes are replaced by four, so everything behind them keeps its place in the file.
    bytes.replace(at + 24, 4, std::string(4, '\0'));  // TotalSize
    WriteFile(exe, bytes);
    fs::permissions(exe, fs::perms::owner_all);
    // The same wait as in the timer test, long enough for the meter to appear there. The total
    // size alone makes the difference.
    ProcessResult r = RunShot(exe, "wait 600\n", {});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(UnzippingRow(work_ + "/shot.txt"), kStatusRow) << ReadFile(work_ + "/shot.txt");
}

TEST_F(MeterRun, AbortQuestionAnsweredNoGoesOnThenYesFailsTheRun) {
    // Calls Run directly, because the script of RunShot expects a result box and an aborted run
    // shows none. Each Space during the run brings up the question: the first is answered No and
    // the run goes on, the second Yes.
    ProcessResult r = Run(exe_, {}, "click 1\nkey Space\nanswer No\nkey Space\nanswer Yes\n");
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_TRUE(HasLine(log_, BoxLine("Abort unzip operation?", "Yes,No", "question", "No"))) << r.output;
    EXPECT_TRUE(HasLine(log_, BoxLine("Abort unzip operation?", "Yes,No", "question", "Yes"))) << r.output;
    EXPECT_EQ(CountPrefix(log_, "[w16] msgbox"), 2) << r.output;  // no result box
    // The file being written stays on disk, cut where the run stopped.
    ASSERT_TRUE(fs::exists(Out("big.bin")));
    EXPECT_LT(fs::file_size(Out("big.bin")), 3000000u);
}

// ---- Help and About ----

TEST_F(Program, HelpNamesTheProgramAndAboutShowsItsText) {
    std::string exe = Build("x.exe", {});
    // Control 104 is Help and 112 is About. Each opens a box that has to be answered before the
    // next click.
    ProcessResult r = Run(exe, {}, "click 104\nanswer OK\nclick 112\nanswer OK\nclick 2\n");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::string help =
        "To unzip all files in x.exe press the \"Unzip\" button. Files will be unzipped to the folder "
        "specified in the \"Unzip To Folder\" field. This folder will be created if it does not "
        "exist.\n\nYou can also unzip this file with a standard zip utility like Parvel or PKUNZIP.";
    EXPECT_TRUE(HasLine(log_, BoxLine(help, "OK", "none", "OK"))) << r.output;
    // The about text is the program's own, as its text table holds it.
    w16::ResetMachine();
    // The expected text comes from the program's code linked into this test, not from the process
    // run above. The state is reset and the text table decoded before GetText is asked for an
    // entry.
    ResetSfxState();
    DecodeTexts();
    EXPECT_TRUE(HasLine(log_, BoxLine(GetText(TXT_ABOUT), "OK", "none", "OK"))) << r.output;
    EXPECT_EQ(CountPrefix(log_, "[w16] msgbox"), 2);
    // Leaves the machine in its starting state for tests that run later in the same process.
    w16::ResetMachine();
}

TEST_F(Program, HelpTextIsCutAtItsBuffer) {
    // The name has 240 + 4 = 244 characters. That is within the 255 which common file systems
    // allow, and "D:\" in front of it makes 247, below the 260 of a path.
    std::string name = std::string(240, 'N') + ".exe";
    std::string exe = Build(name, {});
    // On a drive of its own the program's path stays within 260 characters.
    ProcessResult r = Run(exe, {}, "click 104\nanswer OK\nclick 2\n", {{"W16_DRIVES", "D=" + work_}});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::string help = "To unzip all files in " + name +
                       " press the \"Unzip\" button. Files will be unzipped to the folder specified in "
                       "the \"Unzip To Folder\" field. This folder will be created if it does not "
                       "exist.\n\nYou can also unzip this file with a standard zip utility like Parvel "
                       "or PKUNZIP.";
    // Makes sure there is something to cut: if the help text became shorter than its buffer, the
    // next check would no longer test the limit. 499 characters and a closing zero take 500 bytes.
    ASSERT_GT(help.size(), 499u);
    EXPECT_TRUE(HasLine(log_, BoxLine(help.substr(0, 499), "OK", "none", "OK"))) << r.output;
}

// ---- The ZIP utility of WIN.INI ----

class ZipUtility : public Program {
protected:
    void SetUp() override {
        Program::SetUp();
        // The "utility" records its arguments.
        WriteFile(work_ + "/util.sh", "#!/bin/sh\necho \"$@\" > " + work_ + "/util-args.txt\n");
        fs::permissions(work_ + "/util.sh", fs::perms::owner_all);
        exe_ = Build("x.exe", {});
    }
    ProcessResult RunWith(const std::string& iniLine, const std::string& script) {
        // Writes a fresh WIN.INI for each run, with the given line in the [extensions] section. In
        // such a line the text before the caret is the program, and the caret stands for the name
        // of the document.
        WriteFile(work_ + "/win.ini", "[windows]\nload=\n\n[extensions]\n" + iniLine + "\n");
        return Run(exe_, {}, script, {{"W16_WININI", work_ + "/win.ini"}});
    }
    std::string NotFoundPrefix() {
        // Stops after the first sentence, so it is meant for CountPrefix and leaves the rest of
        // the text unchecked. The doubled backslashes are intended: the log writes a line break as
        // backslash and n.
        return std::string("[w16] msgbox caption=\"") + kCaption +
               "\" text=\"Parvel not found on your system.\\n\\n";
    }
    std::string exe_;
};

TEST_F(ZipUtility, AssociatedProgramGetsTheShortPathOfTheSelfExtractor) {
    ProcessResult r = RunWith("zip=" + Dos(work_ + "/util.sh") + " ^.zip", "click 113\n");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    ASSERT_TRUE(WaitForFile(work_ + "/util-args.txt")) << r.output;
    // The argument is the self-extractor itself, handed over as a host path.
    EXPECT_EQ(ReadFile(work_ + "/util-args.txt"), fs::canonical(exe_).string() + "\n");
    EXPECT_EQ(CountPrefix(log_, "[w16] dialog close"), 1);
}

// Three ways to the same answer. The last row names the working utility from SetUp, so the Shift
// key alone keeps it from being started, and the missing argument file proves that it was not.
TEST_F(ZipUtility, NoLineAParvelUtilityOrShiftHeldGiveText21AndTheDialogStays) {
    struct Case {
        const char* what;
        std::string line;
        std::string script;
    } cases[] = {
        {"no zip line", "txt=notepad.exe ^.txt", "click 113\nanswer OK\nclick 2\n"},
        {"the utility named Parvel", "zip=parvel ^.zip", "click 113\nanswer OK\nclick 2\n"},
        {"Shift held", "zip=" + Dos(work_ + "/util.sh") + " ^.zip",
         "shift down\nclick 113\nanswer OK\nclick 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessResult r = RunWith(c.line, c.script);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(CountPrefix(log_, NotFoundPrefix()), 1) << r.output;
        EXPECT_FALSE(fs::exists(work_ + "/util-args.txt"));
    }
}

TEST_F(ZipUtility, CommandThatWouldNotFitItsBufferIsNotRun) {
    // 3 + 250 characters of program name, a blank and the short path exceed 261 characters.
    std::string program = "C:\\" + std::string(250, 'U');
    ProcessResult r = RunWith("zip=" + program + " ^.zip", "click 113\nanswer OK\nclick 2\n");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Error 0, unlike the Error 2 of a command that was not found: the command is refused before a
    // start is tried.
    EXPECT_TRUE(HasLine(log_, BoxLine("Error 0 running command " + program, "OK", "none", "OK"))) << r.output;
    EXPECT_EQ(CountPrefix(log_, "[w16] msgbox"), 1);
}

// ---- Password ----

class Password : public Program {
protected:
    std::string BuildProtected(const std::string& password) {
        // The password is written without a line break at its end, and the file is needed only
        // while the program is being built.
        WriteFile(work_ + "/pw.txt", password);
        return Build("x.exe", {"--password-file", work_ + "/pw.txt", "--folder", Dos(Out())});
    }
};

TEST_F(Password, RightPasswordUnzipsAndIsNeverShown) {
    std::string exe = BuildProtected("s3cret");
    // "type" enters the password as a person would, and Enter then presses OK; other tests set the
    // field in one step with settext.
    ProcessResult r = Run(
        exe, {}, "click 1\ntype s3cret\nscreenshot " + work_ + "/pw.txt\nkey Enter\nanswer OK\nclick 2\n");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(HasLine(log_, "[w16] dialog open caption=\"Parvel Self-Extractor - Password\"")) << r.output;
    EXPECT_TRUE(Extracted(Out()));
    // Neither the log nor the screen shows the password: the field shows one * a character.
    EXPECT_EQ(r.output.find("s3cret"), std::string::npos);
    // This file held the password for the builder. The screenshot has replaced it, so what is read
    // here is the screen.
    std::string shot = ReadFile(work_ + "/pw.txt");
    EXPECT_NE(shot.find("This self-extracting Zip file is password"), std::string::npos) << shot;
    EXPECT_NE(shot.find("******"), std::string::npos) << shot;
    EXPECT_EQ(shot.find("s3cret"), std::string::npos) << shot;
}

TEST_F(Password, EmptyFieldKeepsTheDialogThenCancelLeavesTheMainDialogIdle) {
    std::string exe = BuildProtected("s3cret");
    // The clicks in order: Unzip, OK on the empty field, Cancel, Unzip again, then OK once the
    // password is set, and Close after the result box. Controls 1 and 2 mean OK and Cancel while
    // the password dialog is open, and Unzip and Close in the main dialog.
    ProcessResult r =
        Run(exe, {}, "click 1\nclick 1\nclick 2\nclick 1\nsettext 402 s3cret\nclick 1\nanswer OK\nclick 2\n");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // OK on the empty field does nothing; Cancel ends the dialog with 0; Unzip asks again.
    EXPECT_TRUE(HasLine(log_, "[w16] dialog close caption=\"Parvel Self-Extractor - Password\" result=0"))
        << r.output;
    EXPECT_EQ(CountPrefix(log_, "[w16] dialog open caption=\"Parvel Self-Extractor - Password\""), 2);
    EXPECT_TRUE(Extracted(Out()));
}

// Unattended, a password dialog answered Cancel leaves nothing unzipped: the program must not
// end with the code of a successful run, so that its caller can tell.
TEST_F(Password, CancelledUnattendedExitsOne) {
    std::string exe = BuildProtected("s3cret");
    ProcessResult r = Run(exe, {"-auto", Dos(Out())}, "click 2\n");
    // The same code as for a run cancelled at the overwrite prompt; 2 is left to runs that fail.
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(HasLine(log_, "[w16] dialog close caption=\"Parvel Self-Extractor - Password\" result=0"))
        << r.output;
    EXPECT_FALSE(Extracted(Out()));
}

TEST_F(Password, WrongPasswordFailsTheRunAndExitsTwo) {
    std::string exe = BuildProtected("s3cret");
    // The script has no click on Close, since nothing more is needed after the box about the
    // password.
    ProcessResult r = Run(exe, {}, "click 1\nsettext 402 wrong\nclick 1\nanswer OK\n");
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_TRUE(HasLine(log_, BoxLine("Incorrect password specified", "OK", "stop", "OK"))) << r.output;
}

TEST_F(Password, TypedPasswordOf300CharactersKeepsTheFirst254) {
    // The first and last characters differ from the rest, so a password cut one character short or
    // shifted by one would not match.
    std::string password(254, 'p');
    password[0] = 'A';
    password[253] = 'Z';
    std::string exe = BuildProtected(password);
    // 254 + 46 = 300 characters. If even one "q" were kept, the password would be wrong and the
    // run would fail.
    std::string typed = password + std::string(46, 'q');
    ProcessResult r = Run(exe, {}, "click 1\nsettext 402 " + typed + "\nclick 1\nanswer OK\nclick 2\n");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(Extracted(Out()));
}

// ---- Overwrite prompt ----

TEST_F(Program, OverwritePromptYesNoCancel) {
    std::string exe = Build("x.exe", {"--folder", Dos(Out())});
    const std::string question = "File " + Dos(Out()) + "\\a.txt already exists.  Overwrite file?";
    // CONTENT is what a.txt holds afterwards. No skips that one file and still ends as a success
    // with 0, while Cancel ends the whole run with 1.
    struct Case {
        const char* answer;
        const char* content;
        int exitCode;
    } cases[] = {{"Yes", "alpha\n", 0}, {"No", "old\n", 0}, {"Cancel", "old\n", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Each answer starts from a folder that holds nothing but the old a.txt, so the question
        // comes up once and the files of the previous round cannot hide a mistake.
        fs::remove_all(Out());
        WriteFile(Out("a.txt"), "old\n");
        std::string script = std::string("click 1\nanswer ") + c.answer + "\n";
        // A cancelled run shows no result box and closes its dialog, so these two lines are added
        // for the other answers alone.
        if (c.exitCode == 0) script += "answer OK\nclick 2\n";
        ProcessResult r = Run(exe, {}, script);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        EXPECT_TRUE(HasLine(log_, BoxLine(question, "Yes,No,Cancel", "none", c.answer))) << r.output;
        EXPECT_EQ(ReadFile(Out("a.txt")), c.content);
        // The dialog ends after a cancelled run by itself.
        EXPECT_EQ(CountPrefix(log_, "[w16] dialog close"), 1);
    }
}

TEST_F(Program, OverwriteCheckboxSkipsThePrompt) {
    std::string exe = Build("x.exe", {"--folder", Dos(Out())});
    WriteFile(Out("a.txt"), "old\n");
    // Control 102 is the overwrite checkbox, which starts unticked. The old a.txt would bring up
    // the question if the click had no effect.
    ProcessResult r = Run(exe, {}, "click 102\nclick 1\nanswer OK\nclick 2\n");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(Extracted(Out()));
    EXPECT_EQ(CountPrefix(log_, "[w16] msgbox"), 1) << r.output;  // the result alone
}

// ---- A second Unzip; Enter means Close afterwards ----

TEST_F(Program, SecondUnzipAfterSuccessThenEnterCloses) {
    // With --overwrite the second run does not ask about the files the first one has just written.
    std::string exe = Build("x.exe", {"--folder", Dos(Out()), "--overwrite"});
    ProcessResult r = Run(exe, {}, "click 1\nanswer OK\nclick 1\nanswer OK\nkey Enter\n");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The complete line serves as the prefix here, so this counts equal boxes. Unzip is the
    // default button at the start; if it still were after a success, Enter would begin a third run
    // instead of closing the dialog.
    EXPECT_EQ(CountPrefix(log_, BoxLine("3 file(s) unzipped successfully", "OK", "none", "OK")), 2)
        << r.output;
    EXPECT_EQ(CountPrefix(log_, "[w16] dialog close"), 1);
}

}  // namespace
