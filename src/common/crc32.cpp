#include "common/crc32.h"

#include <cstring>

#include "common/byte_order.h"

// Long runs are folded with carry-less multiplication when the processor has it: the table
// loop costs an install about a tenth of its time, and the installer's check of its own
// file reads all of it through here.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define ZUB_CRC_FOLDING 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

// Eight tables for the slicing form: table[k][i] is the CRC register after byte i followed
// by k zero bytes. Built at the first use so that they cost the program file nothing; the
// first table counts as unbuilt while its entry 1 is 0.
uint32_t gCrcTables[8][256];

void BuildTables() {
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; bit++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        gCrcTables[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = gCrcTables[0][i];
        for (int k = 1; k < 8; k++) {
            c = gCrcTables[0][c & 0xFF] ^ (c >> 8);
            gCrcTables[k][i] = c;
        }
    }
}

inline uint32_t Step(uint32_t crc, uint8_t byte) {
    return gCrcTables[0][(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

#ifdef ZUB_CRC_FOLDING
// Folding by carry-less multiplication: four 16-byte lanes advance 64 bytes a step, then
// fold into one lane, which a Barrett reduction turns into the CRC register. The constants
// are x^n mod P for the reflected polynomial, the last pair P itself and its quotient.
#define ZUB_FOLD_TARGET __attribute__((target("pclmul,sse4.1")))

ZUB_FOLD_TARGET inline __m128i Load16(const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x times the pair k, added to the next 16 bytes.
ZUB_FOLD_TARGET inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
    __m128i lowPart = _mm_clmulepi64_si128(x, k, 0x00);
    __m128i highPart = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(highPart, lowPart), next);
}

// Needs length >= 64 and a multiple of 16.
ZUB_FOLD_TARGET uint32_t FoldCrc(uint32_t crc, const uint8_t* p, size_t length) {
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);

    __m128i x1 = _mm_xor_si128(Load16(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
#ifdef __i386__
    // The 32-bit stubs fold one lane, 16 bytes a step: far less code than four lanes, for
    // their size, and still faster than their file can be read.
    p += 16;
    length -= 16;
#else
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    __m128i x2 = Load16(p + 16);
    __m128i x3 = Load16(p + 32);
    __m128i x4 = Load16(p + 48);
    p += 64;
    length -= 64;
    while (length >= 64) {
        x1 = Fold(x1, k1k2, Load16(p));
        x2 = Fold(x2, k1k2, Load16(p + 16));
        x3 = Fold(x3, k1k2, Load16(p + 32));
        x4 = Fold(x4, k1k2, Load16(p + 48));
        p += 64;
        length -= 64;
    }
    x1 = Fold(x1, k3k4, x2);
    x1 = Fold(x1, k3k4, x3);
    x1 = Fold(x1, k3k4, x4);
#endif
    while (length >= 16) {
        x1 = Fold(x1, k3k4, Load16(p));
        p += 16;
        length -= 16;
    }
    // 128 bits to 64, then to 32 by Barrett's method.
    __m128i x2b = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2b);
    x2b = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, low32);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k5, 0x00), x2b);
    x2b = _mm_and_si128(x1, low32);
    x2b = _mm_clmulepi64_si128(x2b, poly, 0x10);
    x2b = _mm_and_si128(x2b, low32);
    x2b = _mm_clmulepi64_si128(x2b, poly, 0x00);
    x1 = _mm_xor_si128(x1, x2b);
    return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

// 0 not asked yet, 1 yes, 2 no.
int gFolding = 0;

bool CanFold() {
    if (gFolding == 0) {
        unsigned a, b, c, d;
        bool has = __get_cpuid(1, &a, &b, &c, &d) && (c & bit_PCLMUL) && (c & bit_SSE4_1);
        gFolding = has ? 1 : 2;
    }
    return gFolding == 1;
}
#endif

}  // namespace

uint32_t Crc32Update(uint32_t crc, const void* data, size_t length) {
    if (gCrcTables[0][1] == 0) BuildTables();
    const uint8_t* p = static_cast<const uint8_t*>(data);
#ifdef ZUB_CRC_FOLDING
    if (length >= 256 && CanFold()) {
        size_t folded = length & ~static_cast<size_t>(15);
        crc = FoldCrc(crc, p, folded);
        p += folded;
        length -= folded;
    }
#endif
    // Single bytes up to an 8-byte boundary, so the wide loads below are aligned.
    while (length > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0) {
        crc = Step(crc, *p++);
        length--;
    }
    while (length >= 8) {
        uint32_t low = crc ^ LoadLe32(p);
        uint32_t high = LoadLe32(p + 4);
        crc = gCrcTables[7][low & 0xFF] ^ gCrcTables[6][(low >> 8) & 0xFF] ^
              gCrcTables[5][(low >> 16) & 0xFF] ^ gCrcTables[4][low >> 24] ^
              gCrcTables[3][high & 0xFF] ^ gCrcTables[2][(high >> 8) & 0xFF] ^
              gCrcTables[1][(high >> 16) & 0xFF] ^ gCrcTables[0][high >> 24];
        p += 8;
        length -= 8;
    }
    while (length > 0) {
        crc = Step(crc, *p++);
        length--;
    }
    return crc;
}
