#include "harness.h"

#include <unistd.h>
#include <zlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "extract/extract.h"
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
        if (const char* over = std::getenv("FUZZ_SCRATCH")) parent = over;
        else if (access("/dev/shm", W_OK) == 0) parent = "/dev/shm";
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

void FreshMachine() {
    Saved();
    const std::string& scratch = Scratch();
    w16::ResetMachine();
    w16::SetDriver("headless");
    w16::SetScriptText("");
    EmptyFolder(scratch + "/c");
    EmptyFolder(scratch + "/d");
    w16::MapDrive('C', scratch + "/c");
    w16::MapDrive('D', scratch + "/d");
    ResetSfxState();
    for (size_t i = 0; i < sizeof(SfxHeader); ++i)
        reinterpret_cast<volatile BYTE*>(&TheSfxHeader)[i] = Saved().bytes[i];
}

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

void OpenEngineWithKeptTexts() {
    static std::vector<char> kept;
    if (kept.empty()) {
        OpenEngineWithoutFile();
        kept.assign(Sfx.TextTable, Sfx.TextTable + TEXT_TABLE_BLOCK);
        return;
    }
    BuildCrcTable();
    AllocIoBuffers();
    Sfx.TextTableBlock = LocalAlloc(LPTR, TEXT_TABLE_BLOCK);
    Sfx.TextTable = static_cast<char*>(LocalLock(Sfx.TextTableBlock));
    if (!Sfx.TextTable) Finding("the text table's block cannot be had");
    std::memcpy(Sfx.TextTable, kept.data(), TEXT_TABLE_BLOCK);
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
    std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
    if (size) out.write(reinterpret_cast<const char*>(data), (std::streamsize)size);
    if (!out) Finding("cannot write %s", hostPath.c_str());
}

std::string ReadHostFile(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Tree(const std::string& hostDir) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::recursive_directory_iterator it(hostDir, fs::directory_options::none, ec), end;
    for (; !ec && it != end; it.increment(ec))
        names.push_back(fs::relative(it->path(), hostDir, ec).string());
    return names;
}

void EmptyFolder(const std::string& hostDir) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(hostDir, ec)) {
        std::error_code ec2;
        fs::remove_all(e.path(), ec2);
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
