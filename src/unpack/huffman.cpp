#include "unpack/huffman.h"

#include <cstring>

namespace {

// The code length of a 16-bit value whose lowest bit is clear.
inline uint32_t CodeLength(const HuffmanTable& table, uint32_t v, uint32_t from) {
    uint32_t n = from;
    while (n < 15 && v >= table.limits[n]) n++;
    return n;
}

}  // namespace

void BuildTable(const uint8_t* lengths, uint32_t count, HuffmanTable& table, bool quick) {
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

    if (!quick) return;
    uint32_t prefix =
        ForEachQuickRun(table, [&](uint32_t at, uint32_t run, uint32_t symbol, uint32_t n) {
            FillRun(table.quick + at, run, static_cast<uint16_t>((symbol << 4) | n));
        });
    memset(table.quick + prefix, 0, ((1u << kHuffmanQuickBits) - prefix) * sizeof(table.quick[0]));
}

uint32_t DecodeLongSymbol(const HuffmanTable& table, uint32_t v, uint32_t* length) {
    uint32_t n = CodeLength(table, v, kHuffmanQuickBits + 1);
    *length = n;
    return SymbolOfLength(table, v, n);
}
