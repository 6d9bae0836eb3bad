// Reads an existing ZIP file and rewrites it into the form the self-extractor reads (names
// settled by names.cpp, in code page 437): it
// walks the records from the first local header, takes each entry's CRC-32 and sizes from
// its local header (whatever flag bit 3 says) and skips exactly 16 bytes of descriptor
// behind the data of an entry with bit 3. So every entry is written again, in the order of
// its local header, with the central directory's CRC and sizes in the local header and,
// where bit 3 stays set, a descriptor with its signature.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "base/codepages.h"
#include "sfxbuild.h"

namespace sfxbuild {
namespace {

constexpr uint16_t kZip64ExtraId = 0x0001;

class InputFile {
public:
    explicit InputFile(const std::string& path) : path_(path) {
        if (!file_.OpenRead(path)) throw BuildError("cannot open " + path + ": " + host::LastError());
        auto info = file_.Info();
        if (!info) throw BuildError("cannot read " + path);
        size_ = info->size;
    }

    uint64_t Size() const { return size_; }

    void ReadAt(uint64_t offset, void* dst, size_t size) const {
        if (offset > size_ || size > size_ - offset)
            throw BuildError(path_ + ": the ZIP file is truncated or damaged");
        char* p = static_cast<char*>(dst);
        while (size > 0) {
            int64_t n = file_.ReadAt(offset, p, size);
            if (n < 0) throw BuildError("cannot read " + path_ + ": " + host::LastError());
            if (n == 0) throw BuildError("cannot read " + path_ + ": the file ended early");
            p += n;
            size -= size_t(n);
            offset += uint64_t(n);
        }
    }

    std::string ReadString(uint64_t offset, size_t size) const {
        std::string s(size, '\0');
        ReadAt(offset, s.data(), size);
        return s;
    }

private:
    std::string path_;
    host::File file_;
    uint64_t size_ = 0;
};

struct SourceEntry {
    ZipEntry entry;
    uint64_t localOffset = 0;  // in the input file
    uint64_t dataOffset = 0;   // likewise
    bool dropData = false;     // the entry's data is not copied
};

bool HasExtraField(const std::string& extra, uint16_t id) {
    size_t i = 0;
    while (i + 4 <= extra.size()) {
        uint16_t fieldId = Get16(reinterpret_cast<const unsigned char*>(extra.data() + i));
        uint16_t len = Get16(reinterpret_cast<const unsigned char*>(extra.data() + i + 2));
        if (fieldId == id) return true;
        i += 4 + size_t(len);
    }
    return false;
}

bool IsDirectoryName(const std::string& name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

std::string Printable(const std::string& name, uint16_t flags) {
    return (flags & kFlagUtf8) ? name : codepages::Cp437ToUtf8(name);
}

constexpr uint16_t kHostMsDos = 0;

bool HasNonAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return true;
    return false;
}

constexpr uint16_t kUnicodePathExtraId = 0x7075;

// The extra field of `id`, or nullopt.
std::optional<std::string> ExtraField(const std::string& extra, uint16_t id) {
    size_t i = 0;
    while (i + 4 <= extra.size()) {
        uint16_t fieldId = Get16(reinterpret_cast<const unsigned char*>(extra.data() + i));
        uint16_t len = Get16(reinterpret_cast<const unsigned char*>(extra.data() + i + 2));
        if (i + 4 + len > extra.size()) break;
        if (fieldId == id) return extra.substr(i + 4, len);
        i += 4 + size_t(len);
    }
    return std::nullopt;
}

// The extra fields without those of `id`.
std::string WithoutExtraField(const std::string& extra, uint16_t id) {
    std::string out;
    size_t i = 0;
    while (i + 4 <= extra.size()) {
        uint16_t fieldId = Get16(reinterpret_cast<const unsigned char*>(extra.data() + i));
        size_t len = Get16(reinterpret_cast<const unsigned char*>(extra.data() + i + 2));
        size_t whole = std::min(extra.size() - i, 4 + len);
        if (fieldId != id) out += extra.substr(i, whole);
        i += whole;
    }
    return out + extra.substr(std::min(i, extra.size()));
}

// The UTF-8 name of an Info-ZIP Unicode Path field (version 1), if the field is there and
// still belongs to `name`: its CRC-32 is that of the header's name bytes.
std::optional<std::string> UnicodePath(const std::string& extra, const std::string& name) {
    auto field = ExtraField(extra, kUnicodePathExtraId);
    if (!field || field->size() < 5 || (*field)[0] != 1) return std::nullopt;
    uint32_t crc = Get32(reinterpret_cast<const unsigned char*>(field->data() + 1));
    if (crc != uint32_t(crc32_z(0, reinterpret_cast<const Bytef*>(name.data()), name.size())))
        return std::nullopt;
    std::string utf8 = field->substr(5);
    if (!codepages::DecodeUtf8(utf8)) return std::nullopt;
    return utf8;
}

// The name an entry stands for: a valid Unicode Path field's; else the stored bytes as
// UTF-8 when they are valid UTF-8 beyond ASCII (with the UTF-8 flag or, as zip on Unix
// writes them, without); else as code page 437.
std::u32string SourceName(const ZipEntry& e, const std::string& localName) {
    if (auto u = UnicodePath(e.centralExtra, e.name)) return DecodeName(*u, true);
    if (auto u = UnicodePath(e.localExtra, localName)) return DecodeName(*u, true);
    if (HasNonAscii(e.name) && codepages::DecodeUtf8(e.name)) return DecodeName(e.name, true);
    return DecodeName(e.name, false);
}

// Stores the settled name: code page 437 without the UTF-8 flag and without a Unicode Path
// field that would contradict it.
void StoreName(ZipEntry& e, const std::string& oem) {
    bool flagged = (e.flags & kFlagUtf8) != 0;
    if (flagged)
        if (auto oemComment = codepages::Utf8ToCp437(e.comment)) e.comment = *oemComment;
    // Readers take a name without the UTF-8 flag in code page 437 only when the entry says
    // it was made on MS-DOS; Unix mode bits do not survive that.
    if (oem != e.name || HasNonAscii(oem)) {
        e.versionMadeBy = uint16_t((kHostMsDos << 8) | (e.versionMadeBy & 0xFF));
        e.externalAttributes &= 0xFF;
    }
    e.name = oem;
    e.flags &= uint16_t(~kFlagUtf8);
    e.localExtra = WithoutExtraField(e.localExtra, kUnicodePathExtraId);
    e.centralExtra = WithoutExtraField(e.centralExtra, kUnicodePathExtraId);
}

// Finds the end record: the last "PK\5\6" whose comment fits within the file.
uint64_t FindEndRecord(const InputFile& in, const std::string& path) {
    uint64_t size = in.Size();
    if (size < 22) throw BuildError(path + " is not a ZIP file (no end of central directory)");
    uint64_t from = size - 22;
    uint64_t lowest = from > 0xFFFF ? from - 0xFFFF : 0;
    std::string tail = in.ReadString(lowest, size_t(size - lowest));
    for (uint64_t p = from + 1; p-- > lowest;) {
        const unsigned char* r = reinterpret_cast<const unsigned char*>(tail.data() + (p - lowest));
        if (Get32(r) == 0x06054B50 && p + 22 + Get16(r + 20) <= size) return p;
    }
    throw BuildError(path + " is not a ZIP file (no end of central directory)");
}

}  // namespace

std::string RewriteZip(const std::string& path, bool renameBadNames, ArchiveWriter& w) {
    InputFile in(path);
    uint64_t endPos = FindEndRecord(in, path);
    unsigned char end[22];
    in.ReadAt(endPos, end, sizeof end);
    uint16_t thisDisk = Get16(end + 4), cdDisk = Get16(end + 6);
    uint16_t entriesHere = Get16(end + 8), entriesAll = Get16(end + 10);
    uint32_t cdSize = Get32(end + 12), cdOffset = Get32(end + 16);
    std::string comment = in.ReadString(endPos + 22, Get16(end + 20));

    if (endPos >= 20) {
        unsigned char loc[4];
        in.ReadAt(endPos - 20, loc, 4);
        if (Get32(loc) == 0x07064B50)
            throw BuildError(path + " is a ZIP64 archive, which the self-extractor cannot read");
    }
    if (entriesAll == 0xFFFF || cdSize == 0xFFFFFFFF || cdOffset == 0xFFFFFFFF)
        throw BuildError(path + " is a ZIP64 archive, which the self-extractor cannot read");
    if (thisDisk != 0 || cdDisk != 0 || entriesHere != entriesAll)
        throw BuildError(path +
                         " is part of a multi-disk (split or spanned) archive, which the "
                         "self-extractor cannot read");

    // Data in front of the archive (a stub, say) without adjusted offsets: the central
    // directory then sits further on than its recorded offset; every offset moves alike.
    if (cdSize > endPos) throw BuildError(path + ": the central directory is damaged");
    uint64_t cdPos = endPos - cdSize;
    if (cdOffset > cdPos) throw BuildError(path + ": the central directory is damaged");
    uint64_t shift = cdPos - cdOffset;

    std::string cd = in.ReadString(cdPos, cdSize);
    std::vector<SourceEntry> entries;
    size_t at = 0;
    for (size_t i = 0; i < entriesAll; ++i) {
        if (at + 46 > cd.size()) throw BuildError(path + ": the central directory is damaged");
        const unsigned char* c = reinterpret_cast<const unsigned char*>(cd.data() + at);
        if (Get32(c) != 0x02014B50) throw BuildError(path + ": the central directory is damaged");
        uint16_t nameLen = Get16(c + 28), extraLen = Get16(c + 30), commentLen = Get16(c + 32);
        if (at + 46 + nameLen + extraLen + commentLen > cd.size())
            throw BuildError(path + ": the central directory is damaged");
        SourceEntry s;
        ZipEntry& e = s.entry;
        e.versionMadeBy = Get16(c + 4);
        e.versionNeeded = Get16(c + 6);
        e.flags = Get16(c + 8);
        e.method = Get16(c + 10);
        e.time = Get16(c + 12);
        e.date = Get16(c + 14);
        e.crc = Get32(c + 16);
        e.compressedSize = Get32(c + 20);
        e.size = Get32(c + 24);
        uint16_t diskStart = Get16(c + 34);
        e.internalAttributes = Get16(c + 36);
        e.externalAttributes = Get32(c + 38);
        uint32_t localOffset = Get32(c + 42);
        e.name = cd.substr(at + 46, nameLen);
        e.centralExtra = cd.substr(at + 46 + nameLen, extraLen);
        e.comment = cd.substr(at + 46 + nameLen + extraLen, commentLen);
        at += 46 + size_t(nameLen) + extraLen + commentLen;

        std::string shown = Printable(e.name, e.flags);
        if (e.compressedSize == 0xFFFFFFFF || e.size == 0xFFFFFFFF || localOffset == 0xFFFFFFFF ||
            diskStart == 0xFFFF || HasExtraField(e.centralExtra, kZip64ExtraId))
            throw BuildError(path + ": entry " + shown + " uses ZIP64, which the self-extractor cannot read");
        if (diskStart != 0)
            throw BuildError(path +
                             " is part of a multi-disk (split or spanned) archive, which "
                             "the self-extractor cannot read");
        if ((e.flags & (kFlagStrongEncryption | kFlagMaskedHeaders)) || e.method == 99)
            throw BuildError(path + ": entry " + shown +
                             " uses AES or strong encryption; the self-extractor reads only the "
                             "traditional ZIP encryption");
        if (e.compressedSize > 0 && e.method != 0 && e.method != 8)
            throw BuildError(path + ": entry " + shown + " uses compression method " +
                             std::to_string(e.method) +
                             "; the self-extractor reads only stored (0) and Deflate (8)");
        if (IsDirectoryName(e.name) && e.compressedSize > 0) {
            // The extractor does not pass over a directory entry's data. Data that stands for
            // nothing (an empty Deflate stream, say) is dropped; real content is refused.
            if (e.size != 0)
                throw BuildError(path + ": directory entry " + shown +
                                 " carries data, which the self-extractor cannot pass over");
            e.method = 0;
            e.compressedSize = 0;
            e.crc = 0;
            e.flags &= uint16_t(~kFlagEncrypted);
            s.dropData = true;
        }
        if ((e.flags & kFlagEncrypted) && e.compressedSize < 12)
            throw BuildError(path + ": entry " + shown +
                             " is encrypted but shorter than its encryption header (damaged)");

        if (e.name.empty()) throw BuildError(path + ": an entry has an empty name");
        if (e.name.find('\0') != std::string::npos)
            throw BuildError(path + ": the name of entry " + shown + " holds a zero byte");
        s.localOffset = uint64_t(localOffset) + shift;
        entries.push_back(std::move(s));
    }

    std::stable_sort(entries.begin(), entries.end(), [](const SourceEntry& a, const SourceEntry& b) {
        return a.localOffset < b.localOffset;
    });

    // The local headers: their extra fields, and where the data begins.
    std::vector<NamedEntry> names(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        SourceEntry& s = entries[i];
        ZipEntry& e = s.entry;
        std::string shown = Printable(e.name, e.flags);
        unsigned char lh[30];
        in.ReadAt(s.localOffset, lh, sizeof lh);
        if (Get32(lh) != 0x04034B50)
            throw BuildError(path + ": the local header of entry " + shown + " is missing");
        uint16_t nameLen = Get16(lh + 26), extraLen = Get16(lh + 28);
        std::string localName = in.ReadString(s.localOffset + 30, nameLen);
        e.localExtra = in.ReadString(s.localOffset + 30 + nameLen, extraLen);
        if (HasExtraField(e.localExtra, kZip64ExtraId))
            throw BuildError(path + ": entry " + shown + " uses ZIP64, which the self-extractor cannot read");
        s.dataOffset = s.localOffset + 30 + nameLen + extraLen;
        if (!s.dropData && (s.dataOffset > in.Size() || e.compressedSize > in.Size() - s.dataOffset))
            throw BuildError(path + ": the data of entry " + shown + " runs past the end");
        names[i].source = SourceName(e, localName);
        names[i].backslashSeparates = true;  // the self-extractor takes it for one
    }
    SettleNames(names, renameBadNames, path + ": ");
    for (size_t i = 0; i < entries.size(); ++i) {
        ZipEntry& e = entries[i].entry;
        StoreName(e, names[i].oem);
        if (e.name.size() > kMaxEntryName)
            throw BuildError(path + ": the name of entry " + codepages::Cp437ToUtf8(e.name) +
                             " is longer than " + std::to_string(kMaxEntryName) + " bytes");
    }

    std::vector<char> buffer(1 << 16);
    for (SourceEntry& s : entries) {
        ZipEntry& e = s.entry;
        w.BeginEntry(e);
        uint64_t data = s.dataOffset;
        uint64_t left = e.compressedSize;
        while (left > 0) {
            size_t n = size_t(std::min<uint64_t>(left, buffer.size()));
            in.ReadAt(data, buffer.data(), n);
            w.WriteData(buffer.data(), n);
            data += n;
            left -= n;
        }
        w.EndEntry();
    }
    return comment;
}

}  // namespace sfxbuild
