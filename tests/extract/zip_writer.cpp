/*
 * Builds ZIP archives and self-extracting files in memory for the engine tests. BuildZip writes
 * each entry's local record while it collects the matching central record on the side, then
 * appends the central directory and the end record. MakeSelf puts a stub and the settings in front
 * of such an archive, using the offsets BuildZip returned. It also copies the finished header
 * record into the global TheSfxHeader, so the loaded record belongs to the file made last.
 */
#include "extract/zip_writer.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

#include "common/sfx.h"

namespace enginetest {
namespace {

// Appends the low 16 bits, low byte first: 0x5A8F becomes 8F 5A. Higher bits are dropped, so a
// length of 65536 would be written as 0.
void Put16(std::string& out, uint32_t v) {
    out += (char)(v & 0xFF);
    out += (char)((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// The traditional ZIP cipher, written here from its published description so that the tests
// do not check the engine against itself.
struct Cipher {
    uint32_t k0 = 0x12345678, k1 = 0x23456789, k2 = 0x34567890;
    // zlib's crc32 inverts the value on entry and on return. The two inversions here cancel those
    // and leave the bare CRC step the cipher needs.
    static uint32_t CrcStep(uint32_t crc, uint8_t c) { return ~(uint32_t)crc32(~crc & 0xFFFFFFFFu, &c, 1); }
    explicit Cipher(const std::string& password) {
        for (unsigned char c : password) Update(c);
    }
    void Update(uint8_t plain) {
        k0 = CrcStep(k0, plain);
        k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
        k2 = CrcStep(k2, (uint8_t)(k1 >> 24));
    }
    // Reads k2 and changes no key, so Update must follow before the next byte is enciphered.
    uint8_t Stream() const {
        uint16_t t = (uint16_t)((k2 & 0xFFFF) | 2);
        return (uint8_t)(((uint32_t)t * (t ^ 1)) >> 8);
    }
    std::string Encrypt(const std::string& plain) {
        std::string out = plain;
        for (char& c : out) {
            // The keys advance on the plain byte, so it is saved before the cipher byte replaces
            // it.
            uint8_t p = (uint8_t)c;
            c = (char)(p ^ Stream());
            Update(p);
        }
        return out;
    }
};

}  // namespace

uint32_t Crc32(const std::string& data) {
    return (uint32_t)crc32(0, (const Bytef*)data.data(), (uInt)data.size());
}

std::string Deflate(const std::string& data, int level) {
    z_stream z{};
    // Negative window bits select raw Deflate, without zlib's header and checksum, as ZIP entries
    // hold it.
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound leaves room to finish in a single call, so any result but Z_STREAM_END is an
    // error.
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = (Bytef*)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = (Bytef*)out.data();
    z.avail_out = (uInt)out.size();
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string SettingsBlock(const std::vector<std::string>& strings) {
    std::string plain;
    for (const std::string& s : strings) {
        plain += s;
        plain += '\0';
    }
    return Deflate(plain);
}

BuiltZip BuildZip(const std::vector<ZipEntry>& entries, const ZipOptions& options) {
    BuiltZip zip;
    std::string& out = zip.bytes;
    std::string central;
    out += options.prefix;
    uint16_t count = 0;
    for (const ZipEntry& e : entries) {
        bool directory = !e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\');
        std::string data = directory && !e.dataAfterDirectory ? std::string() : e.data;
        // Only the lowest bit flips, so the encryption check byte, taken from the top eight bits,
        // is the same with or without badCrc.
        uint32_t crc = Crc32(data) ^ (e.badCrc ? 1u : 0u);
        bool noData = directory && !e.dataAfterDirectory;
        // Given raw bytes replace only what is stored: the CRC and the uncompressed size still
        // come from data.
        std::string stored = noData ? "" : e.rawGiven ? e.raw : e.method == 8 ? Deflate(data) : data;
        uint16_t flags = e.flags;
        if (e.descriptor || e.descriptorWithoutSignature) flags |= 0x0008;
        if (!e.password.empty()) {
            flags |= 0x0001;
            Cipher cipher(e.password);
            // Eleven fixed bytes and a check byte make the 12-byte encryption header. With bit 3
            // set the check byte is the high byte of the time (0x7A for 0x7A3C), otherwise the top
            // byte of the CRC. The header counts towards the compressed size.
            std::string header = "\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA\xBB";
            header += (char)((flags & 0x0008) ? (e.time >> 8) : (crc >> 24));
            stored = cipher.Encrypt(header + stored);
        }
        uint32_t csize = e.sizeGiven ? e.compressedSize : (uint32_t)stored.size();
        // Taken before the header is appended and counted from the start of the bytes: behind the
        // prefix "PK00" the first entry's offset is 4.
        uint32_t offset = (uint32_t)out.size();

        // The 22 bytes that the local and central records share. The CRC and sizes are filled in
        // even when a descriptor follows.
        std::string fixed;
        Put16(fixed, 20);
        Put16(fixed, flags);
        Put16(fixed, e.method);
        Put16(fixed, e.time);
        Put16(fixed, e.date);
        Put32(fixed, crc);
        Put32(fixed, csize);
        Put32(fixed, (uint32_t)data.size());
        out += std::string("PK\3\4", 4);
        out += fixed;
        Put16(out, (uint32_t)e.name.size());
        Put16(out, (uint32_t)e.extra.size());
        out += e.name;
        out += e.extra;
        out += stored;
        if (e.descriptor) out += std::string("PK\7\x08", 4);
        if (e.descriptor || e.descriptorWithoutSignature) {
            Put32(out, crc);
            // The real stored size, even where sizeGiven changed the one in the headers.
            Put32(out, (uint32_t)stored.size());
            Put32(out, (uint32_t)data.size());
        }
        zip.totalSize += (uint32_t)data.size();

        const std::string& cname = options.centralName.empty() ? e.name : options.centralName;
        central += std::string("PK\1\2", 4);
        Put16(central, 20);
        central += fixed;
        Put16(central, (uint32_t)cname.size());
        Put16(central, 0);  // extra
        Put16(central, 0);  // comment
        Put16(central, 0);  // disk
        Put16(central, 0);  // internal attributes
        Put32(central, directory ? 0x10 : 0);
        Put32(central, offset);
        central += cname;
        ++count;
    }
    zip.centralOffset = (uint32_t)out.size();
    out += central;
    zip.endRecordOffset = (uint32_t)out.size();
    out += std::string("PK\5\6", 4);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, count);
    Put16(out, count);
    Put32(out, (uint32_t)central.size());
    Put32(out, zip.centralOffset);
    Put16(out, (uint32_t)options.comment.size());
    out += options.comment;
    out += options.trailer;
    return zip;
}

std::string MakeSelf(const SelfImage& image, const BuiltZip& zip) {
    std::string stub = image.stubFill;
    if (stub.size() < image.recordAt + SFX_HEADER_SIZE) stub.resize(image.recordAt + SFX_HEADER_SIZE, '\0');
    stub.replace(0, 2, "MZ");

    uint32_t settingsOffset = image.settings.empty() ? 0 : (uint32_t)stub.size();
    uint32_t archiveStart = (uint32_t)(stub.size() + image.settings.size());

    SfxHeader h;
    // Starting from the loaded record keeps the fields that are not set below.
    for (size_t i = 0; i < sizeof h; ++i)
        reinterpret_cast<BYTE*>(&h)[i] = reinterpret_cast<volatile BYTE*>(&TheSfxHeader)[i];
    h.StubCrc = 0;
    h.ArchiveStart = archiveStart;
    h.SettingsOffset = settingsOffset;
    // Counted from the start of the file, hence the archive's start is added to the offset within
    // the ZIP.
    h.EndRecordOffset = image.endCheck ? archiveStart + zip.endRecordOffset : 0;
    h.TotalSize = zip.totalSize;
    h.Flags = image.flags;
    stub.replace(image.recordAt, sizeof h, reinterpret_cast<const char*>(&h), sizeof h);

    std::string file = stub + image.settings;
    // The checksum covers the stub and settings but not the archive, which is joined on only at
    // the return. Setting h.StubCrc too keeps the loaded record equal to the file's.
    if (image.stubCrc) {
        h.StubCrc = Crc32(file);  // computed with the record's StubCrc still zero
        std::memcpy(&file[image.recordAt + 8], &h.StubCrc, 4);
    }
    for (size_t i = 0; i < sizeof h; ++i)
        reinterpret_cast<volatile BYTE*>(&TheSfxHeader)[i] = reinterpret_cast<BYTE*>(&h)[i];
    return file + zip.bytes;
}

}  // namespace enginetest
