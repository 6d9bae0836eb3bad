// sfx_floor_decode: how long libdeflate takes to decode every Deflate entry of a ZIP file
// from memory, the decoding half of the whole-extraction floor (bench/run.py adds the time
// of copying the extracted tree).
//
// usage: sfx_floor_decode ARCHIVE.zip
//
// The whole archive is read into memory and its central directory walked. A first pass
// decodes every entry and checks its size and CRC-32 (not timed; it also brings the input
// and the output buffer into memory); a second pass decodes them again into the same buffer
// and only that pass is timed. Stored entries take no decoding and are only counted.
// Prints one line: "entries N deflated D stored S bytes B seconds T"; exits 1 on an archive
// it cannot read or an entry that does not decode to its size and CRC.
#include <libdeflate.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

struct Entry {
    size_t dataAt = 0;
    uint32_t packed = 0, size = 0, crc = 0;
    uint16_t method = 0;
};

uint16_t Le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return (uint32_t)Le16(p) | (uint32_t)Le16(p + 2) << 16; }

int Fail(const char* what) {
    std::fprintf(stderr, "sfx_floor_decode: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return Fail("usage: sfx_floor_decode ARCHIVE.zip");
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) return Fail("cannot open the archive");
    std::vector<uint8_t> zip((std::istreambuf_iterator<char>(in)), {});
    const size_t n = zip.size();

    // The end record: its signature in the last 64 KiB + 22 bytes, searched from the end.
    size_t end = n;
    const size_t lowest = n > 65557 ? n - 65557 : 0;
    for (size_t at = n >= 22 ? n - 21 : 0; at-- > lowest;)
        if (Le32(&zip[at]) == 0x06054b50u) {
            end = at;
            break;
        }
    if (end == n) return Fail("no end record");
    const uint16_t count = Le16(&zip[end + 10]);
    const uint32_t dirSize = Le32(&zip[end + 12]), dirAt = Le32(&zip[end + 16]);
    if (dirAt == 0xFFFFFFFFu || count == 0xFFFF) return Fail("ZIP64 archives are not read");
    if ((uint64_t)dirAt + dirSize > end) return Fail("the central directory lies outside the file");

    std::vector<Entry> entries;
    size_t at = dirAt, largest = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (at + 46 > end || Le32(&zip[at]) != 0x02014b50u) return Fail("damaged central directory");
        Entry e;
        e.method = Le16(&zip[at + 10]);
        e.crc = Le32(&zip[at + 16]);
        e.packed = Le32(&zip[at + 20]);
        e.size = Le32(&zip[at + 24]);
        const size_t local = Le32(&zip[at + 42]);
        at += 46 + Le16(&zip[at + 28]) + Le16(&zip[at + 30]) + Le16(&zip[at + 32]);
        if (local + 30 > n || Le32(&zip[local]) != 0x04034b50u) return Fail("damaged local header");
        e.dataAt = local + 30 + Le16(&zip[local + 26]) + Le16(&zip[local + 28]);
        if (e.dataAt + e.packed > n) return Fail("an entry's data run past the end of the file");
        if (e.method != 0 && e.method != 8) return Fail("an entry is neither stored nor deflated");
        if (e.size > largest) largest = e.size;
        entries.push_back(e);
    }

    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::vector<uint8_t> out(largest + 1);
    size_t deflated = 0, stored = 0;
    uint64_t bytes = 0;
    for (const Entry& e : entries) {
        if (e.method == 0) {
            ++stored;
            continue;
        }
        size_t got = 0;
        if (libdeflate_deflate_decompress(d, &zip[e.dataAt], e.packed, out.data(), out.size(), &got) !=
                LIBDEFLATE_SUCCESS ||
            got != e.size || libdeflate_crc32(0, out.data(), got) != e.crc) {
            libdeflate_free_decompressor(d);
            return Fail("an entry does not decode to its size and CRC-32");
        }
        ++deflated;
        bytes += got;
    }

    size_t got = 0;
    bool ok = true;
    const auto t0 = std::chrono::steady_clock::now();
    for (const Entry& e : entries)
        if (e.method == 8)
            ok &= libdeflate_deflate_decompress(d, &zip[e.dataAt], e.packed, out.data(), out.size(), &got) ==
                  LIBDEFLATE_SUCCESS;
    const auto t1 = std::chrono::steady_clock::now();
    libdeflate_free_decompressor(d);
    if (!ok) return Fail("a decode failed on the timed pass");
    std::printf("entries %zu deflated %zu stored %zu bytes %llu seconds %.6f\n", entries.size(), deflated,
                stored, (unsigned long long)bytes, std::chrono::duration<double>(t1 - t0).count());
    return 0;
}
