/*
 * Manages the reader's zero-filled buffer and provides the byte-by-byte peek used where a direct
 * 4-byte load could leave it.
 */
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
    // A 4-byte load at p needs p + 3 below size + 64, so p must stay below size + 61.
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

uint32_t BitReader::ReadNumber() { return ReadNumberFrom(*this); }
