// The generated text table and dialog templates, read back with zlib and an independent
// template parser, and DecodeTextTable running over the platform's local heap.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "common/sfx.h"
#include "extract/texts.h"

namespace {

// Inflates a whole stream in one call and returns just the bytes produced. The buffer holds one
// byte more than limit, so a stream that decodes to limit + 1 bytes still ends normally and shows
// up in the caller's size check, while a longer one fails the Z_STREAM_END expectation. The checks
// are EXPECT because ASSERT cannot be used in a function that returns a value.
std::string InflateStream(const BYTE* data, size_t size, size_t limit) {
    z_stream z{};
    // Negative window bits select raw deflate data, with no zlib header or checksum around it, and
    // a 32 KB window.
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    std::string out(limit + 1, '\0');
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

// Decodes afresh on each call, with zlib and not with DecodeTextTable, so the fixture tests below
// can compare the program's result against it.
std::string DecodedTable() { return InflateStream(TextTableStream, TextTableStreamSize, TEXT_TABLE_BLOCK); }

// A Windows 3.x in-memory dialog template, parsed field by field.
struct ControlItem {
    uint16_t x, y, cx, cy, id;
    uint32_t style;
    std::string className;  // "#80".. for the predefined classes
    std::string text;
    // Parse takes the next control to start right behind this byte, which holds as long as it is
    // 0; the main dialog's test checks that for each control.
    uint8_t extra;
};
struct Template {
    uint32_t style = 0;
    // pointSize stays 0 and face stays empty when the style lacks the font bit.
    uint16_t x = 0, y = 0, cx = 0, cy = 0, pointSize = 0;
    std::string menu, className, caption, face;
    std::vector<ControlItem> controls;
    size_t length = 0;  // bytes the parse consumed
};

// A cursor over the template's bytes. Reading past the end records a test failure and yields 0
// without advancing, so a truncated template still lets the parse finish instead of reading out of
// bounds.
class Reader {
public:
    explicit Reader(const std::string& s) : s_(s) {}
    uint8_t Byte() {
        if (at_ >= s_.size()) {
            ADD_FAILURE() << "template ends early";
            return 0;
        }
        return (uint8_t)s_[at_++];
    }
    uint16_t Word() { return uint16_t(Byte() | (Byte() << 8)); }
    uint32_t Dword() { return uint32_t(Word()) | (uint32_t(Word()) << 16); }
    // Consumes the terminating zero as well, leaving the cursor on the next field. The 0 that Byte
    // returns at the end of the data also stops this loop.
    std::string String() {
        std::string out;
        while (uint8_t c = Byte()) out.push_back(char(c));
        return out;
    }
    size_t At() const { return at_; }

private:
    // Held by reference: the string must outlive the reader.
    const std::string& s_;
    size_t at_ = 0;
};

// Reads the fields strictly in stored order, with no padding between them. It does not complain
// about bytes left over; callers compare length with the size of their data for that.
Template Parse(const std::string& bytes) {
    Reader r(bytes);
    Template t;
    t.style = r.Dword();
    uint8_t count = r.Byte();
    t.x = r.Word();
    t.y = r.Word();
    t.cx = r.Word();
    t.cy = r.Word();
    t.menu = r.String();
    t.className = r.String();
    t.caption = r.String();
    // The point size and face name are present only with this bit. The main dialog's style ends in
    // 0xC4, which contains 0x40, so its 8 and "MS Sans Serif" are read here.
    if (t.style & 0x40) {  // DS_SETFONT
        t.pointSize = r.Word();
        t.face = r.String();
    }
    for (int i = 0; i < count; ++i) {
        ControlItem c;
        c.x = r.Word();
        c.y = r.Word();
        c.cx = r.Word();
        c.cy = r.Word();
        c.id = r.Word();
        c.style = r.Dword();
        uint8_t cls = r.Byte();
        // A class byte with the high bit set stands alone, with no name and no zero behind it:
        // 0x81 becomes "#81". Any other byte is already the first letter of a class name, so for
        // "meter" cls holds 'm' and String supplies "eter".
        if (cls & 0x80) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "#%02X", cls);
            c.className = hex;
        } else {
            c.className = std::string(1, char(cls)) + r.String();
        }
        c.text = r.String();
        c.extra = r.Byte();
        t.controls.push_back(c);
    }
    t.length = r.At();
    return t;
}

TEST(TextTable, PackedTextsFollowTheOffsetRule) {
    std::string table = DecodedTable();
    ASSERT_EQ(table.size(), TextTableDecodedSize);
    ASSERT_LE(table.size(), size_t(TEXT_TABLE_BLOCK));
    EXPECT_EQ(TextOffsets[0], 0);
    // Entry 37 is the dialog template, not a text, so it serves only as the end mark of text 36.
    for (int i = 0; i < 37; ++i) {
        // Rising offsets keep the index in the next check at 0 or above and the length in the one
        // after from wrapping around.
        ASSERT_LT(TextOffsets[i], TextOffsets[i + 1]);
        // Text i runs from its offset to the zero byte just in front of entry i+1.
        EXPECT_EQ(table[TextOffsets[i + 1] - 1], '\0') << "text " << i;
        // Rules out a zero byte inside a text. "\TEMP" has 5 characters, so its offsets differ by
        // 6; an empty text still takes one byte.
        EXPECT_EQ(std::strlen(table.data() + TextOffsets[i]), size_t(TextOffsets[i + 1] - TextOffsets[i] - 1))
            << "text " << i;
    }
    auto text = [&](int i) { return std::string(table.data() + TextOffsets[i]); };
    EXPECT_EQ(text(0), "No password specified");
    EXPECT_EQ(text(9), "Error changing to \"Unzip To\" folder");
    EXPECT_EQ(text(12), "\\TEMP");
    EXPECT_EQ(text(19), "When Done Unzipping &Run: ");
    EXPECT_EQ(text(24),
              "ZIP damaged: file %s: Bad CRC %08lx (should be %08lx).  Possible cause: "
              "file transfer error.");
    EXPECT_EQ(text(33),
              "Zip file is damaged, truncated, or has been changed since it was "
              "created.   If you downloaded this file, try downloading again.");
    for (int i : {20, 27, 35, 36}) EXPECT_EQ(text(i), "") << "text " << i;
    for (int i = 0; i < 37; ++i)
        for (unsigned char c : text(i)) EXPECT_LT(c, 0x80) << "text " << i << " is ASCII";

    // Text 21: three paragraphs, the utility's home page under example.org.
    std::string t21 = text(21);
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(t21.rfind("Parvel not found on your system.\n\n", 0), 0u);
    // Searching from second + 2 steps over the pair just found. Two separators and no further one
    // make exactly three paragraphs.
    size_t second = t21.find("\n\n"), third = t21.find("\n\n", second + 2);
    ASSERT_NE(third, std::string::npos);
    EXPECT_EQ(t21.find("\n\n", third + 2), std::string::npos);
    EXPECT_NE(t21.substr(third).find("example.org"), std::string::npos);
    // Text 34: the about text names the self-extractor, a version, its maker and where to look.
    std::string t34 = text(34);
    for (const char* part : {"Parvel Self-Extractor", "version", "Parvel Software", "example.org"})
        EXPECT_NE(t34.find(part), std::string::npos) << part;
}

// The program asks for texts by name: each name stands for the entry of its number, and that
// entry says what the name says.
TEST(TextTable, NamesStandForTheirNumberedTexts) {
    // The number is written out beside the name so that a shifted enumerator fails here even if
    // the table itself is unchanged.
    struct Case {
        TextId id;
        int number;
        // An empty string here means that the whole text must be empty.
        const char* begins;  // the text's first words
    };
    const Case cases[] = {
        {TXT_NO_PASSWORD, 0, "No password specified"},
        {TXT_INCORRECT_PASSWORD, 1, "Incorrect password specified"},
        {TXT_SWITCH_NOAUTO, 2, "NOAUTO"},
        {TXT_DEFAULT_TITLE, 3, "Setup"},
        {TXT_SWITCH_AUTO, 4, "AUTO"},
        {TXT_ASK_ABORT, 5, "Abort unzip operation?"},
        {TXT_FILE_IN_USE, 6, "File %s is in use"},
        {TXT_UNZIP_ABORTED, 7, "Unzip Aborted"},
        {TXT_RUN_ERROR, 8, "Error %d running command %s"},
        {TXT_CANNOT_CHANGE_FOLDER, 9, "Error changing to"},
        {TXT_ASK_OVERWRITE, 10, "File %s already exists."},
        {TXT_NO_FOLDER, 11, "No folder specified."},
        {TXT_TEMP_SUBFOLDER, 12, "\\TEMP"},
        {TXT_WARN_NO_LONG_NAMES, 13, "This file is intended for use under Windows 95"},
        {TXT_TEMP_PREFIX, 14, "TEMP="},
        {TXT_FILES_UNZIPPED, 15, "%lu file(s) unzipped successfully"},
        {TXT_INTRO, 16, "To unzip all files in %s to the specified folder"},
        {TXT_UTILITY_NAME, 17, "Parvel"},
        {TXT_INI_SECTION, 18, "extensions"},
        {TXT_RUN_AFTER_LABEL, 19, "When Done Unzipping &Run: "},
        {TXT_UNUSED_20, 20, ""},
        {TXT_UTILITY_NOT_FOUND, 21, "Parvel not found on your system."},
        {TXT_CANNOT_CREATE_FILE, 22, "Can't create output file: %s"},
        {TXT_UNSUPPORTED_METHOD, 23, "Unsupported compression method"},
        {TXT_BAD_CRC, 24, "ZIP damaged: file %s: Bad CRC"},
        {TXT_INVALID_ZIP_HEADER, 25, "Invalid ZIP header."},
        {TXT_CANNOT_CREATE_FOLDER, 26, "Could not create \"%s\""},
        {TXT_UNUSED_27, 27, ""},
        {TXT_UNZIPPING, 28, "Unzipping %s"},
        {TXT_WRITE_ERROR, 29, "Error writing to %s."},
        {TXT_READ_ERROR, 30, "Error reading %s."},
        {TXT_IO_ERROR, 31, "I/O error on file."},
        {TXT_HELP, 32, "To unzip all files in %s press the \"Unzip\" button."},
        {TXT_ZIP_DAMAGED, 33, "Zip file is damaged, truncated"},
        {TXT_ABOUT, 34, "This self-extracting Zip file was created with Parvel Self-Extractor"},
        {TXT_UNUSED_35, 35, ""},
        {TXT_UNUSED_36, 36, ""},
    };
    std::string table = DecodedTable();
    ASSERT_EQ(TEXT_TABLE_ENTRIES, 38);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.begins);
        EXPECT_EQ(int(c.id), c.number);
        std::string text(table.data() + TextOffsets[c.number]);
        // Every string starts with the empty string, so the prefix test would prove nothing for
        // the unused entries; they are compared whole.
        if (*c.begins) {
            EXPECT_EQ(text.rfind(c.begins, 0), 0u) << text;
        } else {
            EXPECT_EQ(text, "");
        }
    }
    EXPECT_EQ(int(TXT_MAIN_TEMPLATE), 37);
}

TEST(TextTable, MainDialogTemplateIsEntry37) {
    std::string table = DecodedTable();
    // The template is the last entry, so it runs from its offset to the end of the table. It
    // contains zero bytes and cannot be taken as a C string.
    std::string bytes = table.substr(TextOffsets[37]);
    ASSERT_EQ(bytes.size(), 344u);
    Template t = Parse(bytes);
    EXPECT_EQ(t.length, bytes.size()) << "bytes left behind the last control";
    EXPECT_EQ(t.style, 0x90C800C4u);
    EXPECT_EQ((std::vector<uint16_t>{t.x, t.y, t.cx, t.cy}), (std::vector<uint16_t>{94, 23, 230, 114}));
    // The joined string is empty only if all three parts are.
    EXPECT_EQ(t.menu + t.className + t.caption, "");
    EXPECT_EQ(t.pointSize, 8);
    EXPECT_EQ(t.face, "MS Sans Serif");
    std::vector<uint16_t> ids;
    for (const ControlItem& c : t.controls) {
        ids.push_back(c.id);
        EXPECT_EQ(c.extra, 0) << c.id;
    }
    // The ids stand in template order, which fixes the indices used below: controls[2] is 106,
    // controls[6] is 113 and controls[12] is 201.
    EXPECT_EQ(ids, (std::vector<uint16_t>{101, 105, 106, 102, 111, 1, 113, 2, 104, 112, 103, 109, 201}));
    // Must stop the test on a mismatch, since the lines below index up to 12.
    ASSERT_EQ(t.controls.size(), 13u);
    const ControlItem& folder = t.controls[2];
    EXPECT_EQ(folder.className, "#81");
    EXPECT_EQ(folder.style, 0x50810080u);
    EXPECT_EQ((std::vector<uint16_t>{folder.x, folder.y, folder.cx, folder.cy}),
              (std::vector<uint16_t>{6, 39, 162, 12}));
    EXPECT_EQ(t.controls[1].text, "Unzip To &Folder: ");
    EXPECT_EQ(t.controls[6].text, "Run &Parvel");
    EXPECT_EQ(t.controls[11].style, 0x50020081u);
    EXPECT_EQ(t.controls[12].className, "meter");
    EXPECT_EQ(t.controls[12].style, 0x50800000u);
}

// This template has a stream of its own and starts at byte 0, so no entry of TextOffsets is
// involved.
TEST(TextTable, PasswordTemplateDecodesWithinItsBlock) {
    std::string bytes =
        InflateStream(PasswordTemplateStream, PasswordTemplateStreamSize, PASSWORD_TEMPLATE_BLOCK);
    ASSERT_EQ(bytes.size(), PasswordTemplateDecodedSize);
    ASSERT_EQ(bytes.size(), 220u);
    Template t = Parse(bytes);
    EXPECT_EQ(t.length, bytes.size());
    EXPECT_EQ(t.style, 0x90C800C4u);
    EXPECT_EQ((std::vector<uint16_t>{t.x, t.y, t.cx, t.cy}), (std::vector<uint16_t>{71, 71, 186, 76}));
    EXPECT_EQ(t.caption, "Parvel Self-Extractor - Password");
    ASSERT_EQ(t.controls.size(), 4u);
    EXPECT_EQ(t.controls[0].text,
              "This self-extracting Zip file is password protected.\n\nPlease type the &password:");
    EXPECT_EQ(t.controls[1].id, 402);
    EXPECT_EQ(t.controls[1].style, 0x508100A0u);
    EXPECT_EQ(t.controls[2].text, "OK");
    EXPECT_EQ(t.controls[3].text, "Cancel");
}

// Gives each test a fresh machine and program state with the slide window already allocated. The
// window is therefore part of the block counts the tests take first, and does not look like a
// leak.
class DecodeTextTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        w16::ResetMachine();
        w16::SetDriver("headless");
        ResetSfxState();
        // Start-up decodes the texts after the decoder's window exists.
        Sfx.SlideWindowBlock = LocalAlloc(LPTR, 32776);
        Sfx.SlideWindow = static_cast<BYTE*>(LocalLock(Sfx.SlideWindowBlock));
    }
    void TearDown() override { w16::ResetMachine(); }
};

TEST_F(DecodeTextTableTest, DecodesIntoItsBlockAndReleasesTheCopy) {
    int before = w16::LiveBlocks(w16::Heap::Local);
    DecodeTextTable();
    // One block more than before: whatever else DecodeTextTable allocated locally must be freed by
    // the time it returns.
    EXPECT_EQ(w16::LiveBlocks(w16::Heap::Local), before + 1) << "only the table stays";
    ASSERT_NE(Sfx.TextTable, nullptr);
    EXPECT_EQ(LocalSize(Sfx.TextTableBlock), UINT(TEXT_TABLE_BLOCK));
    std::string table = DecodedTable();
    for (WORD i = 0; i < 37; ++i)  // ASCII texts: unchanged by the character-set conversion
        EXPECT_STREQ(GetText(TextId(i)), table.data() + TextOffsets[i]) << "text " << i;
    // 0xC4 is the lowest byte of the style 0x90C800C4, stored first. Being above 0x7F, it also
    // shows that the template was not altered like a text.
    EXPECT_EQ((BYTE)GetText(TXT_MAIN_TEMPLATE)[0], 0xC4);
    // memcmp over the full 344 bytes, because a string comparison would stop at the template's
    // first zero.
    EXPECT_EQ(std::memcmp(GetText(TXT_MAIN_TEMPLATE), table.data() + TextOffsets[37], 344), 0);
    // The block is zero behind the decoded data.
    for (size_t i = table.size(); i < TEXT_TABLE_BLOCK; ++i) ASSERT_EQ(Sfx.TextTable[i], 0) << i;
}

TEST_F(DecodeTextTableTest, AllocationFailuresReportHeaderCorruptAndLeakNothing) {
    // Faults are chosen by request size, so each round makes a different allocation fail: one as
    // large as the packed stream, one as large as the decoded table.
    for (DWORD size : {DWORD(TextTableStreamSize), DWORD(TEXT_TABLE_BLOCK)}) {
        SCOPED_TRACE(size);
        // Drops the fault of the previous round, leaving only this round's size to fail.
        w16::ClearAllocationFaults();
        w16::FailAllocationsOfSize(w16::Heap::Local, size);
        int before = w16::LiveBlocks(w16::Heap::Local);
        ::testing::internal::CaptureStderr();
        // DecodeTextTable does not return normally here: it leaves through Sfx.RecoveryPoint, and
        // CatchCall hands back the code it left with.
        int code = CatchCall(&Sfx.RecoveryPoint, [] { DecodeTextTable(); });
        std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, ABORT_FAILED);
        // The message is looked for in the captured stderr, where its wording appears as
        // text="...".
        EXPECT_NE(log.find(std::string("text=\"") + SFX_HEADER_CORRUPT + "\""), std::string::npos) << log;
        // Anything obtained before the failing request must have been given back, although the
        // function was left early.
        EXPECT_EQ(w16::LiveBlocks(w16::Heap::Local), before);
    }
}

}  // namespace
