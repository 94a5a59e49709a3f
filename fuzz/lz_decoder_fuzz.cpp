// The LZ decoder on arbitrary packed bytes: the first byte picks how the input is read, the
// next two give where the rest is split into two files of one stream (little-endian), the
// second decoded as solid or not.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "unpack/lz_decoder.h"

namespace {

class FuzzStream : public UnpackStream {
  public:
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    uint32_t piece = 0x8000;
    uint32_t sink = 0;

    int32_t ReadPacked(uint8_t* buffer, uint32_t count) override {
        size_t n = size - pos;
        if (n > count) n = count;
        if (n > piece) n = piece;
        memcpy(buffer, data + pos, n);
        pos += n;
        return static_cast<int32_t>(n);
    }
    void WriteUnpacked(const uint8_t* bytes, uint32_t n) override {
        // Touch the output so that a bad pointer or length shows up.
        for (uint32_t i = 0; i < n; i += 4096) sink += bytes[i];
        if (n > 0) sink += bytes[n - 1];
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    uint8_t mode = data[0];
    size_t split = data[1] | (data[2] << 8);
    data += 3;
    size -= 3;
    static FuzzStream stream;
    static LzDecoder* decoder = nullptr;
    if (decoder == nullptr) {
        decoder = new LzDecoder(stream);
        decoder->Vm().SetStepBudget(100000);
        decoder->Init();
    }
    if (split > size) split = size;
    stream.piece = 16u << (mode & 7);
    stream.data = data;
    stream.size = split;
    stream.pos = 0;
    decoder->destSize = (mode & 8) ? 1000 : 1 << 24;
    decoder->Decode(29, false);
    stream.data = data + split;
    stream.size = size - split;
    stream.pos = 0;
    decoder->Decode(36, (mode & 0x10) != 0);
    return 0;
}
