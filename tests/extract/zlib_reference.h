// Reference streams and data for the decoder tests: zlib's raw deflate and inflate, and
// sample data of several kinds.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace decodertest {

// Compresses in one call to raw Deflate with a 32K window. The level, strategy and memLevel go
// straight to zlib, so the same data can yield differently built streams.
inline std::vector<uint8_t> ZlibDeflate(const std::vector<uint8_t>& data, int level, int strategy,
                                        int memLevel = 8) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, memLevel, strategy) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::vector<uint8_t> out(deflateBound(&z, data.size()) + 64);
    z.next_in = const_cast<uint8_t*>(data.data());
    z.avail_in = (uInt)data.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    int rc = deflate(&z, Z_FINISH);
    // Comes before the check so that zlib's state is released on failure too; total_out stays
    // readable in z.
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    return out;
}

// zlib's verdict on a raw stream: the decoded bytes, and whether the stream was complete.
inline bool ZlibInflate(const std::vector<uint8_t>& stream, std::vector<uint8_t>* out) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) throw std::runtime_error("inflateInit2");
    out->clear();
    uint8_t buf[16384];
    z.next_in = const_cast<uint8_t*>(stream.data());
    z.avail_in = (uInt)stream.size();
    int rc;
    // A full buffer can mean that output is still waiting though the input is used up, so the loop
    // goes on in that case. A truncated stream ends it with room to spare, or with Z_BUF_ERROR
    // when nothing can advance.
    do {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        // Done whatever rc says, so bytes decoded before an error are kept.
        out->insert(out->end(), buf, buf + (sizeof buf - z.avail_out));
    } while (rc == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
    inflateEnd(&z);
    // Input left over behind the final block does not change the verdict.
    return rc == Z_STREAM_END;
}

enum class Kind { Text, Random, Mixed, Runs };

// Text-like data (many matches at all distances), random bytes, a mixture of both in
// segments, and long runs of a few byte values.
inline std::vector<uint8_t> SampleData(Kind kind, size_t size, uint32_t seed = 1) {
    // The standard fixes this generator's sequence, and % is used instead of a library
    // distribution, so a seed gives repeatable data.
    std::mt19937 rng(seed);
    std::vector<uint8_t> d;
    d.reserve(size);
    static const char* const words[] = {"the ",   "window ",  "decoder ", "of ",     "a ",        "stream ",
                                        "table ", "\n",       "code ",    "length ", "distance ", "zip ",
                                        "block ", "Deflate ", "entry ",   "1995 ",   "; ",        "bits "};
    switch (kind) {
        case Kind::Text:
            while (d.size() < size) {
                const char* w = words[rng() % (sizeof words / sizeof *words)];
                for (const char* p = w; *p && d.size() < size; ++p) d.push_back((uint8_t)*p);
            }
            break;
        case Kind::Random:
            while (d.size() < size) d.push_back((uint8_t)rng());
            break;
        case Kind::Mixed:
            while (d.size() < size) {
                size_t n = 1 + rng() % 3000;
                bool random = rng() % 3 == 0;
                // Past 40000 bytes, about a quarter of the bytes in non-random segments are copied
                // from 32753 to 32768 back, the far end of Deflate's window. At size 40001 the
                // source index is 7233 to 7248; the threshold keeps it from falling below zero.
                for (size_t i = 0; i < n && d.size() < size; ++i) {
                    if (random)
                        d.push_back((uint8_t)rng());
                    else if (d.size() > 40000 && rng() % 4 == 0)
                        d.push_back(d[d.size() - 32768 + (rng() % 16)]);  // far matches
                    else
                        d.push_back((uint8_t) "abcdefgh"[rng() % 8]);
                }
            }
            break;
        case Kind::Runs:
            while (d.size() < size) {
                uint8_t b = (uint8_t)(rng() % 4);
                // Neighbouring runs can draw the same value and merge, so a run may exceed 700
                // bytes.
                size_t n = 1 + rng() % 700;
                for (size_t i = 0; i < n && d.size() < size; ++i) d.push_back(b);
            }
            break;
    }
    return d;
}

}  // namespace decodertest
