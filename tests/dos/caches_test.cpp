// What the machine keeps between calls must never hide the host as it is: files and folders
// changed, made, removed, renamed or replaced behind the machine's back between two calls,
// names found without case after the machine made them, short names after the machine added
// names, gathered writes seen through every handle and on the host when it matters, and the
// full-drive fault at the very byte. Each case runs without watching folders, with folders
// watched from the first call that asks about them, and watched as the machine has it (once
// a folder has been asked about a few times, so that what was kept before and after counts),
// the last also with the reports read at every call instead of when the host shows one.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

#include "dos/dos_fixture.h"
#include "platform/dos/dos_internal.h"

namespace {

// ReadingAlways: watched as usual, the reports read at every call instead of when the host
// shows that one came in.
enum class Watching { Off, FromFirstAsk, AsUsual, ReadingAlways };

class CacheTest : public DosTest, public ::testing::WithParamInterface<Watching> {
protected:
    void SetUp() override {
        DosTest::SetUp();
        w16::dos::SetWatching(GetParam() != Watching::Off);
        w16::dos::SetChangeRing(GetParam() != Watching::ReadingAlways);
        w16::dos::SetAsksBeforeWatching(GetParam() == Watching::FromFirstAsk ? 1 : 0);
    }
    void TearDown() override {
        w16::dos::SetAfterWatchRead(nullptr);
        w16::dos::SetAsksBeforeWatching(0);
        DosTest::TearDown();
        w16::dos::SetChangeRing(true);
        w16::dos::SetWatching(true);
    }

    // Long-name find-first of a plain name, closed at once: 0 when found, with its find data
    // in `rec` (times in `format`), else the code.
    WORD FindData(const char* path, WORD attrs, BYTE* rec, WORD format = 0) {
        DOSREGS r = LongFindFirst(path, attrs, rec, format);
        if (r.carry) return r.ax;
        DOSREGS c = Regs(0x71A1);
        c.bx = r.ax;
        DOS3Call(c);
        return 0;
    }
    // The write time a folder search finds (100 ns since 1601), the same in several searches
    // in a row; and the one the host has for that folder.
    uint64_t FoundWriteTime(const char* path) {
        uint64_t t = 0;
        for (int i = 0; i < 3; ++i) {
            BYTE rec[318] = {};
            EXPECT_EQ(FindData(path, 0x10, rec), 0) << path;
            uint64_t got = 0;
            for (int b = 7; b >= 0; --b) got = got << 8 | rec[20 + b];
            if (i) { EXPECT_EQ(got, t) << path; }
            t = got;
        }
        return t;
    }
    uint64_t HostWriteTime(const fs::path& folder) {
        struct stat st {};
        EXPECT_EQ(stat(folder.c_str(), &st), 0) << folder;
        return ((uint64_t)st.st_mtim.tv_sec + 11644473600ULL) * 10000000ULL +
               (uint64_t)st.st_mtim.tv_nsec / 100;
    }
    WORD Probe(const char* path, WORD attrs = 0x10, std::string* name = nullptr) {
        BYTE rec[318] = {};
        WORD code = FindData(path, attrs, rec);
        if (code == 0 && name) *name = reinterpret_cast<char*>(rec + 44);
        return code;
    }
    WORD MakeDir(const char* path) {
        DOSREGS r = PathCall(0x7139, path);
        return r.carry ? r.ax : 0;
    }
    std::string ShortForm(const char* path) {
        char out[260] = {};
        DOSREGS r = Regs(0x7160);
        r.cx = 1;
        r.ds = const_cast<char*>(path);
        r.es = out;
        r.carry = 1;
        DOS3Call(r);
        return r.carry ? "<fail>" : out;
    }
    // Creates (or empties) a file through the long-name open and writes data into it.
    void Put(const char* path, const std::string& data) {
        DOSREGS r = LongOpen(path, 0x0042, 0x12);
        ASSERT_EQ(r.carry, 0) << path << " code " << r.ax;
        if (!data.empty()) { EXPECT_EQ(Write(r.ax, data).ax, data.size()); }
        Close(r.ax);
    }
    std::string Get(const char* path) {
        DOSREGS r = LongOpen(path, 0x0040, 0x01);
        if (r.carry) return "<fail " + std::to_string(r.ax) + ">";
        std::string out;
        char buf[512];
        for (;;) {
            DOSREGS g = Read(r.ax, buf, sizeof buf);
            if (g.carry || g.ax == 0) break;
            out.append(buf, g.ax);
        }
        Close(r.ax);
        return out;
    }
};

INSTANTIATE_TEST_SUITE_P(Watching, CacheTest,
                         ::testing::Values(Watching::Off, Watching::FromFirstAsk, Watching::AsUsual,
                                           Watching::ReadingAlways),
                         [](const auto& info) {
                             return info.param == Watching::Off            ? "unwatched"
                                    : info.param == Watching::FromFirstAsk ? "watched"
                                    : info.param == Watching::AsUsual      ? "watchedlater"
                                                                           : "readingalways";
                         });

TEST_P(CacheTest, FilesChangedOrRemovedBehindTheMachine) {
    EXPECT_EQ(LongOpen("D:\\Dir\\a.txt", 0x0042, 0x12).ax, 3);  // no folder yet: refused
    EXPECT_EQ(MakeDir("D:\\Dir"), 0);
    Put("D:\\Dir\\a.txt", "first");
    EXPECT_EQ(Get("d:\\dir\\A.TXT"), "first");
    EXPECT_EQ(Probe("D:\\Dir\\a.txt"), 0);
    WriteHost("Dir/a.txt", "second");  // rewritten by another program
    EXPECT_EQ(Get("D:\\Dir\\a.txt"), "second");
    fs::remove(root / "Dir/a.txt");
    EXPECT_EQ(Get("D:\\Dir\\a.txt"), "<fail 2>");
    EXPECT_EQ(Probe("D:\\Dir\\a.txt"), 2);
    WriteHost("Dir/A.TXT", "upper");  // back, in another case
    EXPECT_EQ(Get("D:\\Dir\\a.txt"), "upper");
    std::string name;
    EXPECT_EQ(Probe("D:\\Dir\\a.txt", 0x10, &name), 0);
    EXPECT_EQ(name, "A.TXT");
    // A name made beside it in the case asked for is an exact match and comes first.
    WriteHost("Dir/a.txt", "exact");
    EXPECT_EQ(Get("D:\\Dir\\a.txt"), "exact");
    EXPECT_EQ(Get("D:\\Dir\\A.TXT"), "upper");
}

// Another program writes in a watched folder whenever this one reads what the host reported
// (as a tracer logging into that folder does), each time more than one read takes: the
// reports never run dry, and every call must still end, with what is on the host.
TEST_P(CacheTest, ReportsThatNeverRunDryStopNoCall) {
    EXPECT_EQ(MakeDir("D:\\Dir"), 0);
    Put("D:\\Dir\\a.txt", "first");
    // Two logs with names of the longest kind, written in turn (reports of the same name in a
    // row are merged into one): 64 reports of 272 bytes, more than a read of 16 KiB holds.
    static int logs[2];
    for (int k = 0; k < 2; ++k) {
        logs[k] = open((root / "Dir" / std::string(255, (char)('a' + k))).c_str(),
                       O_WRONLY | O_CREAT | O_APPEND, 0644);
        ASSERT_GE(logs[k], 0);
    }
    w16::dos::SetAfterWatchRead([] {
        for (int k = 0; k < 64; ++k) EXPECT_EQ(write(logs[k % 2], "x", 1), 1);
    });
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Get("D:\\Dir\\a.txt"), "first");
        EXPECT_EQ(Probe("D:\\Dir\\a.txt"), 0);
    }
    WriteHost("Dir/b.txt", "made meanwhile");
    EXPECT_EQ(Get("D:\\Dir\\b.txt"), "made meanwhile");
    w16::dos::SetAfterWatchRead(nullptr);
    for (int fd : logs) close(fd);
}

// Another process makes a name while this one asks for it again and again and makes no
// other call to the host: the machine must still see it come.
TEST_P(CacheTest, ANameMadeByAnotherProcessMeanwhileIsSeen) {
    EXPECT_EQ(MakeDir("D:\\Dir"), 0);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Probe("D:\\Dir\\late.txt", 0), 2);
    const std::string late = root / "Dir/late.txt";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        usleep(20000);
        close(open(late.c_str(), O_CREAT | O_WRONLY, 0644));
        _exit(0);
    }
    timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    bool seen = false;
    for (now = start; !seen && now.tv_sec - start.tv_sec < 10; clock_gettime(CLOCK_MONOTONIC, &now))
        seen = Probe("D:\\Dir\\late.txt", 0) == 0;
    EXPECT_TRUE(seen);
    int status = 0;
    waitpid(child, &status, 0);
}

// A fresh machine removes the old one's watches but keeps the host's report queue: what
// another program changes then, before and after the new machine watches again, is seen.
TEST_P(CacheTest, AFreshMachineReliesOnNoWatchOfTheOldOne) {
    EXPECT_EQ(MakeDir("D:\\Dir"), 0);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Probe("D:\\Dir\\a.txt", 0), 2);
    w16::ResetMachine();
    w16::MapDrive('D', root.string());
    WriteHost("Dir/a.txt", "made while no machine looked");
    EXPECT_EQ(Probe("D:\\Dir\\a.txt", 0), 0);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Probe("D:\\Dir\\b.txt", 0), 2);
    WriteHost("Dir/b.txt", "made after");
    EXPECT_EQ(Probe("D:\\Dir\\b.txt", 0), 0);
    ASSERT_EQ(unlink((root / "Dir/a.txt").c_str()), 0);
    EXPECT_EQ(Probe("D:\\Dir\\a.txt", 0), 2);
}

// A folder the machine keeps filling: a name another program makes or removes between two
// creations, in any mix of case, is what a creation that must not replace anything meets.
TEST_P(CacheTest, NamesMadeOrRemovedBehindTheMachineWhileItFillsAFolder) {
    EXPECT_EQ(MakeDir("D:\\Fill"), 0);
    auto createNew = [&](const std::string& path) {
        DOSREGS r = LongOpen(path.c_str(), 0x0042, 0x10);  // create, fail if it exists
        if (r.carry) return (int)r.ax;
        Close(r.ax);
        return 0;
    };
    for (int i = 0; i < 12; ++i) ASSERT_EQ(createNew(Numbered("D:\\Fill\\f", i, ".txt")), 0);
    WriteHost("Fill/LATE.TXT", "theirs");
    EXPECT_EQ(createNew("D:\\Fill\\late.txt"), 80);
    EXPECT_FALSE(fs::exists(root / "Fill" / "late.txt"));
    WriteHost("Fill/exact.txt", "theirs");
    EXPECT_EQ(createNew("D:\\Fill\\exact.txt"), 80);
    EXPECT_EQ(ReadHost("Fill/exact.txt"), "theirs");
    for (int i = 12; i < 16; ++i) ASSERT_EQ(createNew(Numbered("D:\\Fill\\f", i, ".txt")), 0);
    fs::remove(root / "Fill" / "f3.txt");
    EXPECT_EQ(createNew("D:\\Fill\\F3.TXT"), 0);
    EXPECT_TRUE(fs::exists(root / "Fill" / "F3.TXT"));
    EXPECT_EQ(createNew("D:\\Fill\\f3.txt"), 80);
}

TEST_P(CacheTest, FoldersMadeRemovedRenamedOrReplacedBehindTheMachine) {
    EXPECT_EQ(Probe("D:\\Out"), 2);
    fs::create_directories(root / "Out/Sub");  // made by another program
    EXPECT_EQ(Probe("D:\\Out"), 0);
    EXPECT_EQ(Probe("D:\\OUT\\SUB"), 0);
    EXPECT_EQ(MakeDir("D:\\Out\\Sub"), 5);  // there already: access denied
    Put("D:\\Out\\Sub\\f.txt", "1");
    // Removed: not found any more, and made again as if new.
    fs::remove_all(root / "Out");
    EXPECT_EQ(Probe("D:\\Out\\Sub"), 3);
    EXPECT_EQ(Probe("D:\\Out"), 2);
    EXPECT_EQ(LongOpen("D:\\Out\\Sub\\f.txt", 0x0042, 0x12).ax, 3);
    EXPECT_EQ(MakeDir("D:\\Out"), 0);
    EXPECT_EQ(MakeDir("D:\\Out\\Sub"), 0);
    Put("D:\\Out\\Sub\\f.txt", "2");
    EXPECT_EQ(ReadHost("Out/Sub/f.txt"), "2");
    // Renamed: the old name leads nowhere, the new one to the same files.
    fs::rename(root / "Out", root / "Moved");
    EXPECT_EQ(Probe("D:\\Out\\Sub"), 3);
    EXPECT_EQ(Get("D:\\Moved\\Sub\\f.txt"), "2");
    // Replaced by a file of that name, then by a folder again.
    fs::remove_all(root / "Moved");
    WriteHost("Moved", "now a file");
    EXPECT_EQ(Probe("D:\\Moved\\Sub"), 3);
    EXPECT_EQ(LongOpen("D:\\Moved\\x.txt", 0x0042, 0x12).ax, 3);
    fs::remove(root / "Moved");
    fs::create_directories(root / "Moved/Sub");
    Put("D:\\Moved\\Sub\\g.txt", "3");
    EXPECT_EQ(ReadHost("Moved/Sub/g.txt"), "3");
}

// Folders the machine makes in a folder it watches are watched from the first ask on (they
// are empty, and a writer fills them): what another program makes in one before that first
// ask, or makes or removes there later, is still seen.
TEST_P(CacheTest, NamesMadeBehindTheMachineInFoldersItMade) {
    ASSERT_EQ(MakeDir("D:\\Top"), 0);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(Probe("D:\\Top"), 0);
    for (int k = 0; k < 3; ++k) {
        const std::string dir = Numbered("D:\\Top\\new", k), host = Numbered("Top/new", k);
        ASSERT_EQ(MakeDir(dir.c_str()), 0);
        WriteHost(host + "/early.txt", "e");
        ASSERT_EQ(Probe(dir.c_str()), 0);
        if (GetParam() != Watching::Off) { EXPECT_TRUE(w16::dos::Watched((root / host).string())); }
        EXPECT_EQ(Probe((dir + "\\early.txt").c_str(), 0), 0);
        Put((dir + "\\mine.txt").c_str(), "m");
        WriteHost(host + "/theirs.txt", "t");
        EXPECT_EQ(Probe((dir + "\\theirs.txt").c_str(), 0), 0);
        fs::remove(root / host / "early.txt");
        EXPECT_EQ(Probe((dir + "\\early.txt").c_str(), 0), 2);
        EXPECT_EQ(Get((dir + "\\mine.txt").c_str()), "m");
        EXPECT_EQ(Get((dir + "\\theirs.txt").c_str()), "t");
    }
}

// A folder the machine made is known to be empty only while nothing happens to it: another
// program that replaces it, or moves a folder of names into its place, before the machine
// looks into it is seen.
TEST_P(CacheTest, AFolderTheMachineMadeReplacedBeforeItIsUsed) {
    ASSERT_EQ(MakeDir("D:\\Top"), 0);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(Probe("D:\\Top"), 0);
    ASSERT_EQ(MakeDir("D:\\Top\\gone"), 0);
    fs::remove(root / "Top/gone");
    fs::create_directories(root / "Top/gone");
    WriteHost("Top/gone/a.txt", "a");
    EXPECT_EQ(Get("D:\\Top\\gone\\a.txt"), "a");
    ASSERT_EQ(MakeDir("D:\\Top\\moved"), 0);
    fs::create_directories(root / "elsewhere");
    WriteHost("elsewhere/b.txt", "b");
    fs::remove(root / "Top/moved");
    fs::rename(root / "elsewhere", root / "Top/moved");
    EXPECT_EQ(Probe("D:\\Top\\moved\\B.TXT", 0), 0);
    Put("D:\\Top\\moved\\c.txt", "c");
    EXPECT_EQ(ReadHost("Top/moved/c.txt"), "c");
    EXPECT_EQ(Get("D:\\Top\\moved\\b.txt"), "b");
}

TEST_P(CacheTest, ALinkOnThePathPointedElsewhere) {
    fs::create_directories(root / "a/inner");
    fs::create_directories(root / "b/inner");
    WriteHost("a/inner/f.txt", "from a");
    WriteHost("b/inner/f.txt", "from b");
    fs::create_directory_symlink("a", root / "link");
    EXPECT_EQ(Get("D:\\link\\inner\\f.txt"), "from a");
    EXPECT_EQ(Probe("D:\\link\\inner"), 0);
    fs::remove(root / "link");
    fs::create_directory_symlink("b", root / "link");
    EXPECT_EQ(Get("D:\\link\\inner\\f.txt"), "from b");
    Put("D:\\link\\inner\\new.txt", "n");
    EXPECT_EQ(ReadHost("b/inner/new.txt"), "n");
}

TEST_P(CacheTest, NamesTheMachineMadeAreFoundInAnyCase) {
    EXPECT_EQ(MakeDir("D:\\Program Files"), 0);
    EXPECT_EQ(MakeDir("D:\\PROGRAM FILES\\Sub Dir"), 0);
    Put("D:\\program files\\sub dir\\Read Me.txt", "r");
    EXPECT_EQ(Get("D:\\PROGRA~1\\SUBDIR~1\\README~1.TXT"), "r");
    EXPECT_EQ(Get("d:\\Program Files\\SUB DIR\\read me.TXT"), "r");
    EXPECT_EQ(ReadHost("Program Files/Sub Dir/Read Me.txt"), "r");
    // Made in another case than asked for later: the same file, not a second one.
    Put("D:\\PROGRAM FILES\\SUB DIR\\READ ME.TXT", "again");
    EXPECT_EQ(ReadHost("Program Files/Sub Dir/Read Me.txt"), "again");
    EXPECT_FALSE(fs::exists(root / "Program Files/Sub Dir/READ ME.TXT"));
    // The classic create makes an 8.3 name that the long name finds.
    Create("D:\\PROGRA~1\\short.txt");
    EXPECT_TRUE(fs::exists(root / "Program Files/SHORT.TXT"));
    EXPECT_EQ(Probe("D:\\Program Files\\Short.Txt"), 0);
}

TEST_P(CacheTest, ShortNamesStayThoseOfTheFolderAsItIsNow) {
    // Names made one after another, some of them sorting before those already there, some
    // sharing an alias's stem, some plain 8.3 names that an alias could have taken.
    const char* made[] = {
        "Long Document.txt",     "Long Drawing.txt",    "A Long Document.txt", "LONGDO~1.TXT",
        "long document.TXT.bak", "Zebra Long Name.txt", "Longdocument.txt",    "lo.txt",
        "LONGDO~2.TXT",          "Long Dog.txt",
    };
    std::vector<std::string> paths;
    for (const char* m : made) {
        std::string path = std::string("D:\\") + m;
        paths.push_back(path);
        Put(path.c_str(), m);
        std::map<std::string, std::string> seen;
        for (const std::string& p : paths) seen[p] = ShortForm(p.c_str());
        // A machine that never saw the folder before gives the same short names.
        w16::dos::ForgetFolders();
        w16::dos::ForgetWalks();
        w16::dos::ForgetProbes();
        for (const std::string& p : paths) EXPECT_EQ(seen[p], ShortForm(p.c_str())) << m << ": " << p;
    }
    // Every file is reached through its short name.
    // (A plain name that was some file's alias when it was made opened that file, as the
    // one name space of long and short names has it, so only the paths themselves are known.)
    for (const std::string& p : paths)
        EXPECT_EQ(Get(ShortForm(p.c_str()).c_str()), Get(p.c_str())) << p << " -> " << ShortForm(p.c_str());
}

// Many names of a few alias stems, made in an order unlike host order, files and folders:
// the aliases renumbered as names come in are those of a folder read afresh, also where the
// bases differ only past their sixth character, where plain 8.3 names take numbers, and
// where a stem runs out of one-digit numbers.
TEST_P(CacheTest, AliasesRenumberedAsNamesComeInAreThoseOfTheFolderReadAfresh) {
    std::vector<std::string> made;
    for (int i = 0; i < 12; ++i) made.push_back(Numbered("libpkgconf-", (i * 7) % 12));
    for (int i = 0; i < 5; ++i) made.push_back(Numbered("LibPkgXtra ", (i * 3) % 5, ".txt"));
    for (int i = 0; i < 6; ++i) made.push_back(Numbered("libpkgXtra", 5 - i, ".txt"));
    for (int i = 0; i < 4; ++i) made.push_back(Numbered("Zeta Folder ", (i * 3) % 4));
    std::rotate(made.begin(), made.begin() + 9, made.end());
    // Plain names that aliases would take, made before those aliases are there (after, the
    // names would be the aliases' own).
    made.insert(made.begin() + 1, {"LIBPKG~3", "libpkg~5.txt"});
    ASSERT_EQ(MakeDir("D:\\Kinds"), 0);
    std::vector<std::string> paths;
    for (size_t i = 0; i < made.size(); ++i) {
        const std::string path = "D:\\Kinds\\" + made[i];
        paths.push_back(path);
        if (i % 3 == 0)
            ASSERT_EQ(MakeDir(path.c_str()), 0) << path;
        else
            Put(path.c_str(), made[i]);
        std::map<std::string, std::string> seen;
        for (const std::string& p : paths) seen[p] = ShortForm(p.c_str());
        w16::dos::ForgetFolders();
        w16::dos::ForgetWalks();
        w16::dos::ForgetProbes();
        for (const std::string& p : paths) EXPECT_EQ(seen[p], ShortForm(p.c_str())) << made[i] << ": " << p;
    }
    for (const std::string& p : paths) EXPECT_EQ(Probe(ShortForm(p.c_str()).c_str(), 0x10), 0) << p;
}

TEST_P(CacheTest, FolderSearchesAfterChangesInTheFolderSearched) {
    fs::create_directories(root / "sub");
    std::string name;
    EXPECT_EQ(Probe("D:\\SUB", 0x10, &name), 0);
    EXPECT_EQ(name, "sub");
    // Another mix of case that sorts first is the one a search for the name gives.
    fs::create_directories(root / "SUB");
    EXPECT_EQ(Probe("D:\\SUB", 0x10, &name), 0);
    // Unwatched (or where the host gives no watch), a search is kept while the folder it
    // found is there: either name is sound.
    if (w16::dos::Watched(root.string()))
        EXPECT_EQ(name, "SUB");
    else
        EXPECT_TRUE(name == "SUB" || name == "sub") << name;
    fs::remove(root / "SUB");
    EXPECT_EQ(Probe("D:\\SUB", 0x10, &name), 0);
    EXPECT_EQ(name, "sub");
    // The folder's own time, as the host has it now: after another program set it, after
    // the machine made a name in it, and after it was set again.
    auto folderTime = [&] {
        BYTE rec[318] = {};
        EXPECT_EQ(FindData("D:\\sub", 0x10, rec, 1), 0);  // DOS date and time
        return (uint32_t)(rec[20] | (rec[21] << 8)) | (uint32_t)(rec[22] | (rec[23] << 8)) << 16;
    };
    auto hostTime = [&] {
        struct stat st {};
        EXPECT_EQ(stat((root / "sub").c_str(), &st), 0);
        WORD date, time;
        w16::dos::ToDosDateTime(st.st_mtime, &date, &time);
        return (uint32_t)time | (uint32_t)date << 16;
    };
    // The same in file times.
    auto folderFileTime = [&] { return FoundWriteTime("D:\\sub"); };
    auto hostFileTime = [&] { return HostWriteTime(root / "sub"); };
    timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (root / "sub").c_str(), times, 0), 0);
    WORD date, time;
    w16::dos::ToDosDateTime(1000000000, &date, &time);
    EXPECT_EQ(folderTime(), (uint32_t)time | (uint32_t)date << 16);
    EXPECT_EQ(folderFileTime(), hostFileTime());
    Put("D:\\sub\\new.txt", "n");
    EXPECT_NE(folderTime(), (uint32_t)time | (uint32_t)date << 16);
    EXPECT_EQ(folderTime(), hostTime());
    EXPECT_EQ(folderFileTime(), hostFileTime());
    ASSERT_EQ(utimensat(AT_FDCWD, (root / "sub").c_str(), times, 0), 0);
    EXPECT_EQ(folderFileTime(), hostFileTime());
    EXPECT_EQ(folderTime(), (uint32_t)time | (uint32_t)date << 16);
    // Read-only set by another program: the attributes as they are now.
    auto folderAttrs = [&] {
        BYTE rec[318] = {};
        EXPECT_EQ(FindData("D:\\sub", 0x10, rec), 0);
        return rec[0];
    };
    EXPECT_EQ(folderAttrs() & 0x01, 0);
    fs::permissions(root / "sub", fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_EQ(folderAttrs() & 0x01, 0x01);
    fs::permissions(root / "sub", fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(folderAttrs() & 0x01, 0);
    // Another program writes into a file of the folder: the file's size and time as they are
    // now, and the folder's as before.
    const uint64_t before = folderFileTime();
    auto fileSize = [&] {
        BYTE rec[318] = {};
        EXPECT_EQ(FindData("D:\\sub\\new.txt", 0, rec), 0);
        return rec[32] | rec[33] << 8;
    };
    EXPECT_EQ(fileSize(), 1);
    WriteHost("sub/new.txt", "longer");
    EXPECT_EQ(fileSize(), 6);
    EXPECT_EQ(folderFileTime(), before);
    EXPECT_EQ(folderFileTime(), hostFileTime());
}

// A folder the machine writes file after file in: the times a search for it finds are those
// the host has for the folder its path leads to now, after each file, after another program
// set them, and after the folder was moved away and another one made in its place.
TEST_P(CacheTest, TheTimesOfAFolderTheMachineWritesFileAfterFileIn) {
    fs::create_directories(root / "out");
    auto put = [&](int n) {
        const std::string path = Numbered("D:\\out\\f", n, ".txt");
        Put(path.c_str(), "data");
    };
    for (int n = 0; n < 6; ++n) {
        put(n);
        EXPECT_EQ(FoundWriteTime("D:\\out"), HostWriteTime(root / "out")) << "after file " << n;
    }
    timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (root / "out").c_str(), times, 0), 0);
    EXPECT_EQ(FoundWriteTime("D:\\out"), HostWriteTime(root / "out"));
    put(6);
    EXPECT_EQ(FoundWriteTime("D:\\out"), HostWriteTime(root / "out"));
    // Moved away, and another folder with other times put where it was.
    fs::rename(root / "out", root / "old");
    fs::create_directories(root / "out");
    ASSERT_EQ(utimensat(AT_FDCWD, (root / "out").c_str(), times, 0), 0);
    EXPECT_EQ(FoundWriteTime("D:\\out"), HostWriteTime(root / "out"));
    EXPECT_NE(HostWriteTime(root / "out"), HostWriteTime(root / "old"));
    put(7);
    EXPECT_EQ(FoundWriteTime("D:\\out"), HostWriteTime(root / "out"));
    EXPECT_TRUE(fs::exists(root / "out" / "f7.txt"));
}

// A drive mapped onto another folder (or unmapped) between two searches: what was found
// under the old folder is not found any more, however often it was asked for before.
TEST_P(CacheTest, FolderSearchesAfterTheDriveIsMappedElsewhere) {
    fs::create_directories(root / "a" / "sub" / "deep");
    fs::create_directories(root / "b" / "other");
    fs::create_directories(root / "c" / "SUB");
    w16::MapDrive('D', (root / "a").string());
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(Probe("D:\\sub"), 0);
        ASSERT_EQ(Probe("D:\\sub\\deep"), 0);
    }
    w16::MapDrive('D', (root / "b").string());
    EXPECT_NE(Probe("D:\\sub"), 0);
    EXPECT_NE(Probe("D:\\sub\\deep"), 0);
    EXPECT_EQ(Probe("D:\\other"), 0);
    // The same name in another case on the new folder: its own name.
    w16::MapDrive('D', (root / "c").string());
    std::string name;
    EXPECT_EQ(Probe("D:\\sub", 0x10, &name), 0);
    EXPECT_EQ(name, "SUB");
    EXPECT_NE(Probe("D:\\sub\\deep"), 0);
    w16::MapDrive('D', "");
    EXPECT_NE(Probe("D:\\sub"), 0);
    EXPECT_NE(Probe("D:\\other"), 0);
}

// A path from the root without a drive letter names a folder of the current drive: after
// a change of drive, the other drive's.
TEST_P(CacheTest, FolderSearchesFromTheRootOfTheCurrentDrive) {
    fs::create_directories(root / "d" / "sub");
    fs::create_directories(root / "e" / "SUB" / "deep");
    w16::MapDrive('D', (root / "d").string());
    w16::MapDrive('E', (root / "e").string());
    auto toDrive = [&](int drive) {
        DOSREGS r = Regs(0x0E00);
        r.dx = (WORD)drive;
        DOS3Call(r);
    };
    std::string name;
    for (int round = 0; round < 3; ++round) {
        toDrive(3);
        for (int i = 0; i < 10; ++i) {
            ASSERT_EQ(Probe("\\sub", 0x10, &name), 0);
            EXPECT_EQ(name, "sub");
            EXPECT_NE(Probe("\\sub\\deep"), 0);
        }
        toDrive(4);
        ASSERT_EQ(Probe("\\sub", 0x10, &name), 0);
        EXPECT_EQ(name, "SUB");
        EXPECT_EQ(Probe("\\sub\\deep"), 0);
    }
}

// Past the bound of folders watched at once, the watches of folders left behind go: what the
// machine knew of those is asked of the host again, and what it knows of the folders it
// works in still sees every change.
TEST_P(CacheTest, FoldersLeftBehindPastTheBoundOfWatches) {
    ASSERT_EQ(MakeDir("D:\\top"), 0);
    ASSERT_EQ(MakeDir("D:\\top\\d0"), 0);
    for (int i = 0; i < 3; ++i) Put(Numbered("D:\\top\\d0\\f", i, ".txt").c_str(), "x");
    EXPECT_EQ(Probe("D:\\top\\d0\\f9.txt", 0), 2);
    const uint64_t made = FoundWriteTime("D:\\top\\d0");
    // Empty folders, so that what the machine keeps of the first one stays kept.
    for (int k = 1; k < 700; ++k) {
        const std::string dir = Numbered("D:\\top\\d", k);
        ASSERT_EQ(MakeDir(dir.c_str()), 0) << dir;
    }
    for (int i = 0; i < 3; ++i) Put(Numbered("D:\\top\\d699\\f", i, ".txt").c_str(), "x");
    // Behind the machine's back: in the first folder, long left behind, in the folder above
    // them all, and in the one being written in.
    timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (root / "top/d0").c_str(), times, 0), 0);
    EXPECT_NE(FoundWriteTime("D:\\top\\d0"), made);
    EXPECT_EQ(FoundWriteTime("D:\\top\\d0"), HostWriteTime(root / "top/d0"));
    WriteHost("top/d0/new.txt", "n");
    fs::remove(root / "top/d0/f1.txt");
    WriteHost("top/other.txt", "o");
    fs::remove(root / "top/d699/f2.txt");
    EXPECT_EQ(Probe("D:\\top\\d0\\new.txt", 0), 0);
    EXPECT_EQ(Probe("D:\\top\\d0\\f1.txt", 0), 2);
    EXPECT_EQ(Probe("D:\\top\\d0\\f0.txt", 0), 0);
    EXPECT_EQ(Probe("D:\\top\\other.txt", 0), 0);
    EXPECT_EQ(Probe("D:\\top\\d699\\f2.txt", 0), 2);
    EXPECT_EQ(Get("D:\\top\\d699\\f1.txt"), "x");
}

TEST_P(CacheTest, ManyFoldersAndManyChangesBetweenTwoCalls) {
    // More folders than the machine watches at once, all of them found again.
    for (int k = 0; k < 600; ++k) {
        std::string path = Numbered("D:\\F", k);
        ASSERT_EQ(MakeDir(path.c_str()), 0) << path;
        ASSERT_EQ(Probe(path.c_str()), 0) << path;
    }
    for (int k = 0; k < 600; k += 37) {
        std::string path = Numbered("D:\\f", k, "\\x.txt");
        Put(path.c_str(), "x");
    }
    // More changes at once than the host reports one by one: all of them are still seen.
    for (int k = 0; k < 600; ++k) fs::remove_all(root / Numbered("F", k));
    for (int k = 0; k < 17000; ++k) {
        std::string name = root / Numbered("n", k);
        close(open(name.c_str(), O_CREAT | O_WRONLY, 0644));
    }
    EXPECT_EQ(Probe("D:\\F0"), 2);
    EXPECT_EQ(Probe("D:\\F599"), 2);
    EXPECT_EQ(Probe("D:\\N16999", 0), 0);
    EXPECT_EQ(MakeDir("D:\\F0"), 0);
    EXPECT_EQ(Probe("D:\\F0"), 0);
}

TEST_P(CacheTest, GatheredWritesAreSeenWhereverTheyAreLookedFor) {
    DOSREGS o = LongOpen("D:\\g.bin", 0x0042, 0x12);
    ASSERT_EQ(o.carry, 0);
    WORD h = o.ax;
    std::string chunk(2048, 'a');
    for (int k = 0; k < 5; ++k) EXPECT_EQ(Write(h, chunk).ax, 2048);
    // Another handle of the same file, opened read-only, reads what was written.
    DOSREGS ro = LongOpen("D:\\g.bin", 0x0040, 0x01);
    ASSERT_EQ(ro.carry, 0);
    char buf[16] = {};
    Seek(ro.ax, 0, 10238);
    EXPECT_EQ(Read(ro.ax, buf, 4).ax, 2);
    EXPECT_EQ(std::string(buf, 2), "aa");
    // Written again through the first handle: the second reads the new bytes.
    Seek(h, 0, 0);
    EXPECT_EQ(Write(h, "XY").ax, 2);
    Seek(ro.ax, 0, 0);
    EXPECT_EQ(Read(ro.ax, buf, 3).ax, 3);
    EXPECT_EQ(std::string(buf, 3), "XYa");
    // The same handle reads back, and the end of the file counts what was gathered.
    Seek(h, 0, 2046);
    EXPECT_EQ(Write(h, std::string(4, 'b')).ax, 4);
    DOSREGS end = Seek(h, 2, 0);
    EXPECT_EQ((end.dx << 16) | end.ax, 10240);
    Seek(h, 0, 2044);
    EXPECT_EQ(Read(h, buf, 8).ax, 8);
    EXPECT_EQ(std::string(buf, 8), "aabbbbaa");
    // A search by path, a new open and a zero-length write all see the file complete.
    Seek(h, 0, 10240);
    EXPECT_EQ(Write(h, "tail").ax, 4);
    BYTE rec[318] = {};
    DOSREGS f = Regs(0x714E);
    f.cx = 0;
    f.ds = const_cast<char*>("D:\\g.bin");
    f.es = rec;
    f.carry = 1;
    DOS3Call(f);
    ASSERT_EQ(f.carry, 0);
    EXPECT_EQ(rec[32] | (rec[33] << 8), 10244);
    Seek(h, 0, 10242);
    EXPECT_EQ(Write(h, "").ax, 0);
    EXPECT_EQ(fs::file_size(root / "g.bin"), 10242u);
    // The time set last is the file's, written bytes and all.
    EXPECT_EQ(Write(h, "zz").ax, 2);
    DOSREGS t = Regs(0x5701);
    t.bx = h;
    t.cx = (12 << 11) | (30 << 5);  // 12:30:00
    t.dx = ((2001 - 1980) << 9) | (2 << 5) | 3;
    DosInt21(t);
    EXPECT_EQ(t.carry, 0);
    Close(h);
    Close(ro.ax);
    EXPECT_EQ(fs::file_size(root / "g.bin"), 10244u);
    struct stat st;
    ASSERT_EQ(stat((root / "g.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, w16::dos::FromDosDateTime(t.dx, t.cx));
    std::string host = ReadHost("g.bin");
    EXPECT_EQ(host.substr(0, 3), "XYa");
    EXPECT_EQ(host.substr(10240), "tazz");
}

TEST_P(CacheTest, AFullDriveShowsAtTheWriteThatDoesNotFit) {
    // 2,048-byte writes, the drive full after 5,000 bytes: the third write comes back with
    // 904 bytes, the fourth with none, and the file holds exactly 5,000 bytes once closed.
    w16::SetDriveFullAfter('D', 5000);
    DOSREGS o = LongOpen("D:\\full.bin", 0x0042, 0x12);
    ASSERT_EQ(o.carry, 0);
    std::string chunk(2048, 'f');
    std::vector<WORD> counts;
    for (int k = 0; k < 4; ++k) {
        DOSREGS w = Write(o.ax, chunk);
        EXPECT_EQ(w.carry, 0);
        counts.push_back(w.ax);
    }
    EXPECT_EQ(counts, (std::vector<WORD>{2048, 2048, 904, 0}));
    Close(o.ax);
    EXPECT_EQ(fs::file_size(root / "full.bin"), 5000u);
    w16::ClearDosFaults();
}

}  // namespace

TEST_P(CacheTest, AFolderOfManyNamesKeepsNoMoreThanTheBound) {
    namespace dos = w16::dos;
    // More names than any folder keeps one by one, some made by the host, some by the machine.
    fs::create_directories(root / "big");
    for (int i = 0; i < 2500; ++i) WriteHost("big/" + Numbered("Host File ", i, ".txt"), "h");
    for (int i = 0; i < 700; ++i) {
        std::string path = "D:\\big\\" + Numbered("Made ", i, ".dat");
        Put(path.c_str(), "m");
        if (i % 100 == 0) { EXPECT_EQ(Probe(path.c_str()), 0) << path; }
    }
    for (int i = 0; i < 8; ++i) {
        std::string dir = "D:\\" + Numbered("other", i);
        ASSERT_EQ(MakeDir(dir.c_str()), 0);
        for (int k = 0; k < 400; ++k) Put((dir + "\\" + Numbered("f", k, ".txt")).c_str(), "o");
    }
    dos::FolderMemory kept = dos::KeptInFolders();
    EXPECT_LE(kept.names, dos::kMaxNamesKept);
    EXPECT_LE(kept.filterBytes, dos::kMaxFiltered * dos::kFilterBytes);

    // What the big folder holds is still found in any case, and what it does not hold is not.
    EXPECT_EQ(Get("D:\\BIG\\HOST FILE 1234.TXT"), "h");
    EXPECT_EQ(Get("D:\\big\\made 699.DAT"), "m");
    EXPECT_EQ(Probe("D:\\big\\host file 2500.txt"), dos::ERR_FILE_NOT_FOUND);
    EXPECT_EQ(Probe("D:\\big\\Made 700.dat"), dos::ERR_FILE_NOT_FOUND);
    // Another process adds, removes and renames between two calls.
    WriteHost("big/Late Comer.txt", "late");
    fs::remove(root / "big/Host File 7.txt");
    fs::rename(root / "big/Host File 8.txt", root / "big/Renamed Eight.txt");
    EXPECT_EQ(Get("D:\\big\\LATE COMER.TXT"), "late");
    EXPECT_EQ(Probe("D:\\big\\host file 7.txt"), dos::ERR_FILE_NOT_FOUND);
    EXPECT_EQ(Probe("D:\\big\\Host File 8.txt"), dos::ERR_FILE_NOT_FOUND);
    EXPECT_EQ(Get("D:\\big\\renamed eight.TXT"), "h");
    // A name in another case than the host's is the host's file, not a second one.
    Put("D:\\BIG\\MADE 5.DAT", "again");
    EXPECT_EQ(ReadHost("big/Made 5.dat"), "again");
    EXPECT_FALSE(fs::exists(root / "big/MADE 5.DAT"));
    // Short names are those a machine that never saw the folder gives.
    std::vector<std::string> paths = {"D:\\big\\Host File 12.txt", "D:\\big\\Made 3.dat",
                                      "D:\\big\\Late Comer.txt"};
    std::map<std::string, std::string> seen;
    for (const std::string& p : paths) seen[p] = ShortForm(p.c_str());
    dos::ForgetFolders();
    dos::ForgetWalks();
    dos::ForgetProbes();
    for (const std::string& p : paths) {
        EXPECT_EQ(seen[p], ShortForm(p.c_str())) << p;
        EXPECT_EQ(Get(seen[p].c_str()), Get(p.c_str())) << p;
    }
    EXPECT_LE(dos::KeptInFolders().names, dos::kMaxNamesKept);
}
