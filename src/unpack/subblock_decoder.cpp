// The one place where data outside the file stream meets the LZ decoder: a short-lived
// decoder with its own window, reading and writing through the given pipe.
#include "unpack/data_pipe.h"
#include "unpack/lz_decoder.h"

namespace {
class PipeStream final : public UnpackStream {
  public:
    explicit PipeStream(DataPipe& pipe) : pipe_(pipe) {}
    int32_t ReadPacked(uint8_t* buffer, uint32_t count) override {
        return pipe_.ReadPacked(buffer, count);
    }
    void WriteUnpacked(const uint8_t* data, uint32_t size) override {
        pipe_.WriteUnpacked(data, size);
    }

  private:
    DataPipe& pipe_;
};
}  // namespace

void DecodeNonSolid(DataPipe& pipe, int version, int64_t destSize) {
    PipeStream stream(pipe);
    LzDecoder decoder(stream);
    decoder.Init(nullptr);
    decoder.destSize = destSize;
    decoder.Decode(version, false);
}
