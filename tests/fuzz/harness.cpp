#include "harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "extract/extract.h"
#include "platform/dos/dos_internal.h"
#include "platform/machine.h"
#include "ui/ui.h"

namespace fs = std::filesystem;

namespace fuzz {
namespace {

// Taken before main, so before the fuzzer redirects the standard error to quiet the target.
int g_reportFd = dup(2);

// The record as built into the program, restored for every input.
struct SavedHeader {
    BYTE bytes[sizeof(SfxHeader)];
    SavedHeader() {
        for (size_t i = 0; i < sizeof bytes; ++i)
            bytes[i] = reinterpret_cast<volatile BYTE*>(&TheSfxHeader)[i];
    }
};
SavedHeader& Saved() {
    static SavedHeader saved;
    return saved;
}

std::string g_scratch;

// Set when an input's machine was reset as the input ended, and nothing has used it since.
bool g_machineClean = false;

// The decoded text table as a real start-up left it. The real start-up runs for the first
// two inputs: libFuzzer's first call is an empty input whose coverage it does not count, and
// the code of the start-up is then counted for the target all the same.
std::vector<char>& KeptTexts() {
    static std::vector<char> kept;
    return kept;
}
int g_realStartups = 0;
bool RealStartup() { return g_realStartups < 2; }

// The texts into fresh blocks as DecodeTextTable leaves them: the stream's copy is taken and
// released around the table's block, so that every later block gets the handle and the
// memory it gets after the real decoding.
void CopyKeptTexts() {
    HLOCAL copyBlock = LocalAlloc(LPTR, TextTableStreamSize);
    Sfx.TextTableBlock = LocalAlloc(LPTR, TEXT_TABLE_BLOCK);
    Sfx.TextTable = static_cast<char*>(LocalLock(Sfx.TextTableBlock));
    if (!copyBlock || !Sfx.TextTable) Finding("the text table's blocks cannot be had");
    std::memcpy(Sfx.TextTable, KeptTexts().data(), TEXT_TABLE_BLOCK);
    LocalFree(copyBlock);
}

void KeepTexts() {
    if (!Sfx.TextTable) Finding("the start-up left no text table");
    KeptTexts().assign(Sfx.TextTable, Sfx.TextTable + TEXT_TABLE_BLOCK);
    ++g_realStartups;
}

// The entries of one host folder (without "." and ".."), read with getdents64 into a buffer
// on the stack: opendir's buffer is a large host allocation for every folder visited.
struct Listed {
    std::string name;
    unsigned char type;  // DT_DIR, DT_REG, DT_LNK, ...
};
std::vector<Listed> List(const std::string& hostDir) {
    std::vector<Listed> out;
    int fd = open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return out;
    struct Dirent64 {
        uint64_t ino;
        int64_t off;
        unsigned short reclen;
        unsigned char type;
        char name[1];
    };
    alignas(8) char buf[4096];
    for (;;) {
        long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
        if (n <= 0) break;
        for (long at = 0; at < n;) {
            const Dirent64* d = reinterpret_cast<const Dirent64*>(buf + at);
            at += d->reclen;
            const char* name = d->name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            unsigned char type = d->type;
            if (type == DT_UNKNOWN) {
                struct stat st;
                type = fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 ? DT_UNKNOWN
                       : S_ISDIR(st.st_mode)                            ? DT_DIR
                       : S_ISREG(st.st_mode)                            ? DT_REG
                       : S_ISLNK(st.st_mode)                            ? DT_LNK
                                                                        : DT_UNKNOWN;
            }
            out.push_back({name, type});
        }
    }
    close(fd);
    return out;
}

void AddTree(const std::string& hostDir, const std::string& prefix, std::vector<TreeEntry>* out) {
    for (const Listed& e : List(hostDir)) {
        std::string rel = prefix.empty() ? e.name : prefix + "/" + e.name;
        out->push_back({rel, e.type == DT_DIR, e.type == DT_REG});
        if (e.type == DT_DIR) AddTree(hostDir + "/" + e.name, rel, out);
    }
}

void RemoveScratch() {
    if (g_scratch.empty()) return;
    std::error_code ec;
    fs::remove_all(g_scratch, ec);
}

}  // namespace

const std::string& Scratch() {
    if (g_scratch.empty()) {
        // A memory file system when there is one: every input writes and removes files.
        std::string parent = fs::temp_directory_path().string();
        if (const char* over = std::getenv("FUZZ_SCRATCH"))
            parent = over;
        else if (access("/dev/shm", W_OK) == 0)
            parent = "/dev/shm";
        std::string base = parent + "/sfx-fuzz-XXXXXX";
        std::vector<char> pattern(base.begin(), base.end());
        pattern.push_back(0);
        if (!mkdtemp(pattern.data())) Finding("cannot make a scratch folder under %s", base.c_str());
        g_scratch = pattern.data();
        fs::create_directories(g_scratch + "/c");
        fs::create_directories(g_scratch + "/d");
        std::atexit(RemoveScratch);
    }
    return g_scratch;
}

std::string DriveC() { return Scratch() + "/c"; }
std::string DriveD() { return Scratch() + "/d"; }

Machine::~Machine() {
    w16::ResetMachine();
    g_machineClean = true;
}

namespace {

// What the process sets up once, before its first input: the record as built, and whether
// the machine watches the folders it works in: as the program does, unless FUZZ_WATCHING=0
// turns it off (a reset removes the watches and keeps the host's watch instance, so watching
// costs an input little).
void SetUpProcess() {
    static const bool done = [] {
        Saved();
        const char* watching = std::getenv("FUZZ_WATCHING");
        w16::dos::SetWatching(!(watching && std::strcmp(watching, "0") == 0));
        return true;
    }();
    (void)done;
}

}  // namespace

Machine FreshMachine() {
    SetUpProcess();
    const std::string& scratch = Scratch();
    if (!g_machineClean) w16::ResetMachine();
    g_machineClean = false;
    w16::SetDriver("headless");
    w16::SetScriptText("");
    EmptyFolder(scratch + "/c");
    EmptyFolder(scratch + "/d");
    w16::MapDrive('C', scratch + "/c");
    w16::MapDrive('D', scratch + "/d");
    ResetSfxState();
    for (size_t i = 0; i < sizeof(SfxHeader); ++i)
        reinterpret_cast<volatile BYTE*>(&TheSfxHeader)[i] = Saved().bytes[i];
    return Machine();
}

void SmallScreen() { w16::SetScreenSize(40, 15); }

void AllocStartupBlocks() {
    Sfx.CustomTitle = static_cast<char*>(GlobalLock(GlobalAlloc(GPTR, 65)));
    Sfx.MessageScratch = static_cast<char*>(GlobalLock(GlobalAlloc(GPTR, 500)));
    if (!Sfx.CustomTitle || !Sfx.MessageScratch) Finding("the start-up blocks cannot be had");
}

void OpenEngineWithoutFile() {
    BuildCrcTable();
    AllocIoBuffers();
    DecodeTextTable();
}

// CrcTable is built by the first inputs and stays as it is: nothing but BuildCrcTable writes
// it, and the program state's reset leaves it alone.
void OpenEngineWithKeptTexts() {
    if (RealStartup()) {
        OpenEngineWithoutFile();
        KeepTexts();
        return;
    }
    AllocIoBuffers();
    CopyKeptTexts();
}

// OpenExtractor's steps, in its order, with the table and the texts kept.
void OpenExtractorWithKeptTexts() {
    if (RealStartup()) {
        OpenExtractor();
        KeepTexts();
        return;
    }
    OpenSelf();
    if (TheSfxHeader.StubCrc != 0) VerifyStub();
    AllocIoBuffers();
    CopyKeptTexts();
    ReadSettings();
    if (TheSfxHeader.EndRecordOffset != 0) CheckEndRecord();
}

void SetHeader(DWORD stubCrc, DWORD archiveStart, DWORD settingsOffset, DWORD endRecordOffset,
               DWORD totalSize, WORD flags) {
    TheSfxHeader.StubCrc = stubCrc;
    TheSfxHeader.ArchiveStart = archiveStart;
    TheSfxHeader.SettingsOffset = settingsOffset;
    TheSfxHeader.EndRecordOffset = endRecordOffset;
    TheSfxHeader.TotalSize = totalSize;
    TheSfxHeader.Flags = flags;
}

void WriteHostFile(const std::string& hostPath, const uint8_t* data, size_t size) {
    int fd = open(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Finding("cannot write %s", hostPath.c_str());
    for (size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) Finding("cannot write %s", hostPath.c_str());
        done += (size_t)n;
    }
    close(fd);
}

std::string ReadHostFile(const std::string& hostPath) {
    std::string out;
    int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[16384];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, (size_t)n);
    close(fd);
    return out;
}

std::vector<TreeEntry> TreeEntries(const std::string& hostDir) {
    std::vector<TreeEntry> entries;
    AddTree(hostDir, "", &entries);
    return entries;
}

std::vector<std::string> Tree(const std::string& hostDir) {
    std::vector<std::string> names;
    for (TreeEntry& e : TreeEntries(hostDir)) names.push_back(std::move(e.path));
    return names;
}

void EmptyFolder(const std::string& hostDir) {
    for (const Listed& e : List(hostDir)) {
        std::string path = hostDir + "/" + e.name;
        if (e.type == DT_DIR) {
            EmptyFolder(path);
            rmdir(path.c_str());
        } else {
            unlink(path.c_str());
        }
    }
}

bool ReferenceInflate(const uint8_t* data, size_t size, size_t limit, std::string* out) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    out->clear();
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = (uInt)size;
    unsigned char chunk[16384];
    int rc;
    do {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        out->append(reinterpret_cast<char*>(chunk), sizeof chunk - z.avail_out);
        if (out->size() > limit) rc = Z_BUF_ERROR;
    } while (rc == Z_OK);
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

std::string ReferenceDeflate(const uint8_t* data, size_t size, int level) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::string out(deflateBound(&z, (uLong)size), '\0');
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = (uInt)size;
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

bool Showing() {
    static const bool on = std::getenv("FUZZ_SHOW") != nullptr;
    return on;
}

namespace {
void Report(const char* prefix, const char* format, va_list args) {
    char text[2048];
    vsnprintf(text, sizeof text, format, args);
    dprintf(g_reportFd, "%s%s\n", prefix, text);
}
}  // namespace

void Show(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Report("", format, args);
    va_end(args);
}

void Finding(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Report("==FINDING== ", format, args);
    va_end(args);
    std::abort();
}

}  // namespace fuzz
