// The filter machine: command decoding, every opcode's result and flags, control transfers
// and the step budget, memory placement and the output stretch.
#include "unpack/filter_vm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vm_assembler.h"

namespace {

using A = VmAssembler;

// Copying through memcpy lets the tests read words at odd addresses, such as Mem() + 1 or the last
// byte of memory, where a cast to uint32_t* would be an unaligned access.
uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
void Store32(uint8_t* p, uint32_t v) {
    memcpy(p, &v, 4);
}

// A machine with a program assembled from `as`, global data as the decoder lays it out.
class VmFixture : public ::testing::Test {
  protected:
    // Tests write through Mem() before they call Execute, so the memory has to exist before the
    // test body starts.
    void SetUp() override { vm.EnsureMemory(); }

    // Prepare comes before SetGlobals because the global data takes its copy of the registers from
    // program.initRegisters. The code vector dies when this returns, while Execute runs later, so
    // the prepared program may not depend on that buffer.
    void Load(const VmAssembler& as, uint32_t blockLength = 0) {
        std::vector<uint8_t> code = as.Code();
        vm.Prepare(code.data(), static_cast<uint32_t>(code.size()), program);
        SetGlobals(blockLength);
    }
    // Clearing the area first also puts the output start at 0. A program that leaves these fields
    // alone therefore reports the block it was given: start 0, size blockLength.
    void SetGlobals(uint32_t blockLength) {
        program.globalData.Resize(kVmFixedGlobalSize);
        memset(program.globalData.Data(), 0, kVmFixedGlobalSize);
        for (int i = 0; i < kVmInitRegisters; i++) {
            Store32(program.globalData.Data() + 4 * i, program.initRegisters[i]);
        }
        // This must follow the memset. It is the size the run hands back when the program does not
        // store another one.
        Store32(program.globalData.Data() + kVmGlobalOutputSize, blockLength);
    }
    uint8_t* Mem() { return vm.Memory(); }

    FilterVm vm;
    // Tests may still change initRegisters and globalData between Load and Execute. The run leaves
    // its result here in outputStart and outputSize.
    FilterProgram program;
};

// One opcode applied to R0 = a and R1 = b, with both registers and the flags expected afterwards.
// For opcodes with one operand, b only shows that R1 is left alone.
struct ArithmeticCase {
    const char* name;
    FilterOpcode opcode;
    bool byteMode;
    uint32_t a, b;
    bool carryIn;
    // The second result is needed because XCHG writes both of its operands.
    uint32_t resultA, resultB;
    uint32_t flags;
};

// Flags a preceding "ADD R2, R2" of 0xFFFFFFFF leaves: carry and sign.
constexpr uint32_t kCarryIn = kVmCarry | kVmSign;
constexpr uint32_t C = kVmCarry, Z = kVmZero, S = kVmSign;

// The flag rules are easiest to see in the edge rows. AddToZero wraps to 0 and reports zero
// without carry. A shift left by 0 takes carry from bit 0 of the value, so 0x80000001 gives carry
// and 0x80000002 does not. ADC and SBB also carry when the result equals the first operand and a
// carry came in: 5 + 0xFFFFFFFF + 1 is 5 again, with carry. Byte mode replaces only the low byte:
// 0xAB000001 - 2 becomes 0xAB0000FF.
const ArithmeticCase kArithmetic[] = {
    {"MovWord", VmMov, false, 1, 0xAABBCCDD, false, 0xAABBCCDD, 0xAABBCCDD, 0},
    {"MovByteKeepsUpperBits", VmMov, true, 0x11223344, 0xAABBCCDD, false, 0x112233DD, 0xAABBCCDD,
     0},
    {"MovLeavesFlags", VmMov, false, 1, 2, true, 2, 2, kCarryIn},
    {"CmpBelow", VmCmp, false, 3, 5, false, 3, 5, C | S},
    {"CmpEqual", VmCmp, false, 5, 5, false, 5, 5, Z},
    {"CmpAbove", VmCmp, false, 0x90000000, 1, false, 0x90000000, 1, S},
    {"AddPlain", VmAdd, false, 1, 2, false, 3, 2, 0},
    {"AddToZero", VmAdd, false, 0xFFFFFFFF, 1, false, 0, 1, Z},
    {"AddCarry", VmAdd, false, 0xFFFFFFFF, 2, false, 1, 2, C},
    {"AddSign", VmAdd, false, 0x7FFFFFFF, 1, false, 0x80000000, 1, S},
    // The byte sum is 0x100: stored as 0, yet neither zero nor carry.
    {"AddByteFFPlus01", VmAdd, true, 0x123456FF, 0x01, false, 0x12345600, 1, 0},
    {"SubBorrow", VmSub, false, 1, 2, false, 0xFFFFFFFF, 2, C | S},
    {"SubToZero", VmSub, false, 5, 5, false, 0, 5, Z},
    {"SubByte", VmSub, true, 0xAB000001, 2, false, 0xAB0000FF, 2, C | S},
    {"IncToZero", VmInc, false, 0xFFFFFFFF, 0, false, 0, 0, Z},
    {"IncClearsCarry", VmInc, false, 0x7FFFFFFF, 0, true, 0x80000000, 0, S},
    {"IncByte", VmInc, true, 0x550000FF, 0, false, 0x55000000, 0, 0},
    {"DecToMinusOne", VmDec, false, 0, 0, false, 0xFFFFFFFF, 0, S},
    {"DecToZero", VmDec, false, 1, 0, true, 0, 0, Z},
    {"Xor", VmXor, false, 0xF0F0, 0xFF00, false, 0x0FF0, 0xFF00, 0},
    {"XorSelfZero", VmXor, false, 7, 7, true, 0, 7, Z},
    {"And", VmAnd, false, 0x8000F0F0, 0x8000FF00, false, 0x8000F000, 0x8000FF00, S},
    {"Or", VmOr, false, 0x0F, 0xF0, false, 0xFF, 0xF0, 0},
    {"TestKeepsOperand", VmTest, false, 0x0F, 0xF0, false, 0x0F, 0xF0, Z},
    {"ShlByZeroCarriesBitZero", VmShl, false, 0x80000001, 0, false, 0x80000001, 0, C | S},
    {"ShlByZeroEvenValue", VmShl, false, 0x80000002, 0, false, 0x80000002, 0, S},
    {"ShlCarryOut", VmShl, false, 0xC0000000, 1, false, 0x80000000, 1, C | S},
    {"ShlCountModulo32", VmShl, false, 3, 33, false, 6, 33, 0},
    {"ShlToZero", VmShl, false, 0x80000000, 1, false, 0, 1, C | Z},
    {"ShrCarry", VmShr, false, 3, 1, false, 1, 1, C},
    {"ShrZeroFill", VmShr, false, 0x80000000, 4, false, 0x08000000, 4, 0},
    {"SarSignFill", VmSar, false, 0x80000000, 4, false, 0xF8000000, 4, S},
    {"SarByteValueIsUnsigned", VmSar, true, 0x80, 4, false, 0x08, 4, 0},
    {"NegValue", VmNeg, false, 5, 0, false, 0xFFFFFFFB, 0, C | S},
    {"NegZero", VmNeg, false, 0, 0, true, 0, 0, Z},
    {"NotLeavesFlags", VmNot, false, 0x0F0F0F0F, 0, true, 0xF0F0F0F0, 0, kCarryIn},
    {"MulLow32", VmMul, false, 0x10001, 0x10001, false, 0x20001, 0x10001, 0},
    {"MulByte", VmMul, true, 0x77000010, 0x20, false, 0x77000000, 0x20, 0},
    {"DivUnsigned", VmDiv, false, 0xFFFFFFFF, 2, false, 0x7FFFFFFF, 2, 0},
    {"DivByZeroChangesNothing", VmDiv, false, 7, 0, false, 7, 0, 0},
    {"AdcWithCarry", VmAdc, false, 1, 2, true, 4, 2, 0},
    {"AdcWithoutCarry", VmAdc, false, 1, 2, false, 3, 2, 0},
    {"AdcToZero", VmAdc, false, 0xFFFFFFFF, 0, true, 0, 0, Z},
    {"AdcEqualWithCarryIn", VmAdc, false, 5, 0xFFFFFFFF, true, 5, 0xFFFFFFFF, C},
    {"SbbWithBorrow", VmSbb, false, 5, 2, true, 2, 2, 0},
    {"SbbEqualWithBorrowIn", VmSbb, false, 5, 0xFFFFFFFF, true, 5, 0xFFFFFFFF, C},
    {"SbbBelow", VmSbb, false, 0, 0, true, 0xFFFFFFFF, 0, C | S},
    {"MovzxTakesLowByte", VmMovzx, false, 0xFFFFFFFF, 0x12F4, false, 0xF4, 0x12F4, 0},
    {"MovsxExtendsSign", VmMovsx, false, 0, 0x80, false, 0xFFFFFF80, 0x80, 0},
    {"XchgWord", VmXchg, false, 1, 2, false, 2, 1, 0},
    {"XchgByte", VmXchg, true, 0x11111111, 0x22222222, false, 0x11111122, 0x22222211, 0},
};

class ArithmeticTest : public VmFixture, public ::testing::WithParamInterface<ArithmeticCase> {};

// The flags are read after the whole program has ended, so whatever runs behind the tested
// command, the final return included, must leave them as they were.
TEST_P(ArithmeticTest, ResultAndFlags) {
    const ArithmeticCase& c = GetParam();
    VmAssembler as;
    as.Op(VmMov, A::R(0), A::Imm(c.a));
    as.Op(VmMov, A::R(1), A::Imm(c.b));
    // The carry is made last, directly before the tested command, so that nothing in between can
    // change it. It uses R2, which keeps the operands in R0 and R1 intact: 0xFFFFFFFF + 0xFFFFFFFF
    // is 0xFFFFFFFE, with carry and sign.
    if (c.carryIn) {
        as.Op(VmMov, A::R(2), A::Imm(0xFFFFFFFF));
        as.Op(VmAdd, A::R(2), A::R(2));
    }
    // These four opcodes take a single operand and get an empty second one. An opcode of that kind
    // added to the table must be added here too, or it would be assembled with R1 as an extra
    // operand.
    int operands =
        (c.opcode == VmInc || c.opcode == VmDec || c.opcode == VmNeg || c.opcode == VmNot) ? 1 : 2;
    if (c.byteMode)
        as.OpB(c.opcode, A::R(0), operands == 2 ? A::R(1) : A::Operand{});
    else
        as.Op(c.opcode, A::R(0), operands == 2 ? A::R(1) : A::Operand{});
    Load(as);
    ASSERT_TRUE(vm.Execute(program));
    EXPECT_EQ(vm.Register(0), c.resultA);
    EXPECT_EQ(vm.Register(1), c.resultB);
    EXPECT_EQ(vm.Flags(), c.flags);
}

INSTANTIATE_TEST_SUITE_P(Opcodes, ArithmeticTest, ::testing::ValuesIn(kArithmetic),
                         [](const auto& info) { return std::string(info.param.name); });

// A CMP of a with b sets the flags, and `taken` says whether the jump that follows must leave the
// next command out.
struct BranchCase {
    FilterOpcode opcode;
    uint32_t a, b;  // compared with CMP first
    bool taken;
};

// The pairs produce three flag states: 4 with 5 gives carry and sign, equal values give zero, and
// 6 with 5 or 5 with 4 gives none. JBE is therefore tried with carry alone and with zero alone,
// and JA must refuse both.
const BranchCase kBranches[] = {
    {VmJz, 4, 4, true},   {VmJz, 4, 5, false}, {VmJnz, 4, 5, true},  {VmJnz, 4, 4, false},
    {VmJs, 4, 5, true},   {VmJs, 5, 4, false}, {VmJns, 5, 4, true},  {VmJns, 4, 5, false},
    {VmJb, 4, 5, true},   {VmJb, 5, 5, false}, {VmJbe, 5, 5, true},  {VmJbe, 4, 5, true},
    {VmJbe, 6, 5, false}, {VmJa, 6, 5, true},  {VmJa, 5, 5, false},  {VmJa, 4, 5, false},
    {VmJae, 5, 5, true},  {VmJae, 6, 5, true}, {VmJae, 4, 5, false}, {VmJmp, 4, 5, true},
};

class BranchTest : public VmFixture, public ::testing::WithParamInterface<BranchCase> {};

// R1 stays 0 only if the jump skipped its MOV. R2 is raised on both paths, which shows that a
// taken jump lands on the label and does not simply end the run.
TEST_P(BranchTest, FollowsFlags) {
    const BranchCase& c = GetParam();
    VmAssembler as;
    A::Label skip = as.NewLabel();
    as.Op(VmMov, A::R(0), A::Imm(c.a));
    as.Op(VmCmp, A::R(0), A::Imm(c.b));
    as.Jump(c.opcode, skip);
    as.Op(VmMov, A::R(1), A::Imm(1));
    as.Bind(skip);
    as.Op(VmInc, A::R(2));
    Load(as);
    ASSERT_TRUE(vm.Execute(program));
    EXPECT_EQ(vm.Register(1), c.taken ? 0u : 1u);
    EXPECT_EQ(vm.Register(2), 1u);
}

INSTANTIATE_TEST_SUITE_P(Jumps, BranchTest, ::testing::ValuesIn(kBranches));

// CALL is command 0, so it pushes 1, the index of the command after it, and the subroutine reads
// that from the top of the stack. RET takes it off again: R1 becomes 7 and R7 is back at the top
// of memory.
TEST_F(VmFixture, CallPushesTheReturnIndexAndRetComesBack) {
    VmAssembler as;
    A::Label sub = as.NewLabel(), end = as.NewLabel();
    as.Jump(VmCall, sub);
    as.Op(VmMov, A::R(1), A::Imm(7));
    // Without this jump the run would fall into the subroutine a second time and load R0 again.
    as.Jump(VmJmp, end);
    as.Bind(sub);
    as.Op(VmMov, A::R(0), A::Mem(7));  // the return index on the stack
    as.Op(VmRet);
    // The label lies behind the last assembled command; the jump to it reaches the return that
    // ends the prepared list.
    as.Bind(end);
    Load(as);
    ASSERT_TRUE(vm.Execute(program));
    EXPECT_EQ(vm.Register(0), 1u);
    EXPECT_EQ(vm.Register(1), 7u);
    EXPECT_EQ(vm.Register(7), kVmMemorySize);
}

// The stack is empty while R7 equals kVmMemorySize. A RET in that state is a normal end, so
// Execute reports success and the MOV behind it never runs.
TEST_F(VmFixture, RetOnEmptyStackEndsTheRun) {
    VmAssembler as;
    as.Op(VmRet);
    as.Op(VmMov, A::R(0), A::Imm(1));
    Load(as);
    EXPECT_TRUE(vm.Execute(program));
    EXPECT_EQ(vm.Register(0), 0u);
}

// RET takes 1000 as a command index, far past this short list. That too counts as a normal end and
// not as a failure.
TEST_F(VmFixture, RetToAnIndexBeyondTheListEndsTheRun) {
    VmAssembler as;
    as.Op(VmPush, A::Imm(1000));
    as.Op(VmRet);
    as.Op(VmMov, A::R(0), A::Imm(1));
    Load(as);
    EXPECT_TRUE(vm.Execute(program));
    EXPECT_EQ(vm.Register(0), 0u);
}

// The stack grows down from the end of memory: PUSH lowers R7 by 4 and stores at kVmMemorySize -
// 4. POP only moves R7 back, so the word can still be read there after the run.
TEST_F(VmFixture, PushAndPopGoThroughTheTopOfMemory) {
    VmAssembler as;
    as.Op(VmPush, A::Imm(0xABCD1234));
    as.Op(VmPop, A::R(2));
    Load(as);
    ASSERT_TRUE(vm.Execute(program));
    EXPECT_EQ(vm.Register(2), 0xABCD1234u);
    EXPECT_EQ(Load32(Mem() + kVmMemorySize - 4), 0xABCD1234u);
    EXPECT_EQ(vm.Register(7), kVmMemorySize);
}

// PUSHA stores eight registers of 4 bytes each, 32 bytes in all, from R0 at the top down to R7 at
// the bottom. The R7 it stores is the value from before the push, hence kVmMemorySize in the
// lowest word. R0 to R6 are cleared in between so that only POPA can bring their values back.
TEST_F(VmFixture, PushaStoresR0HighestAndPopaRestoresEveryRegister) {
    VmAssembler as;
    for (int i = 0; i < 7; i++) as.Op(VmMov, A::R(i), A::Imm(0x100 + i));
    as.Op(VmPusha);
    for (int i = 0; i < 7; i++) as.Op(VmMov, A::R(i), A::Imm(0));
    // POPA overwrites R0 and R7, so the lowered stack pointer has to go to memory before it runs.
    as.Op(VmMov, A::R(0), A::R(7));  // R7 after PUSHA, kept in memory by the next line
    as.Op(VmMov, A::Abs(0x100), A::R(0));
    as.Op(VmPopa);
    Load(as);
    ASSERT_TRUE(vm.Execute(program));
    for (int i = 0; i < 7; i++) EXPECT_EQ(vm.Register(i), 0x100u + i) << i;
    EXPECT_EQ(vm.Register(7), kVmMemorySize);
    EXPECT_EQ(Load32(Mem() + 0x100), kVmMemorySize - 32);
    EXPECT_EQ(Load32(Mem() + kVmMemorySize - 4), 0x100u);          // R0
    EXPECT_EQ(Load32(Mem() + kVmMemorySize - 32), kVmMemorySize);  // R7
}

// The CMP of R0 with itself replaces carry and sign by zero, so the expected flags can only come
// from the stack.
TEST_F(VmFixture, PushfAndPopfKeepTheFlags) {
    VmAssembler as;
    as.Op(VmMov, A::R(0), A::Imm(1));
    as.Op(VmSub, A::R(0), A::Imm(2));  // carry and sign
    as.Op(VmPushf);
    as.Op(VmCmp, A::R(0), A::R(0));  // zero
    as.Op(VmPopf);
    Load(as);
    ASSERT_TRUE(vm.Execute(program));
    EXPECT_EQ(vm.Flags(), kVmCarry | kVmSign);
}

// One round is two commands, INC and JMP. Five rounds use up the ten steps, and the run fails
// before a sixth INC.
TEST_F(VmFixture, StepBudgetCountsEveryCommandAndFailsOnTheTransferAfterIt) {
    VmAssembler as;
    A::Label loop = as.NewLabel();
    as.Bind(loop);
    as.Op(VmInc, A::R(0));
    as.Jump(VmJmp, loop);
    Load(as);
    vm.SetStepBudget(10);
    EXPECT_FALSE(vm.Execute(program));
    EXPECT_EQ(vm.Register(0), 5u);
}

// A run that exhausts its budget turns the first command into a return. The commands are shared
// between programs, so each later program using them ends at once and passes its block through
// unchanged.
TEST_F(VmFixture, LoopingProgramIsDisabledForLaterRuns) {
    VmAssembler as;
    A::Label loop = as.NewLabel();
    as.Op(VmMov, A::Abs(kVmGlobalAddress + kVmGlobalOutputSize), A::Imm(3));
    as.Bind(loop);
    as.Jump(VmJmp, loop);
    Load(as, 8);
    // SetGlobals fills only `program`, so programs that share its commands need their global data
    // laid out by hand.
    FilterProgram entry;
    entry.ShareCommands(program);
    entry.globalData.Resize(kVmFixedGlobalSize);
    memset(entry.globalData.Data(), 0, kVmFixedGlobalSize);
    Store32(entry.globalData.Data() + kVmGlobalOutputSize, 8);

    EXPECT_FALSE(vm.Execute(entry));  // the full budget of 25 000 000 steps
    // The output is read as the program left it.
    EXPECT_EQ(entry.outputSize, 3u);
    // Only `entry` was run, yet the change shows in `program`, because ShareCommands makes both
    // use one command list.
    EXPECT_EQ(program.commands[0].opcode, VmRet);

    FilterProgram again;
    again.ShareCommands(program);
    again.globalData.Resize(kVmFixedGlobalSize);
    memset(again.globalData.Data(), 0, kVmFixedGlobalSize);
    Store32(again.globalData.Data() + kVmGlobalOutputSize, 8);
    EXPECT_TRUE(vm.Execute(again));
    EXPECT_EQ(again.outputStart, 0u);
    EXPECT_EQ(again.outputSize, 8u);
}

// An immediate lives in the command itself, and XCHG writes to it. The first run swaps 3 with 10
// and leaves 3 in the command; the second starts with R0 = 4 and gets that 3 back. Preparing the
// program again between the runs would lose this.
TEST_F(VmFixture, WritesToAnImmediateLastForLaterRuns) {
    VmAssembler as;
    as.Op(VmXchg, A::R(0), A::Imm(10));
    Load(as);
    program.initRegisters[0] = 3;
    ASSERT_TRUE(vm.Execute(program));
    EXPECT_EQ(vm.Register(0), 10u);
    program.initRegisters[0] = 4;
    ASSERT_TRUE(vm.Execute(program));
    EXPECT_EQ(vm.Register(0), 3u);
}

// An address is reduced to the memory size once, for its first byte. The word at the last byte
// then runs on into the spare bytes and does not continue at address 0.
TEST_F(VmFixture, AddressesWrapAndWordAccessesUseTheSpareBytes) {
    VmAssembler as;
    as.Op(VmMov, A::R(1), A::Imm(kVmMemorySize - 1));
    as.Op(VmMov, A::Mem(1, 2), A::Imm(0x55));         // (0x3FFFF + 2) mod 0x40000 = 1
    as.Op(VmMov, A::Mem(1), A::Imm(0x11223344));      // 0x3FFFF and the 3 spare bytes
    as.Op(VmMov, A::Abs(0x40000 + 8), A::Imm(0x66));  // 8
    Load(as);
    // This marker has to be in place before the run. A word that wrapped would put its second
    // byte, 0x33, here.
    Mem()[0] = 0xEE;
    ASSERT_TRUE(vm.Execute(program));
    EXPECT_EQ(Load32(Mem() + 1), 0x55u);
    EXPECT_EQ(Load32(Mem() + kVmMemorySize - 1), 0x11223344u);
    EXPECT_EQ(Mem()[0], 0xEE);
    EXPECT_EQ(Load32(Mem() + 8), 0x66u);
}

// Static data is placed directly behind the global data. With only the fixed part present, the
// word read there is A1 A2 A3 and a zero byte, low byte first: 0x00A3A2A1.
TEST_F(VmFixture, RegistersGlobalAndStaticDataAreSetUpForEachRun) {
    VmAssembler as;
    as.SetStaticData({0xA1, 0xA2, 0xA3});
    as.Op(VmMov, A::R(0), A::Abs(kVmGlobalAddress + kVmFixedGlobalSize));
    Load(as);
    EXPECT_EQ(program.staticData.Size(), 3u);
    // The registers change after Load has filled the global data, so the values checked below come
    // from initRegisters and not from the copy in memory. R0 is left out of that check because the
    // program loads it.
    for (int i = 0; i < kVmInitRegisters; i++) program.initRegisters[i] = 0x10 * (i + 1);
    ASSERT_TRUE(vm.Execute(program));
    EXPECT_EQ(vm.Register(0), 0x00A3A2A1u);
    for (int i = 1; i < kVmInitRegisters; i++) EXPECT_EQ(vm.Register(i), 0x10u * (i + 1));
    EXPECT_EQ(vm.Register(7), kVmMemorySize);

    // Global data fills the area: static data gets what is left of its 8192 bytes.
    program.globalData.Resize(kVmGlobalAreaSize - 2);
    memset(program.globalData.Data() + kVmFixedGlobalSize, 0x77,
           kVmGlobalAreaSize - 2 - kVmFixedGlobalSize);
    // Two bytes remain for three bytes of static data. Clearing what lies behind the area makes a
    // third byte written past its end visible.
    memset(Mem() + kVmGlobalAddress + kVmGlobalAreaSize, 0, 4);
    ASSERT_TRUE(vm.Execute(program));
    EXPECT_EQ(Mem()[kVmGlobalAddress + kVmGlobalAreaSize - 2], 0xA1);
    EXPECT_EQ(Mem()[kVmGlobalAddress + kVmGlobalAreaSize - 1], 0xA2);
    EXPECT_EQ(Mem()[kVmGlobalAddress + kVmGlobalAreaSize], 0);
}

struct OutputCase {
    uint32_t start, size;
    uint32_t expectStart, expectSize;
};

class OutputTest : public VmFixture, public ::testing::WithParamInterface<OutputCase> {};

// The program stores start and size in its global data, and the run reads both back from memory
// when it ends.
TEST_P(OutputTest, StretchStaysInsideMemory) {
    const OutputCase& c = GetParam();
    VmAssembler as;
    as.Op(VmMov, A::Abs(kVmGlobalAddress + kVmGlobalOutputStart), A::Imm(c.start));
    as.Op(VmMov, A::Abs(kVmGlobalAddress + kVmGlobalOutputSize), A::Imm(c.size));
    Load(as);
    vm.Execute(program);
    EXPECT_EQ(program.outputStart, c.expectStart);
    EXPECT_EQ(program.outputSize, c.expectSize);
}

// Start and size are each reduced modulo 0x40000, so 0x40100 becomes 0x100 and 0x40010 becomes
// 0x10. Their sum must then stay below 0x40000: 0x3FF00 + 0xFF passes, while 0x3FF00 + 0x100
// reaches the end and gives an empty stretch. 0xFFFFFFFF becomes 0x3FFFF, and adding 1 reaches the
// end as well.
INSTANTIATE_TEST_SUITE_P(Stretches, OutputTest,
                         ::testing::Values(OutputCase{0x100, 0x200, 0x100, 0x200},
                                           OutputCase{0x3FF00, 0xFF, 0x3FF00, 0xFF},
                                           OutputCase{0x3FF00, 0x100, 0, 0},
                                           OutputCase{0x40100, 0x40010, 0x100, 0x10},
                                           OutputCase{0xFFFFFFFF, 1, 0, 0}));

// The first byte holds the XOR of the bytes after it, so flipping one of its bits breaks the
// check. The program is then a single return; had its code run, the output would start at 0x100.
TEST_F(VmFixture, CodeFailingTheXorCheckLeavesTheBlockAsItIs) {
    VmAssembler as;
    as.Op(VmMov, A::Abs(kVmGlobalAddress + kVmGlobalOutputStart), A::Imm(0x100));
    std::vector<uint8_t> code = as.Code();
    code[0] ^= 1;
    vm.Prepare(code.data(), static_cast<uint32_t>(code.size()), program);
    ASSERT_EQ(program.commandCount, 1u);
    EXPECT_EQ(program.commands[0].opcode, VmRet);
    SetGlobals(40);
    ASSERT_TRUE(vm.Execute(program));
    EXPECT_EQ(program.outputStart, 0u);
    EXPECT_EQ(program.outputSize, 40u);
}

TEST_F(VmFixture, EmptyCodeIsOneReturn) {
    vm.Prepare(nullptr, 0, program);
    ASSERT_EQ(program.commandCount, 1u);
    EXPECT_EQ(program.commands[0].opcode, VmRet);
}

// `here` is the index of the jump command, `d` the number coded in it, and `target` the command
// index it must turn into.
struct JumpFormCase {
    uint32_t here;
    uint32_t d;
    uint32_t target;
};

class JumpFormTest : public VmFixture, public ::testing::WithParamInterface<JumpFormCase> {};

TEST_P(JumpFormTest, ImmediateBecomesCommandIndex) {
    const JumpFormCase& c = GetParam();
    VmAssembler as;
    // Each NOP is one command, which puts the jump at index `here`.
    for (uint32_t i = 0; i < c.here; i++) as.Op(VmNop);
    as.JumpRaw(VmJmp, c.d);
    Load(as);
    // This has to stop the test on failure, since the next line indexes the list with c.here.
    ASSERT_GT(program.commandCount, c.here);
    EXPECT_EQ(program.commands[c.here].op1.value, c.target);
}

// From 256 up, d - 256 is an absolute index: 300 gives 44. Smaller values are relative to the
// jump: 136 to 255 add d - 264 (255 gives 200 - 9 = 191), 16 to 135 add d - 8, 8 to 15 add d - 16,
// and 0 to 7 add d itself. The number is compared as signed, so 0xFFFFFFFF is -1 and gives 199,
// and 0xFFFFFF00 is -256 and gives -56, kept as 0xFFFFFFC8.
INSTANTIATE_TEST_SUITE_P(Forms, JumpFormTest,
                         ::testing::Values(JumpFormCase{200, 256, 0}, JumpFormCase{200, 300, 44},
                                           JumpFormCase{200, 255, 191}, JumpFormCase{200, 136, 72},
                                           JumpFormCase{200, 135, 327}, JumpFormCase{200, 16, 208},
                                           JumpFormCase{200, 15, 199}, JumpFormCase{200, 8, 192},
                                           JumpFormCase{200, 7, 207}, JumpFormCase{200, 0, 200},
                                           JumpFormCase{200, 0xFFFFFFFF, 199},
                                           JumpFormCase{200, 0xFFFFFF00, 0xFFFFFFC8}));

// The operands cover the ways a value can be written: large, small negative, byte-sized and
// mid-sized immediates, and memory with a register and offset, a register alone, or an address
// alone. The last has kVmNoRegister as its register and the whole address in `base`.
TEST_F(VmFixture, OperandFormsReadBackAsWritten) {
    VmAssembler as;
    as.Op(VmMov, A::R(5), A::Imm(0x12345678));
    as.Op(VmMov, A::Mem(3, 0x1FF), A::Imm(0xFFFFFF80));
    as.OpB(VmMov, A::Mem(5), A::Imm(0xAB));
    as.Op(VmAdd, A::Abs(0x20000), A::Imm(300));
    as.Op(VmPush, A::R(7));
    Load(as);
    // Zero bits that pad the last byte read as harmless commands before the final return.
    ASSERT_GE(program.commandCount, 6u);
    const FilterCommand* c = program.commands.Data();
    EXPECT_EQ(c[0].op1.kind, OperandRegister);
    EXPECT_EQ(c[0].op1.reg, 5);
    EXPECT_EQ(c[0].op2.kind, OperandImmediate);
    EXPECT_EQ(c[0].op2.value, 0x12345678u);
    EXPECT_EQ(c[1].op1.kind, OperandMemory);
    EXPECT_EQ(c[1].op1.reg, 3);
    EXPECT_EQ(c[1].op1.base, 0x1FFu);
    EXPECT_EQ(c[1].op2.value, 0xFFFFFF80u);
    EXPECT_TRUE(c[2].byteMode);
    EXPECT_EQ(c[2].op1.reg, 5);
    EXPECT_EQ(c[2].op1.base, 0u);
    EXPECT_EQ(c[2].op2.value, 0xABu);
    EXPECT_EQ(c[3].op1.reg, kVmNoRegister);
    EXPECT_EQ(c[3].op1.base, 0x20000u);
    EXPECT_EQ(c[3].op2.value, 300u);
    EXPECT_EQ(c[4].opcode, VmPush);
    EXPECT_EQ(c[4].op1.reg, 7);
    EXPECT_EQ(c[program.commandCount - 1].opcode, VmRet);
}

TEST_F(VmFixture, CodeBeyondTheReadLimitReadsAsZerosWithinItsBuffer) {
    // Commands are read up to the stated size; only the first 32768 bytes are looked at.
    std::vector<uint8_t> code(kVmMaxCodeRead + 5000, 0xFF);
    // The check byte is the XOR of everything behind it over the full stated size. If it did not
    // match, the program would be a lone return, which the count above 1 rules out.
    uint8_t check = 0;
    for (size_t i = 1; i < code.size(); i++) check ^= code[i];
    code[0] = check;
    vm.Prepare(code.data(), static_cast<uint32_t>(code.size()), program);
    EXPECT_GT(program.commandCount, 1u);
    EXPECT_EQ(program.commands[program.commandCount - 1].opcode, VmRet);
}

// Starting 16 bytes before the end, 16 of the 64 bytes fit. The byte just past the end is cleared
// first so that a 17th would show.
TEST_F(VmFixture, SetMemoryCopiesOnlyWhatFits) {
    std::vector<uint8_t> bytes(64, 0x5A);
    Mem()[kVmMemorySize] = 0;
    vm.SetMemory(kVmMemorySize - 16, bytes.data(), 64);
    EXPECT_EQ(Mem()[kVmMemorySize - 1], 0x5A);
    EXPECT_EQ(Mem()[kVmMemorySize], 0);
    vm.SetMemory(kVmMemorySize, bytes.data(), 64);  // nothing
    vm.SetMemory(0, Mem(), 100);                    // already in place
    // Bytes 0 to 3 move up by one. Byte 0 is not written, so byte 1 must now equal it.
    vm.SetMemory(1, Mem(), 4);                      // overlapping
    EXPECT_EQ(Mem()[1], Mem()[0]);
}

}  // namespace
