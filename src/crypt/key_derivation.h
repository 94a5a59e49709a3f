// Key and IV from a password and an optional 8-byte salt: 2^18 rounds of SHA-1 over the
// password's UTF-16 bytes, the salt and a round counter. A small process-wide cache spares
// the derivation for every further file of the same archive.
#pragma once

#include <cstdint>

#include "common/password_limit.h"
#include "crypt/aes.h"

constexpr int kSaltSize = 8;

// The last four derivations; the oldest is replaced first. Lives for the process.
struct DerivedKeyCache {
    struct Entry {
        char password[kMaxPasswordLength + 1];
        bool saltPresent;
        uint8_t salt[kSaltSize];
        bool keepInput;
        uint8_t key[16];
        uint8_t iv[16];
    };
    Entry entries[4];
    int nextSlot;
};

// Sets up `state` for a new CBC stream with the key and IV of password and salt (null for
// none). Does nothing at all for an empty password or for the older cipher, which this
// program cannot decrypt. keepInput selects the SHA-1 behaviour of newer data.
void DeriveKeys(CipherState& state, const char* password, const uint8_t* salt, bool keepInput,
                bool legacyCipher);

// Key and IV as DeriveKeys finds them: from the cache, else derived and remembered.
void LookUpKeys(const char* password, const uint8_t* salt, bool keepInput, uint8_t key[16],
                uint8_t iv[16]);
// The derivation itself, without the cache.
void ComputeKeys(const char* password, const uint8_t* salt, bool keepInput, uint8_t key[16],
                 uint8_t iv[16]);

// The process's cache, for inspection by tests.
DerivedKeyCache& KeyCache();
// Empties the cache, wiping what it held. For tests; the program never forgets keys.
void ResetKeyCache();
