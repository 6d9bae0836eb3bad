// sfxbuild: turns a ZIP file or a folder into one self-extracting executable.
//
// The output is the stub, then the settings block (one raw Deflate stream of the settings
// strings), then the ZIP archive with its offsets counted from the start of the file. The
// header record inside the stub, found by its magic, receives the offsets, the sum of the
// uncompressed sizes, the option flags and last the CRC-32 of everything before the archive.
#include <zlib.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/sfx_format.h"
#include "base/codepages.h"
#include "base/log_text.h"
#include "rawdeflate.h"
#include "sfxbuild.h"

using namespace sfxbuild;

namespace {

// The header record is found in the stub by its magic and patched field by field, at the
// offsets the record's definition gives.
constexpr unsigned char kMagic[SFX_MAGIC_SIZE] = {SFX_MAGIC_BYTES};
// Byte offsets within the record, counted from the first byte of the magic. Build writes and Info
// reads through the same constants, so both follow a change of SfxHeader.
constexpr size_t kStubCrcField = offsetof(SfxHeader, StubCrc),
                 kArchiveStartField = offsetof(SfxHeader, ArchiveStart),
                 kSettingsOffsetField = offsetof(SfxHeader, SettingsOffset),
                 kEndRecordField = offsetof(SfxHeader, EndRecordOffset),
                 kTotalSizeField = offsetof(SfxHeader, TotalSize), kFlagsField = offsetof(SfxHeader, Flags);

// Pairs a flag bit with the name Info prints for it. A bit without an entry here is still
// reported, but only as a number among the other bits.
struct FlagName {
    uint16_t bit;
    const char* name;
};
constexpr FlagName kFlags[] = {
    {SFX_3D_CONTROLS, "SFX_3D_CONTROLS"},
    {SFX_OVERWRITE_DEFAULT, "SFX_OVERWRITE_DEFAULT"},
    {SFX_WARN_NO_LONG_NAMES, "SFX_WARN_NO_LONG_NAMES"},
    {SFX_CUSTOM_TITLE, "SFX_CUSTOM_TITLE"},
    {SFX_PASSWORD, "SFX_PASSWORD"},
    {SFX_AUTO_DEFAULT, "SFX_AUTO_DEFAULT"},
};

constexpr size_t kSettingsLimit = SFX_SETTINGS_LIMIT;  // compressed and decoded alike

// The limit counts bytes after conversion to code page 437, where a character takes one byte, and
// leaves out the zero byte that Build appends.
struct SettingField {
    const char* option;
    size_t longest;  // characters the extractor's field holds
};
constexpr SettingField kFolderField{"--folder", SFX_FOLDER_LONGEST}, kRunField{"--run", SFX_RUN_LONGEST},
    kMessageField{"--message", SFX_MESSAGE_LONGEST}, kTitleField{"--title", SFX_TITLE_LONGEST};

const char kHelp[] =
    "Usage: sfxbuild [--windows] [options] -o OUT INPUT\n"
    "       sfxbuild --info FILE\n"
    "\n"
    "Makes the self-extracting executable OUT of INPUT, a ZIP file or a folder; with\n"
    "--windows a Windows program, with the stub sfxstub.exe beside sfxbuild.\n"
    "A folder is zipped (Deflate, or stored where that is smaller) with names in code\n"
    "page 437 and DOS time stamps. A ZIP file is rewritten so that every entry carries\n"
    "its CRC-32 and sizes in its local header; what the self-extractor cannot read\n"
    "(ZIP64, methods other than stored and Deflate, AES or strong encryption, split\n"
    "archives) is refused.\n"
    "\n"
    "Every name must come out of the self-extractor as given: in code page 437, in the\n"
    "Windows character set as well, without the characters DOS forbids (< > : \" | ? *,\n"
    "backslash, control characters), without a dot or blank at its end, and not the\n"
    "same as an earlier name when case is ignored. Other names are refused, the first\n"
    "ten named, unless --rename-bad-names is given. ZIP names are read from a Unicode\n"
    "Path field, else as UTF-8 where they are valid UTF-8, else in code page 437.\n"
    "\n"
    "Options:\n"
    "  -o, --output OUT        the self-extractor to write (mode 0755)\n"
    "  --windows               make a Windows self-extractor: the stub is the\n"
    "                          sfxstub.exe beside sfxbuild\n"
    "  --stub PATH             the stub to use, whatever --windows says (default: the\n"
    "                          one beside sfxbuild, sfxstub, or sfxstub.exe for\n"
    "                          --windows and on Windows)\n"
    "  --folder TEXT           default folder to unzip to (\".\": the program's own folder)\n"
    "  --run CMD               command offered to run after unzipping, from that folder\n"
    "  --message TEXT          message shown once at start-up\n"
    "  --title TEXT            dialog title (sets SFX_CUSTOM_TITLE)\n"
    "  --auto                  unzip at once, unattended (SFX_AUTO_DEFAULT)\n"
    "  --overwrite             overwrite files without prompting (SFX_OVERWRITE_DEFAULT)\n"
    "  --3d                    use the 3-D controls library (SFX_3D_CONTROLS)\n"
    "  --warn-lfn              warn at start-up when long file names are not supported\n"
    "                          (SFX_WARN_NO_LONG_NAMES)\n"
    "  --password-protected    ask for the password before unzipping (SFX_PASSWORD; set\n"
    "                          anyway when the archive holds encrypted entries)\n"
    "  --password-file F       folder input: encrypt every file with the traditional ZIP\n"
    "                          cipher under the password in F (its bytes in UTF-8, one\n"
    "                          trailing line end dropped; sets SFX_PASSWORD)\n"
    "  --rename-bad-names      replace every character that would not come out as given\n"
    "                          by '_' and number the later of names that clash; every\n"
    "                          rename is printed\n"
    "  --no-stub-crc           store no stub checksum (StubCrc 0)\n"
    "  --no-end-check          no end-record check at start-up (EndRecordOffset 0)\n"
    "  --info FILE             print the header fields, flags and settings of a\n"
    "                          self-extractor (for Linux or Windows)\n"
    "  -h, --help              show this help\n"
    "\n"
    "Settings are given in UTF-8 and stored in code page 437: at most 261 characters\n"
    "for --folder, 99 for --run, 513 for --message and 64 for --title.\n";

// The optional strings keep "not given" apart from "given but empty": an empty --title still
// stores a fifth settings string and sets SFX_CUSTOM_TITLE, while leaving it out does neither.
struct Options {
    std::string output, input, stub, info;
    std::optional<std::string> folder, run, message, title, passwordFile;
    uint16_t flags = 0;
    bool stubCrc = true, endCheck = true, renameBadNames = false, windows = false;
};

// Exits with 2, which sets a wrong command line apart from the 1 that Main returns for a failed
// build.
[[noreturn]] void Usage(const std::string& why) {
    std::fprintf(stderr, "sfxbuild: %s\nTry 'sfxbuild --help'.\n", why.c_str());
    std::exit(2);
}

// Walks the arguments once, so a repeated value option keeps its last value and the flag options
// add up in flags. Whether the combination makes sense is checked only after the loop, which lets
// options and INPUT come in any order.
Options ParseOptions(int argc, char** argv) {
    Options o;
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // A lone "-" counts as INPUT, not as an option, and after "--" so does an argument that
        // begins with a dash, such as a folder named "-old".
        if (optionsDone || a.empty() || a[0] != '-' || a == "-") {
            if (!o.input.empty()) Usage("more than one INPUT given");
            o.input = a;
            continue;
        }
        if (a == "--") {
            optionsDone = true;
            continue;
        }
        std::string name = a, value;
        bool inlineValue = false;
        // Only long options may carry their value after '='. The first '=' splits, so "--run=setup
        // /d=1" gives the name "--run" and the value "setup /d=1".
        if (a.rfind("--", 0) == 0) {
            size_t eq = a.find('=');
            if (eq != std::string::npos) {
                name = a.substr(0, eq);
                value = a.substr(eq + 1);
                inlineValue = true;
            }
        }
        // Without an inline value the next argument is used up, even one that begins with a dash.
        // The capture by reference moves the loop's own i, so that argument is not parsed again as
        // an option.
        auto takeValue = [&]() -> std::string {
            if (inlineValue) return value;
            if (i + 1 >= argc) Usage("option " + name + " needs a value");
            return argv[++i];
        };
        auto noValue = [&] {
            if (inlineValue) Usage("option " + name + " takes no value");
        };
        if (name == "-h" || name == "--help") {
            std::fputs(kHelp, stdout);
            std::exit(0);
        } else if (name == "-o" || name == "--output") {
            o.output = takeValue();
        } else if (name == "--windows") {
            noValue();
            o.windows = true;
        } else if (name == "--stub") {
            o.stub = takeValue();
        } else if (name == "--folder") {
            o.folder = takeValue();
        } else if (name == "--run") {
            o.run = takeValue();
        } else if (name == "--message") {
            o.message = takeValue();
        } else if (name == "--title") {
            o.title = takeValue();
        } else if (name == "--password-file") {
            o.passwordFile = takeValue();
        } else if (name == "--info") {
            o.info = takeValue();
        } else if (name == "--auto") {
            noValue();
            o.flags |= SFX_AUTO_DEFAULT;
        } else if (name == "--overwrite") {
            noValue();
            o.flags |= SFX_OVERWRITE_DEFAULT;
        } else if (name == "--3d") {
            noValue();
            o.flags |= SFX_3D_CONTROLS;
        } else if (name == "--warn-lfn") {
            noValue();
            o.flags |= SFX_WARN_NO_LONG_NAMES;
        } else if (name == "--password-protected") {
            noValue();
            o.flags |= SFX_PASSWORD;
        } else if (name == "--rename-bad-names") {
            noValue();
            o.renameBadNames = true;
        } else if (name == "--no-stub-crc") {
            noValue();
            o.stubCrc = false;
        } else if (name == "--no-end-check") {
            noValue();
            o.endCheck = false;
        } else {
            Usage("unknown option " + name);
        }
    }
    // With --info nothing is built, so this returns before the checks that demand an output and an
    // INPUT.
    if (!o.info.empty()) {
        if (!o.input.empty() || !o.output.empty()) Usage("--info takes no INPUT and no -o");
        return o;
    }
    if (o.output.empty()) Usage("no output given (-o OUT)");
    if (o.input.empty()) Usage("no INPUT given (a .zip file or a folder)");
    return o;
}

std::vector<size_t> FindMagic(const std::string& data) {
    std::vector<size_t> found;
    // The length is given explicitly because the magic is a plain byte array and not a
    // zero-terminated string.
    std::string_view magic(reinterpret_cast<const char*>(kMagic), sizeof kMagic);
    // The search resumes one byte after each hit, so overlapping copies are counted too. Build
    // relies on the full count, Info on the first position.
    for (size_t p = data.find(magic); p != std::string::npos; p = data.find(magic, p + 1)) found.push_back(p);
    return found;
}

// The stub beside the builder: the host's own, or with --windows the Windows one.
std::string DefaultStub(bool windows) {
    auto dir = host::OwnFolder();
    if (!dir)
        throw BuildError("cannot find the folder of sfxbuild, where the stub is; name one with --stub FILE");
    // OwnFolder's result keeps its trailing separator, so the stub's name can be appended
    // directly.
    std::string path = *dir + (windows ? host::kWindowsStub : host::kNativeStub);
    if (!host::Stat(path)) {
        if (windows)
            throw BuildError("--windows takes the Windows stub from beside sfxbuild, but there is no " +
                             path + "; put sfxstub.exe there or name a stub with --stub FILE");
        throw BuildError("there is no stub " + path + " beside sfxbuild; name one with --stub FILE");
    }
    return path;
}

// One settings string: UTF-8 in, code page 437 out, within its field.
std::string SettingString(const std::optional<std::string>& value, const SettingField& field) {
    // A setting that was not given becomes an empty string. Its place in the block stays, since
    // the strings are told apart by position alone.
    if (!value) return "";
    char32_t bad = 0;
    auto oem = codepages::Utf8ToCp437(*value, &bad);
    if (!oem) {
        // bad starts at zero and names the character that has no place in code page 437; if it is
        // still zero after a failure, the input was not UTF-8 at all.
        if (bad == 0) throw BuildError(std::string(field.option) + ": the text is not valid UTF-8");
        char hex[16];
        std::snprintf(hex, sizeof hex, "U+%04X", unsigned(bad));
        throw BuildError(std::string(field.option) + ": the character " + hex +
                         " cannot be written in code page 437");
    }
    // Measured after the conversion: an "é" takes two bytes in UTF-8 but counts as one here.
    if (oem->size() > field.longest)
        throw BuildError(std::string(field.option) + ": " + std::to_string(oem->size()) +
                         " characters do not fit; the self-extractor holds at most " +
                         std::to_string(field.longest));
    return *oem;
}

// The password as the extractor's Windows dialog returns it: code page 1252 bytes.
std::string ReadPassword(const std::string& path) {
    std::string text = ReadWholeFile(path, "the password file");
    // Drops one line end at most, the '\n' first so that a '\r' before it is uncovered: "abc\r\n"
    // becomes "abc", while "abc\n\n" keeps one '\n' and is refused below as a control character.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    char32_t bad = 0;
    auto ansi = codepages::Utf8ToCp1252(text, &bad);
    if (!ansi)
        throw BuildError(
            "--password-file: the password cannot be written in the Windows "
            "character set (code page 1252) or is not valid UTF-8");
    if (ansi->empty()) throw BuildError("--password-file: the password is empty");
    if (ansi->size() > 254)
        throw BuildError(
            "--password-file: the password is longer than the 254 characters "
            "the self-extractor's dialog takes");
    // The bytes are taken as unsigned; with a signed char the accented letters from 0x80 up would
    // be negative and pass for control characters.
    for (unsigned char c : *ansi)
        if (c < 0x20 || c == 0x7F)
            throw BuildError(
                "--password-file: the password holds a control character, which "
                "cannot be typed into the password dialog");
    return *ansi;
}

// The output is written to a temporary file beside it, named OUT.XXXXXX, and renamed over
// OUT once complete, so that a failure leaves any older OUT as it was.
class TempOutput {
public:
    explicit TempOutput(const std::string& out) : final_(out) {
        static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        // A name already taken leads to another pick, up to 101 in all. Any other failure ends the
        // loop at once, since a new name would not cure a missing folder or a lack of permission.
        for (int attempt = 0;; ++attempt) {
            unsigned char pick[6];
            if (!host::RandomBytes(pick, sizeof pick)) {
                // Any name will do where no random bytes come: the creation refuses a taken one.
                uint64_t x = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) + attempt;
                // Each step drops five more bits of the clock value, so the six bytes differ from
                // one another. Adding attempt changes the value even if the clock has not moved
                // between two tries.
                for (unsigned char& c : pick) c = (unsigned char)(x >>= 5);
            }
            path_ = out + ".";
            // The terminating zero of kLetters is left out of the count, so the remainder runs
            // from 0 to 61 and picks a letter or a digit.
            for (unsigned char c : pick) path_ += kLetters[c % (sizeof kLetters - 1)];
            host::File::Created made = file_.CreateNew(path_);
            if (made == host::File::Created::kOk) return;
            if (made == host::File::Created::kFailed || attempt == 100)
                throw BuildError("cannot create " + path_ + ": " + host::LastError());
        }
    }
    // Runs on every way out of Build, including a thrown error. The file is closed before it is
    // removed, because Windows does not delete a file that is held open without delete sharing;
    // after Commit there is nothing left to remove under path_.
    ~TempOutput() {
        file_.Close();
        if (!committed_) host::Remove(path_);
    }
    host::File& File() { return file_; }
    // The temporary file and the output it replaces: neither may go into the archive.
    FileIds Ids() const {
        FileIds ids;
        if (auto info = file_.Info()) ids.insert(info->id);
        // Adds nothing when no older output exists. Identity is compared by volume and file number
        // instead of by path, so another spelling or a link to the same file is recognised too.
        if (auto info = host::Stat(final_)) ids.insert(info->id);
        return ids;
    }
    // Finish has to come before Rename: it flushes the data and closes the handle, so that a
    // complete file takes the final name and Windows allows the move. committed_ is set last; if
    // either step throws, the destructor still removes the temporary file.
    void Commit() {
        if (!file_.Finish()) throw BuildError("cannot write " + final_ + ": " + host::LastError());
        if (!host::Rename(path_, final_))
            throw BuildError("cannot create " + final_ + ": " + host::LastError());
        committed_ = true;
    }

private:
    std::string final_, path_;
    host::File file_;
    bool committed_ = false;
};

bool IsFolder(const std::string& path) {
    auto info = host::Stat(path);
    return info && info->kind == host::Kind::kFolder;
}

// Settings, password and stub are checked before the temporary file is created, so mistakes in
// them touch nothing on disk. The archive is then written at its final offset, and the stub and
// settings go in front of it last, because the header needs results known only once the archive is
// finished.
int Build(const Options& o) {
    std::string settings;
    // Each string ends in a zero byte and its position gives its meaning. With only "--run
    // setup.exe" the block is an empty folder, "setup.exe", the empty reserved string and an empty
    // message: 1 + 10 + 1 + 1 = 13 bytes before compression.
    settings += SettingString(o.folder, kFolderField) + '\0';
    settings += SettingString(o.run, kRunField) + '\0';
    settings += '\0';  // reserved
    settings += SettingString(o.message, kMessageField) + '\0';
    uint16_t flags = o.flags;
    // The title is the last string and may be absent, so the flag is what tells a reader to expect
    // a fifth one.
    if (o.title) {
        settings += SettingString(o.title, kTitleField) + '\0';
        flags |= SFX_CUSTOM_TITLE;
    }
    if (settings.size() > kSettingsLimit)
        throw BuildError("the settings come to more than " + std::to_string(kSettingsLimit) + " bytes");
    std::string settingsBlock = RawDeflate(settings, 9);
    if (settingsBlock.size() > kSettingsLimit)
        throw BuildError("the compressed settings come to more than " + std::to_string(kSettingsLimit) +
                         " bytes");

    bool folderInput = IsFolder(o.input);
    std::string password;
    if (o.passwordFile) {
        if (!folderInput)
            throw BuildError(
                "--password-file encrypts a folder's files; the entries of a ZIP "
                "file keep the encryption they have");
        password = ReadPassword(*o.passwordFile);
        flags |= SFX_PASSWORD;
    }

    std::string stubPath = o.stub.empty() ? DefaultStub(o.windows) : o.stub;
    std::string stub = ReadWholeFile(stubPath, "the stub");
    std::vector<size_t> magic = FindMagic(stub);
    // With no copy there is no record to patch, and with several it would be unclear which one is
    // the header.
    if (magic.size() != 1)
        throw BuildError("the stub " + stubPath + " holds the header magic " + std::to_string(magic.size()) +
                         " times; it must hold it exactly once");
    size_t header = magic[0];
    // Ensures that the field writes further down stay inside the stub's buffer.
    if (header + SFX_HEADER_SIZE > stub.size())
        throw BuildError("the stub " + stubPath + " ends inside its header record");

    // A stub of 50000 bytes with 40 bytes of settings puts SettingsOffset at 50000 and
    // ArchiveStart at 50040. The sum is made in 64 bits so that the check below sees a value too
    // large for the 32-bit header field.
    uint64_t archiveStart = uint64_t(stub.size()) + settingsBlock.size();
    if (archiveStart > 0xFFFFFFFFu) throw BuildError("the stub is too large");

    // Declared before out and writer, which work on its file, so it is destroyed after them.
    TempOutput tmp(o.output);
    OutputFile out(tmp.File());
    ArchiveWriter writer(out, archiveStart);
    std::string comment;
    if (folderInput)
        ZipFolder(o.input, password, o.renameBadNames, tmp.Ids(), writer);
    else
        comment = RewriteZip(o.input, o.renameBadNames, writer);
    // The ZIP end record stores the comment's length in 16 bits.
    if (comment.size() > 0xFFFF) throw BuildError("the archive comment is too long");
    uint32_t endRecord = writer.Finish(comment);
    // Known only after the entries have gone through the writer: a rewritten ZIP may bring
    // encrypted entries although no password option was given.
    if (writer.AnyEncrypted() && !(flags & SFX_PASSWORD)) {
        std::fprintf(stderr,
                     "sfxbuild: the archive holds encrypted entries: the self-extractor will "
                     "ask for the password (SFX_PASSWORD set)\n");
        flags |= SFX_PASSWORD;
    }

    unsigned char* h = reinterpret_cast<unsigned char*>(stub.data() + header);
    // The checksum covers its own field as zero, so whatever the stub file held there must be
    // cleared first. Info clears the field in the same way before it compares.
    Set32(h + kStubCrcField, 0);
    Set32(h + kArchiveStartField, uint32_t(archiveStart));
    Set32(h + kSettingsOffsetField, uint32_t(stub.size()));
    Set32(h + kEndRecordField, o.endCheck ? endRecord : 0);
    Set32(h + kTotalSizeField, uint32_t(writer.TotalSize()));
    Set16(h + kFlagsField, flags);
    // Comes after all the other fields are set, since they lie within the checksummed bytes; a
    // field changed later would make the check fail. With --no-stub-crc the zero written above
    // stays and means that there is no check.
    if (o.stubCrc) {
        uLong crc = crc32_z(0, reinterpret_cast<const Bytef*>(stub.data()), stub.size());
        // Continues from the stub's CRC, which gives the same value as one pass over both parts
        // laid end to end, the way Info computes it from the finished file.
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(settingsBlock.data()), settingsBlock.size());
        Set32(h + kStubCrcField, uint32_t(crc));
    }
    // Fills the gap left in front of the archive: the two parts together end exactly at
    // archiveStart.
    out.WriteAt(0, stub.data(), stub.size());
    out.WriteAt(stub.size(), settingsBlock.data(), settingsBlock.size());
    tmp.Commit();
    return 0;
}

// Quoted as the platform's log quotes, the text itself in UTF-8.
std::string Quote(const std::string& oem) {
    return "\"" + logtext::Escaped(codepages::Cp437ToUtf8(oem)) + "\"";
}

// Prints what it can and keeps going after a mismatch, which only turns the result into 1. It
// throws where there is nothing to go on with: no header record, or a settings block that cannot
// be located or inflated.
int Info(const std::string& path) {
    std::string file = ReadWholeFile(path, "the self-extractor");
    std::vector<size_t> magic = FindMagic(file);
    if (magic.empty() || magic[0] + SFX_HEADER_SIZE > file.size())
        throw BuildError(path + " is no self-extractor (no header record found)");
    // The first copy is the stub's. Later ones are no error here, unlike in Build, because the
    // archive behind the stub may itself contain a self-extractor.
    size_t at = magic[0];
    unsigned char* h = reinterpret_cast<unsigned char*>(file.data() + at);
    uint32_t stubCrc = Get32(h + kStubCrcField), archiveStart = Get32(h + kArchiveStartField);
    uint32_t settingsOffset = Get32(h + kSettingsOffsetField);
    uint32_t endRecord = Get32(h + kEndRecordField), totalSize = Get32(h + kTotalSizeField);
    uint16_t flags = Get16(h + kFlagsField);
    int rc = 0;

    std::printf("Header at:        %zu\n", at);
    std::printf("StubCrc:          0x%08x", stubCrc);
    if (stubCrc == 0) {
        std::printf(" (no stub check)\n");
    } else if (archiveStart > file.size()) {
        std::printf(" (ArchiveStart lies past the end of the file)\n");
        rc = 1;
    } else {
        Set32(h + kStubCrcField, 0);
        uint32_t crc = uint32_t(crc32_z(0, reinterpret_cast<const Bytef*>(file.data()), archiveStart));
        // Puts the stored value back, so the buffer again equals the file for the reads that
        // follow.
        Set32(h + kStubCrcField, stubCrc);
        if (crc == stubCrc) {
            std::printf(" (matches)\n");
        } else {
            std::printf(" (does not match: the file gives 0x%08x)\n", crc);
            rc = 1;
        }
    }
    std::printf("ArchiveStart:     %u\n", archiveStart);
    std::printf("SettingsOffset:   %u\n", settingsOffset);
    std::printf("EndRecordOffset:  %u", endRecord);
    if (endRecord == 0) {
        std::printf(" (no end-record check)\n");
    } else if (uint64_t(endRecord) + 4 <= file.size() && Get32(h - at + endRecord) == 0x06054B50) {
        std::printf(" (end record found)\n");
    } else {
        std::printf(" (no end record there)\n");
        rc = 1;
    }
    std::printf("TotalSize:        %u\n", totalSize);
    std::printf("Flags:            0x%04x", flags);
    // Gathers the named bits during the loop; what remains of flags outside them is printed as a
    // number, so an unfamiliar bit does not go unnoticed.
    uint16_t known = 0;
    for (const FlagName& f : kFlags) {
        known |= f.bit;
        if (flags & f.bit) std::printf(" %s", f.name);
    }
    if (flags & ~known) std::printf(" (other bits 0x%04x)", unsigned(flags & ~known));
    std::printf("\n");

    if (settingsOffset == 0) {
        std::printf("Settings:         none\n");
        return rc;
    }
    // The order matters: once settingsOffset is known not to exceed archiveStart, the unsigned
    // subtraction cannot wrap to a huge length.
    if (settingsOffset > archiveStart || archiveStart > file.size() ||
        archiveStart - settingsOffset > kSettingsLimit)
        throw BuildError(path + ": the settings block lies outside the stub or is too long");
    std::string block = file.substr(settingsOffset, archiveStart - settingsOffset);
    auto inflated = rawdeflate::Inflate(block, kSettingsLimit);
    if (!inflated)
        throw BuildError(path + ": the settings block is damaged or inflates to more than " +
                         std::to_string(kSettingsLimit) + " bytes");
    const std::string& strings = *inflated;
    std::vector<std::string> parts;
    size_t start = 0;
    // Only text closed by a zero byte becomes a part. A last string without one is dropped and
    // later shown as missing instead of being printed cut short.
    for (size_t i = 0; i < strings.size(); ++i)
        if (strings[i] == '\0') {
            parts.push_back(strings.substr(start, i - start));
            start = i + 1;
        }
    const char* labels[] = {"Folder:           ", "Run:              ", "Reserved:         ",
                            "Message:          ", "Title:            "};
    // The fifth string is expected only with the title flag. Four strings under a set flag
    // therefore report the title as missing and make the result 1.
    size_t shown = (flags & SFX_CUSTOM_TITLE) ? 5 : 4;
    for (size_t i = 0; i < shown; ++i) {
        // The reserved string keeps its index so that the message stays at 3 and the title at 4,
        // but it is not printed.
        if (i == 2) continue;
        if (i < parts.size())
            std::printf("%s%s\n", labels[i], Quote(parts[i]).c_str());
        else {
            std::printf("%s(missing)\n", labels[i]);
            rc = 1;
        }
    }
    return rc;
}

}  // namespace

// Chooses between building and inspecting by whether --info named a file, and turns exceptions
// into a message and exit code 1. Throwing instead of exiting deeper down lets TempOutput's
// destructor remove the unfinished file.
int sfxbuild::Main(int argc, char** argv) {
    Options o = ParseOptions(argc, argv);
    try {
        int rc = o.info.empty() ? Build(o) : Info(o.info);
        std::fflush(stdout);
        return rc;
    } catch (const BuildError& e) {
        // Flushed first so that the lines Info has already printed appear ahead of the error when
        // both streams go to the same place.
        std::fflush(stdout);
        std::fprintf(stderr, "sfxbuild: %s\n", e.what());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "sfxbuild: out of memory\n");
        return 1;
    }
}
