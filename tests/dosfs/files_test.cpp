// The handle operations of the file layer: the two open words on present and absent files
// and folders under every version, the refused flag words, the long-name try and the
// classic fallback, the zero-length truncation, read, write, seek and close, the error
// numbers, the full drive, the time stamp and the exit.
#include <sys/stat.h>

#include <ctime>

#include "dosfs/dosfs_fixture.h"

namespace {

// An entry counts only when the whole string is equal, so "DOS3Call 71" would not match "DOS3Call
// 716C". It serves where a call must appear but its place in the trace does not matter.
bool Contains(const std::vector<std::string>& trace, const std::string& call) {
    for (const std::string& t : trace)
        if (t == call) return true;
    return false;
}

}  // namespace

// Each refused word has to fail inside the layer: -1, ErrNo 22 and an empty trace, so nothing can
// have reached the drive.
TEST_F(DosfsTest, RefusedFlagWordsMakeNoCall) {
    const WORD refused[] = {
        0x0003, 0x8103, 0x8308,                                          // access mode 3
        0x8008, 0x8109, 0x8401, 0x8102 | OPN_EXCLUSIVE, 0xC000, 0x4102,  // append, excl., text
        0x8200, 0x8300,                                                  // truncate with read-only access
    };
    for (WORD flags : refused) {
        ResetSfxState();
        w16::ClearDosTrace();
        // A stale value is planted so that the check for 0 below proves a refusal clears DosError,
        // not merely that nobody set it.
        Sfx.DosError = 77;
        EXPECT_EQ(FileOpen("D:\\NEW.TXT", flags), -1) << std::hex << flags;
        EXPECT_EQ(Sfx.ErrNo, 22) << std::hex << flags;
        EXPECT_EQ(Sfx.DosError, 0) << std::hex << flags;
        EXPECT_TRUE(w16::DosTrace().empty()) << std::hex << flags;
    }
    // The host may tell upper from lower case, so both spellings are checked for a stray file.
    EXPECT_FALSE(fs::exists(root / "NEW.TXT"));
    EXPECT_FALSE(fs::exists(root / "new.txt"));
}

// The errNo column counts only for the failing rows. Rows that succeed are checked against the 99
// planted before the call.
TEST_F(DosfsTest, TheTwoOpenWordsOnFilesAndFolders) {
    struct Case {
        const char* what;
        WORD flags;
        const char* path;
        bool ok;
        int16_t errNo;
    } cases[] = {
        {"own exe present", 0x8000, "D:\\PRESENT.TXT", true, 0},
        {"own exe absent", 0x8000, "D:\\ABSENT.TXT", false, 2},
        {"own exe is a folder", 0x8000, "D:\\FOLDER", false, 13},
        {"own exe in absent folder", 0x8000, "D:\\NOWHERE\\A.TXT", false, 2},
        {"output present", 0x8302, "D:\\PRESENT.TXT", true, 0},
        {"output absent", 0x8302, "D:\\NEW.TXT", true, 0},
        {"output is a folder", 0x8302, "D:\\FOLDER", false, 13},
        {"output in absent folder", 0x8302, "D:\\NOWHERE\\A.TXT", false, 2},
    };
    for (const Version& v : kVersions) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(v.name) + ": " + c.what);
            // This empties the drive and resets Sfx, so it must come before the files are laid out
            // and before ErrNo is planted. It also removes what the previous case created.
            UseVersion(v);
            WriteHost("PRESENT.TXT", "contents");
            fs::create_directory(root / "FOLDER");
            Sfx.ErrNo = 99;
            int16_t h = FileOpen(c.path, c.flags);
            std::vector<std::string> trace = Trace();
            // Stops the test here, since the next check indexes the first entry.
            ASSERT_FALSE(trace.empty());
            // 3.10 outside NT goes straight to the classic functions.
            EXPECT_EQ(trace[0],
                      v.classic ? (c.flags & OPN_CREATE ? "DOS3Call 3C" : "DOS3Call 3D") : "DOS3Call 716C");
            if (!c.ok) {
                EXPECT_EQ(h, -1);
                EXPECT_EQ(Sfx.ErrNo, c.errNo);
                EXPECT_NE(Sfx.DosError, 0);
                continue;
            }
            // Handles 0 to 4 are the standard DOS devices, so the first one a program opens is 5
            // or higher.
            ASSERT_GE(h, 5);
            EXPECT_EQ(Sfx.ErrNo, 99);  // success leaves it
            EXPECT_EQ(Sfx.DosError, 0);
            // Zero-filled because FileRead gets no room for a terminator: the 8 bytes of
            // "contents" are followed by zeros, which the string comparison needs.
            char buf[16] = {};
            if (c.flags == 0x8000) {
                EXPECT_EQ(FileRead(h, buf, sizeof buf), 8);
                EXPECT_STREQ(buf, "contents");
                EXPECT_EQ(FileWrite(h, "x", 1), -1);  // read only
            } else {
                EXPECT_EQ(FileWrite(h, "new", 3), 3);
                // The write left the position at 3, so the read below has to start again from 0.
                EXPECT_EQ(FileSeek(h, 0, 0), 0);
                // Shows the truncation too: had the 8 bytes of "contents" survived, the read would
                // return 8 and "newtents".
                EXPECT_EQ(FileRead(h, buf, sizeof buf), 3);  // read and write; emptied first
                EXPECT_STREQ(buf, "new");
            }
            EXPECT_EQ(FileClose(h), 0);
        }
    }
}

TEST_F(DosfsTest, ClassicOpenTruncatesWithAZeroLengthWrite) {
    UseVersion(kVersions[0]);
    WriteHost("OUT.TXT", "old contents");
    int16_t h = FileOpen("D:\\OUT.TXT", 0x8302);
    ASSERT_GE(h, 5);
    // 3Ch creates, 42h positions, and 40h with a count of 0 cuts the file at that position. The
    // trace is taken before the close, so no 3Eh appears in it.
    EXPECT_EQ(Trace(), (std::vector<std::string>{"DOS3Call 3C", "DOS3Call 42", "DOS3Call 40"}));
    FileClose(h);
    EXPECT_EQ(fs::file_size(root / "OUT.TXT"), 0u);
    // Open without create but with truncate: 3Dh, then the length is set to 0.
    WriteHost("OUT.TXT", "old contents");
    // Drops the 3Eh of the close above, which would otherwise head the next trace.
    w16::ClearDosTrace();
    h = FileOpen("D:\\OUT.TXT", 0x8201);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"DOS3Call 3D", "DOS3Call 42", "DOS3Call 40"}));
    FileClose(h);
    EXPECT_EQ(fs::file_size(root / "OUT.TXT"), 0u);
}

// 0x8102 asks for create but not truncate. The long-name open can honour that, while the classic
// create, 3Ch, empties a file that already exists.
TEST_F(DosfsTest, CreateWithoutTruncateKeepsContentsOnlyWithLongNames) {
    for (const Version& v : kVersions) {
        SCOPED_TRACE(v.name);
        UseVersion(v);
        WriteHost("KEEP.TXT", "contents");
        int16_t h = FileOpen("D:\\KEEP.TXT", 0x8102);
        ASSERT_GE(h, 5);
        FileClose(h);
        EXPECT_EQ(ReadHost("KEEP.TXT"), v.classic ? "" : "contents");
    }
}

TEST_F(DosfsTest, UnsupportedLongOpenFallsBackSilently) {
    UseVersion(kVersions[2]);
    w16::SetLongNameSupport(false);
    int16_t h = FileOpen("D:\\FALL.TXT", 0x8302);
    ASSERT_GE(h, 5);
    // The failed first attempt must leave no error behind once the classic open has succeeded.
    EXPECT_EQ(Sfx.DosError, 0);
    EXPECT_EQ(Trace(),
              (std::vector<std::string>{"DOS3Call 716C", "DOS3Call 3C", "DOS3Call 42", "DOS3Call 40"}));
    FileClose(h);
    EXPECT_TRUE(fs::exists(root / "FALL.TXT"));
}

// Only an unsupported long-name call leads to the classic one. Error 2, file not found, is a real
// answer, so the trace must end after 716C.
TEST_F(DosfsTest, OtherLongOpenFailuresAreNotRetried) {
    UseVersion(kVersions[2]);
    EXPECT_EQ(FileOpen("D:\\ABSENT.TXT", 0x8000), -1);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"DOS3Call 716C"}));
    EXPECT_EQ(Sfx.DosError, 2);
    EXPECT_EQ(Sfx.ErrNo, 2);
}

TEST_F(DosfsTest, SkipLongNamesAsksOnce) {
    // Decided at the first query, whatever the version says later.
    UseVersion(kVersions[0]);
    EXPECT_EQ(SkipLongNames(), 1);
    // Changes the version without UseVersion, whose ResetSfxState would make the program decide
    // afresh. That reset is what lets the second half below get the other answer.
    w16::SetWindowsVersion(0x5F03, false);
    EXPECT_EQ(SkipLongNames(), 1);
    int16_t h = FileOpen("D:\\A.TXT", 0x8302);
    EXPECT_EQ(Trace()[0], "DOS3Call 3C");
    FileClose(h);

    UseVersion(kVersions[2]);
    EXPECT_EQ(SkipLongNames(), 0);
    w16::SetWindowsVersion(0x0A03, false);
    EXPECT_EQ(SkipLongNames(), 0);
    h = FileOpen("D:\\A.TXT", 0x8302);
    EXPECT_EQ(Trace()[0], "DOS3Call 716C");
    FileClose(h);
}

TEST_F(DosfsTest, NonAsciiNameReachesTheHostAsUtf8) {
    for (const Version& v : kVersions) {
        SCOPED_TRACE(v.name);
        UseVersion(v);
        // "café.txt" in the Windows character set; DOS sees it in code page 437.
        int16_t h = FileOpen("D:\\caf\xE9.txt", 0x8302);
        ASSERT_GE(h, 5);
        FileClose(h);
        // The classic create makes an upper-case 8.3 name, É included.
        EXPECT_TRUE(fs::exists(root / (v.classic ? "CAF\xC3\x89.TXT" : "caf\xC3\xA9.txt")));
        // One upper-case spelling must find both host names, the upper-case one from the classic
        // create and the lower-case one from the long-name open.
        h = FileOpen("D:\\CAF\xC9.TXT", 0x8000);  // found again without case
        EXPECT_GE(h, 5);
        FileClose(h);
    }
}

TEST_F(DosfsTest, ReadWriteSeekClose) {
    UseVersion(kVersions[2]);
    int16_t h = FileOpen("D:\\RW.BIN", 0x8302);
    ASSERT_GE(h, 5);
    EXPECT_EQ(FileWrite(h, "0123456789", 10), 10);
    EXPECT_EQ(FileSeek(h, 0, 0), 0);
    // The position runs 0, 4, then 4 - 2 = 2, then 10 - 1 = 9 from the end. One byte is left
    // there, so a read of 4 returns 1.
    EXPECT_EQ(FileSeek(h, 4, 1), 4);
    EXPECT_EQ(FileSeek(h, -2, 1), 2);
    EXPECT_EQ(FileSeek(h, -1, 2), 9);
    char buf[4];
    EXPECT_EQ(FileRead(h, buf, 4), 1);
    EXPECT_EQ(FileRead(h, buf, 4), 0);  // the end: 0, not -1
    EXPECT_EQ(FileSeek(h, 5, 0), 5);
    EXPECT_EQ(FileWrite(h, nullptr, 0), 0);  // the length becomes the position
    EXPECT_EQ(fs::file_size(root / "RW.BIN"), 5u);

    w16::ClearDosTrace();
    // Origin 3 is refused by the layer itself with ErrNo 22, whereas -1 below goes through to DOS
    // and comes back as ErrNo 9.
    EXPECT_EQ(FileSeek(h, 0, 3), -1);
    EXPECT_EQ(Sfx.ErrNo, 22);
    EXPECT_TRUE(Trace().empty());       // refused without a call
    EXPECT_EQ(FileSeek(h, 0, -1), -1);  // passed on; DOS refuses it
    EXPECT_EQ(Sfx.ErrNo, 9);
    EXPECT_EQ(Sfx.DosError, 1);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"DOS3Call 42"}));

    EXPECT_EQ(FileClose(h), 0);
    EXPECT_EQ(Sfx.ErrNo, 9);  // the last failure's number stays
    // The handle is already closed, so DOS answers 6, invalid handle, which the layer reports as
    // ErrNo 9.
    EXPECT_EQ(FileClose(h), -1);
    EXPECT_EQ(Sfx.ErrNo, 9);
    EXPECT_EQ(Sfx.DosError, 6);
    EXPECT_EQ(FileRead(h, buf, 4), -1);
    EXPECT_EQ(FileWrite(h, buf, 4), -1);
    EXPECT_EQ(Sfx.ErrNo, 9);
}

TEST_F(DosfsTest, FullDriveGivesErrNo28) {
    UseVersion(kVersions[2]);
    w16::SetDriveFullAfter('D', 100);
    int16_t h = FileOpen("D:\\FULL.BIN", 0x8302);
    char block[64] = {};
    EXPECT_EQ(FileWrite(h, block, 64), 64);
    // Only 100 - 64 = 36 bytes still fit. DOS treats a short write as a success with a smaller
    // count, so the layer returns -1 with ErrNo 28 while DosError stays 0. The 36 bytes remain,
    // giving the size of 100 below.
    EXPECT_EQ(FileWrite(h, block, 64), -1);
    EXPECT_EQ(Sfx.ErrNo, 28);
    EXPECT_EQ(Sfx.DosError, 0);
    FileClose(h);
    EXPECT_EQ(fs::file_size(root / "FULL.BIN"), 100u);
}

TEST_F(DosfsTest, FailingReadGivesErrNo9) {
    UseVersion(kVersions[2]);
    WriteHost("IN.BIN", "data");
    int16_t h = FileOpen("D:\\IN.BIN", 0x8000);
    w16::FailNthRead(1);
    char buf[4];
    EXPECT_EQ(FileRead(h, buf, 4), -1);
    EXPECT_EQ(Sfx.ErrNo, 9);
    EXPECT_EQ(Sfx.DosError, 30);
    // Only one read was set to fail. Getting all 4 bytes now shows that the failure did not move
    // the position.
    EXPECT_EQ(FileRead(h, buf, 4), 4);
    FileClose(h);
}

TEST_F(DosfsTest, TimeStampLandsOnTheHostFile) {
    UseVersion(kVersions[2]);
    int16_t h = FileOpen("D:\\STAMP.TXT", 0x8302);
    FileWrite(h, "x", 1);
    // 1999-12-31 23:59:58, as a ZIP local header holds it: time low, date high.
    DWORD stamp =
        ((DWORD)(((1999 - 1980) << 9) | (12 << 5) | 31) << 16) | (DWORD)((23 << 11) | (59 << 5) | 29);
    // Planted before both FileSetTime calls, so the check at the end covers the success as well as
    // the failure.
    Sfx.ErrNo = 42;
    // The stamp is 0x279FBF7D. The date is 19 years after 1980, month 12, day 31, or 0x279F; the
    // time is 0xBF7D, with seconds stored in steps of two, so 58 becomes 29.
    EXPECT_EQ(FileSetTime(h, stamp), 0);
    EXPECT_EQ(Trace().back(), "Int21 5701");  // the interrupt itself
    FileClose(h);
    struct stat st;
    // Looked up after the close, so the stamp has to survive closing a file that was just written.
    // DOS stamps carry no time zone, hence the comparison with local time.
    ASSERT_EQ(stat((root / "STAMP.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, support::LocalTime(1999, 12, 31, 23, 59, 58));
    // A closed handle: the DOS code comes back, the layer's error fields stay.
    EXPECT_EQ(FileSetTime(h, stamp), 6);
    EXPECT_EQ(Sfx.ErrNo, 42);
    EXPECT_EQ(Sfx.DosError, 0);
}

// MapDosError takes its input from Sfx.DosError, not from an argument. Code 0 returns 0 and also
// sets ErrNo to 0, replacing the planted 99; the other codes here return -1.
TEST_F(DosfsTest, MapDosErrorTable) {
    struct Case {
        WORD dos;
        int16_t result, errNo;
    } cases[] = {{0, 0, 0}, {2, -1, 2}, {3, -1, 2}, {4, -1, 24}, {5, -1, 13}, {18, -1, 13}, {32, -1, 13}};
    for (const Case& c : cases) {
        Sfx.DosError = c.dos;
        Sfx.ErrNo = 99;
        EXPECT_EQ(MapDosError(), c.result) << c.dos;
        EXPECT_EQ(Sfx.ErrNo, c.errNo) << c.dos;
    }
}

TEST_F(DosfsTest, NoHandleLeftGivesErrNo24) {
    UseVersion(kVersions[2]);
    // With 0 to 4 taken by the standard devices, a limit of 6 leaves just handle 5. The second
    // open therefore fails, and DOS error 4 maps to ErrNo 24.
    w16::SetHandleLimit(6);
    int16_t h = FileOpen("D:\\ONE.TXT", 0x8302);
    EXPECT_EQ(h, 5);
    EXPECT_EQ(FileOpen("D:\\TWO.TXT", 0x8302), -1);
    EXPECT_EQ(Sfx.ErrNo, 24);
    FileClose(h);
}

TEST_F(DosfsTest, FailedTruncationClosesTheHandle) {
    // A character device opens, but its length cannot be set.
    UseVersion(kVersions[0]);
    w16::MapDrive('E', "/dev");
    // 0x8201 truncates without creating, so the open itself is 3Dh and succeeds. The zero-length
    // write then fails, and the closing 3Eh in the trace shows that the layer gives the handle
    // back.
    EXPECT_EQ(FileOpen("E:\\null", 0x8201), -1);
    EXPECT_EQ(Sfx.ErrNo, 13);
    EXPECT_EQ(Trace(),
              (std::vector<std::string>{"DOS3Call 3D", "DOS3Call 42", "DOS3Call 40", "DOS3Call 3E"}));
    // The handle it had is free again.
    EXPECT_EQ(FileOpen("D:\\NEXT.TXT", 0x8302), 5);
}

TEST_F(DosfsTest, OverlongPathsFailWithoutACall) {
    std::string path = "D:\\" + std::string(300, 'A');
    // The lengths include the three characters of "D:\". With its terminator, a path of 259 fills
    // 260 bytes; 260 is the first that is too long, and 303 is the whole string.
    for (size_t len : {259u, 260u, 303u}) {
        SCOPED_TRACE(len);
        UseVersion(kVersions[2]);
        std::string p = path.substr(0, len);
        int16_t h = FileOpen(p.c_str(), 0x8302);
        std::vector<std::string> trace = Trace();
        if (len < 260) {
            // 259 characters still fit; DOS itself refuses a name this long.
            EXPECT_TRUE(Contains(trace, "DOS3Call 716C"));
        } else {
            EXPECT_EQ(h, -1);
            EXPECT_EQ(Sfx.ErrNo, 2);
            EXPECT_TRUE(trace.empty());
        }
        // The result for 259 characters is left open above, so a handle is closed only if there is
        // one.
        if (h >= 0) FileClose(h);
    }
}

TEST_F(DosfsTest, ProgramExitEndsWithTheLowByte) {
    // The exit runs in a child process, so the test program itself goes on. Of 0x1234 only the low
    // byte, 0x34, becomes the exit code.
    EXPECT_EXIT(ProgramExit(0x1234), ::testing::ExitedWithCode(0x34), "");
    EXPECT_EXIT(ProgramExit(0), ::testing::ExitedWithCode(0), "");
}
