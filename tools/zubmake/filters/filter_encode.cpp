/*
 * Picks a byte filter for a file and applies its forward transform one block at a time.
 * ChooseFilter looks at headers first, then the name, then sample entropy, and hands its decision
 * on as a FilterPlan. EncodeBlock takes that plan and runs the matching encoder, while
 * MaxFilterBlock gives the largest block it accepts. No state passes between blocks: predictors
 * start afresh in each, and only the x86 transform depends on the block's position in the stream.
 * An empty result means that the block is to be stored unfiltered.
 */
#include "filter_encode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "common/byte_order.h"
#include "filter_code.h"

namespace {

constexpr uint32_t kAddressRange = 0x1000000;

// What the decoder makes of a stored operand.
uint32_t DecodeAddress(uint32_t a, uint32_t offset) {
    // A negative stored value stands for an operand from the top of the 16 MiB range, moved down
    // by that range; a value from 0 to below the range is an absolute target; the rest pass
    // through unchanged.
    if (static_cast<int32_t>(a) < 0) {
        return static_cast<int32_t>(a + offset) >= 0 ? a + kAddressRange : a;
    }
    return a < kAddressRange ? a - offset : a;
}

uint8_t Paeth(int left, int above, int upperLeft) {
    int estimate = left + above - upperLeft;
    int dl = std::abs(estimate - left), da = std::abs(estimate - above),
        du = std::abs(estimate - upperLeft);
    // Ties go to left, then above, and the decoder must break them in the same order. With left
    // 10, above 20 and upperLeft 12 the estimate is 18, the distances are 8, 2 and 6, and above
    // wins.
    if (dl <= da && dl <= du) return static_cast<uint8_t>(left);
    return static_cast<uint8_t>(da <= du ? above : upperLeft);
}

// Order-0 entropy of bytes, in bits: a cheap stand-in for how well a stretch compresses.
double BitsOfCounts(const uint32_t* counts, size_t n) {
    double bits = 0;
    for (size_t i = 0; i < 256; i++) {
        size_t c = counts[i];
        // A zero count has to be skipped, since 0 times log2(0) is NaN and would spoil the sum.
        // Four bytes made of two values, twice each, give 4 bits.
        if (c != 0)
            bits -=
                static_cast<double>(c) * std::log2(static_cast<double>(c) / static_cast<double>(n));
    }
    return bits;
}

double EntropyBits(const uint8_t* data, size_t n) {
    if (n == 0) return 0;
    uint32_t counts[256] = {};
    for (size_t i = 0; i < n; i++) counts[data[i]]++;
    return BitsOfCounts(counts, n);
}

// The entropy of the bytes a delta filter of `channels` would make, without making them:
// the filter only reorders the differences, which leaves their counts as they are.
double DeltaBits(const uint8_t* data, uint32_t n, uint32_t channels) {
    if (n == 0) return 0;
    uint32_t counts[256] = {};
    uint32_t head = std::min(channels, n);
    // The first byte of each channel is predicted from 0, just as EncodeDelta starts with prev at
    // 0, so the counts match its output.
    for (uint32_t i = 0; i < head; i++) counts[static_cast<uint8_t>(0 - data[i])]++;
    for (uint32_t i = head; i < n; i++)
        counts[static_cast<uint8_t>(data[i - channels] - data[i])]++;
    return BitsOfCounts(counts, n);
}

// Files in the common packed formats: their bytes are already entropy coded, so no byte
// filter can help and trying the 32 delta widths on each would cost more than packing them.
bool HasPackedFormatMagic(const uint8_t* data, size_t size) {
    struct Magic {
        const char* bytes;
        size_t length;
    };
    // Lengths are explicit because the xz and lzma entries contain zero bytes, where strlen would
    // stop. The xz text is split after \xFD because a hex escape swallows following hex digits,
    // and the 7 is one.
    static const Magic kMagics[] = {
        {"\x1F\x8B", 2},    // gzip
        {"PK\x03\x04", 4},  // zip, jar, docx, apk
        {"\xFD"
         "7zXZ\x00",
         6},                        // xz
        {"BZh", 3},                 // bzip2
        {"\x28\xB5\x2F\xFD", 4},    // zstd
        {"7z\xBC\xAF\x27\x1C", 6},  // 7z
        {"\x89PNG\r\n\x1A\n", 8},   // png
        {"\xFF\xD8\xFF", 3},        // jpeg
        {"MSCF", 4},                // cabinet
        {"\x5D\x00\x00", 3},        // lzma
    };
    for (const Magic& m : kMagics) {
        if (size >= m.length && memcmp(data, m.bytes, m.length) == 0) return true;
    }
    return false;
}

// Call and jump operands of an x86 stretch that decode to a target inside it: a sign of
// code whose addresses the filter makes repeat.
void CountPlausibleTargets(const uint8_t* data, size_t n, size_t* calls, size_t* jumps) {
    *calls = *jumps = 0;
    for (size_t i = 0; i + 5 <= n; i++) {
        if (data[i] != 0xE8 && data[i] != 0xE9) continue;
        // The operand counts from the end of the five-byte instruction: a call at 100 with operand
        // 50 targets 155. The sum is 64-bit so that a large operand can't wrap into the stretch.
        int64_t target = static_cast<int64_t>(i) + 5 + static_cast<int32_t>(LoadLe32(data + i + 1));
        if (target < 0 || static_cast<size_t>(target) >= n) continue;
        (data[i] == 0xE8 ? *calls : *jumps) += 1;
        // With the loop's own step this passes the whole instruction. After an implausible target
        // the scan moves on by one byte only, as that E8 or E9 may be data.
        i += 4;
    }
}

bool IsX86Executable(const uint8_t* data, size_t size) {
    if (size >= 0x40 && data[0] == 'M' && data[1] == 'Z') {
        uint32_t pe = LoadLe32(data + 0x3C);
        // The 6 bytes are the signature and the machine field behind it. The size test above keeps
        // size - 6 from wrapping.
        if (pe <= size - 6 && memcmp(data + pe, "PE\0\0", 4) == 0) {
            uint16_t machine = LoadLe16(data + pe + 4);
            return machine == 0x14C || machine == 0x8664;
        }
        return false;
    }
    if (size >= 20 && memcmp(data,
                             "\x7F"
                             "ELF",
                             4) == 0) {
        uint16_t machine = LoadLe16(data + 18);
        return machine == 3 || machine == 62;
    }
    return false;
}

bool HasExecutableName(const char* name) {
    if (name == nullptr) return false;
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* ext : {".exe", ".dll", ".sys", ".ocx", ".com", ".scr", ".cpl"}) {
        size_t len = strlen(ext);
        // The strict comparison means that a name consisting of the extension alone doesn't count.
        if (lower.size() > len && lower.compare(lower.size() - len, len, ext) == 0) return true;
    }
    return false;
}

// A sample of at most `limit` bytes from the middle of a stretch.
// Control bytes other than line breaks and tabs are all but absent from text; a sample
// from the middle decides.
bool LooksLikePlainText(const uint8_t* data, size_t size) {
    size_t n = std::min<size_t>(size, 0x4000);
    const uint8_t* p = data + (size - n) / 2;
    size_t control = 0;
    for (size_t i = 0; i < n; i++) {
        uint8_t b = p[i];
        if (b < 0x20 && b != '\n' && b != '\r' && b != '\t') control++;
    }
    // At most one control byte in 200 is tolerated, so 81 in a full 16384-byte sample still pass
    // and 82 don't. Bytes from 0x80 up aren't counted, which lets UTF-8 through as text.
    return control * 200 <= n;
}

// With start 100, length 1000 and limit 400 the sample is 400 bytes from offset 400.
void Sample(size_t start, size_t length, size_t limit, size_t* from, size_t* n) {
    *n = std::min(length, limit);
    *from = start + (length - *n) / 2;
}

struct Candidate {
    StandardFilter kind;
    uint32_t param0, param1;
};

double CandidateBits(const Candidate& c, const uint8_t* data, uint32_t n) {
    std::vector<uint8_t> coded;
    switch (c.kind) {
        case StandardDelta:
            // With 0 channels DeltaBits would compare each byte with itself and report a perfect 0
            // bits, so the plain entropy is returned instead.
            if (c.param0 == 0) return EntropyBits(data, n);
            return DeltaBits(data, n, c.param0);
        case StandardAudio:
            coded = EncodeAudio(data, n, c.param0);
            break;
        case StandardRgb:
            coded = EncodeRgb(data, n, c.param0, c.param1);
            break;
        default:
            return EntropyBits(data, n);
    }
    // An encoder that refuses its parameters returns nothing; the plain entropy then stands in,
    // which can't get below the threshold in PickByteFilter.
    return coded.empty() ? EntropyBits(data, n) : EntropyBits(coded.data(), coded.size());
}

// The best of the candidates on a sample of the stretch, when it saves at least a tenth.
FilterPlan PickByteFilter(const std::vector<Candidate>& candidates, const uint8_t* data,
                          size_t start, size_t length) {
    FilterPlan plan;
    size_t from, n;
    Sample(start, length, 0x4000, &from, &n);
    if (n < 256) return plan;
    uint32_t sampleLength = static_cast<uint32_t>(n);
    // A full sample of 16384 evenly spread bytes costs 131072 bits, so a filter must get below
    // about 117965 to be chosen.
    double best = EntropyBits(data + from, n) * 0.9;
    StandardFilter checked = StandardNone;
    bool writable = false;
    for (const Candidate& c : candidates) {
        // Only filters whose code the builder can write (making the code is not cheap).
        if (c.kind != checked) {
            // The answer is kept while the kind stays the same, so 32 delta widths in a row need
            // the code made once. Keep candidates of one kind together.
            checked = c.kind;
            writable = !StandardFilterCode(c.kind).empty();
        }
        if (!writable) continue;
        double bits = CandidateBits(c, data + from, sampleLength);
        // On a tie the earlier candidate stays, which makes the order of the list a preference.
        if (bits < best) {
            best = bits;
            plan.kind = c.kind;
            plan.param0 = c.param0;
            plan.param1 = c.param1;
        }
    }
    if (plan.kind != StandardNone) {
        plan.start = start;
        plan.length = length;
    }
    return plan;
}

FilterPlan PlanWave(const uint8_t* data, size_t size) {
    // RIFF chunks: "fmt " gives the frame size, "data" the samples.
    uint32_t frame = 0, bits = 0, format = 0;
    // Chunks start after the 12-byte RIFF header. "fmt " must come before "data", because the
    // samples are judged by the fields read so far and the walk ends at "data" either way.
    for (size_t p = 12; p + 8 <= size;) {
        uint32_t chunk = LoadLe32(data + p + 4);
        if (memcmp(data + p, "fmt ", 4) == 0 && chunk >= 16 && p + 8 + 16 <= size) {
            format = LoadLe16(data + p + 8);
            frame = LoadLe16(data + p + 8 + 12);
            bits = LoadLe16(data + p + 8 + 14);
        } else if (memcmp(data + p, "data", 4) == 0) {
            // Only plain PCM is taken. The frame size in bytes serves as the channel count, so
            // 16-bit stereo gives 4 lanes, with low and high bytes predicted separately.
            if (format != 1 || frame == 0 || frame > 32 || (bits != 8 && bits != 16 && bits != 24))
                break;
            size_t start = p + 8;
            // A chunk that claims more than the file holds is cut at the end of the file.
            size_t length = std::min<size_t>(chunk, size - start);
            return PickByteFilter({{StandardAudio, frame, 0}, {StandardDelta, frame, 0}}, data,
                                  start, length);
        }
        // Chunks are padded to an even size: 5 bytes at p = 12 lead to 12 + 8 + 5 + 1 = 26. The
        // 64-bit sum can't wrap on a huge chunk size.
        uint64_t next = static_cast<uint64_t>(p) + 8 + chunk + (chunk & 1);
        if (next > size) break;
        p = static_cast<size_t>(next);
    }
    return {};
}

FilterPlan PlanBitmap(const uint8_t* data, size_t size) {
    if (size < 54) return {};
    uint32_t pixels = LoadLe32(data + 10);
    int32_t width = static_cast<int32_t>(LoadLe32(data + 18));
    uint16_t depth = LoadLe16(data + 28);
    uint32_t compression = LoadLe32(data + 30);
    if (compression != 0 || width <= 0 || width > 0x100000 || pixels >= size) return {};
    size_t length = size - pixels;
    std::vector<Candidate> candidates;
    if (depth == 24) {
        // Rows are padded to 4 bytes. Width 4 gives 12, which suits Rgb with row value 15; width
        // 10 gives 32, not a multiple of 3, and leaves only Delta.
        uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
        // The predictor looks one row back in steps of whole pixels.
        if (stride % 3 == 0) candidates.push_back({StandardRgb, stride + 3, 0});
        candidates.push_back({StandardDelta, 3, 0});
    } else if (depth == 32) {
        candidates.push_back({StandardDelta, 4, 0});
    } else {
        return {};
    }
    return PickByteFilter(candidates, data, pixels, length);
}

}  // namespace

uint32_t MaxFilterBlock(StandardFilter kind) {
    switch (kind) {
        case StandardE8:
        case StandardE8E9:
        case StandardItanium:
            return kAddressFilterLimit - 1;
        case StandardNone:
            return 0;
        default:
            return kByteFilterLimit - 1;
    }
}

bool EncodeX86(uint8_t* data, uint32_t n, uint32_t position, bool withJumps) {
    if (n >= kAddressFilterLimit) return false;
    std::vector<uint8_t> out(data, data + n);
    // An opcode is looked at only if four operand bytes follow it within the block.
    for (uint32_t i = 0; i + 4 < n;) {
        uint8_t b = out[i++];
        if (b != 0xE8 && !(withJumps && b == 0xE9)) continue;
        uint32_t offset = i + position;
        uint32_t a = LoadLe32(&out[i]);
        bool stored = false;
        // With offset 0x1000, operand 0x20 is stored as 0x1020. Operand 0xFFFFF0 would leave the
        // range that way, so it is stored as -0x10, and 0x2000000 stays as it is. Each form is
        // checked by decoding it.
        for (uint32_t c : {a + offset, a - kAddressRange, a}) {
            if (DecodeAddress(c, offset) == a) {
                StoreLe32(&out[i], c);
                stored = true;
                break;
            }
        }
        if (!stored) return false;
        // Stepping over the operand keeps an E8 or E9 byte inside it from being taken for an
        // opcode.
        i += 4;
    }
    // Copied back only after the last operand was converted, so a failure leaves the caller's data
    // untouched.
    memcpy(data, out.data(), n);
    return true;
}

std::vector<uint8_t> EncodeDelta(const uint8_t* data, uint32_t n, uint32_t channels) {
    std::vector<uint8_t> out;
    if (channels == 0) return out;
    out.reserve(n);
    for (uint32_t c = 0; c < channels && c < n; c++) {
        uint8_t prev = 0;
        // With 2 channels, 10 50 12 53 becomes 246 254 for the first and 206 253 for the second.
        // The 64-bit index can't wrap when a large channel count is added.
        for (uint64_t j = c; j < n; j += channels) {
            out.push_back(static_cast<uint8_t>(prev - data[j]));
            prev = data[j];
        }
    }
    return out;
}

std::vector<uint8_t> EncodeRgb(const uint8_t* data, uint32_t n, uint32_t rowValue,
                               uint32_t redPosition) {
    std::vector<uint8_t> out;
    if (rowValue < 6 || (rowValue - 3) % 3 != 0) return out;
    uint32_t width = rowValue - 3;
    std::vector<uint8_t> y(data, data + n);
    // The middle byte of each pixel is subtracted from its neighbours and itself stays unchanged,
    // so the decoder can add it back. Prediction below works on these differences, not on the
    // original colours.
    for (uint64_t i = redPosition; i + 2 < n; i += 3) {
        y[i] = static_cast<uint8_t>(data[i] - data[i + 1]);
        y[i + 2] = static_cast<uint8_t>(data[i + 2] - data[i + 1]);
    }
    out.reserve(n);
    for (uint32_t c = 0; c < 3; c++) {
        uint8_t prev = 0;
        for (uint32_t i = c; i < n; i += 3) {
            uint8_t prediction = prev;
            // The first row and the first pixel of the second have no upper-left neighbour and use
            // the previous value of the same colour. A width divisible by 3 keeps i - width in
            // that colour too.
            if (i >= width + 3) prediction = Paeth(prev, y[i - width], y[i - width - 3]);
            out.push_back(static_cast<uint8_t>(prediction - y[i]));
            prev = y[i];
        }
    }
    return out;
}

std::vector<uint8_t> EncodeAudio(const uint8_t* data, uint32_t n, uint32_t channels) {
    std::vector<uint8_t> out;
    if (channels == 0) return out;
    out.reserve(n);
    for (uint32_t c = 0; c < channels && c < n; c++) {
        AudioPredictor predictor;
        for (uint64_t i = c; i < n; i += channels) {
            uint32_t prediction = predictor.Predict();
            uint32_t stored = (prediction - data[i]) & 0xFF;
            out.push_back(static_cast<uint8_t>(stored));
            // The predictor learns from the stored byte, which the decoder also has, so both sides
            // adapt in step. Predict and Update must alternate, once per sample.
            predictor.Update(prediction, stored);
        }
    }
    return out;
}

FilterPlan ChooseFilter(const uint8_t* data, size_t size, const char* name) {
    FilterPlan plan;
    if (size < 64) return plan;
    bool executable = IsX86Executable(data, size);
    size_t calls = 0, jumps = 0;
    if (executable || HasExecutableName(name)) {
        CountPlausibleTargets(data, size, &calls, &jumps);
        // Only files with a real density of calls gain from the conversion.
        if (executable || calls * 256 >= size) {
            // Jumps are converted too once they number at least a quarter of the calls; a
            // recognised executable with neither also gets E8E9.
            plan.kind = jumps * 4 >= calls ? StandardE8E9 : StandardE8;
            plan.length = size;
            return plan;
        }
    }
    if (size >= 12 && memcmp(data, "RIFF", 4) == 0 && memcmp(data + 8, "WAVE", 4) == 0) {
        plan = PlanWave(data, size);
        if (plan.kind != StandardNone) return plan;
    }
    if (data[0] == 'B' && data[1] == 'M') {
        plan = PlanBitmap(data, size);
        if (plan.kind != StandardNone) return plan;
    }
    // Text never gains from byte deltas, nor packed data: spare them the 32 trial passes.
    if (LooksLikePlainText(data, size) || HasPackedFormatMagic(data, size)) return plan;
    // Tables of fixed-width records: the delta width that lowers the byte entropy most.
    std::vector<Candidate> widths;
    for (uint32_t w = 1; w <= 32; w++) widths.push_back({StandardDelta, w, 0});
    return PickByteFilter(widths, data, 0, size);
}

std::vector<uint8_t> EncodeBlock(const FilterPlan& plan, const uint8_t* block, uint32_t n,
                                 uint32_t position) {
    // Longer blocks are refused, because the decoder would leave them as they are and the
    // transform would not be undone.
    if (n > MaxFilterBlock(plan.kind)) return {};
    switch (plan.kind) {
        case StandardE8:
        case StandardE8E9: {
            std::vector<uint8_t> out(block, block + n);
            if (!EncodeX86(out.data(), n, position, plan.kind == StandardE8E9)) return {};
            return out;
        }
        case StandardDelta:
            return EncodeDelta(block, n, plan.param0);
        case StandardRgb:
            return EncodeRgb(block, n, plan.param0, plan.param1);
        case StandardAudio:
            return EncodeAudio(block, n, plan.param0);
        default:
            return {};
    }
}
