// The host file functions under the DOS machine: what a listing and a status say each kind of
// entry is (the machine decides from them what it may write, follow or show), and the identity
// that tells two handles of one file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>

#include "platform/dos/host.h"
#include "support.h"

namespace fs = std::filesystem;
using w16::dos::host::Kind;

namespace {

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/w16host.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string Path(const char* name) const { return (dir / name).string(); }
    fs::path dir;
};

TEST_F(HostTest, KindsOfEntriesInListingsAndStatus) {
    support::WriteFile(dir / "file", "bytes");
    fs::create_directory(dir / "folder");
    fs::create_symlink("file", dir / "to-file");
    fs::create_directory_symlink("folder", dir / "to-folder");
    fs::create_symlink("missing", dir / "dangling");
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    struct Case {
        const char* name;
        Kind itself;    // the entry (links not followed), as a listing and a status tell it
        Kind followed;  // what it leads to; Unknown: nothing (ENOENT)
    };
    const Case cases[] = {
        {"file", Kind::File, Kind::File},        {"folder", Kind::Folder, Kind::Folder},
        {"to-file", Kind::Link, Kind::File},     {"to-folder", Kind::Link, Kind::Folder},
        {"dangling", Kind::Link, Kind::Unknown}, {"fifo", Kind::Pipe, Kind::Pipe},
    };
    std::map<std::string, Kind> listed;
    ASSERT_TRUE(
        w16::dos::host::EachEntry(dir.string(), [&](const char* name, Kind kind) { listed[name] = kind; }));
    EXPECT_EQ(listed.size(), std::size(cases));  // no "." or ".."
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(listed.count(c.name));
        EXPECT_EQ(listed[c.name], c.itself);
        w16::dos::host::Status st;
        EXPECT_EQ(w16::dos::host::StatusOf(Path(c.name), false, &st), 0);
        EXPECT_EQ(st.kind, c.itself);
        int err = w16::dos::host::StatusOf(Path(c.name), true, &st);
        if (c.followed == Kind::Unknown) {
            EXPECT_EQ(err, ENOENT);
        } else {
            EXPECT_EQ(err, 0);
            EXPECT_EQ(st.kind, c.followed);
        }
    }
    w16::dos::host::Status st;
    EXPECT_EQ(w16::dos::host::StatusOf(Path("absent"), false, &st), ENOENT);
    EXPECT_FALSE(w16::dos::host::EachEntry(Path("file"), [](const char*, Kind) {}));
}

TEST_F(HostTest, OneFileThroughTwoNamesHasOneIdentity) {
    support::WriteFile(dir / "file", "bytes");
    support::WriteFile(dir / "other", "bytes");
    fs::create_symlink("file", dir / "link");
    auto identity = [&](const char* name) {
        w16::dos::host::FileHandle f = w16::dos::host::kNoFile;
        EXPECT_EQ(w16::dos::host::Open(Path(name), {}, &f), 0) << name;
        w16::dos::host::Status st;
        EXPECT_EQ(w16::dos::host::StatusOf(f, &st), 0);
        w16::dos::host::Close(f);
        EXPECT_EQ(st.size, 5u);
        return std::make_pair(st.volume, st.file);
    };
    EXPECT_EQ(identity("file"), identity("link"));
    EXPECT_NE(identity("file"), identity("other"));
}

}  // namespace
