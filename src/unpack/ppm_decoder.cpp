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

bool PpmDecoder::DecodeFirst() {
    uint32_t ctx = minContext, p = Stats(ctx);
    uint32_t total = Total(ctx), n = Count(ctx);
    if (n > 256) return false;
    uint32_t c = coder_.CountWithScale(total);
    if (c >= total) return false;
    uint32_t h = Freq(p);
    if (c < h) {
        lowCount_ = 0;
        highCount_ = h;
        FirstHit();
        return true;
    }
    if (foundState == 0) return false;
    for (uint32_t i = 1; i < n; i++) {
        p += 6;
        h += Freq(p);
        if (h > c) {
            lowCount_ = h - Freq(p);
            highCount_ = h;
            FirstLaterHit(p);
            return true;
        }
    }
    lowCount_ = h;
    highCount_ = total;
    FirstEscape();
    return true;
}

bool PpmDecoder::DecodeMasked() {
    uint32_t ctx = minContext, n = Count(ctx);
    if (n > 256 || n <= maskedCount || !IsUnitRef(Stats(ctx))) return false;
    uint32_t d = n - maskedCount;
    uint32_t scale;
    SeeContext* e = EscapeEstimate(d, &scale);

    // Two passes over the states, neither branching on the mask (the processor could not
    // guess it): the unmasked frequencies' sum, then on a hit the walk to the coded state.
    const uint8_t* const mask = charMask;
    const uint8_t esc = escCount;
    const uint8_t* const first = Heap(Stats(ctx));
    const uint8_t* const end = first + 6 * n;
    uint32_t h = 0, k = 0;
    auto add = [&](const uint8_t* s) {
        bool unmasked = mask[s[0]] != esc;
        h += unmasked ? s[1] : 0;
        k += unmasked;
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
    uint32_t c = coder_.CountWithScale(scale);
    if (c >= scale) return false;
    if (c < h) {
        // Masked states add nothing, so the sum first passes c at the coded state.
        uint32_t sum = 0;
        for (s = first;; s += 6) {
            sum += mask[s[0]] != esc ? s[1] : 0;
            if (sum > c) break;
        }
        lowCount_ = sum - s[1];
        highCount_ = sum;
        MaskedHit(e, static_cast<uint32_t>(s - Heap(0)));
    } else {
        lowCount_ = h;
        highCount_ = scale;
        MaskedEscape(e, scale);
    }
    return true;
}

int PpmDecoder::NextPpmByte() {
    if (failed_ || !IsUnitRef(minContext)) return -1;
    failed_ = true;  // until this byte is through
    if (Count(minContext) != 1) {
        if (!IsUnitRef(Stats(minContext)) || !DecodeFirst()) return -1;
        coder_.Apply(lowCount_, highCount_);
    } else {
        uint16_t& b = BinarySummary();
        if (coder_.CountWith14BitsBelow(b)) {
            coder_.Apply(0, b);
            BinaryHit(b);
        } else {
            coder_.Apply(b, kPpmBinaryScale);
            BinaryEscape(b);
        }
    }
    while (foundState == 0) {
        coder_.Normalize();
        if (!EscapeToSuffix() || !DecodeMasked()) return -1;
        coder_.Apply(lowCount_, highCount_);
    }
    int symbol = Sym(foundState);
    FinishSymbol();
    coder_.Normalize();
    failed_ = false;
    return symbol;
}
