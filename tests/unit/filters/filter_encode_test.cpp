// The builder's filters: each forward transform undone by the decoder's native filter, the
// emitted filter code recognised as the standard filter and, run as a plain program, giving
// the native result; and the choice of filter for typical files.
#include "filter_encode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "filter_code.h"
#include "unpack/filter_vm.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The copy works at any alignment, which the operand stores at odd offsets below need. The bytes
// land in the host's order, so the file headers built with it come out right on a little-endian
// machine.
void Store32(uint8_t* p, uint32_t v) {
    memcpy(p, &v, 4);
}

// Runs `code` the way the LZ decoder does for a record over `block`, with the registers the
// builder writes into the record. With `recognize` off the standard code is interpreted.
Bytes RunRecord(const Bytes& code, bool recognize, const Bytes& block, StandardFilter kind,
                uint32_t param0, uint32_t param1, uint32_t position) {
    FilterVm vm;
    vm.EnsureMemory();
    FilterProgram definition;
    vm.Prepare(code.data(), static_cast<uint32_t>(code.size()), definition, recognize);
    // The definition holds the commands made from the code; the entry shares them and carries what
    // belongs to one run, the registers and the global data. Register values therefore go into the
    // entry.
    FilterProgram entry;
    entry.ShareCommands(definition);
    uint32_t n = static_cast<uint32_t>(block.size());
    uint32_t values[7];
    // Bit i of the mask says that values[i] was filled in for register i. The other elements of
    // the array have no value and must not be read.
    uint32_t mask = FilterRecordRegisters(kind, n, param0, param1, values);
    uint32_t* r = entry.initRegisters;
    r[3] = kVmGlobalAddress;
    r[4] = n;
    // These come after the defaults for r[3] and r[4], so a value carried by the record wins. r[6]
    // is set after the loop, so the position passed in wins over both.
    for (int i = 0; i < 7; i++) {
        if (mask & (1u << i)) r[i] = values[i];
    }
    r[6] = position;
    entry.globalData.Resize(kVmFixedGlobalSize);
    memset(entry.globalData.Data(), 0, kVmFixedGlobalSize);
    // Registers 0 to 6 are repeated at the front of the global data, four bytes each, filling
    // bytes 0 to 27. This has to wait until the registers have their final values.
    for (int i = 0; i < 7; i++) Store32(entry.globalData.Data() + 4 * i, r[i]);
    Store32(entry.globalData.Data() + kVmGlobalOutputSize, n);
    Store32(entry.globalData.Data() + kVmGlobalWrittenLow, position);
    // Leftovers of earlier runs must not matter.
    memset(vm.Memory(), 0xA5, kVmMemorySize);
    // The block goes in after the memory has been filled with 0xA5; the other way round the fill
    // would wipe it out.
    vm.SetMemory(0, block.data(), n);
    EXPECT_TRUE(vm.Execute(entry));
    // The result is read from where the run says it is. A filter may leave its output somewhere
    // other than address 0, where the block was placed.
    return Bytes(vm.Memory() + entry.outputStart,
                 vm.Memory() + entry.outputStart + entry.outputSize);
}

// The decoder's native filter on `block`, with the registers the record carries.
Bytes Native(const Bytes& block, StandardFilter kind, uint32_t param0, uint32_t param1,
             uint32_t position) {
    // As in RunRecord, the memory starts out as 0xA5 bytes, so a filter that counts on zeroed
    // memory gives a wrong result instead of passing by luck.
    std::vector<uint8_t> memory(kVmMemorySize + 4, 0xA5);
    uint32_t n = static_cast<uint32_t>(block.size());
    memcpy(memory.data(), block.data(), n);
    uint8_t* globals = memory.data() + kVmGlobalAddress;
    // Size and start are preset to the whole block at address 0. A filter that works in place can
    // leave them alone, and one that writes elsewhere has to update them, as both are read back
    // after the call.
    Store32(globals + kVmGlobalOutputSize, n);
    Store32(globals + kVmGlobalOutputStart, 0);
    uint32_t r[8] = {param0, param1, 0, kVmGlobalAddress, n, 0, position, kVmMemorySize};
    RunStandardFilter(kind, memory.data(), r);
    uint32_t start, size;
    memcpy(&start, globals + kVmGlobalOutputStart, 4);
    memcpy(&size, globals + kVmGlobalOutputSize, 4);
    return Bytes(memory.begin() + start, memory.begin() + start + size);
}

// Data with the structure each filter is for.
Bytes X86Like(uint32_t n, uint32_t seed) {
    // The standard fixes the sequence mt19937 gives for a seed, so a failing case fails again with
    // the same bytes.
    std::mt19937 rng(seed);
    Bytes data(n);
    for (uint32_t i = 0; i < n; i++) data[i] = static_cast<uint8_t>(rng() % 7 == 0 ? 0xE8 : rng());
    // An opcode byte and its four-byte operand must fit: five bytes give one at offset 0, four
    // bytes give none. Steps run from 1 to 13, so an opcode may fall inside the operand before it,
    // and the transform meets overlapping candidates too.
    for (uint32_t i = 0; i + 5 <= n; i += 1 + rng() % 13) {
        data[i] = (rng() & 1) ? 0xE8 : 0xE9;
        // The operand lies between -0x1800000 and 0x17FFFFF, so targets fall both before and after
        // the instruction. About one in four is then replaced by an arbitrary 32-bit value, so
        // that operands far out of range occur as well.
        int32_t rel = static_cast<int32_t>(rng() % 0x3000000) - 0x1800000;
        if (rng() % 4 == 0) rel = static_cast<int32_t>(rng());
        Store32(&data[i + 1], static_cast<uint32_t>(rel));
    }
    return data;
}

// Each channel is a random walk of its own with steps from -4 to 4, so bytes that lie `channels`
// apart differ little. The channel count must not be zero, as it is used as a divisor.
Bytes Smooth(uint32_t n, uint32_t channels, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes data(n);
    std::vector<int> level(channels, 0);
    for (uint32_t i = 0; i < n; i++) {
        int& l = level[i % channels];
        l += static_cast<int>(rng() % 9) - 4;
        // About one byte in fifty gets a random jump. It is added to the output only and the level
        // stays as it was, so the next byte of the channel is back on the smooth line. Levels
        // below 0 or above 255 wrap when cut to a byte.
        data[i] = static_cast<uint8_t>(l + (rng() % 50 == 0 ? rng() : 0));
    }
    return data;
}

// For the Rgb rows of the tables param0 is the row length in bytes plus 3, so rows of 80 pixels
// give 243. For Delta and Audio it is the distance between bytes of the same channel.
struct RoundTripCase {
    const char* name;
    StandardFilter kind;
    uint32_t param0, param1;
    uint32_t length;
    uint32_t position;
};

// Lengths go up to one below each limit, and positions are placed so that blocks run over an edge.
// E8NearWrap starts 4096 bytes before the 32-bit position wraps to zero, so the last 904 of its
// 5000 bytes lie beyond the wrap.
const RoundTripCase kRoundTrips[] = {
    {"E8Small", StandardE8, 0, 0, 5, 0},
    {"E8Block", StandardE8, 0, 0, 70000, 0x123456},
    {"E8NearWrap", StandardE8, 0, 0, 5000, 0xFFFFF000},
    {"E8E9Block", StandardE8E9, 0, 0, 70000, 0x00FFFF00},
    {"E8E9Largest", StandardE8E9, 0, 0, kAddressFilterLimit - 1, 0x10},
    {"DeltaOne", StandardDelta, 1, 0, 1000, 0},
    {"DeltaFour", StandardDelta, 4, 0, 4099, 0},
    {"DeltaWide", StandardDelta, 31, 0, 40000, 0},
    {"DeltaMoreChannelsThanBytes", StandardDelta, 9, 0, 5, 0},
    {"DeltaLargest", StandardDelta, 3, 0, kByteFilterLimit - 1, 0},
    {"RgbSmall", StandardRgb, 15, 0, 60, 0},
    {"RgbRows", StandardRgb, 3 * 80 + 3, 0, 3 * 80 * 50, 0},
    {"RgbRedLater", StandardRgb, 3 * 40 + 3, 2, 3 * 40 * 30 + 2, 0},
    {"AudioMono", StandardAudio, 1, 0, 3000, 0},
    {"AudioStereo16", StandardAudio, 4, 0, 40000, 0},
    {"AudioLargest", StandardAudio, 2, 0, kByteFilterLimit - 1, 0},
};

class RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTripTest, NativeFilterUndoesTheTransform) {
    const RoundTripCase& c = GetParam();
    // The length doubles as the seed. Channel counts below 3 are raised to 3 for the test data
    // only; the transform still gets the param0 of the case, since the round trip must hold for
    // data that does not suit the filter.
    Bytes original = c.kind == StandardE8 || c.kind == StandardE8E9
                         ? X86Like(c.length, c.length)
                         : Smooth(c.length, c.param0 > 3 ? c.param0 : 3, c.length);
    FilterPlan plan;
    plan.kind = c.kind;
    plan.param0 = c.param0;
    plan.param1 = c.param1;
    Bytes coded = EncodeBlock(plan, original.data(), c.length, c.position);
    ASSERT_EQ(coded.size(), original.size());
    // Without this check a transform that did nothing, paired with a filter that did nothing,
    // would pass. The five-byte case is left out because its single operand may stay as it is.
    if ((c.kind == StandardE8 || c.kind == StandardE8E9) && c.length > 1000) {
        EXPECT_NE(coded, original);
    }
    EXPECT_EQ(Native(coded, c.kind, c.param0, c.param1, c.position), original);
}

// The case name becomes part of the test name, so it must be unique in the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Filters, RoundTripTest, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

struct ProgramCase {
    const char* name;
    StandardFilter kind;
    uint32_t param0;
    uint32_t length;
    uint32_t position;
    bool structured;
};

// The first three lengths stand around the five bytes an opcode and its operand take: nothing, one
// byte short, and an exact fit. Other rows have more channels than bytes, or a row longer than the
// block, where a channel or a row has no earlier neighbour.
const ProgramCase kPrograms[] = {
    {"E8Empty", StandardE8, 0, 0, 0, true},
    {"E8Four", StandardE8, 0, 4, 0, true},
    {"E8Five", StandardE8, 0, 5, 0, true},
    {"E8Code", StandardE8, 0, 20000, 0x4000, true},
    {"E8Random", StandardE8, 0, 20000, 0xFFFFFFF0, false},
    {"E8E9Code", StandardE8E9, 0, 20000, 0x81234567, true},
    {"E8E9Random", StandardE8E9, 0, 9000, 77, false},
    {"E8AtLimitUnchanged", StandardE8, 0, kAddressFilterLimit, 0, true},
    {"DeltaOne", StandardDelta, 1, 3000, 0, true},
    {"DeltaThree", StandardDelta, 3, 3001, 0, false},
    {"DeltaMoreChannelsThanBytes", StandardDelta, 9, 5, 0, false},
    {"DeltaLargest", StandardDelta, 16, kByteFilterLimit - 1, 0, false},
    {"RgbImage", StandardRgb, 3 * 64 + 3, 3 * 64 * 40, 0, true},
    {"RgbNoise", StandardRgb, 3 * 7 + 3, 3001, 0, false},
    {"RgbRowLongerThanBlock", StandardRgb, 3 * 2000 + 3, 3000, 0, true},
    {"RgbTiny", StandardRgb, 6, 2, 0, false},
    {"AudioMono", StandardAudio, 1, 5000, 0, true},
    {"AudioStereo16", StandardAudio, 4, 20001, 0, true},
    {"AudioNoise", StandardAudio, 3, 3000, 0, false},
    {"AudioMoreLanesThanBytes", StandardAudio, 7, 5, 0, false},
};

class ProgramTest : public ::testing::TestWithParam<ProgramCase> {};

// The emitted code is a working program: interpreted, it gives what the native filter gives.
TEST_P(ProgramTest, InterpretedCodeMatchesNativeFilter) {
    const ProgramCase& c = GetParam();
    Bytes block;
    if (c.structured && (c.kind == StandardE8 || c.kind == StandardE8E9)) {
        block = X86Like(c.length, 3);
    } else if (c.structured) {
        // param0 is the channel count here, so a structured row that is not x86 needs a value
        // above zero.
        block = Smooth(c.length, c.param0, 4);
    } else {
        // Plain noise is a fair input although no encoder made it: the two ways of running the
        // code have to agree on whatever bytes they are given.
        std::mt19937 rng(5);
        block.resize(c.length);
        for (uint8_t& b : block) b = static_cast<uint8_t>(rng());
    }
    Bytes code = StandardFilterCode(c.kind);
    // The Rgb rows reach all three remainders this way: 7680 bytes give 0, 3001 give 1 and 2 give
    // 2.
    uint32_t param1 = c.kind == StandardRgb ? c.length % 3 : 0;
    // Both runs use the same code bytes, registers and memory filling. Only the recognition flag
    // differs, so a mismatch points to the interpreter, the emitted code or the native filter.
    Bytes native = RunRecord(code, true, block, c.kind, c.param0, param1, c.position);
    Bytes interpreted = RunRecord(code, false, block, c.kind, c.param0, param1, c.position);
    EXPECT_EQ(interpreted, native);
}

INSTANTIATE_TEST_SUITE_P(Codes, ProgramTest, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FilterCode, FittedCodePassesTheCheckByteAndHitsTheCrc) {
    // The loop over the signature table skips kinds that have no code. This one makes sure that
    // none of the five emitted kinds is among those skipped.
    for (StandardFilter kind :
         {StandardE8, StandardE8E9, StandardDelta, StandardRgb, StandardAudio}) {
        EXPECT_FALSE(StandardFilterCode(kind).empty()) << kind;
    }
    for (const StandardFilterSignature& s : kStandardFilters) {
        Bytes code = StandardFilterCode(s.kind);
        if (code.empty()) continue;
        EXPECT_EQ(code.size(), s.codeLength) << s.kind;
        // Byte 0 of the code is the XOR of the bytes that follow it, so the sum starts at index 1.
        uint8_t x = 0;
        for (size_t i = 1; i < code.size(); i++) x ^= code[i];
        EXPECT_EQ(x, code[0]) << s.kind;
        FilterVm vm;
        FilterProgram program;
        vm.Prepare(code.data(), static_cast<uint32_t>(code.size()), program);
        // Recognised code shrinks to two commands, the first a builtin whose operand names the
        // filter. The count is asserted because commands[0] is read next.
        ASSERT_EQ(program.commandCount, 2u);
        EXPECT_EQ(program.commands[0].opcode, VmBuiltin);
        EXPECT_EQ(program.commands[0].op1.value, static_cast<uint32_t>(s.kind));
    }
}

TEST(FilterEncode, X86OperandsWithoutAnEncodedFormLeaveTheBlockUnchanged) {
    // Near the top of the 32-bit position range the decoder's mapping is not one-to-one
    // for every value; whatever the encoder does must still come back exactly.
    for (uint32_t position : {0x7FFFFFF0u, 0xFEFFFFF0u, 0xFFFFFFF0u}) {
        Bytes block = X86Like(4000, position);
        Bytes coded = block;
        // The encoder works in place. When it returns false it must have put back whatever it
        // changed, so that the block can still be used as it was.
        if (EncodeX86(coded.data(), 4000, position, true)) {
            EXPECT_EQ(Native(coded, StandardE8E9, 0, 0, position), block) << position;
        } else {
            EXPECT_EQ(coded, block);
        }
    }
}

TEST(FilterEncode, RgbNeedsRowsOfWholePixels) {
    Bytes data(300, 1);
    // An empty result is a refusal. 34 means rows of 31 bytes, which is no whole number of pixels,
    // and 3 means rows of no bytes at all; 33 gives rows of 30 bytes, ten pixels each.
    EXPECT_TRUE(EncodeRgb(data.data(), 300, 3 * 10 + 4, 0).empty());
    EXPECT_TRUE(EncodeRgb(data.data(), 300, 3, 0).empty());
    EXPECT_EQ(EncodeRgb(data.data(), 300, 3 * 10 + 3, 0).size(), 300u);
}

// Minimal files of each kind.
Bytes PeFile(size_t size, bool withJumps) {
    Bytes data = X86Like(static_cast<uint32_t>(size), 9);
    if (!withJumps) {
        // Every 0xE9 goes, also inside operands, so that no byte is left that could be taken for a
        // jump.
        for (size_t i = 0; i < size; i++) {
            if (data[i] == 0xE9) data[i] = 0x90;
        }
    }
    // The header is laid over the code afterwards. Clearing it first removes random bytes that
    // would make the fields contradict each other.
    memset(data.data(), 0, 0x100);
    data[0] = 'M';
    data[1] = 'Z';
    // The field at 0x3C holds the offset of the PE signature. The machine type that follows the
    // signature, 0x014C in little-endian order, says 32-bit x86.
    Store32(&data[0x3C], 0x80);
    memcpy(&data[0x80], "PE\0\0", 4);
    data[0x84] = 0x4C;
    data[0x85] = 0x01;
    return data;
}

// A sample here is one frame of two 16-bit values, four bytes, so 30000 samples give 120044 bytes
// with the header.
Bytes WaveFile(uint32_t samples) {
    Bytes data(44 + samples * 4);
    memcpy(&data[0], "RIFF", 4);
    Store32(&data[4], static_cast<uint32_t>(data.size() - 8));
    memcpy(&data[8], "WAVEfmt ", 8);
    Store32(&data[16], 16);
    data[20] = 1;  // PCM
    data[22] = 2;  // channels
    Store32(&data[24], 44100);
    Store32(&data[28], 44100 * 4);
    data[32] = 4;   // frame
    data[34] = 16;  // bits
    memcpy(&data[36], "data", 4);
    Store32(&data[40], samples * 4);
    for (uint32_t i = 0; i < samples; i++) {
        for (int ch = 0; ch < 2; ch++) {
            // Two sines of slightly different pitch with a ripple of -30 to 30 on top stay well
            // inside 16 bits. The sum is formed as a double, so subtracting 30 cannot wrap
            // although the remainder is unsigned.
            int16_t v = static_cast<int16_t>(8000 * std::sin(i * (0.01 + 0.003 * ch)) +
                                             (i * 7919 % 61) - 30);
            memcpy(&data[44 + 4 * i + 2 * ch], &v, 2);
        }
    }
    return data;
}

Bytes BitmapFile(int width, int height) {
    // Rows are padded to a multiple of four bytes: a width of 200 gives exactly 600, while 201
    // would give 603 bytes padded to 604.
    uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    Bytes data(54 + stride * height, 0);
    data[0] = 'B';
    data[1] = 'M';
    Store32(&data[10], 54);
    Store32(&data[14], 40);
    Store32(&data[18], static_cast<uint32_t>(width));
    Store32(&data[22], static_cast<uint32_t>(height));
    data[26] = 1;
    data[28] = 24;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            uint8_t* p = &data[54 + y * stride + x * 3];
            // Shading that changes along both axes, as photographs do.
            double shade = 60 * std::sin(x / 9.0) * std::cos(y / 7.0) + 0.002 * x * y;
            // At 200 by 100 the shade stays between -60 and about 100, so the three values fit a
            // byte. A much larger picture would leave that range, where converting the double is
            // undefined.
            p[0] = static_cast<uint8_t>(100 + shade);
            p[1] = static_cast<uint8_t>(120 + shade * 1.1);
            p[2] = static_cast<uint8_t>(90 + shade * 0.8);
        }
    }
    return data;
}

// The width must be at least 8 to hold the key and the value. Both grow slowly and the remaining
// bytes change once in 16 records, so bytes one record apart are close while neighbouring bytes
// are not.
Bytes RecordTable(uint32_t records, uint32_t width) {
    Bytes data(records * width);
    for (uint32_t r = 0; r < records; r++) {
        uint32_t key = r * 3 + (r % 7), value = 100000 + r * 17;
        Store32(&data[r * width], key);
        Store32(&data[r * width + 4], value);
        for (uint32_t k = 8; k < width; k++)
            data[r * width + k] = static_cast<uint8_t>(k + (r >> 4));
    }
    return data;
}

TEST(ChooseFilter, PicksByContents) {
    Bytes pe = PeFile(200000, true);
    EXPECT_EQ(ChooseFilter(pe.data(), pe.size()).kind, StandardE8E9);
    Bytes peCalls = PeFile(200000, false);
    EXPECT_EQ(ChooseFilter(peCalls.data(), peCalls.size()).kind, StandardE8);

    Bytes wave = WaveFile(30000);
    FilterPlan plan = ChooseFilter(wave.data(), wave.size());
    // Both filters work on bytes four apart, two channels of two bytes, and either may come out
    // ahead on this data. The plan has to start behind the 44-byte header.
    EXPECT_TRUE(plan.kind == StandardAudio || plan.kind == StandardDelta) << plan.kind;
    EXPECT_EQ(plan.param0, 4u);
    EXPECT_EQ(plan.start, 44u);

    Bytes bmp = BitmapFile(200, 100);  // 600-byte rows: whole pixels
    plan = ChooseFilter(bmp.data(), bmp.size());
    EXPECT_EQ(plan.kind, StandardRgb);
    // 200 pixels of three bytes make 600, and the parameter is the row length plus 3.
    EXPECT_EQ(plan.param0, 603u);
    EXPECT_EQ(plan.start, 54u);

    Bytes table = RecordTable(20000, 12);
    plan = ChooseFilter(table.data(), table.size());
    EXPECT_EQ(plan.kind, StandardDelta);
    // A multiple of the record width, such as 24, still pairs each byte with the same field of
    // another record.
    EXPECT_EQ(plan.param0 % 12, 0u);
    // Behind a packed format's signature the same bytes get no trial: such files are
    // already entropy coded.
    Bytes packed = table;
    // These two bytes open a gzip file. Nothing else differs from the table that has just been
    // given a delta filter, so the signature alone decides.
    packed[0] = 0x1F;
    packed[1] = 0x8B;
    EXPECT_EQ(ChooseFilter(packed.data(), packed.size()).kind, StandardNone);

    std::string text;
    while (text.size() < 100000)
        text += "The quick brown fox jumps over the lazy dog, again and again. ";
    EXPECT_EQ(ChooseFilter(reinterpret_cast<const uint8_t*>(text.data()), text.size()).kind,
              StandardNone);

    std::mt19937 rng(1);
    Bytes noise(100000);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
    EXPECT_EQ(ChooseFilter(noise.data(), noise.size()).kind, StandardNone);
    // Ten bytes are too few to gain from a filter.
    EXPECT_EQ(ChooseFilter(noise.data(), 10).kind, StandardNone);
}

}  // namespace
