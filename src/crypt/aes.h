// AES-128 decryption in CBC mode: the stub only ever decrypts. Tables are built at the first
// use rather than stored, which keeps them out of the program file.
#pragma once

#include <cstddef>
#include <cstdint>

// One decryption context. Its key material is wiped when it ends.
struct CipherState {
    CipherState();
    ~CipherState();
    CipherState(const CipherState&) = delete;
    CipherState& operator=(const CipherState&) = delete;

    // Round keys 0 to 10 of the key schedule, with 1 to 9 passed through InvMixColumns
    // so that a round of the inverse cipher is look-ups and XORs only.
    uint8_t roundKeys[11][16];
    // The previous ciphertext block; the IV at the start of a stream.
    uint8_t chainingValue[16];
    uint8_t key[16];
    uint8_t iv[16];
};

// Builds the tables unless they are built already. Cheap to call again.
void PrepareCipherTables();

// The standard AES-128 schedule: 11 round keys, bytes in cipher order.
void ExpandKey(const uint8_t key[16], uint8_t roundKeys[11][16]);
// Round keys from the state's key and a fresh CBC stream from its iv.
void PrepareDecryption(CipherState& state);

// Decrypts the whole 16-byte blocks of input into output (which may be input itself, but
// must not otherwise overlap it) and returns their byte count; a tail shorter than a block
// is neither read nor written. The chaining value carries over to the next call.
int DecryptCbc(CipherState& state, const uint8_t* input, int length, uint8_t* output);
inline int DecryptInPlace(CipherState& state, uint8_t* buffer, int length) {
    return DecryptCbc(state, buffer, length, buffer);
}

// Table look-ups or the processor's AES instructions; the results are the same. Chosen by
// PrepareCipherTables; tests and benchmarks may choose. Asking for the hardware path where
// the processor lacks it changes nothing and gives false.
enum class CipherPath { Tables, Hardware };
bool CipherHardwareAvailable();
bool SelectCipherPath(CipherPath path);
CipherPath ActiveCipherPath();
