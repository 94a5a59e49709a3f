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

    // Every state is written to the list, only the unmasked ones advance it: no branch on
    // the mask, which the processor could not guess.
    uint32_t gathered[257];
    uint32_t h = 0, k = 0, p = Stats(ctx);
    const uint8_t* state = Heap(p);
    uint8_t esc = escCount;
    for (uint32_t i = 0; i < n; i++, p += 6, state += 6) {
        uint32_t unmasked = charMask[state[0]] != esc;
        gathered[k] = p;
        h += state[1] & (0u - unmasked);
        k += unmasked;
    }
    if (k != d) return false;  // the mask does not match the context
    scale += h;
    uint32_t c = coder_.CountWithScale(scale);
    if (c >= scale) return false;
    if (c < h) {
        uint32_t sum = 0;
        k = 0;
        while ((sum += Freq(gathered[k])) <= c) k++;
        lowCount_ = sum - Freq(gathered[k]);
        highCount_ = sum;
        MaskedHit(e, gathered[k]);
    } else {
        lowCount_ = h;
        highCount_ = scale;
        MaskedEscape(e, scale, gathered, d);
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
