// Paths and directories of the file layer: the volume query, the existence probe in both
// forms, making and changing directories, moving to a folder, and the short and long forms
// of a path, under each version.
#include <sys/stat.h>

#include <cstring>

#include "dosfs/dosfs_fixture.h"

TEST_F(DosfsTest, VolumeHasLongNamesAsksEveryTime) {
    for (const Version& v : kVersions) {
        SCOPED_TRACE(v.name);
        UseVersion(v);
        EXPECT_EQ(VolumeHasLongNames(), 1);
        EXPECT_EQ(VolumeHasLongNames(), 1);
        // The interrupt itself, even where long names are skipped, and nothing cached.
        EXPECT_EQ(Trace(), (std::vector<std::string>{"Int21 71A0", "Int21 71A0"}));
    }
    w16::SetLongNameSupport(false);
    EXPECT_EQ(VolumeHasLongNames(), 0);
    w16::SetLongNameSupport(true);
    w16::MapDrive('C', "");  // no drive C: the query fails
    EXPECT_EQ(VolumeHasLongNames(), 0);
}

TEST_F(DosfsTest, ProbePathOnFilesFoldersHiddenFilesAndWildcards) {
    struct Case {
        const char* path;
        int16_t longResult, longErrNo;        // through the long-name search
        int16_t classicResult, classicErrNo;  // through the classic search
    } cases[] = {
        {"D:\\FILE.TXT", 0, 0, 0, 0},
        {"D:\\file.txt", 0, 0, 0, 0},
        {"D:\\Long File Name.txt", 0, 0, -1, 2},  // classic names are cut to 8.3
        {"D:\\LONGFI~1.TXT", 0, 0, 0, 0},
        {"D:\\FOLDER", 0, 0, -1, 13},  // folders only through long names
        // Hidden and system files are found: creating the file would empty them.
        {"D:\\.hidden", 0, 0, -1, 2},  // no 8.3 name but its alias
        {"D:\\HIDDEN~1", 0, 0, 0, 0},
        {"D:\\PIPE", 0, 0, 0, 0},  // a host pipe reads as a system file
        {"D:\\ABSENT.TXT", -1, 2, -1, 2},
        {"D:\\NOWHERE\\FILE.TXT", -1, 2, -1, 2},
        {"D:\\*.TXT", 0, 0, 0, 0},
        {"D:\\F*.*", 0, 0, 0, 0},
        {"D:\\F*", 0, 0, -1, 13},  // 8.3 patterns: no extension
        {"D:\\*.XYZ", -1, 13, -1, 13},
        {"D:\\FOLDER\\*", -1, 13, -1, 13},  // an empty folder
    };
    for (const Version& v : kVersions) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(v.name) + " " + c.path);
            UseVersion(v);
            WriteHost("FILE.TXT", "x");
            WriteHost("Long File Name.txt", "x");
            WriteHost(".hidden", "x");
            ASSERT_EQ(mkfifo((root / "PIPE").c_str(), 0644), 0);
            fs::create_directory(root / "FOLDER");
            Sfx.ErrNo = 99;
            int16_t result = ProbePath(c.path);
            EXPECT_EQ(result, v.classic ? c.classicResult : c.longResult);
            EXPECT_EQ(Sfx.ErrNo, v.classic ? c.classicErrNo : c.longErrNo);
            std::vector<std::string> trace = Trace();
            if (v.classic) {
                EXPECT_EQ(trace, (std::vector<std::string>{"DOS3Call 2F", "DOS3Call 1A", "DOS3Call 4E",
                                                           "DOS3Call 1A"}));
            } else if (result == 0) {
                EXPECT_EQ(trace, (std::vector<std::string>{"DOS3Call 714E", "DOS3Call 71A1"}));
            } else {
                EXPECT_EQ(trace, (std::vector<std::string>{"DOS3Call 714E"}));
            }
        }
    }
}

TEST_F(DosfsTest, ClassicProbeRestoresTheTransferArea) {
    UseVersion(kVersions[2]);
    w16::SetLongNameSupport(false);  // the long-name search falls back
    WriteHost("FILE.TXT", "x");
    BYTE mine[43];
    std::memset(mine, 0xAB, sizeof mine);
    DOSREGS s{};
    s.ax = 0x1A00;
    s.ds = mine;
    DOS3Call(s);
    w16::ClearDosTrace();
    EXPECT_EQ(ProbePath("D:\\FILE.TXT"), 0);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"DOS3Call 714E", "DOS3Call 2F", "DOS3Call 1A", "DOS3Call 4E",
                                                 "DOS3Call 1A"}));
    DOSREGS g{};
    g.ax = 0x2F00;
    DOS3Call(g);
    EXPECT_EQ(static_cast<char*>(g.es) + g.bx, reinterpret_cast<char*>(mine));
    EXPECT_EQ(mine[0], 0xAB);  // the probe searched in an area of its own
}

TEST_F(DosfsTest, MakeDirCountsAnExistingDirectoryAsMade) {
    struct Case {
        const char* path;
        int16_t result, errNo;
        const char* made;  // host folder that exists afterwards
    } cases[] = {
        {"D:\\NEW", 0, 0, "NEW"},
        {"D:\\EXISTS", 0, 13, "EXISTS"},
        {"D:\\exists", 0, 13, "EXISTS"},
        {"D:\\FILE.TXT", 0, 13, nullptr},  // a file of that name also reads as made
        {"D:\\NOPARENT\\SUB", -1, 2, nullptr},
    };
    for (const Version& v : kVersions) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(v.name) + " " + c.path);
            UseVersion(v);
            fs::create_directory(root / "EXISTS");
            WriteHost("FILE.TXT", "x");
            EXPECT_EQ(MakeDir(c.path), c.result);
            EXPECT_EQ(Sfx.ErrNo, c.errNo);
            if (c.made) { EXPECT_TRUE(fs::is_directory(root / c.made)); }
            EXPECT_EQ(Trace()[0], v.classic ? "DOS3Call 39" : "DOS3Call 7139");
        }
    }
    // A long name made through the long-name call keeps its case and length.
    UseVersion(kVersions[2]);
    EXPECT_EQ(MakeDir("D:\\A Long Folder Name"), 0);
    EXPECT_TRUE(fs::is_directory(root / "A Long Folder Name"));
}

TEST_F(DosfsTest, ChangeDirFallsBackWhenLongNamesAreUnsupported) {
    UseVersion(kVersions[2]);
    w16::SetLongNameSupport(false);
    fs::create_directory(root / "SUB");
    EXPECT_EQ(ChangeDir("D:\\SUB"), 0);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"DOS3Call 713B", "DOS3Call 3B"}));
    EXPECT_EQ(Sfx.DosError, 0);
    EXPECT_EQ(ChangeDir("D:\\NOWHERE"), -1);
    EXPECT_EQ(Sfx.ErrNo, 2);
}

TEST_F(DosfsTest, ChangeToFolder) {
    struct Case {
        const char* folder;
        int16_t result;
        const char* cwd;  // below the root, after the call
    } cases[] = {
        {"D:\\SUB\\", 0, "SUB"},   {"D:\\SUB", 0, "SUB"},       {"d:\\sub\\deeper\\", 0, "SUB/DEEPER"},
        {"D:\\", 0, ""},  // a root is its root, not the drive's current folder
        {"D:\\NOWHERE\\", -1, ""}, {"DEEPER", 0, "SUB/DEEPER"},  // relative: 'D' is taken as the drive letter
    };
    for (const Version& v : kVersions) {
        SCOPED_TRACE(v.name);
        UseVersion(v);
        fs::create_directories(root / "SUB" / "DEEPER");
        // Start from drive C: in a folder of D: that is not its root.
        DOSREGS sel{};
        sel.ax = 0x0E00;
        sel.dx = 2;
        DOS3Call(sel);
        char start[] = "D:\\SUB\\DEEPER";
        DOSREGS cd{};
        cd.ax = 0x3B00;
        cd.ds = start;
        DOS3Call(cd);
        std::string before = w16::CurrentHostFolder();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.folder);
            if (std::strcmp(c.folder, "DEEPER") == 0) ChangeDir("D:\\SUB");
            w16::ClearDosTrace();
            char buf[262];
            std::strcpy(buf, c.folder);
            EXPECT_EQ(ChangeToFolder(buf), c.result);
            EXPECT_STREQ(buf, c.folder);  // reads as before
            EXPECT_EQ(fs::path(w16::CurrentHostFolder()), *c.cwd ? root / c.cwd : root);
            std::vector<std::string> trace = Trace();
            ASSERT_GE(trace.size(), 2u);
            EXPECT_EQ(trace[0], "Int21 0E");
            EXPECT_EQ(trace[1], v.classic ? "DOS3Call 3B" : "DOS3Call 713B");
        }
        EXPECT_NE(before, w16::CurrentHostFolder());
    }
}

TEST_F(DosfsTest, ShortAndLongForms) {
    const char* longPath = "D:\\Long Folder\\Some File.txt";
    const char* shortPath = "D:\\LONGFO~1\\SOMEFI~1.TXT";
    for (const Version& v : kVersions) {
        SCOPED_TRACE(v.name);
        UseVersion(v);
        WriteHost("Long Folder/Some File.txt", "x");
        char out[260];
        ToShortPath(out, longPath);
        EXPECT_STREQ(out, v.classic ? longPath : shortPath);
        ToLongPath(out, shortPath);
        EXPECT_STREQ(out, v.classic ? shortPath : longPath);
        // An absent path is copied unchanged.
        ToLongPath(out, "D:\\LONGFO~1\\ABSENT.TXT");
        EXPECT_STREQ(out, "D:\\LONGFO~1\\ABSENT.TXT");
        ToShortPath(out, "D:\\Nowhere\\x");
        EXPECT_STREQ(out, "D:\\Nowhere\\x");
        // In place.
        std::strcpy(out, shortPath);
        ToLongPath(out, out);
        EXPECT_STREQ(out, v.classic ? shortPath : longPath);
        std::vector<std::string> trace = Trace();
        EXPECT_EQ(trace.empty(), v.classic);  // 3.10 does not even ask
    }
    // Where 7160h is not supported the source is copied.
    UseVersion(kVersions[2]);
    w16::SetLongNameSupport(false);
    char out[260];
    ToLongPath(out, shortPath);
    EXPECT_STREQ(out, shortPath);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"DOS3Call 7160"}));
}

TEST_F(DosfsTest, OverlongPathsForProbeAndDirectoryCalls) {
    UseVersion(kVersions[2]);
    std::string path = "D:\\" + std::string(300, 'A');
    Sfx.ErrNo = 0;
    EXPECT_EQ(ProbePath(path.c_str()), -1);
    EXPECT_EQ(Sfx.ErrNo, 2);
    EXPECT_EQ(MakeDir(path.c_str()), -1);  // not counted as made
    EXPECT_EQ(Sfx.ErrNo, 2);
    EXPECT_EQ(ChangeDir(path.c_str()), -1);
    EXPECT_TRUE(Trace().empty());
    // The forms: the destination gets at most 259 characters of the source.
    char out[260];
    std::memset(out, 0x55, sizeof out);
    ToLongPath(out, path.c_str());
    EXPECT_EQ(std::strlen(out), 259u);
}
