// The bytes of the blocks zubmake writes: main block, file and subblock headers, end block.
// Each comes back complete, with its size and header CRC filled in.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "archive/format.h"
#include "name_encoding.h"

namespace zubmake {

// A file block or subblock. LargeSizes, UnicodeName, HasSalt and ExtendedTimes are set
// from the fields; `flags` carries the rest.
struct EntryHeader {
    uint8_t blockType = FileBlock;
    uint16_t flags = 0;
    uint64_t packedSize = 0;
    // Writes the high size fields even when this part's sizes would not need them, so
    // that every part of a split entry has a header of the same size.
    bool forceLargeSizes = false;
    uint64_t unpackedSize = 0;
    uint8_t hostSystem = 0;
    uint32_t dataCrc = 0;
    uint32_t dosTime = 0;
    uint8_t versionNeeded = kVersion29;
    uint8_t method = kMethodStore;
    NameField name;
    uint32_t attributes = 0;
    std::vector<uint8_t> subblockData;  // subblocks only: between the name and the salt
    std::optional<std::array<uint8_t, 8>> salt;
    std::vector<uint8_t> extendedTimes;  // file blocks only
};

// Sizes from this one on need the high fields: the low field alone would read as "size
// not known" at 0xFFFFFFFF.
constexpr uint64_t kLargeSizeFrom = 0xFFFFFFFFu;

std::vector<uint8_t> BuildEntryHeader(const EntryHeader& header);
std::vector<uint8_t> BuildMainHeader(uint16_t flags, std::optional<uint8_t> encryptionVersion);
// With EndVolumeNumber in flags the volume index is stored.
std::vector<uint8_t> BuildEndBlock(uint16_t flags, uint16_t volumeIndex);

// Fills in BlockSize and the header CRC of a block whose bytes are all in place.
void SealHeader(std::vector<uint8_t>& block);
// The low 16 bits of the CRC-32 of the header bytes after the CRC field.
uint16_t HeaderCrcOf(const uint8_t* block, size_t size);

}  // namespace zubmake
