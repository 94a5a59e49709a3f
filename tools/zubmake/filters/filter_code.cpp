#include "filter_code.h"

#include "common/crc32.h"
#include "unpack/filter_vm.h"
#include "vm_assembler.h"

namespace {

using A = VmAssembler;

// Registers as the decoder sets them unless a record says otherwise: R3 the global area,
// R4 the block length, R6 the position of the block in the unpacked stream, R7 the top of
// the stack. The programs below end by leaving the command list or by running into the
// final return with the stack empty.
constexpr uint32_t kFreeBytes = 4;

// x86 call (and jump) addresses. R1 is the position after the opcode byte; R7, which the
// programs never use as a stack, holds the address range 0x1000000.
void X86Program(A& as, bool withJumps) {
    A::Label exit = as.NewLabel(), loop = as.NewLabel(), near = as.NewLabel(), next = as.NewLabel();
    as.Op(VmCmp, A::R(4), A::R(3));  // blocks of 0x3C000 bytes and more stay as they are
    as.Jump(VmJae, exit);
    as.Op(VmShl, A::R(7), A::Imm(6));
    as.Op(VmSub, A::R(4), A::Imm(4));  // positions run while i + 4 < n
    as.Jump(VmJb, exit);
    as.Bind(loop);
    as.Op(VmCmp, A::R(1), A::R(4));
    as.Jump(VmJae, exit);
    as.Op(VmMovzx, A::R(2), A::Mem(1));
    as.Op(VmInc, A::R(1));
    if (withJumps) as.OpB(VmAnd, A::R(2), A::Imm(0xFE));
    as.OpB(VmCmp, A::R(2), A::Imm(0xE8));
    as.Jump(VmJnz, loop);
    as.Op(VmMov, A::R(0), A::R(6));
    as.Op(VmAdd, A::R(0), A::R(1));  // offset = i + position
    as.Op(VmMov, A::R(2), A::Mem(1));
    as.Op(VmCmp, A::R(2), A::R(7));
    as.Jump(VmJb, near);
    as.Op(VmTest, A::R(2), A::R(2));
    as.Jump(VmJns, next);
    as.Op(VmAdd, A::R(2), A::R(0));
    as.Jump(VmJs, next);
    as.Op(VmAdd, A::Mem(1), A::R(7));
    as.Jump(VmJmp, next);
    as.Bind(near);
    as.Op(VmSub, A::Mem(1), A::R(0));
    as.Bind(next);
    as.Op(VmAdd, A::R(1), A::Imm(4));
    as.Jump(VmJmp, loop);
    as.Bind(exit);
}

// Byte deltas over interleaved channels, channel by channel. The record gives R0 the
// channel count, R2 twice the block length and R5 the block length: the output goes right
// after the block. R0 counts the channels down; the stride is read from the global copy
// of R0.
void DeltaProgram(A& as) {
    A::Label channel = as.NewLabel(), loop = as.NewLabel();
    as.Op(VmMov, A::Mem(3, kVmGlobalOutputStart), A::R(4));
    as.Bind(channel);
    as.Op(VmMov, A::R(4), A::R(5));
    as.Op(VmSub, A::R(6), A::R(6));
    as.Bind(loop);
    as.OpB(VmSub, A::R(6), A::Mem(1));
    as.OpB(VmMov, A::Mem(4), A::R(6));
    as.Op(VmInc, A::R(1));
    as.Op(VmAdd, A::R(4), A::Mem(3));
    as.Op(VmCmp, A::R(4), A::R(2));
    as.Jump(VmJb, loop);
    as.Op(VmInc, A::R(5));
    as.Op(VmDec, A::R(0));
    as.Jump(VmJnz, channel);
}

// Image rows, channel by channel with the Paeth predictor, then green added to red and
// blue. The record gives R0 the row value (row bytes plus 3) and R1 the red position.
// Registers: R2 source index, R4 block length, R5 output address, R6 the previous byte of
// the channel; R0, R1 and R3 are scratch once their values are saved.
void RgbProgram(A& as) {
    // Saved values live just below the one stack slot the program uses, addressed from R7
    // (the shortest memory form for them).
    const A::Operand width = A::Mem(7, 0xFFFFFFF8), channelStart = A::Mem(7, 0xFFFFFFF4),
                     redPosition = A::Mem(7, 0xFFFFFFF0);
    A::Label channel = as.NewLabel(), pixel = as.NewLabel(), plain = as.NewLabel(),
             channelEnd = as.NewLabel(), notLeft = as.NewLabel(), upperLeft = as.NewLabel(),
             greenLoop = as.NewLabel(), exit = as.NewLabel();
    A::Label absX = as.NewLabel(), absY = as.NewLabel(), absZ = as.NewLabel();
    as.Op(VmMov, A::Mem(3, kVmGlobalOutputStart), A::R(4));
    as.Op(VmSub, A::R(0), A::Imm(3));
    as.Op(VmMov, width, A::R(0));
    as.Op(VmMov, redPosition, A::R(1));
    as.Op(VmMov, channelStart, A::R(4));
    as.Bind(channel);
    as.Op(VmMov, A::R(5), channelStart);
    as.Op(VmSub, A::R(6), A::R(6));
    as.Bind(pixel);
    as.Op(VmMov, A::R(1), A::R(5));
    as.Op(VmSub, A::R(1), A::R(4));  // i
    as.Op(VmCmp, A::R(1), A::R(4));
    as.Jump(VmJae, channelEnd);
    as.Op(VmSub, A::R(1), width);
    as.Op(VmSub, A::R(1), A::Imm(3));  // i - width - 3: below 0 in the first row
    as.Jump(VmJs, plain);
    as.Op(VmAdd, A::R(1), A::R(4));  // address of the upper left byte; above is 3 further
    as.Op(VmMovzx, A::R(0), A::Mem(1, 3));
    as.Op(VmMovzx, A::R(3), A::Mem(1));
    as.Op(VmSub, A::R(0), A::R(3));  // above - upper left
    as.Op(VmNeg, A::R(3));
    as.Op(VmAdd, A::R(3), A::R(6));  // left - upper left
    as.Op(VmPush, A::R(2));
    as.Op(VmMov, A::R(2), A::R(0));
    as.Op(VmAdd, A::R(2), A::R(3));
    as.Jump(VmJns, absZ);
    as.Op(VmNeg, A::R(2));
    as.Bind(absZ);
    as.Op(VmTest, A::R(0), A::R(0));
    as.Jump(VmJns, absX);
    as.Op(VmNeg, A::R(0));
    as.Bind(absX);
    as.Op(VmTest, A::R(3), A::R(3));
    as.Jump(VmJns, absY);
    as.Op(VmNeg, A::R(3));
    as.Bind(absY);
    // R0, R3, R2: distances of the estimate from left, above and upper left.
    as.Op(VmCmp, A::R(0), A::R(3));
    as.Jump(VmJa, notLeft);
    as.Op(VmCmp, A::R(0), A::R(2));
    as.Jump(VmJa, notLeft);
    as.Op(VmPop, A::R(2));
    as.Jump(VmJmp, plain);
    as.Bind(notLeft);
    as.Op(VmCmp, A::R(3), A::R(2));
    as.Jump(VmJa, upperLeft);
    as.Op(VmMovzx, A::R(6), A::Mem(1, 3));
    as.Op(VmPop, A::R(2));
    as.Jump(VmJmp, plain);
    as.Bind(upperLeft);
    as.Op(VmMovzx, A::R(6), A::Mem(1));
    as.Op(VmPop, A::R(2));
    as.Bind(plain);
    as.OpB(VmSub, A::R(6), A::Mem(2));
    as.Op(VmInc, A::R(2));
    as.OpB(VmMov, A::Mem(5), A::R(6));
    as.Op(VmAdd, A::R(5), A::Imm(3));
    as.Jump(VmJmp, pixel);
    as.Bind(channelEnd);
    as.Op(VmInc, channelStart);
    as.Op(VmMov, A::R(1), channelStart);
    as.Op(VmSub, A::R(1), A::R(4));
    as.Op(VmCmp, A::R(1), A::Imm(3));
    as.Jump(VmJb, channel);
    as.Op(VmMov, A::R(5), redPosition);
    as.Bind(greenLoop);
    as.Op(VmMov, A::R(1), A::R(5));
    as.Op(VmAdd, A::R(1), A::Imm(2));
    as.Op(VmCmp, A::R(1), A::R(4));
    as.Jump(VmJae, exit);
    as.Op(VmAdd, A::R(1), A::R(4));  // address of blue
    as.Op(VmMovzx, A::R(0), A::Mem(1, 0xFFFFFFFF));
    as.OpB(VmAdd, A::Mem(1, 0xFFFFFFFE), A::R(0));
    as.OpB(VmAdd, A::Mem(1), A::R(0));
    as.Op(VmAdd, A::R(5), A::Imm(3));
    as.Jump(VmJmp, greenLoop);
    as.Bind(exit);
}

// Sample lanes with the adaptive predictor. The record gives R0 the lane count, kept in R7
// (this program needs no stack, and leaves by jumping past its last command). Registers: R1
// source index, R2 output address, R3 the lane state, R4 block length, R0, R5 and R6
// scratch. Each delta of the state is followed by its weight, so that one pointer walks
// both; a delta's two error sums lie 0x20 and 0x24 after it. Slot 0 holds a delta that
// stays 0: its first sum is the plain one, its second (equal to it) never wins, and its
// weight takes the adjustments the plain sum asks for, which change nothing.
void AudioProgram(A& as) {
    enum : uint32_t {
        kState = 0x60,
        kD1 = 0x08,
        kD2 = 0x10,
        kD3 = 0x18,
        kSums = 0x20,
        kSumsEnd = 0x40,
        kPrev = 0x40,
        kPrevDelta = 0x44,
        kCount = 0x48,
        kStateWords = 19,
        kLane = 0x50,
    };
    constexpr uint32_t kFarAway = 0xFF00;  // beyond any command: ends the run
    auto var = [](uint32_t offset) { return A::Mem(3, offset); };
    auto low = [](uint32_t offset) { return A::Imm((kState + offset) & 0xFF); };
    A::Label lane = as.NewLabel(), zero = as.NewLabel(), sample = as.NewLabel(),
             weights = as.NewLabel(), sums = as.NewLabel(), next = as.NewLabel(),
             laneEnd = as.NewLabel(), minimum = as.NewLabel(), keep = as.NewLabel();
    A::Label abs1 = as.NewLabel(), abs2 = as.NewLabel();
    as.Op(VmMov, A::Mem(3, kVmGlobalOutputStart), A::R(4));
    as.Op(VmMov, A::R(7), A::R(0));
    as.Op(VmAdd, A::R(3), A::Imm(kState));
    as.Op(VmAdd, A::R(4), A::R(4));  // R4 is the end of the output from here on
    as.Op(VmMov, var(kLane), A::R(1));
    as.Bind(lane);
    as.Op(VmMov, A::R(2), var(kLane));
    as.Op(VmCmp, A::R(2), A::R(7));
    as.JumpTo(VmJae, kFarAway);
    as.Op(VmAdd, A::R(2), A::Mem(3, kVmGlobalOutputSize - kState));  // the block length
    as.Op(VmMov, A::R(5), A::R(3));
    as.Op(VmMov, A::R(6), A::Imm(kStateWords));
    as.Bind(zero);
    as.Op(VmMov, A::Mem(5), A::Imm(0));
    as.Op(VmAdd, A::R(5), A::Imm(4));
    as.Op(VmDec, A::R(6));
    as.Jump(VmJnz, zero);

    as.Bind(sample);
    as.Op(VmCmp, A::R(2), A::R(4));
    as.Jump(VmJae, laneEnd);
    as.Op(VmMov, A::R(5), var(kD2));
    as.Op(VmMov, var(kD3), A::R(5));
    as.Op(VmMov, A::R(5), var(kPrevDelta));
    as.Op(VmMov, A::R(6), A::R(5));
    as.Op(VmSub, A::R(6), var(kD1));
    as.Op(VmMov, var(kD2), A::R(6));
    as.Op(VmMov, var(kD1), A::R(5));
    // prediction = (8 prev + K1 D1 + K2 D2 + K3 D3) >> 3, low byte (slot 0 adds nothing)
    as.Op(VmMov, A::R(5), var(kPrev));
    as.Op(VmShl, A::R(5), A::Imm(3));
    as.Op(VmMov, A::R(0), A::R(3));
    as.Bind(weights);
    as.Op(VmMov, A::R(6), A::Mem(0, 4));
    as.Op(VmMul, A::R(6), A::Mem(0));
    as.Op(VmAdd, A::R(5), A::R(6));
    as.Op(VmAdd, A::R(0), A::Imm(8));
    as.OpB(VmCmp, A::R(0), low(kSums));
    as.Jump(VmJb, weights);
    as.Op(VmShr, A::R(5), A::Imm(3));
    as.Op(VmMovzx, A::R(5), A::R(5));
    // the sample
    as.Op(VmMovzx, A::R(6), A::Mem(1));
    as.Op(VmInc, A::R(1));
    as.Op(VmSub, A::R(5), A::R(6));
    as.OpB(VmMov, A::Mem(2), A::R(5));
    as.Op(VmMov, A::R(6), A::R(5));
    as.Op(VmSub, A::R(6), var(kPrev));
    as.Op(VmMovsx, A::R(6), A::R(6));
    as.Op(VmMov, var(kPrevDelta), A::R(6));
    as.Op(VmMov, var(kPrev), A::R(5));
    // error sums of the coded byte times 8 against each delta of either sign
    as.Op(VmMovsx, A::R(5), A::Mem(1, 0xFFFFFFFF));
    as.Op(VmShl, A::R(5), A::Imm(3));
    as.Op(VmMov, A::R(0), A::R(3));
    as.Bind(sums);
    as.Op(VmMov, A::R(6), A::R(5));
    as.Op(VmSub, A::R(6), A::Mem(0));
    as.Jump(VmJns, abs1);
    as.Op(VmNeg, A::R(6));
    as.Bind(abs1);
    as.Op(VmAdd, A::Mem(0, kSums), A::R(6));
    as.Op(VmMov, A::R(6), A::R(5));
    as.Op(VmAdd, A::R(6), A::Mem(0));
    as.Jump(VmJns, abs2);
    as.Op(VmNeg, A::R(6));
    as.Bind(abs2);
    as.Op(VmAdd, A::Mem(0, kSums + 4), A::R(6));
    as.Op(VmAdd, A::R(0), A::Imm(8));
    as.OpB(VmCmp, A::R(0), low(kSums));
    as.Jump(VmJb, sums);
    // every 32nd sample, from the first: follow the smallest sum (the earliest on a tie),
    // clearing the sums on the way
    as.Op(VmMov, A::R(6), var(kCount));
    as.Op(VmInc, var(kCount));
    as.Op(VmAnd, A::R(6), A::Imm(31));
    as.Jump(VmJnz, next);
    as.Op(VmMov, A::R(6), A::Imm(0xFFFFFFFF));  // R0 is at the first sum already
    as.Bind(minimum);
    as.Op(VmCmp, A::R(6), A::Mem(0));
    as.Jump(VmJbe, keep);
    as.Op(VmMov, A::R(6), A::Mem(0));
    as.Op(VmMov, A::R(5), A::R(0));
    as.Bind(keep);
    as.Op(VmMov, A::Mem(0), A::Imm(0));
    as.Op(VmAdd, A::R(0), A::Imm(4));
    as.OpB(VmCmp, A::R(0), low(kSumsEnd));
    as.Jump(VmJb, minimum);
    // The first sum of a delta lowers its weight, the second raises it; weights stay
    // within -17..16.
    as.Op(VmMov, A::R(6), A::R(5));
    as.Op(VmShr, A::R(6), A::Imm(1));
    as.Op(VmAnd, A::R(6), A::Imm(2));
    as.Op(VmDec, A::R(6));
    as.Op(VmAnd, A::R(5), A::Imm(0xFFFFFFFB));
    as.Op(VmAdd, A::R(6), A::Mem(5, 0xFFFFFFE4));
    as.Op(VmMov, A::R(0), A::R(6));
    as.Op(VmAdd, A::R(0), A::Imm(17));
    as.Op(VmCmp, A::R(0), A::Imm(33));
    as.Jump(VmJa, next);
    as.Op(VmMov, A::Mem(5, 0xFFFFFFE4), A::R(6));
    as.Bind(next);
    as.Op(VmAdd, A::R(2), A::R(7));
    as.Jump(VmJmp, sample);
    as.Bind(laneEnd);
    as.Op(VmInc, var(kLane));
    as.Jump(VmJmp, lane);
}

const StandardFilterSignature* Signature(StandardFilter kind) {
    for (const StandardFilterSignature& s : kStandardFilters) {
        if (s.kind == kind) return &s;
    }
    return nullptr;
}

}  // namespace

std::vector<uint8_t> FitCode(const BitWriter& bits, size_t freeBit, uint32_t length, uint32_t crc) {
    const uint64_t bitCount = bits.BitCount();
    if (length == 0 || 1 + (bitCount + 7) / 8 > length || freeBit + 32 > bitCount) return {};
    std::vector<uint8_t> base = PackCode(bits, length);
    // Flips one of the 32 free bits in the packed code; the check byte flips with it.
    auto flip = [freeBit](std::vector<uint8_t>& code, uint32_t k) {
        size_t bit = 8 + freeBit + k;
        uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
        code[bit / 8] ^= mask;
        code[0] ^= mask;
    };
    auto isSet = [freeBit](const std::vector<uint8_t>& code, uint32_t k) {
        size_t bit = 8 + freeBit + k;
        return (code[bit / 8] & (0x80 >> (bit % 8))) != 0;
    };
    for (uint32_t k = 0; k < 32; k++)
        if (isSet(base, k)) flip(base, k);
    uint32_t baseCrc = Crc32(base.data(), base.size());

    // CRC-32 is affine in the message bits, so each free bit flips a fixed set of CRC bits
    // (a bit of the check byte flips with it). Solve for the set that reaches `crc`.
    uint32_t basis[32] = {}, combo[32] = {};
    for (uint32_t k = 0; k < 32; k++) {
        std::vector<uint8_t> flipped = base;
        flip(flipped, k);
        uint32_t v = Crc32(flipped.data(), flipped.size()) ^ baseCrc;
        uint32_t c = 1u << k;
        for (int b = 31; b >= 0 && v != 0; b--) {
            if (((v >> b) & 1) == 0) continue;
            if (basis[b] == 0) {
                basis[b] = v;
                combo[b] = c;
                v = 0;
            } else {
                v ^= basis[b];
                c ^= combo[b];
            }
        }
    }
    uint32_t target = crc ^ baseCrc, choice = 0;
    for (int b = 31; b >= 0; b--) {
        if (((target >> b) & 1) == 0) continue;
        if (basis[b] == 0) return {};
        target ^= basis[b];
        choice ^= combo[b];
    }
    for (uint32_t k = 0; k < 32; k++)
        if ((choice >> k) & 1) flip(base, k);
    return base;
}

std::vector<uint8_t> StandardFilterCode(StandardFilter kind) {
    A as;
    as.SetStaticData(std::vector<uint8_t>(kFreeBytes, 0));
    switch (kind) {
        case StandardE8:
        case StandardE8E9:
            X86Program(as, kind == StandardE8E9);
            break;
        case StandardDelta:
            DeltaProgram(as);
            break;
        case StandardRgb:
            RgbProgram(as);
            break;
        case StandardAudio:
            AudioProgram(as);
            break;
        default:
            return {};
    }
    const StandardFilterSignature* signature = Signature(kind);
    size_t freeBit = 0;
    BitWriter bits = as.Bits(&freeBit);
    return FitCode(bits, freeBit, signature->codeLength, signature->codeCrc);
}

uint32_t FilterRecordRegisters(StandardFilter kind, uint32_t blockLength, uint32_t param0,
                               uint32_t param1, uint32_t values[7]) {
    for (int i = 0; i < 7; i++) values[i] = 0;
    switch (kind) {
        case StandardDelta:
            values[0] = param0;
            values[2] = 2 * blockLength;
            values[5] = blockLength;
            return (1u << 0) | (1u << 2) | (1u << 5);
        case StandardAudio:
            values[0] = param0;
            return 1u << 0;
        case StandardRgb:
            values[0] = param0;
            values[1] = param1;
            return (1u << 0) | (1u << 1);
        default:
            return 0;
    }
}
