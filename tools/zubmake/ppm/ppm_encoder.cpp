/*
 * Packs bytes into PPM blocks. PackPpm picks the escape byte, opens a block, walks the data
 * choosing a run, a match or a literal at each position, and closes the block. All of these become
 * symbols that go through Code to CodeSymbol, which codes each one with the model's current
 * frequencies and only then lets the model learn it, in the order the decoder will follow. A
 * failed symbol clears ok_, which drops the symbols after it. PpmFilePacker carries the escape
 * byte and the state of the model from one file to the next.
 */
#include "ppm_encoder.h"

#include <algorithm>

#include "unpack/format_tables.h"

namespace {

// A match costs six coded symbols and its bytes teach the model nothing, while the model
// codes a once-seen repeat at roughly a bit per byte: only long ones pay.
constexpr uint32_t kMinMatch = 96;
// The length less its minimum must fit one coded byte; the same holds for kMaxRun.
constexpr uint32_t kMaxMatch = 255 + kPpmMatchLengthMin;
constexpr uint32_t kMaxDistance = 0x400000;
// A run of one byte is coded by a trained model for almost nothing; runs pay where the
// model has not seen them yet, mostly in the long runs of binary files.
constexpr uint32_t kMinRun = 64;
constexpr uint32_t kMaxRun = 255 + kPpmRunLengthMin;

constexpr int kHashBits = 18;
constexpr size_t kHashBytes = 8;

// Reads eight bytes at p, so the caller must have that many left. The top kHashBits bits of the
// product are the table index.
uint32_t HashAt(const uint8_t* p) {
    uint64_t v;
    memcpy(&v, p, 8);
    return static_cast<uint32_t>((v * 0x9E3779B97F4A7C15ull) >> (64 - kHashBits));
}

}  // namespace

// Orders 2 to 16 give 1 to 15, then 19 gives 16 and 64 gives 31. An order between the steps, such
// as 17, gives -1.
int PpmOrderCode(int order) {
    if (order >= 2 && order <= 16) return order - 1;
    if (order > 16 && order <= kPpmMaxOrder && (order - 16) % 3 == 0) return 15 + (order - 16) / 3;
    return -1;
}

void PpmEncoder::BeginBlock(std::vector<uint8_t>* out, bool restart, int order, int memoryMb,
                            int currentEscape, int escape) {
    uint8_t flags = kPpmBlockMark;
    if (restart) flags |= kPpmRestartFlag | static_cast<uint8_t>(PpmOrderCode(order));
    if (escape != currentEscape) flags |= kPpmNewEscapeFlag;
    out->push_back(flags);
    // Stored less one, so that 256 MiB still fits the byte.
    if (restart) out->push_back(static_cast<uint8_t>(memoryMb - 1));
    if (flags & kPpmNewEscapeFlag) out->push_back(static_cast<uint8_t>(escape));
    escape_ = escape;
    if (restart) {
        if (!alloc.SetSize(static_cast<uint32_t>(memoryMb) << 20)) {
            ok_ = false;
            return;
        }
        StartModel(order);
        // Only a restart clears an earlier failure: a block that continues the model after one
        // stays failed.
        ok_ = true;
    }
    coder_.Start(out);
}

void PpmEncoder::Code(uint32_t symbol) {
    if (ok_ && !CodeSymbol(symbol)) ok_ = false;
}

// Tries the current context first, then ever shorter ones, coding an escape for each that lacks
// the symbol. Every Encode must come before the model call that follows it, since that call
// changes the frequencies the decoder still needs in their old state.
bool PpmEncoder::CodeSymbol(uint32_t symbol) {
    if (!IsUnitRef(minContext)) return false;
    uint32_t ctx = minContext;
    if (Count(ctx) != 1) {
        uint32_t n = Count(ctx), total = Total(ctx), p = Stats(ctx);
        uint32_t h = Freq(p);
        if (Sym(p) == symbol) {
            if (!coder_.Encode(0, h, total)) return false;
            FirstHit();
        } else {
            if (foundState == 0) return false;
            // Entries are six bytes apart, and h includes the entry at p, so its share is [h -
            // Freq(p), h). With frequencies 3, 2, 1 and a total of 7, the second symbol gets [3,
            // 5) and the escape what is left, [6, 7).
            uint32_t i = 1;
            for (; i < n; i++) {
                p += 6;
                h += Freq(p);
                if (Sym(p) == symbol) break;
            }
            if (i < n) {
                if (!coder_.Encode(h - Freq(p), h, total)) return false;
                FirstLaterHit(p);
            } else {
                if (!coder_.Encode(h, total, total)) return false;
                FirstEscape();
            }
        }
    } else {
        // A context with a single symbol needs only a yes or no: [0, b) is a hit, the rest up to
        // kPpmBinaryScale an escape. b is a reference into the model, which the hit and escape
        // calls take to update.
        uint16_t& b = BinarySummary();
        if (Sym(ctx + 2) == symbol) {
            if (!coder_.Encode14(0, b)) return false;
            BinaryHit(b);
        } else {
            if (!coder_.Encode14(b, kPpmBinaryScale)) return false;
            BinaryEscape(b);
        }
    }
    while (foundState == 0) {
        coder_.Normalize();
        if (!EscapeToSuffix()) return false;
        uint32_t n = Count(minContext);
        // Without a symbol beyond the masked ones, d would be zero or wrap around.
        if (n > 256 || n <= maskedCount) return false;
        uint32_t d = n - maskedCount, scale;
        SeeContext* e = EscapeEstimate(d, &scale);
        uint32_t h = 0, k = 0, p = Stats(minContext), low = 0, chosen = 0;
        for (uint32_t i = 0; i < n && k < d; i++, p += 6) {
            // Symbols marked with escCount were ruled out by the contexts already escaped from, so
            // they take no share of the range. h sums the others, and low is the sum before the
            // wanted symbol.
            if (charMask[Sym(p)] != escCount) {
                k++;
                if (Sym(p) == symbol) {
                    low = h;
                    chosen = p;
                }
                h += Freq(p);
            }
        }
        if (k != d) return false;
        // The estimate was the escape's share alone; adding h makes it the total. With unmasked
        // frequencies 4 and 2 and an estimate of 3, the second symbol gets [4, 6) of 9 and the
        // escape [6, 9).
        scale += h;
        if (chosen != 0) {
            if (!coder_.Encode(low, low + Freq(chosen), scale)) return false;
            MaskedHit(e, chosen);
        } else {
            if (!coder_.Encode(h, scale, scale)) return false;
            MaskedEscape(e, scale);
        }
    }
    FinishSymbol();
    coder_.Normalize();
    return true;
}

void PpmEncoder::Literal(uint8_t byte) {
    Code(byte);
    if (byte == escape_) Code(kPpmEscLiteral);
}

// The distance goes high byte first, less its minimum: with a minimum of 2, distance 1000 becomes
// 998 and is sent as 0, 3, 230. Nothing is checked here, so the caller must keep to the ranges.
void PpmEncoder::Match(uint32_t distance, uint32_t length) {
    uint32_t d = distance - kPpmMatchDistanceMin;
    Code(static_cast<uint32_t>(escape_));
    Code(kPpmEscMatch);
    Code((d >> 16) & 0xFF);
    Code((d >> 8) & 0xFF);
    Code(d & 0xFF);
    Code(length - kPpmMatchLengthMin);
}

void PpmEncoder::Run(uint32_t length) {
    Code(static_cast<uint32_t>(escape_));
    Code(kPpmEscRun);
    Code(length - kPpmRunLengthMin);
}

void PpmEncoder::FilterRecord(uint8_t flags, const uint8_t* body, size_t size) {
    Code(static_cast<uint32_t>(escape_));
    Code(kPpmEscFilter);
    uint32_t form = FilterLengthForm(static_cast<uint32_t>(size));
    Code((flags & ~kFilterLengthMask) | form);
    if (form == kFilterLengthInByte) {
        Code(static_cast<uint32_t>(size - kFilterLengthByteBase));
    } else if (form == kFilterLengthInWord) {
        // High byte first; only 16 bits are sent, so size must stay below 65536.
        Code(static_cast<uint32_t>(size >> 8) & 0xFF);
        Code(static_cast<uint32_t>(size) & 0xFF);
    }
    for (size_t i = 0; i < size; i++) Code(body[i]);
}

void PpmEncoder::EndBlock(bool endOfFile) {
    Code(static_cast<uint32_t>(escape_));
    Code(endOfFile ? kPpmEscEndOfFile : kPpmEscEndOfBlock);
    coder_.Flush();
}

bool PackPpm(PpmEncoder& encoder, const uint8_t* data, size_t size, const PpmPackOptions& options,
             bool continueModel, int& escape, std::vector<uint8_t>* out) {
    // The escape byte costs a second code wherever it occurs: the rarest byte does least harm.
    size_t counts[256] = {};
    for (size_t i = 0; i < size; i++) counts[data[i]]++;
    // Starting from the current escape byte and replacing it only by a strictly rarer one keeps it
    // on a tie, which saves the header byte.
    int chosen = escape;
    for (int b = 0; b < 256; b++) {
        if (counts[b] < counts[chosen]) chosen = b;
    }
    bool restart = !continueModel || !encoder.HasModel();
    encoder.BeginBlock(out, restart, options.order, options.memoryMb, escape, chosen);
    escape = chosen;

    // The latest position seen for each hash, -1 for none. Positions skipped inside a match or run
    // are not entered.
    std::vector<int64_t> recent;
    if (options.matches) recent.assign(size_t{1} << kHashBits, -1);
    size_t i = 0;
    while (i < size && encoder.Ok()) {
        if (options.matches) {
            // A run repeats the byte before it, so 100 equal bytes at the start go out as one
            // literal and a run of 99.
            if (i > 0 && data[i] == data[i - 1]) {
                size_t run = 1;
                while (run < kMaxRun && i + run < size && data[i + run] == data[i - 1]) run++;
                if (run >= kMinRun) {
                    encoder.Run(static_cast<uint32_t>(run));
                    i += run;
                    continue;
                }
            }
            if (i + kHashBytes <= size) {
                uint32_t h = HashAt(data + i);
                int64_t candidate = recent[h];
                recent[h] = static_cast<int64_t>(i);
                if (candidate >= 0) {
                    size_t distance = i - static_cast<size_t>(candidate);
                    if (distance >= 2 && distance <= kMaxDistance) {
                        size_t length = 0, limit = std::min<size_t>(kMaxMatch, size - i);
                        // Different bytes can share a hash, so the match is compared from its
                        // first byte. The source may run on into the bytes being matched.
                        while (length < limit && data[i + length] == data[candidate + length])
                            length++;
                        if (length >= kMinMatch) {
                            encoder.Match(static_cast<uint32_t>(distance),
                                          static_cast<uint32_t>(length));
                            i += length;
                            continue;
                        }
                    }
                }
            }
        }
        encoder.Literal(data[i]);
        i++;
    }
    encoder.EndBlock(true);
    // On failure the bytes already appended stay in out; PackFile cuts them off.
    return encoder.Ok();
}

bool PpmFilePacker::PackFile(const uint8_t* data, size_t size, bool solid,
                             std::vector<uint8_t>* out) {
    // A file that is not solid starts with the decoder's escape byte reset, and may be
    // extracted without its predecessors: it cannot count on their model.
    if (!solid) escape_ = kPpmFirstEscape;
    // Saved after the reset, so UndoFile returns to the escape byte this file really started with.
    escapeBefore_ = escape_;
    int escape = escape_;
    size_t start = out->size();
    bool ok = PackPpm(encoder_, data, size, options_, solid && modelValid_, escape, out);
    // A file that failed half way has moved the encoder's model where the decoder's never
    // goes: the next PPM file starts afresh.
    modelValid_ = ok;
    if (ok) {
        escape_ = escape;
    } else {
        out->resize(start);
    }
    return ok;
}

// Allows at most 1% zero bytes and asks for at least 95% text bytes: 200 bytes may hold 2 zeros
// and need 190 that look like text.
bool LooksLikeText(const uint8_t* data, size_t size) {
    if (size == 0) return false;
    size_t texty = 0, zeros = 0;
    for (size_t i = 0; i < size; i++) {
        uint8_t b = data[i];
        if (b == 0) zeros++;
        // Printable ASCII, white space, and the bytes of UTF-8 or code-page letters.
        if ((b >= 0x20 && b < 0x7F) || b == '\n' || b == '\r' || b == '\t' || b >= 0x80) texty++;
    }
    return zeros * 100 <= size && texty * 100 >= size * 95;
}
