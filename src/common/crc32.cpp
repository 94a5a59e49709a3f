#include "common/crc32.h"

#include <cstring>

#include "common/byte_order.h"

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

}  // namespace

uint32_t Crc32Update(uint32_t crc, const void* data, size_t length) {
    if (gCrcTables[0][1] == 0) BuildTables();
    const uint8_t* p = static_cast<const uint8_t*>(data);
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
