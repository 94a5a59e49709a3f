// What the AES code shares between its table and hardware paths and with the encrypting
// half in the builder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/byte_order.h"

struct AesTables {
    uint8_t sbox[256];
    uint8_t inverseSbox[256];
    uint8_t roundConstants[10];
    // InvSubBytes combined with InvMixColumns, one table per row of the state. Columns are
    // little-endian words: row 0 in the low byte.
    uint32_t decrypt[4][256];
};
extern AesTables gAesTables;

// Whole blocks only; in and out may be the same buffer.
void DecryptCbcHardware(const uint8_t roundKeys[11][16], uint8_t chainingValue[16],
                        const uint8_t* in, size_t blocks, uint8_t* out);
// The builder's encrypting counterpart; lives in the encoding library.
void EncryptCbcHardware(const uint8_t roundKeys[11][16], uint8_t chainingValue[16],
                        const uint8_t* in, size_t blocks, uint8_t* out);
