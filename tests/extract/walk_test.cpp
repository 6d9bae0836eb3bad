// Extraction runs over whole archives: the record walk, its end, and the ways it fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "dosfs/dosfs.h"
#include "extract/extract.h"
#include "extract/engine_fixture.h"
#include "platform/machine.h"

using namespace enginetest;

namespace {

const std::string kInvalidHeader = "Invalid ZIP header.  Possible cause: file transfer error.";
const std::string kReadError =
    "Error reading D:\\SELF.EXE.  Possible cause: bad disk or file transfer error.";

class WalkTest : public EngineTest {};

TEST_F(WalkTest, OneStoredEntry) {
    ZipEntry e{"hello.txt", "Hello, world\r\n"};
    e.method = 0;
    EXPECT_EQ(Extract({e}), 0);
    EXPECT_THAT(Boxes(), ::testing::IsEmpty());
    EXPECT_EQ(ReadHostFile("OUT/hello.txt"), "Hello, world\r\n");
    EXPECT_EQ(Sfx.FilesUnzipped, 1);
    EXPECT_EQ(Sfx.RunInProgress, 0);
    EXPECT_EQ(Sfx.OutputFile, 0);
}

TEST_F(WalkTest, EmptyArchiveWritesNothing) {
    EXPECT_EQ(Extract({}), 0);
    EXPECT_THAT(Boxes(), ::testing::IsEmpty());
    EXPECT_EQ(Sfx.FilesUnzipped, 0);
    EXPECT_FALSE(HostExists("OUT"));
}

// The layouts that the walk reads through: the spanning marker before the first header,
// data descriptors with their signature, anything behind the end record, and central names
// too long for EntryName (read whole, so that the walk stays on the records).
TEST_F(WalkTest, ArchivesThatWalkThrough) {
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
        ZipOptions options;
    };
    ZipEntry withDescriptor{"d.bin", std::string(5000, 'd')};
    withDescriptor.descriptor = true;
    ZipEntry storedDescriptor{"s.bin", "stored"};
    storedDescriptor.method = 0;
    storedDescriptor.descriptor = true;
    ZipOptions spanned;
    spanned.prefix = "PK00";
    ZipOptions trailing;
    trailing.comment = "a comment";
    trailing.trailer = BuildZip({{"second.txt", "never read"}}).bytes + "junk";
    ZipOptions longCentral;
    longCentral.centralName = std::string(700, 'n');
    const Case cases[] = {
        {"PK00 before the first header", {{"a.txt", "alpha"}, {"b.txt", "beta"}}, spanned},
        {"data descriptors of 16 bytes", {withDescriptor, storedDescriptor, {"after.txt", "x"}}, {}},
        {"data behind the end record", {{"a.txt", "alpha"}}, trailing},
        {"central names longer than 260", {{"a.txt", "alpha"}, {"b.txt", "beta"}}, longCentral},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteSelf(SelfImage{}, BuildZip(c.entries, c.options));
        ASSERT_EQ(Open(), 0);
        EXPECT_EQ(Run(), 0);
        EXPECT_THAT(Boxes(), ::testing::IsEmpty());
        EXPECT_EQ(Sfx.FilesUnzipped, (int)c.entries.size());
        for (const ZipEntry& e : c.entries) EXPECT_EQ(ReadHostFile("OUT/" + e.name), e.data) << e.name;
        EXPECT_FALSE(HostExists("OUT/second.txt"));
        std::filesystem::remove_all(Host("OUT"));
        FreshState();
    }
}

// Records the walk cannot read past: each fails the run with its message, and the entries
// before the damage stay written.
TEST_F(WalkTest, ArchivesThatFail) {
    ZipEntry dirWithData{"folder/", "these bytes are read as the next signature"};
    dirWithData.dataAfterDirectory = true;
    dirWithData.method = 0;
    ZipEntry shortDescriptor{"d.txt", "data"};
    shortDescriptor.descriptorWithoutSignature = true;
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
        std::string message;
    };
    const Case cases[] = {
        {"a directory entry that carries data",
         {{"first.txt", "1"}, dirWithData, {"x.txt", "x"}},
         kInvalidHeader},
        {"a 12-byte descriptor without signature", {{"first.txt", "1"}, shortDescriptor}, kInvalidHeader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Extract(c.entries), ABORT_FAILED);
        EXPECT_EQ(OnlyBox(), LogQuoted(c.message));
        EXPECT_EQ(ReadHostFile("OUT/first.txt"), "1");
        EXPECT_EQ(Sfx.RunInProgress, 0);
        std::filesystem::remove_all(Host("OUT"));
        FreshState();
    }
}

TEST_F(WalkTest, UnknownSignatureIsInvalid) {
    BuiltZip zip = BuildZip({{"a.txt", "alpha"}});
    zip.bytes[zip.centralOffset + 2] = 9;  // "PK", 9, 2
    WriteSelf(SelfImage{}, zip);
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(Run(), ABORT_FAILED);
    EXPECT_EQ(OnlyBox(), LogQuoted(kInvalidHeader));
    EXPECT_EQ(ReadHostFile("OUT/a.txt"), "alpha");
}

// Archives cut short, without the end check: what lies before the cut is written (a file
// cut inside its data stays as far as it was written, its handle closed), then the read past
// the end fails and names the program's own file.
TEST_F(WalkTest, ArchivesCutShort) {
    ZipEntry big{"big.bin", std::string(10000, 'z')};
    big.method = 0;
    BuiltZip inCentral = BuildZip({{"a.txt", "alpha"}, {"b.txt", std::string(3000, 'b')}});
    inCentral.bytes.resize(inCentral.centralOffset + 50);
    BuiltZip inEntry = BuildZip({big});
    inEntry.bytes.resize(30 + 7 + 5000);
    struct Case {
        const char* what;
        BuiltZip zip;
        std::vector<std::pair<std::string, std::string>> files;
    };
    const Case cases[] = {
        {"inside the central directory", inCentral, {{"a.txt", "alpha"}, {"b.txt", std::string(3000, 'b')}}},
        {"inside an entry's data", inEntry, {{"big.bin", std::string(4096, 'z')}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SelfImage image;
        image.endCheck = false;
        WriteSelf(image, c.zip);
        ASSERT_EQ(Open(), 0);
        EXPECT_EQ(Run(), ABORT_FAILED);
        EXPECT_EQ(OnlyBox(), LogQuoted(kReadError));
        EXPECT_EQ(Sfx.OutputFile, 0);
        for (const auto& [name, data] : c.files) EXPECT_EQ(ReadHostFile("OUT/" + name), data) << name;
        std::filesystem::remove_all(Host("OUT"));
        FreshState();
    }
}

// Every run starts afresh at the archive start; a second run meets the files of the first.
TEST_F(WalkTest, SecondRunStartsAgainAtTheArchiveStart) {
    EXPECT_EQ(Extract({{"a.txt", "alpha"}}), 0);
    Sfx.OverwriteWithoutPrompt = 1;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Sfx.FilesUnzipped, 1);
    EXPECT_THAT(Boxes(), ::testing::IsEmpty());
}

}  // namespace

// A skipped entry whose compressed size has its top bit set is still passed over forwards: the
// walk must neither read the same entry again for ever nor go on behind the name as if it had
// no data. Past the end of the file the next read fails.
TEST_F(WalkTest, SkippedEntryOfTwoGigabytesOrMoreSeeksForward) {
    for (uint32_t size : {0x80000000u, 0xFFFFFFE0u}) {
        SCOPED_TRACE(size);
        ZipEntry dotdot{"..", ""};
        dotdot.method = 0;
        dotdot.sizeGiven = true;
        dotdot.compressedSize = size;
        EXPECT_EQ(Extract({dotdot, {"after.txt", "a"}}), ABORT_FAILED);
        EXPECT_EQ(OnlyBox(), LogQuoted(kReadError));
        EXPECT_FALSE(HostExists("OUT/after.txt"));
        FreshState();
    }
}
