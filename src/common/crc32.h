// The standard reflected CRC-32 (polynomial 0xEDB88320), shared by the archive reader, the
// data pipe, the filter machine, the translation table and the builder.
#pragma once

#include <cstddef>
#include <cstdint>

// Continues a running CRC over `length` bytes. No start value or final complement is
// applied: callers start at 0xFFFFFFFF and compare the complement of the result.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t length);

// The CRC-32 of a whole block, with the start value and the complement applied.
inline uint32_t Crc32(const void* data, size_t length) {
    return ~Crc32Update(0xFFFFFFFFu, data, length);
}
