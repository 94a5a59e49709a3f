// The range decoder under the PPM model: a 32-bit carry-less range coder that takes input
// a byte at a time. The encoder mirrors every step (tools/zubmake/ppm/range_encoder.h).
#pragma once

#include <cstdint>

// Where the PPM model takes its bytes from: the LZ decoder's input.
class PpmByteSource {
  public:
    // The next packed byte; what comes after the end of the input is the source's choice.
    virtual uint8_t GetByte() = 0;

  protected:
    ~PpmByteSource() = default;
};

class RangeDecoder {
  public:
    void Start(PpmByteSource* input) {
        input_ = input;
        low_ = code_ = 0;
        range_ = 0xFFFFFFFF;
        for (int i = 0; i < 4; i++) code_ = (code_ << 8) | input_->GetByte();
    }

    // The unit of `scale` (0 when there is none). The count of the next symbol's sub-range,
    // Offset() / unit, lies below k exactly when Offset() < k x unit, for any k up to
    // `scale` (the product stays within the range): comparing so spares a division.
    uint32_t UnitWithScale(uint32_t scale) {
        range_ = scale != 0 ? range_ / scale : 0;
        return range_;
    }
    uint32_t Offset() const { return code_ - low_; }
    // Whether the count with 14 bits lies below `bound` (below 2^14): (code - low) / unit <
    // bound exactly when code - low < bound x unit, which spares the division; the product
    // stays below 2^32.
    bool CountWith14BitsBelow(uint32_t bound) {
        range_ >>= 14;
        return code_ - low_ < bound * range_;
    }
    void Apply(uint32_t lowCount, uint32_t highCount) {
        low_ += range_ * lowCount;
        range_ *= highCount - lowCount;
    }
    // Whether Normalize has anything to do.
    bool NeedsNormalize() const {
        return (low_ ^ (low_ + range_)) < (1u << 24) || range_ < (1u << 15);
    }
    void Normalize() {
        for (;;) {
            if ((low_ ^ (low_ + range_)) >= (1u << 24)) {
                if (range_ >= (1u << 15)) return;
                range_ = (0u - low_) & 0x7FFF;
            }
            code_ = (code_ << 8) | input_->GetByte();
            range_ <<= 8;
            low_ <<= 8;
        }
    }

  private:
    PpmByteSource* input_ = nullptr;
    uint32_t low_ = 0;
    uint32_t code_ = 0;
    uint32_t range_ = 0;
};
