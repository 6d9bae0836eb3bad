// The decoder compiled against a scripted byte source and a recording window sink.
#include "extract/inflate_harness.h"

#include <cstring>
#include <memory>

#include "extract/extract.h"
#include "platform/machine.h"
#include "ui/ui.h"

namespace decodertest {
namespace {

// Runs two builds of one decoder over a stream held in memory and gathers what each does. Run
// points g_feed at the stream, the options and a result, then calls the decoder. The decoder pulls
// input through FeedByte and hands output to RecordFlush. Both work on the global Sfx and g_feed,
// so runs cannot overlap, and ResetEngine must have set up the window first.
struct Feed {
    const std::vector<BYTE>* stream = nullptr;
    size_t handedOut = 0;  // bytes of the stream given out in chunks so far
    const InflateOptions* options = nullptr;
    size_t chunkIndex = 0;
    std::unique_ptr<BYTE[]> chunk;  // exactly the size of the chunk, so overreads show
    InflateResult* result = nullptr;
    int flushCalls = 0;
} g_feed;

WORD FeedByte(WORD* dst) {
    if (Sfx.InputLeft == 0) {
        const std::vector<BYTE>& s = *g_feed.stream;
        // At the end of the stream *dst is left as it was and the return is 0 instead of 8.
        if (g_feed.handedOut >= s.size()) return 0;
        const std::vector<WORD>& sizes = g_feed.options->chunks;
        // The last size repeats: {2, 3} gives chunks of 2, 3, 3 and so on. The list must not be
        // empty.
        WORD n = sizes[g_feed.chunkIndex < sizes.size() ? g_feed.chunkIndex : sizes.size() - 1];
        ++g_feed.chunkIndex;
        // A chunk of no bytes would leave nothing for the read below.
        if (n == 0) n = 1;
        if (n > s.size() - g_feed.handedOut) n = (WORD)(s.size() - g_feed.handedOut);
        g_feed.chunk.reset(new BYTE[n]);
        std::memcpy(g_feed.chunk.get(), s.data() + g_feed.handedOut, n);
        g_feed.handedOut += n;
        Sfx.InputCursor = g_feed.chunk.get();
        Sfx.InputLeft = n;
    }
    *dst = *Sfx.InputCursor++;
    --Sfx.InputLeft;
    return 8;
}

void RecordFlush(WORD count) {
    // Counted before the hook runs, and recorded after it: a throw at call 1 leaves just flush 0
    // in the result.
    int call = g_feed.flushCalls++;
    if (g_feed.options->onFlush) g_feed.options->onFlush(count, call);
    g_feed.result->flushes.push_back(count);
    g_feed.result->output.insert(g_feed.result->output.end(), Sfx.SlideWindow, Sfx.SlideWindow + count);
}

}  // namespace
}  // namespace decodertest

// The decoder twice over the scripted source and the recording sink (inflate_template.h
// says what an instance is given): as the program has it, and without its fast loop.
namespace probe_program {
WORD NextInputByte(WORD* dst) { return decodertest::FeedByte(dst); }
void FlushWindow(WORD count) { decodertest::RecordFlush(count); }
}  // namespace probe_program
#define SFX_INFLATE_NAMESPACE probe_program
#define SFX_INFLATE_FAST_PATH 1
#include "extract/inflate_template.h"

namespace probe_plain {
WORD NextInputByte(WORD* dst) { return decodertest::FeedByte(dst); }
void FlushWindow(WORD count) { decodertest::RecordFlush(count); }
}  // namespace probe_plain
#define SFX_INFLATE_NAMESPACE probe_plain
#define SFX_INFLATE_FAST_PATH 0
#include "extract/inflate_template.h"

namespace decodertest {

void ResetEngine() {
    w16::ResetMachine();
    ResetSfxState();
    BuildCrcTable();
    // LPTR zero-fills the block, so copies from before the first output read known bytes.
    Sfx.SlideWindowBlock = LocalAlloc(LPTR, 32776);
    Sfx.InputBufferBlock = LocalAlloc(LPTR, 2068);
    Sfx.OutputBufferBlock = LocalAlloc(LPTR, 2068);
    Sfx.SlideWindow = static_cast<BYTE*>(LocalLock(Sfx.SlideWindowBlock));
    Sfx.InputBuffer = static_cast<BYTE*>(LocalLock(Sfx.InputBufferBlock));
    Sfx.OutputBuffer = static_cast<BYTE*>(LocalLock(Sfx.OutputBufferBlock));
    Sfx.MessageScratch = static_cast<char*>(GlobalLock(GlobalAlloc(GPTR, 500)));
    DecodeTextTable();
}

namespace {

InflateResult Run(WORD (*inflate)(), const std::vector<BYTE>& stream, const InflateOptions& options) {
    InflateResult r;
    g_feed = Feed{};
    g_feed.stream = &stream;
    g_feed.options = &options;
    g_feed.result = &r;
    // With nothing left over, the first FeedByte fetches a chunk of this stream.
    Sfx.InputLeft = 0;
    Sfx.InputCursor = nullptr;
    int before = w16::AllocationCount(w16::Heap::Local);
    try {
        r.result = inflate();
    } catch (const W16Throw& t) {
        // result stays 0 here, so callers must look at threw too; the figures below are still
        // filled in.
        r.threw = true;
        r.thrownCode = t.code;
    }
    r.allocations = w16::AllocationCount(w16::Heap::Local) - before;
    // Must precede the clearing of InputLeft: two chunks of 2048 with 1000 bytes unread give 4096
    // - 1000 = 3096.
    r.bytesRead = g_feed.handedOut - Sfx.InputLeft;
    r.chunks = g_feed.chunkIndex;
    Sfx.InputLeft = 0;
    Sfx.InputCursor = nullptr;
    g_feed.chunk.reset();
    return r;
}

}  // namespace

InflateResult RunInflate(const std::vector<BYTE>& stream, const InflateOptions& options) {
    return Run(probe_program::Inflate, stream, options);
}

// Run leaves the window's old content in place, so a comparison with RunInflate may need it
// restored in between.
InflateResult RunInflatePlain(const std::vector<BYTE>& stream, const InflateOptions& options) {
    return Run(probe_plain::Inflate, stream, options);
}

}  // namespace decodertest
