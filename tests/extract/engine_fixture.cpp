/*
 * Runs the extractor from start-up to the last entry on a temporary host directory mapped as drive
 * D, and hands its message boxes to the test as text. Extract chains the steps: WriteSelf stores
 * the archive and makes it the program's own file, Open starts the extractor, and Run extracts
 * into a folder. The boxes arrive through captured stderr, which Collect parses into pending_ and
 * Boxes empties. Sfx and TheSfxHeader are global, so SetUp saves the header and TearDown restores
 * it.
 */
#include "extract/engine_fixture.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dosfs/dosfs.h"
#include "extract/extract.h"
#include "platform/machine.h"

namespace enginetest {

void EngineTest::SetUp() {
    // The volatile access makes every byte a real read of memory rather than a value the compiler
    // may assume.
    for (size_t i = 0; i < sizeof savedHeader_; ++i)
        reinterpret_cast<BYTE*>(&savedHeader_)[i] = reinterpret_cast<volatile BYTE*>(&TheSfxHeader)[i];
    char pattern[] = "/tmp/sfx-engine-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    w16::ResetMachine();
    w16::SetDriver("headless");
    w16::MapDrive('D', dir_);
    FreshState();
    ::testing::internal::CaptureStderr();
    capturing_ = true;
}

void EngineTest::TearDown() {
    // Collect starts a new capture after reading the old one, so one more has to be ended here.
    Collect();
    if (capturing_) ::testing::internal::GetCapturedStderr();
    capturing_ = false;
    if (Sfx.OutputFile) FileClose(Sfx.OutputFile);
    if (Sfx.ArchiveFile) FileClose(Sfx.ArchiveFile);
    ResetSfxState();
    w16::ResetMachine();
    for (size_t i = 0; i < sizeof savedHeader_; ++i)
        reinterpret_cast<volatile BYTE*>(&TheSfxHeader)[i] = reinterpret_cast<BYTE*>(&savedHeader_)[i];
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void EngineTest::FreshState() {
    // OwnPath lives in the state about to be reset and is carried across, so a file set by
    // WriteSelf stays the program's own.
    char own[sizeof Sfx.OwnPath];
    lstrcpy(own, Sfx.OwnPath);
    if (Sfx.OutputFile) FileClose(Sfx.OutputFile);
    if (Sfx.ArchiveFile) FileClose(Sfx.ArchiveFile);
    w16::ClearAllocationFaults();
    ResetSfxState();
    lstrcpy(Sfx.OwnPath, own);
    // GPTR memory is zeroed, so both buffers start as empty strings.
    Sfx.MessageScratch = (char*)GlobalLock(GlobalAlloc(GPTR, 500));
    Sfx.CustomTitle = (char*)GlobalLock(GlobalAlloc(GPTR, 65));
}

std::string EngineTest::Host(const std::string& relative) const {
    return relative.empty() ? dir_ : dir_ + "/" + relative;
}

void EngineTest::WriteHostFile(const std::string& relative, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(Host(relative)).parent_path());
    std::ofstream(Host(relative), std::ios::binary).write(bytes.data(), (std::streamsize)bytes.size());
}

std::string EngineTest::ReadHostFile(const std::string& relative) const {
    std::ifstream in(Host(relative), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool EngineTest::HostExists(const std::string& relative) const {
    return std::filesystem::exists(Host(relative));
}

std::vector<std::string> EngineTest::HostListing(const std::string& relative) const {
    std::vector<std::string> names;
    std::error_code ec;
    // With an error code, a missing folder gives an empty list instead of an exception.
    for (const auto& e : std::filesystem::directory_iterator(Host(relative), ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void EngineTest::WriteSelf(const std::string& bytes) {
    WriteHostFile("SELF.EXE", bytes);
    lstrcpy(Sfx.OwnPath, "D:\\SELF.EXE");
}

int EngineTest::Open() {
    return CatchCall(&Sfx.RecoveryPoint, [] { OpenExtractor(); });
}

int EngineTest::Run(const char* folder) {
    lstrcpy(Sfx.TargetFolder, folder);
    // Cleared so that a second run in the same test does not add to the first one's progress.
    Sfx.BytesDone = 0;
    Sfx.LastMeterUpdate = 0;
    Sfx.FilesUnzipped = 0;
    return RunExtraction();
}

int EngineTest::Extract(const std::vector<ZipEntry>& entries, const char* folder) {
    WriteSelf(SelfImage{}, BuildZip(entries));
    int opened = Open();
    EXPECT_EQ(opened, 0) << "the start-up failed";
    if (opened) return -1;
    return Run(folder);
}

void EngineTest::Collect() {
    if (!capturing_) return;
    std::string text = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    std::istringstream lines(text);
    std::string line;
    const std::string key = "[w16] msgbox ";
    while (std::getline(lines, line)) {
        if (line.compare(0, key.size(), key) != 0) {
            fprintf(stdout, "%s\n", line.c_str());  // anything else stays visible
            continue;
        }
        size_t at = line.find(" text=\"");
        // Searched from the end, since the text may itself contain quotes. Skipping the 7
        // characters of the opening key turns text="Done." into Done.
        size_t end = line.rfind("\" buttons=");
        if (at == std::string::npos || end == std::string::npos || end < at) continue;
        pending_.push_back(line.substr(at + 7, end - at - 7));
    }
}

std::vector<std::string> EngineTest::Boxes() {
    Collect();
    std::vector<std::string> out;
    // The swap empties pending_, so each box is reported once.
    out.swap(pending_);
    return out;
}

std::string EngineTest::OnlyBox() {
    std::vector<std::string> boxes = Boxes();
    EXPECT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
    return boxes.empty() ? std::string() : boxes.back();
}

}  // namespace enginetest
