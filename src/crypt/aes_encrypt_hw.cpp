// CBC encryption with the processor's AES instructions, for the builder. Each block needs
// the one before, so there is nothing to interleave.
#include "crypt/aes_internal.h"

#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

#if defined(__i386__) && defined(_WIN32)
// Windows promises only 4-byte stack alignment to 32-bit code; spilled vectors need 16.
__attribute__((force_align_arg_pointer))
#endif
__attribute__((target("aes,sse4.1,ssse3"))) void
EncryptCbcHardware(const uint8_t roundKeys[11][16], uint8_t chainingValue[16], const uint8_t* in,
                   size_t blocks, uint8_t* out) {
    __m128i k[11];
    for (int r = 0; r < 11; ++r)
        k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(roundKeys[r]));
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chainingValue));
    for (; blocks > 0; --blocks, in += 16, out += 16) {
        x = _mm_xor_si128(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
        x = _mm_xor_si128(x, k[0]);
#pragma GCC unroll 9
        for (int r = 1; r <= 9; ++r) x = _mm_aesenc_si128(x, k[r]);
        x = _mm_aesenclast_si128(x, k[10]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(chainingValue), x);
    for (int r = 0; r < 11; ++r) k[r] = _mm_setzero_si128();
    __asm__ __volatile__("" : : "r"(k) : "memory");
}

#else

// Never chosen: without the instructions CpuHasAes() is false.
void EncryptCbcHardware(const uint8_t[11][16], uint8_t*, const uint8_t*, size_t, uint8_t*) {}

#endif
