// A PPM model for the fuzz targets whose block headers ask for 1 MB of model
// memory. The memory byte of a header decides only how large the heap is; a fuzz input of a
// few kilobytes rarely fills more than that, and the small heap also reaches the model's
// restart when memory runs out. A header that asks for 256 MB would spend every run in the
// allocator instead.
#pragma once

#include <cstddef>
#include <cstdint>

#include "unpack/format_tables.h"
#include "unpack/lz_decoder.h"
#include "unpack/ppm_model.h"

// Hands out a header's flags byte read beforehand, then passes bytes through, except the
// header's memory byte.
class CappedHeaderSource final : public PpmByteSource {
  public:
    void ExpectHeader(PpmByteSource* inner, uint8_t flags) {
        inner_ = inner;
        flags_ = flags;
        state_ = Flags;
    }
    uint8_t GetByte() override {
        if (state_ == Flags) {
            state_ = (flags_ & kPpmRestartFlag) ? Memory : Data;
            return flags_;
        }
        uint8_t b = inner_->GetByte();
        if (state_ == Memory) {
            state_ = Data;
            b = 0;  // 1 MB
        }
        return b;
    }

  private:
    enum State { Flags, Memory, Data };
    PpmByteSource* inner_ = nullptr;
    uint8_t flags_ = 0;
    State state_ = Data;
};

// The model the LZ decoder uses for PPM blocks, reading the headers through the cap. One
// per process: its heap is reused from input to input. Forget() at the start of each input
// makes it behave as a new decoder would: a block that continues a model has none to
// continue, so inputs do not depend on the ones before them.
class CappedPpmModel final : public PpmBlockModel {
  public:
    // Starts an input: no model to continue, and at most `symbols` decoded bytes.
    void Forget(size_t symbols) {
        started_ = false;
        symbolsLeft_ = symbols;
    }
    bool Init(LzDecoder& input, int& escape) override {
        lzSource_.lz = &input;
        return Init(&lzSource_, escape);
    }
    bool Init(PpmByteSource* input, int& escape) {
        uint8_t flags = input->GetByte();
        if ((flags & kPpmRestartFlag) == 0 && !started_) return false;
        started_ = true;
        header_.ExpectHeader(input, flags);
        return decoder_.Init(&header_, escape);
    }
    // Past the budget the model reads as damaged, which ends the file as damage would.
    int NextPpmByte() override {
        if (symbolsLeft_ == 0) return -1;
        symbolsLeft_--;
        return decoder_.NextPpmByte();
    }

  private:
    class LzSource final : public PpmByteSource {
      public:
        uint8_t GetByte() override { return static_cast<uint8_t>(lz->GetByte()); }
        LzDecoder* lz = nullptr;
    };

    PpmDecoder decoder_;
    LzSource lzSource_;
    CappedHeaderSource header_;
    bool started_ = false;
    size_t symbolsLeft_ = 0;
};
