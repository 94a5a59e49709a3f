#include "crypt/key_derivation.h"

#include <cstring>

#include "crypt/secure_wipe.h"
#include "crypt/sha1.h"
#include "platform/charset.h"

namespace {
constexpr uint32_t kRounds = 0x40000;
constexpr uint32_t kIvStep = kRounds / 16;

DerivedKeyCache gKeyCache;

bool Matches(const DerivedKeyCache::Entry& entry, const char* password, const uint8_t* salt,
             bool keepInput) {
    if (std::strcmp(entry.password, password) != 0 || entry.keepInput != keepInput) return false;
    if (salt == nullptr) return !entry.saltPresent;
    return entry.saltPresent && std::memcmp(entry.salt, salt, kSaltSize) == 0;
}

// Only passwords that fit an entry are cached: a cut copy could match a different one.
bool FitsCache(const char* password) {
    for (int i = 0; i <= kMaxPasswordLength; ++i)
        if (password[i] == 0) return true;
    return false;
}

// One byte of the IV: the low byte of the fifth digest word of a finalised copy.
void TakeIvByte(const Sha1Context& context, uint32_t round, bool keepInput, uint8_t iv[16]) {
    Sha1Context copy = context;
    uint32_t digest[5];
    Sha1Final(copy, digest, keepInput);
    iv[round / kIvStep] = static_cast<uint8_t>(digest[4]);
    SecureWipe(digest, sizeof(digest));
}

// Each round as two updates, exactly as older archives' keys were made: with keepInput
// off a block hashed in place rewrites raw, and the following rounds hash what it became.
void HashRoundsOneByOne(Sha1Context& context, uint8_t* raw, size_t n, uint8_t iv[16]) {
    for (uint32_t i = 0; i < kRounds; ++i) {
        Sha1Update(context, raw, n, false);
        uint8_t counter[3] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8),
                              static_cast<uint8_t>(i >> 16)};
        Sha1Update(context, counter, 3, false);
        if (i % kIvStep == 0) TakeIvByte(context, i, false, iv);
    }
}

// The same byte stream, a few kilobytes at a time. Consecutive rounds differ only in their
// counter bytes, so the chunk is laid out once and each pass rewrites just those.
void HashRoundsInBulk(Sha1Context& context, const uint8_t* raw, size_t n, uint8_t iv[16]) {
    uint8_t chunk[4096];
    const size_t roundSize = n + 3;
    const uint32_t roundsPerChunk = static_cast<uint32_t>(sizeof(chunk) / roundSize);
    for (uint32_t r = 0; r < roundsPerChunk; ++r) std::memcpy(chunk + r * roundSize, raw, n);
    for (uint32_t i = 0; i < kRounds;) {
        // Up to and including the next round whose digest gives an IV byte.
        uint32_t nextIv = (i + kIvStep - 1) / kIvStep * kIvStep;
        uint32_t end = i + roundsPerChunk;
        if (end > nextIv + 1 && nextIv < kRounds) end = nextIv + 1;
        if (end > kRounds) end = kRounds;
        uint8_t* counter = chunk + n;
        for (uint32_t round = i; round < end; ++round, counter += roundSize) {
            counter[0] = static_cast<uint8_t>(round);
            counter[1] = static_cast<uint8_t>(round >> 8);
            counter[2] = static_cast<uint8_t>(round >> 16);
        }
        Sha1Update(context, chunk, (end - i) * roundSize, true);
        if ((end - 1) % kIvStep == 0) TakeIvByte(context, end - 1, true, iv);
        i = end;
    }
    SecureWipe(chunk, sizeof(chunk));
}
}  // namespace

void ComputeKeys(const char* password, const uint8_t* salt, bool keepInput, uint8_t key[16],
                 uint8_t iv[16]) {
    WChar wide[kMaxPasswordLength + 1];
    AnsiToWide(password, wide, kMaxPasswordLength + 1);
    wide[kMaxPasswordLength] = 0;
    size_t units = 0;
    while (wide[units] != 0) ++units;

    uint8_t raw[2 * kMaxPasswordLength + kSaltSize];
    Utf16ToLeBytes(wide, raw, units);
    size_t n = 2 * units;
    if (salt != nullptr) {
        std::memcpy(raw + n, salt, kSaltSize);
        n += kSaltSize;
    }

    Sha1Context context;
    Sha1Init(context);
    uint32_t digest[5];
    // Only an update of at least 65 bytes can compress a block of raw in place, and only
    // with keepInput off does that rewrite it. Short of that, splitting the stream into
    // updates changes nothing, so many rounds go to SHA-1 at once.
    if (keepInput || n < 65)
        HashRoundsInBulk(context, raw, n, iv);
    else
        HashRoundsOneByOne(context, raw, n, iv);
    Sha1Final(context, digest, keepInput);
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b) key[4 * w + b] = static_cast<uint8_t>(digest[w] >> (8 * b));

    SecureWipe(wide, sizeof(wide));
    SecureWipe(raw, sizeof(raw));
    SecureWipe(digest, sizeof(digest));
}

void LookUpKeys(const char* password, const uint8_t* salt, bool keepInput, uint8_t key[16],
                uint8_t iv[16]) {
    bool cacheable = FitsCache(password);
    if (cacheable) {
        for (const auto& entry : gKeyCache.entries) {
            if (Matches(entry, password, salt, keepInput)) {
                std::memcpy(key, entry.key, 16);
                std::memcpy(iv, entry.iv, 16);
                return;
            }
        }
    }
    ComputeKeys(password, salt, keepInput, key, iv);
    if (!cacheable) return;
    auto& entry = gKeyCache.entries[gKeyCache.nextSlot];
    SecureWipe(&entry, sizeof(entry));
    std::strcpy(entry.password, password);
    entry.saltPresent = salt != nullptr;
    if (salt != nullptr) std::memcpy(entry.salt, salt, kSaltSize);
    entry.keepInput = keepInput;
    std::memcpy(entry.key, key, 16);
    std::memcpy(entry.iv, iv, 16);
    gKeyCache.nextSlot = (gKeyCache.nextSlot + 1) % 4;
}

void DeriveKeys(CipherState& state, const char* password, const uint8_t* salt, bool keepInput,
                bool legacyCipher) {
    if (password == nullptr || password[0] == 0 || legacyCipher) return;
    LookUpKeys(password, salt, keepInput, state.key, state.iv);
    PrepareDecryption(state);
}

DerivedKeyCache& KeyCache() {
    return gKeyCache;
}

void ResetKeyCache() {
    SecureWipe(&gKeyCache, sizeof(gKeyCache));
}
