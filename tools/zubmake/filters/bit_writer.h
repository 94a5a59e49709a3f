// The builder's one bit writer: bits most significant first, the order the decoder and the
// filter machine read them in; and the one writer of the variable-length numbers both read.
#pragma once

#include <cstdint>
#include <vector>

class BitWriter {
  public:
    // The low `count` bits of `value`, count 0..32.
    void Put(uint32_t value, uint32_t count) {
        if (count == 0) return;
        acc_ = (acc_ << count) | (value & (count == 32 ? 0xFFFFFFFFu : (1u << count) - 1));
        used_ += count;
        while (used_ >= 8) {
            used_ -= 8;
            bytes_.push_back(static_cast<uint8_t>(acc_ >> used_));
        }
    }
    // Zero bits up to the next byte boundary.
    void AlignToByte() {
        if (used_ != 0) Put(0, 8 - used_);
    }
    uint64_t BitCount() const { return bytes_.size() * 8 + used_; }
    // The bytes written so far, the last one padded with zero bits; writing may go on.
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> bytes = bytes_;
        if (used_ != 0) bytes.push_back(static_cast<uint8_t>(acc_ << (8 - used_)));
        return bytes;
    }
    // Moves the whole bytes written so far to the end of `into`; the bits of an unfinished
    // byte stay.
    void TakeBytes(std::vector<uint8_t>& into) {
        into.insert(into.end(), bytes_.begin(), bytes_.end());
        bytes_.clear();
    }
    // The bytes written so far, the last one padded with zero bits.
    std::vector<uint8_t> Finish() {
        AlignToByte();
        return std::move(bytes_);
    }

  private:
    std::vector<uint8_t> bytes_;
    uint64_t acc_ = 0;
    uint32_t used_ = 0;
};

// A number in the variable-length form (the shortest one) that the decoder reads from
// filter records and the filter machine from its code.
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
