// The local and global heaps: handles, flags, lookups from addresses, and fault injection.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "platform/machine.h"
#include "platform/win16.h"

namespace {

class HeapTest : public ::testing::Test {
protected:
    void SetUp() override { w16::ResetMachine(); }
    void TearDown() override { w16::ResetMachine(); }
};

TEST_F(HeapTest, LocalBlocksHaveDistinctNonzeroHandlesAndStableAddresses) {
    std::set<HLOCAL> seen;
    for (int i = 0; i < 50; ++i) {
        HLOCAL h = LocalAlloc(i % 2 ? LMEM_MOVEABLE : LMEM_FIXED, 100);
        ASSERT_NE(h, 0);
        EXPECT_TRUE(seen.insert(h).second);
    }
    HLOCAL h = LocalAlloc(LPTR, 2068);
    void* p = LocalLock(h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(LocalLock(h), p);
    EXPECT_EQ(LocalHandle(p), h);
    EXPECT_EQ(LocalSize(h), 2068u);
    EXPECT_EQ(w16::LiveBlocks(w16::Heap::Local), 51);
    EXPECT_EQ(LocalFree(h), 0);
    EXPECT_EQ(LocalLock(h), nullptr);
    EXPECT_EQ(LocalFree(h), h);  // a second free is refused
    EXPECT_EQ(w16::LiveBlocks(w16::Heap::Local), 50);
}

TEST_F(HeapTest, ZeroFillOnlyWhenAsked) {
    for (UINT flags : {(UINT)LPTR, (UINT)(LMEM_MOVEABLE | LMEM_ZEROINIT)}) {
        BYTE* p = (BYTE*)LocalLock(LocalAlloc(flags, 300));
        for (int i = 0; i < 300; ++i) ASSERT_EQ(p[i], 0) << "flags " << flags;
    }
    BYTE* g = (BYTE*)GlobalLock(GlobalAlloc(GPTR, 500));
    for (int i = 0; i < 500; ++i) ASSERT_EQ(g[i], 0);
    // Without the flag the block is not zero (it holds a fill pattern).
    BYTE* q = (BYTE*)LocalLock(LocalAlloc(LMEM_FIXED, 64));
    int zeros = 0;
    for (int i = 0; i < 64; ++i) zeros += q[i] == 0;
    EXPECT_LT(zeros, 64);
}

// Freed memory is handed out again for a block of the same size: it must come filled as a
// new block does, under its new handle only.
TEST_F(HeapTest, MemoryOfAFreedBlockComesBackFilledUnderItsNewHandle) {
    for (UINT flags : {(UINT)LPTR, (UINT)LMEM_FIXED}) {
        const BYTE fill = (flags & LMEM_ZEROINIT) ? 0 : 0xCD;
        std::set<BYTE*> freed;
        std::set<HLOCAL> stale;
        for (int i = 0; i < 8; ++i) {
            HLOCAL h = LocalAlloc(flags, 260);
            BYTE* p = (BYTE*)LocalLock(h);
            std::memset(p, 0x5A, 260);
            freed.insert(p);
            stale.insert(h);
            ASSERT_EQ(LocalFree(h), 0);
        }
        for (int i = 0; i < 8; ++i) {
            HLOCAL h = LocalAlloc(flags, 260);
            BYTE* p = (BYTE*)LocalLock(h);
            for (int j = 0; j < 260; ++j) ASSERT_EQ(p[j], fill) << "flags " << flags;
            EXPECT_EQ(LocalHandle(p), h);
            EXPECT_EQ(stale.count(h), 0u);
            freed.erase(p);
        }
        EXPECT_LT(freed.size(), 8u);  // the memory did come back
        for (HLOCAL h : stale) EXPECT_EQ(LocalLock(h), nullptr);
        w16::ResetMachine();
    }
}

// Freed memory is kept by size, up to a bound: whatever sizes come and go (empty blocks, ones
// too small or too large to keep, more sizes than are kept), each block comes back as a new
// block does, of its own size.
TEST_F(HeapTest, BlocksOfManySizesComeBackAsNewOnes) {
    std::vector<UINT> sizes = {0, 1, 7, 8, 9, 12, 20, 2052, 4096, 4097, 40000};
    for (UINT size = 100; size < 180; ++size) sizes.push_back(size);  // more sizes than are kept
    for (int round = 0; round < 3; ++round) {
        const UINT flags = round == 1 ? (UINT)LMEM_FIXED : (UINT)LPTR;
        const BYTE fill = round == 1 ? 0xCD : 0;
        std::vector<HLOCAL> blocks;
        for (UINT size : sizes) {
            HLOCAL h = LocalAlloc(flags, size);
            ASSERT_NE(h, 0);
            ASSERT_EQ(LocalSize(h), size);
            BYTE* p = (BYTE*)LocalLock(h);
            for (UINT i = 0; i < size; ++i) ASSERT_EQ(p[i], fill) << "size " << size << " round " << round;
            std::memset(p, 0x5A, size);
            blocks.push_back(h);
        }
        EXPECT_EQ(w16::LiveBlocks(w16::Heap::Local), (int)sizes.size());
        for (HLOCAL h : blocks) ASSERT_EQ(LocalFree(h), 0);
        EXPECT_EQ(w16::LiveBlocks(w16::Heap::Local), 0);
    }
}

// Handles go round the whole table, past the blocks that stay: none is handed out twice.
TEST_F(HeapTest, HandlesGoRoundTheTablePastLiveBlocks) {
    HLOCAL kept[3];
    void* at[3];
    for (int i = 0; i < 3; ++i) {
        kept[i] = LocalAlloc(LPTR, 16);
        at[i] = LocalLock(kept[i]);
    }
    std::set<HLOCAL> seen;
    for (int i = 0; i < 20000; ++i) {
        HLOCAL h = LocalAlloc(LPTR, 12);
        ASSERT_NE(h, 0) << i;
        for (HLOCAL k : kept) ASSERT_NE(h, k);
        seen.insert(h);
        ASSERT_EQ(LocalFree(h), 0);
    }
    EXPECT_GT(seen.size(), 8000u);  // the whole table
    for (int i = 0; i < 3; ++i) EXPECT_EQ(LocalLock(kept[i]), at[i]);
    EXPECT_EQ(w16::LiveBlocks(w16::Heap::Local), 3);
}

TEST_F(HeapTest, GlobalLockCountsAndFree) {
    HGLOBAL m = GlobalAlloc(GHND, 1024);
    ASSERT_NE(m, 0);
    void* p = GlobalLock(m);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(GlobalLock(m), p);
    EXPECT_TRUE(GlobalUnlock(m));   // still locked once
    EXPECT_FALSE(GlobalUnlock(m));  // now unlocked
    EXPECT_FALSE(GlobalUnlock(m));  // not locked at all
    EXPECT_EQ(GlobalSize(m), 1024u);
    EXPECT_EQ(GlobalFree(m), 0);
    EXPECT_EQ(GlobalLock(m), nullptr);
    EXPECT_EQ(GlobalSize(m), 0u);
    EXPECT_EQ(GlobalFree(m), m);
}

TEST_F(HeapTest, GlobalHandleFindsTheBlockOfAnInnerAddress) {
    HGLOBAL a = GlobalAlloc(GPTR, 65);
    HGLOBAL b = GlobalAlloc(GPTR, 500);
    char* pa = (char*)GlobalLock(a);
    char* pb = (char*)GlobalLock(b);
    EXPECT_EQ(GlobalHandle(pa), a);
    EXPECT_EQ(GlobalHandle(pa + 64), a);
    EXPECT_EQ(GlobalHandle(pb + 250), b);
    EXPECT_EQ(GlobalHandle(pb + 499), b);
    int local = 0;
    EXPECT_EQ(GlobalHandle(&local), 0);
    EXPECT_EQ(GlobalHandle(nullptr), 0);
    GlobalFree(a);
    EXPECT_EQ(GlobalHandle(pb), b);
}

TEST_F(HeapTest, HandlesOfOneHeapAreRefusedByTheOther) {
    HLOCAL l = LocalAlloc(LPTR, 16);
    HGLOBAL g = GlobalAlloc(GPTR, 16);
    EXPECT_NE(l, g);
    EXPECT_EQ(GlobalLock(l), nullptr);
    EXPECT_EQ(LocalLock(g), nullptr);
    EXPECT_EQ(GlobalFree(l), l);
    EXPECT_EQ(LocalFree(g), g);
}

TEST_F(HeapTest, FreedHandlesAreNotReusedAtOnce) {
    HLOCAL a = LocalAlloc(LPTR, 8);
    LocalFree(a);
    HLOCAL b = LocalAlloc(LPTR, 8);
    EXPECT_NE(a, b);
}

TEST_F(HeapTest, OversizedGlobalBlockFails) {
    EXPECT_EQ(GlobalAlloc(GHND, 0x7FFFFFFF), 0);
    EXPECT_EQ(w16::AllocationCount(w16::Heap::Global), 1);
}

TEST_F(HeapTest, NthAllocationFailsOncePerHeap) {
    w16::FailNthAllocation(w16::Heap::Local, 3);
    EXPECT_NE(LocalAlloc(LPTR, 10), 0);
    EXPECT_NE(GlobalAlloc(GPTR, 10), 0);  // the other heap does not count
    EXPECT_NE(LocalAlloc(LPTR, 10), 0);
    EXPECT_EQ(LocalAlloc(LPTR, 10), 0);
    EXPECT_NE(LocalAlloc(LPTR, 10), 0);
    EXPECT_EQ(w16::AllocationCount(w16::Heap::Local), 4);
    EXPECT_EQ(w16::LiveBlocks(w16::Heap::Local), 3);
}

TEST_F(HeapTest, EveryAllocationOfOneSizeFails) {
    w16::FailAllocationsOfSize(w16::Heap::Global, 500);
    EXPECT_NE(GlobalAlloc(GPTR, 65), 0);
    EXPECT_EQ(GlobalAlloc(GPTR, 500), 0);
    EXPECT_EQ(GlobalAlloc(GHND, 500), 0);
    EXPECT_NE(GlobalAlloc(GPTR, 501), 0);
    EXPECT_NE(LocalAlloc(LPTR, 500), 0);
    w16::ClearAllocationFaults();
    EXPECT_NE(GlobalAlloc(GPTR, 500), 0);
}

TEST_F(HeapTest, FaultsFromTheEnvironment) {
    setenv("W16_FAIL_LOCAL", "2,size=600", 1);
    setenv("W16_FAIL_GLOBAL", "1", 1);
    w16::ConfigureFromEnvironment();
    unsetenv("W16_FAIL_LOCAL");
    unsetenv("W16_FAIL_GLOBAL");
    EXPECT_NE(LocalAlloc(LPTR, 10), 0);
    EXPECT_EQ(LocalAlloc(LPTR, 10), 0);
    EXPECT_NE(LocalAlloc(LPTR, 10), 0);
    EXPECT_EQ(LocalAlloc(LPTR, 600), 0);
    EXPECT_EQ(GlobalAlloc(GPTR, 10), 0);
    EXPECT_NE(GlobalAlloc(GPTR, 10), 0);
}

TEST_F(HeapTest, ResetFreesEverythingAndClearsFaults) {
    LocalAlloc(LPTR, 10);
    GlobalAlloc(GPTR, 10);
    w16::FailAllocationsOfSize(w16::Heap::Local, 10);
    w16::ResetMachine();
    EXPECT_EQ(w16::LiveBlocks(w16::Heap::Local), 0);
    EXPECT_EQ(w16::LiveBlocks(w16::Heap::Global), 0);
    EXPECT_EQ(w16::AllocationCount(w16::Heap::Local), 0);
    EXPECT_NE(LocalAlloc(LPTR, 10), 0);
}

TEST_F(HeapTest, RunsOutOfHandlesCleanly) {
    int n = 0;
    while (LocalAlloc(LMEM_FIXED, 1) != 0 && n < 20000) ++n;
    EXPECT_GT(n, 1000);
    EXPECT_LT(n, 20000);  // a 16-bit handle space ends
}

}  // namespace
