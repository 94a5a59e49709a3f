// The record an installer carries about its own file: how many bytes the builder wrote
// (stub, message table, archive up to its last block) and their CRC-32. It sits in the
// stub's data, where the builder finds it by its tag and fills it in; a stub never run
// through the builder keeps it empty and checks nothing.
//
// The CRC is taken as if three fields were zero: the record's own CRC, and in a Windows
// program the optional header's CheckSum and the certificate-table entry, which a signing
// tool rewrites. Bytes after the recorded length (a signature) are not covered.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kIntegrityRecordSize = 32;
constexpr int kRecordOffTag = 0;  // 8 bytes
constexpr int kRecordTagSize = 8;
constexpr int kRecordOffSelf = 8;        // 4 bytes: where the record stands in the file
constexpr int kRecordOffLength = 12;     // 8 bytes: the bytes covered, from the start
constexpr int kRecordOffCrc = 20;        // 4 bytes
constexpr int kRecordOffCheckSum = 24;   // 4 bytes: the PE CheckSum field's offset, or 0
constexpr int kRecordOffCertEntry = 28;  // 4 bytes: the certificate-table entry's, or 0
constexpr int kCheckSumFieldSize = 4;
constexpr int kCertEntrySize = 8;

// The tag, kept masked: only the stub's record carries it in the clear, so that a search
// of a stub for it finds that one copy.
constexpr uint8_t kRecordTagMask = 0x6C;
constexpr uint8_t kMaskedRecordTag[kRecordTagSize] = {
    0x7F ^ kRecordTagMask, 'z' ^ kRecordTagMask, 's' ^ kRecordTagMask,  'c' ^ kRecordTagMask,
    'h' ^ kRecordTagMask,  'k' ^ kRecordTagMask, 0x1B ^ kRecordTagMask, 0x01 ^ kRecordTagMask};

// The fields of a record; an empty one has every field 0. A filled one always has its own
// offset and a length, so that no single damaged byte can make it look empty.
struct IntegrityRecord {
    uint32_t self = 0;
    uint64_t length = 0;
    uint32_t crc = 0;
    uint32_t checkSumAt = 0;
    uint32_t certEntryAt = 0;

    bool Filled() const { return self != 0 || length != 0 || crc != 0; }
};

// Reads the fields from the record's bytes (kIntegrityRecordSize of them).
IntegrityRecord ParseIntegrityRecord(const uint8_t* bytes);

// Continues a running CRC (no start value, no complement, as Crc32Update) over `size` bytes
// that stand at `offset` in the file, taking the three uncovered fields as zero. Zeroes
// those fields in `block` itself.
uint32_t CoveredCrcUpdate(uint32_t crc, uint8_t* block, size_t size, uint64_t offset,
                          const IntegrityRecord& record);
