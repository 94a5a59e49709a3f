// CBC decryption with the processor's AES instructions; chosen at run time, so the rest of
// the program keeps to the base instruction set. The prepared round keys are exactly what
// the inverse-round instruction expects.
#include "crypt/aes_internal.h"

#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

#define ZUB_AES_TARGET __attribute__((target("aes,sse4.1,ssse3")))

namespace {
// CBC decryption has no chain between blocks, so several are decrypted side by side to
// hide the latency of the round instruction. A 32-bit build has half the vector registers.
#ifdef __x86_64__
constexpr size_t kLanes = 8;
#else
constexpr size_t kLanes = 4;
#endif
}  // namespace

#if defined(__i386__) && defined(_WIN32)
// Windows promises only 4-byte stack alignment to 32-bit code; spilled vectors need 16.
__attribute__((force_align_arg_pointer))
#endif
ZUB_AES_TARGET void
DecryptCbcHardware(const uint8_t roundKeys[11][16], uint8_t chainingValue[16], const uint8_t* in,
                   size_t blocks, uint8_t* out) {
    __m128i k[11];
    for (int r = 0; r < 11; ++r)
        k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(roundKeys[r]));
    __m128i chain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chainingValue));
    for (; blocks >= kLanes; blocks -= kLanes, in += 16 * kLanes, out += 16 * kLanes) {
        __m128i c[kLanes];
        __m128i x[kLanes];
#pragma GCC unroll 8
        for (size_t l = 0; l < kLanes; ++l) {
            c[l] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * l));
            x[l] = _mm_xor_si128(c[l], k[10]);
        }
#pragma GCC unroll 9
        for (int r = 9; r >= 1; --r) {
#pragma GCC unroll 8
            for (size_t l = 0; l < kLanes; ++l) x[l] = _mm_aesdec_si128(x[l], k[r]);
        }
#pragma GCC unroll 8
        for (size_t l = 0; l < kLanes; ++l) {
            x[l] = _mm_xor_si128(_mm_aesdeclast_si128(x[l], k[0]), l == 0 ? chain : c[l - 1]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * l), x[l]);
        }
        chain = c[kLanes - 1];
    }
    for (; blocks > 0; --blocks, in += 16, out += 16) {
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        __m128i x = _mm_xor_si128(c, k[10]);
#pragma GCC unroll 9
        for (int r = 9; r >= 1; --r) x = _mm_aesdec_si128(x, k[r]);
        x = _mm_xor_si128(_mm_aesdeclast_si128(x, k[0]), chain);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x);
        chain = c;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(chainingValue), chain);
    // The round keys must not linger in the spilled copies.
    for (int r = 0; r < 11; ++r) k[r] = _mm_setzero_si128();
    __asm__ __volatile__("" : : "r"(k) : "memory");
}

#else

// Never chosen: without the instructions CpuHasAes() is false.
void DecryptCbcHardware(const uint8_t[11][16], uint8_t*, const uint8_t*, size_t, uint8_t*) {}

#endif
