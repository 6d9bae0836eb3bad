// Zips a folder: entries in sorted order, directories with a trailing slash, files
// deflated (or stored where that is smaller), names in code page 437, DOS time stamps in
// local time, the CRC-32 and sizes in the local headers and no data descriptors. With a
// password every file is encrypted with the traditional ZIP cipher.
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <utility>

#include "sfxbuild.h"

namespace sfxbuild {
namespace {

constexpr uint32_t kDosDirectory = 0x10;
constexpr uint32_t kDosArchive = 0x20;

struct Item {
    std::string hostPath;
    std::string name;  // code page 437, '/'-separated, a directory's with a trailing '/'
    host::FileInfo info;
};

// DOS date (high word) and time (low word) of a host time in local time, two-second
// steps, held to the range the format has (1980 to 2107).
std::pair<uint16_t, uint16_t> DosDateTime(int64_t t) {
    std::tm tm;
    if (!host::LocalTime(t, &tm) || tm.tm_year < 80) return {(0 << 9) | (1 << 5) | 1, 0};
    if (tm.tm_year > 207)
        return {uint16_t((127 << 9) | (12 << 5) | 31), uint16_t((23 << 11) | (59 << 5) | 29)};
    uint16_t date = uint16_t(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    uint16_t time = uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    return {date, time};
}

void Walk(const std::string& hostDir, const std::string& prefix, const FileIds& leaveOut,
          std::vector<Item>& items, FileIds& ancestors) {
    auto listed = host::ListFolder(hostDir);
    if (!listed) throw BuildError("cannot read folder " + hostDir + ": " + host::LastError());
    std::vector<std::string> names = std::move(*listed);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        Item it;
        it.hostPath = hostDir + host::kSeparator + n;
        auto info = host::Stat(it.hostPath);
        if (!info) throw BuildError("cannot read " + it.hostPath + ": " + host::LastError());
        it.info = *info;
        host::FileId id = it.info.id;
        it.name = prefix + n;  // the host's name for now; settled later
        if (it.info.kind == host::Kind::kFolder) {
            if (ancestors.count(id))
                throw BuildError("the folder " + it.hostPath + " contains itself (a link loop)");
            it.name += '/';
            std::string sub = it.hostPath, subPrefix = it.name;
            items.push_back(it);
            ancestors.insert(id);
            Walk(sub, subPrefix, leaveOut, items, ancestors);
            ancestors.erase(id);
        } else if (it.info.kind == host::Kind::kFile) {
            if (leaveOut.count(id)) continue;  // the output being written, or its old copy
            if (it.info.size >= 0xFFFFFFFFu)
                throw BuildError(it.hostPath + " is 4 GiB or larger, which needs ZIP64");
            items.push_back(it);
        } else {
            throw BuildError(it.hostPath + " is neither a file nor a folder");
        }
    }
}

// The traditional ZIP cipher, encrypting.
class Cipher {
public:
    explicit Cipher(const std::string& password) : table_(get_crc_table()) {
        for (unsigned char c : password) Update(c);
    }
    unsigned char Encrypt(unsigned char plain) {
        uint16_t t = uint16_t((keys_[2] & 0xFFFF) | 2);
        unsigned char c = plain ^ (unsigned char)((uint32_t(t) * uint32_t(t ^ 1)) >> 8);
        Update(plain);
        return c;
    }

private:
    uint32_t CrcStep(uint32_t crc, unsigned char b) const { return table_[(crc ^ b) & 0xFF] ^ (crc >> 8); }
    void Update(unsigned char c) {
        keys_[0] = CrcStep(keys_[0], c);
        keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
        keys_[2] = CrcStep(keys_[2], (unsigned char)(keys_[1] >> 24));
    }
    const z_crc_t* table_;
    uint32_t keys_[3] = {0x12345678, 0x23456789, 0x34567890};
};

void SecureRandom(unsigned char* dst, size_t size) {
    if (!host::RandomBytes(dst, size)) throw BuildError("no secure random source for the encryption header");
}

}  // namespace

void ZipFolder(const std::string& path, const std::string& password, bool renameBadNames,
               const FileIds& leaveOut, ArchiveWriter& w) {
    auto top = host::Stat(path);
    if (!top || top->kind != host::Kind::kFolder) throw BuildError("cannot read folder " + path);
    std::vector<Item> items;
    FileIds ancestors{top->id};
    Walk(path, "", leaveOut, items, ancestors);

    // Host names are UTF-8 (bytes that are not stay bytes, and are refused); the folders
    // separate with '/', and a backslash inside a host name is a character like any other.
    std::vector<NamedEntry> names(items.size());
    for (size_t i = 0; i < items.size(); ++i) names[i].source = DecodeName(items[i].name, true);
    SettleNames(names, renameBadNames, "");
    for (size_t i = 0; i < items.size(); ++i) {
        items[i].name = names[i].oem;
        if (items[i].name.size() > kMaxEntryName)
            throw BuildError("the name " + items[i].hostPath + " is longer than " +
                             std::to_string(kMaxEntryName) + " bytes in the archive");
    }

    for (const Item& it : items) {
        ZipEntry e;
        e.name = it.name;
        auto [date, time] = DosDateTime(it.info.mtime);
        e.date = date;
        e.time = time;
        if (it.info.kind == host::Kind::kFolder) {
            e.versionNeeded = 20;
            e.externalAttributes = kDosDirectory;
            w.BeginEntry(e);
            w.EndEntry();
            continue;
        }
        std::string data = ReadWholeFile(it.hostPath, "");
        e.externalAttributes = kDosArchive;
        e.size = uint32_t(data.size());
        e.crc = uint32_t(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
        std::string packed = RawDeflate(data, 9);
        if (packed.size() < data.size()) {
            e.method = 8;
            e.versionNeeded = 20;
        } else {
            packed = std::move(data);
            e.method = 0;
            e.versionNeeded = 10;
        }
        if (!password.empty()) {
            // The 12-byte header: random bytes, the last one the CRC-32's high byte, which
            // is what the extractor compares the decrypted header against.
            unsigned char header[12];
            SecureRandom(header, 11);
            header[11] = (unsigned char)(e.crc >> 24);
            Cipher cipher(password);
            std::string sealed;
            sealed.reserve(12 + packed.size());
            for (unsigned char b : header) sealed.push_back(char(cipher.Encrypt(b)));
            for (unsigned char b : packed) sealed.push_back(char(cipher.Encrypt(b)));
            packed = std::move(sealed);
            e.flags |= kFlagEncrypted;
            e.versionNeeded = 20;
        }
        if (packed.size() >= 0xFFFFFFFFu) throw BuildError(it.hostPath + " is too large");
        e.compressedSize = uint32_t(packed.size());
        w.BeginEntry(e);
        w.WriteData(packed.data(), packed.size());
        w.EndEntry();
    }
}

}  // namespace sfxbuild
