// Shared pieces of the PPM tests: inputs of several kinds, a byte source over a buffer, and
// a reader that treats the escape codes of a PPM block as the LZ decoder does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "unpack/ppm_model.h"

class BufferSource : public PpmByteSource {
  public:
    explicit BufferSource(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    // Zeros past the end, as a drained input would give.
    uint8_t GetByte() override { return pos_ < bytes_.size() ? bytes_[pos_++] : (pos_++, 0); }
    size_t Position() const { return pos_; }

  private:
    const std::vector<uint8_t>& bytes_;
    size_t pos_ = 0;
};

// What a stretch of PPM blocks decoded to.
struct PpmDecoded {
    std::vector<uint8_t> bytes;
    bool endOfFile = false;   // ended with the end-of-file code
    bool endOfBlock = false;  // ended with the code after which an LZ block follows
    bool failed = false;      // Init failed or -1 came back
    std::vector<std::vector<uint8_t>> filterRecords;  // first byte and body of each
};

// Decodes from the current position of `source` until the file's data ends. `window` holds
// the output of earlier files of the same stream (matches may reach into it).
PpmDecoded DecodePpmFile(PpmDecoder& decoder, BufferSource& source, int& escape,
                         std::vector<uint8_t>& window, bool readHeader = true);

std::vector<uint8_t> EnglishText(size_t size, uint32_t seed);
std::vector<uint8_t> SourceCode(size_t size, uint32_t seed);
std::vector<uint8_t> BinaryData(size_t size, uint32_t seed);
std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed);
