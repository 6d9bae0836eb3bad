// The local and the global heap. Blocks live in host memory; what the program sees are
// 16-bit handles, never 0 for a live block. Local handles are multiples of 4 and global
// handles end in 6 (moveable) or 7 (fixed), like selectors, so the two spaces never meet and
// a handle given to the wrong heap is refused. A block never moves: a fixed block's address
// is its address for life, and a moveable block's address is stable as well, which every
// caller may rely on while it holds a lock. Blocks allocated without the zero-fill flag are
// filled with 0xCD so that reading memory that was never written shows.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/kernel/kernel_internal.h"
#include "platform/machine.h"
#include "platform/win16.h"

#if defined(__SANITIZE_ADDRESS__)
#define W16_HEAP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define W16_HEAP_ASAN 1
#endif
#endif
#ifdef W16_HEAP_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr BYTE kUnsetFill = 0xCD;
// The largest global block the platform hands out (16 MiB less 64 KiB in enhanced mode).
constexpr DWORD kMaxGlobalBlock = 0x00FF0000;

struct Block {
    BYTE* data = nullptr;  // host memory of the block's size (one byte for an empty block)
    DWORD size = 0;
    WORD handle = 0;
    bool moveable = false;
    BYTE locks = 0;
};

// The live blocks of a heap, in no order: room for one per slot, taken from the host once
// and touched only as far as blocks are live, so that adding one never has to grow it.
class BlockList {
public:
    explicit BlockList(int capacity)
        : items_(static_cast<Block*>(std::malloc(sizeof(Block) * (size_t)capacity))) {
        // Without room for its own bookkeeping no heap can be made: the program ends, as it
        // does wherever the C++ heap runs out in the platform.
        if (!items_) std::abort();
    }
    ~BlockList() { std::free(items_); }
    BlockList(const BlockList&) = delete;
    BlockList& operator=(const BlockList&) = delete;

    size_t size() const { return size_; }
    Block& operator[](size_t i) { return items_[i]; }
    const Block& operator[](size_t i) const { return items_[i]; }
    Block& back() { return items_[size_ - 1]; }
    void push_back(const Block& b) { items_[size_++] = b; }  // at most one block per slot
    void pop_back() { --size_; }
    void clear() { size_ = 0; }
    Block* begin() { return items_; }
    Block* end() { return items_ + size_; }
    const Block* begin() const { return items_; }
    const Block* end() const { return items_ + size_; }

private:
    Block* items_;
    size_t size_ = 0;
};

// What a heap keeps whatever its handles look like: the live blocks, the kept memory of freed
// ones, the faults to inject, and the lookups by address.
struct HeapCore {
    // The live blocks in no order; each slot's index among them plus one (0: free); the
    // live blocks' addresses in ascending order with their sizes and handles, made when an
    // address is looked up after blocks came or went: allocations and releases come by the
    // hundred for each block of compressed data, lookups by address seldom.
    struct Placed {
        uintptr_t address;
        DWORD size;
        WORD handle;
    };
    const int slots;
    BlockList blocks;
    std::vector<uint16_t> indexOfSlot;
    mutable std::vector<Placed> byAddress;
    mutable bool addressesKnown = true;
    int cursor = 0;
    int attempts = 0;
    // Memory of freed blocks kept for blocks of the same size: a program that allocates and
    // frees the same few sizes again and again (the decoder's tables, a hundred for some
    // blocks of compressed data) then goes without the host's allocator. One list per size,
    // linked through the blocks' first bytes (so only blocks of at least a pointer's size
    // and at most kSpareLargest are kept), the lists found by size in a small table of their
    // own; what is kept is out of bounds for the address sanitizer until it is handed out
    // again. At most 64 KiB is kept (a block's tables take less), so that it costs no
    // resident memory.
    struct SpareList {
        DWORD size;  // 0: the place is free
        BYTE* head;
    };
    static constexpr int kSpareLists = 64;  // a power of two
    static constexpr DWORD kSpareLargest = 0x1000;
    static constexpr DWORD kSpareBytes = 0x10000;
    SpareList spares[kSpareLists] = {};
    DWORD spareBytes = 0;
    bool faultsSet = false;     // failAt or failSizes holds something (FaultsChanged)
    std::set<int> failAt;       // attempt numbers that fail
    std::set<DWORD> failSizes;  // sizes that always fail
    void FaultsChanged() { faultsSet = !failAt.empty() || !failSizes.empty(); }

    explicit HeapCore(int slotCount) : slots(slotCount), blocks(slotCount) {}
    HeapCore(const HeapCore&) = delete;
    HeapCore& operator=(const HeapCore&) = delete;
    ~HeapCore() {
        for (const Block& b : blocks) delete[] b.data;
        DropSpares();
    }

    // Everything but the busy slots, which the numbering's part clears.
    void ResetCore() {
        DropSpares();
        for (const Block& b : blocks) delete[] b.data;
        blocks.clear();
        byAddress.clear();
        addressesKnown = true;
        cursor = 0;
        attempts = 0;
        failAt.clear();
        failSizes.clear();
        FaultsChanged();
    }

    bool SlotBusy(int slot) const {
        return (size_t)slot < indexOfSlot.size() && indexOfSlot[(size_t)slot] != 0;
    }
    // The index grows with the slots handed out (round the table from the first), so that a
    // short run does not clear, and fault in, room for every slot at its start.
    [[gnu::cold]] __attribute__((noinline)) void GrowIndex(int slot) {
        std::vector<uint16_t> grown(
            std::min((size_t)slots, std::max((size_t)slot + 1, 2 * indexOfSlot.size() + 256)), 0);
        std::copy(indexOfSlot.begin(), indexOfSlot.end(), grown.begin());
        indexOfSlot.swap(grown);
    }
    const std::vector<Placed>& Addresses() const {
        if (!addressesKnown) SortAddresses();
        return byAddress;
    }
    // Only a lookup of an address inside a block needs the index, and that is rare.
    [[gnu::cold]] void SortAddresses() const {
        byAddress.clear();
        for (const Block& b : blocks) byAddress.push_back({(uintptr_t)b.data, b.size, b.handle});
        std::sort(byAddress.begin(), byAddress.end(),
                  [](const Placed& x, const Placed& y) { return x.address < y.address; });
        addressesKnown = true;
    }

    static bool Spareable(DWORD size) { return size >= sizeof(BYTE*) && size <= kSpareLargest; }
    // Where the list of a size is looked for first (a multiplicative hash, 0 to 63); the
    // places after it are tried in turn.
    static unsigned HomeOf(DWORD size) { return (unsigned)((size * 0x9E3779B1u) >> 26) & (kSpareLists - 1); }
    // The list of blocks of this size, or the free place where it goes; null when every place
    // holds another size.
    SpareList* SpareListOf(DWORD size) {
        for (unsigned i = 0, at = HomeOf(size); i < kSpareLists; ++i, at = (at + 1) & (kSpareLists - 1)) {
            SpareList& list = spares[at];
            if (list.size == size || list.size == 0) return &list;
        }
        return nullptr;
    }

    static BYTE* Next(BYTE* spare) {
        BYTE* next;
        std::memcpy(&next, spare, sizeof next);
        return next;
    }

    BYTE* Pop(SpareList& list) {
        BYTE* data = list.head;
#ifdef W16_HEAP_ASAN
        ASAN_UNPOISON_MEMORY_REGION(data, list.size);
#endif
        list.head = Next(data);
        spareBytes -= list.size;
        return data;
    }

    void Push(SpareList& list, BYTE* data, DWORD size) {
        list.size = size;
        std::memcpy(data, &list.head, sizeof list.head);
        list.head = data;
        spareBytes += size;
#ifdef W16_HEAP_ASAN
        ASAN_POISON_MEMORY_REGION(data, size);
#endif
    }

    // Memory for a block: kept memory of its size when there is some (most often found at
    // its list's first place), else the host's.
    BYTE* TakeSpare(DWORD size) {
        SpareList& home = spares[HomeOf(size)];
        if (home.size == size && home.head) return Pop(home);
        return TakeSpareElsewhere(size);
    }
    __attribute__((noinline)) BYTE* TakeSpareElsewhere(DWORD size) {
        if (Spareable(size)) {
            SpareList* list = SpareListOf(size);
            if (list && list->head) return Pop(*list);
        }
        return new (std::nothrow) BYTE[size ? size : 1];
    }

    // Keeps a freed block's memory for another block of its size, while the bound allows.
    void KeepSpare(BYTE* data, DWORD size) {
        SpareList& home = spares[HomeOf(size)];
        if (home.size == size && size <= kSpareBytes - spareBytes && Spareable(size))
            Push(home, data, size);
        else
            KeepSpareElsewhere(data, size);
    }
    __attribute__((noinline)) void KeepSpareElsewhere(BYTE* data, DWORD size) {
        SpareList* list = Spareable(size) && size <= kSpareBytes - spareBytes ? SpareListOf(size) : nullptr;
        if (list)
            Push(*list, data, size);
        else
            delete[] data;
    }

    void DropSpares() {
        for (SpareList& list : spares) {
            for (BYTE* data = list.head; data;) {
#ifdef W16_HEAP_ASAN
                ASAN_UNPOISON_MEMORY_REGION(data, list.size);
#endif
                BYTE* next = Next(data);
                delete[] data;
                data = next;
            }
            list = {};
        }
        spareBytes = 0;
    }

    // A failure injected for this attempt, which is counted whether or not it fails.
    bool InjectedFailure(DWORD bytes) {
        const int attempt = ++attempts;
        return faultsSet && InjectedFailureAt(attempt, bytes);
    }
    [[gnu::cold]] __attribute__((noinline)) bool InjectedFailureAt(int attempt, DWORD bytes) {
        bool fail = failAt.erase(attempt) > 0;
        FaultsChanged();
        return fail || failSizes.count(bytes) > 0;
    }

    // Fills a new block: small ones (the decoder's tables, most of them) with a few stores.
    static void Fill(BYTE* data, BYTE value, DWORD bytes) {
        if (bytes >= 8 && bytes <= 32) {
            const uint64_t word = value * 0x0101010101010101ull;
            std::memcpy(data, &word, 8);
            std::memcpy(data + bytes - 8, &word, 8);
            if (bytes > 16) {
                std::memcpy(data + 8, &word, 8);
                std::memcpy(data + bytes - 16, &word, 8);
            }
            return;
        }
        std::memset(data, value, bytes ? bytes : 1);
    }

    // The first free slot after the cursor's, round the table; -1 when every slot is busy.
    __attribute__((noinline)) int FreeSlotAfterCursor() const {
        for (int i = 1, s = cursor + 1; i < slots; ++i, ++s) {
            if (s == slots) s = 0;
            if (!SlotBusy(s)) return s;
        }
        return -1;
    }

    // The block starting at p, or (inner) the block whose bytes include p.
    WORD HandleAt(const void* p, bool inner) const {
        if (!p) return 0;
        if (!inner) {
            // A block's start: the blocks that live long (the buffers) are the oldest, so the
            // newest are looked at first.
            for (size_t i = blocks.size(); i-- > 0;)
                if (blocks[i].data == p) return blocks[i].handle;
            return 0;
        }
        const std::vector<Placed>& placed = Addresses();
        if (placed.empty()) return 0;
        uintptr_t a = (uintptr_t)p;
        auto it = std::upper_bound(placed.begin(), placed.end(), a,
                                   [](uintptr_t x, const Placed& p) { return x < p.address; });
        if (it == placed.begin()) return 0;
        --it;
        return a < it->address + (it->size ? it->size : 1) ? it->handle : 0;
    }

    [[gnu::cold]] void AddFaultsFromText(const std::string& text) {
        size_t pos = 0;
        while (pos <= text.size()) {
            size_t end = text.find(',', pos);
            if (end == std::string::npos) end = text.size();
            std::string item = text.substr(pos, end - pos);
            while (!item.empty() && item.front() == ' ') item.erase(0, 1);
            while (!item.empty() && item.back() == ' ') item.pop_back();
            if (item.rfind("size=", 0) == 0) {
                char* stop = nullptr;
                unsigned long v = std::strtoul(item.c_str() + 5, &stop, 0);
                if (stop && *stop == 0 && item.size() > 5) failSizes.insert((DWORD)v);
            } else if (!item.empty()) {
                char* stop = nullptr;
                long v = std::strtol(item.c_str(), &stop, 10);
                if (stop && *stop == 0 && v > 0) failAt.insert(attempts + (int)v);
            }
            pos = end + 1;
        }
        FaultsChanged();
    }
};

// Handle numbering: handle = kFirst + kStride * slot (+1 for fixed blocks when kTagged, the
// global heap's fixed handles being one above the moveable form), for kSlots slots; the
// stride is a power of two, so that a handle's slot comes from a shift. The operations on
// handles are compiled for each numbering.
template <WORD kFirst, WORD kStride, int kSlots, bool kTagged>
struct HeapTable : HeapCore {
    static constexpr unsigned kStrideShift = (unsigned)__builtin_ctz(kStride);

    HeapTable() : HeapCore(kSlots) {}

    static WORD HandleOf(int slot, bool fixed) {
        return (WORD)(kFirst + kStride * slot + (kTagged && fixed ? 1 : 0));
    }
    // The slot a handle names; -1 when it names none.
    static int SlotOf(WORD h) {
        const unsigned offset = (unsigned)h - kFirst;  // very large below kFirst
        const unsigned rest = offset & (kStride - 1u);
        if (rest != 0 && !(kTagged && rest == 1)) return -1;
        const unsigned slot = offset >> kStrideShift;
        return slot < (unsigned)kSlots ? (int)slot : -1;
    }
    void Reset() {
        for (const Block& b : blocks) indexOfSlot[(size_t)SlotOf(b.handle)] = 0;  // the busy slots alone
        ResetCore();
    }

    WORD Alloc(UINT flags, DWORD bytes) {
        if (InjectedFailure(bytes)) return 0;
        // Handles are handed out round the table so that a freed handle is not reused at
        // once: a stale handle then fails instead of reaching someone else's block.
        int slot = cursor;
        if (SlotBusy(slot) && (slot = FreeSlotAfterCursor()) < 0) return 0;
        if ((size_t)slot >= indexOfSlot.size()) GrowIndex(slot);
        BYTE* data = TakeSpare(bytes);
        if (!data) return 0;
        Fill(data, (flags & GMEM_ZEROINIT) ? 0 : kUnsetFill, bytes);
        cursor = slot + 1 == kSlots ? 0 : slot + 1;
        const bool moveable = (flags & GMEM_MOVEABLE) != 0;
        const WORD h = HandleOf(slot, !moveable);
        addressesKnown = false;
        blocks.push_back({data, bytes, h, moveable, 0});
        indexOfSlot[(size_t)slot] = (uint16_t)blocks.size();
        return h;
    }

    // The index of the live block of handle h; -1 when there is none.
    int IndexOf(WORD h) const {
        const int slot = SlotOf(h);
        if (slot < 0 || !SlotBusy(slot)) return -1;
        const int index = indexOfSlot[(size_t)slot] - 1;
        return blocks[(size_t)index].handle == h ? index : -1;
    }
    Block* Find(WORD h) {
        const int index = IndexOf(h);
        return index < 0 ? nullptr : &blocks[(size_t)index];
    }

    bool Free(WORD h) {
        const int found = IndexOf(h);
        if (found < 0) return false;
        const size_t index = (size_t)found;
        Block& b = blocks[index];
        addressesKnown = false;
        KeepSpare(b.data, b.size);
        indexOfSlot[(size_t)SlotOf(h)] = 0;
        if (index + 1 != blocks.size()) {  // the last block takes the freed one's place
            b = blocks.back();
            indexOfSlot[(size_t)SlotOf(b.handle)] = (uint16_t)(index + 1);
        }
        blocks.pop_back();
        return true;
    }

    void* Lock(WORD h) {
        Block* b = Find(h);
        if (!b) return nullptr;
        if (b->moveable && b->locks < 0xFF) ++b->locks;
        return b->data;
    }

    // Nonzero while the block stays locked, as the platform reports it.
    BOOL Unlock(WORD h) {
        Block* b = Find(h);
        if (!b || !b->moveable || b->locks == 0) return FALSE;
        --b->locks;
        return b->locks != 0;
    }
};

// Local: 0x0020, 0x0024, ... up to 0x7FFC. Global: 0x0106/0x0107, 0x010E/0x010F, ... Each
// table is made on its first use; after that, finding it is a test of a pointer.
using LocalTable = HeapTable<0x0020, 4, (0x7FFC - 0x0020) / 4 + 1, false>;
using GlobalTable = HeapTable<0x0106, 8, (0xFFFE - 0x0106) / 8 + 1, true>;
LocalTable* g_localHeap = nullptr;
GlobalTable* g_globalHeap = nullptr;
[[gnu::cold]] __attribute__((noinline)) LocalTable& MakeLocalHeap() {
    static LocalTable t;
    g_localHeap = &t;
    return t;
}
[[gnu::cold]] __attribute__((noinline)) GlobalTable& MakeGlobalHeap() {
    static GlobalTable t;
    g_globalHeap = &t;
    return t;
}
inline LocalTable& LocalHeap() { return g_localHeap ? *g_localHeap : MakeLocalHeap(); }
inline GlobalTable& GlobalHeap() { return g_globalHeap ? *g_globalHeap : MakeGlobalHeap(); }
// Runs f on the table of one heap.
template <class F>
auto OnHeap(w16::Heap heap, F f) {
    return heap == w16::Heap::Local ? f(LocalHeap()) : f(GlobalHeap());
}

}  // namespace

// ---- Local heap ----
HLOCAL LocalAlloc(UINT flags, UINT bytes) { return LocalHeap().Alloc(flags, bytes); }

HLOCAL LocalFree(HLOCAL h) { return LocalHeap().Free(h) ? 0 : h; }

void* LocalLock(HLOCAL h) { return LocalHeap().Lock(h); }

BOOL LocalUnlock(HLOCAL h) { return LocalHeap().Unlock(h); }

HLOCAL LocalHandle(const void* p) { return LocalHeap().HandleAt(p, false); }

UINT LocalSize(HLOCAL h) {
    Block* b = LocalHeap().Find(h);
    return b ? (UINT)b->size : 0;
}

// ---- Global heap ----
HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) {
    if (bytes > kMaxGlobalBlock) {
        GlobalHeap().InjectedFailure(bytes);  // still counts as an attempt
        return 0;
    }
    return GlobalHeap().Alloc(flags, bytes);
}

void* GlobalLock(HGLOBAL h) { return GlobalHeap().Lock(h); }

BOOL GlobalUnlock(HGLOBAL h) { return GlobalHeap().Unlock(h); }

HGLOBAL GlobalFree(HGLOBAL h) { return GlobalHeap().Free(h) ? 0 : h; }

HGLOBAL GlobalHandle(const void* p) { return GlobalHeap().HandleAt(p, true); }

DWORD GlobalSize(HGLOBAL h) {
    Block* b = GlobalHeap().Find(h);
    return b ? b->size : 0;
}

// ---- Configuration ----
namespace w16 {

[[gnu::cold]] void FailNthAllocation(Heap heap, int n) {
    OnHeap(heap, [n](auto& t) {
        if (n > 0) t.failAt.insert(t.attempts + n);
        t.FaultsChanged();
    });
}

void FailAllocationsOfSize(Heap heap, DWORD size) {
    OnHeap(heap, [size](auto& t) {
        t.failSizes.insert(size);
        t.FaultsChanged();
    });
}

[[gnu::cold]] void ClearAllocationFaults() {
    auto clear = [](auto& t) {
        t.failAt.clear();
        t.failSizes.clear();
        t.FaultsChanged();
    };
    clear(LocalHeap());
    clear(GlobalHeap());
}

int LiveBlocks(Heap heap) {
    return OnHeap(heap, [](auto& t) { return (int)t.blocks.size(); });
}

int AllocationCount(Heap heap) {
    return OnHeap(heap, [](auto& t) { return t.attempts; });
}

namespace kernel {

void ResetHeaps() {
    LocalHeap().Reset();
    GlobalHeap().Reset();
}

// W16_FAIL_LOCAL / W16_FAIL_GLOBAL: comma-separated items, "n" (the n-th allocation from
// now fails) or "size=n" (every allocation of exactly n bytes fails).
[[gnu::cold]] void ConfigureHeaps() {
    if (const char* v = HostVariable("W16_FAIL_LOCAL")) LocalHeap().AddFaultsFromText(v);
    if (const char* v = HostVariable("W16_FAIL_GLOBAL")) GlobalHeap().AddFaultsFromText(v);
}

}  // namespace kernel
}  // namespace w16
