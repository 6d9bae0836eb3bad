// The fixture of the engine's tests over whole self-extracting files: a fresh machine and
// state, drive D: mapped onto a temporary folder holding the program's own file, the log of
// message boxes, and helpers to run the start-up and an extraction run.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sfx.h"
#include "extract/zip_writer.h"
#include "support.h"

namespace enginetest {

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Host path of a file or folder under the temporary folder (D:\ on the DOS side).
    std::string Host(const std::string& relative) const;
    void WriteHostFile(const std::string& relative, const std::string& bytes) const;
    std::string ReadHostFile(const std::string& relative) const;
    bool HostExists(const std::string& relative) const;
    // Names of the files and folders in a host folder, sorted ("" is the temporary folder).
    std::vector<std::string> HostListing(const std::string& relative) const;

    // Writes the self-extractor as D:\SELF.EXE and makes it the program's own file.
    void WriteSelf(const std::string& bytes);
    void WriteSelf(const SelfImage& image, const BuiltZip& zip) { WriteSelf(MakeSelf(image, zip)); }
    // The state of a freshly started program (the own file's path is kept): for a second
    // start-up within one test.
    void FreshState();
    // The engine's start-up over the program's own file; the recovery point's result.
    int Open();
    // One extraction run into `folder` (DOS path), counters reset as the dialog does.
    int Run(const char* folder = "D:\\OUT");
    // Writes an archive of `entries` as the program's own file, opens it and runs it.
    int Extract(const std::vector<ZipEntry>& entries, const char* folder = "D:\\OUT");

    // The message boxes shown since the last call, in order: their texts as logged.
    std::vector<std::string> Boxes();
    // The one text a message box showed (fails when there was not exactly one box).
    std::string OnlyBox();

    std::string dir_;

private:
    SfxHeader savedHeader_{};
    bool capturing_ = false;
    std::vector<std::string> pending_;
    void Collect();
};

// A text as the headless log writes it inside quotes.
using support::LogQuoted;

}  // namespace enginetest
