// The builder's filters: the forward transforms whose inverses the decoder runs, and the
// choice of a filter for a file's contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "unpack/standard_filters.h"

// Largest block one filter record may cover for each kind (the decoder leaves longer ones
// as they are).
uint32_t MaxFilterBlock(StandardFilter kind);

// x86 call (E8) or call and jump (E8E9) operands made absolute, in place. `position` is
// where the block starts in the unpacked stream (low 32 bits). False when some operand has
// no encoded form the decoder turns back into it; the data is then unchanged.
bool EncodeX86(uint8_t* data, uint32_t n, uint32_t position, bool withJumps);
// Byte deltas per channel, channels stored one after another.
std::vector<uint8_t> EncodeDelta(const uint8_t* data, uint32_t n, uint32_t channels);
// Image rows: `rowValue` is the decoder's R0 (the row length in bytes plus 3) and
// `redPosition` its R1. Row lengths must be a multiple of 3 for the prediction to see only
// decoded bytes (EncodeRgb returns an empty result otherwise).
std::vector<uint8_t> EncodeRgb(const uint8_t* data, uint32_t n, uint32_t rowValue,
                               uint32_t redPosition);
// Interleaved 8-bit sample lanes with the adaptive predictor.
std::vector<uint8_t> EncodeAudio(const uint8_t* data, uint32_t n, uint32_t channels);

// What to filter in a file: a kind, its parameters and the stretch of the file it covers.
struct FilterPlan {
    StandardFilter kind = StandardNone;
    uint32_t param0 = 0;  // channels (Delta, Audio), row value (Rgb)
    uint32_t param1 = 0;  // red position (Rgb)
    uint64_t start = 0;   // stretch of the file to filter
    uint64_t length = 0;
};

// Looks at a file's contents (and, as a hint, its name) and picks the filter that should
// make it compress best, or none.
FilterPlan ChooseFilter(const uint8_t* data, size_t size, const char* name = nullptr);

// Applies the plan's forward transform to one block of the planned stretch: `block` holds
// `n` bytes starting `position` bytes into the unpacked stream. Returns the bytes to
// compress, or an empty vector when this block is better left unfiltered.
std::vector<uint8_t> EncodeBlock(const FilterPlan& plan, const uint8_t* block, uint32_t n,
                                 uint32_t position);
