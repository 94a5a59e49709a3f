#include "common/integrity_record.h"

#include <cstring>

#include "common/byte_order.h"
#include "common/crc32.h"

IntegrityRecord ParseIntegrityRecord(const uint8_t* bytes) {
    IntegrityRecord record;
    record.self = LoadLe32(bytes + kRecordOffSelf);
    record.length = LoadLe64(bytes + kRecordOffLength);
    record.crc = LoadLe32(bytes + kRecordOffCrc);
    record.checkSumAt = LoadLe32(bytes + kRecordOffCheckSum);
    record.certEntryAt = LoadLe32(bytes + kRecordOffCertEntry);
    return record;
}

namespace {
// Zeroes what of the field at `at` (`size` bytes; at 0 there is none) lies in the block.
void ClearField(uint8_t* block, size_t blockSize, uint64_t offset, uint64_t at, size_t size) {
    if (at == 0 || at + size <= offset || at >= offset + blockSize) return;
    uint64_t from = at > offset ? at - offset : 0;
    uint64_t to = at + size - offset;
    if (to > blockSize) to = blockSize;
    std::memset(block + from, 0, static_cast<size_t>(to - from));
}
}  // namespace

uint32_t CoveredCrcUpdate(uint32_t crc, uint8_t* block, size_t size, uint64_t offset,
                          const IntegrityRecord& record) {
    ClearField(block, size, offset, record.self + kRecordOffCrc, 4);
    ClearField(block, size, offset, record.checkSumAt, kCheckSumFieldSize);
    ClearField(block, size, offset, record.certEntryAt, kCertEntrySize);
    return Crc32Update(crc, block, size);
}
