// The Deflate decoder, part 2 of 3: the fast loop. While the current input chunk holds
// enough bytes, symbols are decoded from a 64-bit bit buffer loaded eight bytes at a time,
// through flat tables of the block's codes (11 bits for literals/lengths, 8 for distances,
// one sub-table level for longer codes) built from the same code lengths in static memory;
// the heap tables (inflate_tables.h) are still built, used for every symbol the fast path
// leaves alone, and released as always. Anything unusual (an invalid code, a copy that
// wraps round the window, a chunk's last bytes) is handed back at the symbol's start to the
// byte-at-a-time path (inflate_template.h), which then does exactly what it does without
// the fast path.
//
// DecodeFast, the symbols' loop, assumes on entry:
// - input: Sfx.InputCursor and Sfx.InputLeft describe the current chunk, and it holds at
//   least 8 bytes (the end of a load is computed from it before anything is tested). Only
//   that chunk is read; NextInputByte is never called, so the loop never reads past it.
// - window: Sfx.WindowPos (windowPos) is below kFastWindowEnd; Sfx.SlideWindow has its
//   32,768 slots. The slots from windowPos up to g_savedTo are copies in g_saved (NewWindowCycle
//   drops the copies whenever a stream begins or the output goes round).
// - bits: the bitCount bits of bitBuffer (at most 23, as the byte-at-a-time path leaves
//   them) are the stream's next bits, every bit above them is 0, and none of them was shifted
//   in after the input ran out (that path alone keeps count of those).
// - tables: g_blockLiterals is set by PrepareFastTables or PrepareFixedFastTables from the
//   code order of the block's heap tables, so both flat tables hold the block's codes:
//   every slot that names no literal, length, distance or end of block (a code left free,
//   symbols 286 and 287, distance codes 30 and 31) is a hand-back entry, and no sub-table
//   holds a link.
// On return, the state is the byte-at-a-time path's at a symbol's start:
// - true: the end-of-block symbol is consumed. false: it stopped before a symbol it has not
//   consumed: fewer than 48 bits left at the chunk's end (the most one turn takes), the window
//   at kFastWindowEnd (the byte-at-a-time path flushes the full window), a hand-back entry,
//   or a match whose copy would run near the window's end, wrap round it, or read slots
//   that its own overrun may have written (see the hand-back test in DecodeFastWith).
// - bitBuffer and bitCount hold only what is not a whole byte of the chunk (fewer than 8
//   bits, or at most the bits there were on entry), bits above the count 0; the whole bytes
//   not consumed are back in the chunk (Sfx.InputCursor, Sfx.InputLeft), and Sfx.InByte is
//   the last byte taken from it, as NextInputByte would have left it.
// - windowPos is past the bytes decoded, which are in the window as the byte-at-a-time path
//   writes them; the slots the word-wide copies overran beyond it hold their old content again.
// - it has called neither NextInputByte nor FlushWindow, allocated nothing, and cannot
//   unwind.
// ReadCodeLengthsFast, the same for the code lengths of a dynamic block, is described where
// it is defined.
//
// Not a header of its own: only inflate_template.h includes it, at global scope, with
// SFX_INFLATE_NAMESPACE defined, after inflate_tables.h (see there); no include guard.
#include <cstdint>
#include <cstring>

#include "base/cpu.h"
#include "extract/extract.h"

#ifndef SFX_INFLATE_NAMESPACE
#error "inflate_fast.h is a part of inflate_template.h: include that, as its opening says"
#endif

namespace SFX_INFLATE_NAMESPACE {
namespace {

// The fast path keeps copies of window slots ahead of the output (g_saved, below), and
// they outlive one run of it: while the output is before g_savedTo, the slots from it up to
// g_savedTo are copies of the window's, which nothing has written since. Only the decoder
// writes the window while a stream is decoded, always at the output position, which only
// goes forward until it goes round to the window's start; so the copies are dropped when a
// stream begins and whenever the output goes round.
unsigned g_savedTo = 0;

constexpr unsigned kFastLiteralBits = 11;
constexpr unsigned kFastDistanceBits = 8;
// Sub-tables are 2^(longest - first-level bits) entries, one per first-level slot in use.
constexpr unsigned kFastLiteralSize = (1u << kFastLiteralBits) + 288u * (1u << (15 - kFastLiteralBits));
constexpr unsigned kFastDistanceSize = (1u << kFastDistanceBits) + 30u * (1u << (15 - kFastDistanceBits));

// An entry: bits 0-7 the bits to drop (with a length's or distance's extra bits; for a link
// the first level's width), bits 8-11 the code's own length (for a link the sub-table's
// width), bits 16-30 the literal, base or sub-table offset; bit 31 marks a literal, bit 15
// anything but a literal, length or distance (with bit 14 a link, bit 13 the end of block).
constexpr uint32_t FAST_LITERAL = 0x80000000u;
constexpr uint32_t FAST_SPECIAL = 0x8000u;
constexpr uint32_t FAST_LINK = FAST_SPECIAL | 0x4000u;
constexpr uint32_t FAST_END = FAST_SPECIAL | 0x2000u;
constexpr uint32_t FAST_HAND_BACK = FAST_SPECIAL;
constexpr uint32_t FastEntry(uint32_t flags, uint32_t bits, uint32_t codeBits, uint32_t value) {
    return flags | bits | (codeBits << 8) | (value << 16);
}
constexpr uint32_t kFastHandBack = FAST_HAND_BACK;

uint32_t g_fastLiterals[kFastLiteralSize];
uint32_t g_fastDistances[kFastDistanceSize];
uint32_t g_fixedLiterals[kFastLiteralSize];
uint32_t g_fixedDistances[kFastDistanceSize];
bool g_fixedReady = false;
// The flat literal/length table of the block being decoded (its distance table goes with
// it); null: the block has none.
const uint32_t* g_blockLiterals = nullptr;

struct ReversedBytes {
    BYTE r[256];
    constexpr ReversedBytes() : r() {
        for (unsigned i = 0; i < 256; ++i) {
            unsigned v = 0;
            for (unsigned bit = 0; bit < 8; ++bit) v |= ((i >> bit) & 1) << (7 - bit);
            r[i] = (BYTE)v;
        }
    }
};
constexpr ReversedBytes kReversedBytes;

inline uint32_t Reversed(uint32_t code, unsigned length) {
    return ((uint32_t)kReversedBytes.r[code & 0xFF] << 8 | kReversedBytes.r[(code >> 8) & 0xFF]) >>
           (16 - length);
}

// The flat-table entry of symbol v for `bits` bits of code (extra bits added).
inline uint32_t FastSymbolEntry(WORD v, bool literal, unsigned bits) {
    if (!literal) return FastEntry(0, bits + DistanceExtra[v], bits, DistanceBase[v]);
    if (v < 256) return FastEntry(FAST_LITERAL, bits, bits, v);
    if (v == 256) return FastEntry(FAST_END, bits, bits, 0);
    if (v < 286) return FastEntry(0, bits + LengthExtra[v - 257], bits, LengthBase[v - 257]);
    return FastEntry(FAST_HAND_BACK, bits, bits, 0);  // 286 and 287 name no length
}

// Fills a flat table for the code in `order` (as BuildDecodeTable left it for the block);
// `literal` chooses the literal/length meaning of the symbols (else distances). A code that
// is not complete (only the accepted one-code kind, or the fixed distances) keeps hand-back
// entries in its free slots.
// The symbols are taken in code order, shortest codes first: the first level is filled one
// code length at a time, each length's part copied to double it before the next length's
// codes go in, and the codes longer than the first level come grouped by their first-level
// slot, one sub-table per group.
void BuildFastTable(const CodeOrder& order, bool literal, uint32_t* table, unsigned firstBits) {
    const WORD* count = order.count;
    const WORD* sorted = order.symbols;
    unsigned longest = 15;
    while (longest > 0 && count[longest] == 0) --longest;
    const unsigned firstSize = 1u << firstBits;
    if (longest == 0) {
        for (unsigned i = 0; i < firstSize; ++i) table[i] = kFastHandBack;
        return;
    }
    uint32_t kraft = 0;
    for (unsigned len = 1; len <= longest; ++len) kraft += (uint32_t)count[len] << (15 - len);
    const bool complete = kraft == (1u << 15);

    unsigned at = 0;    // the next symbol of `sorted`
    uint32_t code = 0;  // the next code of the current length, first bit highest
    unsigned size = 2;  // the part of the first level filled so far
    table[0] = table[1] = kFastHandBack;
    const unsigned firstLongest = longest < firstBits ? longest : firstBits;
    for (unsigned len = 1; len <= firstLongest; ++len) {
        if (len > 1) {
            std::memcpy(table + size, table, size * sizeof *table);
            size <<= 1;
        }
        for (unsigned c = count[len]; c > 0; --c, ++code)
            table[Reversed(code, len)] = FastSymbolEntry(sorted[at++], literal, len);
        code <<= 1;
    }
    for (; size < firstSize; size <<= 1) std::memcpy(table + size, table, size * sizeof *table);
    if (longest <= firstBits) return;

    const unsigned subBits = longest - firstBits;
    const unsigned subSize = 1u << subBits;
    unsigned nextSub = firstSize;
    uint32_t slotOfSub = ~0u;  // the first-level slot of the sub-table being filled
    uint32_t* sub = nullptr;
    for (unsigned len = firstBits + 1; len <= longest; ++len) {
        for (unsigned c = count[len]; c > 0; --c, ++code) {
            const uint32_t reversed = Reversed(code, len);
            const uint32_t slot = reversed & (firstSize - 1);
            if (slot != slotOfSub) {
                slotOfSub = slot;
                sub = table + nextSub;
                table[slot] = FastEntry(FAST_LINK, firstBits, subBits, nextSub);
                if (!complete)
                    for (unsigned i = 0; i < subSize; ++i) sub[i] = kFastHandBack;
                nextSub += subSize;
            }
            const uint32_t e = FastSymbolEntry(sorted[at++], literal, len - firstBits);
            for (uint32_t i = reversed >> firstBits; i < subSize; i += 1u << (len - firstBits)) sub[i] = e;
        }
        code <<= 1;
    }
}

void PrepareFastTables(const CodeOrder& literalOrder, const CodeOrder& distanceOrder) {
    BuildFastTable(literalOrder, true, g_fastLiterals, kFastLiteralBits);
    BuildFastTable(distanceOrder, false, g_fastDistances, kFastDistanceBits);
    g_blockLiterals = g_fastLiterals;
}

void PrepareFixedFastTables(const CodeOrder& literalOrder, const CodeOrder& distanceOrder) {
    if (!g_fixedReady) {  // the fixed code never changes: its flat tables are made once
        BuildFastTable(literalOrder, true, g_fixedLiterals, kFastLiteralBits);
        BuildFastTable(distanceOrder, false, g_fixedDistances, kFastDistanceBits);
        g_fixedReady = true;
    }
    g_blockLiterals = g_fixedLiterals;
}

struct FastScope {  // the flat tables belong to one block
    ~FastScope() { g_blockLiterals = nullptr; }
};

inline uint64_t Load64(const BYTE* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;  // little-endian host: the first byte in the low bits
}

inline void Store64(BYTE* p, uint64_t v) { std::memcpy(p, &v, 8); }

// Match copies on the fast path write whole words and may run up to kOvershoot - 1 bytes
// past the match's end. Those slots are still history (they hold the bytes of one window
// ago until the output reaches them), so before a copy may overrun a slot its content is
// saved in g_saved, at the same offset, and on leaving the fast path the slots that were
// overrun and not yet reached are put back: whoever decodes next finds the window exactly
// as the byte-at-a-time path leaves it. While on the fast path, a match that could read
// an overrun slot (a source less than kOvershoot bytes ahead of the output) is handed back.
constexpr unsigned kOvershoot = 64;
BYTE g_saved[kWindowSize];
// The most one turn of the fast loop adds to the output (a match of 258, or three
// literals), with the overrun of its copy: a turn begun that far before the end of what is
// saved cannot overrun an unsaved slot. Saving goes kSaveAhead bytes further at a time.
constexpr unsigned kMaxTurn = 258 + kOvershoot;
constexpr unsigned kSaveAhead = 2048;
// The fast path stops where three more literals would fill the window: the byte-at-a-time
// path takes it from there and flushes the window when it is full.
constexpr unsigned kFastWindowEnd = kWindowSize - 3;

typedef BYTE Bytes16 __attribute__((vector_size(16)));
inline Bytes16 Load16(const BYTE* p) {
    Bytes16 v;
    std::memcpy(&v, p, 16);
    return v;
}
inline void Store16(BYTE* p, Bytes16 v) { std::memcpy(p, &v, 16); }
inline void Copy16(BYTE* d, const BYTE* s) { Store16(d, Load16(s)); }

// For a distance of 1 to 7: the mask of its bytes in a word, the multiplier that repeats
// them through the word (one bit every `distance` bytes), and the whole repeats in a word.
constexpr uint64_t kPatternMask[8] = {0,          0xFF,         0xFFFF,         0xFFFFFF,
                                      0xFFFFFFFF, 0xFFFFFFFFFF, 0xFFFFFFFFFFFF, 0xFFFFFFFFFFFFFF};
constexpr uint64_t kPatternSpread[8] = {0,
                                        0x0101010101010101,
                                        0x0001000100010001,
                                        0x0001000001000001,
                                        0x0000000100000001,
                                        0x0000010000000001,
                                        0x0001000000000001,
                                        0x0100000000000001};
constexpr BYTE kPatternStep[8] = {0, 8, 8, 6, 8, 5, 6, 7};

// A distance of one to two words (of type Word) repeats the last `distance` bytes. They are
// loaded once (with what follows them, which is not used) and stored again every `distance`
// bytes, so that no load waits for a store just made: each store is right in its first
// `distance` bytes and the next store begins there.
template <class Word>
inline void CopyRepeated(BYTE* d, const BYTE* s, unsigned distance, unsigned length) {
    Word a, z;
    std::memcpy(&a, s, sizeof a);
    std::memcpy(&z, s + sizeof a, sizeof z);
    for (unsigned i = 0; i < length; i += distance) {
        std::memcpy(d + i, &a, sizeof a);
        std::memcpy(d + i + sizeof a, &z, sizeof z);
    }
}

// Copies a match of `length` bytes from `from` to `to`, `distance` apart, as the byte-by-byte
// copy does, writing up to kOvershoot - 1 bytes past its end. The source may be behind the
// destination or at least kOvershoot bytes ahead; neither runs past the window.
__attribute__((always_inline)) inline void CopyMatch(BYTE* window, unsigned to, unsigned from,
                                                     unsigned distance, unsigned length) {
    BYTE* d = window + to;
    const BYTE* s = window + from;
    if (__builtin_expect((length <= distance) | (distance >= 32), 1)) {
        // The first 32 bytes (most matches are shorter: no loop) come from bytes that are
        // output already (a match no longer than its distance reads only bytes before it;
        // from a distance of 32 the whole first part is behind it), so both groups of 16 are
        // loaded before either is stored and no load waits for a store just made, whatever
        // bytes the overrun takes. Beyond 32 bytes (a distance of 32 or more then) each group
        // is loaded after the one before it is stored, at least 32 bytes behind. The next two
        // groups are copied whatever the length (only the overrun when it is 32 or less), so
        // that a match of up to 64 bytes makes no test of its length: most are that short,
        // and a test of theirs is often mispredicted.
        const Bytes16 first = Load16(s), second = Load16(s + 16);
        Store16(d, first);
        Store16(d + 16, second);
        Copy16(d + 32, s + 32);
        Copy16(d + 48, s + 48);
        for (unsigned i = 64; i < length; i += 16) Copy16(d + i, s + i);
        return;
    }
    if (distance >= 16) {
        // 16 to 31, repeating: groups of 16 bytes, each loaded after the one before is
        // stored; every group read lies at least 16 bytes behind the one written.
        Copy16(d, s);
        Copy16(d + 16, s + 16);
        for (unsigned i = 32; i < length; i += 16) Copy16(d + i, s + i);
        return;
    }
    if (distance >= 8) {
        CopyRepeated<uint64_t>(d, s, distance, length);
        return;
    }
    // 1 to 7: a word of the repeated bytes, stored every whole number of repeats.
    const uint64_t pattern = (Load64(s) & kPatternMask[distance]) * kPatternSpread[distance];
    const unsigned step = kPatternStep[distance];
    for (unsigned i = 0; i < length; i += step) Store64(d + i, pattern);
}

// Leaves a run of the fast path: of the k bits in b, read from the current chunk from
// `start` up to `in`, the whole bytes not consumed go back to the chunk they came from, and
// the rest (fewer than 8 bits, or what was there before the run) become the bit buffer.
inline void GiveBack(const BYTE* start, const BYTE* in, uint64_t b, unsigned k, DWORD& bitBuffer,
                     WORD& bitCount) {
    unsigned back = k >> 3;
    if (back > (unsigned)(in - start)) back = (unsigned)(in - start);
    in -= back;
    k -= back << 3;
    b &= (k ? (~0ull >> (64 - k)) : 0);
    if (in > start) Sfx.InByte = in[-1];
    Sfx.InputLeft = (WORD)(Sfx.InputLeft - (in - start));
    Sfx.InputCursor = const_cast<BYTE*>(in);
    bitBuffer = (DWORD)b;
    bitCount = (WORD)k;
}

// Decodes symbols on the fast path until the end of the block (true) or until it hands
// back (false), leaving the bit buffer, count, window position and input at a symbol's
// start, with every whole byte not yet consumed returned to the input chunk. Each refill
// loads eight bytes, so the buffer holds real stream bits beyond its count: the next
// symbol's entry can be looked up before its bits are counted in. The tables are template
// arguments (the block's own or the fixed code's), so that their addresses take no register.
template <const uint32_t* literals, const uint32_t* distances>
__attribute__((always_inline)) inline bool DecodeFastWith(DWORD& bitBuffer, WORD& bitCount, WORD& windowPos) {
    constexpr uint64_t kLiteralMask = (1u << kFastLiteralBits) - 1;
    constexpr uint64_t kDistanceMask = (1u << kFastDistanceBits) - 1;
    BYTE* const window = Sfx.SlideWindow;
    const BYTE* in = Sfx.InputCursor;
    const BYTE* const start = in;
    const BYTE* const inEnd = in + Sfx.InputLeft;
    const BYTE* const lastLoad = inEnd - 8;  // the last place eight bytes can be read
    uint64_t b = bitBuffer;
    // The bits in b are counted by k's low byte (at most 64, and below 64 wherever b is
    // shifted by k); the bytes above it take what subtracting whole table entries leaves
    // there and are never read. Shifts by an entry or by k use only their low six bits,
    // which are the bit counts themselves.
    uint32_t k = bitCount;
    unsigned pos = windowPos;
    bool ended = false;
    if (in > lastLoad || pos >= kFastWindowEnd) return false;
    // Slots [pos, saved) have their content in g_saved too. The turns of the loop run while
    // pos < limit: below the fast path's end of the window and far enough before `saved`.
    unsigned saved = pos < g_savedTo ? g_savedTo : pos;
    auto limitFor = [](unsigned saved) {
        if (saved >= kWindowSize) return kFastWindowEnd;
        return saved > kMaxTurn ? saved - kMaxTurn : 0u;
    };
    unsigned limit = limitFor(saved);
    b |= Load64(in) << k;
    in += 7 - ((k >> 3) & 7);
    k |= 56;
    uint32_t e = literals[b & kLiteralMask];
    for (;;) {
        // The entry e of this symbol is looked up already; the refill only adds bits above.
        if (__builtin_expect(in > lastLoad || pos >= limit, 0)) {
            if (pos >= kFastWindowEnd) break;
            if (pos >= limit) {
                // Save the slots the next turns may overrun, and some more, in one piece.
                unsigned high = pos + kMaxTurn + kSaveAhead;
                if (high > kWindowSize) high = kWindowSize;
                std::memcpy(g_saved + saved, window + saved, high - saved);
                saved = high;
                limit = limitFor(saved);
                if (in <= lastLoad) goto refill;
            }
            // The chunk's last bytes come in one at a time. A symbol is begun only with 48
            // bits at hand, the most one takes (a length, a distance, their extra bits; or a
            // run of three literals), and its entry is looked up again: bits above the count
            // are no longer all loaded.
            while ((k & 0xFF) <= 56 && in < inEnd) {
                b |= (uint64_t)*in++ << (k & 63);
                k += 8;
            }
            if ((k & 0xFF) < 48) break;
            e = literals[b & kLiteralMask];
        } else {
        refill:
            b |= Load64(in) << (k & 63);
            in += 7 - ((k >> 3) & 7);
            k |= 56;  // at least 56 bits: a whole symbol with its extra bits and distance
        }

        const uint64_t symbolBits = b;
        const uint32_t symbolCount = k;
    dispatch:
        if (e & FAST_LITERAL) {
            // Literals come in runs: up to two more before the next refill.
            b >>= e & 63;
            k -= e;
            window[pos++] = (BYTE)(e >> 16);
            e = literals[b & kLiteralMask];
            if (!(e & FAST_LITERAL)) continue;
            b >>= e & 63;
            k -= e;
            window[pos++] = (BYTE)(e >> 16);
            e = literals[b & kLiteralMask];
            if (!(e & FAST_LITERAL)) continue;
            b >>= e & 63;
            k -= e;
            window[pos++] = (BYTE)(e >> 16);
            e = literals[b & kLiteralMask];
            continue;
        }
        if (__builtin_expect(e & FAST_SPECIAL, 0)) {
            if ((e & FAST_LINK) == FAST_LINK) {  // a long code: its sub-table holds no links
                b >>= kFastLiteralBits;
                k -= kFastLiteralBits;
                e = literals[(e >> 16) + (b & ((1u << ((e >> 8) & 15)) - 1))];
                goto dispatch;
            }
            if ((e & FAST_END) == FAST_END) {
                b >>= e & 63;
                k -= e;
                ended = true;
            } else {
                b = symbolBits;  // hand back the whole symbol
                k = symbolCount;
            }
            break;
        }

        // A length, its extra bits, then the distance. Below bit 16 an entry that is not
        // special has only its bit counts, so (entry >> 8) & 63 is the code's own length.
        // The bits are dropped from b one entry at a time (c past the length, then past the
        // distance), so that the next lookup waits for no sum of the two counts.
        unsigned length = (e >> 16) + (unsigned)((b & ((1ull << (e & 63)) - 1)) >> ((e >> 8) & 63));
        uint64_t c = b >> (e & 63);
        uint32_t d = distances[c & kDistanceMask];
        if (__builtin_expect(d & FAST_SPECIAL, 0)) {
            if ((d & FAST_LINK) != FAST_LINK) {
                b = symbolBits;
                k = symbolCount;
                break;
            }
            c >>= kFastDistanceBits;
            k -= kFastDistanceBits;
            d = distances[(d >> 16) + (c & ((1u << ((d >> 8) & 15)) - 1))];
            if (d & FAST_SPECIAL) {
                b = symbolBits;
                k = symbolCount;
                break;
            }
        }
        unsigned distance = (d >> 16) + (unsigned)((c & ((1ull << (d & 63)) - 1)) >> ((d >> 8) & 63));
        unsigned from = (pos - distance) & (kWindowSize - 1);
        // The next symbol's entry is looked up before the test below, which would otherwise
        // hold the bit counts in registers (or memory) across it; a hand-back undoes this.
        b = c >> (d & 63);
        k -= e;
        k -= d;
        e = literals[b & kLiteralMask];
        // Handed back: a copy whose destination and its overrun would not fit before the
        // window's end (the byte-at-a-time path flushes there), a source that wraps round the
        // window or whose words would be read past its end, and a source ahead of the output
        // by less than the overrun (it could read overrun slots): a distance above
        // kWindowSize - kOvershoot, which sets bit 15 once kOvershoot - 1 is added, and
        // every sum checked is below 2^16.
        if (__builtin_expect((((from > pos ? from : pos) + length) |
                              ((distance + kOvershoot - 1) & kWindowSize)) > kWindowSize - kOvershoot,
                             0)) {
            b = symbolBits;
            k = symbolCount;
            break;
        }
        CopyMatch(window, pos, from, distance, length);
        pos += length;
    }
    // Slots the last copies may have overrun (the kOvershoot - 1 after the output, all saved)
    // get their content back.
    const unsigned overrun = saved < pos + kOvershoot ? saved : pos + kOvershoot;
    if (overrun > pos) std::memcpy(window + pos, g_saved + pos, overrun - pos);
    g_savedTo = saved;
    GiveBack(start, in, b, k & 0xFF, bitBuffer, bitCount);
    windowPos = (WORD)pos;
    return ended;
}

// Reads the code lengths of a dynamic block's codes, from lengths[*at] on (previous: the last
// length read), as the byte-at-a-time loop does, while the current chunk holds the eight
// bytes a load takes. It stops at a symbol's start: when the chunk runs short, when all
// `total` lengths are read, or at anything the byte-at-a-time loop rejects (an invalid code,
// a repeat past the end), which then rejects it. The code's table has no sub-tables.
void ReadCodeLengthsFast(const DecodeEntry* table, WORD tableBits, BYTE* lengths, WORD* at, WORD total,
                         BYTE* previous, DWORD& bitBuffer, WORD& bitCount) {
    const BYTE* in = Sfx.InputCursor;
    const BYTE* const start = in;
    const BYTE* const lastLoad = in + Sfx.InputLeft - 8;
    uint64_t b = bitBuffer;
    unsigned k = bitCount;
    WORD i = *at;
    BYTE last = *previous;
    const uint64_t mask = (1u << tableBits) - 1;
    while (i < total && in <= lastLoad) {
        // The bytes that fit whole: at least 56 bits, of which a symbol takes at most 14.
        b |= Load64(in) << k;
        in += (63 - k) >> 3;
        k |= 56;
        const DecodeEntry& e = table[b & mask];
        if (e.operation != OP_LITERAL || e.bits == 0) break;
        const unsigned used = e.bits;
        const WORD symbol = e.value;
        if (symbol < 16) {
            b >>= used;
            k -= used;
            lengths[i++] = (BYTE)symbol;
            last = (BYTE)symbol;
            continue;
        }
        // 16: 3 to 6 of the last length; 17: 3 to 10 zeros; 18: 11 to 138 zeros.
        const unsigned extra = symbol == 16 ? 2 : symbol == 17 ? 3 : 7;
        const WORD repeat = (WORD)((symbol == 18 ? 11 : 3) + ((b >> used) & ((1u << extra) - 1)));
        if (i + repeat > total) break;
        const BYTE length = symbol == 16 ? last : 0;
        if (symbol != 16) last = 0;
        std::memset(lengths + i, length, repeat);
        i = (WORD)(i + repeat);
        b >>= used + extra;
        k -= used + extra;
    }
    *at = i;
    *previous = last;
    GiveBack(start, in, b, k, bitBuffer, bitCount);
}

// The loop over the block's own tables or over the fixed code's.
__attribute__((always_inline)) inline bool DecodeFastAny(DWORD& bitBuffer, WORD& bitCount, WORD& windowPos) {
    if (g_blockLiterals == g_fixedLiterals)
        return DecodeFastWith<g_fixedLiterals, g_fixedDistances>(bitBuffer, bitCount, windowPos);
    return DecodeFastWith<g_fastLiterals, g_fastDistances>(bitBuffer, bitCount, windowPos);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Shifts by a register count are cheaper with BMI2: a second build of the loop for the
// processors that have it, chosen by asking the processor once.
__attribute__((target("bmi2"))) bool DecodeFastBmi2(DWORD& bitBuffer, WORD& bitCount, WORD& windowPos) {
    return DecodeFastAny(bitBuffer, bitCount, windowPos);
}

bool DecodeFastPlain(DWORD& bitBuffer, WORD& bitCount, WORD& windowPos) {
    return DecodeFastAny(bitBuffer, bitCount, windowPos);
}

bool DecodeFast(DWORD& bitBuffer, WORD& bitCount, WORD& windowPos) {
    return cpu::Get().bmi2 ? DecodeFastBmi2(bitBuffer, bitCount, windowPos)
                           : DecodeFastPlain(bitBuffer, bitCount, windowPos);
}
#else
bool DecodeFast(DWORD& bitBuffer, WORD& bitCount, WORD& windowPos) {
    return DecodeFastAny(bitBuffer, bitCount, windowPos);
}
#endif

}  // namespace
}  // namespace SFX_INFLATE_NAMESPACE
