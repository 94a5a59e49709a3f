#include "common/integrity_record.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/crc32.h"

namespace {

// The CRC of a file read in blocks of every size equals that of the whole file with the three
// uncovered fields zero, wherever the block boundaries cut through them.
TEST(IntegrityRecord, CoveredCrcLeavesOutTheThreeFieldsInBlocksOfAnySize) {
    std::vector<uint8_t> file(300);
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 37 + 11);
    IntegrityRecord record;
    record.self = 40;
    record.length = file.size();
    record.checkSumAt = 129;
    record.certEntryAt = 250;
    std::vector<uint8_t> expected = file;
    for (size_t at : {60, 61, 62, 63, 129, 130, 131, 132, 250, 251, 252, 253, 254, 255, 256, 257})
        expected[at] = 0;
    uint32_t whole = Crc32(expected.data(), expected.size());
    for (size_t block = 1; block <= file.size(); ++block) {
        std::vector<uint8_t> copy = file;
        uint32_t crc = 0xFFFFFFFFu;
        for (size_t at = 0; at < copy.size(); at += block) {
            size_t size = std::min(block, copy.size() - at);
            crc = CoveredCrcUpdate(crc, copy.data() + at, size, at, record);
        }
        EXPECT_EQ(~crc, whole) << "blocks of " << block;
    }
}

TEST(IntegrityRecord, AnEmptyRecordIsNotFilledAndAFilledOneIsReadBack) {
    uint8_t bytes[kIntegrityRecordSize] = {};
    EXPECT_FALSE(ParseIntegrityRecord(bytes).Filled());
    const uint8_t fields[] = {0x10, 0x02, 0,    0,    0x78, 0x56, 0x34, 0x12, 0x01, 0,    0, 0,
                              0xEF, 0xBE, 0xAD, 0xDE, 0xD8, 0,    0,    0,    0x28, 0x01, 0, 0};
    std::copy(fields, fields + sizeof(fields), bytes + kRecordOffSelf);
    IntegrityRecord record = ParseIntegrityRecord(bytes);
    EXPECT_TRUE(record.Filled());
    EXPECT_EQ(record.self, 0x210u);
    EXPECT_EQ(record.length, 0x112345678ull);
    EXPECT_EQ(record.crc, 0xDEADBEEFu);
    EXPECT_EQ(record.checkSumAt, 0xD8u);
    EXPECT_EQ(record.certEntryAt, 0x128u);
}

}  // namespace
