// Whole files read in, the output file and the ZIP records of the archive part.
#include "rawdeflate.h"
#include "sfxbuild.h"

namespace sfxbuild {

// Reads in chunks until ReadAt returns 0 rather than trusting a size looked up beforehand, so an
// empty file gives an empty string. `what`, when given, only goes in front of the path in the open
// and read errors.
std::string ReadWholeFile(const std::string& path, const std::string& what) {
    std::string named = what.empty() ? path : what + " " + path;
    host::File f;
    if (!f.OpenRead(path)) throw BuildError("cannot open " + named + ": " + host::LastError());
    std::string data;
    char buf[1 << 16];
    for (;;) {
        int64_t n = f.ReadAt(data.size(), buf, sizeof buf);
        if (n < 0) throw BuildError("cannot read " + named + ": " + host::LastError());
        if (n == 0) break;
        data.append(buf, size_t(n));
        // Checked after each chunk, so an oversized file is refused at most one buffer past the
        // limit instead of being read to its end.
        if (data.size() >= 0xFFFFFFFFu) throw BuildError(path + " is 4 GiB or larger, which needs ZIP64");
    }
    return data;
}

void OutputFile::WriteAt(uint64_t offset, const void* data, size_t size) {
    if (!file_.WriteAt(offset, data, size))
        throw BuildError(std::string("cannot write the output: ") + host::LastError());
}

namespace {

constexpr uint64_t kMax32 = 0xFFFFFFFFu;

// Narrows a file position for a 32-bit ZIP field; 0xFFFFFFFF itself still passes, one more throws.
uint32_t Offset32(uint64_t pos) {
    if (pos > kMax32) throw BuildError("the self-extractor would be larger than 4 GiB, which needs ZIP64");
    return uint32_t(pos);
}

// The fields that local and central headers share, from the version needed to the length
// of the header's extra field.
void PutSharedFields(std::string& h, const ZipEntry& e, size_t extraSize) {
    Put16(h, e.versionNeeded);
    Put16(h, e.flags);
    Put16(h, e.method);
    Put16(h, e.time);
    Put16(h, e.date);
    Put32(h, e.crc);
    Put32(h, e.compressedSize);
    Put32(h, e.size);
    Put16(h, uint16_t(e.name.size()));
    Put16(h, uint16_t(extraSize));
}

}  // namespace

// Appends at pos_, which is both the write position and the source of every recorded offset, so
// all archive bytes have to go through here.
void ArchiveWriter::Emit(const void* data, size_t size) {
    out_.WriteAt(pos_, data, size);
    pos_ += size;
    // Called only for its throw; the narrowed value is dropped.
    Offset32(pos_);
}

// The header goes out before any data, so the CRC and both sizes must already be final in `entry`.
// With pos_ at 1000, a folder "a/" without extra fields takes 30 + 2 bytes, and the next entry's
// localOffset becomes 1032.
void ArchiveWriter::BeginEntry(const ZipEntry& entry) {
    if (entries_.size() == 0xFFFF) throw BuildError("more than 65,534 entries need ZIP64");
    ZipEntry e = entry;
    e.localOffset = Offset32(pos_);
    std::string h;
    Put32(h, 0x04034B50);
    PutSharedFields(h, e, e.localExtra.size());
    h += e.name;
    h += e.localExtra;
    Emit(h.data(), h.size());
    // The budget that WriteData draws down and EndEntry expects at zero; a folder has 0 and needs
    // no WriteData call.
    dataLeft_ = e.compressedSize;
    totalSize_ += e.size;
    if (totalSize_ > kMax32) throw BuildError("the entries add up to more than 4 GiB uncompressed");
    if (e.flags & kFlagEncrypted) anyEncrypted_ = true;
    // Kept with its localOffset because Finish repeats these fields in the central directory.
    entries_.push_back(std::move(e));
}

void ArchiveWriter::WriteData(const void* data, size_t size) {
    if (size > dataLeft_) throw BuildError("internal error: more data than the entry's size");
    dataLeft_ -= size;
    Emit(data, size);
}

// Must follow BeginEntry, since it takes the last entry stored as the current one.
void ArchiveWriter::EndEntry() {
    if (dataLeft_ != 0) throw BuildError("internal error: less data than the entry's size");
    const ZipEntry& e = entries_.back();
    if (e.flags & kFlagDescriptor) {
        std::string d;
        Put32(d, 0x08074B50);
        Put32(d, e.crc);
        Put32(d, e.compressedSize);
        Put32(d, e.size);
        Emit(d.data(), d.size());
    }
}

// Call after the last EndEntry. Returns the position of the end record, not the end of the file.
uint32_t ArchiveWriter::Finish(const std::string& comment) {
    uint32_t cdStart = Offset32(pos_);
    for (const ZipEntry& e : entries_) {
        std::string c;
        Put32(c, 0x02014B50);
        Put16(c, e.versionMadeBy);
        PutSharedFields(c, e, e.centralExtra.size());
        Put16(c, uint16_t(e.comment.size()));
        Put16(c, 0);  // disk number start
        Put16(c, e.internalAttributes);
        Put32(c, e.externalAttributes);
        Put32(c, e.localOffset);
        c += e.name;
        c += e.centralExtra;
        c += e.comment;
        Emit(c.data(), c.size());
    }
    uint32_t endRecord = Offset32(pos_);
    std::string r;
    Put32(r, 0x06054B50);
    Put16(r, 0);
    Put16(r, 0);
    Put16(r, uint16_t(entries_.size()));
    Put16(r, uint16_t(entries_.size()));
    // The central directory's size in bytes: 46 + 2 = 48 for a lone "a/" without extra fields or
    // comment.
    Put32(r, endRecord - cdStart);
    // An archive without entries says that its central directory starts at 0, which is
    // how readers recognise an empty archive; otherwise they look for a first central
    // header there and call the file damaged.
    Put32(r, entries_.empty() ? 0 : cdStart);
    Put16(r, uint16_t(comment.size()));
    r += comment;
    Emit(r.data(), r.size());
    return endRecord;
}

std::string RawDeflate(const std::string& in, int level) {
    auto out = rawdeflate::Deflate(in, level);
    if (!out) throw BuildError("the Deflate compressor failed");
    return *out;
}

}  // namespace sfxbuild
