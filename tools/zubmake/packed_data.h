// The packed bytes of one file as they are made: in memory up to a limit, beyond it in a
// temporary file that goes away with the object. Lets a worker pack files of any size
// before the archive has room for them, in bounded memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "packed_source.h"

namespace zubmake {

class PackedData {
  public:
    PackedData() = default;
    ~PackedData();
    PackedData(PackedData&& other) noexcept;
    PackedData& operator=(PackedData&& other) noexcept;
    PackedData(const PackedData&) = delete;
    PackedData& operator=(const PackedData&) = delete;

    // Moves the bytes out of `bytes` (which is left empty) to the end.
    void Append(std::vector<uint8_t>& bytes);
    uint64_t size() const { return spilled_ + memory_.size(); }
    void Clear();
    // Reads the bytes from the start; the object must outlive the reader.
    DataReader Reader();

  private:
    std::vector<uint8_t> memory_;
    std::FILE* spill_ = nullptr;
    uint64_t spilled_ = 0;
};

}  // namespace zubmake
