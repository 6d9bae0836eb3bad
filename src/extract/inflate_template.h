// The Deflate decoder (raw RFC 1951 streams), part 3 of 3: the careful loop, and the file
// that makes one instance of the whole decoder. A 32-bit bit buffer filled a byte at a time
// from NextInputByte; prefix codes decoded through the heap tables of inflate_tables.h;
// decoded bytes go into the 32 KiB SlideWindow, which is handed on through FlushWindow when
// full and once at the end of the stream. The fast loop of inflate_fast.h takes over while
// the input chunk holds enough bytes; these steps, a byte and a symbol at a time, do all
// the rest, and in an instance without the fast loop they do everything, with the same
// output, results and FlushWindow calls.
//
// Who includes it, at global scope (never inside a namespace: its parts include standard
// headers themselves), and why:
// - src/extract/inflate.cpp: the program's decoder, with the fast loop, over the program's
//   byte source and window sink (the buffering's NextInputByte and FlushWindow).
// - tests/extract/inflate_harness.cpp: twice, with and without the fast loop, over a scripted
//   source (chunks of chosen sizes) and a sink that records every FlushWindow call, so that
//   the calls can be observed and the two ways of decoding compared.
// - bench/inprocess_bench.cpp: twice, with and without the fast loop, over a source in
//   memory cut into 2,048-byte chunks, with the program's FlushWindow.
// The source and the sink are bound when the instance is compiled, so that the careful
// loop's call per input byte is a direct one; the fast loop is chosen by a constant, and
// every use of it is under `if constexpr (kFastPath)`, so that an instance without it is
// compiled as if those lines were not there (a plain `if` on the constant is not: it has
// been seen to change the careful loop's code) and the program's decoder makes no test
// for the switch at run time.
//
// What the includer must give:
// - SFX_INFLATE_NAMESPACE: a namespace name (at global scope) that receives this instance:
//   its Inflate, and state of its own (the flat tables, the saved window slots, the count of
//   bits past the input's end); the instances share only Sfx.
// - SFX_INFLATE_FAST_PATH: 1 to decode with the fast loop, 0 for the careful loop alone.
// - NextInputByte(WORD*) and FlushWindow(WORD), found by ordinary lookup from inside that
//   namespace: functions declared in it before the include, else the program's (extract.h).
// Both macros are undefined at the end, so that another instance can follow.
#include <cstdint>
#include <cstring>

#include "extract/extract.h"

#ifndef SFX_INFLATE_NAMESPACE
#error "define SFX_INFLATE_NAMESPACE (the namespace of this decoder instance) first"
#endif
#if !defined(SFX_INFLATE_FAST_PATH) || (SFX_INFLATE_FAST_PATH != 0 && SFX_INFLATE_FAST_PATH != 1)
#error "define SFX_INFLATE_FAST_PATH as 1 (with the fast loop) or 0 (without) first"
#endif

#include "extract/inflate_tables.h"
#include "extract/inflate_fast.h"

namespace SFX_INFLATE_NAMESPACE {
namespace {

// The includer's switch: whether this instance decodes with the fast loop.
constexpr bool kFastPath = SFX_INFLATE_FAST_PATH == 1;

// Bits at the top of the bit buffer that were shifted in after the input had run out (the
// holder's old value again), and whether any of them has been consumed: a stream that ends
// before its final block is then stopped instead of decoded on the repeated byte.
WORD g_phantomBits;
bool g_ranDry;

void DropBits(WORD n, DWORD* value) { *value >>= n; }

// Makes at least n (at most 16) bits available.
inline void NeedBits(DWORD& buffer, WORD& count, WORD n) {
    while (count < n) {
        if (NextInputByte(&Sfx.InByte) == 0) g_phantomBits = (WORD)(g_phantomBits + 8);
        buffer |= (DWORD)Sfx.InByte << count;
        count = (WORD)(count + 8);
    }
}

inline void Drop(DWORD& buffer, WORD& count, WORD n) {
    DropBits(n, &buffer);
    count = (WORD)(count - n);
    if (g_phantomBits > count) g_ranDry = true;
}

// Follows the links of a looked-up entry to the entry of the code at hand; null when the
// code is invalid. A slot never written (no bits) counts as invalid too.
inline const DecodeEntry* Resolve(const DecodeEntry* e, DWORD& b, WORD& k) {
    while (e->operation > OP_LITERAL) {
        if (e->operation > OP_LINK_LAST || e->bits == 0) return nullptr;  // OP_INVALID
        Drop(b, k, e->bits);
        WORD j = (WORD)(e->operation - OP_LINK_BASE);
        NeedBits(b, k, j);
        e = TableAt(e->value) + (b & BitMask[j]);
    }
    return e->bits == 0 ? nullptr : e;
}

inline void NewWindowCycle() {
    if constexpr (kFastPath) g_savedTo = 0;
}

// The window is full: it is handed on, and the output goes round to its start.
void FlushFullWindow() {
    FlushWindow(kWindowSize);
    NewWindowCycle();
}

WORD DecodeSymbols(const DecodeEntry* literals, const DecodeEntry* distances, WORD literalBits,
                   WORD distanceBits) {
    DWORD b = Sfx.BitBuffer;
    WORD k = Sfx.BitCount;
    WORD pos = Sfx.WindowPos;
    BYTE* window = Sfx.SlideWindow;
    for (;;) {
        // In an instance with the fast loop, it decodes what it can (inflate_fast.h says what
        // it assumes); the steps below take the symbol it stopped at, and every symbol while
        // it cannot run:
        if constexpr (kFastPath) {
            if (g_blockLiterals           // the block's flat tables are made (the loop reads them);
                && Sfx.InputLeft >= 8     // the chunk holds a load of eight bytes, the least the
                                          // loop works with (it never reads beyond the chunk);
                && pos < kFastWindowEnd   // the window has room for three literals, what a turn
                                          // of the loop may write before it looks at the position
                                          // (filling and flushing it is left to these steps);
                && g_phantomBits == 0) {  // the input has not run out: only these steps count the
                                          // bits that never came from it.
                // Copies, so that the address of b, k or pos is never taken: a byte stored into
                // the window could then be one of them, and they would be read from memory again
                // after every store, most of all in the byte-by-byte match copy below.
                DWORD fastBuffer = b;
                WORD fastCount = k, fastPos = pos;
                const bool ended = DecodeFast(fastBuffer, fastCount, fastPos);
                b = fastBuffer;
                k = fastCount;
                pos = fastPos;
                if (ended) {
                    Sfx.BitBuffer = b;
                    Sfx.BitCount = k;
                    Sfx.WindowPos = pos;
                    return 0;
                }
            }
        }
        if (!literals) return 1;
        NeedBits(b, k, literalBits);
        const DecodeEntry* e = Resolve(literals + (b & BitMask[literalBits]), b, k);
        if (!e) return 1;
        Drop(b, k, e->bits);
        if (g_ranDry) return 1;

        if (e->operation == OP_LITERAL) {
            window[pos++] = (BYTE)e->value;
            if (pos == kWindowSize) {
                FlushFullWindow();
                pos = 0;
            }
            continue;
        }
        if (e->operation == OP_END_OF_BLOCK) {
            Sfx.BitBuffer = b;
            Sfx.BitCount = k;
            Sfx.WindowPos = pos;
            return 0;
        }

        WORD extraBits = e->operation;
        NeedBits(b, k, extraBits);
        WORD length = (WORD)(e->value + (b & BitMask[extraBits]));
        Drop(b, k, extraBits);

        if (!distances) return 1;
        NeedBits(b, k, distanceBits);
        e = Resolve(distances + (b & BitMask[distanceBits]), b, k);
        if (!e) return 1;
        Drop(b, k, e->bits);
        extraBits = e->operation;
        NeedBits(b, k, extraBits);
        WORD source = (WORD)(pos - e->value - (b & BitMask[extraBits]));
        Drop(b, k, extraBits);
        if (g_ranDry) return 1;

        // Byte by byte, so that a distance shorter than the length repeats the recent bytes;
        // a chunk never runs past the window's end for the source or the destination.
        while (length > 0) {
            source &= kWindowSize - 1;
            WORD chunk = (WORD)(kWindowSize - (source > pos ? source : pos));
            if (chunk > length) chunk = length;
            length = (WORD)(length - chunk);
            do { window[pos++] = window[source++]; } while (--chunk);
            if (pos == kWindowSize) {
                FlushFullWindow();
                pos = 0;
            }
        }
    }
}

WORD CopyStoredBlock() {
    DWORD& b = Sfx.BitBuffer;
    WORD& k = Sfx.BitCount;
    Drop(b, k, k & 7);
    NeedBits(b, k, 16);
    WORD len = (WORD)(b & 0xFFFF);
    Drop(b, k, 16);
    NeedBits(b, k, 16);
    if (len != (WORD) ~(b & 0xFFFF)) return 1;
    Drop(b, k, 16);
    if (g_ranDry) return 1;
    BYTE* window = Sfx.SlideWindow;
    while (len > 0) {
        if constexpr (kFastPath) {
            if (k == 0 && g_phantomBits == 0 && Sfx.InputLeft > 0) {
                // With the bit buffer empty each byte would be taken from the chunk in turn:
                // what the chunk holds goes into the window at once, up to the window's end.
                WORD n = len;
                if (n > Sfx.InputLeft) n = Sfx.InputLeft;
                if (n > kWindowSize - Sfx.WindowPos) n = (WORD)(kWindowSize - Sfx.WindowPos);
                std::memcpy(window + Sfx.WindowPos, Sfx.InputCursor, n);
                Sfx.InputCursor += n;
                Sfx.InputLeft = (WORD)(Sfx.InputLeft - n);
                Sfx.InByte = Sfx.InputCursor[-1];
                Sfx.WindowPos = (WORD)(Sfx.WindowPos + n);
                len = (WORD)(len - n);
                if (Sfx.WindowPos == kWindowSize) {
                    FlushFullWindow();
                    Sfx.WindowPos = 0;
                }
                continue;
            }
        }
        --len;
        NeedBits(b, k, 8);
        BYTE byte = (BYTE)b;
        Drop(b, k, 8);
        if (g_ranDry) return 1;
        window[Sfx.WindowPos++] = byte;
        if (Sfx.WindowPos == kWindowSize) {
            FlushFullWindow();
            Sfx.WindowPos = 0;
        }
    }
    return 0;
}

// The fixed code's tables are put on the heap anew for every fixed block, from their image
// (inflate_tables.h): the allocations, their order and contents are those BuildDecodeTable
// makes for the fixed lengths, without working them out again.
WORD DecodeFixedBlock() {
    Chain literals, distances;
    kFixedLiterals.PutOnHeap(literals);
    kFixedDistances.PutOnHeap(distances);  // codes 30 and 31 are free (OP_INVALID)

    FastScope fast;
    if constexpr (kFastPath) {
        const FixedOrders& orders = FixedCodeOrders();
        PrepareFixedFastTables(orders.literals, orders.distances);
    }
    WORD r =
        DecodeSymbols(literals.table, distances.table, kFixedLiterals.lookupBits, kFixedDistances.lookupBits);
    literals.Release();
    distances.Release();
    return r ? 1 : 0;
}

WORD DecodeDynamicBlock() {
    DWORD& b = Sfx.BitBuffer;
    WORD& k = Sfx.BitCount;
    NeedBits(b, k, 5);
    WORD literalCount = (WORD)(257 + (b & 0x1F));
    Drop(b, k, 5);
    NeedBits(b, k, 5);
    WORD distanceCount = (WORD)(1 + (b & 0x1F));
    Drop(b, k, 5);
    NeedBits(b, k, 4);
    WORD codeLengthCount = (WORD)(4 + (b & 0x0F));
    Drop(b, k, 4);
    if (g_ranDry) return 1;
    if (literalCount > 286 || distanceCount > 30) return 1;

    // One array serves the code-length lengths first, then the literal and distance lengths.
    BYTE lengths[316];
    WORD i = 0;
    for (; i < codeLengthCount; ++i) {
        NeedBits(b, k, 3);
        lengths[CodeLengthOrder[i]] = (BYTE)(b & 7);
        Drop(b, k, 3);
    }
    for (; i < 19; ++i) lengths[CodeLengthOrder[i]] = 0;
    if (g_ranDry) return 1;

    Chain codeLengths;
    WORD codeLengthBits = 7;
    WORD r = BuildDecodeTable(lengths, 19, 19, nullptr, nullptr, &codeLengths, &codeLengthBits);
    if (r) return r;

    const WORD total = (WORD)(literalCount + distanceCount);
    BYTE previous = 0;
    for (i = 0; i < total;) {
        if (!codeLengths.table) return 1;
        if constexpr (kFastPath) {
            // The chunk holds a load of eight bytes, the input has not run out (as for the
            // symbols), and fewer than 16 bits are at hand (with 16, the next code length and its
            // extra bits, at most 14, need no byte: this step takes it without a call).
            if (Sfx.InputLeft >= 8 && g_phantomBits == 0 && k < 16) {
                ReadCodeLengthsFast(codeLengths.table, codeLengthBits, lengths, &i, total, &previous, b, k);
                if (i == total) break;
            }
        }
        NeedBits(b, k, codeLengthBits);
        const DecodeEntry& e = codeLengths.table[b & BitMask[codeLengthBits]];
        if (e.operation != OP_LITERAL || e.bits == 0) return 1;  // OP_INVALID
        Drop(b, k, e.bits);
        WORD symbol = e.value;
        if (symbol < 16) {
            if (g_ranDry) return 1;
            lengths[i++] = (BYTE)symbol;
            previous = (BYTE)symbol;
            continue;
        }
        WORD repeat;
        BYTE length = 0;
        if (symbol == 16) {
            NeedBits(b, k, 2);
            repeat = (WORD)(3 + (b & 3));
            Drop(b, k, 2);
            length = previous;
        } else if (symbol == 17) {
            NeedBits(b, k, 3);
            repeat = (WORD)(3 + (b & 7));
            Drop(b, k, 3);
            previous = 0;
        } else {
            NeedBits(b, k, 7);
            repeat = (WORD)(11 + (b & 0x7F));
            Drop(b, k, 7);
            previous = 0;
        }
        if (g_ranDry) return 1;
        if (i + repeat > total) return 1;
        while (repeat-- > 0) lengths[i++] = length;
    }
    codeLengths.Release();

    Chain literals;
    CodeOrder literalOrder, distanceOrder;  // also for the flat tables
    WORD literalBits = LiteralLookupBits;
    r = BuildDecodeTable(lengths, literalCount, 257, LengthBase, LengthExtra, &literals, &literalBits,
                         &literalOrder);
    if (r) return r;

    Chain distances;
    WORD distanceBits = DistanceLookupBits;
    r = BuildDecodeTable(lengths + literalCount, distanceCount, 0, DistanceBase, DistanceExtra, &distances,
                         &distanceBits, &distanceOrder);
    if (r) return r;

    FastScope fast;
    if constexpr (kFastPath) PrepareFastTables(literalOrder, distanceOrder);
    r = DecodeSymbols(literals.table, distances.table, literalBits, distanceBits);
    literals.Release();
    distances.Release();
    return r ? 1 : 0;
}

WORD DecodeBlock(WORD* last) {
    DWORD& b = Sfx.BitBuffer;
    WORD& k = Sfx.BitCount;
    NeedBits(b, k, 1);
    *last = (WORD)(b & 1);
    Drop(b, k, 1);
    NeedBits(b, k, 2);
    WORD type = (WORD)(b & 3);
    Drop(b, k, 2);
    if (g_ranDry) return 1;
    switch (type) {
        case 0: return CopyStoredBlock();
        case 1: return DecodeFixedBlock();
        case 2: return DecodeDynamicBlock();
        default: return 2;
    }
}

}  // namespace

WORD Inflate() {
    Sfx.BitBuffer = 0;
    Sfx.BitCount = 0;
    Sfx.WindowPos = 0;
    NewWindowCycle();
    g_phantomBits = 0;
    g_ranDry = false;
    WORD last = 0;
    do {
        WORD r = DecodeBlock(&last);
        if (r) return r;
    } while (!last);
    FlushWindow(Sfx.WindowPos);
    return 0;
}

}  // namespace SFX_INFLATE_NAMESPACE

// Fails to compile when this file was included inside a namespace (the instance would then
// not be at ::SFX_INFLATE_NAMESPACE).
static_assert(sizeof(&::SFX_INFLATE_NAMESPACE::Inflate) > 0, "include inflate_template.h at global scope");

#undef SFX_INFLATE_NAMESPACE
#undef SFX_INFLATE_FAST_PATH
