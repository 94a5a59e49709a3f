#include "unpack/bit_reader.h"

#include "platform/system.h"

BitReader::~BitReader() {
    Release(buffer_);
}

void BitReader::Create(uint32_t size) {
    if (buffer_ != nullptr) return;
    buffer_ = static_cast<uint8_t*>(Allocate(size + kBitReaderMargin));
    if (buffer_ == nullptr) StopNoMemory();
    memset(buffer_, 0, size + kBitReaderMargin);
    size_ = size;
    fastLimit_ = size + kBitReaderMargin - 3;
}

uint32_t BitReader::SlowPeek32() const {
    // Past the buffer (or before it, on a wrapped position) every byte reads as zero.
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) {
        int64_t pos = static_cast<int64_t>(bytePos) + i;
        uint32_t b = (pos >= 0 && pos < static_cast<int64_t>(size_)) ? buffer_[pos] : 0;
        v = (v << 8) | b;
    }
    return v << bitPos;
}

uint32_t BitReader::ReadNumber() {
    uint32_t v = GetBits16();
    switch (v & 0xC000) {
        case 0:
            SkipBits(6);
            return (v >> 10) & 0x0F;
        case 0x4000:
            if ((v & 0x3C00) == 0) {
                SkipBits(14);
                return 0xFFFFFF00u | ((v >> 2) & 0xFF);
            }
            SkipBits(10);
            return (v >> 6) & 0xFF;
        case 0x8000:
            SkipBits(2);
            return ReadBits(16);
        default: {
            SkipBits(2);
            uint32_t high = ReadBits(16);
            return (high << 16) | ReadBits(16);
        }
    }
}
