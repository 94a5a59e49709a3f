// The PPM context model of the packed stream's PPM blocks, shared by the stub's decoder and
// the builder's encoder, and the decoder the LZ decoder calls.
//
// Records live in the allocator's heap and are read and written byte by byte through
// positions, in this layout:
//   state   (6 bytes):  symbol, frequency, successor (32-bit)
//   context (12 bytes): count (16-bit), total (16-bit), state list (32-bit), suffix (32-bit);
//                       with a count of 1 the context's only state sits at byte 2 instead of
//                       total and list, so the "total" of such a context is its state's
//                       symbol + 256 x frequency, and the model relies on that.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "unpack/lz_decoder.h"
#include "unpack/ppm_allocator.h"
#include "unpack/range_decoder.h"

static_assert(std::endian::native == std::endian::little, "records are read as little-endian");

constexpr int kPpmMaxOrder = 64;
constexpr uint32_t kPpmMaxFrequency = 124;
constexpr uint32_t kPpmBinaryScale = 1 << 14;

struct SeeContext {
    uint16_t sum;
    uint8_t shift;
    uint8_t count;
};

// Fixed tables of the model, indexed by a symbol or by a symbol count less one.
struct PpmTables {
    uint8_t highBit[256];      // 8 for symbols from 0x40 up
    uint8_t binaryIndex[256];  // column offset of a binary context by its suffix's count
    uint8_t seeRow[256];       // SEE row by the number of unmasked symbols
    uint8_t escapeExpectation[16];
};

constexpr PpmTables MakePpmTables() {
    PpmTables t{};
    for (int i = 0; i < 256; i++) {
        t.highBit[i] = i < 0x40 ? 0 : 8;
        t.binaryIndex[i] = i == 0 ? 0 : i == 1 ? 2 : i < 11 ? 4 : 6;
    }
    int i = 0;
    for (; i < 3; i++) t.seeRow[i] = static_cast<uint8_t>(i);
    for (int value = 3, times = 1; i < 256; value++, times++) {
        for (int k = 0; k < times && i < 256; k++) t.seeRow[i++] = static_cast<uint8_t>(value);
    }
    const uint8_t expectation[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
    for (int k = 0; k < 16; k++) t.escapeExpectation[k] = expectation[k];
    return t;
}

inline constexpr PpmTables kPpmTables = MakePpmTables();
static_assert(kPpmTables.seeRow[255] == 24, "25 SEE rows");

// The order a block header's order code (its low 5 bits) asks for: 1..16, then 19..64.
constexpr int PpmOrderOfCode(int code) {
    int order = (code & 0x1F) + 1;
    return order > 16 ? 16 + (order - 16) * 3 : order;
}

class PpmModel {
  public:
    PpmModel();

    // A fresh model of this order (2..64) in the allocator's heap.
    void StartModel(int order);

    // --- The per-symbol steps, shared by decoder and encoder. The coder picks the symbol
    // (or the escape); these do what follows for the model. ---

    // The binary context's probability entry for its one state (current context has count 1).
    uint16_t& BinarySummary() {
        uint32_t s = minContext + 2;
        uint32_t flag = kPpmTables.highBit[Heap(foundState)[0]];
        uint32_t suffixCount = Count(Suffix(minContext));
        hiBitsFlag = flag;
        return binSumm[(Freq(s) - 1) & 127][prevSuccess +
                                            kPpmTables.binaryIndex[(suffixCount - 1) & 255] + flag +
                                            2 * kPpmTables.highBit[Sym(s)] +
                                            ((static_cast<uint32_t>(runLength) >> 26) & 0x20)];
    }
    void BinaryHit(uint16_t& b) {
        // The heap's byte goes last: a byte store may alias any field, which the compiler
        // would read again.
        b = static_cast<uint16_t>(b + 128 - ((b + 32) >> 7));
        prevSuccess = 1;
        runLength++;
        uint32_t s = minContext + 2;
        foundState = s;
        // Without a branch: long runs of one context keep the frequency at its cap.
        uint32_t f = Freq(s);
        SetFreq(s, f + (f < 128));
    }
    void BinaryEscape(uint16_t& b) {
        b = static_cast<uint16_t>(b - ((b + 32) >> 7));
        initEsc = kPpmTables.escapeExpectation[(b >> 10) & 15];
        maskedCount = 1;
        charMask[Sym(minContext + 2)] = escCount;
        prevSuccess = 0;
        foundState = 0;
    }

    // First context (count n > 1): the first state was coded.
    void FirstHit() {
        uint32_t ctx = minContext, p = Stats(ctx);
        uint32_t h = Freq(p), total = Total(ctx);
        prevSuccess = 2 * h > total;
        runLength += prevSuccess;
        foundState = p;
        SetFreq(p, h + 4);
        SetTotal(ctx, total + 4);
        if (h + 4 > kPpmMaxFrequency) Rescale();
    }
    // First context: state p (not the first) was coded.
    void FirstLaterHit(uint32_t p) {
        prevSuccess = 0;
        foundState = p;
        SetFreq(p, Freq(p) + 4);
        SetTotal(minContext, Total(minContext) + 4);
        if (Freq(p) > Freq(p - 6)) {
            SwapStates(p, p - 6);
            foundState = p - 6;
            if (Freq(p - 6) > kPpmMaxFrequency) Rescale();
        }
    }
    // First context: escape; all its symbols become masked. Needs the previous found state.
    void FirstEscape() {
        uint32_t ctx = minContext, n = Count(ctx), p = Stats(ctx);
        prevSuccess = 0;
        hiBitsFlag = kPpmTables.highBit[Heap(foundState)[0]];
        for (uint32_t i = 0; i < n; i++, p += 6) charMask[Sym(p)] = escCount;
        maskedCount = n;
        foundState = 0;
    }

    // Masked context: the SEE context for d unmasked symbols and its share of the scale.
    SeeContext* EscapeEstimate(uint32_t d, uint32_t* scale) {
        uint32_t ctx = minContext, n = Count(ctx);
        if (n == 256) {
            *scale = 1;
            return &dummySee;
        }
        int suffixRoom = static_cast<int>(Count(Suffix(ctx))) - static_cast<int>(n);
        SeeContext* e = &see[kPpmTables.seeRow[(d - 1) & 255]][(static_cast<int>(d) < suffixRoom) +
                                                               2 * (Total(ctx) < 11 * n) +
                                                               4 * (maskedCount > d) + hiBitsFlag];
        uint32_t r = e->sum >> e->shift;
        e->sum = static_cast<uint16_t>(e->sum - r);
        *scale = r + (r == 0);
        return e;
    }
    void MaskedHit(SeeContext* e, uint32_t p) {
        if (e->shift < 7 && --e->count == 0) {
            e->sum = static_cast<uint16_t>(e->sum * 2);
            e->count = static_cast<uint8_t>(3 << e->shift++);
        }
        foundState = p;
        SetFreq(p, Freq(p) + 4);
        SetTotal(minContext, Total(minContext) + 4);
        if (Freq(p) > kPpmMaxFrequency) Rescale();
        escCount++;
        runLength = initRunLength;
    }
    // Masks every state of the context: the unmasked ones, and again the masked ones.
    void MaskedEscape(SeeContext* e, uint32_t scale) {
        uint32_t n = Count(minContext);
        const uint8_t* s = Heap(Stats(minContext));
        const uint8_t esc = escCount;
        for (uint32_t i = 0; i < n; i++, s += 6) charMask[s[0]] = esc;
        e->sum = static_cast<uint16_t>(e->sum + scale);
        maskedCount = n;
    }

    // After an escape: on to the next shorter context that has unmasked symbols. False when
    // a suffix is not a context of the units area (damaged model).
    bool EscapeToSuffix() {
        do {
            orderFall++;
            minContext = Suffix(minContext);
            if (!IsUnitRef(minContext)) return false;
        } while (Count(minContext) == maskedCount);
        return true;
    }

    // After a symbol was found: move to its context, updating the model on the way.
    void FinishSymbol() {
        uint32_t successor = Succ(foundState);
        if (SuccessorIsContext(successor)) {
            EnterSuccessor(successor);
        } else {
            UpdateAfterSymbol();
        }
    }
    // The common case of FinishSymbol: the found state's successor is a context of the
    // longest order, and the model needs no update.
    bool SuccessorIsContext(uint32_t successor) const {
        return orderFall == 0 && successor > alloc.text;
    }
    void EnterSuccessor(uint32_t successor) {
        minContext = maxContext = successor;
        PrefetchContext(successor);
    }
    // Asks for what the next byte reads of a context: its record and, behind its two
    // references, its suffix and either its state list or (with one state) the successor
    // that state most likely leads to. The loads run while the current byte ends; the
    // references may be anything, a prefetch of a wrong place costs nothing but the time.
    void PrefetchContext(uint32_t ctx) const {
        Prefetch(ctx);
        Prefetch(Get32(ctx + 4));
        Prefetch(Get32(ctx + 8));
    }
    void Prefetch(uint32_t pos) const {
        // Computed as a number: a damaged reference may point past the heap.
        __builtin_prefetch(
            reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(alloc.heap) + pos));
    }
    void UpdateAfterSymbol() {
        UpdateModel();
        if (escCount == 0) {
            escCount = 1;
            memset(charMask, 0, sizeof(charMask));
        }
    }

    // A reference lies in the units area: above the text and not beyond the heap's end.
    bool IsUnitRef(uint32_t ref) const { return ref > alloc.text && ref <= alloc.heapEnd; }

    // --- Record access ---
    uint8_t* Heap(uint32_t pos) const { return alloc.heap + pos; }
    uint16_t Get16(uint32_t pos) const {
        uint16_t v;
        memcpy(&v, alloc.heap + pos, 2);
        return v;
    }
    uint32_t Get32(uint32_t pos) const {
        uint32_t v;
        memcpy(&v, alloc.heap + pos, 4);
        return v;
    }
    void Set16(uint32_t pos, uint32_t v) {
        uint16_t w = static_cast<uint16_t>(v);
        memcpy(alloc.heap + pos, &w, 2);
    }
    void Set32(uint32_t pos, uint32_t v) { memcpy(alloc.heap + pos, &v, 4); }

    uint32_t Count(uint32_t ctx) const { return Get16(ctx); }
    uint32_t Total(uint32_t ctx) const { return Get16(ctx + 2); }
    uint32_t Stats(uint32_t ctx) const { return Get32(ctx + 4); }
    uint32_t Suffix(uint32_t ctx) const { return Get32(ctx + 8); }
    void SetTotal(uint32_t ctx, uint32_t v) { Set16(ctx + 2, v); }
    uint32_t Sym(uint32_t s) const { return alloc.heap[s]; }
    uint32_t Freq(uint32_t s) const { return alloc.heap[s + 1]; }
    uint32_t Succ(uint32_t s) const { return Get32(s + 2); }
    void SetFreq(uint32_t s, uint32_t f) { alloc.heap[s + 1] = static_cast<uint8_t>(f); }
    void SwapStates(uint32_t a, uint32_t b) {
        uint8_t t[6];
        memcpy(t, alloc.heap + a, 6);
        memcpy(alloc.heap + a, alloc.heap + b, 6);
        memcpy(alloc.heap + b, t, 6);
    }

    PpmAllocator alloc;
    int maxOrder = 0;
    int orderFall = 0;
    int32_t runLength = 0;
    int32_t initRunLength = 0;
    uint8_t escCount = 0;
    // Wider than their values: a byte store may alias anything, and these are written on
    // the way of every symbol.
    uint32_t prevSuccess = 0;
    uint32_t hiBitsFlag = 0;
    uint32_t maskedCount = 0;
    uint32_t initEsc = 0;
    uint32_t minContext = 0;  // the current context
    uint32_t maxContext = 0;
    uint32_t foundState = 0;
    uint32_t restarts = 0;  // times the model started over since its start (for tests)
    uint8_t charMask[256];
    uint16_t binSumm[128][64];
    SeeContext see[25][16];
    SeeContext dummySee;

  private:
    void RestartModel();
    void UpdateModel();
    void Rescale();
    uint32_t CreateSuccessors(bool skip, uint32_t p1);
    uint32_t FindState(uint32_t ctx, uint32_t symbol) const;
};

// The decoder of PPM blocks, the LZ decoder's PPM model (each LzDecoder owns one):
//   Init(lz, ppmEscape)     at a PPM block header; false: stop the file
//   NextPpmByte()           0..255, or -1 for damaged data: stop the file
//   ReleaseMemory()         or the destructor
// Bytes come from the LZ decoder's GetByte; tests and tools may give any other source. The
// source must stay valid while bytes are decoded, also into the next file of a solid stream.
class PpmDecoder final : public PpmBlockModel, private PpmModel {
  public:
    PpmDecoder() = default;
    PpmDecoder(const PpmDecoder&) = delete;
    PpmDecoder& operator=(const PpmDecoder&) = delete;

    // Reads a block header; may set `ppmEscape`. False when the block cannot be decoded (no
    // model to continue, order 1, or no current context).
    bool Init(LzDecoder& input, int& ppmEscape) override;
    bool Init(PpmByteSource* input, int& ppmEscape);
    // The next byte, or -1 when the data or the model is damaged.
    int NextPpmByte() override;
    void ReleaseMemory();
    bool HasMemory() const { return alloc.HasMemory(); }
    // The model's heap size in bytes (0 without memory).
    uint32_t MemorySize() const { return alloc.Size(); }
    // The model underneath, for tests.
    PpmModel& Model() { return *this; }

  private:
    class LzInput final : public PpmByteSource {
      public:
        uint8_t GetByte() override { return static_cast<uint8_t>(lz->GetByte()); }
        LzDecoder* lz = nullptr;
    };

    // The steps of NextPpmByte. The common way through it, a binary context's symbol whose
    // successor is known, calls nothing but in tail position, so that it needs no stack frame.
    int DecodeInFirst();
    int DecodeAfterEscape();
    int FinishByte();
    int UpdateAndFinish(int symbol);
    int NormalizeAndReturn(int symbol);
    int Fail() {
        failed_ = true;  // the coder is off the rails until the next block header
        return -1;
    }
    // Decodes in a masked context and applies the symbol's sub-range.
    bool DecodeMasked();

    RangeDecoder coder_;
    LzInput lzInput_;
    bool failed_ = false;
};
