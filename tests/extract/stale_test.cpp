// Extraction runs while another program changes the target tree: what the DOS machine keeps
// of the folders it walked, probed and made must never hide a folder removed, renamed or put
// in another's place between two entries, or between two runs. Each case runs without
// watching folders, with folders watched from the first call that asks about them, and
// watched as the machine has it; the last also with the reports read at every call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "extract/engine_fixture.h"
#include "extract/extract.h"
#include "platform/dos/dos_internal.h"

using namespace enginetest;
namespace fs = std::filesystem;

namespace {

enum class Watching { Off, FromFirstAsk, AsUsual, ReadingAlways };

// Many entries in two folders of one tree: enough for the folders to be watched as usual.
std::vector<ZipEntry> Tree(const char* tag) {
    std::vector<ZipEntry> entries;
    for (int i = 0; i < 24; ++i) {
        std::string n = std::to_string(i);
        entries.push_back({"a/b/f" + n + ".txt", std::string(tag) + " b " + n});
        entries.push_back({"a/c/g" + n + ".txt", std::string(tag) + " c " + n});
    }
    return entries;
}

// A change made on the host as the run goes on: at the first read of the host's reports once
// so many files have been unzipped (the next entry's first call that rests on a watch).
std::string g_root;
DWORD g_after = 0;
bool g_made = false;
void (*g_change)() = nullptr;
void AfterRead() {
    if (g_made || !g_change || Sfx.FilesUnzipped < g_after) return;
    g_made = true;
    g_change();
}

class StaleTest : public EngineTest, public ::testing::WithParamInterface<Watching> {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        w16::dos::SetWatching(GetParam() != Watching::Off);
        w16::dos::SetChangeRing(GetParam() != Watching::ReadingAlways);
        w16::dos::SetAsksBeforeWatching(GetParam() == Watching::FromFirstAsk ? 1 : 0);
        g_root = Host("OUT");
    }
    // What the run should have left: every file of the tree, with this tag's contents.
    void ExpectTree(const char* tag) {
        for (int i = 0; i < 24; ++i) {
            std::string n = std::to_string(i);
            EXPECT_EQ(ReadHostFile("OUT/a/b/f" + n + ".txt"), std::string(tag) + " b " + n) << n;
            EXPECT_EQ(ReadHostFile("OUT/a/c/g" + n + ".txt"), std::string(tag) + " c " + n) << n;
        }
    }
    void TearDown() override {
        w16::dos::SetAfterWatchRead(nullptr);
        g_change = nullptr;
        w16::dos::SetAsksBeforeWatching(0);
        EngineTest::TearDown();
        w16::dos::SetChangeRing(true);
        w16::dos::SetWatching(true);
    }
};

// Between two runs: the tree the first made is removed, renamed, or a folder of it is put
// in another's place; the second run makes what is missing and writes every file again.
TEST_P(StaleTest, FoldersChangedBetweenTwoRuns) {
    for (const char* change : {"removed", "renamed", "replaced", "moved away"}) {
        SCOPED_TRACE(change);
        FreshState();
        fs::remove_all(Host("OUT"));
        ASSERT_EQ(Extract(Tree("one")), 0);
        ExpectTree("one");
        const std::string change_ = change;
        if (change_ == "removed") {
            fs::remove_all(Host("OUT/a"));
        } else if (change_ == "renamed") {
            fs::rename(Host("OUT/a"), Host("OUT/z"));
        } else if (change_ == "replaced") {
            // a/b becomes what a/c was, and a/c goes.
            fs::remove_all(Host("OUT/a/b"));
            fs::rename(Host("OUT/a/c"), Host("OUT/a/b"));
        } else {
            fs::rename(Host("OUT/a/b"), Host("OUT/elsewhere"));
        }
        FreshState();
        Sfx.OverwriteWithoutPrompt = 1;
        ASSERT_EQ(Extract(Tree("two")), 0);
        EXPECT_THAT(Boxes(), ::testing::IsEmpty());
        ExpectTree("two");
        EXPECT_EQ(Sfx.FilesUnzipped, 48);
    }
}

// Within one run, between two entries (watched folders: as the run reads the host's reports
// of its own new files): the folder being written to is removed, or renamed.
TEST_P(StaleTest, FoldersChangedBetweenTwoEntries) {
    if (GetParam() == Watching::Off) GTEST_SKIP() << "no reports are read without watches";
    for (void (*change)() :
         {+[] { fs::remove_all(g_root + "/a/b"); }, +[] { fs::rename(g_root + "/a/b", g_root + "/a/moved"); },
          +[] { fs::remove_all(g_root + "/a"); }}) {
        FreshState();
        fs::remove_all(Host("OUT"));
        g_change = change;
        g_after = 30;  // well into the run, after a/b and a/c have been watched
        g_made = false;
        w16::dos::SetAfterWatchRead(&AfterRead);
        ASSERT_EQ(Extract(Tree("one")), 0);
        w16::dos::SetAfterWatchRead(nullptr);
        EXPECT_TRUE(g_made) << "the change was made";
        EXPECT_THAT(Boxes(), ::testing::IsEmpty());
        // The entries after the change are all there: their folders were made again.
        int there = 0;
        for (int i = 0; i < 24; ++i) {
            there += HostExists("OUT/a/b/f" + std::to_string(i) + ".txt");
            there += HostExists("OUT/a/c/g" + std::to_string(i) + ".txt");
        }
        EXPECT_EQ(Sfx.FilesUnzipped, 48);
        EXPECT_GT(there, 0);
        // The last entry of each folder was written after the change, so it is on the host.
        EXPECT_EQ(ReadHostFile("OUT/a/b/f23.txt"), "one b 23");
        EXPECT_EQ(ReadHostFile("OUT/a/c/g23.txt"), "one c 23");
    }
}

INSTANTIATE_TEST_SUITE_P(Watching, StaleTest,
                         ::testing::Values(Watching::Off, Watching::FromFirstAsk, Watching::AsUsual,
                                           Watching::ReadingAlways),
                         [](const ::testing::TestParamInfo<Watching>& info) {
                             switch (info.param) {
                                 case Watching::Off: return "Off";
                                 case Watching::FromFirstAsk: return "FromFirstAsk";
                                 case Watching::AsUsual: return "AsUsual";
                                 default: return "ReadingAlways";
                             }
                         });

}  // namespace
