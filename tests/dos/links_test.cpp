// Host links in the last place of a path: every way of opening a file for writing either
// replaces the link with a plain file of its own (the opens that truncate) or is refused
// (the ones that do not); what the link leads to keeps its bytes. Reads and links to folders
// on the way are followed. Run with and without the folder watches, and with the folder's
// names read before the open, so that what the machine keeps of them is seen to change.
#include <sys/stat.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "dos/dos_fixture.h"
#include "platform/dos/dos_internal.h"

namespace {

class LinkTest : public DosTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        DosTest::SetUp();
        w16::dos::SetWatching(GetParam());
        w16::dos::SetAsksBeforeWatching(GetParam() ? 1 : 0);
        char tmpl[] = "/tmp/w16links.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        elsewhere = tmpl;
        fs::create_directory(elsewhere / "dir");
        support::WriteFile(elsewhere / "file", "precious");
        support::WriteFile(elsewhere / "dir" / "inner", "inner bytes");
    }
    void TearDown() override {
        w16::dos::SetAsksBeforeWatching(0);
        DosTest::TearDown();
        w16::dos::SetWatching(true);
        std::error_code ec;
        fs::remove_all(elsewhere, ec);
    }

    // The size a long-name search gives for a name of drive D:, or -1 when none is found.
    long FoundSize(const char* path) {
        BYTE rec[318] = {};
        DOSREGS r = LongFindFirst(path, 0x16, rec);
        if (r.carry) return -1;
        DOSREGS c = Regs(0x71A1);
        c.bx = r.ax;
        DOS3Call(c);
        return (long)(rec[32] | rec[33] << 8 | rec[34] << 16 | (DWORD)rec[35] << 24);
    }

    fs::path elsewhere;
};

// Where the link in the target folder leads.
struct LinkKind {
    const char* what;
    const char* target;       // relative to `elsewhere`, or a relative link when it starts ".."
    const char* targetAfter;  // what the target holds afterwards (nullptr: still absent)
};

// A way of opening for writing.
struct WriteWay {
    const char* what;
    WORD ax, bx, dx;  // 3Ch / 3Dh: ax alone; 716Ch: bx open mode, dx action
    bool truncates;   // true: the link is replaced; false: the open is refused
};

TEST_P(LinkTest, NoOpenForWritingGoesThroughALink) {
    const LinkKind kinds[] = {
        {"a link to a file", "file", "precious"},
        {"a link to a folder's file", "dir/inner", "inner bytes"},
        {"a dangling link", "missing", nullptr},
    };
    const WriteWay ways[] = {
        {"create 3Ch", 0x3C00, 0, 0, true},
        {"716Ch create or truncate", 0x716C, 0x0042, 0x12, true},
        {"716Ch truncate an existing file", 0x716C, 0x0041, 0x02, true},
        {"716Ch open for writing", 0x716C, 0x0042, 0x01, false},
        {"716Ch open or create for writing", 0x716C, 0x0041, 0x11, false},
        {"3Dh write", 0x3D01, 0, 0, false},
        {"3Dh read and write", 0x3D02, 0, 0, false},
    };
    for (const LinkKind& k : kinds) {
        for (const WriteWay& w : ways) {
            for (bool listedBefore : {false, true}) {
                SCOPED_TRACE(std::string(k.what) + ", " + w.what + (listedBefore ? ", listed" : ""));
                fs::remove(root / "f");
                fs::create_symlink(elsewhere / k.target, root / "f");
                if (listedBefore) FoundSize("D:\\*");
                DOSREGS r = Regs(w.ax);
                if (w.ax == 0x716C) {
                    r.bx = w.bx;
                    r.dx = w.dx;
                    r.si = 0;
                    r.carry = 1;
                }
                char path[] = "D:\\f";
                r.ds = path;
                DOS3Call(r);
                if (w.truncates) {
                    ASSERT_EQ(r.carry, 0) << "code " << r.ax;
                    WORD h = r.ax;
                    EXPECT_EQ(Write(h, "entry").carry, 0);
                    EXPECT_EQ(Close(h).carry, 0);
                    EXPECT_FALSE(fs::is_symlink(root / "f"));
                    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root / "f")));
                    EXPECT_EQ(ReadHost("f"), "entry");
                    EXPECT_EQ(FoundSize("D:\\f"), 5);  // the folder's names tell of the file
                } else {
                    EXPECT_EQ(r.carry, 1);
                    EXPECT_EQ(r.ax, 5);  // access denied
                    if (r.carry == 0) Close(r.ax);
                    EXPECT_TRUE(fs::is_symlink(root / "f"));
                }
                fs::path target = elsewhere / k.target;
                if (k.targetAfter) {
                    EXPECT_EQ(support::ReadFile(target), k.targetAfter);
                } else {
                    EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
                }
            }
        }
    }
}

TEST_P(LinkTest, ReadsAndFoldersOnTheWayFollowLinks) {
    fs::create_symlink(elsewhere / "file", root / "f");
    fs::create_symlink("../" + elsewhere.filename().string() + "/dir", root / "d");
    fs::create_symlink(elsewhere / "missing", root / "gone");
    WORD h = Open("D:\\f", 0);
    ASSERT_NE(h, 0xFFFF);
    char buf[16] = {};
    EXPECT_EQ(Read(h, buf, sizeof buf).ax, 8);
    EXPECT_STREQ(buf, "precious");
    Close(h);
    EXPECT_EQ(Open("D:\\gone", 0), 0xFFFF);  // a dangling link has nothing to read
    // A link to a folder on the way is a folder: a file is made in what it leads to.
    h = Create("D:\\d\\new.txt");
    Write(h, "made");
    Close(h);
    EXPECT_EQ(support::ReadFile(elsewhere / "dir" / "NEW.TXT"), "made");
    // A folder is not made over a link of that name, whatever it leads to: the link stays.
    for (const char* name : {"D:\\f", "D:\\d", "D:\\gone"}) {
        DOSREGS r = PathCall(0x7139, name);
        EXPECT_EQ(r.carry, 1) << name;
        EXPECT_EQ(r.ax, 5) << name;
    }
    EXPECT_TRUE(fs::is_symlink(root / "f"));
    EXPECT_TRUE(fs::is_symlink(root / "d"));
    EXPECT_TRUE(fs::is_symlink(root / "gone"));
}

TEST_P(LinkTest, ATruncatingCreateReplacesAPipeAndTruncatesHiddenFiles) {
    ASSERT_EQ(mkfifo((root / "pipe").c_str(), 0644), 0);
    WriteHost(".config", "old settings");
    for (const char* name : {"D:\\pipe", "D:\\.config"}) {
        DOSREGS r = LongOpen(name, 0x0042, 0x12);
        ASSERT_EQ(r.carry, 0) << name << " code " << r.ax;
        EXPECT_EQ(r.cx, 3) << name;  // truncated
        Write(r.ax, "new");
        Close(r.ax);
    }
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root / "pipe")));
    EXPECT_EQ(ReadHost("pipe"), "new");
    EXPECT_EQ(ReadHost(".config"), "new");
    // A pipe opened without truncation stays refused.
    ASSERT_EQ(mkfifo((root / "pipe2").c_str(), 0644), 0);
    EXPECT_EQ(Open("D:\\pipe2", 1), 0xFFFF);
    // The ordinary search still leaves a dot-file out; asked for hidden files, it is found.
    BYTE rec[318];
    EXPECT_EQ(LongFindFirst("D:\\.config", 0x10, rec).carry, 1);
    EXPECT_EQ(FoundSize("D:\\.config"), 3);
}

// Whether this process holds a descriptor of the folder `dir`.
bool FolderHeld(const fs::path& dir) {
    const fs::path want = fs::canonical(dir);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
        fs::path to = fs::read_symlink(e.path(), ec);
        if (!ec && to == want) return true;
    }
    return false;
}

// Files written one after another in a folder land in the folder the path names at each
// create, also when the folder, or one on the way to it, was moved away and another put in
// its place (a new folder, or a link to one elsewhere) between two of them; a file of that
// name in the folder moved away keeps its bytes.
TEST_P(LinkTest, FilesLandWhereThePathLeadsAfterTheFolderIsReplaced) {
    struct Case {
        const char* what;
        const char* moved;  // below the drive: the folder moved away to OLD
        bool link;          // a link to elsewhere/dir put in its place, else a new folder
        bool overwrite;     // the last file is there in both folders: it is emptied and written
        const char* lands;  // where the last file lands, below the drive or, with a link, elsewhere
    };
    const Case cases[] = {
        {"the folder itself, a new one in its place", "TOP/SUB", false, false, "TOP/SUB/C.TXT"},
        {"the folder itself, a new one in its place, overwriting", "TOP/SUB", false, true, "TOP/SUB/C.TXT"},
        {"the folder itself, a link in its place", "TOP/SUB", true, false, "dir/C.TXT"},
        {"a folder on the way, a new one in its place", "TOP", false, false, "TOP/SUB/C.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove_all(root / "TOP", ec);
        fs::remove_all(root / "OLD", ec);
        fs::remove(elsewhere / "dir" / "C.TXT", ec);
        fs::create_directories(root / "TOP" / "SUB");
        if (c.overwrite) WriteHost("TOP/SUB/C.TXT", "keep");
        for (const char* name : {"D:\\TOP\\SUB\\A.TXT", "D:\\TOP\\SUB\\B.TXT", "D:\\TOP\\SUB\\B2.TXT"}) {
            WORD h = Create(name);
            ASSERT_NE(h, 0xFFFF);
            EXPECT_EQ(Write(h, "old").ax, 3);
            Close(h);
        }
        // A watched folder that gets file after file is held open.
        if (GetParam()) { EXPECT_TRUE(FolderHeld(root / "TOP" / "SUB")); }
        fs::rename(root / c.moved, root / "OLD");
        if (c.link) {
            fs::create_directories(root / "TOP");
            fs::create_directory_symlink(elsewhere / "dir", root / "TOP" / "SUB");
        } else {
            fs::create_directories(root / "TOP" / "SUB");
        }
        if (c.overwrite) WriteHost(c.lands, "was");
        WORD h = Create("D:\\TOP\\SUB\\C.TXT");
        ASSERT_NE(h, 0xFFFF);
        EXPECT_EQ(Write(h, "new").ax, 3);
        Close(h);
        EXPECT_EQ(support::ReadFile((c.link ? elsewhere : root) / c.lands), "new");
        const fs::path left = root / (std::string(c.moved) == "TOP" ? "OLD/SUB/C.TXT" : "OLD/C.TXT");
        if (c.overwrite) {
            EXPECT_EQ(support::ReadFile(left), "keep");
        } else {
            EXPECT_FALSE(fs::exists(left));
        }
        EXPECT_EQ(support::ReadFile(root / (std::string(c.moved) == "TOP" ? "OLD/SUB/B.TXT" : "OLD/B.TXT")),
                  "old");
    }
}

INSTANTIATE_TEST_SUITE_P(Watching, LinkTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& p) {
    return p.param ? "watched" : "unwatched";
});

}  // namespace
