// The decoder in its in-memory mode, as start-up uses it for the settings and the texts.
// Input: two bytes (little-endian) giving the destination's size, then the raw Deflate data.
// The data and the destination are host blocks of exactly their sizes, so that reading past
// the data or writing past the destination is caught. Where zlib decodes the same data as a
// complete stream, the destination must hold the start of zlib's output, and nothing past
// the end of that output may have been written.
#include <cstring>
#include <memory>
#include <string>

#include "extract/extract.h"
#include "harness.h"
#include "platform/machine.h"

namespace {
const BYTE kUntouched = 0xA5;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    WORD outputSize = (WORD)(data[0] | (data[1] << 8));
    data += 2, size -= 2;
    if (size > 0xFFFF) size = 0xFFFF;

    std::unique_ptr<BYTE[]> input(new BYTE[size ? size : 1]);
    if (size) std::memcpy(input.get(), data, size);
    std::unique_ptr<BYTE[]> output(new BYTE[outputSize]);
    std::memset(output.get(), kUntouched, outputSize);

    auto machine = fuzz::FreshMachine();
    int blocksBefore = -1;
    int code = CatchCall(&Sfx.RecoveryPoint, [&] {
        AllocIoBuffers();
        blocksBefore = w16::LiveBlocks(w16::Heap::Local);
        InflateInMemory(input.get(), (WORD)size, output.get(), outputSize, 0, 0);
    });
    if (Sfx.InMemory || Sfx.InputCursor || Sfx.OutputCursor) fuzz::Finding("the in-memory mode was not left");
    std::string expected;
    bool valid = fuzz::ReferenceInflate(data, size, 1u << 24, &expected);
    // Damaged data may end in a fatal error (a code too long for a table the heap can give:
    // "not enough memory"); a stream that zlib decodes never does.
    if (code != 0) {
        if (valid) fuzz::Finding("decoding a valid stream unwound with %d", code);
        return 0;
    }
    // Every decode table lives for one block and is released at its end, whatever the result.
    if (w16::LiveBlocks(w16::Heap::Local) != blocksBefore)
        fuzz::Finding("%d local blocks left behind by the decoder",
                      w16::LiveBlocks(w16::Heap::Local) - blocksBefore);

    if (valid) {
        size_t compared = expected.size() < outputSize ? expected.size() : outputSize;
        if (std::memcmp(output.get(), expected.data(), compared) != 0) {
            size_t at = 0;
            while (output[at] == (BYTE)expected[at]) ++at;
            fuzz::Finding("decoded output differs from zlib's at byte %zu of %zu", at, expected.size());
        }
        for (size_t i = compared; i < outputSize; ++i)
            if (output[i] != kUntouched)
                fuzz::Finding("byte %zu written past the end of the decoded output (%zu bytes)", i,
                              expected.size());
    }
    return 0;
}
