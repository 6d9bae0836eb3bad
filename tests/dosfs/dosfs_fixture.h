// A freshly loaded program on a fresh machine: drive D: is a new temporary host folder, the
// Windows version is the one a case asks for, and every int 21h call is traced.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dosfs/dosfs.h"
#include "platform/machine.h"
#include "support.h"

namespace fs = std::filesystem;

// The Windows versions the file layer tells apart.
struct Version {
    const char* name;
    WORD word;
    bool nt;
    bool classic;  // long-name functions skipped
};
inline const Version kVersions[] = {
    {"3.10", 0x0A03, false, true},
    {"3.11", 0x0B03, false, false},
    {"3.95", 0x5F03, false, false},
    {"NT", 0x0A03, true, false},
};

class DosfsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSfxState();
        w16::ResetMachine();
        char tmpl[] = "/tmp/w16dosfs.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        w16::MapDrive('D', root.string());
        w16::SetDosTrace(true);
    }
    void TearDown() override {
        w16::ResetMachine();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // A freshly loaded program under version v, on an empty drive D:.
    void UseVersion(const Version& v) {
        ResetSfxState();
        w16::SetWindowsVersion(v.word, v.nt);
        for (const auto& e : fs::directory_iterator(root)) fs::remove_all(e.path());
        w16::ClearDosTrace();
    }
    void WriteHost(const std::string& rel, const std::string& data) { support::WriteFile(root / rel, data); }
    std::string ReadHost(const std::string& rel) { return support::ReadFile(root / rel); }
    std::vector<std::string> Trace() {
        std::vector<std::string> t = w16::DosTrace();
        w16::ClearDosTrace();
        return t;
    }
    std::string HostCwdOfDos() { return fs::path(w16::CurrentHostFolder()).string(); }

    fs::path root;
};
