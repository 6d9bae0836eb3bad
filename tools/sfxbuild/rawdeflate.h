// Raw Deflate streams (no zlib or gzip wrapper) through zlib. Header-only, shared by the
// text generator and the builder.
#pragma once
#include <zlib.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace rawdeflate {

// Compresses `in` as one raw Deflate stream; nullopt when zlib fails.
inline std::optional<std::string> Deflate(std::string_view in, int level) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
    std::string out(deflateBound(&z, in.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    int rc = Z_OK;
    // Fed in slices, so that sizes beyond what one uInt counts work as well.
    size_t inLeft = in.size(), outLeft = out.size();
    while (rc == Z_OK) {
        uInt inChunk = uInt(std::min<size_t>(inLeft, 1u << 30));
        uInt outChunk = uInt(std::min<size_t>(outLeft, 1u << 30));
        z.avail_in = inChunk;
        z.avail_out = outChunk;
        rc = deflate(&z, inLeft == inChunk ? Z_FINISH : Z_NO_FLUSH);
        inLeft -= inChunk - z.avail_in;
        outLeft -= outChunk - z.avail_out;
        if (rc == Z_BUF_ERROR && outChunk > 0) rc = Z_OK;
    }
    deflateEnd(&z);
    if (rc != Z_STREAM_END) return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

// Decodes one raw Deflate stream of a small block; nullopt when the stream is damaged or
// yields more than `capacity` bytes.
inline std::optional<std::string> Inflate(std::string_view in, size_t capacity) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
    std::string out(capacity + 1, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    int rc = inflate(&z, Z_FINISH);
    size_t produced = z.total_out;
    inflateEnd(&z);
    if (rc != Z_STREAM_END || produced > capacity) return std::nullopt;
    out.resize(produced);
    return out;
}

}  // namespace rawdeflate
