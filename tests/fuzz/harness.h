// What every fuzz target shares: a scratch folder of its own with drives C: and D: mapped
// onto it (so that nothing a run does reaches the rest of the host), a fresh machine and
// program state for each input, the header record set to describe the file under test, and
// the report of a finding.
//
// An input pays only for what it uses: what never changes between inputs (the CRC table,
// the decoded texts) is made by the first inputs and handed to the others as it was, and the
// machine is reset when an input ends, so that each input frees within itself what it
// allocated (the leak check then has nothing to look into) and the next starts from a
// machine that is already clean.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/sfx.h"

namespace fuzz {

// The host folder of this process, made at the first call and removed at exit. It holds
// c/ (drive C:) and d/ (drive D:).
const std::string& Scratch();
std::string DriveC();  // host folder of C:
std::string DriveD();  // host folder of D:

// The machine of one input: while it lives, the platform is as FreshMachine() left it and
// whatever the input makes of it; when it goes, every part of the platform is reset again.
class [[nodiscard]] Machine {
public:
    Machine() = default;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
    ~Machine();
};

// A machine as the program finds it at start-up: every part of the platform reset, the
// headless driver with an empty script, C: and D: mapped onto emptied scratch folders, the
// shared record zeroed, and the header record back to the values the program was built with.
// It watches folders for changes as the program's does (see harness.cpp).
// Keep the result until the input is done: `auto machine = fuzz::FreshMachine();`.
Machine FreshMachine();

// A screen of 40 by 15 cells instead of 80 by 25: painting visits every cell a window covers,
// the desktop's included, whenever anything shows (a message box, the first message taken
// after a reset), and most targets check what is on disk or in memory, not on the screen.
void SmallScreen();

// The two blocks that the program's start-up allocates before the engine runs.
void AllocStartupBlocks();

// The engine's buffers and texts, as the start-up sequence leaves them (CRC table, I/O
// buffers, decoded text table). Throws (W16Throw) only when the platform refuses memory.
void OpenEngineWithoutFile();
// The same, but the CRC table is built and the texts are decoded only for the first inputs;
// the others get the table as it stays and the texts copied into a fresh block: for targets
// that need both but do not test how they are made.
void OpenEngineWithKeptTexts();
// The engine's start-up over the program's own file (OpenExtractor) for the header record as
// set, with the CRC table and the texts kept as OpenEngineWithKeptTexts keeps them. Throws
// as OpenExtractor does.
void OpenExtractorWithKeptTexts();

// Sets the loaded header record field by field (it is volatile).
void SetHeader(DWORD stubCrc, DWORD archiveStart, DWORD settingsOffset, DWORD endRecordOffset,
               DWORD totalSize, WORD flags);

void WriteHostFile(const std::string& hostPath, const uint8_t* data, size_t size);
std::string ReadHostFile(const std::string& hostPath);
// Every file and folder below a host folder, as paths relative to it ("a", "a/b", ...),
// symbolic links included as themselves; a folder comes before what it holds.
struct TreeEntry {
    std::string path;
    bool folder;   // a folder (not a link to one)
    bool regular;  // a regular file (not a link to one)
};
std::vector<TreeEntry> TreeEntries(const std::string& hostDir);
std::vector<std::string> Tree(const std::string& hostDir);
// Removes everything inside a host folder, keeping the folder.
void EmptyFolder(const std::string& hostDir);

// Raw Deflate by zlib (reference decoder): true when the stream ends properly within `data`;
// `out` then holds the whole decoded output, at most `limit` bytes (false beyond that).
bool ReferenceInflate(const uint8_t* data, size_t size, size_t limit, std::string* out);
// Raw Deflate compression by zlib at `level` (0 to 9).
std::string ReferenceDeflate(const uint8_t* data, size_t size, int level);

// Writes a line to the standard error as it was at start (for FUZZ_SHOW=1 runs of one input).
void Show(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool Showing();

// Reports what a target found, on the standard error as it was when the process started
// (the fuzzer may have redirected it since), and aborts so that the input is kept.
[[noreturn]] void Finding(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace fuzz
