// What the two sides of the packed stream must agree on: the LZ stream's table sizes,
// symbol numbers and length and distance tables, the length form of filter records and the
// codes after the PPM escape byte. The decoder, the builder's encoders and the tests read
// them from here, so that none of them keeps a copy of its own.
#pragma once

#include <cstdint>

// The format versions of packed data: the stream is the same for both (they differ in how
// an encrypted file's key is made).
constexpr uint8_t kVersion29 = 29;
constexpr uint8_t kVersion36 = 36;

// The window every distance lies within.
constexpr uint32_t kLzWindowSize = 0x400000;

// ---- The Huffman tables of an LZ block ----

constexpr uint32_t kLzMainSymbols = 299;
constexpr uint32_t kLzDistanceSymbols = 60;
constexpr uint32_t kLzLowDistanceSymbols = 17;
constexpr uint32_t kLzRepeatLengthSymbols = 28;
// The table that codes the others' code lengths.
constexpr uint32_t kLzBitLengthSymbols = 20;
constexpr uint32_t kLzTableLengths =
    kLzMainSymbols + kLzDistanceSymbols + kLzLowDistanceSymbols + kLzRepeatLengthSymbols;

// ---- Symbols of the main table ----

// 0..255 are literal bytes.
constexpr uint32_t kLzEndOfBlock = 256;
constexpr uint32_t kLzFilterRecord = 257;
// The last match again, length and distance.
constexpr uint32_t kLzRepeatLast = 258;
// 259..262: one of the four old distances, with a length from the repeat-length table.
constexpr uint32_t kLzOldDistance = 259;
constexpr uint32_t kLzOldDistances = 4;
// 263..270: a match of length 2, the short distance slot.
constexpr uint32_t kLzShortMatch = 263;
constexpr uint32_t kLzShortSlots = 8;
// 271..298: a long match, the length slot; the distance follows from the distance table.
constexpr uint32_t kLzLongMatch = 271;
constexpr uint32_t kLzLengthSlots = 28;

// The length a slot's value starts from: long matches 3, old-distance matches 2.
constexpr uint32_t kLzLongMatchMin = 3;
constexpr uint32_t kLzOldMatchMin = 2;
// A long match is one byte longer from each of these distances on.
constexpr uint32_t kLzLongerFrom = 0x2000;
constexpr uint32_t kLzLongerStillFrom = 0x40000;
// Distance slots up to this one carry all their extra bits; later ones carry the low four
// bits coded in the low-distance table, where this symbol repeats the last low bits for
// this many more distances.
constexpr uint32_t kLzLastPlainDistanceSlot = 9;
constexpr uint32_t kLzLowDistanceRepeat = 16;
constexpr uint32_t kLzLowDistanceRepeatCount = 15;

// Length slot k codes base[k] .. base[k] + 2^bits[k] - 1 (before the slot's minimum).
inline constexpr uint8_t kLzLengthBase[kLzLengthSlots] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
    24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
inline constexpr uint8_t kLzLengthBits[kLzLengthSlots] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                                          2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
// Short slot k codes distances base[k] + 1 .. base[k] + 2^bits[k].
inline constexpr uint8_t kLzShortBase[kLzShortSlots] = {0, 4, 8, 16, 32, 64, 128, 192};
inline constexpr uint8_t kLzShortBits[kLzShortSlots] = {2, 2, 3, 4, 5, 6, 6, 6};

// Distance slot s codes distances base[s] + 1 .. base[s] + 2^bits[s].
struct LzDistanceTables {
    uint32_t base[kLzDistanceSymbols];
    uint8_t bits[kLzDistanceSymbols];
};
constexpr LzDistanceTables MakeLzDistanceTables() {
    // Slots per extra-bit count 0..18; slot bases are the running sums of 2^bits.
    constexpr uint8_t kSlotsPerBits[19] = {4, 2, 2, 2, 2, 2, 2,  2, 2, 2,
                                           2, 2, 2, 2, 2, 2, 14, 0, 12};
    LzDistanceTables t{};
    uint32_t slot = 0, base = 0;
    for (uint32_t b = 0; b < 19; b++) {
        for (uint32_t k = 0; k < kSlotsPerBits[b]; k++, slot++) {
            t.base[slot] = base;
            t.bits[slot] = static_cast<uint8_t>(b);
            base += 1u << b;
        }
    }
    return t;
}
inline constexpr LzDistanceTables kLzDistance = MakeLzDistanceTables();
static_assert(kLzDistance.base[kLzDistanceSymbols - 1] + (1u << 18) == kLzWindowSize);

// ---- Filter records ----

// The high bits of a record's flags byte say what its body holds, in this order: the
// filter's number plus one (0 forgets every filter), then the block's start past the write
// position (kFilterStartOffset more with kFilterFarStart), its length, the initial
// registers and the global data.
constexpr uint32_t kFilterNumberFollows = 0x80;
constexpr uint32_t kFilterFarStart = 0x40;
constexpr uint32_t kFilterLengthFollows = 0x20;
constexpr uint32_t kFilterRegistersFollow = 0x10;
constexpr uint32_t kFilterDataFollows = 0x08;
constexpr uint32_t kFilterStartOffset = 258;

// The low three bits of a record's flags byte give the length of its body: 0..5 stand for
// 1..6 bytes; 6 says one byte follows holding the length less 7; 7 says two bytes follow
// holding the whole length, high byte first.
constexpr uint32_t kFilterLengthMask = 7;
constexpr uint32_t kFilterLengthInByte = 6;
constexpr uint32_t kFilterLengthInWord = 7;
constexpr uint32_t kFilterLengthByteBase = 7;
// The low three bits for a body of `length` bytes (1..65535).
constexpr uint32_t FilterLengthForm(uint32_t length) {
    return length < kFilterLengthByteBase          ? length - 1
           : length <= kFilterLengthByteBase + 255 ? kFilterLengthInByte
                                                   : kFilterLengthInWord;
}

// ---- PPM blocks ----

// The first byte of a block header with this bit set starts a PPM block; with the restart
// bit a new model starts (the low five bits its order code, a memory byte follows); with the
// new-escape bit a byte follows that becomes the escape byte.
constexpr uint8_t kPpmBlockMark = 0x80;
constexpr uint8_t kPpmRestartFlag = 0x20;
constexpr uint8_t kPpmNewEscapeFlag = 0x40;
// The escape byte at the start of a file that is not solid.
constexpr int kPpmFirstEscape = 2;
// What follows the escape byte.
constexpr int kPpmEscEndOfBlock = 0;  // a new block header follows
constexpr int kPpmEscLiteral = 1;     // the escape byte itself as data
constexpr int kPpmEscEndOfFile = 2;
constexpr int kPpmEscFilter = 3;  // a filter record
// A match: three distance bytes (distance less 2, high first) and a length byte (length
// less 32).
constexpr int kPpmEscMatch = 4;
constexpr uint32_t kPpmMatchDistanceMin = 2;
constexpr uint32_t kPpmMatchLengthMin = 32;
// A run of the last byte: a length byte (length less 4).
constexpr int kPpmEscRun = 5;
constexpr uint32_t kPpmRunLengthMin = 4;
