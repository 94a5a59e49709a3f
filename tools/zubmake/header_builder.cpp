/*
 * Turns block descriptions into the little-endian bytes of an archive. Each Build function lays
 * down the common prefix with CRC and size still zero, appends its fields in the order the format
 * fixes, and hands the finished vector to SealHeader. Sealing has to come last, because the size
 * and the CRC both depend on the bytes before it; anything appended later would be covered by
 * neither.
 */
#include "header_builder.h"

#include "common/crc32.h"
#include "errors.h"

namespace zubmake {

namespace {

void Put8(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
}
void Put16(std::vector<uint8_t>& out, uint32_t value) {
    Put8(out, value);
    Put8(out, value >> 8);
}
void Put32(std::vector<uint8_t>& out, uint32_t value) {
    Put16(out, value);
    Put16(out, value >> 16);
}
void PutPrefix(std::vector<uint8_t>& out, uint8_t type, uint16_t flags) {
    Put16(out, 0);  // CRC, filled in by SealHeader
    Put8(out, type);
    Put16(out, flags);
    Put16(out, 0);  // size, filled in by SealHeader
}

}  // namespace

// Needs at least 2 bytes, since size - 2 would wrap below that. The CRC field itself is left out,
// so the result is the same before and after it is filled in.
uint16_t HeaderCrcOf(const uint8_t* block, size_t size) {
    return static_cast<uint16_t>(Crc32(block + 2, size - 2) & 0xFFFF);
}

// The size goes in before the CRC is taken, because the CRC covers the size bytes too. A block of
// 300 bytes (0x012C) stores 2C 01.
void SealHeader(std::vector<uint8_t>& block) {
    if (block.size() > 0xFFFF) throw ToolError("a block header would exceed 65535 bytes");
    block[kOffBlockSize] = static_cast<uint8_t>(block.size());
    block[kOffBlockSize + 1] = static_cast<uint8_t>(block.size() >> 8);
    uint16_t crc = HeaderCrcOf(block.data(), block.size());
    block[kOffHeaderCrc] = static_cast<uint8_t>(crc);
    block[kOffHeaderCrc + 1] = static_cast<uint8_t>(crc >> 8);
}

std::vector<uint8_t> BuildEntryHeader(const EntryHeader& header) {
    const bool subblock = header.blockType == SubBlock;
    uint16_t flags = header.flags;
    // An unpacked size of 0x100000005 is written as low half 5 and high half 1. A size of exactly
    // 0xFFFFFFFF also counts as large, with a high half of 0.
    const bool large = header.forceLargeSizes || header.packedSize >= kLargeSizeFrom ||
                       header.unpackedSize >= kLargeSizeFrom;
    if (subblock && (large || !header.extendedTimes.empty()))
        throw ToolError("subblock data must stay below 4 GiB");
    if (!subblock && !header.subblockData.empty())
        throw ToolError("only subblocks carry data in their header");
    // The derived flags must be settled before PutPrefix writes them: they tell a reader which
    // optional fields follow.
    if (large) flags |= LargeSizes;
    if (header.name.unicode) flags |= UnicodeName;
    if (header.salt) flags |= HasSalt;
    if (!header.extendedTimes.empty()) flags |= ExtendedTimes;
    if (header.name.bytes.size() > 0xFFFF) throw ToolError("an archived name is too long");

    std::vector<uint8_t> out;
    PutPrefix(out, header.blockType, flags);
    Put32(out, static_cast<uint32_t>(header.packedSize));
    Put32(out, static_cast<uint32_t>(header.unpackedSize));
    Put8(out, header.hostSystem);
    Put32(out, header.dataCrc);
    Put32(out, header.dosTime);
    Put8(out, header.versionNeeded);
    Put8(out, header.method);
    Put16(out, static_cast<uint32_t>(header.name.bytes.size()));
    Put32(out, header.attributes);
    if (large) {
        Put32(out, static_cast<uint32_t>(header.packedSize >> 32));
        Put32(out, static_cast<uint32_t>(header.unpackedSize >> 32));
    }
    out.insert(out.end(), header.name.bytes.begin(), header.name.bytes.end());
    // No length is written for these bytes on their own, unlike the name, whose length went in
    // above.
    out.insert(out.end(), header.subblockData.begin(), header.subblockData.end());
    if (header.salt) out.insert(out.end(), header.salt->begin(), header.salt->end());
    out.insert(out.end(), header.extendedTimes.begin(), header.extendedTimes.end());
    SealHeader(out);
    return out;
}

std::vector<uint8_t> BuildMainHeader(uint16_t flags, std::optional<uint8_t> encryptionVersion) {
    if (encryptionVersion) flags |= HasEncryptionVersion;
    std::vector<uint8_t> out;
    PutPrefix(out, MainBlock, flags);
    // With the 7-byte prefix these fields make a main block of 13 bytes, or 14 with the encryption
    // version.
    Put16(out, 0);  // AuthOffsetHigh
    Put32(out, 0);  // AuthOffset
    if (encryptionVersion) Put8(out, *encryptionVersion);
    SealHeader(out);
    return out;
}

std::vector<uint8_t> BuildEndBlock(uint16_t flags, uint16_t volumeIndex) {
    std::vector<uint8_t> out;
    PutPrefix(out, EndBlock, flags);
    if (flags & EndDataCrc) throw ToolError("the end block's data CRC is not written");
    if (flags & EndVolumeNumber) Put16(out, volumeIndex);
    SealHeader(out);
    return out;
}

}  // namespace zubmake
