/*
 * Encrypts whole 16-byte blocks with AES-128 in CBC mode, under a ready key and IV or ones derived
 * from a password. Constructing an EncryptState readies the lookup tables, one of the
 * PrepareEncryption overloads then gives it keys, and EncryptCbc may follow as often as the stream
 * needs. The chaining value in the state links those calls, so they must come in the order of the
 * data. Each call goes to the table code here or to the hardware routine, whichever path is
 * active.
 */
#include "crypt/aes_encrypt.h"

#include <cstddef>
#include <cstring>

#include "crypt/aes.h"
#include "crypt/aes_internal.h"
#include "crypt/key_derivation.h"
#include "crypt/secure_wipe.h"

namespace {
// SubBytes combined with MixColumns, one table per row, little-endian column words like
// the decryption tables.
uint32_t gEncryptTables[4][256];

// Doubles x in the AES field: a bit shifted out at the top is folded back as 0x1B, so 0x57 gives
// 0xAE and 0x80 gives 0x1B.
inline uint8_t Xtime(uint8_t x) {
    return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
}

void PrepareEncryptTables() {
    PrepareCipherTables();
    // The S-box maps 0 to 0x63, so this entry is nonzero once built and can serve as the flag.
    if (gEncryptTables[0][0] != 0) return;
    for (int i = 0; i < 256; ++i) {
        uint8_t s = gAesTables.sbox[i];
        uint8_t s2 = Xtime(s);
        // Holds s times 2, 1, 1 and 3 from the low byte up. For i = 0, s is 0x63 and the word is
        // 0xA56363C6; the rotation below makes it 0x6363C6A5 for row 1.
        uint32_t column = static_cast<uint32_t>(s2) | static_cast<uint32_t>(s) << 8 |
                          static_cast<uint32_t>(s) << 16 | static_cast<uint32_t>(s2 ^ s) << 24;
        for (int row = 0; row < 4; ++row, column = (column << 8) | (column >> 24))
            gEncryptTables[row][i] = column;
    }
}

void EncryptCbcTables(const uint8_t roundKeys[11][16], uint8_t chainingValue[16], const uint8_t* in,
                      size_t blocks, uint8_t* out) {
    const auto& te = gEncryptTables;
    const uint8_t* sbox = gAesTables.sbox;
    uint32_t rk[44];
    for (int i = 0; i < 44; ++i) rk[i] = LoadLe32(roundKeys[i / 4] + 4 * (i % 4));
    uint32_t s0 = LoadLe32(chainingValue), s1 = LoadLe32(chainingValue + 4),
             s2 = LoadLe32(chainingValue + 8), s3 = LoadLe32(chainingValue + 12);
    for (; blocks > 0; --blocks, in += 16, out += 16) {
        // The state words still hold the previous ciphertext block, or the IV, so this step does
        // both the chaining and round key 0.
        s0 ^= LoadLe32(in) ^ rk[0];
        s1 ^= LoadLe32(in + 4) ^ rk[1];
        s2 ^= LoadLe32(in + 8) ^ rk[2];
        s3 ^= LoadLe32(in + 12) ^ rk[3];
        for (int r = 1; r <= 9; ++r) {
            const uint32_t* k = rk + 4 * r;
            // Row i of column j comes from column j + i: ShiftRows folded into the choice
            // of source word.
            uint32_t t0 = te[0][s0 & 0xFF] ^ te[1][(s1 >> 8) & 0xFF] ^ te[2][(s2 >> 16) & 0xFF] ^
                          te[3][s3 >> 24] ^ k[0];
            uint32_t t1 = te[0][s1 & 0xFF] ^ te[1][(s2 >> 8) & 0xFF] ^ te[2][(s3 >> 16) & 0xFF] ^
                          te[3][s0 >> 24] ^ k[1];
            uint32_t t2 = te[0][s2 & 0xFF] ^ te[1][(s3 >> 8) & 0xFF] ^ te[2][(s0 >> 16) & 0xFF] ^
                          te[3][s1 >> 24] ^ k[2];
            uint32_t t3 = te[0][s3 & 0xFF] ^ te[1][(s0 >> 8) & 0xFF] ^ te[2][(s1 >> 16) & 0xFF] ^
                          te[3][s2 >> 24] ^ k[3];
            s0 = t0;
            s1 = t1;
            s2 = t2;
            s3 = t3;
        }
        // The last round has no MixColumns, so it takes bare S-box bytes instead of the combined
        // tables.
        auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d) -> uint32_t {
            return static_cast<uint32_t>(sbox[a & 0xFF]) |
                   static_cast<uint32_t>(sbox[(b >> 8) & 0xFF]) << 8 |
                   static_cast<uint32_t>(sbox[(c >> 16) & 0xFF]) << 16 |
                   static_cast<uint32_t>(sbox[d >> 24]) << 24;
        };
        uint32_t c0 = last(s0, s1, s2, s3) ^ rk[40];
        uint32_t c1 = last(s1, s2, s3, s0) ^ rk[41];
        uint32_t c2 = last(s2, s3, s0, s1) ^ rk[42];
        uint32_t c3 = last(s3, s0, s1, s2) ^ rk[43];
        s0 = c0;
        s1 = c1;
        s2 = c2;
        s3 = c3;
        StoreLe32(out, c0);
        StoreLe32(out + 4, c1);
        StoreLe32(out + 8, c2);
        StoreLe32(out + 12, c3);
    }
    StoreLe32(chainingValue, s0);
    StoreLe32(chainingValue + 4, s1);
    StoreLe32(chainingValue + 8, s2);
    StoreLe32(chainingValue + 12, s3);
    SecureWipe(rk, sizeof(rk));
}
}  // namespace

EncryptState::EncryptState() {
    SecureWipe(this, sizeof(*this));
    PrepareEncryptTables();
}

EncryptState::~EncryptState() {
    SecureWipe(this, sizeof(*this));
}

void PrepareEncryption(EncryptState& state, const uint8_t key[16], const uint8_t iv[16]) {
    ExpandKey(key, state.roundKeys);
    std::memcpy(state.chainingValue, iv, 16);
}

bool PrepareEncryption(EncryptState& state, const char* password, const uint8_t* salt,
                       bool keepInput) {
    if (password == nullptr || password[0] == 0) return false;
    uint8_t key[16];
    uint8_t iv[16];
    LookUpKeys(password, salt, keepInput, key, iv);
    PrepareEncryption(state, key, iv);
    // The state wipes itself when it ends, but these stack copies would outlive the call.
    SecureWipe(key, sizeof(key));
    SecureWipe(iv, sizeof(iv));
    return true;
}

int EncryptCbc(EncryptState& state, const uint8_t* input, int length, uint8_t* output) {
    // Also turns away negative lengths, which the cast below would make huge. A length of 47
    // passes and gives 2 blocks and a result of 32.
    if (input == nullptr || length < 16) return 0;
    size_t blocks = static_cast<size_t>(length) / 16;
    if (ActiveCipherPath() == CipherPath::Hardware)
        EncryptCbcHardware(state.roundKeys, state.chainingValue, input, blocks, output);
    else
        EncryptCbcTables(state.roundKeys, state.chainingValue, input, blocks, output);
    return static_cast<int>(blocks * 16);
}
