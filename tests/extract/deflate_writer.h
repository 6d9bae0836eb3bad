// Writing Deflate streams by hand: a bit writer (least significant bit first, prefix codes
// most significant bit first) and the pieces of fixed and dynamic blocks.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace decodertest {

class BitWriter {
public:
    void Put(uint32_t value, int bits) {
        for (int i = 0; i < bits; ++i) PutBit((value >> i) & 1);
    }
    // A prefix code of `length` bits, sent from its most significant bit.
    void PutCode(uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i) PutBit((code >> i) & 1);
    }
    void AlignToByte() {
        while (used_ != 0) PutBit(0);
    }
    void PutByte(uint8_t b) { Put(b, 8); }
    size_t Size() const { return bytes_.size(); }  // bytes begun so far
    std::vector<uint8_t> Finish() {
        AlignToByte();
        return bytes_;
    }

private:
    void PutBit(uint32_t bit) {
        if (used_ == 0) bytes_.push_back(0);
        bytes_.back() = (uint8_t)(bytes_.back() | (bit << used_));
        used_ = (used_ + 1) & 7;
    }
    std::vector<uint8_t> bytes_;
    int used_ = 0;
};

// Canonical codes of RFC 1951 for the given lengths (0: no code).
inline std::vector<uint32_t> CanonicalCodes(const std::vector<int>& lengths) {
    int count[16] = {0};
    for (int l : lengths) count[l]++;
    count[0] = 0;
    uint32_t next[16] = {0};
    uint32_t code = 0;
    for (int bits = 1; bits < 16; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<uint32_t> codes(lengths.size(), 0);
    for (size_t i = 0; i < lengths.size(); ++i)
        if (lengths[i]) codes[i] = next[lengths[i]]++;
    return codes;
}

// A prefix code given by its lengths, for writing symbols.
struct Code {
    std::vector<int> lengths;
    std::vector<uint32_t> codes;
    explicit Code(std::vector<int> l) : lengths(std::move(l)), codes(CanonicalCodes(lengths)) {}
    void Put(BitWriter& w, int symbol) const { w.PutCode(codes[symbol], lengths[symbol]); }
};

inline void PutBlockHeader(BitWriter& w, bool final, int type) {
    w.Put(final ? 1 : 0, 1);
    w.Put((uint32_t)type, 2);
}

// The fixed code's literal/length symbols (0 to 287) and distance codes (0 to 31).
inline void PutFixedSymbol(BitWriter& w, int symbol) {
    if (symbol < 144)
        w.PutCode(0x30 + symbol, 8);
    else if (symbol < 256)
        w.PutCode(0x190 + (symbol - 144), 9);
    else if (symbol < 280)
        w.PutCode(symbol - 256, 7);
    else
        w.PutCode(0xC0 + (symbol - 280), 8);
}
inline void PutFixedDistance(BitWriter& w, int code) { w.PutCode((uint32_t)code, 5); }

// One symbol of the code-length alphabet with its extra value (16: 2 bits, 17: 3, 18: 7).
struct LengthSymbol {
    int symbol;
    int extra = 0;
};

inline std::vector<LengthSymbol> PlainLengthSymbols(const std::vector<int>& lengths) {
    std::vector<LengthSymbol> out;
    for (int l : lengths) out.push_back({l, 0});
    return out;
}

// A complete code-length code over all 19 symbols: 0 to 12 in 4 bits, the rest in 5.
inline std::array<int, 19> StandardCodeLengthLengths() {
    std::array<int, 19> l{};
    for (int i = 0; i < 19; ++i) l[i] = i <= 12 ? 4 : 5;
    return l;
}

// A dynamic block's header. `hlit` and `hdist` are the counts as sent (257 + 5-bit value,
// 1 + 5-bit value), so values past the format's limits can be written.
inline void PutDynamicHeader(BitWriter& w, bool final, int hlit, int hdist,
                             const std::array<int, 19>& codeLengthLengths,
                             const std::vector<LengthSymbol>& symbols) {
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    PutBlockHeader(w, final, 2);
    int hclen = 4;
    for (int i = 0; i < 19; ++i)
        if (codeLengthLengths[order[i]]) hclen = i + 1 > hclen ? i + 1 : hclen;
    w.Put((uint32_t)(hlit - 257), 5);
    w.Put((uint32_t)(hdist - 1), 5);
    w.Put((uint32_t)(hclen - 4), 4);
    for (int i = 0; i < hclen; ++i) w.Put((uint32_t)codeLengthLengths[order[i]], 3);
    Code cl(std::vector<int>(codeLengthLengths.begin(), codeLengthLengths.end()));
    for (const LengthSymbol& s : symbols) {
        cl.Put(w, s.symbol);
        if (s.symbol == 16) w.Put((uint32_t)s.extra, 2);
        if (s.symbol == 17) w.Put((uint32_t)s.extra, 3);
        if (s.symbol == 18) w.Put((uint32_t)s.extra, 7);
    }
}

// The usual case: literal/length and distance lengths sent one by one.
inline void PutDynamicHeader(BitWriter& w, bool final, const std::vector<int>& literalLengths,
                             const std::vector<int>& distanceLengths) {
    std::vector<int> all = literalLengths;
    all.insert(all.end(), distanceLengths.begin(), distanceLengths.end());
    PutDynamicHeader(w, final, (int)literalLengths.size(), (int)distanceLengths.size(),
                     StandardCodeLengthLengths(), PlainLengthSymbols(all));
}

}  // namespace decodertest
