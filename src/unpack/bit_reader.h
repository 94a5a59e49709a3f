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
