// What the AES code shares between its table and hardware paths and with the encrypting
// half in the builder.
#pragma once

#include <cstddef>
#include <cstdint>

struct AesTables {
    uint8_t sbox[256];
    uint8_t inverseSbox[256];
    uint8_t roundConstants[10];
    // InvSubBytes combined with InvMixColumns, one table per row of the state. Columns are
    // little-endian words: row 0 in the low byte.
    uint32_t decrypt[4][256];
};
extern AesTables gAesTables;

inline uint32_t LoadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void StoreLe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Whole blocks only; in and out may be the same buffer.
void DecryptCbcHardware(const uint8_t roundKeys[11][16], uint8_t chainingValue[16],
                        const uint8_t* in, size_t blocks, uint8_t* out);
// The builder's encrypting counterpart; lives in the encoding library.
void EncryptCbcHardware(const uint8_t roundKeys[11][16], uint8_t chainingValue[16],
                        const uint8_t* in, size_t blocks, uint8_t* out);
