// The builder's shared pieces: errors, little-endian fields, the ZIP records it writes and
// the output file.
#pragma once
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/le.h"
#include "host.h"

namespace sfxbuild {

// A refusal or failure; the message is shown as "sfxbuild: <message>".
struct BuildError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Little-endian fields, as every number in the ZIP records and the header record is.
using le::Get16;
using le::Get32;
using le::Put16;
using le::Put32;
using le::Set16;
using le::Set32;

// General-purpose flag bits the builder looks at.
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagDescriptor = 0x0008;
constexpr uint16_t kFlagStrongEncryption = 0x0040;
constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint16_t kFlagMaskedHeaders = 0x2000;

// One entry as the output archive carries it.
struct ZipEntry {
    uint16_t versionMadeBy = 0x0014;  // MS-DOS, 2.0
    uint16_t versionNeeded = 20;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t time = 0, date = 0;
    uint32_t crc = 0, compressedSize = 0, size = 0;
    std::string name;  // as stored (code page 437 unless flag bit 11 says UTF-8)
    std::string localExtra, centralExtra, comment;
    uint16_t internalAttributes = 0;
    uint32_t externalAttributes = 0;
    uint32_t localOffset = 0;  // absolute offset in the output, filled when written
};

// The output: a file written at absolute offsets; the archive part is written through
// ArchiveWriter, which counts from `archiveStart`.
class OutputFile {
public:
    explicit OutputFile(host::File& file) : file_(file) {}
    void WriteAt(uint64_t offset, const void* data, size_t size);

private:
    host::File& file_;
};

// Writes the ZIP part of a self-extractor: local headers with the real CRC-32 and sizes,
// the data, a 16-byte descriptor (with its signature) behind the data of every entry whose
// flag bit 3 is set, then the central directory and the end record.
class ArchiveWriter {
public:
    ArchiveWriter(OutputFile& out, uint64_t archiveStart) : out_(out), pos_(archiveStart) {}
    void BeginEntry(const ZipEntry& e);
    void WriteData(const void* data, size_t size);
    void EndEntry();
    // Writes the central directory and the end record; returns the end record's offset.
    uint32_t Finish(const std::string& comment);
    uint64_t TotalSize() const { return totalSize_; }
    bool AnyEncrypted() const { return anyEncrypted_; }

private:
    void Emit(const void* data, size_t size);
    OutputFile& out_;
    uint64_t pos_;
    uint64_t dataLeft_ = 0;
    std::vector<ZipEntry> entries_;
    uint64_t totalSize_ = 0;
    bool anyEncrypted_ = false;
};

// Rewrites the ZIP file at `path` into `w`; returns the archive comment to keep.
std::string RewriteZip(const std::string& path, bool renameBadNames, ArchiveWriter& w);

// Zips the folder at `path` into `w`; with a non-empty password every file entry is
// encrypted with the traditional ZIP cipher under it (bytes as given).
// Files whose identity is in `leaveOut` (the output and its temporary file) are not packed.
using host::FileIds;
void ZipFolder(const std::string& path, const std::string& password, bool renameBadNames,
               const FileIds& leaveOut, ArchiveWriter& w);

// Entry names on their way into the archive (names.cpp).

// A byte of a name that is not part of a valid UTF-8 sequence is held as kRawByte + byte.
constexpr char32_t kRawByte = 0x110000;

// Decodes a stored name: as UTF-8 (bytes outside valid sequences kept raw) or code page 437.
std::u32string DecodeName(const std::string& bytes, bool utf8);

struct NamedEntry {
    std::u32string source;            // the name as the input gives it, '/'-separated
    bool backslashSeparates = false;  // '\' separates folders too (ZIP input)
    bool isDir = false;               // out: the name ends with a separator
    std::string oem;                  // out: the name to store, code page 437
};

// Settles the stored name of every entry, in order: each must come back from the
// self-extractor exactly as given and be the only one of its name when case is ignored.
// Otherwise throws one BuildError naming the offenders (prefixed by `where`), or, with
// `rename`, replaces each bad character by '_', numbers the later of clashing names and
// prints every rename on stderr.
void SettleNames(std::vector<NamedEntry>& entries, bool rename, const std::string& where);

// Longest entry name the self-extractor can hold.
constexpr size_t kMaxEntryName = 260;

// Raw Deflate at `level`; throws BuildError when the compressor fails.
std::string RawDeflate(const std::string& in, int level);

// The whole of a file, `what` naming it in messages; a file of 4 GiB or more is refused.
std::string ReadWholeFile(const std::string& path, const std::string& what);

}  // namespace sfxbuild
