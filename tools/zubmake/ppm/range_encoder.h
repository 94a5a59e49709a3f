// The range encoder of PPM blocks: the mirror of the stub's RangeDecoder, step for step, so
// that the decoder's low and range follow the encoder's exactly.
#pragma once

#include <cstdint>
#include <vector>

class RangeEncoder {
  public:
    void Start(std::vector<uint8_t>* out) {
        out_ = out;
        low_ = 0;
        range_ = 0xFFFFFFFF;
    }
    // Codes the sub-range [lowCount, highCount) of `scale`. False when the decoder could not
    // tell it apart (the range is too small for the scale, or the sub-range is empty).
    bool Encode(uint32_t lowCount, uint32_t highCount, uint32_t scale) {
        uint32_t r = scale != 0 ? range_ / scale : 0;
        if (r == 0 || highCount <= lowCount || highCount > scale) return false;
        low_ += r * lowCount;
        range_ = r * (highCount - lowCount);
        return true;
    }
    // The same with a scale of 2^14.
    bool Encode14(uint32_t lowCount, uint32_t highCount) {
        uint32_t r = range_ >> 14;
        if (r == 0 || highCount <= lowCount || highCount > (1u << 14)) return false;
        low_ += r * lowCount;
        range_ = r * (highCount - lowCount);
        return true;
    }
    void Normalize() {
        for (;;) {
            if ((low_ ^ (low_ + range_)) >= (1u << 24)) {
                if (range_ >= (1u << 15)) return;
                range_ = (0u - low_) & 0x7FFF;
            }
            out_->push_back(static_cast<uint8_t>(low_ >> 24));
            range_ <<= 8;
            low_ <<= 8;
        }
    }
    // The four bytes the decoder reads ahead.
    void Flush() {
        for (int i = 0; i < 4; i++) {
            out_->push_back(static_cast<uint8_t>(low_ >> 24));
            low_ <<= 8;
        }
    }

  private:
    std::vector<uint8_t>* out_ = nullptr;
    uint32_t low_ = 0;
    uint32_t range_ = 0;
};
