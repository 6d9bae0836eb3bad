// Module file names and handles, and the built-in libraries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/kernel/kernel_config.h"
#include "platform/machine.h"
#include "platform/win16.h"
#include "temp_folder.h"

namespace {

// Checks how module handles, module names and DOS paths lead to one another, and how libraries are
// loaded, asked for entries and released. The path tests write a file, map D: to its folder and
// make it the running program, so that its DOS name comes from the drive map. Libraries come
// either from W16_CTL3D, read by ConfigureFromEnvironment, or from a resolver that the test
// registers. Teardown removes the variable and resets the machine, so that neither modules nor
// settings carry over.
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override { w16::ResetMachine(); }
    void TearDown() override {
        unsetenv("W16_CTL3D");
        w16::ResetMachine();
    }
};

TEST_F(ModuleTest, ModuleFileNameIsTheProgramOnTheDriveMap) {
    TempFolder dir;
    std::string exe = dir.Write("Self Extractor.exe", "MZ");
    w16::MapDrive('D', dir.path());
    w16::SetModuleHostPath(exe);
    char buf[261];
    int n = GetModuleFileName(w16::TaskInstance(), buf, sizeof buf);
    EXPECT_EQ(n, (int)std::string(buf).size());
    // Only the drive is fixed here; the rest may be a short name, so it is checked by mapping it
    // back to the host file.
    EXPECT_EQ(std::string(buf, 3), "D:\\");
    EXPECT_EQ(w16::DosToHostPath(buf), exe);  // the short form names the same file
    // At most size-1 characters.
    char small[6];
    // A size of 6 gives 5 characters and the zero, cut from the same name that the full buffer
    // received.
    EXPECT_EQ(GetModuleFileName(w16::TaskInstance(), small, sizeof small), 5);
    EXPECT_EQ(std::string(small), std::string(buf, 5));
    // buf still holds the full name from above, so the empty string shows that a failed call
    // clears it.
    EXPECT_EQ(GetModuleFileName(0x7777, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
}

TEST_F(ModuleTest, TheRunningProgramIsFoundByNameAndPath) {
    TempFolder dir;
    std::string exe = dir.Write("SETUPX.EXE", "MZ");
    w16::MapDrive('D', dir.path());
    w16::SetModuleHostPath(exe);
    HMODULE self = GetModuleHandle("SETUPX");
    ASSERT_NE(self, 0);
    EXPECT_EQ(GetModuleHandle("setupx"), self);
    EXPECT_EQ(GetModuleHandle("D:\\SETUPX.EXE"), self);
    EXPECT_EQ(GetModuleHandle("d:\\setupx.exe"), self);
    EXPECT_EQ(GetModuleHandle("d:/setupx.exe"), self);
    char buf[261];
    GetModuleFileName(self, buf, sizeof buf);
    EXPECT_STREQ(buf, "D:\\SETUPX.EXE");
    // SETUP is only the start of SETUPX: names must match as a whole.
    EXPECT_EQ(GetModuleHandle("SETUP"), 0);
    EXPECT_EQ(GetModuleHandle("D:\\OTHER.EXE"), 0);
    EXPECT_EQ(GetModuleHandle(""), 0);
}

// The extractor asks this of every file it writes, in whatever form the folder was given.
TEST_F(ModuleTest, EveryFormOfTheProgramsPathFindsIt) {
    TempFolder dir;
    std::string exe = dir.Write("Self Extractor.exe", "MZ");
    // It differs from the program in the extension alone, so a comparison of the stems would
    // wrongly take it for the program.
    std::string sibling = dir.Write("Self Extractor.txt", "");
    std::string accented = dir.Write(
        "Gr\xC3\xB6\xC3\x9F"
        "e.exe",
        "MZ");  // "Größe.exe"
    w16::MapDrive('D', dir.path());
    w16::SetModuleHostPath(exe);
    // The second argument chooses the form: false gives the short name, true the long one.
    const std::string shortForm = w16::HostToDosPath(exe, false);
    // Without a tilde the short form would not be a distinct spelling, and the first path below
    // would test nothing of its own.
    ASSERT_NE(shortForm.find('~'), std::string::npos);
    // Upper case, forward slashes, a dot at the end and a "." folder are all other spellings of
    // the same file.
    for (const std::string& path :
         {shortForm, std::string("D:\\SELF EXTRACTOR.EXE"), std::string("d:/self extractor.exe"),
          std::string("D:\\Self Extractor.exe."), std::string("D:\\.\\Self Extractor.exe")})
        EXPECT_NE(GetModuleHandle(path.c_str()), 0) << path;
    // The sibling in both its forms, and a name one letter short, must not be found.
    for (const std::string& path : {w16::HostToDosPath(sibling, false), w16::HostToDosPath(sibling, true),
                                    std::string("D:\\Self Extractor.ex")})
        EXPECT_EQ(GetModuleHandle(path.c_str()), 0) << path;

    // A name outside ASCII is looked up as the DOS machine shows it.
    w16::SetModuleHostPath(accented);
    const std::string longForm = w16::HostToDosPath(accented, true);
    EXPECT_NE(GetModuleHandle(longForm.c_str()), 0) << longForm;
    EXPECT_NE(GetModuleHandle(w16::HostToDosPath(accented, false).c_str()), 0);
    // Setting a new program path replaces the old one, so the name that matched before no longer
    // does.
    EXPECT_EQ(GetModuleHandle(shortForm.c_str()), 0);
}

TEST_F(ModuleTest, RegisteredModules) {
    // The module is registered by name and path alone, and the test makes no such file. Either one
    // finds it, in any case, until the machine is reset.
    w16::RegisterLoadedModule("ZIPUTIL", "C:\\UTIL\\ZIPUTIL.EXE");
    HMODULE m = GetModuleHandle("ziputil");
    ASSERT_NE(m, 0);
    EXPECT_EQ(GetModuleHandle("C:\\UTIL\\ZIPUTIL.EXE"), m);
    EXPECT_EQ(GetModuleHandle("c:\\util\\ziputil.exe"), m);
    char buf[64];
    EXPECT_EQ(GetModuleFileName(m, buf, sizeof buf), 19);
    EXPECT_STREQ(buf, "C:\\UTIL\\ZIPUTIL.EXE");
    w16::ResetMachine();
    EXPECT_EQ(GetModuleHandle("ZIPUTIL"), 0);
}

TEST_F(ModuleTest, UnknownLibraryGivesAValueBelow32) {
    // In Win16 a result below 32 is an error code and not a handle, so callers compare with 32
    // rather than with 0.
    EXPECT_LT(LoadLibrary("CTL3DV2.DLL"), 32);  // not installed by default
    EXPECT_LT(LoadLibrary("CTL3D.DLL"), 32);
    EXPECT_LT(LoadLibrary("NOSUCH.DLL"), 32);
    EXPECT_LT(LoadLibrary(""), 32);
    // Four calls leave three entries, in call order and spelled as they were asked for, even
    // though the loads failed.
    ASSERT_EQ(w16::LoadLibraryLog().size(), 3u);  // an empty name is no request
    EXPECT_EQ(w16::LoadLibraryLog()[0], "CTL3DV2.DLL");
    EXPECT_EQ(w16::LoadLibraryLog()[1], "CTL3D.DLL");
}

using Ctl3dEntry = BOOL (*)(HINSTANCE);

TEST_F(ModuleTest, TheThreeDLibraryRecordsItsCalls) {
    setenv("W16_CTL3D", "1", 1);
    w16::ConfigureFromEnvironment();
    HINSTANCE lib = LoadLibrary("CTL3DV2.DLL");
    ASSERT_GE(lib, 32);
    // This second load returns the same handle but counts as another use, which is why two
    // FreeLibrary calls succeed below and only the third fails.
    EXPECT_EQ(LoadLibrary("ctl3dv2"), lib);  // ".DLL" assumed, any case
    EXPECT_NE(GetModuleHandle("CTL3DV2"), 0);
    auto reg = reinterpret_cast<Ctl3dEntry>(GetProcAddress(lib, "Ctl3dRegister"));
    auto sub = reinterpret_cast<Ctl3dEntry>(GetProcAddress(lib, "Ctl3dAutoSubclass"));
    auto unreg = reinterpret_cast<Ctl3dEntry>(GetProcAddress(lib, "Ctl3dUnregister"));
    // The entries are called further down, and a call through a null pointer would bring down the
    // whole test program.
    ASSERT_TRUE(reg && sub && unreg);
    EXPECT_EQ(GetProcAddress(lib, "Ctl3dColorChange"), nullptr);
    // MAKEINTRESOURCE puts a number where the name pointer goes. The lookup has to recognise this
    // before reading it as a string.
    EXPECT_EQ(GetProcAddress(lib, MAKEINTRESOURCE(12)), nullptr);
    EXPECT_EQ(GetProcAddress(w16::TaskInstance(), "Ctl3dRegister"), nullptr);
    reg(w16::TaskInstance());
    sub(w16::TaskInstance());
    unreg(w16::TaskInstance());
    w16::Ctl3dCalls calls = w16::GetCtl3dCalls();
    EXPECT_EQ(calls.registerCalls, 1);
    EXPECT_EQ(calls.autoSubclassCalls, 1);
    EXPECT_EQ(calls.unregisterCalls, 1);
    EXPECT_EQ(calls.lastInstance, w16::TaskInstance());
    EXPECT_TRUE(FreeLibrary(lib));
    EXPECT_TRUE(FreeLibrary(lib));
    EXPECT_FALSE(FreeLibrary(lib));  // both loads released
    EXPECT_EQ(GetModuleHandle("CTL3DV2"), 0);
}

TEST_F(ModuleTest, TestsCanRegisterLibraries) {
    // It is static so that the inner lambda can use it without a capture; a lambda with captures
    // does not convert to a plain function pointer.
    static int called = 0;
    w16::RegisterLibrary("CTL3D.DLL", [](const char* entry) -> FARPROC {
        if (std::string(entry) != "Ctl3dRegister") return nullptr;
        // The unary plus turns the lambda into a function pointer, which reinterpret_cast needs.
        return reinterpret_cast<FARPROC>(+[](HINSTANCE) -> BOOL { return ++called; });
    });
    // The library was registered under its bare file name, so the folder in the request must not
    // prevent the match.
    HINSTANCE lib = LoadLibrary("C:\\WINDOWS\\SYSTEM\\CTL3D.DLL");
    ASSERT_GE(lib, 32);
    EXPECT_EQ(GetProcAddress(lib, "Ctl3dUnregister"), nullptr);
    // FARPROC is only a carrier: the pointer is cast back to the entry's real signature before the
    // call.
    reinterpret_cast<Ctl3dEntry>(GetProcAddress(lib, "Ctl3dRegister"))(lib);
    EXPECT_EQ(called, 1);
}

}  // namespace
