// The packed bytes of one stored entry, handed out in pieces of any size: the entry's
// data as it is, or encrypted in CBC mode and padded to whole 16-byte blocks. Keeps the
// CRC-32 of the data and counts the bytes for the progress display.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "crypt/aes_encrypt.h"
#include "password.h"

namespace zubmake {

// Reads up to n bytes of the entry's data; fewer only at its end.
using DataReader = std::function<size_t(uint8_t* data, size_t n)>;
using ProgressTick = std::function<void(uint64_t bytes)>;

std::array<uint8_t, 8> NewSalt();

class PackedSource {
  public:
    // With a password the data is encrypted with the key of (password, salt); keepInput is
    // the switch of the format version (on from 36).
    PackedSource(DataReader reader, uint64_t dataSize, std::string name, const Secret* password,
                 const std::array<uint8_t, 8>* salt, bool keepInput, ProgressTick tick = nullptr);

    uint64_t packedSize() const { return packedSize_; }
    uint64_t packedLeft() const { return packedSize_ - packedDone_; }
    // The next `size` packed bytes (at most packedLeft()).
    void Read(uint8_t* out, size_t size);
    // Called after the last Read: makes sure the data ended where it should.
    void Finish();
    // The CRC-32 of the whole data, once every packed byte has been read.
    uint32_t dataCrc() const { return contentCrc_ ? *contentCrc_ : ~crc_; }
    // For packed data: the CRC-32 of the contents the packed bytes stand for.
    void SetContentCrc(uint32_t crc) { contentCrc_ = crc; }

  private:
    void Refill();

    DataReader reader_;
    uint64_t dataSize_;
    std::string name_;
    bool encrypt_ = false;
    EncryptState cipher_;
    ProgressTick tick_;
    uint64_t packedSize_;
    uint64_t packedDone_ = 0;
    uint64_t dataDone_ = 0;
    uint32_t crc_ = 0xFFFFFFFFu;
    std::optional<uint32_t> contentCrc_;
    std::vector<uint8_t> chunk_;
    size_t chunkPos_ = 0;
};

// A reader over bytes in memory.
DataReader MemoryReader(const std::vector<uint8_t>& bytes);

}  // namespace zubmake
