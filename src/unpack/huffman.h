// Canonical Huffman decoding tables of the LZ decoder. Codes are at most 15 bits; a table
// may describe an incomplete or over-full code (damaged input), and decoding such a code
// still yields one of the table's symbols.
#pragma once

#include <cstdint>
#include <cstring>

#include "unpack/bit_reader.h"

constexpr int kHuffmanMaxSymbols = 299;
constexpr uint32_t kHuffmanMaxCodeBits = 15;
// Codes up to this many bits are looked up directly.
constexpr int kHuffmanQuickBits = 10;

struct HuffmanTable {
    uint32_t symbolCount = 0;
    // limits[n]: the first 16-bit left-aligned code value longer than n bits (capped at
    // 0xFFFF); firstIndex[n]: where the codes of length n start in `symbols`.
    uint32_t limits[16] = {};
    uint32_t firstIndex[16] = {};
    uint16_t symbols[kHuffmanMaxSymbols] = {};
    // For each value of the first kHuffmanQuickBits bits: symbol << 4 | code length, or 0
    // when the code is longer.
    uint16_t quick[1 << kHuffmanQuickBits] = {};
};

// Builds `table` from the low 4 bits of `count` length bytes (0: symbol absent). Without
// `quick` its quick lookup is left as it was: for tables that are only decoded through
// lookups of their own (ForEachQuickRun) and DecodeLongSymbol.
void BuildTable(const uint8_t* lengths, uint32_t count, HuffmanTable& table, bool quick = true);

// The symbol of the code of n bits that starts the left-aligned 16-bit value `v`.
inline uint32_t SymbolOfLength(const HuffmanTable& table, uint32_t v, uint32_t n) {
    uint32_t i = table.firstIndex[n] + ((v - table.limits[n - 1]) >> (16 - n));
    if (i >= table.symbolCount) i = 0;
    return table.symbols[i];
}

// Sets `run` entries from `p` on to `value`; `run` is a power of two. Four bytes a store
// where the run fills them: tables are built once a block, and the blocks of small files
// are small.
template <typename T>
inline void FillRun(T* p, uint32_t run, T value) {
    static_assert(sizeof(T) == 2 || sizeof(T) == 4);
    if (run * sizeof(T) < 4) {
        *p = value;
        return;
    }
    uint32_t pattern = sizeof(T) == 2 ? value * 0x10001u : value;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(p);
    for (uint32_t k = 0; k < run * sizeof(T); k += 4) memcpy(bytes + k, &pattern, 4);
}

// Every code of at most kHuffmanQuickBits bits is decided by its first bits alone: limits of
// those lengths are multiples of 2^(16 - length) or the cap, which no value reaches. Limits
// never decrease with the length, so the prefixes of each length follow those of the length
// before: the ones whose value lies below its limit. As the limit before is a multiple of
// 2^(17 - length) (or the cap, which leaves no prefix), the prefixes of a length start at one
// of its codes and go in whole runs of 2^(kHuffmanQuickBits - length) per code. Calls
// fill(prefix, run, symbol, length) for each run in order and returns the first prefix of
// the longer codes.
template <typename Fill>
inline uint32_t ForEachQuickRun(const HuffmanTable& table, Fill fill) {
    constexpr uint32_t kShift = 16 - kHuffmanQuickBits;
    uint32_t prefix = 0;
    for (uint32_t n = 1; n <= static_cast<uint32_t>(kHuffmanQuickBits); n++) {
        uint32_t end = (table.limits[n] + (1u << kShift) - 1) >> kShift;
        const uint32_t run = 1u << (kHuffmanQuickBits - n);
        // Each run is the next code of the length.
        uint32_t i = table.firstIndex[n] + (((prefix << kShift) - table.limits[n - 1]) >> (16 - n));
        for (; prefix < end; prefix += run, i++) {
            fill(prefix, run, table.symbols[i < table.symbolCount ? i : 0], n);
        }
    }
    return prefix;
}

// The slow path of DecodeSymbolAt, for codes longer than the quick lookup.
uint32_t DecodeLongSymbol(const HuffmanTable& table, uint32_t v, uint32_t* length);

// The one Huffman decode: the symbol whose code starts the left-aligned 16-bit value `v`
// (lowest bit clear), its code length into *length. The reader below and the LZ decoder's
// fast loop, which keeps its bit position in a local, both decode through it.
inline uint32_t DecodeSymbolAt(const HuffmanTable& table, uint32_t v, uint32_t* length) {
    uint32_t q = table.quick[v >> (16 - kHuffmanQuickBits)];
    if (q != 0) {
        *length = q & 15;
        return q >> 4;
    }
    return DecodeLongSymbol(table, v, length);
}

inline uint32_t DecodeSymbol(BitReader& reader, const HuffmanTable& table) {
    uint32_t length;
    uint32_t symbol = DecodeSymbolAt(table, reader.GetBits16() & 0xFFFE, &length);
    reader.SkipBits(length);
    return symbol;
}
