// Entry extraction: target paths, safe names, directories, prompts, passwords, methods,
// checksums and time stamps, over archives written to a drive mapped onto a temporary folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <set>

#include "dosfs/dosfs.h"
#include "extract/extract.h"
#include "extract/engine_fixture.h"
#include "platform/machine.h"
#include "extract/texts.h"
#include "support.h"

using namespace enginetest;

namespace {

class EntryTest : public EngineTest {
protected:
    // Starts the engine over an empty archive, so that the texts are there.
    void OpenEmpty() {
        WriteSelf(SelfImage{}, BuildZip({}));
        ASSERT_EQ(Open(), 0);
    }
    std::string Text(TextId id) { return GetText(id); }
    std::string Formatted(TextId id, const char* arg) {
        char buf[600];
        wsprintf(buf, GetText(id), arg);
        return buf;
    }
};

// The target path: the folder, one separator, the stored name with what could lead outside
// the folder dropped, every slash turned into a backslash.
TEST_F(EntryTest, JoinTargetPathTable) {
    struct Case {
        const char* folder;
        const char* name;
        const char* path;
    };
    const Case cases[] = {
        {"C:\\OUT", "docs/read.me", "C:\\OUT\\docs\\read.me"},
        {"C:\\OUT\\", "/docs/read.me", "C:\\OUT\\docs\\read.me"},
        {"C:/OUT/", "a.txt", "C:\\OUT\\a.txt"},
        {"", "docs/read.me", "docs\\read.me"},
        {"C:\\OUT", "ab:c.txt", "C:\\OUT\\ab:c.txt"},  // a colon elsewhere stays
        {"C:\\OUT", "x/y:z/w", "C:\\OUT\\x\\y:z\\w"},
        {"C:\\OUT", "../../x", "C:\\OUT\\x"},
        {"C:\\OUT", "..\\..\\windows\\win.ini", "C:\\OUT\\windows\\win.ini"},
        {"C:\\OUT", "/etc/passwd", "C:\\OUT\\etc\\passwd"},
        {"C:\\OUT", "\\\\server\\share\\f", "C:\\OUT\\server\\share\\f"},
        {"C:\\OUT", "C:\\x", "C:\\OUT\\x"},
        {"C:\\OUT", "D:x", "C:\\OUT\\x"},
        {"C:\\OUT", "c:/d:/x", "C:\\OUT\\x"},
        {"C:\\OUT", "/C:x", "C:\\OUT\\x"},
        {"C:\\OUT", "a/../b", "C:\\OUT\\a\\b"},
        {"C:\\OUT", "./a/./b", "C:\\OUT\\a\\b"},
        {"C:\\OUT", "a/b/..", "C:\\OUT\\a\\b"},
        {"C:\\OUT", "...", "C:\\OUT\\..."},
        {"C:\\OUT", "..x/.y", "C:\\OUT\\..x\\.y"},
        {"", "../x", "x"},
        {"", "/abs", "abs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " + " + c.name);
        lstrcpy(Sfx.TargetFolder, c.folder);
        lstrcpy(Sfx.EntryName, c.name);
        JoinTargetPath();
        EXPECT_STREQ(Sfx.EntryName, c.path);
    }
}

// Target paths of 260 characters or more and names of more than 260 bytes are refused with
// "Can't create output file"; nothing is written under a cut name, and the walk has read
// the whole name (the entry after it would otherwise be reached).
TEST_F(EntryTest, OverlongNamesAndPathsAreRefused) {
    const std::string folder = "D:\\OUT";     // 6 characters and a separator
    const std::string fits(259 - 7, 'f');     // a path of 259 characters
    const std::string tooLong(260 - 7, 'g');  // 260 characters
    const std::string huge(300, 'h');
    struct Case {
        std::string name;
        bool written;
    };
    const std::string whole(260, 'e');  // a name that EntryName holds whole
    const Case cases[] = {{fits, true},   {tooLong, false},    {huge, false},
                          {whole, false}, {whole + "/", true}, {huge + "/", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.size());
        int result = Extract({{c.name, "data"}, {"next.txt", "n"}}, folder.c_str());
        if (c.written) {
            EXPECT_EQ(result, 0);
            EXPECT_THAT(Boxes(), ::testing::IsEmpty());
        } else {
            EXPECT_EQ(result, ABORT_FAILED);
            std::string shown = (folder + "\\" + c.name).substr(0, 260);
            if (c.name.size() > 260) shown = c.name.substr(0, 260);
            EXPECT_EQ(OnlyBox(), LogQuoted(Formatted(TXT_CANNOT_CREATE_FILE, shown.c_str())));
            EXPECT_EQ(HostListing("OUT").size(), 0u);
        }
        std::filesystem::remove_all(Host("OUT"));
        FreshState();
    }
}

// Names that try to leave the target folder land inside it: nothing appears beside OUT on
// drive D: (whose root is the temporary folder) or in the folder above it.
TEST_F(EntryTest, HostileNamesStayInsideTheFolder) {
    std::string above = std::filesystem::path(dir_).parent_path().string();
    std::string marker = std::filesystem::path(dir_).filename().string() + "-escaped";
    const std::vector<std::string> names = {
        "../../" + marker + "1",   "..\\..\\" + marker + "2", "D:\\" + marker + "3",  "D:" + marker + "4",
        "x/../../" + marker + "5", "\\" + marker + "6",       "./../" + marker + "7",
    };
    std::vector<ZipEntry> entries;
    for (const std::string& n : names) entries.push_back({n, "payload"});
    EXPECT_EQ(Extract(entries), 0);
    EXPECT_THAT(Boxes(), ::testing::IsEmpty());
    EXPECT_EQ(HostListing(""), (std::vector<std::string>{"OUT", "SELF.EXE"}));
    int found = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(Host("OUT")))
        if (e.is_regular_file()) ++found;
    EXPECT_EQ(found, (int)names.size());
    for (int i = 1; i <= 7; ++i)
        EXPECT_FALSE(std::filesystem::exists(above + "/" + marker + std::to_string(i))) << i;

    // A drive inside the name stays as it is stored: DOS cannot make such a folder.
    FreshState();
    EXPECT_EQ(Extract({{"x/D:/" + marker, "payload"}}), ABORT_FAILED);
    EXPECT_EQ(OnlyBox(), LogQuoted(Formatted(TXT_CANNOT_CREATE_FOLDER, "D:\\OUT\\x\\D:")));
    EXPECT_EQ(HostListing(""), (std::vector<std::string>{"OUT", "SELF.EXE"}));
}

// Names that nothing is left of once the unsafe parts are dropped write nothing; the walk
// goes on behind their data.
TEST_F(EntryTest, NamesLeftEmptyWriteNothing) {
    for (const char* name : {"..", "C:", "./..", "/.", "d:\\..\\."}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Extract({{name, "some data that is skipped"}, {"next.txt", "n"}}), 0);
        EXPECT_THAT(Boxes(), ::testing::IsEmpty());
        EXPECT_EQ(HostListing("OUT"), std::vector<std::string>{"next.txt"});
        EXPECT_EQ(Sfx.FilesUnzipped, 1u);
        EXPECT_EQ(HostListing(""), (std::vector<std::string>{"OUT", "SELF.EXE"}));
        std::filesystem::remove_all(Host("OUT"));
        FreshState();
    }
}

// An entry that was stored with an empty name is no directory: its path is the folder with a
// separator, which cannot be a file.
TEST_F(EntryTest, EmptyNameCannotBeCreated) {
    std::filesystem::create_directories(Host("OUT"));
    EXPECT_EQ(Extract({{"", "x"}}), ABORT_FAILED);
    EXPECT_EQ(OnlyBox(), LogQuoted(Formatted(TXT_CANNOT_CREATE_FILE, "D:\\OUT\\")));
}

TEST_F(EntryTest, IsBadNameCharTable) {
    const std::string kept = "!#$%&'()-.:@\\^_`{}~";
    const std::string replaced = "\"*+,;<>=?[]|\x7F";
    for (int c = 0; c < 256; ++c) {
        if (c == '/') continue;  // turned into a backslash before the test
        bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        bool keep = alnum || c >= 0x80 || (c > 0 && kept.find((char)c) != std::string::npos);
        if (!keep) { EXPECT_TRUE(c <= 0x20 || replaced.find((char)c) != std::string::npos) << c; }
        EXPECT_EQ(IsBadNameChar((BYTE)c) != 0, !keep) << c;
    }
}

// Without long-name support, blanks and the other unsafe characters become underscores;
// names are not shortened and colons stay.
TEST_F(EntryTest, NamesMadeSafeWithoutLongNames) {
    w16::SetLongNameSupport(false);
    struct Case {
        const char* name;
        const char* path;
    };
    const Case cases[] = {
        {"my file+1.txt", "D:\\OUT\\my_file_1.txt"},
        {"dir one/a;b,c=d.txt", "D:\\OUT\\dir_one\\a_b_c_d.txt"},
        {"ab:c.txt", "D:\\OUT\\ab:c.txt"},
        {"a very long name indeed.text", "D:\\OUT\\a_very_long_name_indeed.text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name the output file is created under; whether DOS takes it is its own affair.
        Extract({{c.name, "x"}});
        EXPECT_STREQ(Sfx.AnsiName, c.path);
        Boxes();
        std::filesystem::remove_all(Host("OUT"));
        FreshState();
    }
}

TEST_F(EntryTest, NamesKeptWithLongNames) {
    EXPECT_EQ(Extract({{"my file+1.txt", "x"}}), 0);
    EXPECT_EQ(ReadHostFile("OUT/my file+1.txt"), "x");
}

// Directories of the path are made as needed, existing ones are left alone, and one that
// cannot be made fails the run naming it.
TEST_F(EntryTest, ParentDirectories) {
    std::filesystem::create_directories(Host("OUT/exists"));
    EXPECT_EQ(Extract({{"exists/a/b/c.txt", "c"}, {"exists/d.txt", "d"}, {"e/f.txt", "f"}}), 0);
    EXPECT_THAT(Boxes(), ::testing::IsEmpty());
    EXPECT_EQ(ReadHostFile("OUT/exists/a/b/c.txt"), "c");
    EXPECT_EQ(ReadHostFile("OUT/exists/d.txt"), "d");
    EXPECT_EQ(ReadHostFile("OUT/e/f.txt"), "f");

    FreshState();
    WriteHostFile("OUT/plain", "a file where a folder is wanted");
    EXPECT_EQ(Extract({{"plain/sub/x.txt", "x"}}), ABORT_FAILED);
    std::string msg = OnlyBox();
    EXPECT_EQ(msg, LogQuoted(Formatted(TXT_CANNOT_CREATE_FOLDER, "D:\\OUT\\plain\\sub"))) << msg;
}

TEST_F(EntryTest, LastPathComponentTable) {
    struct Case {
        const char* path;
        int at;
    };
    const Case cases[] = {{"C:\\OUT\\a.txt", 7}, {"a/b/c", 4}, {"name", 0}, {"\\x", 0},
                          {"dir\\", 4},          {"", 0},      {"C:x", 0}};
    for (const Case& c : cases) EXPECT_EQ(LastPathComponent(c.path) - c.path, c.at) << c.path;
}

TEST_F(EntryTest, UnzippingShowsTheFileNameAlone) {
    OpenEmpty();
    lstrcpy(Sfx.AnsiName, "D:\\OUT\\docs\\read.me");
    char buf[300];
    FormatUnzipping(buf);
    EXPECT_STREQ(buf, "Unzipping read.me");
}

// An existing file: rewritten without a question when overwriting is on; otherwise the
// question decides (Yes rewrites, No skips the entry, Cancel ends the run without a box).
TEST_F(EntryTest, ExistingFiles) {
    struct Case {
        const char* what;
        bool overwrite;
        const char* script;
        int result;
        const char* content;  // of old.txt afterwards
        bool asked;
    };
    const Case cases[] = {
        {"overwrite without prompting", true, "", 0, "new", false},
        {"Yes", false, "answer Yes\n", 0, "new", true},
        {"No", false, "answer No\n", 0, "old", true},
        {"Cancel", false, "answer Cancel\n", ABORT_CANCELLED, "old", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteHostFile("OUT/old.txt", "old");
        w16::SetScriptText(c.script);
        WriteSelf(SelfImage{}, BuildZip({{"old.txt", "new"}, {"other.txt", "o"}}));
        ASSERT_EQ(Open(), 0);
        Sfx.OverwriteWithoutPrompt = c.overwrite;
        EXPECT_EQ(Run(), c.result);
        EXPECT_EQ(ReadHostFile("OUT/old.txt"), c.content);
        EXPECT_EQ(HostExists("OUT/other.txt"), c.result == 0);
        std::vector<std::string> boxes = Boxes();
        if (c.asked) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], LogQuoted(Formatted(TXT_ASK_OVERWRITE, "D:\\OUT\\old.txt")));
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        std::filesystem::remove_all(Host("OUT"));
        FreshState();
    }
}

// The running program's own file is in use: OK skips it, Cancel ends the run.
TEST_F(EntryTest, FileInUseByTheSystem) {
    std::filesystem::create_directories(Host("OUT"));
    WriteHostFile("OUT/APP.EXE", "the running program");
    w16::SetModuleHostPath(Host("OUT/APP.EXE"));
    for (const char* answer : {"OK", "Cancel"}) {
        SCOPED_TRACE(answer);
        w16::SetScriptText(std::string("answer ") + answer + "\n");
        EXPECT_EQ(Extract({{"APP.EXE", "replacement"}, {"next.txt", "n"}}),
                  answer[0] == 'O' ? 0 : ABORT_CANCELLED);
        EXPECT_EQ(OnlyBox(), LogQuoted(Formatted(TXT_FILE_IN_USE, "D:\\OUT\\APP.EXE")));
        EXPECT_EQ(ReadHostFile("OUT/APP.EXE"), "the running program");
        EXPECT_EQ(HostExists("OUT/next.txt"), answer[0] == 'O');
        std::filesystem::remove(Host("OUT/next.txt"));
        FreshState();
    }
}

// Stored and deflated data of the sizes that meet the 2,048-byte buffers, and empty files.
TEST_F(EntryTest, StoredAndDeflatedSizes) {
    std::vector<ZipEntry> entries;
    for (size_t size : {0u, 1u, 2047u, 2048u, 2049u, 4096u, 70000u}) {
        std::string data;
        for (size_t i = 0; i < size; ++i) data += (char)((i * 7919 + i / 13) & 0xFF);
        for (uint16_t method : {0, 8}) {
            std::string name = std::to_string(size) + "." + std::to_string(method);
            ZipEntry e{name.insert(0, 1, 'f'), data};
            e.method = method;
            entries.push_back(e);
        }
    }
    EXPECT_EQ(Extract(entries), 0);
    EXPECT_THAT(Boxes(), ::testing::IsEmpty());
    EXPECT_EQ(Sfx.FilesUnzipped, entries.size());
    for (const ZipEntry& e : entries) EXPECT_EQ(ReadHostFile("OUT/" + e.name), e.data) << e.name;
    // Only full 2,048-byte flushes count as progress.
    EXPECT_EQ(Sfx.BytesDone, (2048u + 2048u + 4096u + 34 * 2048u) * 2);
}

// A stored entry is written a full 2,048-byte buffer at a time, each before the next chunk
// is read: a read that fails leaves exactly the chunks read before it in the file (all of
// it when the read that fails comes after the entry's data).
TEST_F(EntryTest, StoredEntryWritesEachFullBufferBeforeTheNextRead) {
    std::string data;
    for (size_t i = 0; i < 5000; ++i) data += (char)((i * 31 + i / 7) & 0xFF);
    ZipEntry e{"f.bin", data};
    e.method = 0;
    std::set<size_t> left;
    for (int n = 1; n <= 40; ++n) {
        SCOPED_TRACE(n);
        WriteSelf(SelfImage{}, BuildZip({e}));
        ASSERT_EQ(Open(), 0);
        w16::FailNthRead(n);
        const int result = Run("D:\\OUT");
        w16::FailNthRead(0);
        Boxes();
        const bool made = HostExists("OUT/f.bin");
        const std::string got = made ? ReadHostFile("OUT/f.bin") : "";
        std::filesystem::remove_all(Host("OUT"));
        FreshState();
        if (result == 0) {
            EXPECT_EQ(got, data);  // the failing read came after the entry's
            break;
        }
        EXPECT_EQ(got, data.substr(0, got.size()));
        if (made) left.insert(got.size());
    }
    EXPECT_EQ(left, (std::set<size_t>{0, 2048, 4096, 5000}));
}

// The count of files written goes on past 32,767 and 65,535, up to 4,294,967,295, and the
// closing text shows it as it is. The run starts from a count set high rather than from
// tens of thousands of files.
TEST_F(EntryTest, CountOfFilesDoesNotWrap) {
    WriteSelf(SelfImage{}, BuildZip({{"one.txt", "1"}, {"two.txt", "2"}}));
    ASSERT_EQ(Open(), 0);
    const struct {
        DWORD before;
        const char* shown;
    } cases[] = {
        {32766, "32768 file(s) unzipped successfully"},
        {32998, "33000 file(s) unzipped successfully"},
        {65534, "65536 file(s) unzipped successfully"},
        {0xFFFFFFFDu, "4294967295 file(s) unzipped successfully"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        lstrcpy(Sfx.TargetFolder, "D:\\OUT");
        Sfx.OverwriteWithoutPrompt = 1;
        Sfx.FilesUnzipped = c.before;
        ASSERT_EQ(RunExtraction(), 0);
        EXPECT_EQ(Sfx.FilesUnzipped, c.before + 2);
        char buf[300];
        wsprintf(buf, GetText(TXT_FILES_UNZIPPED), Sfx.FilesUnzipped);
        EXPECT_STREQ(buf, c.shown);
    }
}

TEST_F(EntryTest, TimeStampFromTheLocalHeader) {
    ZipEntry e{"t.txt", "time"};
    e.time = (13 << 11) | (45 << 5) | (58 / 2);    // 13:45:58
    e.date = ((2021 - 1980) << 9) | (7 << 5) | 9;  // 2021-07-09
    ZipEntry empty{"empty.txt", ""};
    empty.method = 0;
    empty.time = e.time;
    empty.date = e.date;
    EXPECT_EQ(Extract({e, empty}), 0);
    const time_t expected = support::LocalTime(2021, 7, 9, 13, 45, 58);
    for (const char* name : {"OUT/t.txt", "OUT/empty.txt"}) {
        struct stat st {};
        ASSERT_EQ(stat(Host(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, expected) << name;
    }
    EXPECT_EQ(Sfx.FilesUnzipped, 2u);
}

// Method 12 without data is an empty file; with data it is refused after the file was made.
TEST_F(EntryTest, UnsupportedMethod) {
    ZipEntry none{"none.bz2", ""};
    none.method = 12;
    none.rawGiven = true;
    EXPECT_EQ(Extract({none}), 0);
    EXPECT_TRUE(HostExists("OUT/none.bz2"));
    FreshState();

    ZipEntry some{"some.bz2", "x"};
    some.method = 12;
    some.rawGiven = true;
    some.raw = "BZh91AY&SY";
    EXPECT_EQ(Extract({some}), ABORT_FAILED);
    EXPECT_EQ(OnlyBox(), LogQuoted(Text(TXT_UNSUPPORTED_METHOD)));
    EXPECT_TRUE(HostExists("OUT/some.bz2"));
    EXPECT_EQ(ReadHostFile("OUT/some.bz2"), "");
}

// A CRC mismatch names the file with the computed value first, the stored one second; the
// file stays complete.
TEST_F(EntryTest, CrcMismatch) {
    ZipEntry e{"bad.txt", "checksum me"};
    e.badCrc = true;
    EXPECT_EQ(Extract({e, {"after.txt", "a"}}), ABORT_FAILED);
    uint32_t crc = Crc32("checksum me");
    char expected[400];
    snprintf(expected, sizeof expected,
             "ZIP damaged: file D:\\OUT\\bad.txt: Bad CRC %08x (should be %08x).  Possible cause: "
             "file transfer error.",
             crc, crc ^ 1);
    EXPECT_EQ(OnlyBox(), LogQuoted(expected));
    EXPECT_EQ(ReadHostFile("OUT/bad.txt"), "checksum me");
    EXPECT_FALSE(HostExists("OUT/after.txt"));
}

TEST_F(EntryTest, CorruptDeflateDataFailsItsCrc) {
    ZipEntry e{"z.txt", std::string(3000, 'q')};
    e.rawGiven = true;
    e.raw = Deflate(std::string(3000, 'r'));
    EXPECT_EQ(Extract({e}), ABORT_FAILED);
    EXPECT_NE(OnlyBox().find("ZIP damaged: file D:\\\\OUT\\\\z.txt: Bad CRC"), std::string::npos);
}

class PasswordTest : public EntryTest {
protected:
    void Hold(const char* password) {
        Sfx.Password = (char*)GlobalLock(GlobalAlloc(GPTR, 256));
        lstrcpy(Sfx.Password, password);
    }
    int RunEncrypted(const std::vector<ZipEntry>& entries, const char* password) {
        WriteSelf(SelfImage{}, BuildZip(entries));
        EXPECT_EQ(Open(), 0);
        if (password) Hold(password);
        return Run();
    }
};

TEST_F(PasswordTest, EncryptedEntries) {
    ZipEntry stored{"s.txt", "stored secret"};
    stored.method = 0;
    stored.password = "pw";
    ZipEntry deflated{"d.txt", std::string(9000, 's')};
    deflated.password = "pw";
    ZipEntry withDescriptor{"dd.txt", "descriptor"};
    withDescriptor.password = "pw";
    withDescriptor.descriptor = true;
    withDescriptor.time = 0xAB00;  // checked against the time's high byte
    ZipEntry empty{"e.txt", ""};
    empty.method = 0;
    empty.password = "pw";
    EXPECT_EQ(RunEncrypted({stored, deflated, withDescriptor, empty}, "pw"), 0);
    EXPECT_THAT(Boxes(), ::testing::IsEmpty());
    EXPECT_EQ(ReadHostFile("OUT/s.txt"), "stored secret");
    EXPECT_EQ(ReadHostFile("OUT/d.txt"), std::string(9000, 's'));
    EXPECT_EQ(ReadHostFile("OUT/dd.txt"), "descriptor");
    EXPECT_EQ(ReadHostFile("OUT/e.txt"), "");
    EXPECT_EQ(Sfx.PasswordProtected, 1);
}

TEST_F(PasswordTest, NoOrWrongPassword) {
    ZipEntry e{"s.txt", "secret"};
    e.password = "right";
    struct Case {
        const char* password;
        TextId text;
    };
    for (const Case& c : {Case{nullptr, TXT_NO_PASSWORD}, Case{"wrong", TXT_INCORRECT_PASSWORD}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RunEncrypted({{"plain.txt", "p"}, e}, c.password), ABORT_FAILED);
        EXPECT_EQ(OnlyBox(), LogQuoted(Text(c.text)));
        EXPECT_EQ(ReadHostFile("OUT/plain.txt"), "p");
        EXPECT_FALSE(HostExists("OUT/s.txt"));
        std::filesystem::remove_all(Host("OUT"));
        FreshState();
    }
}

// An encrypted entry whose data is shorter than its 12-byte header fails as a header that
// cannot be read, instead of taking the records behind it for its data.
TEST_F(PasswordTest, EntryShorterThanItsHeader) {
    ZipEntry e{"short.txt", ""};
    e.method = 0;
    e.password = "pw";
    e.sizeGiven = true;
    e.compressedSize = 5;
    EXPECT_EQ(RunEncrypted({e, {"next.txt", "n"}}, "pw"), ABORT_FAILED);
    EXPECT_EQ(OnlyBox(),
              LogQuoted("Error reading D:\\SELF.EXE.  Possible cause: bad disk or file transfer error."));
    EXPECT_FALSE(HostExists("OUT/next.txt"));
}

// A skipped encrypted entry is passed over without its header being read, even with no
// password held.
TEST_F(PasswordTest, SkippedEntryNeedsNoPassword) {
    ZipEntry e{"old.txt", "secret"};
    e.password = "pw";
    WriteHostFile("OUT/old.txt", "old");
    w16::SetScriptText("answer No\n");
    EXPECT_EQ(RunEncrypted({e, {"next.txt", "n"}}, nullptr), 0);
    EXPECT_EQ(ReadHostFile("OUT/old.txt"), "old");
    EXPECT_EQ(ReadHostFile("OUT/next.txt"), "n");
}

}  // namespace
