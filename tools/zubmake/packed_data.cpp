#include "packed_data.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "errors.h"

namespace zubmake {

namespace {

std::string ErrnoText() {
    return std::strerror(errno);
}

// More packed bytes than this of one file go to a temporary file.
constexpr size_t kInMemory = 32u << 20;
}  // namespace

PackedData::~PackedData() {
    if (spill_ != nullptr) std::fclose(spill_);
}

PackedData::PackedData(PackedData&& other) noexcept
    : memory_(std::move(other.memory_)),
      spill_(std::exchange(other.spill_, nullptr)),
      spilled_(std::exchange(other.spilled_, 0)) {}

PackedData& PackedData::operator=(PackedData&& other) noexcept {
    if (this != &other) {
        if (spill_ != nullptr) std::fclose(spill_);
        memory_ = std::move(other.memory_);
        spill_ = std::exchange(other.spill_, nullptr);
        spilled_ = std::exchange(other.spilled_, 0);
    }
    return *this;
}

void PackedData::Clear() {
    if (spill_ != nullptr) std::fclose(spill_);
    spill_ = nullptr;
    spilled_ = 0;
    memory_.clear();
}

void PackedData::Append(std::vector<uint8_t>& bytes) {
    if (memory_.empty() && spill_ == nullptr) {
        memory_.swap(bytes);
    } else {
        memory_.insert(memory_.end(), bytes.begin(), bytes.end());
    }
    bytes.clear();
    if (memory_.size() <= kInMemory) return;
    if (spill_ == nullptr) {
        spill_ = std::tmpfile();
        if (spill_ == nullptr)
            throw ToolError("cannot create a temporary file for packed data: " + ErrnoText());
    }
    if (std::fwrite(memory_.data(), 1, memory_.size(), spill_) != memory_.size())
        throw ToolError("cannot write a temporary file for packed data: " + ErrnoText());
    spilled_ += memory_.size();
    memory_.clear();
}

DataReader PackedData::Reader() {
    if (spill_ != nullptr && std::fseek(spill_, 0, SEEK_SET) != 0)
        throw ToolError("cannot read back a temporary file of packed data: " + ErrnoText());
    auto position = std::make_shared<uint64_t>(0);
    return [this, position](uint8_t* data, size_t n) {
        size_t done = 0;
        while (done < n && *position < size()) {
            if (*position < spilled_) {
                size_t want =
                    static_cast<size_t>(std::min<uint64_t>(n - done, spilled_ - *position));
                size_t got = std::fread(data + done, 1, want, spill_);
                if (got == 0)
                    throw ToolError("cannot read back a temporary file of packed data: " +
                                    ErrnoText());
                done += got;
                *position += got;
            } else {
                size_t at = static_cast<size_t>(*position - spilled_);
                size_t take = std::min(n - done, memory_.size() - at);
                std::memcpy(data + done, memory_.data() + at, take);
                done += take;
                *position += take;
            }
        }
        return done;
    };
}

}  // namespace zubmake
