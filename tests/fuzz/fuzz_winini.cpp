// WIN.INI as the program reads it: the input is the whole file. The association of "zip"
// in [extensions] is asked for as the main dialog asks, then a section and key named in the
// file itself, and the key list of a section, each into buffers of several sizes. Every
// answer must fit its buffer, end with a zero at the count returned, and a short buffer must
// hold the start of what a large one holds.
#include <cstring>
#include <memory>
#include <string>

#include "harness.h"
#include "platform/machine.h"

namespace {

const int kSizes[] = {1, 2, 5, 16, 260, 1024};

// A buffer of exactly `size` bytes on the host heap, so that a write past it is caught.
struct Out {
    std::unique_ptr<char[]> data;
    int size;
    explicit Out(int n) : data(new char[n]), size(n) { std::memset(data.get(), 'X', n); }
};

void CheckValue(const char* section, const char* key) {
    Out large(4096);
    int full = GetProfileString(section, key, "DEF", large.data.get(), large.size);
    if (full < 0 || full > large.size - 1 || large.data[full] != 0)
        fuzz::Finding("GetProfileString(%s,%s) gave %d for a buffer of %d", section, key, full, large.size);
    for (int size : kSizes) {
        Out out(size);
        int n = GetProfileString(section, key, "DEF", out.data.get(), size);
        int expect = full < size - 1 ? full : size - 1;
        if (n != expect || out.data[n] != 0)
            fuzz::Finding("GetProfileString(%s,%s) into %d bytes gave %d, expected %d", section, key, size, n,
                          expect);
        if (std::memcmp(out.data.get(), large.data.get(), (size_t)n) != 0)
            fuzz::Finding("GetProfileString(%s,%s) into %d bytes is not the start of the value", section, key,
                          size);
    }
}

void CheckKeyList(const char* section) {
    for (int size : kSizes) {
        Out out(size);
        int n = GetProfileString(section, nullptr, "DEF", out.data.get(), size);
        if (n < 0 || n > size - 1 || out.data[n] != 0)
            fuzz::Finding("key list of [%s] into %d bytes gave %d", section, size, n);
    }
}

// The name between the first '[' and the next ']', and the text before the first '=' after
// it: a section and a key that the file may really hold.
void NamesFromFile(const std::string& text, std::string* section, std::string* key) {
    size_t open = text.find('[');
    size_t close = open == std::string::npos ? open : text.find(']', open);
    if (close != std::string::npos) *section = text.substr(open + 1, close - open - 1);
    size_t eq = text.find('=', close == std::string::npos ? 0 : close);
    if (eq != std::string::npos) {
        size_t lineStart = text.find_last_of("\r\n", eq);
        lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
        *key = text.substr(lineStart, eq - lineStart);
    }
    // Names end at their first zero byte, as the callers' strings do.
    section->resize(std::strlen(section->c_str()));
    key->resize(std::strlen(key->c_str()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto machine = fuzz::FreshMachine();
    std::string ini = fuzz::DriveC() + "/WIN.INI";
    fuzz::WriteHostFile(ini, data, size);
    w16::SetWinIniHostPath(ini);

    CheckValue("extensions", "zip");
    CheckKeyList("extensions");
    std::string section, key;
    NamesFromFile(std::string(reinterpret_cast<const char*>(data), size), &section, &key);
    CheckValue(section.c_str(), key.c_str());
    CheckKeyList(section.c_str());
    return 0;
}
