// Code lengths for the builder's Huffman tables, limited in length, and their canonical
// codes in the order the decoder assigns them (by length, then by symbol).
#pragma once

#include <cstdint>

// Lengths (0 for symbols of frequency 0) of a prefix code of at most maxBits bits per
// symbol that is close to optimal for the frequencies. A lone used symbol gets length 1.
void BuildCodeLengths(const uint32_t* freq, int count, int maxBits, uint8_t* lengths);
// The canonical codes of the lengths.
void CanonicalCodes(const uint8_t* lengths, int count, uint16_t* codes);
