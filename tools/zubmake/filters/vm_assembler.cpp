/*
 * Collects commands for the filter machine and packs them into its bit-coded program format. Add
 * and the jump methods append commands, NewLabel and Bind manage jump targets by command index,
 * and Bits writes static data followed by the commands. Labels are resolved only in Bits, so each
 * one used must be bound by then. PackCode turns the bits into bytes and puts the check byte in
 * front.
 */
#include "vm_assembler.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Operand count (bits 0..1) and byte-mode bit (bit 2) of opcodes 0..39.
constexpr uint8_t kShape[40] = {
    6, 6, 6, 6, 1, 1, 5, 5, 1, 6, 6, 6, 6, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 0, 5, 6, 6, 6, 5, 0, 0, 0, 0, 2, 2, 6, 6, 6, 6, 6, 0,
};

void WriteOperand(BitWriter& bits, const VmAssembler::Operand& op, bool byteMode) {
    // The prefixes 1, 00, 010, 0110 and 0111 tell the operand forms apart. Byte mode shortens
    // immediates to 8 bits, but a memory base is still written as a full number.
    switch (op.kind) {
        case OperandRegister:
            bits.Put(8 | op.reg, 4);
            break;
        case OperandImmediate:
            bits.Put(0, 2);
            if (byteMode)
                bits.Put(op.value & 0xFF, 8);
            else
                PutNumber(bits, op.value);
            break;
        case OperandMemory:
            if (op.reg == kVmNoRegister) {
                bits.Put(7, 4);
                PutNumber(bits, op.base);
            } else if (op.base == 0) {
                bits.Put(2, 3);
                bits.Put(op.reg, 3);
            } else {
                bits.Put(6, 4);
                bits.Put(op.reg, 3);
                PutNumber(bits, op.base);
            }
            break;
        case OperandNone:
            // Stands for an immediate 0 where the command needs an operand.
            bits.Put(0, 2);
            if (byteMode)
                bits.Put(0, 8);
            else
                PutNumber(bits, 0);
            break;
    }
}

// The immediate that makes a jump at `here` land on `target`.
uint32_t JumpImmediate(uint32_t here, uint32_t target) {
    // Distances count commands, not bytes. Short ones are folded into 0..255: from command 10,
    // target 13 gives 3, target 5 gives 11 and target 30 gives 28; from 100, target 50 gives 214.
    // Far targets become absolute, so 500 from 10 gives 756.
    int64_t offset = static_cast<int64_t>(target) - here;
    if (offset >= 0 && offset <= 7) return static_cast<uint32_t>(offset);
    if (offset >= -8 && offset <= -1) return static_cast<uint32_t>(offset + 16);
    if (offset >= 8 && offset <= 127) return static_cast<uint32_t>(offset + 8);
    if (offset >= -128 && offset <= -9) return static_cast<uint32_t>(offset + 264);
    if (offset >= -256 && offset < -128) return static_cast<uint32_t>(offset);
    return target + 256;
}

}  // namespace

VmAssembler::Label VmAssembler::NewLabel() {
    // -1 marks a label as unbound until Bind gives it a command index.
    labels_.push_back(-1);
    return static_cast<Label>(labels_.size() - 1);
}

void VmAssembler::Bind(Label label) {
    // The label points at the next command to be added, so Bind goes before the Add it should lead
    // to.
    labels_[label] = static_cast<int>(commands_.size());
}

void VmAssembler::Add(FilterOpcode opcode, bool byteMode, Operand a, Operand b) {
    commands_.push_back({opcode, byteMode, a, b, -1, false});
}

void VmAssembler::Jump(FilterOpcode opcode, Label label) {
    commands_.push_back({opcode, false, {}, {}, label, false});
}

void VmAssembler::JumpTo(FilterOpcode opcode, uint32_t index) {
    // Taken before the push, so it is the jump's own index, the same base that Bits uses for
    // labels.
    uint32_t here = static_cast<uint32_t>(commands_.size());
    commands_.push_back({opcode, false, Imm(JumpImmediate(here, index)), {}, -1, true});
}

void VmAssembler::JumpRaw(FilterOpcode opcode, uint32_t d) {
    commands_.push_back({opcode, false, Imm(d), {}, -1, true});
}

BitWriter VmAssembler::Bits(size_t* staticBit) const {
    BitWriter bits;
    if (staticData_.empty()) {
        bits.Put(0, 1);
    } else {
        bits.Put(1, 1);
        // The size is stored less one, as the flag bit already covers the empty case.
        PutNumber(bits, static_cast<uint32_t>(staticData_.size() - 1));
        // This position counts from the bit after the check byte; without static data the caller's
        // variable is left unset.
        if (staticBit != nullptr) *staticBit = static_cast<size_t>(bits.BitCount());
        for (uint8_t b : staticData_) bits.Put(b, 8);
    }
    for (size_t i = 0; i < commands_.size(); i++) {
        const Command& c = commands_[i];
        // Opcodes below 8 take 4 bits with a leading 0. Longer ones start with a 1: opcode 8 is
        // written as 100000 and 39 as 111111.
        if (c.opcode < 8)
            bits.Put(c.opcode, 4);
        else
            bits.Put(c.opcode + 24, 6);
        uint8_t shape = c.opcode < 40 ? kShape[c.opcode] : 0;
        if (shape & 4) bits.Put(c.byteMode ? 1 : 0, 1);
        Operand a = c.a;
        if (c.label >= 0) {
            int target = labels_[c.label];
            if (target < 0) abort();  // a jump to a label never bound is a bug of the caller
            a = Imm(JumpImmediate(static_cast<uint32_t>(i), static_cast<uint32_t>(target)));
        }
        int operands = shape & 3;
        if (operands >= 1) WriteOperand(bits, a, c.byteMode);
        if (operands == 2) WriteOperand(bits, c.b, c.byteMode);
    }
    return bits;
}

std::vector<uint8_t> VmAssembler::Code() const {
    return PackCode(Bits());
}

std::vector<uint8_t> PackCode(const BitWriter& bits, size_t totalBytes) {
    std::vector<uint8_t> code = bits.Bytes();
    code.insert(code.begin(), 0);
    // A total smaller than the code is ignored rather than cutting it. The added zeros don't
    // change the XOR.
    if (totalBytes > code.size()) code.resize(totalBytes, 0);
    size_t size = code.size();
    uint8_t check = 0;
    for (size_t i = 1; i < size; i++) check ^= code[i];
    code[0] = check;
    return code;
}
