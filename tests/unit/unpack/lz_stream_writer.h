// Packed LZ streams written symbol by symbol, for tests that show exactly the symbols they
// are about.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "bit_writer.h"
#include "unpack/format_tables.h"

// Fixed test tables: every main symbol 9 bits (code = symbol), every distance slot 6 bits,
// low-distance and repeat-length symbols 5 bits; the bit-length table gives each of its 20
// symbols 5 bits, so the 404 lengths are written as 5-bit values.
struct StreamWriter {
    BitWriter bits;
    uint8_t previous[kLzTableLengths] = {};

    void Header(const uint8_t* lengths, bool delta = false) {
        bits.AlignToByte();
        bits.Put(delta ? 1 : 0, 2);
        for (int i = 0; i < 20; i++) bits.Put(5, 4);
        for (uint32_t i = 0; i < kLzTableLengths; i++) {
            bits.Put(delta ? (lengths[i] - previous[i]) & 15 : lengths[i], 5);
        }
        memcpy(previous, lengths, kLzTableLengths);
    }
    void StandardHeader() {
        uint8_t lengths[kLzTableLengths];
        StandardLengths(lengths);
        Header(lengths);
    }
    static void StandardLengths(uint8_t* lengths) {
        memset(lengths, 9, kLzMainSymbols);
        memset(lengths + kLzMainSymbols, 6, kLzDistanceSymbols);
        memset(lengths + kLzMainSymbols + kLzDistanceSymbols, 5,
               kLzLowDistanceSymbols + kLzRepeatLengthSymbols);
    }
    void Main(uint32_t symbol) { bits.Put(symbol, 9); }
    void Literal(uint8_t b) { Main(b); }
    void Literals(const char* text) {
        for (; *text; text++) Literal(static_cast<uint8_t>(*text));
    }
    // The end of the block, then the end-of-file bits.
    void EndOfFile(bool newTables) {
        Main(kLzEndOfBlock);
        bits.Put(0, 1);
        bits.Put(newTables ? 1 : 0, 1);
    }
    void EndOfBlock() {
        Main(kLzEndOfBlock);
        bits.Put(1, 1);
    }
    // A long match with a coded length 3..258 (before the distance adjustment). The low
    // distance bits are coded with `low` when given, else with nothing (a repeat is active).
    void LongMatch(uint32_t codedLength, uint32_t distance, int lowSymbol = -2) {
        uint32_t k = 0;
        while (k + 1 < kLzLengthSlots && kLzLengthBase[k + 1] + kLzLongMatchMin <= codedLength) k++;
        Main(kLzLongMatch + k);
        bits.Put(codedLength - kLzLongMatchMin - kLzLengthBase[k], kLzLengthBits[k]);
        uint32_t v = distance - 1, slot = 0;
        while (slot + 1 < kLzDistanceSymbols && kLzDistance.base[slot + 1] <= v) slot++;
        bits.Put(slot, 6);
        uint32_t extra = v - kLzDistance.base[slot], b = kLzDistance.bits[slot];
        if (slot <= kLzLastPlainDistanceSlot) {
            bits.Put(extra, b);
            return;
        }
        bits.Put(extra >> 4, b - 4);
        if (lowSymbol == -2) lowSymbol = static_cast<int>(extra & 15);
        if (lowSymbol >= 0) bits.Put(static_cast<uint32_t>(lowSymbol), 5);
    }
    void ShortMatch(uint32_t distance) {
        uint32_t v = distance - 1, k = kLzShortSlots - 1;
        while (kLzShortBase[k] > v) k--;
        Main(kLzShortMatch + k);
        bits.Put(v - kLzShortBase[k], kLzShortBits[k]);
    }
    // Old distance k (0..3) with a length 2..257.
    void Repeat(uint32_t k, uint32_t length) {
        Main(kLzOldDistance + k);
        uint32_t r = 0;
        while (r + 1 < kLzLengthSlots && kLzLengthBase[r + 1] + kLzOldMatchMin <= length) r++;
        bits.Put(r, 5);
        bits.Put(length - kLzOldMatchMin - kLzLengthBase[r], kLzLengthBits[r]);
    }
    // A filter record in LZ form: flags (length bits are filled in) and the record's bytes.
    void Record(uint32_t flags, const std::vector<uint8_t>& body) {
        Main(kLzFilterRecord);
        uint32_t n = static_cast<uint32_t>(body.size());
        uint32_t form = FilterLengthForm(n);
        bits.Put(flags | form, 8);
        if (form == kFilterLengthInByte)
            bits.Put(n - kFilterLengthByteBase, 8);
        else if (form == kFilterLengthInWord)
            bits.Put(n, 16);
        for (uint8_t b : body) bits.Put(b, 8);
    }
    std::vector<uint8_t> Finish() { return bits.Finish(); }
};
