// sfx_inprocess_bench: the engine's decoder and CRC-32 against zlib and libdeflate.
//
// The data are files of this machine: headers under /usr/include (text) and its largest
// shared library (binary), each deflated by zlib at level 9 as `zip -9` does. Our decoder
// runs as the program runs it: input in 2,048-byte chunks copied into a buffer, output
// through the 32 KiB window and FlushWindow into memory. zlib and libdeflate get the whole
// input and a whole output buffer at once, their best case. After the benchmarks a table
// of throughput ratios (ours / theirs) is printed, then the ratios of the fastest of 20
// decodes each, taken in turns (--alternating=N for another number, 0 for none).
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "extract/extract.h"
#include "platform/machine.h"

namespace fs = std::filesystem;

namespace {

struct Feed {
    const std::vector<BYTE>* stream = nullptr;
    size_t at = 0;
    BYTE chunk[2068];
} g_feed;

// The input side as RefillInput has it, with memory in place of the archive file.
WORD ChunkedByte(WORD* dst) {
    if (Sfx.InputLeft == 0) {
        size_t left = g_feed.stream->size() - g_feed.at;
        if (left == 0) return 0;
        WORD n = (WORD)std::min<size_t>(left, 2048);
        std::memcpy(g_feed.chunk, g_feed.stream->data() + g_feed.at, n);
        g_feed.at += n;
        Sfx.InputCursor = g_feed.chunk;
        Sfx.InputLeft = n;
    }
    *dst = *Sfx.InputCursor++;
    --Sfx.InputLeft;
    return 8;
}

}  // namespace

// The program's decoder, and the same built without its fast path, over the chunked input.
namespace bench_fast {
WORD NextInputByte(WORD* dst) { return ChunkedByte(dst); }
}  // namespace bench_fast
#define SFX_INFLATE_NAMESPACE bench_fast
#define SFX_INFLATE_FAST_PATH 1
#include "extract/inflate_template.h"
namespace bench_plain {
WORD NextInputByte(WORD* dst) { return ChunkedByte(dst); }
}  // namespace bench_plain
#define SFX_INFLATE_NAMESPACE bench_plain
#define SFX_INFLATE_FAST_PATH 0
#include "extract/inflate_template.h"

namespace {

struct Sample {
    std::string name;
    std::vector<BYTE> data, stream;
};

std::vector<BYTE> Deflate(const std::vector<BYTE>& data, int level) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<BYTE> out(deflateBound(&z, data.size()));
    z.next_in = const_cast<BYTE*>(data.data());
    z.avail_in = (uInt)data.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::vector<BYTE> Headers(size_t limit) {
    std::vector<BYTE> d;
    std::error_code ec;
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator("/usr/include", ec); it != fs::end(it); it.increment(ec))
        if (it->is_regular_file(ec)) files.push_back(it->path());
    std::sort(files.begin(), files.end());
    for (const fs::path& p : files) {
        std::ifstream in(p, std::ios::binary);
        d.insert(d.end(), std::istreambuf_iterator<char>(in), {});
        if (d.size() >= limit) break;
    }
    d.resize(std::min(d.size(), limit));
    return d;
}

std::vector<BYTE> LargestLibrary(size_t limit) {
    fs::path best;
    uintmax_t bestSize = 0;
    std::error_code ec;
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu", "/usr/lib"}) {
        for (auto it = fs::directory_iterator(dir, ec); it != fs::end(it); it.increment(ec)) {
            if (!it->is_regular_file(ec) || it->path().string().find(".so") == std::string::npos) continue;
            uintmax_t s = it->file_size(ec);
            if (s > bestSize && s <= 64u << 20) best = it->path(), bestSize = s;
        }
    }
    std::ifstream in(best, std::ios::binary);
    std::vector<BYTE> d(std::istreambuf_iterator<char>(in), {});
    d.resize(std::min(d.size(), limit));
    return d;
}

std::vector<Sample>& Samples() {
    static std::vector<Sample> s = [] {
        std::vector<Sample> v;
        v.push_back({"headers-9", Headers(16u << 20), {}});
        v.push_back({"library-9", LargestLibrary(16u << 20), {}});
        v.push_back({"headers-1", v[0].data, {}});
        v[0].stream = Deflate(v[0].data, 9);
        v[1].stream = Deflate(v[1].data, 9);
        v[2].stream = Deflate(v[2].data, 1);
        return v;
    }();
    return s;
}

void SetUpEngine() {
    static bool done = false;
    if (done) return;
    done = true;
    w16::ResetMachine();
    ResetSfxState();
    BuildCrcTable();
    Sfx.SlideWindowBlock = LocalAlloc(LPTR, 32776);
    Sfx.SlideWindow = static_cast<BYTE*>(LocalLock(Sfx.SlideWindowBlock));
}

// One decode of the sample into out (at least 32 KiB longer than the data); false when it
// fails.
template <WORD (*InflateFn)()>
bool DecodeOurs(const Sample& s, std::vector<BYTE>& out) {
    g_feed.stream = &s.stream;
    g_feed.at = 0;
    Sfx.InputLeft = 0;
    Sfx.OutputCursor = out.data();
    Sfx.OutputCount = 0;
    Sfx.InMemory = 1;
    WORD r = InflateFn();
    Sfx.InMemory = 0;
    return r == 0 && (size_t)(Sfx.OutputCursor - out.data()) == s.data.size();
}

bool DecodeZlib(const Sample& s, std::vector<BYTE>& out) {
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<BYTE*>(s.stream.data());
    z.avail_in = (uInt)s.stream.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    bool ok = inflate(&z, Z_FINISH) == Z_STREAM_END;
    inflateEnd(&z);
    return ok;
}

bool DecodeLibdeflate(libdeflate_decompressor* d, const Sample& s, std::vector<BYTE>& out) {
    size_t got = 0;
    return libdeflate_deflate_decompress(d, s.stream.data(), s.stream.size(), out.data(), out.size(), &got) ==
               LIBDEFLATE_SUCCESS &&
           got == s.data.size();
}

template <WORD (*InflateFn)()>
void Ours(benchmark::State& state, const Sample* s) {
    SetUpEngine();
    std::vector<BYTE> out(s->data.size() + 32768);
    for (auto _ : state) {
        if (!DecodeOurs<InflateFn>(*s, out)) state.SkipWithError("bad decode");
        benchmark::DoNotOptimize(out.data());
    }
    if (std::memcmp(out.data(), s->data.data(), s->data.size()) != 0) state.SkipWithError("wrong output");
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)s->data.size());
}

void Zlib(benchmark::State& state, const Sample* s) {
    std::vector<BYTE> out(s->data.size() + 32768);
    for (auto _ : state) {
        if (!DecodeZlib(*s, out)) state.SkipWithError("zlib failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)s->data.size());
}

void Libdeflate(benchmark::State& state, const Sample* s) {
    std::vector<BYTE> out(s->data.size() + 32768);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        if (!DecodeLibdeflate(d, *s, out)) state.SkipWithError("libdeflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)s->data.size());
}

// The three decoders one after the other, round after round, each decode timed alone, over
// the same stream into the same buffer; the fastest decode of each is what the machine gives
// when nothing else takes it, and a slow spell falls on all three alike.
void PrintAlternatingRatios(int rounds) {
    SetUpEngine();
    std::printf("\nAlternating decodes, the fastest of %d each (ours / theirs, higher is better):\n", rounds);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (const Sample& s : Samples()) {
        std::vector<BYTE> out(s.data.size() + 32768);
        double best[3] = {1e30, 1e30, 1e30};
        bool ok = true;
        for (int r = 0; r < rounds && ok; ++r) {
            auto t0 = std::chrono::steady_clock::now();
            ok = DecodeOurs<bench_fast::Inflate>(s, out);
            auto t1 = std::chrono::steady_clock::now();
            ok = DecodeZlib(s, out) && ok;
            auto t2 = std::chrono::steady_clock::now();
            ok = DecodeLibdeflate(d, s, out) && ok;
            auto t3 = std::chrono::steady_clock::now();
            best[0] = std::min(best[0], std::chrono::duration<double>(t1 - t0).count());
            best[1] = std::min(best[1], std::chrono::duration<double>(t2 - t1).count());
            best[2] = std::min(best[2], std::chrono::duration<double>(t3 - t2).count());
        }
        if (!ok) {
            std::printf("  %s: a decode failed\n", s.name.c_str());
            continue;
        }
        std::printf(
            "  %-10s ours %6.2f ms   / zlib %5.2f (target >= 2.0)   / libdeflate %5.2f (target >= 0.7)\n",
            s.name.c_str(), best[0] * 1e3, best[1] / best[0], best[2] / best[0]);
    }
    libdeflate_free_decompressor(d);
}

// The CRC over 16 MiB, in the pieces the program uses (2,048 bytes) and the largest (65,535).
std::vector<BYTE>& CrcData() {
    static std::vector<BYTE> d = Samples()[1].data;
    return d;
}

void OursCrc(benchmark::State& state) {
    SetUpEngine();
    const std::vector<BYTE>& d = CrcData();
    size_t piece = (size_t)state.range(0);
    for (auto _ : state) {
        Sfx.RunningCrc = 0xFFFFFFFFu;
        for (size_t at = 0; at < d.size(); at += piece)
            UpdateCrc(d.data() + at, (WORD)std::min(piece, d.size() - at));
        benchmark::DoNotOptimize(Sfx.RunningCrc);
    }
    if (~Sfx.RunningCrc != (DWORD)crc32(0, d.data(), (uInt)d.size())) state.SkipWithError("wrong CRC");
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)d.size());
}

void ZlibCrc(benchmark::State& state) {
    const std::vector<BYTE>& d = CrcData();
    size_t piece = (size_t)state.range(0);
    uLong crc = 0;
    for (auto _ : state) {
        crc = 0;
        for (size_t at = 0; at < d.size(); at += piece)
            crc = crc32(crc, d.data() + at, (uInt)std::min(piece, d.size() - at));
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)d.size());
}

// The largest of the repetitions' values (shown as "max": the longest time, and for a
// throughput that of the fastest repetition).
double Largest(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}

// Keeps each benchmark's throughput for the table of ratios: the median of its repetitions
// and that of the fastest one when there are several (--benchmark_repetitions), else its
// one run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            auto it = r.counters.find("bytes_per_second");
            if (it == r.counters.end() || r.error_occurred) continue;
            if (r.run_type == Run::RT_Iteration)
                runRate[r.run_name.str()] = it->second;
            else if (r.aggregate_name == "median")
                medianRate[r.run_name.str()] = it->second;
            else if (r.aggregate_name == "max")
                bestRate[r.run_name.str()] = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    static const double* Find(const std::map<std::string, double>& rates, const std::string& name) {
        auto it = rates.find(name);
        return it != rates.end() ? &it->second : nullptr;
    }
    const double* Rate(const std::string& name) const {
        const double* m = Find(medianRate, name);
        return m ? m : Find(runRate, name);
    }
    std::map<std::string, double> runRate, medianRate, bestRate;
};

void PrintRatio(const RatioReporter& rep, const std::string& ours, const std::string& theirs,
                const char* target) {
    const double *a = rep.Rate(ours), *b = rep.Rate(theirs);
    if (!a || !b) return;
    std::printf("  %-32s / %-32s %6.2f", ours.c_str(), theirs.c_str(), *a / *b);
    const double *fa = RatioReporter::Find(rep.bestRate, ours),
                 *fb = RatioReporter::Find(rep.bestRate, theirs);
    if (fa && fb) std::printf("   of the fastest %4.2f", *fa / *fb);
    std::printf("   (target %s)\n", target);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<benchmark::internal::Benchmark*> all;
    for (const Sample& s : Samples()) {
        std::printf("%s: %zu bytes, deflated to %zu\n", s.name.c_str(), s.data.size(), s.stream.size());
        all.push_back(
            benchmark::RegisterBenchmark(("ours/" + s.name).c_str(), Ours<bench_fast::Inflate>, &s));
        all.push_back(
            benchmark::RegisterBenchmark(("ours-plain/" + s.name).c_str(), Ours<bench_plain::Inflate>, &s));
        all.push_back(benchmark::RegisterBenchmark(("zlib/" + s.name).c_str(), Zlib, &s));
        all.push_back(benchmark::RegisterBenchmark(("libdeflate/" + s.name).c_str(), Libdeflate, &s));
    }
    all.push_back(benchmark::RegisterBenchmark("ours/crc32", OursCrc)->Arg(2048)->Arg(65535));
    all.push_back(benchmark::RegisterBenchmark("zlib/crc32", ZlibCrc)->Arg(2048)->Arg(65535));
    for (benchmark::internal::Benchmark* b : all)
        b->Unit(benchmark::kMillisecond)->ComputeStatistics("max", Largest);
    benchmark::Initialize(&argc, argv);
    int rounds = 20;  // --alternating=N: rounds of the alternating decodes (0: none)
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--alternating=", 14) == 0) rounds = std::atoi(argv[i] + 14);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nThroughput ratios, ours / theirs (higher is better):\n");
    for (const Sample& s : Samples()) {
        PrintRatio(reporter, "ours/" + s.name, "zlib/" + s.name, ">= 2.0");
        PrintRatio(reporter, "ours/" + s.name, "libdeflate/" + s.name, ">= 0.7");
        PrintRatio(reporter, "ours/" + s.name, "ours-plain/" + s.name, "fast path / plain path");
    }
    for (const char* piece : {"2048", "65535"})
        PrintRatio(reporter, std::string("ours/crc32/") + piece, std::string("zlib/crc32/") + piece,
                   ">= 0.8");
    if (rounds > 0) PrintAlternatingRatios(rounds);
    benchmark::Shutdown();
    return 0;
}
