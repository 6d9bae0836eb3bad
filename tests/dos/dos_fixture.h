// A fresh machine with drive D: mapped onto a new temporary host folder, and helpers that
// call int 21h the way a program does.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/machine.h"
#include "support.h"
#include "platform/win16.h"

namespace fs = std::filesystem;

// A name with a number in it, such as "F7.TXT", made by appending.
inline std::string Numbered(const char* prefix, long n, const char* suffix = "") {
    std::string s = prefix;
    s += std::to_string(n);
    s += suffix;
    return s;
}

class DosTest : public ::testing::Test {
protected:
    void SetUp() override {
        w16::ResetMachine();
        char tmpl[] = "/tmp/w16dos.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        w16::MapDrive('D', root.string());
    }
    void TearDown() override {
        w16::ResetMachine();  // closes the host files before the folder goes
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    void WriteHost(const std::string& rel, const std::string& data) { support::WriteFile(root / rel, data); }
    std::string ReadHost(const std::string& rel) { return support::ReadFile(root / rel); }

    DOSREGS Regs(WORD ax) {
        DOSREGS r{};
        r.ax = ax;
        return r;
    }

    WORD Create(const char* path) {
        DOSREGS r = Regs(0x3C00);
        r.ds = const_cast<char*>(path);
        DOS3Call(r);
        EXPECT_EQ(r.carry, 0) << path << " code " << r.ax;
        return r.ax;
    }
    WORD Open(const char* path, BYTE access) {
        DOSREGS r = Regs((WORD)(0x3D00 | access));
        r.ds = const_cast<char*>(path);
        DOS3Call(r);
        return r.carry ? 0xFFFF : r.ax;
    }
    DOSREGS LongOpen(const char* path, WORD mode, WORD action) {
        DOSREGS r = Regs(0x716C);
        r.bx = mode;
        r.dx = action;
        r.ds = const_cast<char*>(path);
        r.carry = 1;
        DOS3Call(r);
        return r;
    }
    // Long-name find-first into a 318-byte find record; times in `format` (1: DOS date and
    // time, 0: 64-bit file times).
    DOSREGS LongFindFirst(const char* pattern, WORD attrs, BYTE* rec, WORD format = 0) {
        DOSREGS r = Regs(0x714E);
        r.cx = attrs;
        r.si = format;
        r.ds = const_cast<char*>(pattern);
        r.es = rec;
        r.carry = 1;
        DOS3Call(r);
        return r;
    }
    DOSREGS Write(WORD h, const std::string& data) {
        DOSREGS r = Regs(0x4000);
        r.bx = h;
        r.cx = (WORD)data.size();
        r.ds = const_cast<char*>(data.data());
        DOS3Call(r);
        return r;
    }
    DOSREGS Read(WORD h, char* buf, WORD count) {
        DOSREGS r = Regs(0x3F00);
        r.bx = h;
        r.cx = count;
        r.ds = buf;
        DOS3Call(r);
        return r;
    }
    DOSREGS Seek(WORD h, BYTE origin, int32_t offset) {
        DOSREGS r = Regs((WORD)(0x4200 | origin));
        r.bx = h;
        r.cx = (WORD)((uint32_t)offset >> 16);
        r.dx = (WORD)offset;
        DOS3Call(r);
        return r;
    }
    DOSREGS Close(WORD h) {
        DOSREGS r = Regs(0x3E00);
        r.bx = h;
        DOS3Call(r);
        return r;
    }
    DOSREGS PathCall(WORD ax, const char* path) {
        DOSREGS r = Regs(ax);
        r.ds = const_cast<char*>(path);
        if ((ax >> 8) == 0x71) r.carry = 1;
        DOS3Call(r);
        return r;
    }

    fs::path root;
};
