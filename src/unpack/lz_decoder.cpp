#include "unpack/lz_decoder.h"

#include <cstring>

#include "platform/system.h"
#include "unpack/ppm_model.h"

namespace {

// Free window space below which the window is handed on: the longest LZ match, the longest
// length a slot codes one byte longer for each distance threshold passed.
constexpr uint32_t kMaxLzMatch = 260;
static_assert(kMaxLzMatch == kLzLengthBase[kLzLengthSlots - 1] +
                                 (1u << kLzLengthBits[kLzLengthSlots - 1]) - 1 + kLzLongMatchMin +
                                 2);
// The longest match a PPM block can ask for.
constexpr uint32_t kMaxPpmMatch = 255 + kPpmMatchLengthMin;

// The input is refilled once fewer than this many bytes lie past the read position
// (readBorder_); the decoding loop goes on while its next byte to load lies less than
// kLzLoopSlack bytes past that border.
constexpr int32_t kLzRefillBorder = 30;
constexpr int32_t kLzLoopSlack = 8;
// The longest LZ symbol: a long match with the longest codes and extra bits (the last slots
// carry the most), its distance's low four bits coded in the low-distance table.
constexpr uint32_t kLzLongestSymbolBits =
    kHuffmanMaxCodeBits + kLzLengthBits[kLzLengthSlots - 1] + kHuffmanMaxCodeBits +
    kLzDistance.bits[kLzDistanceSymbols - 1] - 4 + kHuffmanMaxCodeBits;
// How far the loop's 8-byte loads reach while it decodes one symbol, in bytes from a byte
// boundary at or past the symbol's first bit: a refill leaves at most 63 bits loaded unused.
constexpr int32_t kLzSymbolReach = (kLzLongestSymbolBits + 63) / 8 + 8;
// The loop goes on to a symbol only while the first byte not loaded, which the symbol's bits
// do not start after, lies at most kLzLoopSlack - 1 bytes past the border: the symbol's loads
// then stay below readTop_, among the bytes the input holds.
static_assert(kLzLoopSlack - 1 + kLzSymbolReach <= kLzRefillBorder);
// The loop's first symbol starts at most seven bits past readTop_, which never passes the
// buffer's size: its loads stay within the reader's margin.
static_assert(kLzSymbolReach + 1 <= static_cast<int32_t>(kBitReaderMargin));

// The distance as the window sees it: a match reaches at most one window back, and a
// distance of 0 or a multiple of the window's size reaches exactly one window back (a PPM
// match may ask for more; old distances start at 0).
inline uint32_t WindowDistance(uint32_t distance) {
    return ((distance - 1) & kLzWindowMask) + 1;
}

// Copies a match within the ring byte by byte, exactly: the general case.
inline uint32_t CopyInWindow(uint8_t* w, uint32_t dest, uint32_t length, uint32_t distance) {
    distance = WindowDistance(distance);
    uint32_t src = (dest - distance) & kLzRingMask;
    if (src + length <= kLzRingSize && dest + length <= kLzRingSize) {
        uint8_t* d = w + dest;
        const uint8_t* s = w + src;
        uint8_t* end = d + length;
        if (distance >= 8) {
            // Eight bytes at a time reads only bytes already in place: the source runs at
            // least eight bytes behind the destination.
            while (end - d >= 8) {
                uint64_t chunk;
                memcpy(&chunk, s, 8);
                memcpy(d, &chunk, 8);
                s += 8;
                d += 8;
            }
        }
        while (d < end) *d++ = *s++;
        return (dest + length) & kLzRingMask;
    }
    while (length-- > 0) {
        w[dest] = w[src];
        dest = (dest + 1) & kLzRingMask;
        src = (src + 1) & kLzRingMask;
    }
    return dest;
}

template <uint32_t N>
inline void Move(uint8_t* d, const uint8_t* s) {
    uint8_t chunk[N];
    memcpy(chunk, s, N);
    memcpy(d, chunk, N);
}

uint32_t CopyMatchNear(uint8_t* w, uint32_t dest, uint32_t length, uint32_t distance);

// The copy of the decoder's inner loop, in 16-byte pieces that may run up to 15 bytes past
// the match (into the ring's unreachable part, see kLzRingSize): one piece for most matches,
// with no branch on their length. A piece reads only bytes already in place, as the distance
// is at least 16. Only this common case is inline, a distance of 16 up to the window's size
// with both ranges clear of the ring's end: what is inline competes for the loop's registers.
inline uint32_t CopyMatchFast(uint8_t* w, uint32_t dest, uint32_t length, uint32_t distance) {
    uint32_t src = (dest - distance) & kLzRingMask;
    // Both ranges below the ring's end (as its size is a power of two, one comparison of the
    // two ends ORed together decides it).
    if (((dest + length) | (src + length)) < kLzRingSize && distance - 16 <= kLzWindowSize - 16) {
        uint8_t* d = w + dest;
        const uint8_t* s = w + src;
        Move<16>(d, s);
        for (uint32_t i = 16; i < length; i += 16) Move<16>(d + i, s + i);
        return dest + length;
    }
    return CopyMatchNear(w, dest, length, distance);
}

// The rest of the loop's copies: distances below 16 or past the window's size, and ranges
// near the ring's end. Short distances go in 8-byte pieces that may also run past the match.
__attribute__((noinline)) uint32_t CopyMatchNear(uint8_t* w, uint32_t dest, uint32_t length,
                                                 uint32_t distance) {
    distance = WindowDistance(distance);
    uint32_t src = (dest - distance) & kLzRingMask;
    if (((dest + length) | (src + length)) < kLzRingSize && distance < 16) {
        uint8_t* d = w + dest;
        const uint8_t* s = w + src;
        if (distance < 8) {
            // The copy repeats with the period of the distance: the first whole number of
            // periods of at least 8 bytes one by one, then pieces from that far back.
            uint32_t period = distance;
            while (period < 8) period += distance;
            for (uint32_t i = 0; i < period; i++) d[i] = s[i];
            for (uint32_t i = period; i < length; i += 8) Move<8>(d + i, d + i - period);
        } else {
            // Each piece reads only bytes already in place.
            for (uint32_t i = 0; i < length; i += 8) Move<8>(d + i, s + i);
        }
        return dest + length;
    }
    return CopyInWindow(w, dest, length, distance);
}

// The decoding loop looks up, for the first bits of the input, not just a symbol but what
// it stands for, sparing a dependent table load per symbol:
//   bits 0-5   the bits the symbol takes, its code and the extra bits after it (an entry of 0:
//              the code is longer than the quick lookup); bit 5 is always clear
//   bits 6-8   main and repeat-length tables: the extra bits' count
//   bits 6-9   distance table: the extra bits' count, without the four of the low-distance
//              table
//   bits 9-16  main table: the length base of a match symbol, the distance base of a short one
//   bits 17-25 main table: the symbol
//   bits 9-31  repeat-length table: the length base plus the shortest length
//   bits 10-31 distance table: the distance base plus one; slots past the last plain one have
//              their low four bits coded in the low-distance table
// The bits taken come first and whole, so that the loop shifts the bit register by the entry
// itself (a shift uses only the low six bits of its count): nothing stands between one
// code's lookup and the next but the shift. Extra bits are then read from the register as it
// was.
// Each kind is also where its symbols' entries start in the decoder's symbolEntries_.
enum LzEntryKind : uint32_t {
    EntryMain = 0,
    EntryDistance = kLzMainSymbols,
    EntryRepeatLength = kLzMainSymbols + kLzDistanceSymbols,
};
static_assert(EntryRepeatLength + kLzRepeatLengthSymbols == kLzEntrySymbols);
// The fields hold what they must: extra bits of matches and repeat lengths in three bits,
// those of distances in four, every symbol's bits below 32 (bit 5 clear), the distance base
// in 22 bits. A distance's low bits are coded apart exactly when its base passes the last
// plain slot's.
static_assert(kLzShortBits[kLzShortSlots - 1] <= 7 && kLzLengthBits[kLzLengthSlots - 1] <= 7);
static_assert(kLzDistance.bits[kLzDistanceSymbols - 1] - 4 <= 15 &&
              kLzDistance.bits[kLzLastPlainDistanceSlot] <= 15);
static_assert(kHuffmanMaxCodeBits + kLzDistance.bits[kLzDistanceSymbols - 1] - 4 < 32);
static_assert(kLzDistance.base[kLzDistanceSymbols - 1] + 1 < (1u << 22));
constexpr uint32_t kLzLowDistanceEntryFrom = kLzDistance.base[kLzLastPlainDistanceSlot + 1] + 1;
static_assert(kLzDistance.base[kLzLastPlainDistanceSlot] <
              kLzDistance.base[kLzLastPlainDistanceSlot + 1]);

uint32_t LzEntry(LzEntryKind kind, uint32_t symbol, uint32_t codeLength) {
    switch (kind) {
        case EntryMain: {
            uint32_t extra = 0, base = 0;
            if (symbol >= kLzLongMatch) {
                extra = kLzLengthBits[symbol - kLzLongMatch];
                base = kLzLengthBase[symbol - kLzLongMatch];
            } else if (symbol >= kLzShortMatch) {
                extra = kLzShortBits[symbol - kLzShortMatch];
                base = kLzShortBase[symbol - kLzShortMatch];
            }
            return (codeLength + extra) | extra << 6 | base << 9 | symbol << 17;
        }
        case EntryDistance: {
            uint32_t extra = kLzDistance.bits[symbol];
            if (symbol > kLzLastPlainDistanceSlot) extra -= 4;
            return (codeLength + extra) | extra << 6 | (kLzDistance.base[symbol] + 1) << 10;
        }
        default:
            return (codeLength + kLzLengthBits[symbol]) | uint32_t{kLzLengthBits[symbol]} << 6 |
                   (kLzLengthBase[symbol] + kLzOldMatchMin) << 9;
    }
}

// The entries of the first kHuffmanQuickBits bits; 0 where the code is longer. `symbols` holds
// each symbol's entry before its code length is added to the bits it takes.
void BuildEntries(const HuffmanTable& table, const uint32_t* symbols, uint32_t* entries) {
    uint32_t prefix =
        ForEachQuickRun(table, [&](uint32_t at, uint32_t run, uint32_t symbol, uint32_t n) {
            FillRun(entries + at, run, symbols[symbol] + n);
        });
    memset(entries + prefix, 0, ((1u << kHuffmanQuickBits) - prefix) * sizeof(entries[0]));
}

}  // namespace

LzDecoder::LzDecoder(UnpackStream& stream) : stream_(stream) {
    in_.Create(kLzInputSize);
    record_.Create(kLzInputSize);
    ppm_ = ownPpm_ = new PpmDecoder;
    vm_.SetPump(this);
    for (uint32_t s = 0; s < kLzEntrySymbols; s++) {
        LzEntryKind kind = s < EntryDistance       ? EntryMain
                           : s < EntryRepeatLength ? EntryDistance
                                                   : EntryRepeatLength;
        symbolEntries_[s] = LzEntry(kind, s - kind, 0);
    }
}

LzDecoder::~LzDecoder() {
    delete ownPpm_;
    filters_.Reset();
    if (ownWindow_) Release(window_);
}

void LzDecoder::Init(uint8_t* window) {
    if (window != nullptr) {
        if (ownWindow_) Release(window_);
        window_ = window;
        ownWindow_ = false;
    } else if (window_ == nullptr) {
        // Matches may reach bytes never decoded; they read zeros, the same on every run.
        // Zeroed by the system, a small installation's ring holds only the pages it uses.
        window_ = static_cast<uint8_t*>(AllocateZeroed(kLzRingSize + kLzCopyOverrun));
        if (window_ == nullptr) StopNoMemory();
        ownWindow_ = true;
    }
    windowExtent_ = 0;
    ResetForFile(false);
}

void LzDecoder::ResetForFile(bool solid) {
    in_.bytePos = 0;
    in_.bitPos = 0;
    readTop_ = readBorder_ = 0;
    writtenSize_ = 0;
    decodedSize_ = 0;
    filterSteps_ = 0;
    damaged_ = false;
    cancelled_ = false;
    end_ = DecodeEnd::Damaged;
    countedPos_ = writePos_;
    if (solid) return;
    tablesRead_ = false;
    memset(oldDistances_, 0, sizeof(oldDistances_));
    lastLength_ = 0;
    memset(previousLengths_, 0, sizeof(previousLengths_));
    writePos_ = flushedPos_ = countedPos_ = 0;
    ppmEscape_ = kPpmFirstEscape;
    filters_.Reset();
}

bool LzDecoder::Refill() {
    int32_t left = readTop_ - in_.bytePos;
    if (left < 0) {
        end_ = DecodeEnd::EndOfData;
        return false;
    }
    uint8_t* buffer = in_.Buffer();
    if (in_.bytePos > static_cast<int32_t>(kLzInputSize / 2)) {
        if (left > 0) memmove(buffer, buffer + in_.bytePos, left);
        in_.bytePos = 0;
        readTop_ = left;
    }
    uint32_t want = (kLzInputSize - readTop_) & ~15u;
    int32_t n = want == 0 ? 0 : stream_.ReadPacked(buffer + readTop_, want);
    if (n > static_cast<int32_t>(want)) n = static_cast<int32_t>(want);
    if (n > 0) readTop_ += n;
    readBorder_ = readTop_ - kLzRefillBorder;
    if (n == -1) {
        end_ = DecodeEnd::EndOfData;
        return false;
    }
    return true;
}

int LzDecoder::GetByte() {
    if (in_.bytePos > static_cast<int32_t>(kLzInputSize) - 30) Refill();
    int32_t pos = in_.bytePos++;
    return pos >= 0 && pos < static_cast<int32_t>(kLzInputSize) ? in_.Buffer()[pos] : 0;
}

bool LzDecoder::ReadBlockHeader() {
    if (in_.bytePos > readTop_ - 25 && !Refill()) return false;
    in_.AlignToByte();
    uint32_t v = in_.GetBits16();
    if (v & 0x8000) {
        blockKind_ = BlockPpm;
        return ppm_ != nullptr && ppm_->Init(*this, ppmEscape_);
    }
    blockKind_ = BlockLz;
    prevLowDistance_ = 0;
    lowDistanceRepeat_ = 0;
    if ((v & 0x4000) == 0) memset(previousLengths_, 0, sizeof(previousLengths_));
    in_.SkipBits(2);

    uint8_t bitLengths[kLzBitLengthSymbols];
    for (uint32_t i = 0; i < kLzBitLengthSymbols;) {
        uint32_t length = in_.ReadBits(4);
        if (length == 15) {
            uint32_t zeros = in_.ReadBits(4);
            if (zeros == 0) {
                bitLengths[i++] = 15;
            } else {
                for (zeros += 2; zeros > 0 && i < kLzBitLengthSymbols; zeros--) bitLengths[i++] = 0;
            }
        } else {
            bitLengths[i++] = static_cast<uint8_t>(length);
        }
    }
    BuildTable(bitLengths, kLzBitLengthSymbols, bitLengthTable_);

    uint8_t lengths[kLzTableLengths];
    for (uint32_t i = 0; i < kLzTableLengths;) {
        if (in_.bytePos > readTop_ - 5 && !Refill()) return false;
        uint32_t s = DecodeSymbol(in_, bitLengthTable_);
        if (s < 16) {
            lengths[i] = static_cast<uint8_t>((s + previousLengths_[i]) & 15);
            i++;
        } else {
            uint32_t count = s == 16 || s == 18 ? 3 + in_.ReadBits(3) : 11 + in_.ReadBits(7);
            uint8_t value = 0;
            if (s < 18) {
                // A repeat with nothing before it to repeat: the header is damaged.
                if (i == 0) return false;
                value = lengths[i - 1];
            }
            for (; count > 0 && i < kLzTableLengths; count--) lengths[i++] = value;
        }
    }
    tablesRead_ = true;
    if (in_.bytePos > readTop_) {
        end_ = DecodeEnd::EndOfData;
        return false;
    }
    // The main, distance and repeat-length codes are looked up in their entries alone.
    BuildTable(lengths, kLzMainSymbols, mainTable_, false);
    BuildTable(lengths + kLzMainSymbols, kLzDistanceSymbols, distanceTable_, false);
    BuildTable(lengths + kLzMainSymbols + kLzDistanceSymbols, kLzLowDistanceSymbols,
               lowDistanceTable_);
    BuildTable(lengths + kLzMainSymbols + kLzDistanceSymbols + kLzLowDistanceSymbols,
               kLzRepeatLengthSymbols, repeatLengthTable_, false);
    BuildEntries(mainTable_, symbolEntries_ + EntryMain, mainEntries_);
    BuildEntries(distanceTable_, symbolEntries_ + EntryDistance, distanceEntries_);
    BuildEntries(repeatLengthTable_, symbolEntries_ + EntryRepeatLength, repeatLengthEntries_);
    memcpy(previousLengths_, lengths, sizeof(lengths));
    return true;
}

bool LzDecoder::ReadEndOfBlock() {
    uint32_t v = in_.GetBits16();
    if (v & 0x8000) {
        in_.SkipBits(1);
        tablesRead_ = false;
        return ReadBlockHeader();
    }
    in_.SkipBits(2);
    tablesRead_ = (v & 0x4000) == 0;
    end_ = DecodeEnd::EndOfFile;
    return false;
}

DecodeEnd LzDecoder::Decode(int version, bool solid) {
    if (version != kVersion29 && version != kVersion36) return DecodeEnd::UnknownVersion;
    if (window_ == nullptr) Init(nullptr);
    ResetForFile(solid);
    if (Refill() && ((solid && tablesRead_) || ReadBlockHeader())) DecodeLoop();
    if (damaged_) return cancelled_ ? DecodeEnd::Cancelled : DecodeEnd::Runaway;
    return end_;
}

void LzDecoder::CopyMatch(uint32_t length, uint32_t distance) {
    writePos_ = CopyInWindow(window_, writePos_, length, distance);
}

void LzDecoder::DecodeLoop() {
    for (;;) {
        writePos_ &= kLzRingMask;
        if (in_.bytePos > readBorder_ && !Refill()) break;
        if (writePos_ != flushedPos_ && ((flushedPos_ - writePos_) & kLzWindowMask) < kMaxLzMatch) {
            FlushWindow();
            if (writtenSize_ > destSize) {
                end_ = DecodeEnd::EndOfFile;
                return;
            }
        }
        if (damaged_) return;
        if (blockKind_ == BlockPpm) {
            if (!DecodePpmSymbol()) break;
            continue;
        }

        if (!DecodeLzRun()) break;
    }
    FlushWindow();
}

// Decodes LZ symbols with the reader and the write position held in locals (the window's
// byte stores may alias any member, so members would be reloaded after each one), until the
// input needs refilling, the window needs handing on, or a symbol needs the general path. At
// least one symbol is decoded. False when decoding of the file ends.
//
// Only what every symbol touches lives in registers; the older distances and the
// low-distance state stay in the members, read and written only by the matches that use
// them: x86 has too few registers for all of it, and the compiler's spills landed on the
// bit register itself.
bool LzDecoder::DecodeLzRun() {
    const uint8_t* const buf = in_.Buffer();
    // The next bits, most significant first, in a 64-bit register holding `count` of them;
    // `next` is the first byte not yet loaded.
    const uint8_t* next = buf + in_.bytePos;
    uint64_t bitbuf = 0;
    uint32_t count = 0;
    // Tops the register up to at least 56 bits without a branch: whole bytes are taken, and
    // bits already held are ORed with their own values again.
    auto refill = [&]() {
        uint64_t x;
        memcpy(&x, next, 8);
        bitbuf |= __builtin_bswap64(x) >> count;
        next += (63 - count) >> 3;
        count |= 56;
    };
    refill();
    bitbuf <<= in_.bitPos;
    count -= in_.bitPos;
    // Every symbol starts at most at readTop and its loads stay within kLzSymbolReach bytes,
    // inside the buffer's margin, so the reads below need no bounds checks (see the asserts
    // beside kLzSymbolReach).
    // The register holds 7 or 8 bytes after a refill, so the first unused byte is at the
    // border at most when `next` is at most kLzLoopSlack bytes past it.
    const uint8_t* const nextLimit = readBorder_ >= 0 ? buf + readBorder_ + kLzLoopSlack : buf;
    uint8_t* const win = window_;
    uint32_t wp = writePos_;
    uint32_t space = (flushedPos_ - wp) & kLzWindowMask;
    // Bytes that may still be written before the free space drops below one longest match.
    int32_t budget = static_cast<int32_t>((space == 0 ? kLzWindowSize : space) - kMaxLzMatch);
    // The last distance is always the first of the old ones.
    uint32_t d0 = oldDistances_[0];
    uint32_t lastLength = lastLength_;

    // The register as it was before the last symbol's bits were used up, for their extra bits.
    uint64_t held = 0;
    // The value of the last symbol's `extra` (0..15) extra bits, the last of the bits it took.
    auto extraBits = [&](uint32_t e, uint32_t extra) -> uint32_t {
        return static_cast<uint32_t>(held >> (64 - (e & 63))) & ((1u << extra) - 1);
    };
    // The entry (LzEntry) of the next symbol, its bits (code and extra bits) used up. `e` is
    // its quick lookup, taken before the last refill where the caller could: after a refill
    // all 64 bits of the register are input, so the top 16 stay valid until 48 are used, and
    // the refill only ORs bits into place that are already there or zero. Looking up before
    // the refill takes the refill's load off the chain from one code to the next.
    auto use = [&](uint32_t e, const HuffmanTable& table, LzEntryKind kind) -> uint32_t {
        if (e == 0) {
            uint32_t length;
            uint32_t s =
                DecodeLongSymbol(table, static_cast<uint32_t>(bitbuf >> 48) & 0xFFFE, &length);
            e = symbolEntries_[kind + s] + length;
        }
        held = bitbuf;
        bitbuf <<= e & 63;
        count -= e & 63;
        return e;
    };
    auto peek = [&](const uint32_t* entries) {
        return entries[bitbuf >> (64 - kHuffmanQuickBits)];
    };
    auto save = [&]() {
        uint32_t used = static_cast<uint32_t>(next - buf) * 8 - count;
        in_.bytePos = static_cast<int32_t>(used >> 3);
        in_.bitPos = used & 7;
        writePos_ = wp;
        oldDistances_[0] = d0;
        lastLength_ = lastLength;
    };
    auto push = [&](uint32_t distance) __attribute__((always_inline)) {
        oldDistances_[3] = oldDistances_[2];
        oldDistances_[2] = oldDistances_[1];
        oldDistances_[1] = d0;
        d0 = distance;
    };

    const uint32_t* const mainEntries = mainEntries_;
    uint32_t nextEntry = peek(mainEntries);
    // Uses up the current symbol's last bits: the next main code's lookup, then a refill.
    auto finish = [&]() __attribute__((always_inline)) {
        nextEntry = peek(mainEntries);
        refill();
    };
    do {
        uint32_t e = use(nextEntry, mainTable_, EntryMain);
        uint32_t s = e >> 17;
        if (s < kLzEndOfBlock) {
            // Up to three literals right after it whose codes are in the quick lookup go
            // without a refill or the loop's tests: the register held at least 56 bits, and
            // the four codes take at most 15 and three times kHuffmanQuickBits of them, with
            // the next lookup's bits still below the 56. The run writes less than the longest
            // match the budget leaves room for.
            static_assert(kHuffmanMaxCodeBits + 4 * kHuffmanQuickBits <= 56);
            for (uint32_t more = 0;; more++) {
                win[wp] = static_cast<uint8_t>(s);
                wp = (wp + 1) & kLzRingMask;
                budget--;
                e = peek(mainEntries);
                if (more == 3 || e - 1 >= (kLzEndOfBlock << 17)) break;
                bitbuf <<= e & 63;
                count -= e & 63;
                s = e >> 17;
            }
            nextEntry = e;
            refill();
            continue;
        }
        uint32_t length;
        if (s >= kLzLongMatch) {
            length = ((e >> 9) & 0xFF) + kLzLongMatchMin + extraBits(e, (e >> 6) & 7);
            uint32_t de = peek(distanceEntries_);
            refill();
            de = use(de, distanceTable_, EntryDistance);
            uint32_t distance = de >> 10;
            uint32_t extra = extraBits(de, (de >> 6) & 15);
            if (distance < kLzLowDistanceEntryFrom) {
                distance += extra;
            } else {
                distance += extra << 4;
                if (lowDistanceRepeat_ > 0) {
                    lowDistanceRepeat_--;
                    distance += prevLowDistance_;
                } else {
                    // The quick lookup inline, with no length through memory.
                    uint32_t q = lowDistanceTable_.quick[bitbuf >> (64 - kHuffmanQuickBits)];
                    uint32_t low = q >> 4;
                    uint32_t lowLength = q & 15;
                    if (q == 0) {
                        low = DecodeLongSymbol(lowDistanceTable_,
                                               static_cast<uint32_t>(bitbuf >> 48) & 0xFFFE,
                                               &lowLength);
                    }
                    bitbuf <<= lowLength;
                    count -= lowLength;
                    if (low == kLzLowDistanceRepeat) {
                        lowDistanceRepeat_ = kLzLowDistanceRepeatCount;
                        distance += prevLowDistance_;
                    } else {
                        prevLowDistance_ = low;
                        distance += low;
                    }
                }
            }
            length += (distance >= kLzLongerFrom) + (distance >= kLzLongerStillFrom);
            push(distance);
        } else if (s >= kLzShortMatch) {
            push(((e >> 9) & 0xFF) + 1 + extraBits(e, (e >> 6) & 7));
            length = 2;
        } else if (s >= kLzOldDistance) {
            // The chosen distance moves to the front; those before it move down one.
            uint32_t k = s - kLzOldDistance;
            if (k != 0) {
                // Spelt out: as a loop the compiler calls memmove for it.
                uint32_t distance = oldDistances_[k];
                if (k == 3) oldDistances_[3] = oldDistances_[2];
                if (k >= 2) oldDistances_[2] = oldDistances_[1];
                oldDistances_[1] = d0;
                d0 = distance;
            }
            uint32_t r = use(peek(repeatLengthEntries_), repeatLengthTable_, EntryRepeatLength);
            length = (r >> 9) + extraBits(r, (r >> 6) & 7);
        } else if (s == kLzRepeatLast) {
            length = lastLength;
            if (length == 0) {
                finish();
                continue;
            }
        } else {
            // End of block or a filter record: the general path, then back to the caller.
            save();
            return s == kLzEndOfBlock ? ReadEndOfBlock() : ReadLzFilterRecord();
        }
        lastLength = length;
        wp = CopyMatchFast(win, wp, length, d0);
        budget -= static_cast<int32_t>(length);
        finish();
    } while (next < nextLimit && budget >= 0);
    save();
    return true;
}

// One byte or escape sequence of a PPM block; false ends the file's data.
bool LzDecoder::DecodePpmSymbol() {
    int c = ppm_->NextPpmByte();
    if (c < 0) return false;
    if (c != ppmEscape_) {
        window_[writePos_++] = static_cast<uint8_t>(c);
        return true;
    }
    int code = ppm_->NextPpmByte();
    uint32_t length, distance;
    switch (code) {
        case kPpmEscEndOfBlock:
            return ReadBlockHeader();
        case kPpmEscEndOfFile:
            end_ = DecodeEnd::EndOfFile;
            return false;
        case -1:
            return false;
        case kPpmEscFilter:
            return ReadPpmFilterRecord();
        case kPpmEscMatch: {
            distance = 0;
            for (int i = 0; i < 3; i++) {
                int b = ppm_->NextPpmByte();
                if (b < 0) return false;
                distance = (distance << 8) + static_cast<uint32_t>(b);
            }
            int b = ppm_->NextPpmByte();
            if (b < 0) return false;
            length = static_cast<uint32_t>(b) + kPpmMatchLengthMin;
            distance += kPpmMatchDistanceMin;
            break;
        }
        case kPpmEscRun: {
            int b = ppm_->NextPpmByte();
            if (b < 0) return false;
            length = static_cast<uint32_t>(b) + kPpmRunLengthMin;
            distance = 1;
            break;
        }
        default:
            window_[writePos_++] = static_cast<uint8_t>(ppmEscape_);
            return true;
    }
    // A PPM match may be longer than the free space the loop keeps: hand the window on
    // first rather than overwrite bytes not yet written out.
    if (writePos_ != flushedPos_ && ((flushedPos_ - writePos_) & kLzWindowMask) < kMaxPpmMatch) {
        FlushWindow();
    }
    CopyMatch(length, distance);
    return true;
}

bool LzDecoder::ReadLzFilterRecord() {
    uint32_t flags = in_.ReadBits(8);
    uint32_t length = (flags & kFilterLengthMask) + 1;
    if ((flags & kFilterLengthMask) == kFilterLengthInByte) {
        length = in_.ReadBits(8) + kFilterLengthByteBase;
    } else if ((flags & kFilterLengthMask) == kFilterLengthInWord) {
        length = in_.ReadBits(16);
    }
    uint8_t* bytes = record_.Buffer();
    for (uint32_t i = 0; i < length; i++) {
        if (in_.bytePos >= readTop_ - 1 && !Refill() && i + 1 < length) return false;
        uint32_t b = in_.ReadBits(8);
        if (i < kLzInputSize) bytes[i] = static_cast<uint8_t>(b);
    }
    return AddFilter(flags, length);
}

bool LzDecoder::ReadPpmFilterRecord() {
    int flags = ppm_->NextPpmByte();
    if (flags < 0) return false;
    uint32_t form = static_cast<uint32_t>(flags) & kFilterLengthMask;
    uint32_t length = form + 1;
    if (form == kFilterLengthInByte) {
        int b = ppm_->NextPpmByte();
        if (b < 0) return false;
        length = static_cast<uint32_t>(b) + kFilterLengthByteBase;
    } else if (form == kFilterLengthInWord) {
        int b1 = ppm_->NextPpmByte();
        if (b1 < 0) return false;
        int b2 = ppm_->NextPpmByte();
        if (b2 < 0) return false;
        length = static_cast<uint32_t>(b1) * 256 + static_cast<uint32_t>(b2);
    }
    uint8_t* bytes = record_.Buffer();
    for (uint32_t i = 0; i < length; i++) {
        int b = ppm_->NextPpmByte();
        if (b < 0) return false;
        if (i < kLzInputSize) bytes[i] = static_cast<uint8_t>(b);
    }
    return AddFilter(static_cast<uint32_t>(flags), length);
}

bool LzDecoder::AddFilter(uint32_t flags, uint32_t length) {
    // Bytes past the record's copy read as whatever the reader's buffer holds there (or zero
    // past its end); the copy itself is already in place.
    record_.bytePos = 0;
    record_.bitPos = 0;
    vm_.EnsureMemory();
    uint32_t held = length < record_.Size() ? length : record_.Size();
    // A stream that queues more runs than any stream needs is damaged.
    if (filters_.Add(record_, held, flags, writePos_, flushedPos_)) return true;
    if (filters_.Full()) damaged_ = true;
    return false;
}

bool LzDecoder::Pump() {
    if (stream_.Pump()) return true;
    cancelled_ = true;
    return false;
}

bool LzDecoder::RunFilter(FilterEntry& entry) {
    uint64_t credited = decodedSize_;
    if (destSize >= 0 && credited > static_cast<uint64_t>(destSize))
        credited = static_cast<uint64_t>(destSize);
    uint64_t budget = kFilterFileSteps + kFilterStepsPerByte * credited;
    vm_.SetStepAllowance(budget > filterSteps_ ? budget - filterSteps_ : 0);
    if (filters_.Run(entry, writtenSize_)) {
        filterSteps_ += vm_.LastRunSteps();
        if (vm_.Stopped() || filterSteps_ > budget) damaged_ = true;
    }
    return !damaged_;
}

void LzDecoder::FlushWindow() {
    // A damaged file hands nothing more on.
    if (damaged_) return;
    decodedSize_ += (writePos_ - countedPos_) & kLzWindowMask;
    countedPos_ = writePos_;
    uint32_t start = flushedPos_;
    uint32_t size = (writePos_ - start) & kLzWindowMask;
    // Every byte written lies between the bytes written out and the write position when the
    // window is next handed on (decoding always ends with that).
    uint32_t end = start + size;
    if (end > windowExtent_) windowExtent_ = end > kLzRingSize ? kLzRingSize : end;
    for (size_t i = 0; i < filters_.Size(); i++) {
        FilterEntry* entry = filters_.Entry(i);
        if (entry == nullptr) continue;
        if (entry->nextWindow) {
            entry->nextWindow = false;
            continue;
        }
        // The queue places blocks in the window; the block lies in the stretch waiting here.
        uint32_t offset = (entry->blockStart - start) & kLzWindowMask;
        if (offset >= size) continue;
        uint32_t blockStart = (start + offset) & kLzRingMask;
        uint32_t blockLength = entry->blockLength;
        if (start != blockStart) {
            WriteArea(start, blockStart);
            start = blockStart;
            size = (writePos_ - start) & kLzWindowMask;
        }
        if (blockLength > size) {
            for (size_t j = i; j < filters_.Size(); j++) {
                if (filters_.Entry(j) != nullptr) filters_.Entry(j)->nextWindow = false;
            }
            flushedPos_ = start;
            return;
        }

        uint32_t blockEnd = (blockStart + blockLength) & kLzRingMask;
        if (blockStart < blockEnd || blockEnd == 0) {
            vm_.SetMemory(0, window_ + blockStart, blockLength);
        } else {
            uint32_t tail = kLzRingSize - blockStart;
            vm_.SetMemory(0, window_ + blockStart, tail);
            vm_.SetMemory(tail, window_, blockEnd);
        }

        bool ran = RunFilter(*entry);
        uint32_t outStart = entry->program.outputStart;
        uint32_t outSize = entry->program.outputSize;
        filters_.Done(i);
        // Entries waiting on exactly this output run on it in turn, as one chain.
        while (ran) {
            size_t j = filters_.NextSlot(i);
            if (j >= filters_.Size()) break;
            FilterEntry* next = filters_.Entry(j);
            if (next == nullptr || next->blockStart != (blockStart & kLzWindowMask) ||
                next->blockLength != outSize || next->nextWindow) {
                break;
            }
            // A chain hands nothing on until its end: the window is kept alive in between.
            if (!Pump()) damaged_ = true;
            vm_.SetMemory(0, vm_.Memory() + outStart, outSize);
            ran = !damaged_ && RunFilter(*next);
            outStart = next->program.outputStart;
            outSize = next->program.outputSize;
            i = j;
            filters_.Done(i);
        }
        if (!ran) {
            flushedPos_ = writePos_;
            return;
        }
        // Filtered output goes on whole, not cut at destSize.
        stream_.WriteUnpacked(vm_.Memory() + outStart, outSize);
        writtenSize_ += outSize;
        start = blockEnd;
        size = (writePos_ - start) & kLzWindowMask;
    }
    WriteArea(start, writePos_);
    flushedPos_ = writePos_;
}

void LzDecoder::WriteArea(uint32_t from, uint32_t to) {
    if (to < from) {
        WriteData(window_ + from, kLzRingSize - from);
        WriteData(window_, to);
    } else {
        WriteData(window_ + from, to - from);
    }
}

void LzDecoder::WriteData(const uint8_t* bytes, uint32_t n) {
    if (writtenSize_ < destSize) {
        int64_t room = destSize - writtenSize_;
        uint32_t part = room < static_cast<int64_t>(n) ? static_cast<uint32_t>(room) : n;
        stream_.WriteUnpacked(bytes, part);
    }
    writtenSize_ += n;
}
