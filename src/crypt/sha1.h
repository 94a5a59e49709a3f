// SHA-1 as key derivation feeds it. With keepInput on it is the standard hash. With it off,
// a 64-byte block compressed straight from the caller's memory is left rewritten: word k
// holds message-schedule word 64 + k, little-endian. Keys of older archives depend on
// that, so it is reproduced exactly.
#pragma once

#include <cstddef>
#include <cstdint>

struct Sha1Context {
    uint32_t state[5];
    uint64_t bitCount;
    uint8_t buffer[64];
};

void Sha1Init(Sha1Context& context);
// Bytes beyond the buffered ones that complete whole blocks are compressed where they
// lie, which is why data is not const.
void Sha1Update(Sha1Context& context, uint8_t* data, size_t length, bool keepInput);
// Pads, gives the five state words and wipes the context.
void Sha1Final(Sha1Context& context, uint32_t digest[5], bool keepInput);

// Which compression runs: portable code or the processor's SHA instructions. Chosen at
// the first use; tests and benchmarks may choose. Asking for the hardware one where the
// processor lacks it changes nothing and gives false.
enum class Sha1Path { Portable, Hardware };
bool Sha1HardwareAvailable();
bool SelectSha1Path(Sha1Path path);
Sha1Path ActiveSha1Path();
