// The Deflate decoder: real streams from zlib at every level and strategy, hand-made streams
// for every error result, damaged and cut-off streams, the window's flush pattern, table
// allocation failures and the release of tables on every way out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>

#include "extract/deflate_writer.h"
#include "extract/inflate_harness.h"
#include "extract/zlib_reference.h"
#include "extract/extract.h"
#include "platform/machine.h"

// One more instance of the decoder, for its table routines: the tests below compare the tables
// put on the heap from the fixed code's image with those the builder makes. It reads no input
// and writes no output.
namespace table_probe {
WORD NextInputByte(WORD*) { return 0; }
void FlushWindow(WORD) {}
}  // namespace table_probe
#define SFX_INFLATE_NAMESPACE table_probe
#define SFX_INFLATE_FAST_PATH 0
#include "extract/inflate_template.h"

using namespace decodertest;

namespace {

std::vector<WORD> ExpectedFlushes(size_t size) {
    std::vector<WORD> f(size / 32768, 32768);
    f.push_back((WORD)(size % 32768));
    return f;
}

std::vector<BYTE> Bytes(const std::string& s) { return std::vector<BYTE>(s.begin(), s.end()); }

class InflateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetEngine();
        liveBefore_ = w16::LiveBlocks(w16::Heap::Local);
    }
    // Every table chain is gone again, whatever way the decoder left.
    void TearDown() override { EXPECT_EQ(w16::LiveBlocks(w16::Heap::Local), liveBefore_); }
    int liveBefore_ = 0;
};

// ---- Streams made by zlib ----

class ZlibStreams : public InflateTest, public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(ZlibStreams, DecodeToTheInputWithWholeWindowFlushes) {
    auto [level, strategy] = GetParam();
    const size_t sizes[] = {0, 1, 300, 32767, 32768, 32769, 65535, 65536, 65537, 140000};
    const Kind kinds[] = {Kind::Text, Kind::Mixed, Kind::Random, Kind::Runs};
    for (Kind kind : kinds) {
        for (size_t size : sizes) {
            SCOPED_TRACE("kind " + std::to_string((int)kind) + " size " + std::to_string(size));
            std::vector<BYTE> data = SampleData(kind, size, (uint32_t)(size + level));
            std::vector<BYTE> stream = ZlibDeflate(data, level, strategy, level == 9 ? 9 : 8);
            InflateResult r = RunInflate(stream);
            ASSERT_EQ(r.result, 0);
            ASSERT_FALSE(r.threw);
            ASSERT_TRUE(r.output == data);
            ASSERT_EQ(r.flushes, ExpectedFlushes(size));
            ASSERT_EQ(r.bytesRead, stream.size());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(LevelsAndStrategies, ZlibStreams,
                         ::testing::Combine(::testing::Range(0, 10),
                                            ::testing::Values(Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY,
                                                              Z_RLE, Z_FIXED)));

TEST_F(InflateTest, ChunkBoundariesAnywhereGiveTheSameOutput) {
    std::vector<BYTE> data = SampleData(Kind::Mixed, 90000, 7);
    std::vector<BYTE> stream = ZlibDeflate(data, 6, Z_DEFAULT_STRATEGY);
    const std::vector<std::vector<WORD>> patterns = {{1}, {2, 3, 5, 7}, {2047, 1, 2048}, {13, 2048, 511}};
    for (const auto& p : patterns) {
        InflateOptions o;
        o.chunks = p;
        InflateResult r = RunInflate(stream, o);
        EXPECT_EQ(r.result, 0);
        EXPECT_TRUE(r.output == data);
    }
}

TEST_F(InflateTest, BytesAfterTheFinalBlockAreNotRead) {
    std::vector<BYTE> data = SampleData(Kind::Text, 5000, 3);
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
        std::vector<BYTE> stream = ZlibDeflate(data, 9, strategy);
        size_t size = stream.size();
        stream.insert(stream.end(), 64, 0xA5);
        InflateResult r = RunInflate(stream);
        EXPECT_EQ(r.result, 0);
        EXPECT_TRUE(r.output == data);
        EXPECT_LE(r.bytesRead, size + 1);  // at most the look-ahead of one lookup
    }
}

// ---- The tables ----

TEST_F(InflateTest, FixedBlockBuildsItsTablesAnewEveryBlock) {
    // 128-entry first level, 104 sub-tables for the 8- and 9-bit codes, one distance table.
    BitWriter w;
    PutBlockHeader(w, false, 1);
    PutFixedSymbol(w, 'a');
    PutFixedSymbol(w, 256);
    PutBlockHeader(w, true, 1);
    PutFixedSymbol(w, 'b');
    PutFixedSymbol(w, 256);
    InflateResult r = RunInflate(w.Finish());
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.output, Bytes("ab"));
    EXPECT_EQ(r.allocations, 2 * 106);
}

// The tables of a chain in the order of their allocation (the order of the chain), each
// with its entries (operation, bits and value in one word); a link entry's value is replaced
// by the position of its table in the chain.
struct ChainCopy {
    std::vector<UINT> sizes;
    std::vector<std::vector<uint32_t>> tables;
};

ChainCopy CopyChain(HLOCAL first) {
    using table_probe::DecodeEntry;
    std::vector<HLOCAL> handles;
    for (HLOCAL h = first; h; h = static_cast<DecodeEntry*>(LocalLock(h))->value) handles.push_back(h);
    ChainCopy c;
    for (HLOCAL h : handles) {
        const UINT size = LocalSize(h);
        c.sizes.push_back(size);
        const DecodeEntry* e = static_cast<DecodeEntry*>(LocalLock(h)) + 1;
        std::vector<uint32_t> entries;
        for (size_t i = 0; i + 1 < size / sizeof(DecodeEntry); ++i) {
            DecodeEntry x = e[i];
            if (x.operation > table_probe::OP_LINK_BASE && x.operation <= table_probe::OP_LINK_LAST) {
                auto at = std::find(handles.begin(), handles.end(), x.value);
                x.value = at == handles.end() ? 0xFFFF : (WORD)(at - handles.begin());
            }
            entries.push_back(x.operation | (uint32_t)x.bits << 8 | (uint32_t)x.value << 16);
        }
        c.tables.push_back(std::move(entries));
    }
    return c;
}

// A fixed block copies the fixed code's tables from an image made when the program is
// compiled: the copies must be the builder's tables for the fixed lengths, allocation for
// allocation and entry for entry.
TEST_F(InflateTest, FixedTablesFromTheImageAreTheBuildersTables) {
    using namespace table_probe;
    struct Code {
        const char* what;
        const BYTE* lengths;
        WORD n, s;
        const WORD *base, *extra;
        WORD bits;
        void (*put)(Chain&);
        const CodeOrder& order;
        size_t tables;
    } codes[] = {
        {"literals/lengths", kFixedLengths.literals, 288, 257, LengthBase, LengthExtra, 7,
         [](Chain& c) { kFixedLiterals.PutOnHeap(c); }, FixedCodeOrders().literals, 105},
        {"distances", kFixedLengths.distances, 30, 0, DistanceBase, DistanceExtra, 5,
         [](Chain& c) { kFixedDistances.PutOnHeap(c); }, FixedCodeOrders().distances, 1},
    };
    for (const Code& code : codes) {
        SCOPED_TRACE(code.what);
        Chain built, copied;
        CodeOrder order;
        WORD bits = code.bits;
        int before = w16::AllocationCount(w16::Heap::Local);
        WORD r = BuildDecodeTable(code.lengths, code.n, code.s, code.base, code.extra, &built, &bits, &order);
        int builtAllocations = w16::AllocationCount(w16::Heap::Local) - before;
        before = w16::AllocationCount(w16::Heap::Local);
        code.put(copied);
        EXPECT_EQ(w16::AllocationCount(w16::Heap::Local) - before, builtAllocations);
        EXPECT_EQ(r, code.n == 30 ? 1 : 0);
        EXPECT_EQ(bits, code.bits);

        ChainCopy a = CopyChain(built.handle), b = CopyChain(copied.handle);
        ASSERT_EQ(a.sizes.size(), code.tables);
        EXPECT_EQ(a.sizes, b.sizes);
        EXPECT_TRUE(a.tables == b.tables);
        EXPECT_EQ(copied.table, static_cast<DecodeEntry*>(LocalLock(copied.handle)) + 1);
        for (const auto& table : b.tables)
            for (uint32_t e : table) EXPECT_NE(e >> 16, 0xFFFFu) << "a link outside the chain";
        EXPECT_TRUE(std::equal(order.count, order.count + 16, code.order.count));
        EXPECT_TRUE(std::equal(order.symbols, order.symbols + code.n, code.order.symbols));
    }
}

// The heap runs out of handles: a fixed block fails at the table it cannot allocate, with the
// tables it made released, and decodes when there is room for all 106.
TEST_F(InflateTest, FixedBlockOnANearlyFullHeap) {
    std::vector<BYTE> data = SampleData(Kind::Text, 3000, 5);
    std::vector<BYTE> stream = ZlibDeflate(data, 6, Z_FIXED);
    std::vector<HLOCAL> fill;
    for (HLOCAL h; (h = LocalAlloc(LMEM_FIXED, 1)) != 0;) fill.push_back(h);
    ASSERT_GT(fill.size(), 1000u);
    size_t freed = 0;
    for (size_t room : {0, 1, 50, 104, 105, 106, 107}) {
        for (; freed < room; ++freed) LocalFree(fill[fill.size() - 1 - freed]);
        for (auto run : {RunInflate, RunInflatePlain}) {
            SCOPED_TRACE("room for " + std::to_string(room));
            const int live = w16::LiveBlocks(w16::Heap::Local);
            testing::internal::CaptureStderr();
            InflateResult r = run(stream, {});
            std::string log = testing::internal::GetCapturedStderr();
            EXPECT_EQ(w16::LiveBlocks(w16::Heap::Local), live);
            if (room < 106) {
                EXPECT_TRUE(r.threw);
                EXPECT_EQ(r.thrownCode, ABORT_FAILED);
                EXPECT_NE(log.find("text=\"not enough memory\""), std::string::npos) << log;
                EXPECT_EQ(r.allocations, (int)room + 1);
            } else {
                EXPECT_FALSE(r.threw);
                EXPECT_EQ(r.result, 0);
                EXPECT_TRUE(r.output == data);
            }
        }
    }
    for (size_t i = 0; i + freed < fill.size(); ++i) LocalFree(fill[i]);
}

TEST_F(InflateTest, DynamicBlockWithShortCodesUsesOneTablePerCode) {
    // Longest literal code 2 bits, one distance code: first levels of 4 and 2 entries.
    std::vector<int> lit(258, 0);
    lit['a'] = 2;
    lit['b'] = 2;
    lit[256] = 2;
    lit[257] = 2;
    BitWriter w;
    PutDynamicHeader(w, true, lit, {1});
    Code c(lit);
    c.Put(w, 'a');
    c.Put(w, 'b');
    c.Put(w, 257);    // length 3
    w.PutCode(0, 1);  // distance 1
    c.Put(w, 256);
    InflateResult r = RunInflate(w.Finish());
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.output, Bytes("abbbb"));
    EXPECT_EQ(r.allocations, 3);  // code lengths, literals/lengths, distances
}

TEST_F(InflateTest, FailedTableAllocationIsNotEnoughMemory) {
    std::vector<BYTE> fixed = ZlibDeflate(SampleData(Kind::Text, 3000), 6, Z_FIXED);
    std::vector<BYTE> dynamic = ZlibDeflate(SampleData(Kind::Mixed, 50000), 9, Z_DEFAULT_STRATEGY);
    struct Case {
        const char* what;
        const std::vector<BYTE>* stream;
        std::function<void()> fault;
    } cases[] = {
        {"first-level table of a fixed block", &fixed, [] { w16::FailNthAllocation(w16::Heap::Local, 1); }},
        {"a sub-table of a fixed block", &fixed, [] { w16::FailNthAllocation(w16::Heap::Local, 50); }},
        {"the fixed distance table", &fixed, [] { w16::FailNthAllocation(w16::Heap::Local, 106); }},
        {"the 512-entry table of a dynamic block", &dynamic,
         [] { w16::FailAllocationsOfSize(w16::Heap::Local, (512 + 1) * 4); }},
        {"the dynamic distance table", &dynamic, [] { w16::FailNthAllocation(w16::Heap::Local, 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.fault();
        testing::internal::CaptureStderr();
        InflateResult r = RunInflate(*c.stream);
        std::string log = testing::internal::GetCapturedStderr();
        w16::ClearAllocationFaults();
        EXPECT_TRUE(r.threw);
        EXPECT_EQ(r.thrownCode, ABORT_FAILED);
        EXPECT_NE(log.find("caption=\"Parvel Self-Extractor\" text=\"not enough memory\""), std::string::npos)
            << log;
        EXPECT_NE(log.find("icon=stop"), std::string::npos);
        EXPECT_EQ(w16::LiveBlocks(w16::Heap::Local), liveBefore_);
    }
}

TEST_F(InflateTest, UnwindingFromTheSinkReleasesTheBlocksTables) {
    std::vector<BYTE> data = SampleData(Kind::Mixed, 100000, 9);
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
        for (int at : {0, 1}) {
            InflateOptions o;
            o.onFlush = [at](WORD, int call) {
                if (call == at) Throw(&Sfx.RecoveryPoint, ABORT_FAILED);
            };
            InflateResult r = RunInflate(ZlibDeflate(data, 6, strategy), o);
            EXPECT_TRUE(r.threw);
            EXPECT_EQ(r.flushes.size(), (size_t)at);
            EXPECT_EQ(w16::LiveBlocks(w16::Heap::Local), liveBefore_);
        }
    }
}

// ---- Hand-made streams: the results ----

struct Made {
    const char* name;
    std::function<std::vector<BYTE>()> make;
    WORD result;
    const char* output;  // null: not compared (nothing is flushed on an error result)
};

std::vector<BYTE> StoredThen(const std::function<void(BitWriter&)>& more) {
    BitWriter w;
    more(w);
    return w.Finish();
}

// A complete literal/length code over a few symbols (two bits each) and given distances.
std::vector<int> FourSymbols(int a, int b, int c, int d, int size = 258) {
    std::vector<int> lit(size, 0);
    lit[a] = lit[b] = lit[c] = lit[d] = 2;
    return lit;
}

const Made kMade[] = {
    {"block type 3", [] { return StoredThen([](BitWriter& w) { PutBlockHeader(w, true, 3); }); }, 2, nullptr},
    {"block type 3 ends the stream before the next block",
     [] {
         return StoredThen([](BitWriter& w) {
             PutBlockHeader(w, false, 3);
             PutBlockHeader(w, true, 1);
             PutFixedSymbol(w, 256);
         });
     },
     2, nullptr},
    {"stored LEN and NLEN disagree",
     [] {
         return StoredThen([](BitWriter& w) {
             PutBlockHeader(w, true, 0);
             w.AlignToByte();
             w.Put(5, 16);
             w.Put(0xFFFB, 16);  // the complement of 4
             for (int i = 0; i < 5; ++i) w.PutByte('x');
         });
     },
     1, nullptr},
    {"stored LEN 0 is valid",
     [] {
         return StoredThen([](BitWriter& w) {
             PutBlockHeader(w, true, 0);
             w.AlignToByte();
             w.Put(0, 16);
             w.Put(0xFFFF, 16);
         });
     },
     0, ""},
    {"later copies refer back into stored bytes",
     [] {
         return StoredThen([](BitWriter& w) {
             PutBlockHeader(w, false, 0);
             w.AlignToByte();
             w.Put(3, 16);
             w.Put(0xFFFC, 16);
             w.PutByte('a');
             w.PutByte('b');
             w.PutByte('c');
             PutBlockHeader(w, true, 1);
             PutFixedSymbol(w, 258);  // length 4
             PutFixedDistance(w, 2);  // distance 3
             PutFixedSymbol(w, 256);
         });
     },
     0, "abcabca"},
    {"distance 1 and length 258 repeat the last byte",
     [] {
         return StoredThen([](BitWriter& w) {
             PutBlockHeader(w, true, 1);
             PutFixedSymbol(w, 'z');
             PutFixedSymbol(w, 285);
             PutFixedDistance(w, 0);
             PutFixedSymbol(w, 256);
         });
     },
     0, nullptr},
    {"fixed symbol 286",
     [] {
         return StoredThen([](BitWriter& w) {
             PutBlockHeader(w, true, 1);
             PutFixedSymbol(w, 286);
         });
     },
     1, nullptr},
    {"fixed symbol 287",
     [] {
         return StoredThen([](BitWriter& w) {
             PutBlockHeader(w, true, 1);
             PutFixedSymbol(w, 287);
         });
     },
     1, nullptr},
    {"fixed distance code 30",
     [] {
         return StoredThen([](BitWriter& w) {
             PutBlockHeader(w, true, 1);
             PutFixedSymbol(w, 'q');
             PutFixedSymbol(w, 257);
             PutFixedDistance(w, 30);
             PutFixedSymbol(w, 256);
         });
     },
     1, nullptr},
    {"fixed distance code 31",
     [] {
         return StoredThen([](BitWriter& w) {
             PutBlockHeader(w, true, 1);
             PutFixedSymbol(w, 'q');
             PutFixedSymbol(w, 257);
             PutFixedDistance(w, 31);
             PutFixedSymbol(w, 256);
         });
     },
     1, nullptr},
    {"HLIT 287",
     [] {
         return StoredThen(
             [](BitWriter& w) { PutDynamicHeader(w, true, 287, 1, StandardCodeLengthLengths(), {}); });
     },
     1, nullptr},
    {"HLIT 288",
     [] {
         return StoredThen(
             [](BitWriter& w) { PutDynamicHeader(w, true, 288, 1, StandardCodeLengthLengths(), {}); });
     },
     1, nullptr},
    {"HDIST 31",
     [] {
         return StoredThen(
             [](BitWriter& w) { PutDynamicHeader(w, true, 257, 31, StandardCodeLengthLengths(), {}); });
     },
     1, nullptr},
    {"HDIST 32",
     [] {
         return StoredThen(
             [](BitWriter& w) { PutDynamicHeader(w, true, 257, 32, StandardCodeLengthLengths(), {}); });
     },
     1, nullptr},
    {"incomplete code-length code",
     [] {
         return StoredThen([](BitWriter& w) {
             // Only lengths 0 and 2 can be sent; the block would be valid with them.
             std::array<int, 19> cl{};
             cl[0] = 2;
             cl[2] = 2;
             std::vector<int> all = FourSymbols('a', 'b', 256, 257);
             all.push_back(0);
             PutDynamicHeader(w, true, 258, 1, cl, PlainLengthSymbols(all));
             Code c(FourSymbols('a', 'b', 256, 257));
             c.Put(w, 'a');
             c.Put(w, 256);
         });
     },
     1, nullptr},
    {"over-subscribed code-length code",
     [] {
         return StoredThen([](BitWriter& w) {
             std::array<int, 19> cl{};
             cl[0] = cl[1] = cl[2] = 1;
             PutDynamicHeader(w, true, 257, 1, cl, {});
         });
     },
     2, nullptr},
    {"a repeat of the last length after a run of zeros repeats zeros",
     [] {
         std::vector<BYTE> stream = StoredThen([](BitWriter& w) {
             // 'a' and the end of block take one bit each: the code is complete only if the
             // six lengths repeated after the zeros of symbol 17 are zeros too.
             std::vector<LengthSymbol> s = {{18, 86}, {1}, {18, 127}, {17, 7}, {16, 3}, {17, 1}, {1}, {1}};
             PutDynamicHeader(w, true, 257, 1, StandardCodeLengthLengths(), s);
             w.PutCode(0, 1);  // 'a'
             w.PutCode(0, 1);  // 'a'
             w.PutCode(1, 1);  // end of block
         });
         stream.resize(stream.size() + 16);  // bytes after the stream: the chunk holds more
         return stream;
     },
     0, "aa"},
    {"code-length repeat past the last length",
     [] {
         return StoredThen([](BitWriter& w) {
             std::vector<LengthSymbol> s = {{18, 127}, {18, 127}, {18, 1}};  // 138 + 138 + 12 > 258
             PutDynamicHeader(w, true, 257, 1, StandardCodeLengthLengths(), s);
         });
     },
     1, nullptr},
    {"incomplete literal/length code",
     [] {
         return StoredThen([](BitWriter& w) {
             std::vector<int> lit(257, 0);
             lit['a'] = 2;
             lit[256] = 2;
             PutDynamicHeader(w, true, lit, {1});
             Code c(lit);
             c.Put(w, 'a');
             c.Put(w, 256);
         });
     },
     1, nullptr},
    {"over-subscribed literal/length code",
     [] {
         return StoredThen([](BitWriter& w) {
             std::vector<int> lit(257, 0);
             lit['a'] = lit['b'] = lit[256] = 1;
             PutDynamicHeader(w, true, lit, {1});
         });
     },
     2, nullptr},
    {"incomplete distance code",
     [] {
         return StoredThen([](BitWriter& w) {
             std::vector<int> lit = FourSymbols('a', 'b', 256, 257);
             PutDynamicHeader(w, true, lit, {2, 2, 0, 2});
             Code c(lit);
             c.Put(w, 'a');
             c.Put(w, 257);
             w.PutCode(0, 2);  // distance 1
             c.Put(w, 256);
         });
     },
     1, nullptr},
    {"over-subscribed distance code",
     [] {
         return StoredThen([](BitWriter& w) {
             PutDynamicHeader(w, true, FourSymbols('a', 'b', 256, 257), {1, 1, 1});
         });
     },
     2, nullptr},
    {"a single one-bit distance code is accepted",
     [] {
         return StoredThen([](BitWriter& w) {
             std::vector<int> lit = FourSymbols('a', 'b', 256, 257);
             PutDynamicHeader(w, true, lit, {0, 0, 1});  // distance 3 only
             Code c(lit);
             c.Put(w, 'a');
             c.Put(w, 'b');
             c.Put(w, 'a');
             c.Put(w, 257);
             w.PutCode(0, 1);
             c.Put(w, 256);
         });
     },
     0, "abaaba"},
    {"the free pattern of a one-code distance alphabet",
     [] {
         return StoredThen([](BitWriter& w) {
             std::vector<int> lit = FourSymbols('a', 'b', 256, 257);
             PutDynamicHeader(w, true, lit, {0, 0, 1});
             Code c(lit);
             c.Put(w, 'a');
             c.Put(w, 257);
             w.PutCode(1, 1);
             c.Put(w, 256);
         });
     },
     1, nullptr},
    {"no distance codes: literals only",
     [] {
         return StoredThen([](BitWriter& w) {
             std::vector<int> lit = FourSymbols('x', 'y', 'z', 256);
             PutDynamicHeader(w, true, lit, {0});
             Code c(lit);
             for (int s : {'x', 'y', 'z', 'z'}) c.Put(w, s);
             c.Put(w, 256);
         });
     },
     0, "xyzz"},
    {"no distance codes and a length symbol",
     [] {
         return StoredThen([](BitWriter& w) {
             std::vector<int> lit = FourSymbols('x', 'y', 256, 257);
             PutDynamicHeader(w, true, lit, {0});
             Code c(lit);
             c.Put(w, 'x');
             c.Put(w, 257);
             w.PutCode(0, 1);
             c.Put(w, 256);
         });
     },
     1, nullptr},
    {"no literal/length codes at all",
     [] {
         return StoredThen([](BitWriter& w) {
             PutDynamicHeader(w, true, std::vector<int>(257, 0), {0});
             w.Put(0, 16);
         });
     },
     1, nullptr},
    {"first code-length symbol 16 repeats length 0",
     [] {
         return StoredThen([](BitWriter& w) {
             std::vector<int> lit = FourSymbols(3, 'b', 256, 257);
             std::vector<LengthSymbol> s = {{16, 0}};  // lengths of symbols 0, 1, 2
             for (int i = 3; i < 258; ++i) s.push_back({lit[i], 0});
             s.push_back({1, 0});
             PutDynamicHeader(w, true, 258, 1, StandardCodeLengthLengths(), s);
             Code c(lit);
             c.Put(w, 3);
             c.Put(w, 'b');
             c.Put(w, 257);
             w.PutCode(0, 1);
             c.Put(w, 256);
         });
     },
     0,
     "\x03"
     "bbbb"},
    {"a zero run crosses from the literal lengths into the distance lengths",
     [] {
         return StoredThen([](BitWriter& w) {
             // Literal lengths: 'a' and 256 and 257 and 258 of two bits; then 258..265 and the
             // first distance length are zero through one run; distance 1 has one bit.
             std::vector<int> lit(266, 0);
             lit['a'] = lit[256] = lit[257] = lit[258] = 2;
             std::vector<LengthSymbol> s;
             for (int i = 0; i < 259; ++i) s.push_back({lit[i], 0});
             s.push_back({17, 5});  // 8 zeros: 259..265, then distance 0
             s.push_back({1, 0});   // distance 1: one bit
             PutDynamicHeader(w, true, 266, 2, StandardCodeLengthLengths(), s);
             Code c(lit);
             c.Put(w, 'a');
             c.Put(w, 'a');
             c.Put(w, 258);    // length 4
             w.PutCode(0, 1);  // distance 2
             c.Put(w, 256);
         });
     },
     0, "aaaaaa"},
    {"a distance before the start copies the window's old content",
     [] {
         return StoredThen([](BitWriter& w) {
             PutBlockHeader(w, true, 1);
             PutFixedSymbol(w, 'x');
             PutFixedSymbol(w, 257);  // length 3
             PutFixedDistance(w, 4);  // distance 5 or 6
             w.Put(0, 1);
             PutFixedSymbol(w, 256);
         });
     },
     0, nullptr},
};

void PrintTo(const Made& m, std::ostream* os) { *os << m.name; }

class MadeStreams : public InflateTest, public ::testing::WithParamInterface<Made> {};

TEST_P(MadeStreams, GiveTheirResult) {
    const Made& m = GetParam();
    InflateResult r = RunInflate(m.make());
    EXPECT_FALSE(r.threw);
    EXPECT_EQ(r.result, m.result);
    if (m.result != 0) { EXPECT_TRUE(r.flushes.empty()); }
    if (m.output) { EXPECT_EQ(r.output, Bytes(m.output)); }
}

INSTANTIATE_TEST_SUITE_P(Cases, MadeStreams, ::testing::ValuesIn(kMade), [](const auto& info) {
    std::string n;
    for (const char* p = info.param.name; *p; ++p) n += std::isalnum((unsigned char)*p) ? *p : '_';
    return n;
});

TEST_F(InflateTest, HeaderLimitsAreCheckedBeforeAnyTable) {
    for (int hlit : {287, 288}) {
        BitWriter w;
        PutDynamicHeader(w, true, hlit, 1, StandardCodeLengthLengths(), {});
        InflateResult r = RunInflate(w.Finish());
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.allocations, 0);
    }
}

TEST_F(InflateTest, LongRunOfOneByte) {
    InflateResult r = RunInflate(kMade[5].make());
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.output, std::vector<BYTE>(259, 'z'));
}

TEST_F(InflateTest, DistancesBeforeTheStartReadTheOldWindow) {
    // First stream leaves "hello" at the window's start; the second begins at 0 again and
    // copies from 32,767 bytes back, which is old content.
    BitWriter a;
    PutBlockHeader(a, true, 0);
    a.AlignToByte();
    a.Put(5, 16);
    a.Put(0xFFFA, 16);
    for (char c : std::string("hello")) a.PutByte((uint8_t)c);
    ASSERT_EQ(RunInflate(a.Finish()).output, Bytes("hello"));

    BitWriter b;
    PutBlockHeader(b, true, 1);
    PutFixedSymbol(b, 'A');
    PutFixedSymbol(b, 258);   // length 4
    PutFixedDistance(b, 29);  // 24577 + 13 extra bits
    b.Put(8191, 13);          // distance 32768
    PutFixedSymbol(b, 256);
    InflateResult r = RunInflate(b.Finish());
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.output, Bytes("Aello"));

    InflateResult z = RunInflate(kMade[std::size(kMade) - 1].make());
    EXPECT_EQ(z.result, 0);
    ASSERT_EQ(z.output.size(), 4u);
    EXPECT_EQ(z.output[0], 'x');
}

// ---- Damaged and cut-off streams ----

TEST_F(InflateTest, StreamCutAnywhereStopsWithAnError) {
    std::vector<BYTE> data = SampleData(Kind::Mixed, 40000, 5);
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
        for (int level : {0, 6}) {
            std::vector<BYTE> stream = ZlibDeflate(data, level, strategy);
            for (size_t cut = 0; cut < stream.size(); cut += 1 + cut / 8) {
                SCOPED_TRACE("cut at " + std::to_string(cut));
                std::vector<BYTE> part(stream.begin(), stream.begin() + cut);
                InflateResult r = RunInflate(part);
                EXPECT_NE(r.result, 0);
                EXPECT_LE(r.output.size(), data.size());
                EXPECT_EQ(r.bytesRead, part.size());
                // What was handed on is a prefix of the data.
                EXPECT_TRUE(std::equal(r.output.begin(), r.output.end(), data.begin()));
            }
        }
    }
}

TEST_F(InflateTest, StreamWithoutAFinalBlockStops) {
    // Non-final empty stored blocks forever would be decoded without end on repeated input.
    BitWriter w;
    PutBlockHeader(w, false, 0);
    w.AlignToByte();
    w.Put(0, 16);
    w.Put(0xFFFF, 16);
    InflateResult r = RunInflate(w.Finish());
    EXPECT_EQ(r.result, 1);
    InflateResult empty = RunInflate({});
    EXPECT_EQ(empty.result, 1);
}

TEST_F(InflateTest, DamagedStreamsNeverRunAway) {
    std::vector<BYTE> data = SampleData(Kind::Text, 30000, 11);
    std::vector<BYTE> good = ZlibDeflate(data, 9, Z_DEFAULT_STRATEGY);
    std::mt19937 rng(42);
    for (int i = 0; i < 300; ++i) {
        std::vector<BYTE> bad = good;
        int flips = 1 + (int)(rng() % 4);
        for (int f = 0; f < flips; ++f) bad[rng() % bad.size()] ^= (BYTE)(1u << (rng() % 8));
        InflateResult r = RunInflate(bad);
        EXPECT_FALSE(r.threw);
        EXPECT_LE(r.result, 2);
        // A valid-looking result of a damaged stream is left to the entry's CRC; either way
        // the output is bounded by what the input bits can describe.
        EXPECT_LE(r.output.size(), bad.size() * 8 * 258);
    }
}

// ---- Through the program's in-memory mode ----

TEST_F(InflateTest, InMemoryDecodeFillsTheDestination) {
    std::vector<BYTE> data = SampleData(Kind::Text, 3000, 2);
    std::vector<BYTE> stream = ZlibDeflate(data, 9, Z_DEFAULT_STRATEGY);
    std::vector<BYTE> out(data.size());
    Sfx.EntryBytesLeft = 12345;  // a skipped entry's size left over from a run
    InflateInMemory(stream.data(), (WORD)stream.size(), out.data(), (WORD)out.size(), 0, 0);
    EXPECT_EQ(out, data);
    EXPECT_EQ(Sfx.EntryBytesLeft, 12345u);
    EXPECT_EQ(Sfx.InMemory, 0);
    EXPECT_EQ(Sfx.InputCursor, nullptr);
    EXPECT_EQ(Sfx.OutputCursor, nullptr);
}

TEST_F(InflateTest, InMemoryOutputIsCutAtTheDestinationsEnd) {
    std::vector<BYTE> data = SampleData(Kind::Mixed, 50000, 4);
    std::vector<BYTE> stream = ZlibDeflate(data, 6, Z_DEFAULT_STRATEGY);
    ASSERT_LT(stream.size(), 65535u);
    // An exact-size heap vector: a write past its end would be caught.
    std::vector<BYTE> out(1000);
    InflateInMemory(stream.data(), (WORD)stream.size(), out.data(), (WORD)out.size(), 0, 0);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));

    // Without a stated size, the output block's own size bounds it.
    HLOCAL block = LocalAlloc(LPTR, 600);
    BYTE* p = static_cast<BYTE*>(LocalLock(block));
    InflateInMemory(stream.data(), (WORD)stream.size(), p, 0, block);
    EXPECT_TRUE(std::equal(p, p + 600, data.begin()));
    LocalFree(block);
}

TEST_F(InflateTest, InMemoryFatalErrorReleasesTheWorkBlocks) {
    std::vector<BYTE> stream = ZlibDeflate(SampleData(Kind::Text, 2000), 6, Z_FIXED);
    HLOCAL in = LocalAlloc(LPTR, (UINT)stream.size());
    HLOCAL out = LocalAlloc(LPTR, 2000);
    std::memcpy(LocalLock(in), stream.data(), stream.size());
    w16::FailNthAllocation(w16::Heap::Local, 1);
    testing::internal::CaptureStderr();
    int code = CatchCall(&Sfx.RecoveryPoint, [&] {
        InflateInMemory(static_cast<BYTE*>(LocalLock(in)), (WORD)stream.size(),
                        static_cast<BYTE*>(LocalLock(out)), in, out);
    });
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, ABORT_FAILED);
    EXPECT_NE(log.find("not enough memory"), std::string::npos);
    EXPECT_EQ(LocalSize(in), 0u);  // both released by the fatal error
    EXPECT_EQ(LocalSize(out), 0u);
    EXPECT_EQ(Sfx.DecodeInputBlock, 0);
    EXPECT_EQ(Sfx.InMemory, 0);
}

// ---- The fast path against the byte-at-a-time path ----

// Both must agree on everything the rest of the program can see: result, bytes handed on,
// the FlushWindow calls, the table allocations, the chunks read and any unwinding.
// Both start from the same old window content, which damaged streams may copy from.
void ExpectSameAsPlain(const std::vector<BYTE>& stream, const InflateOptions& options = {}) {
    std::vector<BYTE> window(Sfx.SlideWindow, Sfx.SlideWindow + 32768);
    InflateResult fast = RunInflate(stream, options);
    std::vector<BYTE> fastWindow(Sfx.SlideWindow, Sfx.SlideWindow + 32768);
    std::memcpy(Sfx.SlideWindow, window.data(), window.size());
    InflateResult plain = RunInflatePlain(stream, options);
    // The window as left is what the next stream's far distances read.
    ASSERT_TRUE(std::equal(fastWindow.begin(), fastWindow.end(), Sfx.SlideWindow));
    ASSERT_EQ(fast.result, plain.result);
    ASSERT_EQ(fast.threw, plain.threw);
    ASSERT_EQ(fast.thrownCode, plain.thrownCode);
    ASSERT_TRUE(fast.output == plain.output);
    ASSERT_EQ(fast.flushes, plain.flushes);
    ASSERT_EQ(fast.allocations, plain.allocations);
    ASSERT_EQ(fast.chunks, plain.chunks);
}

std::vector<WORD> RandomChunks(std::mt19937& rng) {
    std::vector<WORD> c;
    for (int i = 0; i < 64; ++i) c.push_back((WORD)(1 + rng() % (rng() % 2 ? 2048 : 24)));
    c.push_back(2048);
    return c;
}

// In 2,048-byte chunks, then in chunks of random sizes.
void ExpectSameAsPlainInTwoChunkings(const std::vector<BYTE>& stream, std::mt19937& rng) {
    ExpectSameAsPlain(stream);
    InflateOptions o;
    o.chunks = RandomChunks(rng);
    ExpectSameAsPlain(stream, o);
}

TEST_F(InflateTest, FastPathAgreesOnRealStreams) {
    std::mt19937 rng(1);
    for (Kind kind : {Kind::Text, Kind::Mixed, Kind::Random, Kind::Runs}) {
        for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) {
            for (int level : {0, 1, 6, 9}) {
                SCOPED_TRACE("kind " + std::to_string((int)kind) + " strategy " + std::to_string(strategy) +
                             " level " + std::to_string(level));
                std::vector<BYTE> stream =
                    ZlibDeflate(SampleData(kind, 70000, (uint32_t)level), level, strategy);
                ExpectSameAsPlainInTwoChunkings(stream, rng);
            }
        }
    }
    // The hand-made streams, each at every chunking.
    for (const Made& m : kMade) {
        SCOPED_TRACE(m.name);
        ExpectSameAsPlain(m.make());
        InflateOptions o;
        o.chunks = {1};
        ExpectSameAsPlain(m.make(), o);
    }
}

// Matches that overlap their own output: every short distance, with lengths round the
// word sizes the copies use, over several window turns so that copies meet the window's end.
TEST_F(InflateTest, FastPathAgreesOnShortDistances) {
    std::mt19937 rng(3);
    std::vector<BYTE> data;
    while (data.size() < 150000) {
        const size_t period = 1 + rng() % 20, length = 3 + rng() % 40;
        for (size_t i = 0; i < period; ++i) data.push_back((BYTE)rng());
        for (size_t i = 0; i < length; ++i) data.push_back(data[data.size() - period]);
    }
    for (int level : {1, 9}) {
        SCOPED_TRACE("level " + std::to_string(level));
        std::vector<BYTE> stream = ZlibDeflate(data, level, Z_DEFAULT_STRATEGY);
        InflateResult fast = RunInflate(stream);
        ASSERT_EQ(fast.result, 0);
        ASSERT_TRUE(fast.output == data);
        ExpectSameAsPlainInTwoChunkings(stream, rng);
    }
}

// The first length of each length symbol (257 on) and the first distance of each distance code.
const int kLengthBases[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                              31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const int kDistanceBases[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
// The extra bits after length symbol 257 + i and after distance code j.
int LengthExtraBits(int i) { return i == 28 ? 0 : (i < 8 ? 0 : (i - 4) / 4); }
int DistanceExtraBits(int j) { return j < 4 ? 0 : (j - 2) / 2; }

// A length and distance in the fixed code.
void PutFixedMatch(BitWriter& w, int length, int distance) {
    int i = 28;
    while (kLengthBases[i] > length) --i;
    PutFixedSymbol(w, 257 + i);
    w.Put((uint32_t)(length - kLengthBases[i]), LengthExtraBits(i));
    int j = 29;
    while (kDistanceBases[j] > distance) --j;
    PutFixedDistance(w, j);
    w.Put((uint32_t)(distance - kDistanceBases[j]), DistanceExtraBits(j));
}

// Fixed blocks of short matches, whose copies may write past their end, mixed with matches
// from the far end of the window, which read the slots just past the output; the first
// window is filled with literals. Runs until `expected` holds `size` bytes.
void PutFarAndShortMatches(BitWriter& w, std::vector<BYTE>& expected, size_t size, std::mt19937& rng) {
    auto literal = [&](BYTE c) {
        PutFixedSymbol(w, c);
        expected.push_back(c);
    };
    if (expected.empty()) {
        PutBlockHeader(w, false, 1);
        while (expected.size() < 32768) literal((BYTE)rng());
        PutFixedSymbol(w, 256);
    }
    while (expected.size() < size) {
        PutBlockHeader(w, false, 1);
        for (int token = 0; token < 2000; ++token) {
            const unsigned kind = rng() % 8;
            if (kind < 2) {
                for (int n = 1 + (int)(rng() % 4); n > 0; --n) literal((BYTE)rng());
                continue;
            }
            const int length = kind < 6 ? 3 + (int)(rng() % 38) : 3 + (int)(rng() % 256);
            const int distance = kind < 6 ? 1 + (int)(rng() % 40) : 32768 - (int)(rng() % 80);
            PutFixedMatch(w, length, distance);
            for (int i = 0; i < length; ++i) expected.push_back(expected[expected.size() - distance]);
        }
        PutFixedSymbol(w, 256);
    }
}

// A stored block of `n` random bytes.
void PutStored(BitWriter& w, std::vector<BYTE>& expected, int n, std::mt19937& rng) {
    PutBlockHeader(w, false, 0);
    w.AlignToByte();
    w.Put((uint32_t)n, 16);
    w.Put((uint32_t)(~n & 0xFFFF), 16);
    for (int i = 0; i < n; ++i) {
        const BYTE c = (BYTE)rng();
        w.PutByte(c);
        expected.push_back(c);
    }
}

std::vector<BYTE> FinishStream(BitWriter& w) {
    PutBlockHeader(w, true, 1);
    PutFixedSymbol(w, 256);
    return w.Finish();
}

// Over several window turns.
TEST_F(InflateTest, FastPathAgreesOnFarDistancesAfterShortMatches) {
    std::mt19937 rng(4);
    std::vector<BYTE> expected;
    BitWriter w;
    PutFarAndShortMatches(w, expected, 200000, rng);
    const std::vector<BYTE> stream = FinishStream(w);
    InflateResult fast = RunInflate(stream);
    ASSERT_EQ(fast.result, 0);
    ASSERT_TRUE(fast.output == expected);
    ExpectSameAsPlainInTwoChunkings(stream, rng);
}

// The fast path keeps copies of the slots ahead of the output from one run to the next.
// Here the output goes once round the whole window on the byte-at-a-time path between two
// runs (a stored block, or input in single bytes), so that the next run begins within the
// slots copied in the run before, whose content has changed since.
TEST_F(InflateTest, FastPathAgreesWhenTheWindowChangedSinceItsLastRun) {
    std::mt19937 rng(5);
    for (int stored : {32768 - 40, 32768, 32768 + 700, 32768 + 1900}) {
        SCOPED_TRACE("stored block of " + std::to_string(stored));
        std::vector<BYTE> expected;
        BitWriter w;
        PutFarAndShortMatches(w, expected, 40000, rng);
        PutStored(w, expected, stored, rng);
        PutFarAndShortMatches(w, expected, expected.size() + 40000, rng);
        const std::vector<BYTE> stream = FinishStream(w);
        InflateResult fast = RunInflate(stream);
        ASSERT_EQ(fast.result, 0);
        ASSERT_TRUE(fast.output == expected);
        ExpectSameAsPlain(stream);
    }
    // A block of 36,000 literals between matches: its input comes first in big chunks, up
    // to a cut some 3,000 literals in, then in single bytes to the block's end, so that
    // the window has gone round once when the fast path is back. The window's end is met
    // by a literal, or within a match.
    for (bool matchAtTheEnd : {false, true}) {
        SCOPED_TRACE(matchAtTheEnd ? "a match at the window's end" : "a literal at the window's end");
        std::vector<BYTE> expected;
        BitWriter w;
        PutFarAndShortMatches(w, expected, 50000, rng);
        PutBlockHeader(w, false, 1);
        const size_t literalsFrom = w.Size();
        for (int i = 0; i < 36000; ++i) {
            if (matchAtTheEnd && expected.size() % 32768 == 32768 - 100) {
                PutFixedMatch(w, 258, 1);
                expected.insert(expected.end(), 258, expected.back());
            }
            const BYTE c = (BYTE)rng();
            PutFixedSymbol(w, c);
            expected.push_back(c);
        }
        PutFixedSymbol(w, 256);
        const size_t literalsTo = w.Size();
        PutFarAndShortMatches(w, expected, expected.size() + 40000, rng);
        const std::vector<BYTE> stream = FinishStream(w);
        ASSERT_TRUE(RunInflate(stream).output == expected);
        for (size_t cut = literalsFrom + 2400; cut < literalsFrom + 4400; cut += 200) {
            SCOPED_TRACE("single bytes from " + std::to_string(cut));
            InflateOptions o;
            o.chunks.assign(cut / 2048, 2048);
            if (cut % 2048) o.chunks.push_back((WORD)(cut % 2048));
            o.chunks.resize(o.chunks.size() + (literalsTo + 4 - cut), 1);
            o.chunks.push_back(2048);
            ExpectSameAsPlain(stream, o);
        }
    }
    // A stream begins with none of those copies, whatever the window held when the last
    // stream ended: here it is filled anew in between, and the next stream's first run of
    // the fast path begins where the last one's copies were.
    auto literals = [&](int n) {
        BitWriter w;
        PutBlockHeader(w, true, 1);
        for (int i = 0; i < n; ++i) PutFixedSymbol(w, 'a' + i % 26);
        PutFixedSymbol(w, 256);
        return w.Finish();
    };
    ASSERT_EQ(RunInflate(literals(100)).result, 0);
    std::memset(Sfx.SlideWindow, 0x55, 32768);
    InflateOptions o;
    o.chunks.assign(150, 1);
    o.chunks.push_back(2048);
    ExpectSameAsPlain(literals(1000), o);
}

TEST_F(InflateTest, FastPathAgreesOnDamagedAndFuzzedStreams) {
    std::mt19937 rng(2);
    std::vector<std::vector<BYTE>> seeds;
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_RLE})
        seeds.push_back(ZlibDeflate(SampleData(Kind::Mixed, 40000, 3), 9, strategy));
    seeds.push_back(ZlibDeflate(SampleData(Kind::Mixed, 40000, 3), 0, Z_DEFAULT_STRATEGY));  // stored blocks
    for (int i = 0; i < 1500; ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        std::vector<BYTE> s = seeds[rng() % seeds.size()];
        switch (rng() % 4) {
            case 0:  // flipped bits
                for (int f = 1 + (int)(rng() % 6); f > 0; --f)
                    s[rng() % s.size()] ^= (BYTE)(1u << (rng() % 8));
                break;
            case 1:  // cut short
                s.resize(rng() % s.size());
                break;
            case 2:  // a run of random bytes laid over it
                for (size_t at = rng() % s.size(), n = 1 + rng() % 64; n > 0 && at < s.size(); --n, ++at)
                    s[at] = (BYTE)rng();
                break;
            default:  // random bytes altogether
                s.assign(1 + rng() % 3000, 0);
                for (BYTE& b : s) b = (BYTE)rng();
        }
        InflateOptions o;
        if (rng() % 2) o.chunks = RandomChunks(rng);
        ExpectSameAsPlain(s, o);
    }
}

TEST_F(InflateTest, FastPathAgreesWhenAllocationsFailOrTheSinkUnwinds) {
    std::vector<BYTE> dynamic = ZlibDeflate(SampleData(Kind::Mixed, 120000, 8), 9, Z_DEFAULT_STRATEGY);
    std::vector<BYTE> fixed = ZlibDeflate(SampleData(Kind::Text, 60000, 8), 6, Z_FIXED);
    for (const std::vector<BYTE>* stream : {&dynamic, &fixed}) {
        for (int n : {1, 2, 3, 5, 40, 107, 300}) {
            SCOPED_TRACE("allocation " + std::to_string(n));
            testing::internal::CaptureStderr();
            w16::FailNthAllocation(w16::Heap::Local, n);
            InflateResult fast = RunInflate(*stream);
            w16::ClearAllocationFaults();
            w16::FailNthAllocation(w16::Heap::Local, n);
            InflateResult plain = RunInflatePlain(*stream);  // valid streams: no old content read
            w16::ClearAllocationFaults();
            testing::internal::GetCapturedStderr();
            EXPECT_EQ(fast.threw, plain.threw);
            EXPECT_EQ(fast.allocations, plain.allocations);
            EXPECT_TRUE(fast.output == plain.output);
            EXPECT_EQ(fast.flushes, plain.flushes);
        }
        for (int at : {0, 1, 2}) {
            InflateOptions o;
            o.onFlush = [at](WORD, int call) {
                if (call == at) Throw(&Sfx.RecoveryPoint, ABORT_FAILED);
            };
            ExpectSameAsPlain(*stream, o);
        }
    }
}

// A dynamic block whose codes run to 15 bits: length codes and distance codes longer than
// the fast path's first-level tables, so that both are decoded through their sub-tables,
// with every extra-bit count, over several window turns.
TEST_F(InflateTest, FastPathAgreesOnCodesThatNeedSubTables) {
    // Literals 10 bits, end of block 2, lengths 257-269 from 3 to 15 bits, 270 15, 271 5, the
    // rest 6; sixteen distance codes of 1 to 15 bits (two of 15), spread over the 30.
    std::vector<int> literalLengths(286, 10);
    literalLengths[256] = 2;
    for (int i = 0; i <= 12; ++i) literalLengths[257 + i] = 3 + i;
    literalLengths[270] = 15;
    literalLengths[271] = 5;
    for (int i = 272; i < 286; ++i) literalLengths[i] = 6;
    std::mt19937 rng(9);
    std::vector<int> order(30);
    for (int i = 0; i < 30; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<int> distanceLengths(30, 0);
    for (int i = 0; i < 16; ++i) distanceLengths[order[i]] = i < 14 ? 1 + i : 15;
    const Code literals(literalLengths), distances(distanceLengths);
    BitWriter w;
    PutDynamicHeader(w, true, literalLengths, distanceLengths);
    std::vector<BYTE> expected;
    while (expected.size() < 150000) {
        if (expected.size() < 64 || rng() % 3 == 0) {
            const int literal = (int)(rng() % 256);
            literals.Put(w, literal);
            expected.push_back((BYTE)literal);
            continue;
        }
        const int i = (int)(rng() % 29);
        const int lengthExtra = LengthExtraBits(i);
        const int lengthBits = (int)(rng() & ((1u << lengthExtra) - 1));
        int j;
        do j = order[rng() % 16];
        while (kDistanceBases[j] > (int)expected.size());
        const int distanceExtra = DistanceExtraBits(j);
        int distanceBits = (int)(rng() & ((1u << distanceExtra) - 1));
        if (kDistanceBases[j] + distanceBits > (int)expected.size())
            distanceBits = (int)expected.size() - kDistanceBases[j];
        literals.Put(w, 257 + i);
        w.Put((uint32_t)lengthBits, lengthExtra);
        distances.Put(w, j);
        w.Put((uint32_t)distanceBits, distanceExtra);
        const size_t distance = (size_t)(kDistanceBases[j] + distanceBits);
        for (int n = kLengthBases[i] + lengthBits; n > 0; --n)
            expected.push_back(expected[expected.size() - distance]);
    }
    literals.Put(w, 256);
    const std::vector<BYTE> stream = w.Finish();
    InflateResult fast = RunInflate(stream);
    ASSERT_EQ(fast.result, 0);
    ASSERT_TRUE(fast.output == expected);
    ExpectSameAsPlainInTwoChunkings(stream, rng);
}

}  // namespace
