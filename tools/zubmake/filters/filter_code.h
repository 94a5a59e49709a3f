// The code of the filters the builder uses, as written into filter records. Each is a
// program for the filter machine that does the filter's work, tuned to the length and
// CRC-32 by which decoders recognise the standard filter and run it as native code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bit_writer.h"
#include "unpack/standard_filters.h"

// The code for E8, E8E9, Delta, Rgb or Audio; empty for other kinds.
std::vector<uint8_t> StandardFilterCode(StandardFilter kind);

// Initial registers a record must carry for a block of `blockLength` bytes: `values`
// R0..R6, and the returned mask of those to write (bit i for register i). `param0` and
// `param1` are the filter's own parameters (channels; Rgb's row value and red position).
// Besides what the native filter reads, the programs use a few precomputed values.
uint32_t FilterRecordRegisters(StandardFilter kind, uint32_t blockLength, uint32_t param0,
                               uint32_t param1, uint32_t values[7]);

// Tunes `bits` (the bits after the check byte) so that the packed code has `length` bytes,
// passes the check byte test and has CRC-32 `crc`, by choosing the 32 bits starting at
// `freeBit`. Empty when the bits do not fit.
std::vector<uint8_t> FitCode(const BitWriter& bits, size_t freeBit, uint32_t length, uint32_t crc);
