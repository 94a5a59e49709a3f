// SHA-1 compression with the processor's SHA instructions; chosen at run time, so the rest
// of the program keeps to the base instruction set.
#include "crypt/sha1_internal.h"

#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

#define ZUB_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))
#define ZUB_SHA_INLINE ZUB_SHA_TARGET __attribute__((always_inline)) inline

namespace {
// Four steps with the message words in `msg` (already summed with e for the first four).
// Alongside, the schedule for later steps advances: m1 completes with msg, m3 starts with
// it, m2 takes its xor.
template <int Function>
ZUB_SHA_INLINE void FourSteps(__m128i& abcd, __m128i& eNext, __m128i& eThis, __m128i& msg,
                              __m128i& m1, __m128i& m2, __m128i& m3) {
    eThis = _mm_sha1nexte_epu32(eThis, msg);
    eNext = abcd;
    m1 = _mm_sha1msg2_epu32(m1, msg);
    abcd = _mm_sha1rnds4_epu32(abcd, eThis, Function);
    m3 = _mm_sha1msg1_epu32(m3, msg);
    m2 = _mm_xor_si128(m2, msg);
}
}  // namespace

#if defined(__i386__) && defined(_WIN32)
// Windows promises only 4-byte stack alignment to 32-bit code; spilled vectors need 16.
__attribute__((force_align_arg_pointer))
#endif
ZUB_SHA_TARGET void
Sha1CompressHardware(uint32_t state[5], const uint8_t* blocks, size_t count) {
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
    __m128i abcd =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    __m128i e1;
    for (; count > 0; --count, blocks += 64) {
        const __m128i abcdSaved = abcd;
        const __m128i eSaved = e0;
        const auto* in = reinterpret_cast<const __m128i*>(blocks);
        __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(in), byteSwap);
        __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(in + 1), byteSwap);
        __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(in + 2), byteSwap);
        __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(in + 3), byteSwap);

        // Steps 0-15: the schedule is the block itself.
        e0 = _mm_add_epi32(e0, m0);
        e1 = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);

        e1 = _mm_sha1nexte_epu32(e1, m1);
        e0 = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e1, 0);
        m0 = _mm_sha1msg1_epu32(m0, m1);

        e0 = _mm_sha1nexte_epu32(e0, m2);
        e1 = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
        m1 = _mm_sha1msg1_epu32(m1, m2);
        m0 = _mm_xor_si128(m0, m2);

        e1 = _mm_sha1nexte_epu32(e1, m3);
        e0 = abcd;
        m0 = _mm_sha1msg2_epu32(m0, m3);
        abcd = _mm_sha1rnds4_epu32(abcd, e1, 0);
        m2 = _mm_sha1msg1_epu32(m2, m3);
        m1 = _mm_xor_si128(m1, m3);

        // Steps 16-79, four at a time; the message registers take turns.
        FourSteps<0>(abcd, e1, e0, m0, m1, m2, m3);  // 16
        FourSteps<1>(abcd, e0, e1, m1, m2, m3, m0);  // 20
        FourSteps<1>(abcd, e1, e0, m2, m3, m0, m1);
        FourSteps<1>(abcd, e0, e1, m3, m0, m1, m2);
        FourSteps<1>(abcd, e1, e0, m0, m1, m2, m3);
        FourSteps<1>(abcd, e0, e1, m1, m2, m3, m0);
        FourSteps<2>(abcd, e1, e0, m2, m3, m0, m1);  // 40
        FourSteps<2>(abcd, e0, e1, m3, m0, m1, m2);
        FourSteps<2>(abcd, e1, e0, m0, m1, m2, m3);
        FourSteps<2>(abcd, e0, e1, m1, m2, m3, m0);
        FourSteps<2>(abcd, e1, e0, m2, m3, m0, m1);
        FourSteps<3>(abcd, e0, e1, m3, m0, m1, m2);  // 60
        FourSteps<3>(abcd, e1, e0, m0, m1, m2, m3);
        FourSteps<3>(abcd, e0, e1, m1, m2, m3, m0);
        FourSteps<3>(abcd, e1, e0, m2, m3, m0, m1);
        FourSteps<3>(abcd, e0, e1, m3, m0, m1, m2);  // 76

        e0 = _mm_sha1nexte_epu32(e0, eSaved);
        abcd = _mm_add_epi32(abcd, abcdSaved);
    }
    abcd = _mm_shuffle_epi32(abcd, 0x1B);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), abcd);
    state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

#else

void Sha1CompressHardware(uint32_t state[5], const uint8_t* blocks, size_t count) {
    Sha1CompressPortable(state, blocks, count);
}

#endif
