// The PPM decoder: block headers and the decoding of one byte.
#include "platform/system.h"
#include "unpack/format_tables.h"
#include "unpack/ppm_model.h"

bool PpmDecoder::Init(LzDecoder& input, int& ppmEscape) {
    lzInput_.lz = &input;
    return Init(&lzInput_, ppmEscape);
}

bool PpmDecoder::Init(PpmByteSource* input, int& ppmEscape) {
    int flags = input->GetByte();
    bool restart = (flags & kPpmRestartFlag) != 0;
    int memory = 0;
    if (restart) {
        memory = input->GetByte();
    } else if (!alloc.HasMemory()) {
        return false;
    }
    if (flags & kPpmNewEscapeFlag) ppmEscape = input->GetByte();
    coder_.Start(input);
    failed_ = false;
    if (restart) {
        int order = PpmOrderOfCode(flags);
        if (order == 1) {
            ReleaseMemory();
            return false;
        }
        if (!alloc.SetSize(static_cast<uint32_t>(memory + 1) << 20)) StopNoMemory();
        StartModel(order);
    }
    return minContext != 0;
}

void PpmDecoder::ReleaseMemory() {
    alloc.Release();
    minContext = maxContext = foundState = 0;
}

bool PpmDecoder::DecodeMasked() {
    uint32_t ctx = minContext, n = Count(ctx);
    if (n > 256 || n <= maskedCount || !IsUnitRef(Stats(ctx))) return false;
    uint32_t d = n - maskedCount;
    uint32_t scale;
    SeeContext* e = EscapeEstimate(d, &scale);

    // One pass over the states that does not branch on the mask (the processor could not
    // guess it): the unmasked frequencies' running sum, kept per state, so that a hit is
    // found by a walk over the sums alone instead of a second pass over the states.
    const uint8_t* const mask = charMask;
    const uint8_t esc = escCount;
    const uint8_t* const first = Heap(Stats(ctx));
    const uint8_t* const end = first + 6 * n;
    // At most 256 frequencies below 256 each: the sums fit 16 bits.
    uint16_t sums[256];
    uint16_t* sum = sums;
    uint32_t h = 0, k = 0;
    // A product with 0 or 1, not a conditional, which the compiler would make a branch.
    // Inlined by force: the sanitizer builds left it a call that went through memory.
    auto add = [&](const uint8_t* s) __attribute__((always_inline)) {
        uint32_t unmasked = mask[s[0]] != esc;
        h += s[1] * unmasked;
        k += unmasked;
        *sum++ = static_cast<uint16_t>(h);
    };
    const uint8_t* s = first;
    if (n & 1) {
        add(s);
        s += 6;
    }
    for (; s != end; s += 12) {
        add(s);
        add(s + 6);
    }
    if (k != d) return false;  // the mask does not match the context
    scale += h;
    // Counts compare as multiples of the unit (h and every sum below stay within scale).
    uint32_t unit = coder_.UnitWithScale(scale), x = coder_.Offset();
    if (x >= scale * unit) return false;
    if (x < h * unit) {
        // The coded state is the first whose running sum passes the offset: a masked state
        // adds nothing, so it never is. The last sum (h) passes it.
        const uint16_t* at = sums;
        while (*at * unit <= x) at++;
        s = first + 6 * (at - sums);
        coder_.Apply(*at - s[1], *at);
        MaskedHit(e, static_cast<uint32_t>(s - Heap(0)));
    } else {
        coder_.Apply(h, scale);
        MaskedEscape(e, scale);
    }
    return true;
}

int PpmDecoder::NextPpmByte() {
    if (failed_ || !IsUnitRef(minContext)) return -1;
    if (Count(minContext) != 1) return DecodeInFirst();
    uint16_t& b = BinarySummary();
    if (!coder_.CountWith14BitsBelow(b)) {
        coder_.Apply(b, kPpmBinaryScale);
        BinaryEscape(b);
        return DecodeAfterEscape();
    }
    coder_.Apply(0, b);
    BinaryHit(b);
    return FinishByte();
}

__attribute__((noinline)) int PpmDecoder::DecodeInFirst() {
    uint32_t ctx = minContext, stats = Stats(ctx);
    uint32_t total = Total(ctx), n = Count(ctx);
    if (!IsUnitRef(stats) || n > 256) return Fail();
    // The first state, the likeliest, is tested without the count's division. A damaged
    // context's frequency may exceed its total: it counts as the total then, which the count
    // lies below as well.
    uint32_t unit = coder_.UnitWithScale(total), x = coder_.Offset();
    if (x >= total * unit) return Fail();
    const uint8_t* s = Heap(stats);
    uint32_t h = s[1];
    if ((h < total ? h : total) * unit > x) {
        coder_.Apply(0, h);
        FirstHit();
        return FinishByte();
    }
    if (foundState == 0) return Fail();
    uint32_t c = x / unit;  // below total
    for (uint32_t i = 1; i < n; i++) {
        s += 6;
        h += s[1];
        if (h > c) {
            coder_.Apply(h - s[1], h);
            FirstLaterHit(stats + 6 * i);
            return FinishByte();
        }
    }
    coder_.Apply(h, total);
    FirstEscape();
    return DecodeAfterEscape();
}

__attribute__((noinline)) int PpmDecoder::DecodeAfterEscape() {
    while (foundState == 0) {
        coder_.Normalize();
        if (!EscapeToSuffix() || !DecodeMasked()) return Fail();
    }
    return FinishByte();
}

inline int PpmDecoder::FinishByte() {
    int symbol = static_cast<int>(Sym(foundState));
    uint32_t successor = Succ(foundState);
    if (!SuccessorIsContext(successor)) return UpdateAndFinish(symbol);
    EnterSuccessor(successor);
    if (coder_.NeedsNormalize()) return NormalizeAndReturn(symbol);
    return symbol;
}

__attribute__((noinline)) int PpmDecoder::UpdateAndFinish(int symbol) {
    UpdateAfterSymbol();
    coder_.Normalize();
    return symbol;
}

__attribute__((noinline)) int PpmDecoder::NormalizeAndReturn(int symbol) {
    coder_.Normalize();
    return symbol;
}
