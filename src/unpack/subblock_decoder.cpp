// The one place where data outside the file stream meets the LZ decoder: a short-lived
// decoder with its own window, reading and writing through the given pipe.
#include "unpack/data_pipe.h"

#if __has_include("unpack/lz_decoder.h")
#include "unpack/lz_decoder.h"
#define ZUB_HAS_LZ_DECODER 1
#endif

#ifdef ZUB_HAS_LZ_DECODER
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
#endif

void DecodeNonSolid(DataPipe& pipe, int version, int64_t destSize) {
#ifdef ZUB_HAS_LZ_DECODER
    PipeStream stream(pipe);
    LzDecoder decoder(stream);
    decoder.Init(nullptr);
    decoder.destSize = destSize;
    decoder.Decode(version, false);
#else
    // A build without the LZ decoder decodes nothing; the caller's CRC check then refuses
    // the data as it does for a version no decoder knows.
    (void)pipe;
    (void)version;
    (void)destSize;
#endif
}
