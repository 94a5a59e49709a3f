// The native standard filters on the machine memory: worked examples, the length limits,
// and register values that would take them outside the memory.
#include "unpack/standard_filters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "unpack/filter_vm.h"

namespace {

// memcpy allows the unaligned addresses used here, such as memory + 1. The value is in host byte
// order, which matches the little-endian byte lists of the tests on a little-endian machine.
uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
void Store32(uint8_t* p, uint32_t v) {
    memcpy(p, &v, 4);
}

// Exactly the machine's memory, so that the sanitizer sees any access beyond it.
struct Machine {
    // The four bytes beyond kVmMemorySize let a 32-bit access at any address below that size stay
    // inside the vector.
    std::vector<uint8_t> memory = std::vector<uint8_t>(kVmMemorySize + 4, 0);
    // The tests set r[4] to the block length, r[6] to the position of the block, and r[0] and r[1]
    // to the parameters of a filter. The rest keep these start values.
    uint32_t r[8] = {0, 0, 0, kVmGlobalAddress, 0, 0, 0, kVmMemorySize};

    // Places the block at address 0 and presets the output fields to "the whole block, in place".
    // A filter that works in place can leave them alone, so a test can tell whether they were
    // changed.
    void Block(const std::vector<uint8_t>& bytes) {
        memcpy(memory.data(), bytes.data(), bytes.size());
        r[4] = static_cast<uint32_t>(bytes.size());
        Store32(memory.data() + kVmGlobalAddress + kVmGlobalOutputSize, r[4]);
        Store32(memory.data() + kVmGlobalAddress + kVmGlobalOutputStart, 0);
    }
    void Run(StandardFilter kind) { RunStandardFilter(kind, memory.data(), r); }
    uint32_t OutputStart() const {
        return Load32(memory.data() + kVmGlobalAddress + kVmGlobalOutputStart);
    }
    uint32_t OutputSize() const {
        return Load32(memory.data() + kVmGlobalAddress + kVmGlobalOutputSize);
    }
    std::vector<uint8_t> Bytes(uint32_t from, uint32_t n) const {
        return std::vector<uint8_t>(memory.begin() + from, memory.begin() + from + n);
    }
};

using Bytes = std::vector<uint8_t>;

// The block goes to address 0 and the position to r[6]; expected covers the same length as the
// block, as the address filters neither move nor resize it.
struct AddressCase {
    const char* name;
    StandardFilter kind;
    Bytes block;
    uint32_t position;
    Bytes expected;
};

// The offset of an operand is the position plus the index just after the opcode. In
// PositiveBelowRange that is 0x100 + 2 = 0x102, and 0x10 - 0x102 gives 0xFFFFFF0E, stored low byte
// first. In NegativeStaysNegative, -16 + 10 is still below 0, so nothing changes.
// PositiveAtRangeLeftAlone holds exactly 0x1000000, the first value outside the range.
const AddressCase kAddressCases[] = {
    // Offset 1, value 0 becomes 0 - 1.
    {"CallAtStart", StandardE8, {0xE8, 0, 0, 0, 0}, 0, {0xE8, 0xFF, 0xFF, 0xFF, 0xFF}},
    // -5 at offset 10 is not below 0 after adding the offset: 0x1000000 - 5 is stored.
    {"NegativeTurnsPositive",
     StandardE8,
     {0xE8, 0xFB, 0xFF, 0xFF, 0xFF, 0x90},
     9,
     {0xE8, 0xFB, 0xFF, 0xFF, 0x00, 0x90}},
    {"NegativeStaysNegative",
     StandardE8,
     {0xE8, 0xF0, 0xFF, 0xFF, 0xFF, 0x90},
     9,
     {0xE8, 0xF0, 0xFF, 0xFF, 0xFF, 0x90}},
    {"PositiveBelowRange",
     StandardE8,
     {0x90, 0xE8, 0x10, 0x00, 0x00, 0x00},
     0x100,
     {0x90, 0xE8, 0x0E, 0xFF, 0xFF, 0xFF}},
    {"PositiveAtRangeLeftAlone",
     StandardE8,
     {0x90, 0xE8, 0x00, 0x00, 0x00, 0x01},
     0,
     {0x90, 0xE8, 0x00, 0x00, 0x00, 0x01}},
    {"JumpIgnoredByE8", StandardE8, {0xE9, 0x10, 0, 0, 0, 0}, 0, {0xE9, 0x10, 0, 0, 0, 0}},
    {"JumpConvertedByE8E9", StandardE8E9, {0xE9, 0x10, 0, 0, 0, 0}, 0, {0xE9, 0x0F, 0, 0, 0, 0}},
    // A block of 4 bytes or fewer after the opcode is left unchanged.
    {"TooShort", StandardE8, {0xE8, 0, 0, 0}, 0, {0xE8, 0, 0, 0}},
    {"OpcodeInLastFourBytesLeftAlone",
     StandardE8,
     {0x90, 0x90, 0xE8, 0, 0, 0},
     0,
     {0x90, 0x90, 0xE8, 0, 0, 0}},
    // The four bytes after a converted call are not searched again.
    {"OperandSkipped",
     StandardE8,
     {0xE8, 0, 0, 0, 0xE8, 0, 0, 0, 0, 0},
     0,
     {0xE8, 0, 0, 0, 0xE8, 0, 0, 0, 0, 0}},
};

class AddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressTest, ConvertsInPlace) {
    const AddressCase& c = GetParam();
    Machine m;
    m.Block(c.block);
    m.r[6] = c.position;
    m.Run(c.kind);
    EXPECT_EQ(m.Bytes(0, static_cast<uint32_t>(c.block.size())), c.expected);
    // The fields must still hold what Block put there.
    EXPECT_EQ(m.OutputStart(), 0u);
    EXPECT_EQ(m.OutputSize(), c.block.size());
}

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(X86, AddressTest, ::testing::ValuesIn(kAddressCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The address filters written as the plain byte-by-byte loop; the native one searches
// for opcodes word by word and must give the same bytes.
void PlainX86Addresses(uint8_t* m, uint32_t n, uint32_t position, bool withJumps) {
    if (n >= kAddressFilterLimit) return;
    // Written as i + 4 < n because n - 4 would wrap for blocks shorter than 4. The condition also
    // keeps the operand inside: with n = 5 an opcode at 0 has its last operand byte at 4.
    for (uint32_t i = 0; i + 4 < n;) {
        uint8_t b = m[i++];
        if (b != 0xE8 && !(withJumps && b == 0xE9)) continue;
        // i is already past the opcode here. The sum wraps modulo 2^32 when the position is near
        // the top.
        uint32_t offset = i + position;
        uint32_t a = Load32(m + i);
        // The sum is formed unsigned, where overflow is defined, and only then looked at as
        // signed.
        if (static_cast<int32_t>(a) < 0) {
            if (static_cast<int32_t>(a + offset) >= 0) Store32(m + i, a + 0x1000000);
        } else if (a < 0x1000000) {
            Store32(m + i, a - offset);
        }
        // The operand is skipped even if it was left unchanged, so an opcode value inside it never
        // starts a new match.
        i += 4;
    }
}

// The two shares are taken from the same draw of 0 to 999, so together they may be at most 1000;
// the remainder are random bytes.
struct RandomAddressCase {
    const char* name;
    uint32_t opcodePerMille;  // share of 0xE8/0xE9 bytes
    uint32_t smallOperandPerMille;  // share of bytes 0x00/0xFF, making operands convertible
    uint32_t minLength, maxLength;
    uint32_t position;
};

// The positions and lengths aim at the edges. ShortBlocks includes lengths 0 to 4, where nothing
// can be converted. Dense lets offsets cross 0x1000000, and PositionNearWrap lets them pass 2^32
// within the first 256 bytes. In AllOpcodes each operand consists of 0xE8 and 0xE9 and stays
// negative, so the blocks must come out unchanged. NearTheLimit ends at the longest length still
// processed.
const RandomAddressCase kRandomAddressCases[] = {
    {"ShortBlocks", 100, 500, 0, 40, 0},
    {"Sparse", 5, 300, 1000, 5000, 0x2000},
    {"Dense", 300, 600, 100, 3000, 0x00FFFFF0},
    {"AllOpcodes", 1000, 0, 5, 200, 0},
    {"PositionNearWrap", 150, 700, 50, 4000, 0xFFFFFF00},
    {"NearTheLimit", 20, 400, kAddressFilterLimit - 40, kAddressFilterLimit - 1, 0x12345},
};

class RandomAddressTest : public ::testing::TestWithParam<RandomAddressCase> {};

TEST_P(RandomAddressTest, MatchesThePlainLoop) {
    const RandomAddressCase& c = GetParam();
    // A fixed seed per case, for example 100 for ShortBlocks, makes a failing round repeatable.
    std::mt19937 rng(c.minLength * 31 + c.opcodePerMille);
    for (int round = 0; round < 40; round++) {
        uint32_t n = c.minLength + rng() % (c.maxLength - c.minLength + 1);
        Machine m;
        // Eight bytes after the block are filled too, so opcodes also stand just beyond its end,
        // where the filter must not convert them.
        for (uint32_t i = 0; i < n + 8; i++) {
            uint32_t pick = rng() % 1000;
            uint8_t b = static_cast<uint8_t>(rng());
            if (pick < c.opcodePerMille)
                b = (rng() & 1) ? 0xE8 : 0xE9;
            else if (pick < c.opcodePerMille + c.smallOperandPerMille)
                b = (rng() & 1) ? 0x00 : 0xFF;
            m.memory[i] = b;
        }
        m.r[4] = n;
        m.r[6] = c.position + rng() % 64;
        for (StandardFilter kind : {StandardE8, StandardE8E9}) {
            // Both kinds start from the same untouched machine, hence the copy.
            Machine ours = m;
            std::vector<uint8_t> expected = m.memory;
            PlainX86Addresses(expected.data(), n, m.r[6], kind == StandardE8E9);
            ours.Run(kind);
            // Comparing the whole memory also catches writes behind the block and to the output
            // fields.
            ASSERT_EQ(ours.memory, expected) << "kind " << kind << " round " << round << " length " << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(X86, RandomAddressTest, ::testing::ValuesIn(kRandomAddressCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The operand 0 at offset 1 would become -1. It must stay 0 at the limit and change at one byte
// less, which shows that the limit itself is excluded.
TEST(StandardFilters, AddressFiltersIgnoreBlocksAtTheLimit) {
    Machine m;
    m.memory[0] = 0xE8;
    m.r[4] = kAddressFilterLimit;
    m.Run(StandardE8E9);
    EXPECT_EQ(Load32(m.memory.data() + 1), 0u);
    m.r[4] = kAddressFilterLimit - 1;
    m.Run(StandardE8E9);
    EXPECT_EQ(Load32(m.memory.data() + 1), 0xFFFFFFFFu);
}

// The input holds one channel after the other: a, b and then c, d. Each output byte is the
// previous one of its channel minus the input, modulo 256: 0 - 10 = 246, then 246 - 20 = 226. The
// result is written right behind the block, hence the start of 4.
TEST(StandardFilters, DeltaInterleavesChannels) {
    Machine m;
    m.Block({10, 20, 30, 40});
    m.r[0] = 2;
    m.Run(StandardDelta);
    // -a, -c, -a-b, -c-d
    EXPECT_EQ(m.Bytes(4, 4), (Bytes{246, 226, 226, 186}));
    EXPECT_EQ(m.OutputStart(), 4u);
    EXPECT_EQ(m.OutputSize(), 4u);
}

// Byte 2 is the escape: followed by 'a' (97) it gives 97 - 32 = 65, 'A', and followed by another 2
// it gives a single 2. Six bytes shrink to four, so here the size field must change as well.
TEST(StandardFilters, CaseEscapeUnescapesLetters) {
    Machine m;
    m.Block({'x', 2, 'a', 2, 2, 'y'});
    m.Run(StandardCaseEscape);
    EXPECT_EQ(m.OutputStart(), 6u);
    EXPECT_EQ(m.OutputSize(), 4u);
    EXPECT_EQ(m.Bytes(6, 4), (Bytes{'x', 'A', 2, 'y'}));
}

// An escape as the last byte takes the byte after the block, which by then is the first
// output byte.
TEST(StandardFilters, CaseEscapeWithTrailingEscapeReadsOneByteMore) {
    Machine m;
    m.Block({'q', 2});
    m.Run(StandardCaseEscape);
    EXPECT_EQ(m.OutputSize(), 2u);
    // 'q' is written to address 2 first; the escape at address 1 then reads it back from there and
    // makes it 'Q'.
    EXPECT_EQ(m.Bytes(2, 2), (Bytes{'q', 'Q'}));
}

TEST(StandardFilters, ItaniumAdjustsBranchSlots) {
    Machine m;
    Bytes block(32, 0);
    block[0] = 0x10;  // template 16: only slot 2
    // Slot 2 starts at bit 87: opcode field at bit 124 = 5, target field at bit 100.
    uint32_t word = Load32(block.data() + 15);
    // Bit 4 of the word at byte 15 is bit 15 * 8 + 4 = 124 of the bundle.
    Store32(block.data() + 15, word | (5u << 4));
    // The words at 12 and 15 share byte 15, so the target is merged into the loaded word; a plain
    // store would erase the opcode just set.
    Store32(block.data() + 12, Load32(block.data() + 12) | (0x12345u << 4));
    block[16] = 0x11;  // the second bundle is too near the end to be processed
    m.Block(block);
    m.r[6] = 0x30;  // f = 3
    m.Run(StandardItanium);
    // The target drops by the bundle number 0x30 / 16 = 3, to 0x12342, while the opcode field
    // beside it must survive.
    EXPECT_EQ((Load32(m.memory.data() + 12) >> 4) & 0xFFFFF, 0x12345u - 3);
    EXPECT_EQ(Load32(m.memory.data() + 15) >> 4 & 0xF, 5u);
    EXPECT_EQ(m.memory[16], 0x11);
}

// Expected outputs worked out by hand-following the filter steps in a separate script.
TEST(StandardFilters, RgbPredictsAndAddsGreen) {
    Machine m;
    Bytes block(24);
    // The cast wraps the values at 256, so the filter's byte arithmetic is exercised over a wide
    // range.
    for (int i = 0; i < 24; i++) block[i] = static_cast<uint8_t>(i * 37 + 11);
    m.Block(block);
    m.r[0] = 9;  // rows of 6 bytes: the row above is R0 - 3 back
    m.r[1] = 0;
    m.Run(StandardRgb);
    EXPECT_EQ(m.OutputStart(), 24u);
    // The three colour channels lie one after another, 8 bytes each. The first pixel has no
    // neighbours, so its middle byte is 0 - 51 = 205, from input byte 8. The first byte is 0 - 11
    // = 245, and adding 205 gives 194 modulo 256.
    EXPECT_EQ(m.Bytes(24, 24), (Bytes{194, 205, 114, 58,  117, 154, 104, 248, 120, 201, 211, 46,
                                      87,  49,  194, 241, 69,  140, 93,  32,  120, 153, 251, 228}));
}

TEST(StandardFilters, AudioAdaptsItsPredictor) {
    Machine m;
    Bytes block(70);
    for (int i = 0; i < 70; i++) block[i] = static_cast<uint8_t>(i * i * 13 + 5);
    m.Block(block);
    // Two channels of 35 bytes each, stored one after the other. The first output of each is
    // simply negated: input byte 0 is 5 and gives 251, input byte 35 is 58 and gives 198.
    m.r[0] = 2;
    m.Run(StandardAudio);
    EXPECT_EQ(m.OutputStart(), 70u);
    EXPECT_EQ(m.Bytes(70, 70),
              (Bytes{251, 198, 233, 241, 176, 103, 54,  14,  97,  204, 23,  135, 62,  37,
                     188, 140, 119, 162, 85,  77,  60,  115, 18,  250, 189, 200, 35,  195,
                     42,  209, 184, 216, 179, 190, 1,   105, 136, 191, 46,  166, 217, 4,
                     111, 191, 214, 189, 244, 228, 175, 26,  237, 69,  148, 75,  138, 18,
                     181, 128, 251, 123, 66,  233, 112, 176, 107, 182, 28,  224, 105, 16}));
}

// At the limit these three filters still report the output as starting behind the block, but write
// no data there. StandardCaseEscape differs: it must leave both fields as they were.
TEST(StandardFilters, ByteFiltersSetTheStartEvenAtTheLimit) {
    for (StandardFilter kind : {StandardDelta, StandardRgb, StandardAudio}) {
        Machine m;
        m.r[0] = 3;
        m.r[4] = kByteFilterLimit;
        // A marker where the first output byte would land.
        m.memory[kByteFilterLimit] = 0x42;
        m.Run(kind);
        EXPECT_EQ(m.OutputStart(), kByteFilterLimit) << kind;
        EXPECT_EQ(m.memory[kByteFilterLimit], 0x42) << kind;
    }
    Machine m;
    m.r[4] = kByteFilterLimit;
    Store32(m.memory.data() + kVmGlobalAddress + kVmGlobalOutputSize, 77);
    m.Run(StandardCaseEscape);
    EXPECT_EQ(m.OutputStart(), 0u);
    EXPECT_EQ(m.OutputSize(), 77u);
}

// Taken as signed, 0x80000010 is negative, so there is nothing to process. The start must still be
// the raw length, also for StandardCaseEscape, which does not set it at the limit.
TEST(StandardFilters, NegativeLengthProcessesNothing) {
    for (StandardFilter kind : {StandardDelta, StandardRgb, StandardAudio, StandardCaseEscape}) {
        Machine m;
        m.r[0] = 1;
        m.r[4] = 0x80000010;
        m.Run(kind);
        EXPECT_EQ(m.OutputStart(), 0x80000010u) << kind;
        if (kind == StandardCaseEscape) {
            EXPECT_EQ(m.OutputSize(), 0u);
        }
    }
}

// Register values that would reach outside the memory. The sanitizer fails the test on any
// such access; the results are checked where they have a natural meaning.
struct WildCase {
    StandardFilter kind;
    uint32_t r0, r1, length;
};

class WildRegisterTest : public ::testing::TestWithParam<WildCase> {};

TEST_P(WildRegisterTest, StaysInsideMemory) {
    const WildCase& c = GetParam();
    Machine m;
    // Multiplying by the odd number 7 makes the bytes run through all 256 values, among them the
    // escape byte 2, first at index 183.
    for (uint32_t i = 0; i < c.length; i++) m.memory[i] = static_cast<uint8_t>(i * 7 + 1);
    m.r[0] = c.r0;
    m.r[1] = c.r1;
    m.r[4] = c.length;
    Store32(m.memory.data() + kVmGlobalAddress + kVmGlobalOutputSize, c.length);
    m.Run(c.kind);
    // Each length is below the filter limit, so the start must be stored whatever the other
    // registers hold.
    EXPECT_EQ(m.OutputStart(), c.length);
}

// The values aim at counts that are zero, huge or negative when signed. For StandardRgb the row
// width is r0 - 3, so 0, 1 and 2 wrap below zero, and 2000 gives a row longer than the block. An
// r1 of 999 points at the last byte of the block. Lengths of kByteFilterLimit - 1 put the end of
// the output as high in memory as it can get.
INSTANTIATE_TEST_SUITE_P(
    Registers, WildRegisterTest,
    ::testing::Values(WildCase{StandardDelta, 0xFFFFFFFF, 0, 1000},
                      WildCase{StandardDelta, 0x80000001, 0, kByteFilterLimit - 1},
                      WildCase{StandardDelta, 0, 0, 1000},
                      WildCase{StandardAudio, 0xFFFFFFF0, 0, 1000},
                      WildCase{StandardAudio, 0x7FFFFFFF, 0, kByteFilterLimit - 1},
                      WildCase{StandardRgb, 0, 0, 1000}, WildCase{StandardRgb, 1, 0, 1000},
                      WildCase{StandardRgb, 2, 0, 1000}, WildCase{StandardRgb, 0xFFFFFFFF, 0, 1000},
                      WildCase{StandardRgb, 0x80000002, 0, kByteFilterLimit - 1},
                      WildCase{StandardRgb, 2000, 0, 1000},
                      WildCase{StandardRgb, 30, 0xFFFFFFFF, 1000},
                      WildCase{StandardRgb, 30, 999, 1000},
                      WildCase{StandardRgb, 30, 0x80000000, kByteFilterLimit - 1},
                      WildCase{StandardCaseEscape, 0, 0, kByteFilterLimit - 1}));

// With five channels for five bytes each channel has a single byte, which has no predecessor and
// is just negated: 5 gives 251 and 200 gives 56. More channels than that must not change the
// result.
TEST(StandardFilters, ChannelsBeyondTheBlockActLikeOneChannelPerByte) {
    for (StandardFilter kind : {StandardDelta, StandardAudio}) {
        Machine a, b;
        Bytes block = {5, 9, 200, 3, 77};
        a.Block(block);
        b.Block(block);
        a.r[0] = 5;
        b.r[0] = 0xFFFFFFFF;
        a.Run(kind);
        b.Run(kind);
        EXPECT_EQ(a.Bytes(5, 5), b.Bytes(5, 5)) << kind;
    }
}

// Code that matches no known filter must come back as StandardNone, and so must a length of 0.
TEST(StandardFilters, IdentifiesOnlyExactLengthAndCrc) {
    std::vector<uint8_t> code(53, 0);
    EXPECT_EQ(IdentifyStandardFilter(code.data(), 53), StandardNone);
    EXPECT_EQ(IdentifyStandardFilter(code.data(), 0), StandardNone);
}

}  // namespace
