// Compression functions behind Sha1Update.
#pragma once

#include <cstddef>
#include <cstdint>

// Both fold count consecutive 64-byte blocks into the five state words in place.
void Sha1CompressPortable(uint32_t state[5], const uint8_t* blocks, size_t count);
void Sha1CompressHardware(uint32_t state[5], const uint8_t* blocks, size_t count);
