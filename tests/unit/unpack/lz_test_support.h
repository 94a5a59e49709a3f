// Helpers of the LZ decoder tests: a packed-byte source and output sink in memory.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "unpack/lz_decoder.h"

// The reason by name in test messages.
inline void PrintTo(DecodeEnd end, std::ostream* out) {
    static const char* const kNames[] = {"EndOfFile", "EndOfData", "Damaged",
                                         "Runaway",   "Cancelled", "UnknownVersion"};
    *out << kNames[static_cast<int>(end)];
}

// Serves packed bytes from memory, at most `pieceLimit` per read (to force refills at odd
// places), and collects the output.
class MemoryStream : public UnpackStream {
  public:
    explicit MemoryStream(std::vector<uint8_t> input = {}, uint32_t pieceLimit = 0x8000)
        : input(std::move(input)), pieceLimit(pieceLimit) {}

    int32_t ReadPacked(uint8_t* buffer, uint32_t count) override {
        if (failNextRead) return -1;
        size_t left = input.size() - readPos;
        size_t n = count < left ? count : left;
        if (n > pieceLimit) n = pieceLimit;
        std::copy(input.begin() + static_cast<ptrdiff_t>(readPos),
                  input.begin() + static_cast<ptrdiff_t>(readPos + n), buffer);
        readPos += n;
        return static_cast<int32_t>(n);
    }
    void WriteUnpacked(const uint8_t* data, uint32_t size) override {
        output.insert(output.end(), data, data + size);
    }
    // The next file's packed bytes, keeping what was written.
    void NextInput(std::vector<uint8_t> bytes) {
        input = std::move(bytes);
        readPos = 0;
    }

    std::vector<uint8_t> input;
    size_t readPos = 0;
    uint32_t pieceLimit;
    bool failNextRead = false;
    std::vector<uint8_t> output;
};
