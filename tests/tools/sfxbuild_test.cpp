// The builder run as a process on archives made at test time by real ZIP tools and on
// folders. Every result is read back three ways: by the standard tools (unzip, 7z, Python's
// zipfile), by --info, and by a walk that reads the file exactly as the extractor does
// (records in file order from ArchiveStart, sizes and CRC from the local headers, 16 bytes
// skipped behind the data of an entry with flag bit 3), with the header fields and the stub
// CRC recomputed here with zlib.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>

#include "support.h"
#include "ui/ui_test_util.h"

namespace {

const std::string kMagic("\x51\x56\x44\x01\x73\x66\x78\x02", 8);

// Little-endian, low byte first: the bytes 50 4B give 0x4B50. The casts to unsigned char keep a
// byte such as 0xE9 from being sign-extended over the other half. There is no bounds check, so
// both bytes must exist in the string.
uint16_t Get16(const std::string& s, size_t at) {
    return uint16_t((unsigned char)s[at] | ((unsigned char)s[at + 1] << 8));
}
// Low half first: 50 4B 03 04 gives 0x4B50 | 0x0403 << 16 = 0x04034B50, the signature of a local
// header. The cast comes before the shift because a uint16_t would be promoted to int, where a
// high half of 0x8000 or more does not fit.
uint32_t Get32(const std::string& s, size_t at) {
    return uint32_t(Get16(s, at)) | (uint32_t(Get16(s, at + 2)) << 16);
}

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower((unsigned char)c));
    return s;
}

uint32_t Crc(const std::string& s) {
    return uint32_t(crc32_z(0, reinterpret_cast<const Bytef*>(s.data()), s.size()));
}

std::optional<std::string> Inflate(const std::string& in, size_t expected) {
    z_stream z{};
    // Negative window bits mean raw Deflate data, without the zlib header and checksum, which is
    // how ZIP entries and the settings block are stored.
    if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
    // The spare byte gives inflate somewhere to write when nothing is expected, and it makes
    // overlong data visible: one byte too many comes back as a longer string, and still more fills
    // the buffer before Z_STREAM_END, so the result is nullopt.
    std::string out(expected + 1, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    int rc = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

// The traditional ZIP cipher, decrypting (written here independently of the builder).
std::string Decrypt(const std::string& password, const std::string& data) {
    const z_crc_t* table = get_crc_table();
    uint32_t k[3] = {0x12345678, 0x23456789, 0x34567890};
    // The order of the three steps matters: the second key takes the low byte of the new first
    // key, and the third takes the top byte of the new second key. The multiplication is meant to
    // wrap modulo 2^32.
    auto update = [&](unsigned char c) {
        k[0] = table[(k[0] ^ c) & 0xFF] ^ (k[0] >> 8);
        k[1] = (k[1] + (k[0] & 0xFF)) * 134775813u + 1;
        k[2] = table[(k[2] ^ (k[1] >> 24)) & 0xFF] ^ (k[2] >> 8);
    };
    for (unsigned char c : password) update(c);
    std::string out;
    for (unsigned char c : data) {
        // The product is formed in 32-bit unsigned arithmetic, as 0xFFFF * 0xFFFE would overflow
        // an int; its second byte is the key stream byte. The keys move on with the decrypted
        // byte, not the encrypted one. The 12-byte encryption header is decrypted like the rest
        // and stays in the result for the caller to strip.
        uint16_t t = uint16_t((k[2] & 0xFFFF) | 2);
        unsigned char p = c ^ (unsigned char)((uint32_t(t) * (t ^ 1u)) >> 8);
        update(p);
        out.push_back(char(p));
    }
    return out;
}

// The fields behind the 8-byte magic, in file order: five 32-bit values at offsets 8 to 27 and the
// flags at 28. `at` is the record's position in the file and is npos when the magic was not found.
struct Header {
    size_t at = 0;
    uint32_t stubCrc = 0, archiveStart = 0, settingsOffset = 0, endRecord = 0, totalSize = 0;
    uint16_t flags = 0;
};

Header ReadHeader(const std::string& file) {
    Header h;
    h.at = file.find(kMagic);
    EXPECT_NE(h.at, std::string::npos) << "no header record";
    // EXPECT_NE only records the failure, so the function has to stop by itself: npos + 8 wraps
    // round to 7, and the fields would be read from unrelated bytes.
    if (h.at == std::string::npos) return h;
    h.stubCrc = Get32(file, h.at + 8);
    h.archiveStart = Get32(file, h.at + 12);
    h.settingsOffset = Get32(file, h.at + 16);
    h.endRecord = Get32(file, h.at + 20);
    h.totalSize = Get32(file, h.at + 24);
    h.flags = Get16(file, h.at + 28);
    return h;
}

struct Entry {
    std::string name;  // as stored (code page 437)
    uint16_t flags = 0, method = 0, time = 0, date = 0;
    uint32_t crc = 0, size = 0;
    std::string content;  // decrypted and decompressed, checked against the CRC
};

struct Sfx {
    Header header;
    // In order: folder, command to run, a third string that is empty in these tests, message, and
    // the title when flag 0x0010 is set.
    std::vector<std::string> settings;  // the strings of the settings block
    std::vector<Entry> entries;
};

// Reads a self-extractor the way the extractor does, checking every rule it depends on.
// `password` (in the bytes the extractor compares) opens encrypted entries.
void ReadLikeExtractor(const std::string& file, const std::string& stub, const std::string& password,
                       Sfx& out) {
    Header& h = out.header;
    // The ASSERT macros of gtest need a void function, so the result goes into the caller's Sfx. A
    // fatal failure ends this function but not the test that called it, and `out` then holds what
    // was read so far.
    h = ReadHeader(file);
    ASSERT_EQ(file.find(kMagic), stub.find(kMagic)) << "the header record moved";
    // The stub is copied unchanged but for the header's fields; the reserved bytes stay.
    ASSERT_GE(file.size(), stub.size());
    // Only the 22 bytes from offset 8 to 29 of the record, five 32-bit fields and the flags, may
    // differ from the stub. MakeStub puts nonzero values behind them, so a builder that cleared
    // the rest of the record would be noticed.
    std::string prefix = file.substr(0, stub.size());
    EXPECT_EQ(prefix.substr(0, h.at + 8), stub.substr(0, h.at + 8));
    EXPECT_EQ(prefix.substr(h.at + 30), stub.substr(h.at + 30)) << "stub bytes or reserved defaults changed";

    // Layout: stub, settings block (at most 1000 bytes), archive.
    EXPECT_EQ(h.settingsOffset, stub.size());
    // Tested before the difference is taken: both offsets are unsigned, and an archive in front of
    // the settings would make the subtraction wrap to a huge number.
    ASSERT_GE(h.archiveStart, h.settingsOffset);
    ASSERT_LE(h.archiveStart - h.settingsOffset, 1000u);
    auto strings = Inflate(file.substr(h.settingsOffset, h.archiveStart - h.settingsOffset), 1000);
    ASSERT_TRUE(strings.has_value()) << "the settings block does not inflate";
    ASSERT_LE(strings->size(), 1000u);
    // Each string ends with a zero byte, so two zeros in a row give an empty string. Bytes behind
    // the last zero are not counted as a string, and the number of strings below then comes out
    // too low.
    for (size_t start = 0, i = 0; i < strings->size(); ++i)
        if ((*strings)[i] == '\0') {
            out.settings.push_back(strings->substr(start, i - start));
            start = i + 1;
        }
    EXPECT_EQ(out.settings.size(), (h.flags & 0x0010) ? 5u : 4u);

    // Zero means that the builder was told to leave the check out. Otherwise the CRC covers
    // everything in front of the archive, settings and the other header fields included, with its
    // own four bytes taken as zero since it cannot contain itself. So the other fields must have
    // their final values before the CRC is computed.
    if (h.stubCrc != 0) {
        std::string copy = file.substr(0, h.archiveStart);
        copy.replace(h.at + 8, 4, std::string(4, '\0'));
        EXPECT_EQ(Crc(copy), h.stubCrc) << "StubCrc";
    }
    if (h.endRecord != 0) {
        // Added in 64 bits: an offset of 0xFFFFFFF0 plus the 22 bytes of an end record would wrap
        // to 6 in 32 bits and pass.
        ASSERT_LE(uint64_t(h.endRecord) + 22, file.size());
        EXPECT_EQ(Get32(file, h.endRecord), 0x06054B50u) << "EndRecordOffset";
    }

    // The record walk.
    size_t pos = h.archiveStart;
    size_t centrals = 0;
    uint64_t total = 0;
    // The signature decides the kind of record, and the header branches move pos past what they
    // read. The loop ends at the end record; an unknown signature or a record that reaches past
    // the file fails the test and leaves the function.
    for (;;) {
        ASSERT_LE(pos + 4, file.size()) << "the walk ran off the end";
        uint32_t sig = Get32(file, pos);
        if (sig == 0x04034B50) {
            ASSERT_EQ(centrals, 0u) << "a local header behind the central directory";
            ASSERT_LE(pos + 30, file.size());
            Entry e;
            e.flags = Get16(file, pos + 6);
            e.method = Get16(file, pos + 8);
            e.time = Get16(file, pos + 10);
            e.date = Get16(file, pos + 12);
            // CRC and sizes come from the local header even when a descriptor follows, so zeros
            // left there by a streaming tool show up as a mismatch below.
            e.crc = Get32(file, pos + 14);
            uint32_t csize = Get32(file, pos + 18);
            e.size = Get32(file, pos + 22);
            uint16_t nlen = Get16(file, pos + 26), elen = Get16(file, pos + 28);
            e.name = file.substr(pos + 30, nlen);
            pos += 30 + nlen + elen;
            ASSERT_LE(pos + csize, file.size());
            std::string data = file.substr(pos, csize);
            pos += csize;
            // The descriptor is signature, CRC-32, compressed and uncompressed size, four bytes
            // each, and has to repeat the local header's values.
            if (e.flags & 0x0008) {
                ASSERT_LE(pos + 16, file.size());
                EXPECT_EQ(Get32(file, pos), 0x08074B50u) << e.name << ": descriptor signature";
                EXPECT_EQ(Get32(file, pos + 4), e.crc) << e.name;
                EXPECT_EQ(Get32(file, pos + 8), csize) << e.name;
                EXPECT_EQ(Get32(file, pos + 12), e.size) << e.name;
                pos += 16;
            }
            total += e.size;
            bool dir = !e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\');
            if (dir) {
                EXPECT_EQ(csize, 0u) << e.name << ": a directory entry with data";
            } else {
                if (e.flags & 0x0001) {
                    EXPECT_FALSE(password.empty()) << e.name << " is encrypted";
                    ASSERT_GE(data.size(), 12u);
                    std::string plain = Decrypt(password, data);
                    // The last byte of the decrypted encryption header reveals a wrong password
                    // early. With a descriptor it is the high byte of the DOS time, otherwise the
                    // high byte of the CRC: a time of 04:05:06 is 0x20A3, so 0x20 is expected,
                    // while a CRC of 0xAABBCCDD calls for 0xAA.
                    unsigned char check = (unsigned char)plain[11];
                    unsigned char expected =
                        (e.flags & 0x0008) ? (unsigned char)(e.time >> 8) : (unsigned char)(e.crc >> 24);
                    EXPECT_EQ(check, expected) << e.name << ": password check byte";
                    data = plain.substr(12);
                }
                if (e.method == 8) {
                    auto inflated = Inflate(data, e.size);
                    ASSERT_TRUE(inflated.has_value()) << e.name << ": damaged Deflate data";
                    e.content = *inflated;
                } else {
                    EXPECT_EQ(e.method, 0) << e.name;
                    e.content = data;
                }
                EXPECT_EQ(e.content.size(), e.size) << e.name;
                EXPECT_EQ(Crc(e.content), e.crc) << e.name << ": the local header's CRC-32";
            }
            out.entries.push_back(std::move(e));
        } else if (sig == 0x02014B50) {
            ASSERT_LE(pos + 46, file.size());
            pos += 46 + Get16(file, pos + 28) + Get16(file, pos + 30) + Get16(file, pos + 32);
            ++centrals;
        } else if (sig == 0x06054B50) {
            ASSERT_LE(pos + 22, file.size());
            // With the end check switched off the header gives no position, so pos is compared
            // with itself. The next check has the archive comment, whose length is at offset 20,
            // reach exactly to the end of the file.
            EXPECT_EQ(pos, h.endRecord == 0 ? pos : h.endRecord);
            EXPECT_EQ(pos + 22 + Get16(file, pos + 20), file.size());
            break;
        } else {
            FAIL() << "an invalid record signature at " << pos;
        }
    }
    EXPECT_EQ(centrals, out.entries.size());
    EXPECT_EQ(h.totalSize, total) << "TotalSize";
}

// testzip reads the entries and compares their CRCs, so GOOD means that the whole archive could be
// read. The password arrives as hexadecimal digits, because bytes of code page 1252 need not be
// valid UTF-8 and might not survive as an argument. Each ENTRY line also carries the time and the
// flag bits, so comparing two listings covers those too.
const char kPyList[] = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
if len(sys.argv) > 2: z.setpassword(bytes.fromhex(sys.argv[2]))
print('BAD' if z.testzip() else 'GOOD')
for i in z.infolist(): print('ENTRY', i.filename, i.date_time, i.flag_bits)
)";

// Archives made by Python's zipfile: mode "plain", "streamed" (to a stream that cannot seek,
// so every entry gets a data descriptor and zeros in its local header), or "bzip2".
const char kPyMake[] = R"(
import os, sys, zipfile
out, src, mode = sys.argv[1:4]
class Unseekable:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
method = zipfile.ZIP_BZIP2 if mode == 'bzip2' else zipfile.ZIP_DEFLATED
with open(out, 'wb') as f:
    with zipfile.ZipFile(Unseekable(f) if mode == 'streamed' else f, 'w', method) as z:
        for root, dirs, files in os.walk(src):
            dirs.sort()
            rel = os.path.relpath(root, src)
            if rel != '.': z.write(root, rel + '/')
            for n in sorted(files):
                z.write(os.path.join(root, n), os.path.relpath(os.path.join(root, n), src))
        z.writestr('made/', b'')
)";

std::string Hex(const std::string& s) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out.push_back(d[c >> 4]);
        out.push_back(d[c & 15]);
    }
    return out;
}

// The members are public because the prepare functions of the refusal test reach them through a
// BuilderTest pointer, which protected access would not allow from a derived test class. Each test
// gets its own dir_, so fixed names such as in.zip and out.sfx do not clash between tests, only
// between the cases of one test.
class BuilderTest : public ::testing::Test {
public:
    void SetUp() override {
        dir_ = MakeTempDir("tools");
        ASSERT_FALSE(dir_.empty());
        stub_ = MakeStub(kMagic);
        WriteFile(P("stub.bin"), stub_);
        MakeTree(P("tree"));
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string P(const std::string& rel) const { return dir_ + "/" + rel; }

    // A stand-in stub larger than 64 KiB that holds `magic` once, with the reserved
    // defaults of a real one behind it.
    static std::string MakeStub(const std::string& magic) {
        // The literal is split because the E behind 7f would be read as part of the hex escape.
        std::string s =
            "\x7f"
            "ELF";
        // A fixed recurrence instead of a random source gives the same stub on each run. With 4 +
        // 70000 bytes in front, the record lies at 70004, or 0x11174, so an offset cut to 16 bits
        // would be wrong.
        uint32_t x = 12345;
        for (int i = 0; i < 70000; ++i) {
            x = x * 1103515245u + 12345u;
            s.push_back(char(x >> 24));
        }
        // The record is 54 bytes long. Offsets 8 to 29 are the fields the builder fills in; the
        // values at 42 to 44 lie behind them and have to come through unchanged.
        std::string record = magic + std::string(46, '\0');
        record[42] = record[43] = '\xff';
        record[44] = 5;
        return s + record + std::string(3000, 'S');
    }

    // Covers the cases that are treated differently: text that Deflate shrinks, noise that it
    // cannot, an empty file, nested folders and a folder with nothing in it. Zipped as a folder
    // this gives 7 entries, four files and three folders, the number that several tests expect.
    static void MakeTree(const std::string& root) {
        std::string text;
        for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + " of the read-me\n";
        std::string noise;
        uint32_t x = 99;
        for (int i = 0; i < 5000; ++i) {
            x = x * 1664525u + 1013904223u;
            noise.push_back(char(x >> 24));
        }
        WriteFile(root + "/a.txt", text);
        WriteFile(root + "/empty", "");
        WriteFile(root + "/sub/rand.bin", noise);
        WriteFile(root + "/sub/deeper/nums.txt", text + text);
        std::filesystem::create_directories(root + "/emptydir");
    }

    static ProcessResult Tool(const std::vector<std::string>& args, const std::string& cwd = "") {
        // env looks the tool up in PATH. The variable makes Python print UTF-8 whatever the
        // locale, since names are compared as UTF-8 bytes.
        return RunProcess("/usr/bin/env", args, {{"PYTHONIOENCODING", "utf-8"}}, cwd);
    }
    static ProcessResult Build(const std::vector<std::string>& args) {
        return RunProcess(BinaryPath("sfxbuild"), args);
    }

    // Builds OUT from INPUT with the stand-in stub; expects success.
    void BuildOk(const std::string& input, const std::string& out, std::vector<std::string> options = {}) {
        options.insert(options.end(), {"--stub", P("stub.bin"), "-o", out, input});
        ProcessResult r = Build(options);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        struct stat st;
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0755u);
    }

    // The names Python's zipfile reads from an archive (after testing every entry).
    static std::vector<std::string> PythonNames(const std::string& zip, const std::string& password = "") {
        std::vector<std::string> args{"python3", "-c", kPyList, zip};
        if (!password.empty()) args.push_back(Hex(password));
        ProcessResult r = Tool(args);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output.rfind("GOOD\n", 0), 0u) << r.output;
        std::vector<std::string> names;
        std::istringstream in(r.output);
        std::string line;
        // substr(6) drops the marker and keeps the rest, for example "a.txt (2001, 2, 3, 4, 5, 6)
        // 0". Callers that want the bare name cut it off themselves.
        while (std::getline(in, line))
            if (line.rfind("ENTRY ", 0) == 0) names.push_back(line.substr(6));
        return names;
    }

    // unzip -t and -l, and 7z l, accept the file without a warning.
    static void StandardToolsAccept(const std::string& sfx, const std::string& password = "") {
        std::vector<std::string> test{"unzip", "-t"};
        if (!password.empty()) test.insert(test.end(), {"-P", password});
        test.push_back(sfx);
        ProcessResult t = Tool(test);
        EXPECT_EQ(t.exitCode, 0) << t.output;
        EXPECT_NE(t.output.find("No errors detected"), std::string::npos) << t.output;
        ProcessResult l = Tool({"unzip", "-l", sfx});
        EXPECT_EQ(l.exitCode, 0) << l.output;
        ProcessResult s = Tool({"7z", "l", sfx});
        EXPECT_EQ(s.exitCode, 0) << s.output;
        // An exit code of 0 is not enough, as a tool may still print a complaint. unzip says
        // "extra bytes" when the offsets do not account for data in front of the archive, which is
        // the mistake to expect with a stub there.
        for (const ProcessResult* r : {&t, &l, &s}) {
            EXPECT_EQ(Lower(r->output).find("warning"), std::string::npos) << r->output;
            EXPECT_EQ(Lower(r->output).find("extra bytes"), std::string::npos) << r->output;
            EXPECT_EQ(Lower(r->output).find("error:"), std::string::npos) << r->output;
        }
    }

    std::string dir_, stub_;
};

// ---- ZIP files made by real tools ----

struct MakerCase {
    const char* label;
    std::vector<std::string> command;  // run in the tree, writing ../in.zip
    std::string password;
    bool streamed;  // the input carries data descriptors
};

TEST_F(BuilderTest, RewritesArchivesOfRealToolsIntoTheFormTheExtractorReads) {
    const MakerCase cases[] = {
        {"zip", {"zip", "-q", "-r", "../in.zip", "."}, "", false},
        {"zip stored", {"zip", "-q", "-r", "-0", "../in.zip", "."}, "", false},
        {"zip encrypted", {"zip", "-q", "-r", "-P", "secret", "../in.zip", "."}, "secret", true},
        {"zip to a pipe", {"sh", "-c", "zip -q -r - . | cat > ../in.zip"}, "", true},
        {"7z", {"7z", "a", "-tzip", "-bso0", "-bsp0", "../in.zip", "."}, "", false},
        {"python", {"python3", "-c", kPyMake, "../in.zip", ".", "plain"}, "", false},
        {"python streamed", {"python3", "-c", kPyMake, "../in.zip", ".", "streamed"}, "", true},
    };
    for (const MakerCase& c : cases) {
        SCOPED_TRACE(c.label);
        // zip and 7z add to an archive that already exists, so entries of the previous case would
        // otherwise stay in it.
        std::filesystem::remove(P("in.zip"));
        std::filesystem::remove(P("out.sfx"));
        ProcessResult made = Tool(c.command, P("tree"));
        ASSERT_EQ(made.exitCode, 0) << made.output;
        std::vector<std::string> names = PythonNames(P("in.zip"), c.password);
        ASSERT_GE(names.size(), 5u);
        // Makes sure that the input has what the case is about: without descriptors in it, the
        // rewriting of streamed entries would go untested and still pass.
        if (c.streamed) {
            std::string in = ReadFile(P("in.zip"));
            EXPECT_NE(in.find("PK\x07\x08"), std::string::npos) << "the input has no descriptors";
        }

        BuildOk(P("in.zip"), P("out.sfx"));
        Sfx sfx;
        ReadLikeExtractor(ReadFile(P("out.sfx")), stub_, c.password, sfx);
        // The listed lines hold name, time and flag bits, so equality means that order, times and
        // flags, bit 3 included, came through the rewriting.
        EXPECT_EQ(PythonNames(P("out.sfx"), c.password), names);
        StandardToolsAccept(P("out.sfx"), c.password);
        // The flag has to follow from the entries themselves, as no option here tells the builder
        // that there is a password.
        EXPECT_EQ(bool(sfx.header.flags & 0x0100), !c.password.empty()) << "SFX_PASSWORD";
        for (const Entry& e : sfx.entries) {
            if (e.name == "a.txt") { EXPECT_EQ(e.content, ReadFile(P("tree/a.txt"))); }
            if (e.name == "sub/rand.bin") { EXPECT_EQ(e.content, ReadFile(P("tree/sub/rand.bin"))); }
            // An encrypted entry keeps bit 3, so the check byte stays the one it was made with.
            if (e.flags & 1) { EXPECT_TRUE(e.flags & 8) << e.name; }
        }
    }
}

TEST_F(BuilderTest, ArchiveWithDataInFrontAndACommentKeepsEverythingReadable) {
    // An archive behind foreign bytes whose offsets were never adjusted, with a comment.
    ASSERT_EQ(Tool({"zip", "-q", "-r", "../in.zip", "."}, P("tree")).exitCode, 0);
    ASSERT_EQ(Tool({"sh", "-c", "echo 'the comment' | zip -q -z in.zip"}, dir_).exitCode, 0);
    // The 5000 bytes make the offsets stored in the archive 5000 too small, so taken as they stand
    // they no longer point at the records.
    WriteFile(P("prefixed.zip"), std::string(5000, 'J') + ReadFile(P("in.zip")));
    BuildOk(P("prefixed.zip"), P("out.sfx"));
    std::string file = ReadFile(P("out.sfx"));
    Sfx sfx;
    ReadLikeExtractor(file, stub_, "", sfx);
    EXPECT_EQ(sfx.entries.size(), PythonNames(P("in.zip")).size());
    std::string in = ReadFile(P("in.zip"));
    std::string comment = in.substr(in.rfind("PK\x05\x06") + 22);
    EXPECT_NE(comment.find("the comment"), std::string::npos);
    EXPECT_EQ(file.substr(file.size() - comment.size()), comment);
    StandardToolsAccept(P("out.sfx"));
}

TEST_F(BuilderTest, UtfEightNamesAreStoredInCodePage437) {
    WriteFile(P("names/caf\xc3\xa9.txt"), "coffee");  // "café.txt"
    for (const char* mode : {"plain", "streamed"}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(Tool({"python3", "-c", kPyMake, "../in.zip", ".", mode}, P("names")).exitCode, 0);
        BuildOk(P("in.zip"), P("out.sfx"));
        Sfx sfx;
        ReadLikeExtractor(ReadFile(P("out.sfx")), stub_, "", sfx);
        ASSERT_EQ(sfx.entries.size(), 2u);
        EXPECT_EQ(sfx.entries[0].name, "caf\x82.txt");
        // Bit 11 says that a name is UTF-8. It must be off once the name is in code page 437, or
        // readers would decode 0x82 wrongly; with it off, Python turns that byte back into the
        // accented letter.
        EXPECT_EQ(sfx.entries[0].flags & 0x0800, 0);
        std::vector<std::string> names = PythonNames(P("out.sfx"));
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names[0].substr(0, 9), "caf\xc3\xa9.txt");
    }
}

// Writes ../in.zip by hand: stored entries whose header names are the given bytes, each
// with an Info-ZIP Unicode Path field (0x7075) of the given UTF-8 name and CRC-32 source.
const char kPyUnicodePath[] = R"(
import struct, sys, zlib
local, central, n = b"", b"", 0
for spec in sys.argv[1:]:
    stored, utf8, crcof = (bytes.fromhex(x) for x in spec.split(":"))
    extra = struct.pack("<HHBI", 0x7075, 5 + len(utf8), 1, zlib.crc32(crcof)) + utf8
    data = b"data of " + stored
    f = struct.pack("<HHHHHIIIHH", 10, 0, 0, 0, 0x21, zlib.crc32(data), len(data), len(data),
                    len(stored), len(extra))
    central += b"PK\1\2" + struct.pack("<H", 0x0314) + f + struct.pack("<HHHII", 0, 0, 0, 0, len(local)) + stored + extra
    local += b"PK\3\4" + f + stored + extra + data
    n += 1
open("../in.zip", "wb").write(local + central + b"PK\5\6" + struct.pack("<HHHHIIH", 0, 0, n, n, len(central), len(local), 0))
)";

// Whether any local or central header of a ZIP (or self-extractor) carries extra field `id`.
bool AnyExtraField(const std::string& file, uint16_t id) {
    // Looks at each PK in the file. That pair can also occur by chance in the stub or in
    // compressed data, so the full signature and the room for a whole header are checked before
    // any length is used.
    for (size_t p = file.find("PK"); p != std::string::npos; p = file.find("PK", p + 1)) {
        uint32_t sig = Get32(file, p);
        size_t at;
        if (sig == 0x04034B50 && p + 30 <= file.size())
            at = p + 30 + Get16(file, p + 26);
        else if (sig == 0x02014B50 && p + 46 <= file.size())
            at = p + 46 + Get16(file, p + 28);
        else
            continue;
        // A local header has its name length at 26 and the extra field's length at 28, a central
        // one at 28 and 30. Each extra field is an id, a size and that many bytes, so the step is
        // 4 + size: a field with 10 bytes of data moves i by 14.
        size_t end = at + Get16(file, sig == 0x04034B50 ? p + 28 : p + 30);
        for (size_t i = at; i + 4 <= end && end <= file.size(); i += 4 + Get16(file, i + 2))
            if (Get16(file, i) == id) return true;
    }
    return false;
}

TEST_F(BuilderTest, UnicodePathFieldGivesTheNameOnlyWhileItsCrcMatches) {
    // A spec is stored name, Unicode name and CRC source, in hexadecimal and split by colons. Here
    // the CRC is that of the stored name itself, so the field is valid and its name replaces
    // x.txt.
    std::string spec1 = Hex("x.txt") + ":" +
                        Hex("Gr\xc3\xbc\xc3\x9f"
                            "e.txt") +
                        ":" + Hex("x.txt");
    // A stale field (written for another name) would give a name outside code page 437.
    std::string spec2 = Hex("y.txt") + ":" + Hex("\xe6\x97\xa5.txt") + ":" + Hex("old.txt");
    ASSERT_EQ(Tool({"python3", "-c", kPyUnicodePath, spec1, spec2}, P("tree")).exitCode, 0);
    BuildOk(P("in.zip"), P("out.sfx"));
    Sfx sfx;
    std::string file = ReadFile(P("out.sfx"));
    ReadLikeExtractor(file, stub_, "", sfx);
    ASSERT_EQ(sfx.entries.size(), 2u);
    EXPECT_EQ(sfx.entries[0].name,
              "Gr\x81\xe1"
              "e.txt");
    EXPECT_EQ(sfx.entries[0].content, "data of x.txt");
    EXPECT_EQ(sfx.entries[1].name, "y.txt");
    EXPECT_FALSE(AnyExtraField(file, 0x7075)) << "a Unicode Path field could contradict the name";
    std::vector<std::string> names = PythonNames(P("out.sfx"));
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].substr(0, 11),
              "Gr\xc3\xbc\xc3\x9f"
              "e.txt");
    StandardToolsAccept(P("out.sfx"));

    // A valid field with a bad name is refused under that name.
    std::string spec3 = Hex("z.txt") + ":" + Hex("\xe6\x97\xa5.txt") + ":" + Hex("z.txt");
    // The same foreign name as in spec2, but now with a matching CRC, so it counts and cannot be
    // passed over as stale.
    ASSERT_EQ(Tool({"python3", "-c", kPyUnicodePath, spec1, spec3}, P("tree")).exitCode, 0);
    ProcessResult r = Build({"--stub", P("stub.bin"), "-o", P("bad.sfx"), P("in.zip")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("1 name would not come out of the self-extractor as given: "
                            "\"\xe6\x97\xa5.txt\""),
              std::string::npos)
        << r.output;
}

TEST_F(BuilderTest, RenamedZipEntriesKeepLocalAndCentralNamesInStep) {
    // This name comes from the Unicode Path field, so renaming has to start from it and not from
    // the u.txt in the header. The entries appended next add a forbidden character, two names that
    // differ only in case, and a folder with a bad name.
    std::string spec = Hex("u.txt") + ":" + Hex("\xe6\x97\xa5.txt") + ":" + Hex("u.txt");
    ASSERT_EQ(Tool({"python3", "-c", kPyUnicodePath, spec}, P("tree")).exitCode, 0);
    ASSERT_EQ(Tool({"python3", "-c",
                    "import zipfile\n"
                    "with zipfile.ZipFile('../in.zip', 'a') as z:\n"
                    "    for n in ['a:b.txt', 'Readme', 'README', 'dir\\\\x?/f.txt']: z.writestr(n, n)\n"},
                   P("tree"))
                  .exitCode,
              0);
    ProcessResult r = Build({"--stub", P("stub.bin"), "--rename-bad-names", "-o", P("out.sfx"), P("in.zip")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // README gets a suffix because DOS names ignore case and Readme came first. In the last entry
    // the folder is what is renamed, so the message names the folder and not the file in it.
    for (const char* line :
         {"renamed \"\xe6\x97\xa5.txt\" to \"_.txt\"", "renamed \"a:b.txt\" to \"a_b.txt\"",
          "renamed \"README\" to \"README_2\"", "renamed \"dir/x?/\" to \"dir/x_/\""})
        EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
    Sfx sfx;
    std::string file = ReadFile(P("out.sfx"));
    ReadLikeExtractor(file, stub_, "", sfx);
    std::vector<std::string> local;
    for (const Entry& e : sfx.entries) local.push_back(e.name);
    // A backslash separated folders in the input; the archive separates with slashes.
    EXPECT_EQ(local, (std::vector<std::string>{"_.txt", "a_b.txt", "Readme", "README_2", "dir/x_/f.txt"}));
    EXPECT_EQ(sfx.entries[3].content, "README");
    std::vector<std::string> central = PythonNames(P("out.sfx"));
    ASSERT_EQ(central.size(), local.size());
    for (size_t i = 0; i < local.size(); ++i)
        EXPECT_EQ(central[i].substr(0, central[i].find(" (")), local[i]);
    EXPECT_FALSE(AnyExtraField(file, 0x7075));
    StandardToolsAccept(P("out.sfx"));
}

// ---- Folders ----

TEST_F(BuilderTest, ZipsAFolderSortedWithDosTimesAndTheSmallerMethod) {
    const time_t when = support::LocalTime(2001, 2, 3, 4, 5, 7);  // odd: DOS times have two-second steps
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, P("tree/a.txt").c_str(), times, 0), 0);
    // A date before 1980 has no DOS form; the listing below expects the earliest one, 1 January
    // 1980 at midnight.
    struct timespec old[2] = {{86400 * 365, 0}, {86400 * 365, 0}};  // 1971: before DOS time
    ASSERT_EQ(utimensat(AT_FDCWD, P("tree/empty").c_str(), old, 0), 0);

    BuildOk(P("tree"), P("out.sfx"));
    Sfx sfx;
    ReadLikeExtractor(ReadFile(P("out.sfx")), stub_, "", sfx);
    std::vector<std::string> names;
    for (const Entry& e : sfx.entries) names.push_back(e.name);
    // Folders have entries of their own, each in front of what it contains, with names in byte
    // order: sub/deeper/ sorts before sub/rand.bin because d comes before r.
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "empty", "emptydir/", "sub/", "sub/deeper/",
                                               "sub/deeper/nums.txt", "sub/rand.bin"}));
    for (const Entry& e : sfx.entries) {
        EXPECT_EQ(e.flags, 0) << e.name << ": no descriptors, no encryption";
        // The noise and the empty file stay stored: Deflate would not shrink the one and needs two
        // bytes to say that the other is empty. Folders have no data at all.
        bool compressible = e.name == "a.txt" || e.name == "sub/deeper/nums.txt";
        EXPECT_EQ(e.method, compressible ? 8 : 0) << e.name << ": the smaller method";
    }
    EXPECT_EQ(sfx.entries[0].content, ReadFile(P("tree/a.txt")));
    EXPECT_EQ(sfx.entries[6].content, ReadFile(P("tree/sub/rand.bin")));

    std::vector<std::string> listed = PythonNames(P("out.sfx"));
    ASSERT_EQ(listed.size(), 7u);
    EXPECT_EQ(listed[0], "a.txt (2001, 2, 3, 4, 5, 6) 0");
    EXPECT_EQ(listed[1], "empty (1980, 1, 1, 0, 0, 0) 0");
    StandardToolsAccept(P("out.sfx"));
}

TEST_F(BuilderTest, FolderNamesAreWrittenInCodePage437) {
    WriteFile(P("names/caf\xc3\xa9/\xc3\x9c"
                "ber.txt"),
              "x");  // "café/Über.txt"
    BuildOk(P("names"), P("out.sfx"));
    Sfx sfx;
    ReadLikeExtractor(ReadFile(P("out.sfx")), stub_, "", sfx);
    ASSERT_EQ(sfx.entries.size(), 2u);
    // Both parts of a path are converted, 0x82 for the folder's letter and 0x9A for the capital U
    // umlaut, while the separator stays a slash. The literals are split where the letter b would
    // continue the hex escape.
    EXPECT_EQ(sfx.entries[0].name, "caf\x82/");
    EXPECT_EQ(sfx.entries[1].name,
              "caf\x82/\x9a"
              "ber.txt");
    std::vector<std::string> listed = PythonNames(P("out.sfx"));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].substr(0, 15),
              "caf\xc3\xa9/\xc3\x9c"
              "ber.txt");
}

TEST_F(BuilderTest, PasswordFileEncryptsEveryFileUnderTheWindowsCharacterSet) {
    WriteFile(P("pw.txt"), "p\xc3\xa4ss w\xc3\xb6rd\n");  // "päss wörd" and a line end
    const std::string ansi = "p\xe4ss w\xf6rd";           // the same in code page 1252
    // The line end in the file is not part of the password, and the key bytes are those of code
    // page 1252, not the UTF-8 of the file: the walk below decrypts with `ansi`.
    BuildOk(P("tree"), P("out.sfx"), {"--password-file", P("pw.txt")});
    Sfx sfx;
    std::string file = ReadFile(P("out.sfx"));
    ReadLikeExtractor(file, stub_, ansi, sfx);
    EXPECT_EQ(sfx.header.flags, 0x0100);
    for (const Entry& e : sfx.entries) {
        bool dir = e.name.back() == '/';
        EXPECT_EQ(e.flags, dir ? 0 : 1) << e.name << ": files encrypted, no descriptors";
    }
    EXPECT_EQ(PythonNames(P("out.sfx"), ansi).size(), 7u);
    StandardToolsAccept(P("out.sfx"), ansi);

    // The encryption header comes from a random source: a second build differs in it.
    BuildOk(P("tree"), P("again.sfx"), {"--password-file", P("pw.txt")});
    std::string again = ReadFile(P("again.sfx"));
    size_t data = sfx.header.archiveStart + 30 + 5;  // behind the first header and "a.txt"
    // Eleven bytes and not twelve: the last byte of the encryption header is the check byte, whose
    // plain value comes from the CRC and is the same in both builds.
    EXPECT_NE(file.substr(data, 11), again.substr(data, 11));
}

TEST_F(BuilderTest, EmptyInputsGiveAnArchiveOfTheEndRecordAlone) {
    std::filesystem::create_directories(P("nothing"));
    ASSERT_EQ(
        Tool({"python3", "-c", "import zipfile; zipfile.ZipFile('empty.zip', 'w').close()"}, dir_).exitCode,
        0);
    for (const char* input : {"nothing", "empty.zip"}) {
        SCOPED_TRACE(input);
        BuildOk(P(input), P("out.sfx"));
        Sfx sfx;
        ReadLikeExtractor(ReadFile(P("out.sfx")), stub_, "", sfx);
        EXPECT_TRUE(sfx.entries.empty());
        EXPECT_EQ(sfx.header.endRecord, sfx.header.archiveStart);
        EXPECT_EQ(sfx.header.totalSize, 0u);
        // The central directory of no entries at offset 0: readers take it for an empty
        // archive, where any other offset has them look for a first central header.
        std::string file = ReadFile(P("out.sfx"));
        EXPECT_EQ(Get32(file, sfx.header.endRecord + 12), 0u);
        EXPECT_EQ(Get32(file, sfx.header.endRecord + 16), 0u);
        ProcessResult l = Tool({"unzip", "-l", P("out.sfx")});
        // unzip reports an empty archive with exit code 1, its code for a warning, so
        // StandardToolsAccept cannot be used here.
        EXPECT_EQ(l.exitCode, 1) << l.output;
        EXPECT_NE(l.output.find("zipfile is empty"), std::string::npos) << l.output;
        EXPECT_TRUE(PythonNames(P("out.sfx")).empty());
    }
}

// ---- Settings and header ----

TEST_F(BuilderTest, SettingsAndFlagsReachTheHeaderAndTheBlock) {
    BuildOk(P("tree"), P("out.sfx"),
            {"--folder", "C:\\Program Files\\D\xc3\xa9mo", "--run", "setup.exe /q", "--message",
             "Hello\nthere", "--title", "Caf\xc3\xa9 Setup", "--auto", "--overwrite", "--3d", "--warn-lfn",
             "--password-protected"});
    Sfx sfx;
    ReadLikeExtractor(ReadFile(P("out.sfx")), stub_, "", sfx);
    // Six bits for six options: 0x0200 + 0x0100 + 0x0010 + 0x0008 + 0x0002 + 0x0001. The title
    // sets 0x0010 by being given. --password-protected sets the password flag without encrypting
    // anything, which the walk confirms by accepting the entries with an empty password.
    EXPECT_EQ(sfx.header.flags, 0x031B);
    EXPECT_EQ(sfx.settings, (std::vector<std::string>{"C:\\Program Files\\D\x82mo", "setup.exe /q", "",
                                                      "Hello\nthere", "Caf\x82 Setup"}));
    ProcessResult info = Build({"--info", P("out.sfx")});
    EXPECT_EQ(info.exitCode, 0) << info.output;
    for (const std::string& line : std::vector<std::string>{
             "StubCrc:          0x", "(matches)",
             "ArchiveStart:     " + std::to_string(sfx.header.archiveStart),
             "SettingsOffset:   " + std::to_string(stub_.size()),
             "EndRecordOffset:  " + std::to_string(sfx.header.endRecord) + " (end record found)",
             "TotalSize:        " + std::to_string(sfx.header.totalSize),
             "Flags:            0x031b SFX_3D_CONTROLS SFX_OVERWRITE_DEFAULT SFX_WARN_NO_LONG_NAMES "
             "SFX_CUSTOM_TITLE SFX_PASSWORD SFX_AUTO_DEFAULT\n",
             "Folder:           \"C:\\\\Program Files\\\\D\xc3\xa9mo\"\n",
             "Run:              \"setup.exe /q\"\n", "Message:          \"Hello\\nthere\"\n",
             "Title:            \"Caf\xc3\xa9 Setup\"\n"})
        EXPECT_NE(info.output.find(line), std::string::npos) << line << "\n" << info.output;

    // Without options: four empty strings and no flags; the checks can be switched off.
    BuildOk(P("tree"), P("plain.sfx"), {"--no-stub-crc", "--no-end-check"});
    Sfx plain;
    ReadLikeExtractor(ReadFile(P("plain.sfx")), stub_, "", plain);
    EXPECT_EQ(plain.header.flags, 0);
    // Zero in these two fields is how a switched-off check is recorded, and --info has to say so
    // instead of reporting a mismatch.
    EXPECT_EQ(plain.header.stubCrc, 0u);
    EXPECT_EQ(plain.header.endRecord, 0u);
    EXPECT_EQ(plain.settings, std::vector<std::string>(4));
    info = Build({"--info", P("plain.sfx")});
    EXPECT_NE(info.output.find("(no stub check)"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("(no end-record check)"), std::string::npos) << info.output;
}

TEST_F(BuilderTest, EachSettingTakesExactlyItsFieldCountedInCharacters) {
    struct Field {
        const char* option;
        size_t longest;
    };
    // "é" is two bytes of UTF-8 and one character of code page 437.
    std::string longest[4];
    const Field fields[] = {{"--folder", 261}, {"--run", 99}, {"--message", 513}, {"--title", 64}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(fields[i].option);
        std::string fits;
        // 261 characters are 522 bytes here, so a limit counted in UTF-8 bytes would refuse text
        // that fits.
        for (size_t k = 0; k < fields[i].longest; ++k) fits += "\xc3\xa9";
        longest[i] = fits;
        ProcessResult tooLong =
            Build({"--stub", P("stub.bin"), fields[i].option, fits + "x", "-o", P("out.sfx"), P("tree")});
        EXPECT_EQ(tooLong.exitCode, 1);
        EXPECT_NE(tooLong.output.find(fields[i].option), std::string::npos) << tooLong.output;
        EXPECT_NE(tooLong.output.find("at most " + std::to_string(fields[i].longest)), std::string::npos)
            << tooLong.output;
        EXPECT_FALSE(std::filesystem::exists(P("out.sfx")));
    }
    // All four at their longest together still make a block within 1000 bytes.
    BuildOk(P("tree"), P("out.sfx"),
            {"--folder", longest[0], "--run", longest[1], "--message", longest[2], "--title", longest[3]});
    Sfx sfx;
    ReadLikeExtractor(ReadFile(P("out.sfx")), stub_, "", sfx);
    // 261 + 99 + 513 + 64 characters, an empty third string and five zero bytes make 942 bytes
    // before compression.
    ASSERT_EQ(sfx.settings.size(), 5u);
    EXPECT_EQ(sfx.settings[0], std::string(261, '\x82'));
    EXPECT_EQ(sfx.settings[4], std::string(64, '\x82'));
}

TEST_F(BuilderTest, DefaultStubIsTheOneBuiltBesideTheBuilder) {
    ProcessResult r = Build({"-o", P("out.sfx"), P("tree")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    Sfx sfx;
    ReadLikeExtractor(ReadFile(P("out.sfx")), ReadFile(BinaryPath("sfxstub")), "", sfx);
    EXPECT_EQ(sfx.entries.size(), 7u);
}

// A copy of the builder in a folder of its own, with stand-in stubs beside it: a Windows one
// (an executable's "MZ" in front) and, unlike it, a native one.
TEST_F(BuilderTest, WindowsTakesTheWindowsStubBesideTheBuilder) {
    std::string bin = P("bin");
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(BinaryPath("sfxbuild"), bin + "/sfxbuild");
    std::filesystem::permissions(bin + "/sfxbuild", std::filesystem::perms::owner_all);
    // Two bytes replace the four in front, so the record moves from 70004 to 70002; a result made
    // from the wrong stub then fails on the record's position as well as on its first bytes.
    std::string windowsStub = "MZ" + MakeStub(kMagic).substr(4);
    WriteFile(bin + "/sfxstub.exe", windowsStub);
    WriteFile(bin + "/sfxstub", stub_);
    auto copy = [&](std::vector<std::string> args) { return RunProcess(bin + "/sfxbuild", args); };

    struct Case {
        const char* label;
        std::vector<std::string> options;
        const std::string* stub;
    } cases[] = {
        {"--windows", {"--windows"}, &windowsStub},
        {"no option: the native stub", {}, &stub_},
        {"--stub wins over --windows", {"--windows", "--stub", P("stub.bin")}, &stub_},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-o", P("out.sfx"), P("tree")});
        ProcessResult r = copy(args);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        std::string file = ReadFile(P("out.sfx"));
        Sfx sfx;
        ReadLikeExtractor(file, *c.stub, "", sfx);
        EXPECT_EQ(sfx.entries.size(), 7u);
        EXPECT_EQ(file.substr(0, 2), c.stub->substr(0, 2));
    }

    // --info reads the Windows self-extractor as it reads any other.
    copy({"--windows", "--title", "Setup", "-o", P("out.sfx"), P("tree")});
    Sfx sfx;
    ReadLikeExtractor(ReadFile(P("out.sfx")), windowsStub, "", sfx);
    StandardToolsAccept(P("out.sfx"));
    ProcessResult info = copy({"--info", P("out.sfx")});
    EXPECT_EQ(info.exitCode, 0) << info.output;
    for (const std::string& line : std::vector<std::string>{
             "Header at:        " + std::to_string(windowsStub.find(kMagic)) + "\n", "(matches)",
             "ArchiveStart:     " + std::to_string(sfx.header.archiveStart) + "\n", "(end record found)",
             "Flags:            0x0010 SFX_CUSTOM_TITLE\n", "Title:            \"Setup\"\n"})
        EXPECT_NE(info.output.find(line), std::string::npos) << line << "\n" << info.output;

    // Without the Windows stub there: one line that says where it was looked for, and no
    // output, old or new, touched.
    std::filesystem::remove(bin + "/sfxstub.exe");
    WriteFile(P("out.sfx"), "an older file");
    ProcessResult missing = copy({"--windows", "-o", P("out.sfx"), P("tree")});
    EXPECT_EQ(missing.exitCode, 1) << missing.output;
    EXPECT_EQ(missing.output,
              "sfxbuild: --windows takes the Windows stub from beside sfxbuild, but there is no " + bin +
                  "/sfxstub.exe; put sfxstub.exe there or name a stub with --stub FILE\n");
    EXPECT_EQ(ReadFile(P("out.sfx")), "an older file");
    for (auto& f : std::filesystem::directory_iterator(dir_))
        EXPECT_EQ(f.path().filename().string().rfind("out.sfx.", 0), std::string::npos) << f.path();
}

TEST_F(BuilderTest, HelpListsEveryOption) {
    ProcessResult r = Build({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* o : {"--stub", "--folder", "--run", "--message", "--title", "--auto", "--overwrite",
                          "--3d", "--warn-lfn", "--password-protected", "--password-file", "--no-stub-crc",
                          "--no-end-check", "--info", "--windows", "-o"})
        EXPECT_NE(r.output.find(o), std::string::npos) << o;
    // Exit code 2 stands for a wrong command line, while a build that is refused gives 1.
    EXPECT_EQ(Build({P("tree")}).exitCode, 2) << "no -o";
    EXPECT_EQ(Build({"--bogus", "-o", P("x"), P("tree")}).exitCode, 2);
}

// ---- Refusals ----

struct Refusal {
    const char* label;
    // Has to put the input last in the arguments, because the test inserts -o and the output just
    // in front of the last one. It may use ASSERT, whose failure the test then picks up.
    std::function<void(BuilderTest*, std::vector<std::string>&)> prepare;  // fills the arguments
    const char* message;                                                   // part of the message
};

TEST_F(BuilderTest, RefusesWhatTheExtractorCannotReadAndLeavesNoOutput) {
    // Makes a prepare function for cases where only the ZIP command differs. The command is
    // captured by copy: the list it comes from is a temporary that is gone by the time the
    // function runs.
    auto zipOf = [](const std::vector<std::string>& cmd) {
        return [cmd](BuilderTest* t, std::vector<std::string>& args) {
            ASSERT_EQ(Tool(cmd, t->P("tree")).exitCode, 0);
            args = {"--stub", t->P("stub.bin"), t->P("in.zip")};
        };
    };
    const Refusal cases[] = {
        {"ZIP64", zipOf({"zip", "-q", "-fz", "-r", "../in.zip", "."}), "ZIP64"},
        {"ZIP64 in a local header only",
         zipOf({"python3", "-c",
                "import sys, zipfile\n"
                "with zipfile.ZipFile('../in.zip', 'w') as z:\n"
                "    with z.open('small.txt', 'w', force_zip64=True) as f: f.write(b'x')\n"}),
         "ZIP64"},
        {"bzip2 by 7z", zipOf({"7z", "a", "-tzip", "-m0=BZip2", "-bso0", "../in.zip", "."}),
         "compression method 12"},
        {"bzip2 by zipfile", zipOf({"python3", "-c", kPyMake, "../in.zip", ".", "bzip2"}),
         "compression method 12"},
        {"AES by 7z", zipOf({"7z", "a", "-tzip", "-mem=AES256", "-psecret", "-bso0", "../in.zip", "."}),
         "AES"},
        {"a character outside code page 437",
         [](BuilderTest* t, std::vector<std::string>& args) {
             args = {"--stub", t->P("stub.bin"), "--message", "\xe6\x97\xa5", t->P("tree")};
         },
         "U+65E5 cannot be written in code page 437"},
        {"a folder name outside code page 437",
         [](BuilderTest* t, std::vector<std::string>& args) {
             WriteFile(t->P("tree/\xe6\x97\xa5.txt"), "x");
             args = {"--stub", t->P("stub.bin"), t->P("tree")};
         },
         "is not in the DOS character set (code page 437)"},
        {"a name longer than the extractor holds",
         [](BuilderTest* t, std::vector<std::string>& args) {
             // 200 + 1 + 60 = 261 bytes, one more than the limit, while each single folder or file
             // name is short enough for the host.
             WriteFile(t->P("long/" + std::string(200, 'd') + "/" + std::string(60, 'f')), "x");
             args = {"--stub", t->P("stub.bin"), t->P("long")};
         },
         "longer than 260 bytes"},
        {"the magic twice in the stub",
         [](BuilderTest* t, std::vector<std::string>& args) {
             WriteFile(t->P("two.bin"), MakeStub(kMagic) + kMagic);
             args = {"--stub", t->P("two.bin"), t->P("tree")};
         },
         "holds the header magic 2 times"},
        {"no magic in the stub",
         [](BuilderTest* t, std::vector<std::string>& args) {
             WriteFile(t->P("none.bin"), MakeStub("NOMAGIC!"));
             args = {"--stub", t->P("none.bin"), t->P("tree")};
         },
         "holds the header magic 0 times"},
        {"a password file for a ZIP input",
         [](BuilderTest* t, std::vector<std::string>& args) {
             ASSERT_EQ(Tool({"zip", "-q", "-r", "../in.zip", "."}, t->P("tree")).exitCode, 0);
             WriteFile(t->P("pw.txt"), "secret");
             args = {"--stub", t->P("stub.bin"), "--password-file", t->P("pw.txt"), t->P("in.zip")};
         },
         "--password-file"},
        {"a password outside code page 1252",
         [](BuilderTest* t, std::vector<std::string>& args) {
             WriteFile(t->P("pw.txt"), "\xe6\x97\xa5");
             args = {"--stub", t->P("stub.bin"), "--password-file", t->P("pw.txt"), t->P("tree")};
         },
         "code page 1252"},
        {"a damaged archive, noticed while writing",
         [](BuilderTest* t, std::vector<std::string>& args) {
             ASSERT_EQ(Tool({"zip", "-q", "-r", "../in.zip", "."}, t->P("tree")).exitCode, 0);
             std::string zip = ReadFile(t->P("in.zip"));
             size_t last = zip.rfind("PK\x03\x04");
             ASSERT_NE(last, std::string::npos);
             // The central directory is left intact, so the entries can still be listed and the
             // damage shows when this one is read.
             zip[last + 3] = 9;  // the last entry's local header no longer is one
             WriteFile(t->P("in.zip"), zip);
             args = {"--stub", t->P("stub.bin"), t->P("in.zip")};
         },
         "local header"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove(P("in.zip"));
        // Earlier cases change the shared folder. The file with the foreign name would make later
        // folder builds fail for the wrong reason, and zip and 7z would add to an old in.zip.
        std::filesystem::remove(P("tree/\xe6\x97\xa5.txt"));
        WriteFile(P("out.sfx"), "an older file");
        std::vector<std::string> args;
        c.prepare(this, args);
        // A failed ASSERT inside prepare only left that function, and the arguments may then be
        // empty, where args.end() - 1 would be invalid.
        if (HasFatalFailure()) return;
        args.insert(args.end() - 1, {"-o", P("out.sfx")});
        ProcessResult r = Build(args);
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(r.output.rfind("sfxbuild: ", 0), 0u) << r.output;
        EXPECT_EQ(ReadFile(P("out.sfx")), "an older file") << "the old output was touched";
        for (auto& f : std::filesystem::directory_iterator(dir_))
            EXPECT_EQ(f.path().filename().string().rfind("out.sfx.", 0), std::string::npos)
                << "a temporary file was left: " << f.path();
    }
}

}  // namespace
