// AES-128 encryption in CBC mode, with keys derived as the installer derives them: the
// half the archive builder needs. Kept out of the installer stub, which only decrypts.
#pragma once

#include <cstdint>

// One encryption context. Its key material is wiped when it ends.
struct EncryptState {
    EncryptState();
    ~EncryptState();
    EncryptState(const EncryptState&) = delete;
    EncryptState& operator=(const EncryptState&) = delete;

    // The plain key schedule, round keys 0 to 10.
    uint8_t roundKeys[11][16];
    // The previous ciphertext block; the IV at the start of a stream.
    uint8_t chainingValue[16];
};

// Starts a CBC stream with this key and IV.
void PrepareEncryption(EncryptState& state, const uint8_t key[16], const uint8_t iv[16]);
// Starts a CBC stream with the key and IV the installer will derive from password and salt
// (null for none) under the same keepInput switch. False, and nothing changed, for an
// empty password.
bool PrepareEncryption(EncryptState& state, const char* password, const uint8_t* salt,
                       bool keepInput);

// Encrypts the whole 16-byte blocks of input into output (which may be input itself, but
// must not otherwise overlap it) and returns their byte count; a shorter tail is neither
// read nor written, so callers pad the last block themselves.
int EncryptCbc(EncryptState& state, const uint8_t* input, int length, uint8_t* output);
inline int EncryptInPlace(EncryptState& state, uint8_t* buffer, int length) {
    return EncryptCbc(state, buffer, length, buffer);
}
