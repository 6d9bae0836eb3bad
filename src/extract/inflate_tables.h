// The Deflate decoder, part 1 of 3: the heap tables. The decoder's constant tables, the
// layout of a lookup-table entry, and BuildDecodeTable, which turns a prefix code's lengths
// into multi-level lookup tables (9-bit first level for literals/lengths, 6-bit for
// distances in dynamic blocks), each table an allocation of its own from the local heap,
// the tables of one code chained for release; FreeDecodeTable releases a chain. Every chain
// lives for one block only.
//
// Not a header of its own: only inflate_template.h includes it, at global scope, with
// SFX_INFLATE_NAMESPACE defined (see there); no include guard, since one translation unit
// may hold more than one instance of the decoder. It reads no input and writes no output.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "extract/extract.h"

#ifndef SFX_INFLATE_NAMESPACE
#error "inflate_tables.h is a part of inflate_template.h: include that, as its opening says"
#endif

namespace SFX_INFLATE_NAMESPACE {
namespace {

// Operations of a decode-table entry.
constexpr BYTE OP_END_OF_BLOCK = 15;
constexpr BYTE OP_LITERAL = 16;
constexpr BYTE OP_LINK_BASE = 16;  // 17 to 32: link to a sub-table of (operation - 16) bits
constexpr BYTE OP_LINK_LAST = 32;
constexpr BYTE OP_INVALID = 99;

constexpr WORD kWindowSize = 32768;

// One entry of a lookup table. For a link, `value` is the local-heap handle of the
// sub-table's allocation; in a table's header entry, the handle of the next table of the
// chain (0 at the end).
struct DecodeEntry {
    BYTE operation;
    BYTE bits;
    WORD value;
};
static_assert(sizeof(DecodeEntry) == 4, "a table entry is four bytes");

constexpr BYTE CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Length symbols 257 to 285, then 286 and 287, which no code may use.
constexpr WORD LengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27, 31,
                                 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
constexpr WORD LengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,  2, 2,
                                  3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};

constexpr WORD DistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                   33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                   1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr WORD DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

constexpr WORD BitMask[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
                              0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

constexpr WORD LiteralLookupBits = 9;
constexpr WORD DistanceLookupBits = 6;

DecodeEntry* TableAt(HLOCAL h) { return static_cast<DecodeEntry*>(LocalLock(h)) + 1; }

// Releases a chain from the handle of its first table (0: an empty chain): each table's
// header holds the handle of the next.
void FreeDecodeTable(HLOCAL h) {
    while (h) {
        HLOCAL next = static_cast<DecodeEntry*>(LocalLock(h))->value;
        LocalFree(h);
        h = next;
    }
}

// The chain of one prefix code, released on every way out of a block, an unwinding from
// FlushWindow or FatalError included. `table` is its first-level table, `handle` that
// table's allocation.
struct Chain {
    DecodeEntry* table = nullptr;
    HLOCAL handle = 0;
    Chain() = default;
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;
    ~Chain() { Release(); }
    void Release() {
        FreeDecodeTable(handle);
        table = nullptr;
        handle = 0;
    }
};

// A code's lengths counted (count[0]: the symbols without a code) and its symbols that have
// a code, sorted by length, then by symbol: the order of their codes.
struct CodeOrder {
    WORD count[16];
    WORD symbols[288];
};

// Whether the eight lengths from p on are all 0 (symbols without a code): in the codes of
// small inputs such runs are common (most literals unused, a few distances), and are passed
// over eight at a time. Never when the program is compiled (the fixed code has no zeros).
constexpr bool EightUnused(const BYTE* p) {
    if (std::is_constant_evaluated()) return false;
    uint64_t eight = 0;
    std::memcpy(&eight, p, sizeof eight);
    return eight == 0;
}

constexpr void OrderCodes(const BYTE* lengths, WORD n, CodeOrder& order) {
    std::fill_n(order.count, 16, 0);
    WORD i = 0;
    for (; i + 8 <= n; i = (WORD)(i + 8)) {
        if (EightUnused(lengths + i))
            order.count[0] = (WORD)(order.count[0] + 8);
        else
            for (WORD k = 0; k < 8; ++k) ++order.count[lengths[i + k] & 15];
    }
    for (; i < n; ++i) ++order.count[lengths[i] & 15];
    WORD next[17] = {};
    for (WORD len = 1; len < 16; ++len) next[len + 1] = (WORD)(next[len] + order.count[len]);
    auto place = [&](WORD v) {
        if (lengths[v] & 15) order.symbols[next[lengths[v] & 15]++] = v;
    };
    WORD v = 0;
    for (; v + 8 <= n; v = (WORD)(v + 8))
        if (!EightUnused(lengths + v))
            for (WORD k = 0; k < 8; ++k) place((WORD)(v + k));
    for (; v < n; ++v) place(v);
}

// Builds the lookup tables of the prefix code given by n code lengths (0 to 15), each table
// opened through `maker` (HeapTables or TableImage below), which also puts the links to the
// sub-tables. Symbols below s are literals (below 256) or the end of block; symbol v >= s
// stands for base[v - s] with extra[v - s] extra bits. *lookupBits is the requested
// first-level width on entry and the adjusted one on return. Result 0 (complete, or longest
// length 1), 1 (incomplete) or 2 (over-subscribed: nothing opened). The code's order is left
// in `order`.
template <class Maker>
constexpr WORD BuildTables(const BYTE* lengths, WORD n, WORD s, const WORD* base, const WORD* extra,
                           WORD* lookupBits, CodeOrder& order, Maker& maker) {
    OrderCodes(lengths, n, order);
    WORD count[16] = {};
    std::copy_n(order.count, 16, count);
    if (count[0] == n) {
        *lookupBits = 0;
        return 0;
    }

    WORD shortest = 1, longest = 15;
    while (count[shortest] == 0) ++shortest;
    while (count[longest] == 0) --longest;
    WORD L = *lookupBits;
    if (L < shortest) L = shortest;
    if (L > longest) L = longest;
    *lookupBits = L;

    // Kraft test; what is left of the longest length becomes filler codes.
    int32_t left = 1 << shortest;
    for (WORD len = shortest; len < longest; ++len) {
        left -= count[len];
        if (left < 0) return 2;
        left <<= 1;
    }
    left -= count[longest];
    if (left < 0) return 2;
    const WORD fillers = (WORD)left;

    const WORD* values = order.symbols;
    const WORD valueCount = (WORD)(n - count[0]);
    count[longest] = (WORD)(count[longest] + fillers);

    struct Level {
        DecodeEntry* table;
        WORD width;
        WORD prefix;
    };
    Level levels[17];
    int depth = -1;
    int start = -(int)L;
    DWORD code = 0;  // the current code, first bit in bit 0
    WORD used = 0;   // symbols of the value list taken so far

    // Opens the levels the code of length len (r codes of that length still to place, this
    // one included) needs below the current one.
    auto openLevels = [&](WORD len, WORD r) {
        while ((int)len > start + (int)L) {
            start += L;
            ++depth;
            WORD z = (WORD)((int)longest - start < (int)L ? longest - start : L);
            WORD j = (WORD)(len - start);
            if ((1u << j) > r && j < z) {
                // Widen while the codes of the next lengths cannot fill the table.
                DWORD f = (1u << j) - r;
                for (WORD k = (WORD)(len + 1);; ++k) {
                    if (++j == z) break;
                    f <<= 1;
                    if (f <= count[k]) break;
                    f -= count[k];
                }
            }
            DecodeEntry* table = maker.Open(j);
            levels[depth] = {table, j, (WORD)(code & ((1u << start) - 1))};
            if (depth > 0) {
                const Level& up = levels[depth - 1];
                DWORD at = code >> (start - L);
                if (at < (1u << up.width)) maker.Link(up.table[at], (BYTE)(OP_LINK_BASE + j), (BYTE)L);
            }
        }
    };
    // The entry of the next code, of `bits` bits in its table: the next symbol of the value
    // list, or a filler code once the list is used up.
    auto nextEntry = [&](BYTE bits) {
        DecodeEntry e = {OP_INVALID, bits, 0};
        if (used < valueCount) {
            const WORD v = values[used++];
            if (v < s)
                e = {v < 256 ? OP_LITERAL : OP_END_OF_BLOCK, bits, v};
            else
                e = {(BYTE)extra[v - s], bits, base[v - s]};
        }
        return e;
    };
    // The next code of length len, counted in reversed bit order: the ones from the top bit
    // down are cleared and the highest zero below them is set (all ones: the code space is
    // used up, and 0 follows).
    auto step = [&](WORD len) {
        const DWORD zeros = ~code & ((1u << len) - 1);
        if (zeros) {
            const DWORD bit = 1u << (31 - __builtin_clz(zeros));
            code = (code & (bit - 1)) | bit;
        } else {
            code = 0;
        }
    };

    // The first level, 2^L entries (the widening above takes it to L bits: the codes are
    // complete, fillers counted), takes the codes of lengths up to L, each placed once,
    // shortest first; before the codes of the next length go in, the part filled so far is
    // copied to double it, which repeats every code at each slot that starts with it. Every
    // length up to L has its turn before any longer code links a sub-table into it.
    WORD len = shortest;
    openLevels(len, count[len]);
    DecodeEntry* const direct = levels[0].table;
    DWORD filled = 1u << len;
    for (; len <= levels[0].width; ++len) {
        for (; filled < (1u << len); filled <<= 1) std::copy_n(direct, filled, direct + filled);
        for (WORD r = count[len]; r > 0; --r) {
            direct[code] = nextEntry((BYTE)len);
            step(len);
        }
    }

    // The longer codes, in sub-tables: each entry stored at every 2^(len - start)-th slot
    // from its own, to the end of its table.
    for (; len <= longest; ++len) {
        for (WORD r = count[len]; r > 0; --r) {
            openLevels(len, r);
            const DecodeEntry e = nextEntry((BYTE)(len - start));
            const Level& here = levels[depth];
            for (DWORD at = code >> start; at < (1u << here.width); at += 1u << (len - start))
                here.table[at] = e;
            step(len);
            while (depth > 0 && (code & ((1u << start) - 1)) != levels[depth].prefix) {
                --depth;
                start -= L;
            }
        }
    }
    return (fillers > 0 && longest != 1) ? 1 : 0;
}

// Opens the tables of one code on the local heap, each a fixed, zero-filled allocation of its
// own, chained in the order they are opened. An allocation that fails releases the tables
// opened so far and is the fatal "not enough memory".
class HeapTables {
public:
    HeapTables() = default;
    HeapTables(const HeapTables&) = delete;
    HeapTables& operator=(const HeapTables&) = delete;

    DecodeEntry* Open(WORD width) {
        const DWORD bytes = ((1u << width) + 1) * (DWORD)sizeof(DecodeEntry);
        const HLOCAL h = bytes <= 0xFFFF ? LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, (UINT)bytes) : 0;
        if (!h) {
            FreeDecodeTable(firstHandle_);
            FatalError(SFX_NOT_ENOUGH_MEMORY);
        }
        DecodeEntry* table = TableAt(h);
        if (last_)
            last_[-1].value = h;
        else {
            first_ = table;
            firstHandle_ = h;
        }
        last_ = table;
        lastHandle_ = h;
        return table;
    }
    // The link to the table opened last.
    void Link(DecodeEntry& slot, BYTE operation, BYTE bits) { slot = {operation, bits, lastHandle_}; }
    HLOCAL LastHandle() const { return lastHandle_; }

    // Hands the chain to `chain`, or releases it when there is no place for it.
    void Finish(Chain* chain) {
        if (chain) {
            chain->table = first_;
            chain->handle = firstHandle_;
        } else {
            FreeDecodeTable(firstHandle_);
        }
    }

private:
    DecodeEntry* first_ = nullptr;
    DecodeEntry* last_ = nullptr;
    HLOCAL firstHandle_ = 0;
    HLOCAL lastHandle_ = 0;
};

// BuildTables on the local heap. The chain goes to *chain (or is released when chain is null);
// on result 1 (incomplete) the caller releases it. The code's order is left in *order when one
// is given.
WORD BuildDecodeTable(const BYTE* lengths, WORD n, WORD s, const WORD* base, const WORD* extra, Chain* chain,
                      WORD* lookupBits, CodeOrder* order = nullptr) {
    CodeOrder own;
    HeapTables maker;
    const WORD r = BuildTables(lengths, n, s, base, extra, lookupBits, order ? *order : own, maker);
    if (r < 2) maker.Finish(chain);
    return r;
}

// The tables of a code that never changes, made once by BuildTables in ordinary memory (when
// the program is compiled): the tables in the order they are opened, each with its width and
// its entries, and where the link to each table but the first lies (its table and slot), the
// link's value left 0. PutOnHeap copies them onto the local heap as BuildDecodeTable would
// have made them: the same allocations in the same order, with the same entries, the links
// those allocations' handles.
template <WORD kTables, WORD kEntries>
struct TableImage {
    WORD tables = 0;
    BYTE width[kTables] = {};
    BYTE linkTable[kTables] = {};
    WORD linkSlot[kTables] = {};
    DecodeEntry entries[kEntries] = {};  // the tables one after the other
    WORD lookupBits = 0;
    WORD result = 0;

    // Where table t's entries begin.
    constexpr WORD FirstOf(WORD t) const {
        WORD at = 0;
        for (WORD i = 0; i < t; ++i) at = (WORD)(at + (1u << width[i]));
        return at;
    }
    constexpr DecodeEntry* Open(WORD w) {
        const WORD at = FirstOf(tables);
        if (at + (1u << w) > kEntries) throw "more entries than the image holds";
        width[tables++] = (BYTE)w;
        return entries + at;
    }
    constexpr void Link(DecodeEntry& slot, BYTE operation, BYTE bits) {
        const WORD at = (WORD)(&slot - entries);
        WORD t = 0;
        while (at >= FirstOf(t) + (1u << width[t])) ++t;
        linkTable[tables - 1] = (BYTE)t;
        linkSlot[tables - 1] = (WORD)(at - FirstOf(t));
        slot = {operation, bits, 0};
    }

    // The image of the code of n lengths, built with first-level width `bits`; the tables and
    // entries must be exactly kTables and kEntries.
    static constexpr TableImage Make(const BYTE* lengths, WORD n, WORD s, const WORD* base, const WORD* extra,
                                     WORD bits) {
        TableImage image;
        CodeOrder order = {};
        image.lookupBits = bits;
        image.result = BuildTables(lengths, n, s, base, extra, &image.lookupBits, order, image);
        if (image.tables != kTables || image.FirstOf(kTables) != kEntries)
            throw "the image's size is not its own";
        return image;
    }

    void PutOnHeap(Chain& chain) const {
        DecodeEntry* placed[kTables];
        HeapTables maker;
        const DecodeEntry* from = entries;
        for (WORD t = 0; t < kTables; ++t) {
            DecodeEntry* table = maker.Open(width[t]);
            std::memcpy(table, from, sizeof(DecodeEntry) << width[t]);
            from += 1u << width[t];
            placed[t] = table;
            if (t > 0) placed[linkTable[t]][linkSlot[t]].value = maker.LastHandle();
        }
        maker.Finish(&chain);
    }
};

// The fixed code's lengths: literals 0-143 8 bits, 144-255 9, 256-279 7, 280-287 8; all
// thirty distances 5 bits.
struct FixedLengths {
    BYTE literals[288] = {};
    BYTE distances[30] = {};
    constexpr FixedLengths() {
        for (WORD i = 0; i < 288; ++i) literals[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        for (WORD i = 0; i < 30; ++i) distances[i] = 5;
    }
};
constexpr FixedLengths kFixedLengths;

// The fixed literal/length code: a 128-entry first level and 104 sub-tables (76 of 2 entries
// for its 8-bit codes, 28 of 4 for its 9-bit codes). The distance code: one table of 32, the
// last two codes free (result 1, expected).
constexpr auto kFixedLiterals = TableImage<105, 128 + 76 * 2 + 28 * 4>::Make(kFixedLengths.literals, 288, 257,
                                                                             LengthBase, LengthExtra, 7);
constexpr auto kFixedDistances =
    TableImage<1, 32>::Make(kFixedLengths.distances, 30, 0, DistanceBase, DistanceExtra, 5);
static_assert(kFixedLiterals.result == 0 && kFixedLiterals.lookupBits == 7);
static_assert(kFixedDistances.result == 1 && kFixedDistances.lookupBits == 5);

// The fixed code's order, for the fast path's flat tables: worked out on first use.
struct FixedOrders {
    CodeOrder literals, distances;
};
[[maybe_unused]] const FixedOrders& FixedCodeOrders() {
    static const FixedOrders orders = [] {
        FixedOrders o;
        OrderCodes(kFixedLengths.literals, 288, o.literals);
        OrderCodes(kFixedLengths.distances, 30, o.distances);
        return o;
    }();
    return orders;
}

}  // namespace
}  // namespace SFX_INFLATE_NAMESPACE
