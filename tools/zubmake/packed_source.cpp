#include "packed_source.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

#include "common/crc32.h"
#include "crypt/secure_wipe.h"
#include "errors.h"

namespace zubmake {

namespace {
constexpr size_t kChunk = 65536;
}

std::array<uint8_t, 8> NewSalt() {
    std::random_device random;
    std::array<uint8_t, 8> salt;
    for (size_t i = 0; i < salt.size(); i += 4) {
        uint32_t value = random();
        for (size_t b = 0; b < 4; ++b) salt[i + b] = static_cast<uint8_t>(value >> (8 * b));
    }
    return salt;
}

PackedSource::PackedSource(DataReader reader, uint64_t dataSize, std::string name,
                           const Secret* password, const std::array<uint8_t, 8>* salt,
                           bool keepInput, ProgressTick tick)
    : reader_(std::move(reader)),
      dataSize_(dataSize),
      name_(std::move(name)),
      tick_(std::move(tick)),
      packedSize_(dataSize) {
    if (password != nullptr && !password->empty()) {
        encrypt_ = true;
        PrepareEncryption(cipher_, password->c_str(), salt ? salt->data() : nullptr, keepInput);
        packedSize_ = (dataSize + 15) / 16 * 16;
    }
    chunk_.reserve(kChunk);
}

void PackedSource::Refill() {
    uint64_t left = dataSize_ - dataDone_;
    size_t want = static_cast<size_t>(std::min<uint64_t>(left, kChunk));
    chunk_.resize(want);
    size_t got = want == 0 ? 0 : reader_(chunk_.data(), want);
    if (got < want) throw ToolError(name_ + " became shorter while it was being archived");
    dataDone_ += got;
    crc_ = Crc32Update(crc_, chunk_.data(), got);
    if (tick_) tick_(got);
    if (dataDone_ == dataSize_) {
        uint8_t extra;
        if (reader_(&extra, 1) != 0)
            throw ToolError(name_ + " became longer while it was being archived");
    }
    if (encrypt_) {
        // The last block is padded with zeros; the reader drops what lies past the size.
        size_t padded = (got + 15) / 16 * 16;
        chunk_.resize(padded, 0);
        EncryptInPlace(cipher_, chunk_.data(), static_cast<int>(padded));
    }
    chunkPos_ = 0;
}

void PackedSource::Read(uint8_t* out, size_t size) {
    if (size > packedLeft()) throw ToolError("internal error: read past the packed data");
    while (size > 0) {
        if (chunkPos_ == chunk_.size()) Refill();
        size_t n = std::min(size, chunk_.size() - chunkPos_);
        std::memcpy(out, chunk_.data() + chunkPos_, n);
        chunkPos_ += n;
        out += n;
        size -= n;
        packedDone_ += n;
    }
}

void PackedSource::Finish() {
    if (packedLeft() != 0) throw ToolError("internal error: packed data left unread");
    // Without packed bytes nothing has looked at the data yet: check it stayed empty.
    if (packedSize_ == 0) Refill();
}

DataReader MemoryReader(const std::vector<uint8_t>& bytes) {
    auto position = std::make_shared<size_t>(0);
    return [&bytes, position](uint8_t* data, size_t n) {
        size_t take = std::min(n, bytes.size() - *position);
        if (take == 0) return take;
        std::memcpy(data, bytes.data() + *position, take);
        *position += take;
        return take;
    };
}

}  // namespace zubmake
