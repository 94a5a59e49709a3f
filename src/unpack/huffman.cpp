#include "unpack/huffman.h"

#include <cstring>

namespace {

// The code length of a 16-bit value whose lowest bit is clear.
inline uint32_t CodeLength(const HuffmanTable& table, uint32_t v, uint32_t from) {
    uint32_t n = from;
    while (n < 15 && v >= table.limits[n]) n++;
    return n;
}

__attribute__((always_inline)) inline uint32_t SymbolAt(const HuffmanTable& table, uint32_t v,
                                                      uint32_t n) {
    uint32_t i = table.firstIndex[n] + ((v - table.limits[n - 1]) >> (16 - n));
    if (i >= table.symbolCount) i = 0;
    return table.symbols[i];
}

}  // namespace

void BuildTable(const uint8_t* lengths, uint32_t count, HuffmanTable& table) {
    if (count > kHuffmanMaxSymbols) count = kHuffmanMaxSymbols;
    uint32_t lengthCount[16] = {};
    for (uint32_t i = 0; i < count; i++) lengthCount[lengths[i] & 15]++;
    lengthCount[0] = 0;

    table.limits[0] = 0;
    table.firstIndex[0] = 0;
    uint32_t running = 0;
    for (uint32_t n = 1; n < 16; n++) {
        running = 2 * (running + lengthCount[n]);
        uint32_t limit = running << (15 - n);
        table.limits[n] = limit > 0xFFFF ? 0xFFFF : limit;
        table.firstIndex[n] = table.firstIndex[n - 1] + lengthCount[n - 1];
    }

    uint32_t next[16];
    memcpy(next, table.firstIndex, sizeof(next));
    memset(table.symbols, 0, sizeof(table.symbols));
    for (uint32_t s = 0; s < count; s++) {
        uint32_t n = lengths[s] & 15;
        if (n != 0) table.symbols[next[n]++] = static_cast<uint16_t>(s);
    }
    table.symbolCount = count;

    // Every code of at most kHuffmanQuickBits bits is decided by its first bits alone: limits
    // of those lengths are multiples of 2^(16 - length) or the cap, which no value reaches.
    // Limits never decrease with the length, so the prefixes of each length follow those of
    // the length before: the ones whose value lies below its limit. As the limit before is a
    // multiple of 2^(17 - length) (or the cap, which leaves no prefix), the prefixes of a
    // length start at one of its codes and go in whole runs of 2^(kHuffmanQuickBits - length)
    // per code: one symbol lookup per run, not per prefix.
    constexpr uint32_t kShift = 16 - kHuffmanQuickBits;
    uint32_t prefix = 0;
    for (uint32_t n = 1; n <= static_cast<uint32_t>(kHuffmanQuickBits); n++) {
        uint32_t end = (table.limits[n] + (1u << kShift) - 1) >> kShift;
        const uint32_t run = 1u << (kHuffmanQuickBits - n);
        for (; prefix < end; prefix += run) {
            uint16_t q = static_cast<uint16_t>((SymbolAt(table, prefix << kShift, n) << 4) | n);
            for (uint32_t k = 0; k < run; k++) table.quick[prefix + k] = q;
        }
    }
    for (; prefix < (1u << kHuffmanQuickBits); prefix++) table.quick[prefix] = 0;
}

uint32_t DecodeLongSymbol(const HuffmanTable& table, uint32_t v, uint32_t* length) {
    uint32_t n = CodeLength(table, v, kHuffmanQuickBits + 1);
    *length = n;
    return SymbolAt(table, v, n);
}
