// Reads bits, most significant first, from a byte buffer the reader owns. Positions may run
// past the valid bytes on damaged input; reads there see stale or zero bytes but never
// leave the buffer.
#pragma once

#include <cstdint>
#include <cstring>

// Zeroed bytes after the buffer proper: a reader may look up to this far past its size
// without bounds checks (the LZ decoder's inner loop relies on it).
constexpr uint32_t kBitReaderMargin = 64;

class BitReader {
  public:
    BitReader() = default;
    BitReader(const BitReader&) = delete;
    BitReader& operator=(const BitReader&) = delete;
    ~BitReader();

    // Allocates (once) a buffer of `size` bytes plus a zeroed margin for multi-byte peeks.
    void Create(uint32_t size);
    uint8_t* Buffer() { return buffer_; }
    uint32_t Size() const { return size_; }

    // The next 16 bits, not used up.
    uint32_t GetBits16() const { return Peek32() >> 16; }
    // The next 32 bits left-aligned; the lowest 8 - bitPos of them may be zero.
    uint32_t Peek32() const {
        if (static_cast<uint32_t>(bytePos) < fastLimit_) {
            uint32_t v;
            memcpy(&v, buffer_ + bytePos, 4);
            return __builtin_bswap32(v) << bitPos;
        }
        return SlowPeek32();
    }
    void SkipBits(uint32_t n) {
        n += bitPos;
        bytePos += static_cast<int32_t>(n >> 3);
        bitPos = n & 7;
    }
    // 1..16 bits.
    uint32_t ReadBits(uint32_t n) {
        uint32_t v = GetBits16() >> (16 - n);
        SkipBits(n);
        return v;
    }
    void AlignToByte() {
        if (bitPos != 0) {
            bitPos = 0;
            bytePos++;
        }
    }
    // A number in the variable-length form of filter records and filter code.
    uint32_t ReadNumber();

    int32_t bytePos = 0;
    uint32_t bitPos = 0;

  private:
    uint32_t SlowPeek32() const;

    uint8_t* buffer_ = nullptr;
    uint32_t size_ = 0;
    uint32_t fastLimit_ = 0;  // byte positions below this can load 4 bytes directly
};

// The variable-length number of filter records and filter code: 4, 8, 16 or 32 bits after a
// 2-bit length code, with short negative values in the 8-bit form. Shared by every bit
// source that has GetBits16, SkipBits and ReadBits.
template <typename Bits>
uint32_t ReadNumberFrom(Bits& bits) {
    uint32_t v = bits.GetBits16();
    switch (v & 0xC000) {
        case 0:
            bits.SkipBits(6);
            return (v >> 10) & 0x0F;
        case 0x4000:
            if ((v & 0x3C00) == 0) {
                bits.SkipBits(14);
                return 0xFFFFFF00u | ((v >> 2) & 0xFF);
            }
            bits.SkipBits(10);
            return (v >> 6) & 0xFF;
        case 0x8000:
            bits.SkipBits(2);
            return bits.ReadBits(16);
        default: {
            bits.SkipBits(2);
            uint32_t high = bits.ReadBits(16);
            return (high << 16) | bits.ReadBits(16);
        }
    }
}
