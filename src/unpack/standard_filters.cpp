/*
 * Matches filter programs by length and CRC-32 against seven known ones and does their work in
 * native code on the filter VM's memory. IdentifyStandardFilter turns a program into a kind, and
 * RunStandardFilter runs that kind on the block at the start of memory, with its length in
 * register 4. The address filters rewrite the block in place; the others write their result right
 * behind it and store where it starts in the global area, so memory must have room for both.
 */
#include "unpack/standard_filters.h"

#include <bit>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/byte_order.h"
#include "common/crc32.h"
#include "unpack/filter_vm.h"

const StandardFilterSignature kStandardFilters[7] = {
    {StandardE8, 53, 0xAD576887},         {StandardE8E9, 57, 0x3CD7E57E},
    {StandardItanium, 120, 0x3769893F},   {StandardDelta, 29, 0x0E06077D},
    {StandardRgb, 149, 0x1C2C5DC8},       {StandardAudio, 216, 0xBC85E701},
    {StandardCaseEscape, 40, 0x46B9C560},
};

StandardFilter IdentifyStandardFilter(const uint8_t* code, uint32_t size) {
    bool lengthKnown = false;
    // The length is compared first so that a program of any other size costs no checksum.
    for (const StandardFilterSignature& s : kStandardFilters) lengthKnown |= s.codeLength == size;
    if (!lengthKnown) return StandardNone;
    uint32_t crc = Crc32(code, size);
    for (const StandardFilterSignature& s : kStandardFilters) {
        if (s.codeLength == size && s.codeCrc == crc) return s.kind;
    }
    return StandardNone;
}

namespace {

uint8_t* GlobalWord(uint8_t* memory, uint32_t offset) {
    return memory + kVmGlobalAddress + offset;
}

// The first index in [from, end) holding 0xE8 (or 0xE9 too, with jumps), else `end`. Most
// bytes of a program are neither, so whole words are tested at once: after folding 0xE9
// onto 0xE8 and XOR-ing with the pattern, a wanted byte is a zero byte, and the lowest
// byte flagged by the zero-byte test is always a true one.
uint32_t NextOpcode(const uint8_t* m, uint32_t from, uint32_t end, bool withJumps) {
#if defined(__SSE2__)
    // Sixteen bytes at a time where the processor has the instructions for it.
    const __m128i fold = _mm_set1_epi8(withJumps ? 1 : 0);
    const __m128i pattern = _mm_or_si128(_mm_set1_epi8(static_cast<char>(0xE8)), fold);
    // Only whole groups of 16 inside the range are loaded; the tail falls to the loops below.
    while (from + 16 <= end) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + from));
        auto hits = static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(v, fold), pattern)));
        // Bit k of hits belongs to byte k, so the lowest set bit is the first match.
        if (hits != 0) return from + static_cast<uint32_t>(std::countr_zero(hits));
        from += 16;
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        using Word = std::conditional_t<sizeof(void*) >= 8, uint64_t, uint32_t>;
        constexpr Word kOnes = static_cast<Word>(~Word{0}) / 0xFF;
        const Word fold = withJumps ? kOnes : 0;
        // The product is formed before the OR: each pattern byte is 0xE9 with jumps and 0xE8
        // without.
        const Word pattern = kOnes * 0xE8 | fold;
        while (from + sizeof(Word) <= end) {
            Word w;
            memcpy(&w, m + from, sizeof w);
            Word z = (w | fold) ^ pattern;
            // A zero byte less one becomes 0xFF and keeps its top bit through the masks, while a
            // byte of 5 becomes 4 and loses it; ~z drops bytes whose top bit was set already.
            Word hits = (z - kOnes) & ~z & (kOnes * 0x80);
            if (hits != 0) return from + static_cast<uint32_t>(std::countr_zero(hits) / 8);
            from += sizeof(Word);
        }
    }
    for (; from < end; from++) {
        if (m[from] == 0xE8 || (withJumps && m[from] == 0xE9)) return from;
    }
    return end;
}

void X86Addresses(uint8_t* m, uint32_t n, uint32_t position, bool withJumps) {
    // Fewer than 5 bytes cannot hold an opcode with its operand, and n - 4 could wrap.
    if (n >= kAddressFilterLimit || n < 5) return;
    constexpr uint32_t kAddressRange = 0x1000000;
    // An opcode needs its four operand bytes inside the block. A converted operand is not
    // searched again, so the search only ever sees bytes as they came in.
    const uint32_t end = n - 4;
    for (uint32_t i = NextOpcode(m, 0, end, withJumps); i < end;
         i = NextOpcode(m, i + 5, end, withJumps)) {
        uint32_t offset = i + 1 + position;
        uint32_t a = LoadLe32(m + i + 1);
        // Turns an absolute target back into a distance: with offset 0x1000, 0x1500 becomes 0x500.
        // A negative value that reaches zero or more once the offset is added gets the range added
        // instead, so -0x100 becomes 0xFFFF00. Other values stay as they are.
        if (static_cast<int32_t>(a) < 0) {
            if (static_cast<int32_t>(a + offset) >= 0) StoreLe32(m + i + 1, a + kAddressRange);
        } else if (a < kAddressRange) {
            StoreLe32(m + i + 1, a - offset);
        }
    }
}

uint32_t BundleField(const uint8_t* bundle, uint32_t bit, uint32_t width) {
    // A field may start at bit 7 of its first byte, so one 32-bit load serves widths up to 25.
    return (LoadLe32(bundle + bit / 8) >> (bit % 8)) & ((1u << width) - 1);
}
void SetBundleField(uint8_t* bundle, uint32_t bit, uint32_t width, uint32_t value) {
    uint32_t mask = ((1u << width) - 1) << (bit % 8);
    uint32_t word = LoadLe32(bundle + bit / 8);
    // Bits outside the mask are written back as loaded, so neighbouring fields survive.
    StoreLe32(bundle + bit / 8, (word & ~mask) | ((value << (bit % 8)) & mask));
}

void ItaniumBranches(uint8_t* m, uint32_t n, uint32_t position) {
    if (n >= kAddressFilterLimit) return;
    static const uint8_t kSlotMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
    // Branch distances count 16-byte bundles, so the position does too; f advances with every
    // bundle, skipped ones included.
    uint32_t f = position >> 4;
    // The field at bit 124 is loaded from bytes 15 to 18, beyond its own bundle, so the loop stops
    // before such a load could leave the block.
    for (uint32_t i = 0; i + 21 < n; i += 16, f++) {
        int t = (m[i] & 0x1F) - 16;
        if (t < 0) continue;
        // Bit k set means slot k is looked at: template 0x12 gives t 2 and mask 6, so slots 1 and
        // 2.
        uint32_t mask = kSlotMasks[t];
        for (uint32_t k = 0; k < 3; k++) {
            if ((mask & (1u << k)) == 0) continue;
            // Slots are 41 bits wide and follow the 5-bit template, so they start at bits 5, 46
            // and 87.
            uint32_t p = 41 * k + 5;
            if (BundleField(m + i, p + 37, 4) != 5) continue;
            uint32_t field = BundleField(m + i, p + 13, 20);
            SetBundleField(m + i, p + 13, 20, (field - f) & 0xFFFFF);
        }
    }
}

// The byte filters take the length as a signed number: a negative one passes their limit
// and then covers no byte.
bool ByteFilterLength(uint8_t* m, uint32_t n) {
    // Stored before the length is tested, so the output start is n even when the filter then does
    // nothing.
    StoreLe32(GlobalWord(m, kVmGlobalOutputStart), n);
    return static_cast<int32_t>(n) > 0 &&
           static_cast<int32_t>(n) < static_cast<int32_t>(kByteFilterLimit);
}

// Channels beyond the n-th hold no byte; counting them, or letting positions wrap at
// 32 bits, could only take the filter outside the block.
uint32_t UsefulChannels(uint32_t channels, uint32_t n) {
    return channels < n ? channels : n;
}

// The input holds all bytes of channel 0, then those of channel 1 and so on; the output
// interleaves them. With two channels, the input 1, 2, 3, 4 becomes 255, 253, 253, 249.
void Delta(uint8_t* m, uint32_t n, uint32_t channels) {
    if (!ByteFilterLength(m, n)) return;
    uint8_t* d = m + n;
    uint32_t s = 0;
    // Zero channels give zero passes, so the inner loop never runs with a step of 0.
    uint32_t useful = UsefulChannels(channels, n);
    for (uint32_t c = 0; c < useful; c++) {
        uint8_t prev = 0;
        for (uint64_t j = c; j < n; j += channels) {
            prev = static_cast<uint8_t>(prev - m[s++]);
            d[j] = prev;
        }
    }
}

void Rgb(uint8_t* m, uint32_t n, uint32_t rowBytes, uint32_t redPosition) {
    if (!ByteFilterLength(m, n)) return;
    uint8_t* d = m + n;
    // A negative width would look at bytes not produced yet: such rows have nothing above.
    int64_t width = static_cast<int32_t>(rowBytes - 3);
    uint32_t s = 0;
    for (uint32_t c = 0; c < 3; c++) {
        uint32_t prev = 0;
        for (uint32_t i = c; i < n; i += 3) {
            uint32_t prediction = prev;
            int64_t u = static_cast<int64_t>(i) - width;
            // The row above counts only from u = 3 on, where the byte at u - 3 exists too; until
            // then the left byte alone predicts.
            if (width >= 0 && u >= 3) {
                int above = d[u];
                int upperLeft = d[u - 3];
                int left = static_cast<int>(prev);
                // The neighbour closest to this estimate wins, ties going to left, then above.
                // With left 10, above 20 and upperLeft 12 it is 18, at distances 8, 2 and 6, so
                // above is taken.
                int estimate = left + above - upperLeft;
                int dl = estimate > left ? estimate - left : left - estimate;
                int da = estimate > above ? estimate - above : above - estimate;
                int du = estimate > upperLeft ? estimate - upperLeft : upperLeft - estimate;
                if (dl <= da && dl <= du)
                    prediction = left;
                else if (da <= du)
                    prediction = above;
                else
                    prediction = upperLeft;
            }
            prev = (prediction - m[s++]) & 0xFF;
            d[i] = static_cast<uint8_t>(prev);
        }
    }
    // Waits until all three planes are complete, because it adds the middle byte of each triple to
    // both its neighbours.
    for (uint64_t i = redPosition; i + 2 < n; i += 3) {
        uint8_t g = d[i + 1];
        d[i] = static_cast<uint8_t>(d[i] + g);
        d[i + 2] = static_cast<uint8_t>(d[i + 2] + g);
    }
}

void Audio(uint8_t* m, uint32_t n, uint32_t channels) {
    if (!ByteFilterLength(m, n)) return;
    uint8_t* d = m + n;
    uint32_t s = 0;
    uint32_t useful = UsefulChannels(channels, n);
    for (uint32_t c = 0; c < useful; c++) {
        // Each channel starts with a new predictor, so no history passes between channels. Predict
        // comes before Update, which takes the prediction and the packed byte and returns the
        // decoded one.
        AudioPredictor predictor;
        for (uint64_t i = c; i < n; i += channels) {
            uint32_t prediction = predictor.Predict();
            d[i] = static_cast<uint8_t>(predictor.Update(prediction, m[s++]));
        }
    }
}

void CaseEscape(uint8_t* m, uint32_t n) {
    int32_t length = static_cast<int32_t>(n);
    // Too long a block returns before either global word is written.
    if (length >= static_cast<int32_t>(kByteFilterLimit)) return;
    uint32_t j = n;
    if (length > 0) {
        for (uint32_t s = 0; s < n;) {
            uint8_t b = m[s++];
            // Byte 2 is the escape: 2, 2 stands for a plain 2, and 2 with another byte for that
            // byte less 32, so 2, 97 gives 65.
            if (b == 2) {
                b = m[s++];
                if (b != 2) b = static_cast<uint8_t>(b - 32);
            }
            m[j++] = b;
        }
    }
    // Escapes shorten the output, so its size is stored as well. A length of zero, or negative as
    // a signed number, leaves j at n and gives size 0.
    StoreLe32(GlobalWord(m, kVmGlobalOutputSize), j - n);
    StoreLe32(GlobalWord(m, kVmGlobalOutputStart), n);
}

}  // namespace

void RunStandardFilter(uint32_t kind, uint8_t* memory, const uint32_t registers[8]) {
    // Register 6 is the block's position for the address filters; register 0 holds the channel
    // count or the row bytes, register 1 the red position. An unknown kind leaves memory as it is.
    uint32_t n = registers[4];
    switch (kind) {
        case StandardE8:
        case StandardE8E9:
            X86Addresses(memory, n, registers[6], kind == StandardE8E9);
            break;
        case StandardItanium:
            ItaniumBranches(memory, n, registers[6]);
            break;
        case StandardDelta:
            Delta(memory, n, registers[0]);
            break;
        case StandardRgb:
            Rgb(memory, n, registers[0], registers[1]);
            break;
        case StandardAudio:
            Audio(memory, n, registers[0]);
            break;
        case StandardCaseEscape:
            CaseEscape(memory, n);
            break;
        default:
            break;
    }
}
