#include "common/crc32.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

uint32_t BytewiseCrc(uint32_t crc, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

TEST(Crc32, StandardCheckValue) {
    EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32("", 0), 0u);
    EXPECT_EQ(Crc32Update(0x12345678u, "", 0), 0x12345678u);
}

// The wide loop must give the byte-wise result for every start alignment and every tail
// length, and a CRC continued piece by piece must equal the one taken in one go.
TEST(Crc32, WideStepsEqualByteSteps) {
    std::vector<uint8_t> data(300);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 151 + 7);
    for (size_t offset = 0; offset < 8; ++offset) {
        for (size_t length = 0; length + offset <= data.size(); length += 13) {
            EXPECT_EQ(Crc32Update(0xFFFFFFFFu, data.data() + offset, length),
                      BytewiseCrc(0xFFFFFFFFu, data.data() + offset, length))
                << offset << " " << length;
        }
    }
    uint32_t pieces = 0xFFFFFFFFu;
    for (size_t at = 0; at < data.size(); at += 37) {
        size_t n = data.size() - at < 37 ? data.size() - at : 37;
        pieces = Crc32Update(pieces, data.data() + at, n);
    }
    EXPECT_EQ(pieces, Crc32Update(0xFFFFFFFFu, data.data(), data.size()));
}

// Long runs take the folding path where the processor has one: every length from one
// 64-byte step to several, with tails of every size, from every alignment and start value.
TEST(Crc32, LongRunsEqualByteSteps) {
    std::vector<uint8_t> data(1200);
    uint32_t seed = 1;
    for (auto& byte : data) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(seed >> 16);
    }
    for (size_t offset = 0; offset < 16; ++offset) {
        for (size_t length = 240; length + offset <= data.size(); length += 7) {
            uint32_t start = 0x9E3779B9u * static_cast<uint32_t>(length + offset);
            EXPECT_EQ(Crc32Update(start, data.data() + offset, length),
                      BytewiseCrc(start, data.data() + offset, length))
                << offset << " " << length;
        }
    }
}

}  // namespace
