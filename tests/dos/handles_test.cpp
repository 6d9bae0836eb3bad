// The handle functions: create, open, read, write (and its zero-length form), seek, close,
// the file's time, the handle limit and the two faults (full drive, failing read).
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "dos/dos_fixture.h"
#include "platform/dos/dos_internal.h"

TEST_F(DosTest, CreateWriteSeekReadClose) {
    WORD h = Create("D:\\DATA.BIN");
    EXPECT_GE(h, 5);
    DOSREGS w = Write(h, "hello world");
    EXPECT_EQ(w.carry, 0);
    EXPECT_EQ(w.ax, 11);
    DOSREGS s = Seek(h, 0, 6);
    EXPECT_EQ(s.carry, 0);
    EXPECT_EQ((s.dx << 16) | s.ax, 6);
    char buf[16] = {};
    DOSREGS r = Read(h, buf, sizeof buf);
    EXPECT_EQ(r.carry, 0);
    EXPECT_EQ(r.ax, 5);
    EXPECT_STREQ(buf, "world");
    r = Read(h, buf, sizeof buf);  // at the end: 0, not a failure
    EXPECT_EQ(r.carry, 0);
    EXPECT_EQ(r.ax, 0);
    s = Seek(h, 1, -3);
    EXPECT_EQ((s.dx << 16) | s.ax, 8);
    s = Seek(h, 2, -11);
    EXPECT_EQ((s.dx << 16) | s.ax, 0);
    EXPECT_EQ(Close(h).carry, 0);
    EXPECT_EQ(ReadHost("DATA.BIN"), "hello world");
}

// A read-only file is read through a read-ahead for small reads and straight into the
// caller's buffer for large ones: reads of every kind, in any order and from anywhere, give
// the file's own bytes, up to its end and not past it.
TEST_F(DosTest, ReadsSmallAndLargeGiveTheFileBytes) {
    std::vector<BYTE> bytes = support::RandomBytes(200000, 7);
    const std::string data(bytes.begin(), bytes.end());
    WriteHost("BIG.BIN", data);
    WORD h = Open("D:\\BIG.BIN", 0);
    ASSERT_NE(h, 0xFFFF);
    struct Step {
        int32_t seekTo;  // -1: go on from where the last read ended
        WORD count;
    };
    const Step steps[] = {{-1, 100},   {-1, 16384},   {-1, 7}, {-1, 16383},     {-1, 40000}, {70000, 3},
                          {-1, 65535}, {1000, 16384}, {-1, 1}, {199990, 16384}, {-1, 16384}};
    std::vector<char> buf(65535);
    for (const Step& step : steps) {
        if (step.seekTo >= 0) { ASSERT_EQ(Seek(h, 0, step.seekTo).carry, 0); }
        DOSREGS at = Seek(h, 1, 0);
        const size_t from = (size_t)((at.dx << 16) | at.ax);
        DOSREGS r = Read(h, buf.data(), step.count);
        ASSERT_EQ(r.carry, 0);
        const size_t want = std::min<size_t>(step.count, data.size() - std::min(from, data.size()));
        ASSERT_EQ(r.ax, want) << "at " << from << ", " << step.count << " asked";
        EXPECT_EQ(std::string(buf.data(), r.ax), data.substr(from, want)) << "at " << from;
    }
    EXPECT_EQ(Close(h).carry, 0);
}

// What one handle writes is what another handle of the same file reads next, whichever was
// opened first, whatever name each was opened by, and whichever of them made the file; a
// handle of another file reads its own bytes.
TEST_F(DosTest, WritesThroughOneHandleAreReadThroughAnother) {
    struct Case {
        const char* what;
        const char* readPath;
        const char* writePath;
        bool readerFirst;
        const char* read;  // what the reader reads after the write
    };
    const Case cases[] = {
        {"reader first, the same name", "D:\\a.txt", "D:\\A.TXT", true, "XY23"},
        {"reader first, through a link", "D:\\a.txt", "D:\\link.txt", true, "XY23"},
        {"the writer made the file", "D:\\new.txt", "D:\\new.txt", false, "XY23"},
        {"reader first, the writer made another file", "D:\\a.txt", "D:\\other.txt", true, "0123"},
    };
    WriteHost("a.txt", "");
    fs::create_hard_link(root / "a.txt", root / "link.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteHost("a.txt", "0123456789");
        fs::remove(root / "new.txt");
        fs::remove(root / "other.txt");
        WORD reader = 0, writer = 0;
        char buf[8] = {};
        auto openReader = [&] {
            reader = Open(c.readPath, 0);
            ASSERT_NE(reader, 0xFFFF);
            EXPECT_EQ(Read(reader, buf, 2).ax, 2);
            EXPECT_EQ(std::string(buf, 2), "01");
        };
        if (c.readerFirst) openReader();
        DOSREGS o = LongOpen(c.writePath, 0x0001, 0x11);  // write only; open, else create
        ASSERT_EQ(o.carry, 0);
        writer = o.ax;
        if (o.cx == 2) Write(writer, "0123456789");
        if (!c.readerFirst) openReader();
        Seek(writer, 0, 0);
        EXPECT_EQ(Write(writer, "XY").ax, 2);
        Seek(reader, 0, 0);
        EXPECT_EQ(Read(reader, buf, 4).ax, 4);
        EXPECT_EQ(std::string(buf, 4), c.read);
        Close(writer);
        Close(reader);
    }
    EXPECT_EQ(ReadHost("other.txt"), "XY23456789");
}

TEST_F(DosTest, SeekRefusals) {
    WORD h = Create("D:\\S.BIN");
    DOSREGS s = Seek(h, 3, 0);
    EXPECT_EQ(s.carry, 1);
    EXPECT_EQ(s.ax, 1);
    s = Seek(h, 0xFF, 0);
    EXPECT_EQ(s.carry, 1);
    s = Seek(h, 1, -1);  // before the start
    EXPECT_EQ(s.carry, 1);
    s = Seek(77, 0, 0);
    EXPECT_EQ(s.carry, 1);
    EXPECT_EQ(s.ax, 6);
}

TEST_F(DosTest, ZeroLengthWriteSetsLengthToPosition) {
    WriteHost("T.TXT", "0123456789");
    WORD h = Open("D:\\T.TXT", 2);
    ASSERT_NE(h, 0xFFFF);
    Seek(h, 0, 4);
    DOSREGS w = Write(h, "");
    EXPECT_EQ(w.carry, 0);
    EXPECT_EQ(w.ax, 0);
    EXPECT_EQ(fs::file_size(root / "T.TXT"), 4u);
    Seek(h, 0, 20);  // beyond the end: the file grows to the position
    Write(h, "");
    EXPECT_EQ(fs::file_size(root / "T.TXT"), 20u);
    Close(h);
    EXPECT_EQ(ReadHost("T.TXT").substr(0, 4), "0123");
}

TEST_F(DosTest, CreateTruncatesAnExistingFile) {
    WriteHost("OLD.TXT", "old contents");
    WORD h = Create("d:\\old.txt");
    Close(h);
    EXPECT_EQ(fs::file_size(root / "OLD.TXT"), 0u);
    EXPECT_FALSE(fs::exists(root / "old.txt"));
}

// A file emptied by an open (create over it, or a truncating long-name open) reads as empty
// through a handle that read it before.
TEST_F(DosTest, AFileEmptiedByAnOpenReadsEmptyThroughOtherHandles) {
    struct Case {
        const char* what;
        bool classicCreate;
    };
    const Case cases[] = {{"create over it", true}, {"long-name open that truncates", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteHost("SHARED.TXT", "0123456789");
        WORD reader = Open("D:\\SHARED.TXT", 0);
        ASSERT_NE(reader, 0xFFFF);
        char buf[8] = {};
        EXPECT_EQ(Read(reader, buf, 2).ax, 2);
        WORD emptier;
        if (c.classicCreate) {
            emptier = Create("D:\\SHARED.TXT");
        } else {
            DOSREGS o = LongOpen("D:\\SHARED.TXT", 0x0001, 0x0002);
            ASSERT_EQ(o.carry, 0);
            EXPECT_EQ(o.cx, 3);  // truncated
            emptier = o.ax;
        }
        Close(emptier);
        EXPECT_EQ(Read(reader, buf, 2).ax, 0);
        Seek(reader, 0, 0);
        EXPECT_EQ(Read(reader, buf, 4).ax, 0);
        Close(reader);
    }
}

TEST_F(DosTest, OpenErrors) {
    fs::create_directories(root / "DIR");
    WriteHost("RO.TXT", "x");
    fs::permissions(root / "RO.TXT", fs::perms::owner_read);
    struct Case {
        const char* path;
        BYTE access;
        WORD code;
    } cases[] = {
        {"D:\\ABSENT.TXT", 0, 2},     {"D:\\NODIR\\FILE.TXT", 0, 3}, {"D:\\DIR", 0, 5},
        {"Q:\\FILE.TXT", 0, 3},        // an unmapped drive
        {"D:\\..\\ESCAPE.TXT", 0, 3},  // nothing above a drive's root
        {"D:\\A*.TXT", 0, 2},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    if (geteuid() != 0) all.push_back({"D:\\RO.TXT", 2, 5});  // root may write anything
    for (const Case& c : all) {
        DOSREGS r = Regs((WORD)(0x3D00 | c.access));
        r.ds = const_cast<char*>(c.path);
        DOS3Call(r);
        EXPECT_EQ(r.carry, 1) << c.path;
        EXPECT_EQ(r.ax, c.code) << c.path;
    }
    DOSREGS r = Regs(0x3D03);  // access 3 does not exist
    r.ds = const_cast<char*>("D:\\RO.TXT");
    DOS3Call(r);
    EXPECT_EQ(r.ax, 12);
}

TEST_F(DosTest, AccessModesAreEnforced) {
    WriteHost("F.TXT", "abc");
    WORD ro = Open("D:\\F.TXT", 0);
    DOSREGS w = Write(ro, "x");
    EXPECT_EQ(w.carry, 1);
    EXPECT_EQ(w.ax, 5);
    WORD wo = Open("D:\\F.TXT", 1);
    char c;
    DOSREGS r = Read(wo, &c, 1);
    EXPECT_EQ(r.carry, 1);
    EXPECT_EQ(r.ax, 5);
    Close(ro);
    Close(wo);
}

TEST_F(DosTest, CloseTwiceIsABadHandle) {
    WORD h = Create("D:\\C.TXT");
    EXPECT_EQ(Close(h).carry, 0);
    DOSREGS r = Close(h);
    EXPECT_EQ(r.carry, 1);
    EXPECT_EQ(r.ax, 6);
    r = Read(h, nullptr, 0);
    EXPECT_EQ(r.ax, 6);
}

TEST_F(DosTest, HandleLimit) {
    w16::SetHandleLimit(8);  // 5, 6 and 7 are free
    std::vector<WORD> got;
    for (int k = 0; k < 3; ++k) {
        std::string name = Numbered("D:\\H", k);
        got.push_back(Create(name.c_str()));
    }
    EXPECT_EQ(got, (std::vector<WORD>{5, 6, 7}));
    DOSREGS r = Regs(0x3C00);
    r.ds = const_cast<char*>("D:\\ONEMORE");
    DOS3Call(r);
    EXPECT_EQ(r.carry, 1);
    EXPECT_EQ(r.ax, 4);
    EXPECT_FALSE(fs::exists(root / "ONEMORE"));  // nothing created without a handle
    Close(6);
    EXPECT_EQ(Create("D:\\AGAIN"), 6);
}

TEST_F(DosTest, LongOpenActions) {
    struct Case {
        bool present;
        WORD action;
        WORD carry, result;  // result: the action taken, or the error code
        const char* after;   // the file's contents afterwards (nullptr: absent)
    } cases[] = {
        {true, 0x01, 0, 1, "keep"},   {false, 0x01, 1, 2, nullptr}, {true, 0x02, 0, 3, ""},
        {false, 0x02, 1, 2, nullptr}, {true, 0x11, 0, 1, "keep"},   {false, 0x11, 0, 2, ""},
        {true, 0x12, 0, 3, ""},       {false, 0x12, 0, 2, ""},      {true, 0x10, 1, 80, "keep"},
        {false, 0x10, 0, 2, ""},      {true, 0x00, 1, 1, "keep"},
    };
    for (const Case& c : cases) {
        fs::remove(root / "Long Name.txt");
        if (c.present) WriteHost("Long Name.txt", "keep");
        DOSREGS r = LongOpen("D:\\long name.TXT", 0x0042, c.action);
        EXPECT_EQ(r.carry, c.carry) << c.action;
        if (c.carry) {
            EXPECT_EQ(r.ax, c.result) << c.action;
        } else {
            EXPECT_EQ(r.cx, c.result) << c.action;
            Close(r.ax);
        }
        // A new file keeps the name as given; an existing one is found without case.
        fs::path p = root / (c.present ? "Long Name.txt" : "long name.TXT");
        if (c.after) {
            EXPECT_EQ(ReadHost(p.filename().string()), c.after) << c.action;
        } else {
            EXPECT_FALSE(fs::exists(p)) << c.action;
        }
        fs::remove(root / "long name.TXT");
    }
}

// A file written in small pieces goes to the host in whole gatherings of 64 KiB (the last one
// shorter), never a piece of its own in between, and arrives byte for byte.
TEST_F(DosTest, SmallWritesGoToTheHostInWholePieces) {
    struct statvfs vfs;
    ASSERT_EQ(statvfs(root.c_str(), &vfs), 0);
    if ((uint64_t)vfs.f_bavail * vfs.f_frsize < (256ull << 20))
        GTEST_SKIP() << "too little free space to gather";
    const size_t kPiece = 2048, kSize = 200 * 1024 + 100;
    std::string data(kSize, 0);
    for (size_t i = 0; i < kSize; ++i) data[i] = (char)(i * 7 + i / 251);
    WORD h = Create("D:\\PIECES.BIN");
    const uint64_t before = w16::dos::HostWrites();
    for (size_t at = 0; at < kSize; at += kPiece) {
        DOSREGS w = Write(h, data.substr(at, kPiece));
        ASSERT_EQ(w.carry, 0);
        ASSERT_EQ(w.ax, std::min(kPiece, kSize - at));
    }
    EXPECT_EQ(Close(h).carry, 0);
    EXPECT_EQ(w16::dos::HostWrites() - before, (kSize + 65535) / 65536);
    EXPECT_EQ(ReadHost("PIECES.BIN"), data);
}

TEST_F(DosTest, DriveFullAfterSomeBytes) {
    w16::SetDriveFullAfter('D', 10);
    WORD h = Create("D:\\FULL.BIN");
    DOSREGS w = Write(h, "123456");
    EXPECT_EQ(w.carry, 0);
    EXPECT_EQ(w.ax, 6);
    w = Write(h, "abcdef");
    EXPECT_EQ(w.carry, 0);  // a full disk is a short count, not a failure
    EXPECT_EQ(w.ax, 4);
    w = Write(h, "more");
    EXPECT_EQ(w.carry, 0);
    EXPECT_EQ(w.ax, 0);
    Close(h);
    EXPECT_EQ(ReadHost("FULL.BIN"), "123456abcd");
    w16::ClearDosFaults();
    h = Open("D:\\FULL.BIN", 1);
    EXPECT_EQ(Write(h, "again").ax, 5);
    Close(h);
}

TEST_F(DosTest, NthReadFails) {
    WriteHost("R.BIN", "abcdef");
    WORD h = Open("D:\\R.BIN", 0);
    w16::FailNthRead(2);
    char buf[2];
    EXPECT_EQ(Read(h, buf, 2).carry, 0);
    DOSREGS r = Read(h, buf, 2);
    EXPECT_EQ(r.carry, 1);
    EXPECT_EQ(r.ax, 30);
    r = Read(h, buf, 2);  // one read fails, the next ones work
    EXPECT_EQ(r.carry, 0);
    EXPECT_EQ(r.ax, 2);
    Close(h);
}

TEST_F(DosTest, SetTimeLandsOnTheHostFileAsLocalTime) {
    WORD h = Create("D:\\STAMP.TXT");
    Write(h, "data");
    // 2021-06-15 13:45:30
    WORD date = (WORD)(((2021 - 1980) << 9) | (6 << 5) | 15);
    WORD time = (WORD)((13 << 11) | (45 << 5) | (30 / 2));
    DOSREGS r = Regs(0x5701);
    r.bx = h;
    r.cx = time;
    r.dx = date;
    DosInt21(r);
    EXPECT_EQ(r.carry, 0);
    Write(h, "more");  // written after the stamp: the stamp still holds once closed
    Close(h);
    struct stat st;
    ASSERT_EQ(stat((root / "STAMP.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, support::LocalTime(2021, 6, 15, 13, 45, 30));

    h = Open("D:\\STAMP.TXT", 0);
    r = Regs(0x5700);
    r.bx = h;
    DOS3Call(r);
    EXPECT_EQ(r.cx, time);
    EXPECT_EQ(r.dx, date);
    Close(h);
    r = Regs(0x5701);
    r.bx = h;
    DOS3Call(r);
    EXPECT_EQ(r.carry, 1);
    EXPECT_EQ(r.ax, 6);
}

// File times are converted without asking mktime each time; the answers must be mktime's in
// every zone, across changes of offset (a skipped hour, a repeated one, a half-hour change)
// and for fields out of range.
TEST(DosTimes, EveryDosTimeConvertsAsMktimeDoesIt) {
    const char* old = getenv("TZ");
    const std::string saved = old ? old : "";
    auto dosDate = [](int y, int m, int d) { return (WORD)(((y - 1980) << 9) | (m << 5) | d); };
    auto viaMktime = [](WORD date, WORD time) {
        struct tm tm = w16::dos::DosFields(date, time);
        return mktime(&tm);
    };
    for (const char* zone : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0",
                             "LHST-10:30LHDT-11,M10.1.0,M4.1.0", "NZST-12NZDT,M9.5.0,M4.1.0/3"}) {
        setenv("TZ", zone, 1);
        tzset();
        std::vector<std::pair<WORD, WORD>> times;
        for (int month : {3, 4, 9, 10, 11})
            for (int day = 1; day <= 31; day += (month == 4 || month == 9) ? 6 : 1)
                for (int minutes = 0; minutes < 24 * 60; minutes += 15)
                    times.push_back({dosDate(2024, month, day),
                                     (WORD)(((minutes / 60) << 11) | ((minutes % 60) << 5) | 7)});
        // Fields out of range: month 0 and 13, day 0 and 31 of a short month, hour 24 to 31,
        // minute 60 to 63, seconds 60 and 62; the first and last DOS days.
        for (WORD bad : {dosDate(2024, 0, 5), dosDate(2024, 13, 5), dosDate(2024, 2, 0), dosDate(2024, 2, 31),
                         dosDate(1980, 1, 1), dosDate(2107, 12, 31)})
            for (WORD t : {(WORD)0, (WORD)((24 << 11) | 1), (WORD)((31 << 11) | (63 << 5) | 31),
                           (WORD)((12 << 11) | (60 << 5)), (WORD)((23 << 11) | (59 << 5) | 30)})
                times.push_back({bad, t});
        for (auto [date, time] : times) {
            time_t want = viaMktime(date, time);
            ASSERT_EQ(w16::dos::FromDosDateTime(date, time), want)
                << zone << " date " << date << " time " << time;
        }
    }
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(DosTest, NewFilesHaveNoExecuteBit) {
    Close(Create("D:\\PROG.EXE"));
    auto perms = fs::status(root / "PROG.EXE").permissions();
    EXPECT_EQ(perms & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec),
              fs::perms::none);
}
