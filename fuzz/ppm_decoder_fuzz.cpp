// The PPM decoder on arbitrary bytes: any block headers (every order and memory size) and
// any coded data, with further headers after an end-of-block code, as the LZ decoder reads
// them. Decoding stops at -1, a little past the end of the input, or after an output bounded
// by the input's size. Headers ask for 1 MB of model memory (ppm_memory_cap.h).
#include <cstddef>
#include <cstdint>

#include "ppm_memory_cap.h"

namespace {

class FuzzSource : public PpmByteSource {
  public:
    FuzzSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t GetByte() override { return pos_ < size_ ? data_[pos_++] : (pos_++, 0); }
    bool Drained() const { return pos_ > size_ + 16; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// A few bytes can code long runs of likely symbols; past this many per input byte a run
// only repeats the model's steps.
constexpr size_t kOutputPerInputByte = 1;
constexpr size_t kMaxOutput = 1 << 18;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CappedPpmModel decoder;
    decoder.Forget(SIZE_MAX);
    FuzzSource source(data, size);
    size_t limit = 64 + kOutputPerInputByte * size;
    if (limit > kMaxOutput) limit = kMaxOutput;
    int escape = 2;
    size_t produced = 0;
    uint32_t sink = 0;
    for (int block = 0; block < 4 && decoder.Init(&source, escape); block++) {
        bool nextBlock = false;
        while (!nextBlock && produced < limit && !source.Drained()) {
            int c = decoder.NextPpmByte();
            if (c < 0) return 0;
            produced++;
            sink += static_cast<uint32_t>(c);
            if (c == escape) {
                int code = decoder.NextPpmByte();
                if (code < 0 || code == 2) return 0;
                nextBlock = code == 0;
            }
        }
        if (!nextBlock) break;
    }
    return static_cast<int>(sink & 0);
}
