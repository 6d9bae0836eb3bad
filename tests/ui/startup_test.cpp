// The task start-up's refusals and the optional 3-D controls library.
#include <gtest/gtest.h>

#include "platform/kernel/kernel_config.h"
#include "platform/machine.h"
#include "ui/ui.h"

namespace {

// Both ends of a test reset the simulated machine, because its switches and its call logs live
// outside the fixture. Without the resets, a failing start or a library load recorded by one test
// would show up in the next.
class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        w16::ResetMachine();
        ResetSfxState();
    }
    void TearDown() override { w16::ResetMachine(); }
};

TEST_F(Startup, TaskThatCannotStartExitsWith255AndShowsNothing) {
    w16::SetInitTaskFails(true);
    EXPECT_EQ(TaskMain(), 255);
    EXPECT_EQ(Sfx.Instance, 0);  // WinMain never ran
}

TEST_F(Startup, StackSizeThatOverflowsWith256Exits255) {
    w16::SetTaskStackSize(0xFF00);  // 0xFF00 + 256 needs 17 bits
    // In 16 bits 0xFF00 + 0x100 wraps to 0, so the sum has to be checked for a carry.
    EXPECT_EQ(TaskMain(), 255);
    EXPECT_EQ(Sfx.Instance, 0);
}

class Ctl3d : public Startup {
protected:
    HINSTANCE inst_ = 0x100D;
};

TEST_F(Ctl3d, LoadedRegistersAndSubclassesThenUnregistersAtShutdown) {
    w16::SetCtl3dAvailable(true);
    Setup3dControls(TRUE, inst_);
    w16::Ctl3dCalls calls = w16::GetCtl3dCalls();
    EXPECT_EQ(calls.registerCalls, 1);
    EXPECT_EQ(calls.autoSubclassCalls, 1);
    // Read before the shutdown call, so that the 1 further down can only come from
    // Setup3dControls(FALSE).
    EXPECT_EQ(calls.unregisterCalls, 0);
    EXPECT_EQ(calls.lastInstance, inst_);
    EXPECT_EQ(Sfx.Ctl3dRegistered, 1);
    ASSERT_FALSE(w16::LoadLibraryLog().empty());
    EXPECT_EQ(w16::LoadLibraryLog()[0], "CTL3DV2.DLL");

    Setup3dControls(FALSE, inst_);
    EXPECT_EQ(w16::GetCtl3dCalls().unregisterCalls, 1);
}

// The library is not made available here, so both loads fail, newer name first. Shutdown must then
// not unregister what was never registered.
TEST_F(Ctl3d, MissingLibraryTriesBothNamesAndKeepsThePlainLook) {
    Setup3dControls(TRUE, inst_);
    EXPECT_EQ(Sfx.Ctl3dRegistered, 0);
    EXPECT_EQ(w16::LoadLibraryLog(), (std::vector<std::string>{"CTL3DV2.DLL", "CTL3D.DLL"}));
    Setup3dControls(FALSE, inst_);
    EXPECT_EQ(w16::GetCtl3dCalls().unregisterCalls, 0);
}

TEST_F(Ctl3d, Windows95NeverLoadsNorUnregisters) {
    // The library is available, so the empty log is due to No3dControls alone.
    w16::SetCtl3dAvailable(true);
    Sfx.No3dControls = 1;
    Setup3dControls(TRUE, inst_);
    Setup3dControls(FALSE, inst_);
    EXPECT_TRUE(w16::LoadLibraryLog().empty());
    w16::Ctl3dCalls calls = w16::GetCtl3dCalls();
    EXPECT_EQ(calls.registerCalls + calls.autoSubclassCalls + calls.unregisterCalls, 0);
}

}  // namespace
