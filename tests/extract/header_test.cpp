// The start-up checks over the program's own file: the stub checksum, the end record, the
// engine's buffers, and the header record itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "dosfs/dosfs.h"
#include "extract/extract.h"
#include "extract/engine_fixture.h"
#include "platform/machine.h"

using namespace enginetest;

namespace {

const std::string kHeaderCorrupt = SFX_HEADER_CORRUPT;
const std::string kDamaged =
    "Zip file is damaged, truncated, or has been changed since it was created.   If you "
    "downloaded this file, try downloading again.";

BuiltZip OneFile() { return BuildZip({{"a.txt", "hello"}}); }

std::string MagicBytes() {
    std::string m(8, '\0');
    for (int i = 0; i < 8; ++i) m[i] = (char)TheSfxHeader.Magic[i];
    return m;
}

class HeaderTest : public EngineTest {};

TEST_F(HeaderTest, LoadedRecordCarriesMagicAndReservedDefaults) {
    const volatile BYTE* r = reinterpret_cast<const volatile BYTE*>(&TheSfxHeader);
    const BYTE magic[8] = {0x51, 0x56, 0x44, 0x01, 0x73, 0x66, 0x78, 0x02};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r[i], magic[i]) << i;
    EXPECT_EQ(r[42] | (r[43] << 8), 0xFFFF);
    EXPECT_EQ(r[44] | (r[45] << 8), 5);
    for (int i = 30; i < 54; ++i) {
        if (i >= 42 && i <= 45) continue;
        EXPECT_EQ(r[i], 0) << i;
    }
}

TEST_F(HeaderTest, GoodStubPassesWithAndWithoutChecks) {
    for (bool crc : {true, false}) {
        for (bool end : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "crc " << crc << " end " << end);
            SelfImage image;
            image.stubCrc = crc;
            image.endCheck = end;
            WriteSelf(image, OneFile());
            EXPECT_EQ(Open(), 0);
            EXPECT_THAT(Boxes(), ::testing::IsEmpty());
            EXPECT_NE(Sfx.ArchiveFile, 0);
            EXPECT_NE(Sfx.SlideWindow, nullptr);
            EXPECT_EQ(TheSfxHeader.StubCrc != 0, crc);
            FreshState();
        }
    }
}

// Each way in which the stub check fails reports the header as corrupt, before any text of
// the table is needed.
TEST_F(HeaderTest, DamagedStubReportsHeaderCorrupt) {
    struct Case {
        const char* what;
        void (*damage)(std::string& file, uint32_t archiveStart);
    };
    const Case cases[] = {
        {"a changed byte in the stub", [](std::string& f, uint32_t) { f[200] ^= 0x20; }},
        {"a changed byte in the settings block", [](std::string& f, uint32_t a) { f[a - 3] ^= 1; }},
        {"the record's magic changed in the file", [](std::string& f, uint32_t) { f[64 + 3] ^= 1; }},
        {"the file ends before the archive start", [](std::string& f, uint32_t a) { f.resize(a - 10); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SelfImage image;
        image.settings = SettingsBlock({"C:\\OUT", "", "", ""});
        std::string file = MakeSelf(image, OneFile());
        c.damage(file, TheSfxHeader.ArchiveStart);
        WriteSelf(file);
        EXPECT_EQ(Open(), ABORT_FAILED);
        EXPECT_EQ(OnlyBox(), LogQuoted(kHeaderCorrupt));
        EXPECT_EQ(Sfx.TextTable, nullptr) << "the texts were decoded before the check";
        FreshState();
    }
}

TEST_F(HeaderTest, ArchiveStartZeroWithStubCheckIsCorrupt) {
    WriteSelf(SelfImage{}, OneFile());
    TheSfxHeader.ArchiveStart = 0;
    EXPECT_EQ(Open(), ABORT_FAILED);
    EXPECT_EQ(OnlyBox(), LogQuoted(kHeaderCorrupt));
}

TEST_F(HeaderTest, MissingOwnFileIsCorrupt) {
    WriteSelf(SelfImage{}, OneFile());
    lstrcpy(Sfx.OwnPath, "D:\\NOSUCH.EXE");
    EXPECT_EQ(Open(), ABORT_FAILED);
    EXPECT_EQ(OnlyBox(), LogQuoted(kHeaderCorrupt));
}

// The first copy of the magic in the file is taken for the record: the checksum is the one
// computed with the four bytes behind that copy zeroed.
TEST_F(HeaderTest, FirstOfTwoMagicsIsTakenForTheRecord) {
    SelfImage image;
    image.stubFill = std::string(300, '\x90');
    image.recordAt = 120;
    image.stubCrc = false;
    std::string file = MakeSelf(image, OneFile());
    uint32_t start = TheSfxHeader.ArchiveStart;
    file.replace(20, 8, MagicBytes());
    file.replace(28, 4, "\xDE\xAD\xBE\xEF", 4);

    std::string zeroedFirst = file.substr(0, start);
    std::memset(&zeroedFirst[28], 0, 4);
    std::string zeroedRecord = file.substr(0, start);
    std::memset(&zeroedRecord[120 + 8], 0, 4);

    TheSfxHeader.StubCrc = Crc32(zeroedFirst);
    WriteSelf(file);
    EXPECT_EQ(Open(), 0);
    EXPECT_THAT(Boxes(), ::testing::IsEmpty());
    FreshState();
    TheSfxHeader.StubCrc = Crc32(zeroedRecord);
    EXPECT_EQ(Open(), ABORT_FAILED);
    EXPECT_EQ(OnlyBox(), LogQuoted(kHeaderCorrupt));
}

// A magic in the last bytes of the stub leaves fewer than four checksum bytes inside the
// copy: only those are cleared, nothing beyond the copy is written.
TEST_F(HeaderTest, MagicAtTheEndOfTheStub) {
    SelfImage image;
    image.stubCrc = false;
    std::string file = MakeSelf(image, OneFile());
    // The stub ends two bytes behind a copy of the magic; the record lies behind it.
    std::string lead = file.substr(0, 40) + MagicBytes() + "\x01\x02";
    std::string zip = OneFile().bytes;
    TheSfxHeader.ArchiveStart = (uint32_t)lead.size();
    TheSfxHeader.EndRecordOffset = 0;
    std::string zeroed = lead;
    zeroed[48] = zeroed[49] = 0;
    TheSfxHeader.StubCrc = Crc32(zeroed);
    WriteSelf(lead + zip);
    EXPECT_EQ(Open(), 0);
    EXPECT_THAT(Boxes(), ::testing::IsEmpty());
}

// A file cut short behind the archive start passes the stub check; the end record check
// then reads past the end and reports the damage, after the texts were decoded.
TEST_F(HeaderTest, CutArchiveIsNoticedByTheEndCheck) {
    std::string file = MakeSelf(SelfImage{}, OneFile());
    file.resize(TheSfxHeader.ArchiveStart + 20);
    WriteSelf(file);
    EXPECT_EQ(Open(), ABORT_FAILED);
    EXPECT_EQ(OnlyBox(), LogQuoted(kDamaged));
    EXPECT_NE(Sfx.TextTable, nullptr);
}

TEST_F(HeaderTest, EndCheckWantsTheEndRecordSignature) {
    std::string file = MakeSelf(SelfImage{}, OneFile());
    file[TheSfxHeader.EndRecordOffset + 3] = 5;  // "PK", 5, 5
    WriteSelf(file);
    EXPECT_EQ(Open(), ABORT_FAILED);
    EXPECT_EQ(OnlyBox(), LogQuoted(kDamaged));
}

TEST_F(HeaderTest, WithoutEndCheckACutArchiveIsLeftToTheWalk) {
    SelfImage image;
    image.endCheck = false;
    std::string file = MakeSelf(image, OneFile());
    file.resize(file.size() - 10);
    WriteSelf(file);
    EXPECT_EQ(Open(), 0);
    EXPECT_THAT(Boxes(), ::testing::IsEmpty());
}

TEST_F(HeaderTest, BufferAllocationFailureIsCorrupt) {
    for (unsigned size : {32776u, 2068u}) {
        SCOPED_TRACE(size);
        WriteSelf(SelfImage{}, OneFile());
        w16::FailAllocationsOfSize(w16::Heap::Local, size);
        EXPECT_EQ(Open(), ABORT_FAILED);
        EXPECT_EQ(OnlyBox(), LogQuoted(kHeaderCorrupt));
        EXPECT_EQ(Sfx.TextTable, nullptr);
        FreshState();
    }
}

// The engine's buffers come once, zero-filled, of their sizes; the stub's copy is given back.
TEST_F(HeaderTest, BuffersAndStubCopy) {
    WriteSelf(SelfImage{}, OneFile());
    int globalsBefore = w16::LiveBlocks(w16::Heap::Global);
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(w16::LiveBlocks(w16::Heap::Global), globalsBefore);
    EXPECT_EQ(LocalSize(Sfx.SlideWindowBlock), 32776);
    EXPECT_EQ(LocalSize(Sfx.InputBufferBlock), 2068);
    EXPECT_EQ(LocalSize(Sfx.OutputBufferBlock), 2068);
    EXPECT_EQ(LocalLock(Sfx.InputBufferBlock), Sfx.InputBuffer);
    for (int i = 0; i < 2068; ++i) ASSERT_EQ(Sfx.OutputBuffer[i], 0) << i;
}

// The stub is read in pieces of 16 KiB: a record, or its checksum bytes, across the border
// between two pieces is found and cleared all the same.
TEST_F(HeaderTest, RecordAcrossPieces) {
    const uint32_t border = 0x4000;
    for (uint32_t at : {border - 3, border - 8, border - 10, border - 12, 2 * border - 1, border}) {
        SCOPED_TRACE(at);
        SelfImage image;
        image.stubFill = std::string(40000, '\x33');
        image.recordAt = at;
        WriteSelf(image, OneFile());
        EXPECT_EQ(Open(), 0);
        EXPECT_THAT(Boxes(), ::testing::IsEmpty());
        FreshState();
    }
}

// Our stub is larger than 64 KiB: the whole 32-bit archive start is checked.
TEST_F(HeaderTest, StubOfMoreThan64KiB) {
    SelfImage image;
    image.stubFill = std::string(70000, '\x55');
    image.stubFill[69000] = 'q';
    image.settings = SettingsBlock({"C:\\BIG", "", "", ""});
    std::string file = MakeSelf(image, OneFile());
    ASSERT_GT(TheSfxHeader.ArchiveStart, 65536u);
    WriteSelf(file);
    ASSERT_EQ(Open(), 0);
    EXPECT_STREQ(Sfx.TargetFolder, "C:\\BIG");
    FreshState();

    file[69000] = 'r';  // beyond the low 16 bits of the length
    WriteSelf(file);
    EXPECT_EQ(Open(), ABORT_FAILED);
    EXPECT_EQ(OnlyBox(), LogQuoted(kHeaderCorrupt));
}

}  // namespace
