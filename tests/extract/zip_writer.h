// Hand-made ZIP archives and self-extracting files for the engine's tests: every field can be
// set, so that damaged and unusual records can be written as easily as ordinary ones.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace enginetest {

struct ZipEntry {
    ZipEntry(std::string n = "", std::string d = "") : name(std::move(n)), data(std::move(d)) {}
    std::string name;
    std::string data;         // the entry's uncompressed bytes
    uint16_t method = 8;      // 0 stored, 8 deflated (by zlib), other values as given
    uint16_t flags = 0;       // bit 0 and bit 3 are added by `password` and `descriptor`
    uint16_t time = 0x7A3C;   // 15:17:56
    uint16_t date = 0x5A8F;   // 2025-04-15
    std::string password;     // not empty: traditional encryption under it
    bool descriptor = false;  // bit 3, and a 16-byte descriptor (with signature) behind the data
    bool descriptorWithoutSignature = false;  // bit 3, and a 12-byte descriptor
    std::string extra;                        // the local header's extra field
    bool rawGiven = false;                    // `raw` is the stored (compressed) data, taken as it is
    std::string raw;
    bool badCrc = false;     // the stored CRC-32 differs from the data's
    bool sizeGiven = false;  // `compressedSize` replaces the real one in the header
    uint32_t compressedSize = 0;
    bool dataAfterDirectory = false;  // keep `data` for a name ending in a slash
};

struct ZipOptions {
    std::string prefix;       // bytes before the first local header (e.g. "PK00")
    std::string comment;      // the end record's comment
    std::string trailer;      // bytes behind the end record
    std::string centralName;  // not empty: the name every central record carries
};

struct BuiltZip {
    std::string bytes;
    uint32_t endRecordOffset = 0;  // within `bytes`
    uint32_t centralOffset = 0;    // within `bytes`
    uint32_t totalSize = 0;        // sum of the uncompressed sizes
};

BuiltZip BuildZip(const std::vector<ZipEntry>& entries, const ZipOptions& options = {});

// Raw Deflate (no wrapper) of `data` by zlib.
std::string Deflate(const std::string& data, int level = 9);
// The settings block: the strings, each with its terminator, deflated.
std::string SettingsBlock(const std::vector<std::string>& strings);
uint32_t Crc32(const std::string& data);

// A self-extracting file: a stub with a copy of the header record, the settings block and
// the archive. Fills the program's loaded record with the same fields.
struct SelfImage {
    std::string stubFill = std::string(300, '\x90');  // stub bytes around the record
    uint32_t recordAt = 64;                           // offset of the record in the stub
    std::string settings;                             // the settings block as stored (empty: none)
    uint16_t flags = 0;
    bool stubCrc = true;   // compute StubCrc (else 0)
    bool endCheck = true;  // set EndRecordOffset (else 0)
};
// Returns the file's bytes and sets TheSfxHeader to the record the file carries.
std::string MakeSelf(const SelfImage& image, const BuiltZip& zip);

}  // namespace enginetest
