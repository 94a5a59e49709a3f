// The well-known filter programs, run as native code when a program's code is recognised
// by its length and CRC-32. They read the block at memory offset 0 and use the registers as
// the filter machine set them up: R4 the data length, R6 the low 32 bits of the position of
// the block in the unpacked stream, R0 and R1 the record's parameters.
#pragma once

#include <cstdint>

enum StandardFilter : uint32_t {
    StandardNone = 0,
    StandardE8 = 1,
    StandardE8E9 = 2,
    StandardItanium = 3,
    StandardRgb = 4,
    StandardAudio = 5,
    StandardDelta = 6,
    StandardCaseEscape = 7,
};

struct StandardFilterSignature {
    StandardFilter kind;
    uint32_t codeLength;
    uint32_t codeCrc;
};
// The recognised programs, in the order they are looked up.
extern const StandardFilterSignature kStandardFilters[7];

// Above these lengths a filter leaves memory as it is (the byte filters only set the output
// start).
constexpr uint32_t kAddressFilterLimit = 0x3C000;
constexpr uint32_t kByteFilterLimit = 0x1E000;

// The kind of a program's code, or StandardNone.
StandardFilter IdentifyStandardFilter(const uint8_t* code, uint32_t size);

// Runs filter `kind` on the machine memory (kVmMemorySize bytes plus 4 spare) with the
// registers R0..R7. Unknown kinds do nothing. No read or write leaves the memory, whatever
// the register values.
void RunStandardFilter(uint32_t kind, uint8_t* memory, const uint32_t registers[8]);

// The adaptive predictor of one audio channel: the audio filter and the builder's forward
// transform share it, so that both sides predict every byte alike.
class AudioPredictor {
  public:
    // The prediction of the channel's next byte.
    uint32_t Predict() {
        d3_ = d2_;
        d2_ = prevDelta_ - d1_;
        d1_ = prevDelta_;
        uint32_t prediction = 8 * prev_ + static_cast<uint32_t>(k1_) * static_cast<uint32_t>(d1_) +
                              static_cast<uint32_t>(k2_) * static_cast<uint32_t>(d2_) +
                              static_cast<uint32_t>(k3_) * static_cast<uint32_t>(d3_);
        return (prediction >> 3) & 0xFF;
    }
    // Takes the stored byte for that prediction, adapts the weights, returns the value.
    uint32_t Update(uint32_t prediction, uint32_t stored) {
        uint32_t v = prediction - stored;
        prevDelta_ = static_cast<int8_t>(static_cast<uint8_t>(v - prev_));
        prev_ = v;
        int delta = static_cast<int8_t>(stored) * 8;
        const int diffs[7] = {delta,       delta - d1_, delta + d1_, delta - d2_,
                              delta + d2_, delta - d3_, delta + d3_};
        for (int k = 0; k < 7; k++)
            dif_[k] += static_cast<uint32_t>(diffs[k] < 0 ? -diffs[k] : diffs[k]);
        if ((count_++ & 31) == 0) Adapt();
        return v;
    }

  private:
    // Every 32 bytes one weight moves towards the prediction that would have erred least.
    void Adapt() {
        int best = 0;
        for (int k = 1; k < 7; k++)
            if (dif_[k] < dif_[best]) best = k;
        for (uint32_t& d : dif_) d = 0;
        int* weights[3] = {&k1_, &k2_, &k3_};
        if (best == 0) return;
        int& weight = *weights[(best - 1) / 2];
        if (best % 2 == 1) {
            if (weight >= -16) weight--;
        } else {
            if (weight < 16) weight++;
        }
    }

    uint32_t prev_ = 0;
    int prevDelta_ = 0, d1_ = 0, d2_ = 0, d3_ = 0, k1_ = 0, k2_ = 0, k3_ = 0;
    uint32_t dif_[7] = {};
    uint32_t count_ = 0;
};
