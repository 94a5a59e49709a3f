// The builder's one bit writer: bits most significant first, the order the decoder and the
// filter machine read them in; and the one writer of the variable-length numbers both read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class BitWriter {
  public:
    // The low `count` bits of `value`, count 0..32.
    void Put(uint32_t value, uint32_t count) {
        if (count == 0) return;
        acc_ = (acc_ << count) | (value & (count == 32 ? 0xFFFFFFFFu : (1u << count) - 1));
        used_ += count;
        // Whole words at a time: the packers put several codes for every byte they read.
        if (used_ >= 32) {
            used_ -= 32;
            if (size_ + 4 > bytes_.size()) bytes_.resize(bytes_.size() * 2 + 64);
            uint32_t w = static_cast<uint32_t>(acc_ >> used_);
            uint8_t* p = bytes_.data() + size_;
            p[0] = static_cast<uint8_t>(w >> 24);
            p[1] = static_cast<uint8_t>(w >> 16);
            p[2] = static_cast<uint8_t>(w >> 8);
            p[3] = static_cast<uint8_t>(w);
            size_ += 4;
        }
    }
    // Zero bits up to the next byte boundary.
    void AlignToByte() {
        if (used_ % 8 != 0) Put(0, 8 - used_ % 8);
    }
    uint64_t BitCount() const { return static_cast<uint64_t>(size_) * 8 + used_; }
    // The bytes written so far, the last one padded with zero bits; writing may go on.
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> bytes(bytes_.begin(), bytes_.begin() + static_cast<ptrdiff_t>(size_));
        AppendPending(bytes, true);
        return bytes;
    }
    // Moves the whole bytes written so far to the end of `into`; the bits of an unfinished
    // byte stay.
    void TakeBytes(std::vector<uint8_t>& into) {
        into.insert(into.end(), bytes_.begin(), bytes_.begin() + static_cast<ptrdiff_t>(size_));
        size_ = 0;
        AppendPending(into, false);
        used_ %= 8;
    }
    // The bytes written so far, the last one padded with zero bits.
    std::vector<uint8_t> Finish() {
        bytes_.resize(size_);
        AppendPending(bytes_, true);
        used_ = 0;
        size_ = 0;
        return std::move(bytes_);
    }

  private:
    // The whole bytes still in the accumulator, and with `partial` the unfinished one padded.
    void AppendPending(std::vector<uint8_t>& into, bool partial) const {
        uint32_t left = used_;
        while (left >= 8) {
            left -= 8;
            into.push_back(static_cast<uint8_t>(acc_ >> left));
        }
        if (partial && left != 0) into.push_back(static_cast<uint8_t>(acc_ << (8 - left)));
    }

    std::vector<uint8_t> bytes_;  // the first size_ are written, the rest is room
    size_t size_ = 0;
    uint64_t acc_ = 0;
    uint32_t used_ = 0;
};

inline void PutNumber(BitWriter& out, uint32_t v) {
    if (v < 16) {
        out.Put(v, 6);
    } else if (v < 256) {
        out.Put(0x100 | v, 10);
    } else if (v >= 0xFFFFFF00u) {
        out.Put((1u << 12) | (v & 0xFF), 14);
    } else if (v < 0x10000) {
        out.Put(2, 2);
        out.Put(v, 16);
    } else {
        out.Put(3, 2);
        out.Put(v, 32);
    }
}
