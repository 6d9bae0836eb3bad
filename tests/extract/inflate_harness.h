// Test harness for the decoder: runs Inflate over a stream held in memory, handed out in
// chunks of chosen sizes (as the archive reads would), and records every FlushWindow call.
// The decoder is compiled here against this scripted source and sink, so that its calls can
// be observed one by one.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "common/sfx.h"

namespace decodertest {

struct InflateResult {
    WORD result = 0;
    std::vector<BYTE> output;   // the bytes handed on, in order
    std::vector<WORD> flushes;  // the count of every FlushWindow call
    size_t bytesRead = 0;       // input bytes delivered to the decoder
    size_t chunks = 0;          // chunks asked for (each a read of the archive)
    int allocations = 0;        // local-heap allocations attempted
    bool threw = false;         // a W16Throw passed through the decoder
    int thrownCode = 0;
};

struct InflateOptions {
    std::vector<WORD> chunks = {2048};  // chunk sizes in turn (the last one repeats)
    // Called before each FlushWindow is recorded; may throw to test an unwinding.
    std::function<void(WORD count, int call)> onFlush;
};

// The decoder as the program has it.
InflateResult RunInflate(const std::vector<BYTE>& stream, const InflateOptions& options = {});
// The same decoder built without its fast path: every symbol byte at a time.
InflateResult RunInflatePlain(const std::vector<BYTE>& stream, const InflateOptions& options = {});

// Sets up the state an Inflate needs (window, buffers, text table); every test calls it.
void ResetEngine();

}  // namespace decodertest
