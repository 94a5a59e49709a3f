// Canonical Huffman decoding tables of the LZ decoder. Codes are at most 15 bits; a table
// may describe an incomplete or over-full code (damaged input), and decoding such a code
// still yields one of the table's symbols.
#pragma once

#include <cstdint>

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

// Builds `table` from the low 4 bits of `count` length bytes (0: symbol absent).
void BuildTable(const uint8_t* lengths, uint32_t count, HuffmanTable& table);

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
