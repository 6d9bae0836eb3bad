// Drives, path resolution and names: the drive map, case-insensitive components, short
// aliases, code page 437 <-> UTF-8, folders and the current folder, path forms (7160h),
// volume information (71A0h), the long-name switch and the trace.
#include <algorithm>
#include <cstring>

#include "dos/dos_fixture.h"
#include "platform/dos/dos_internal.h"

namespace {

std::string FullPath(BYTE form, const char* src, WORD* error = nullptr) {
    char out[260];
    std::memset(out, 0x55, sizeof out);
    DOSREGS r{};
    r.ax = 0x7160;
    r.cx = form;
    r.ds = const_cast<char*>(src);
    r.es = out;
    r.carry = 1;
    DOS3Call(r);
    if (error) *error = r.carry ? r.ax : 0;
    return r.carry ? std::string("<fail>") : std::string(out);
}

}  // namespace

TEST_F(DosTest, DriveMapAndDosToHost) {
    WriteHost("Sub/File.txt", "x");
    struct Case {
        const char* dos;
        const char* host;  // below the root; nullptr: unresolvable
    } cases[] = {
        {"D:\\Sub\\File.txt", "Sub/File.txt"},
        {"d:/sub/FILE.TXT", "Sub/File.txt"},  // forward slashes, any case
        {"D:\\SUB\\.\\..\\Sub\\file.txt", "Sub/File.txt"},
        {"D:\\Sub\\absent.txt", "Sub/absent.txt"},  // the last one need not exist
        {"D:\\", ""},
        {"D:\\Nowhere\\x.txt", nullptr},
        {"D:\\..", nullptr},  // nothing above the root
        {"Q:\\x", nullptr},
    };
    for (const Case& c : cases) {
        std::string got = w16::DosToHostPath(c.dos);
        if (!c.host) {
            EXPECT_EQ(got, "") << c.dos;
        } else {
            EXPECT_EQ(fs::path(got), *c.host ? root / c.host : root) << c.dos;
        }
    }
    // C: is the host root unless mapped otherwise.
    EXPECT_EQ(w16::DosToHostPath("C:\\tmp"), "/tmp");
}

TEST_F(DosTest, ExactNameComesBeforeOtherCases) {
    WriteHost("readme.txt", "lower");
    WriteHost("README.TXT", "upper");
    WriteHost("ReadMe.txt", "mixed");
    char buf[8] = {};
    struct Case {
        const char* path;
        bool longOpen;
        const char* expect;
    } cases[] = {
        {"D:\\readme.txt", false, "lower"},   {"D:\\README.TXT", false, "upper"},
        {"D:\\ReadMe.txt", true, "mixed"},    {"D:\\rEADME.TXT", true, "upper"},
        {"D:\\README~1.TXT", false, "mixed"}, {"D:\\README~2.TXT", false, "lower"},
    };
    for (const Case& c : cases) {
        WORD h = c.longOpen ? LongOpen(c.path, 0, 1).ax : Open(c.path, 0);
        std::memset(buf, 0, sizeof buf);
        Read(h, buf, 7);
        EXPECT_STREQ(buf, c.expect) << c.path;
        Close(h);
    }
}

TEST_F(DosTest, ShortAliasesOfLongNames) {
    fs::create_directories(root / "Program Files");
    WriteHost("A Long Document.html", "1");
    WriteHost("A Long Drawing.html", "2");
    WriteHost(".profile", "3");
    WriteHost("x+y=z.txt", "4");
    WriteHost("SHORT.TXT", "5");
    WriteHost("lower.c", "6");
    struct Case {
        const char* longPath;
        const char* shortPath;
    } cases[] = {
        {"D:\\Program Files", "D:\\PROGRA~1"},
        {"D:\\A Long Document.html", "D:\\ALONGD~1.HTM"},
        {"D:\\A Long Drawing.html", "D:\\ALONGD~2.HTM"},
        {"D:\\.profile", "D:\\PROFIL~1"},
        {"D:\\x+y=z.txt", "D:\\X_Y_Z~1.TXT"},
        {"D:\\SHORT.TXT", "D:\\SHORT.TXT"},
        {"D:\\lower.c", "D:\\LOWER.C"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FullPath(1, c.longPath), c.shortPath) << c.longPath;
        EXPECT_EQ(FullPath(2, c.shortPath), c.longPath) << c.shortPath;
        // Classic functions reach the file through its short name.
        EXPECT_EQ(w16::DosToHostPath(c.shortPath), w16::DosToHostPath(c.longPath));
    }
    // The same folder gives the same aliases every time.
    EXPECT_EQ(FullPath(1, "D:\\A Long Drawing.html"), "D:\\ALONGD~2.HTM");
    // Host paths come back in the short form, on the drive that holds them most closely.
    EXPECT_EQ(w16::HostToDosPath((root / "Program Files").string()), "D:\\PROGRA~1");
    EXPECT_EQ(w16::HostToDosPath(root.string()), "D:\\");
    EXPECT_EQ(w16::HostToDosPath("/usr"), "C:\\USR");
}

TEST_F(DosTest, NonAsciiNamesAreUtf8OnTheHost) {
    // "Müller Straße.txt" in code page 437: u diaeresis 0x81, sharp s 0xE1.
    DOSREGS r = LongOpen(
        "D:\\M\x81ller Stra\xE1"
        "e.txt",
        0x0042, 0x12);
    ASSERT_EQ(r.carry, 0);
    Close(r.ax);
    EXPECT_TRUE(fs::exists(root / "M\xC3\xBCller Stra\xC3\x9F"
                                  "e.txt"));
    // Found again in upper case: U diaeresis is 0x9A.
    r = LongOpen(
        "D:\\M\x9ALLER STRA\xE1"
        "E.TXT",
        0, 1);
    EXPECT_EQ(r.carry, 0);
    Close(r.ax);
    // A host name outside code page 437 is reached through its alias; its long form is the
    // alias too, as no DOS name shows it.
    WriteHost(
        "\xE2\x82\xAC"
        "uro.txt",
        "euro");  // the euro sign
    EXPECT_EQ(FullPath(1, "D:\\_URO~1.TXT"), "D:\\_URO~1.TXT");
    EXPECT_EQ(w16::DosToHostPath("D:\\_URO~1.TXT"), (root / "\xE2\x82\xAC"
                                                            "uro.txt")
                                                        .string());
}

TEST_F(DosTest, ClassicCreateMakesAnUpperCase83Name) {
    struct Case {
        const char* dos;
        const char* host;
    } cases[] = {
        {"D:\\readme.txt", "README.TXT"},
        {"D:\\longfilename.text", "LONGFILE.TEX"},
        {"D:\\a+b.c", "A_B.C"},
        {"D:\\caf\x82.txt", "CAF\xC3\x89.TXT"},  // e acute upper-cased to E acute
    };
    for (const Case& c : cases) {
        Close(Create(c.dos));
        EXPECT_TRUE(fs::exists(root / c.host)) << c.dos;
    }
    DOSREGS r = Regs(0x3C00);
    r.ds = const_cast<char*>("D:\\a<b.txt");
    DOS3Call(r);
    EXPECT_EQ(r.carry, 1);
}

TEST_F(DosTest, FindFirstAndNext) {
    WriteHost("ONE.TXT", "1");
    WriteHost("two.txt", "22");
    WriteHost("Third File.txt", "333");
    WriteHost(".hidden", "h");
    WriteHost("OTHER.DAT", "d");
    fs::create_directories(root / "SUBDIR");
    BYTE dta[43];
    DOSREGS s = Regs(0x1A00);
    s.ds = dta;
    DOS3Call(s);
    auto names = [&](const char* pattern, WORD attrs) {
        std::vector<std::string> found;
        DOSREGS r = Regs(0x4E00);
        r.cx = attrs;
        r.ds = const_cast<char*>(pattern);
        DOS3Call(r);
        while (!r.carry) {
            found.push_back(reinterpret_cast<char*>(dta + 30));
            r = Regs(0x4F00);
            DOS3Call(r);
        }
        EXPECT_EQ(r.ax, 18);
        std::sort(found.begin(), found.end());
        return found;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(names("D:\\*.TXT", 0), (V{"ONE.TXT", "THIRDF~1.TXT", "TWO.TXT"}));
    EXPECT_EQ(names("D:\\*.*", 0), (V{"ONE.TXT", "OTHER.DAT", "THIRDF~1.TXT", "TWO.TXT"}));
    EXPECT_EQ(names("D:\\*.*", 0x12),
              (V{"HIDDEN~1", "ONE.TXT", "OTHER.DAT", "SUBDIR", "THIRDF~1.TXT", "TWO.TXT"}));
    EXPECT_EQ(names("D:\\T?O.*", 0), (V{"TWO.TXT"}));
    // The record of a match: attributes, size, date.
    DOSREGS r = Regs(0x4E00);
    r.ds = const_cast<char*>("D:\\TWO.TXT");
    DOS3Call(r);
    ASSERT_EQ(r.carry, 0);
    EXPECT_EQ(dta[21], 0x20);
    EXPECT_EQ(dta[26], 2);
    EXPECT_GE(dta[24] | (dta[25] << 8), 1);
    // No match: a plain name nobody has is "file not found"; a hidden or excluded one and an
    // empty pattern are "no more files"; a missing folder is "path not found".
    struct Miss {
        const char* path;
        WORD code;
    } misses[] = {{"D:\\ABSENT.TXT", 2},
                  {"D:\\HIDDEN~1", 18},
                  {"D:\\SUBDIR", 18},
                  {"D:\\*.XYZ", 18},
                  {"D:\\NODIR\\*.*", 3}};
    for (const Miss& m : misses) {
        r = Regs(0x4E00);
        r.ds = const_cast<char*>(m.path);
        DOS3Call(r);
        EXPECT_EQ(r.carry, 1) << m.path;
        EXPECT_EQ(r.ax, m.code) << m.path;
    }
}

TEST_F(DosTest, LongFindFirstFillsTheFindRecord) {
    WriteHost("Some Long Name.txt", "12345");
    WriteHost(".dotfile", "x");
    fs::create_directories(root / "Folder");
    BYTE rec[318];
    auto find = [&](const char* pattern, WORD attrs, WORD* handle) {
        DOSREGS r = LongFindFirst(pattern, attrs, rec);
        *handle = r.ax;
        return r.carry == 0;
    };
    WORD h;
    ASSERT_TRUE(find("D:\\some long*", 0x10, &h));
    EXPECT_STREQ(reinterpret_cast<char*>(rec + 44), "Some Long Name.txt");
    EXPECT_STREQ(reinterpret_cast<char*>(rec + 304), "SOMELO~1.TXT");
    EXPECT_EQ(rec[0], 0x20);
    EXPECT_EQ(rec[32], 5);  // size, low dword
    DOSREGS c = Regs(0x71A1);
    c.bx = h;
    DOS3Call(c);
    EXPECT_EQ(c.carry, 0);
    DOS3Call(c);  // closed already
    EXPECT_EQ(c.ax, 6);
    EXPECT_TRUE(find("D:\\SOMELO~1.TXT", 0x10, &h));  // the short name matches too
    c.bx = h;
    DOS3Call(c);
    EXPECT_TRUE(find("D:\\Folder", 0x10, &h));
    EXPECT_EQ(rec[0], 0x10);
    EXPECT_FALSE(find("D:\\Folder", 0x00, &h));    // folders not allowed
    EXPECT_FALSE(find("D:\\.dotfile", 0x10, &h));  // hidden
    EXPECT_EQ(h, 18);
    EXPECT_TRUE(find("D:\\.dotfile", 0x12, &h));
}

// A folder is looked through without being kept the first time a name is asked of it, and
// read and kept from the next time on: both find the same entry, with the same short name,
// among names that are the same without case.
TEST_F(DosTest, AFolderAskedOfTheFirstTimeAnswersAsWhenKept) {
    struct Case {
        const char* name;
        const char* longName;  // null: nothing is found
        const char* shortName;
    } cases[] = {
        {"data", "Data", "DATA"},  // the first in host order of the names without case
        {"DATA", "Data", "DATA"},
        {"d\x8ata", "d\x8ata", "D\x8aTA"},  // 8Ah: the e with a grave accent in code page 437
        {"DATA.X", "dAta.x", "DATA.X"},
        {"nothing", nullptr, nullptr},
        // Names of few letters, which the host is asked about spelling by spelling.
        {"ab", "Ab", "AB"},
        {"AB", "Ab", "AB"},
        {"A1", "a1", "A1"},
        {"x", nullptr, nullptr},
        {"tx", "TX", ""},  // two names of one file
    };
    int folder = 0;
    for (const Case& c : cases) {
        // A folder of its own for each case, so that each is asked first of a folder not kept.
        const std::string sub = "sub" + std::to_string(folder++);
        for (const char* name : {"data", "Data", "dAta.x", "d\xc3\xa8ta", "other", "ab", "Ab", "a1"})
            fs::create_directories(root / sub / name);
        WriteHost(sub + "/tx", "1");
        fs::create_hard_link(root / sub / "tx", root / sub / "TX");
        const std::string pattern = "D:\\" + sub + "\\" + c.name;
        for (int ask = 0; ask < 3; ++ask) {
            BYTE rec[318] = {};
            DOSREGS r = LongFindFirst(pattern.c_str(), 0x10, rec);
            if (!c.longName) {
                EXPECT_EQ(r.carry, 1) << pattern << " ask " << ask;
                continue;
            }
            ASSERT_EQ(r.carry, 0) << pattern << " ask " << ask;
            EXPECT_STREQ(reinterpret_cast<char*>(rec + 44), c.longName) << pattern << " ask " << ask;
            EXPECT_STREQ(reinterpret_cast<char*>(rec + 304), c.shortName) << pattern << " ask " << ask;
            DOSREGS close = Regs(0x71A1);
            close.bx = r.ax;
            DOS3Call(close);
        }
    }
}

TEST_F(DosTest, FoldersAndTheCurrentFolder) {
    struct Step {
        WORD ax;
        const char* path;
        WORD carry, code;
    } steps[] = {
        {0x3900, "D:\\NEWDIR", 0, 0},           {0x3900, "D:\\NEWDIR", 1, 5},  // exists
        {0x3900, "d:\\newdir", 1, 5},                                          // exists, without case
        {0x3900, "D:\\NOPARENT\\SUB", 1, 3},    {0x7139, "D:\\Long Folder Name", 0, 0},
        {0x7139, "D:\\long folder name", 1, 5}, {0x3B00, "D:\\NOWHERE", 1, 3},
        {0x3B00, "D:\\NEWDIR", 0, 0},           {0x3900, "SUB", 0, 0},  // relative to D:'s current folder
        {0x713B, "D:\\LONGFO~1", 0, 0},         {0x713B, "..\\NEWDIR\\SUB", 0, 0},
    };
    DOSREGS sel = Regs(0x0E00);
    sel.dx = 3;  // D:
    DOS3Call(sel);
    EXPECT_EQ(LOBYTE(sel.ax), 26);
    for (const Step& s : steps) {
        DOSREGS r = PathCall(s.ax, s.path);
        EXPECT_EQ(r.carry, s.carry) << s.path;
        if (s.carry) { EXPECT_EQ(r.ax, s.code) << s.path; }
    }
    EXPECT_TRUE(fs::is_directory(root / "NEWDIR" / "SUB"));
    EXPECT_TRUE(fs::is_directory(root / "Long Folder Name"));
    EXPECT_EQ(fs::path(w16::CurrentHostFolder()), root / "NEWDIR" / "SUB");
    DOSREGS cur = Regs(0x1900);
    DOS3Call(cur);
    EXPECT_EQ(LOBYTE(cur.ax), 3);
    char buf[64];
    DOSREGS g = Regs(0x4700);
    g.dx = 0;
    g.ds = buf;
    DOS3Call(g);
    EXPECT_EQ(g.carry, 0);
    EXPECT_STREQ(buf, "NEWDIR\\SUB");
    g.ax = 0x4700;
    g.dx = 17;  // Q: is not mapped
    DOS3Call(g);
    EXPECT_EQ(g.ax, 15);
    // "D:" alone is D:'s current folder, not its root.
    EXPECT_EQ(PathCall(0x3B00, "D:").carry, 0);
    EXPECT_EQ(fs::path(w16::CurrentHostFolder()), root / "NEWDIR" / "SUB");
    EXPECT_EQ(PathCall(0x3B00, "D:\\").carry, 0);
    EXPECT_EQ(fs::path(w16::CurrentHostFolder()), root);
    // Selecting a drive that is not mapped changes nothing.
    sel.dx = 16;
    DOS3Call(sel);
    DOS3Call(cur);
    EXPECT_EQ(LOBYTE(cur.ax), 3);
}

TEST_F(DosTest, FullPathForms) {
    WriteHost("Long Folder/Some File.txt", "x");
    struct Case {
        BYTE form;
        const char* src;
        const char* out;  // nullptr: fails
    } cases[] = {
        {1, "D:\\Long Folder\\Some File.txt", "D:\\LONGFO~1\\SOMEFI~1.TXT"},
        {2, "D:\\LONGFO~1\\SOMEFI~1.TXT", "D:\\Long Folder\\Some File.txt"},
        {2, "d:\\long folder", "D:\\Long Folder"},
        {2, "D:\\Long Folder\\", "D:\\Long Folder\\"},
        {1, "D:\\", "D:\\"},
        {1, "D:\\Long Folder\\Absent.txt", nullptr},
        {2, "D:\\Absent\\File.txt", nullptr},
        {0, "D:\\LONGFO~1\\new name.txt", "D:\\Long Folder\\new name.txt"},
    };
    for (const Case& c : cases) {
        WORD err;
        std::string got = FullPath(c.form, c.src, &err);
        EXPECT_EQ(got, c.out ? c.out : "<fail>") << c.src;
    }
    // A relative path is made full from the current folder.
    PathCall(0x3B00, "D:\\LONGFO~1");
    DOSREGS sel = Regs(0x0E00);
    sel.dx = 3;
    DOS3Call(sel);
    EXPECT_EQ(FullPath(2, "somefi~1.txt"), "D:\\Long Folder\\Some File.txt");
}

TEST_F(DosTest, LongNameFunctionsAnswer7100WhenOff) {
    WriteHost("FILE.TXT", "x");
    w16::SetLongNameSupport(false);
    const WORD functions[] = {0x716C, 0x7139, 0x713B, 0x714E, 0x714F, 0x71A1, 0x7160, 0x71A0};
    char path[] = "D:\\FILE.TXT";
    char buf[320];
    for (WORD ax : functions) {
        DOSREGS r = Regs(ax);
        r.ds = path;
        r.es = buf;
        r.cx = 16;
        r.carry = 1;
        DOS3Call(r);
        EXPECT_EQ(r.carry, 1) << std::hex << ax;
        EXPECT_EQ(r.ax, 0x7100) << std::hex << ax;
    }
    EXPECT_NE(Open("D:\\FILE.TXT", 0), 0xFFFF);  // the classic functions still work
}

TEST_F(DosTest, VolumeInformation) {
    char rootName[16] = "D:\\";
    char fsName[16];
    DOSREGS r = Regs(0x71A0);
    r.ds = rootName;
    r.es = fsName;
    r.cx = sizeof fsName;
    r.carry = 1;
    DosInt21(r);
    EXPECT_EQ(r.carry, 0);
    EXPECT_TRUE(r.bx & 0x4000);
    EXPECT_EQ(r.cx, 255);
    EXPECT_EQ(r.dx, 260);
    EXPECT_STREQ(fsName, "FAT");
    std::strcpy(rootName, "Q:\\");
    r = Regs(0x71A0);
    r.ds = rootName;
    r.es = fsName;
    r.cx = sizeof fsName;
    DosInt21(r);
    EXPECT_EQ(r.carry, 1);
    EXPECT_EQ(r.ax, 15);
}

TEST_F(DosTest, TraceNamesTheEntryAndTheFunction) {
    w16::SetDosTrace(true);
    Close(Create("D:\\T.TXT"));
    DOSREGS r = Regs(0x5701);
    r.bx = 99;
    DosInt21(r);
    LongOpen("D:\\T.TXT", 0, 1);
    EXPECT_EQ(w16::DosTrace(),
              (std::vector<std::string>{"DOS3Call 3C", "DOS3Call 3E", "Int21 5701", "DOS3Call 716C"}));
    w16::ClearDosTrace();
    EXPECT_TRUE(w16::DosTrace().empty());
    w16::ResetMachine();
    EXPECT_TRUE(w16::DosTrace().empty());
}

TEST_F(DosTest, ConfigurationFromTheEnvironment) {
    fs::create_directories(root / "e");
    std::string drives = "E=" + (root / "e").string();
    setenv("W16_DRIVES", drives.c_str(), 1);
    setenv("W16_LFN", "0", 1);
    setenv("W16_DISK_FULL", "E:3", 1);
    setenv("W16_FILES", "6", 1);
    w16::ConfigureFromEnvironment();
    unsetenv("W16_DRIVES");
    unsetenv("W16_LFN");
    unsetenv("W16_DISK_FULL");
    unsetenv("W16_FILES");
    EXPECT_EQ(LongOpen("E:\\X", 0x42, 0x12).ax, 0x7100);
    WORD h = Create("E:\\X");
    EXPECT_EQ(h, 5);
    EXPECT_EQ(Write(h, "abcdef").ax, 3);
    DOSREGS r = Regs(0x3C00);
    r.ds = const_cast<char*>("E:\\Y");
    DOS3Call(r);
    EXPECT_EQ(r.ax, 4);  // six handles: 0-4 and 5
    Close(h);
    EXPECT_EQ(ReadHost("e/X"), "abc");
    EXPECT_EQ(w16::DosToHostPath("C:\\"), "/");  // C: stays the host root
}

TEST_F(DosTest, ChangesMadeOnTheHostAreSeenAtOnce) {
    // Right after a lookup, within one tick of the file system's clock.
    for (int round = 0; round < 20; ++round) {
        std::string name = Numbered("F", round, ".TXT");
        std::string dos = "D:\\" + name;
        std::string lower = Numbered("d:\\f", round, ".txt");
        std::string absent = Numbered("f", round, ".txt");
        EXPECT_EQ(w16::DosToHostPath(lower.c_str()), (root / absent).string());
        BYTE rec[318];
        DOSREGS r = Regs(0x714E);
        r.ds = const_cast<char*>(dos.c_str());
        r.es = rec;
        DOS3Call(r);
        EXPECT_EQ(r.carry, 1);
        WriteHost(name, "x");
        EXPECT_EQ(w16::DosToHostPath(lower.c_str()), (root / name).string()) << name;
        r = Regs(0x714E);
        r.ds = const_cast<char*>(dos.c_str());
        r.es = rec;
        DOS3Call(r);
        EXPECT_EQ(r.carry, 0) << name;
        DOSREGS c = Regs(0x71A1);
        c.bx = r.ax;
        DOS3Call(c);
        fs::remove(root / name);
        EXPECT_EQ(Open(lower.c_str(), 0), 0xFFFF) << name;
        r = Regs(0x714E);
        r.ds = const_cast<char*>(dos.c_str());
        r.es = rec;
        DOS3Call(r);
        EXPECT_EQ(r.carry, 1) << name;
    }
}

namespace {

// The key of a path as its components make it, one by one.
bool KeyByComponents(const char* path, w16::dos::Names names, std::string* key) {
    std::string p = path;
    size_t at = 0;
    int drive = 3;  // D:, the current drive of these tests
    if (p.size() >= 2 && p[1] == ':') {
        drive = (p[0] & ~0x20) - 'A';
        at = 2;
    }
    if (p.empty() || p.back() == '\\' || p.back() == '/') return false;
    *key = std::string(1, (char)('A' + drive)) + (names == w16::dos::Names::Long ? 'L' : 'C');
    if (at >= p.size() || (p[at] != '\\' && p[at] != '/')) {
        std::string host = w16::CurrentHostFolder();
        if (host != w16::DosToHostPath("D:\\")) *key += host;
    }
    *key += '\0';
    bool any = false;
    for (size_t i = at; i < p.size();) {
        size_t j = p.find_first_of("\\/", i);
        if (j == std::string::npos) j = p.size();
        std::string c = p.substr(i, j - i);
        if (c == "." || c == "..") return false;
        if (!c.empty()) {
            *key += c + '\\';
            any = true;
        }
        i = j + 1;
    }
    return any;
}

}  // namespace

// The key of kept searches names what a path denotes, whatever its spelling: doubled
// separators, forward slashes, a relative start; "." and ".." have none.
TEST_F(DosTest, PathKeysOfEverySpellingOfAPath) {
    fs::create_directories(root / "sub");
    DOSREGS r = Regs(0x0E00);
    r.dx = 3;
    DOS3Call(r);
    for (const char* cwd : {"D:\\", "D:\\sub"}) {
        r = Regs(0x3B00);
        r.ds = const_cast<char*>(cwd);
        DOS3Call(r);
        ASSERT_EQ(r.carry, 0);
        for (const char* path :
             {"D:\\a\\b.txt", "D:/a/b.txt",   "D:\\\\a\\\\b.txt", "D:a\\b",    "a\\b",      "\\a\\b",
              "D:\\a\\.\\b",  "D:\\a\\..\\b", "D:\\..",           ".",         "..\\x",     "D:\\a\\...\\b",
              "D:\\a.\\.b",   "D:\\.a\\b..",  "D:\\a\\.",         "D:\\a\\..", "D:\\a\\",   "D:\\",
              "D:",           "D:\\a/./b",    "D:\\x.y\\z",       "D:\\.\\a",  "D:\\..\\a", "D:\\...",
              "D:\\a..\\b"}) {
            for (auto names : {w16::dos::Names::Long, w16::dos::Names::Classic}) {
                std::string got, want;
                bool made = w16::dos::PathKey(path, names, &got);
                bool wanted = KeyByComponents(path, names, &want);
                EXPECT_EQ(made, wanted) << cwd << " " << path;
                if (made && wanted) { EXPECT_EQ(got, want) << cwd << " " << path; }
            }
        }
    }
}
