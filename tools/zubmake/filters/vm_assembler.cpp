#include "vm_assembler.h"

#include <cstdlib>

namespace {

// Operand count (bits 0..1) and byte-mode bit (bit 2) of opcodes 0..39.
constexpr uint8_t kShape[40] = {
    6, 6, 6, 6, 1, 1, 5, 5, 1, 6, 6, 6, 6, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 0, 5, 6, 6, 6, 5, 0, 0, 0, 0, 2, 2, 6, 6, 6, 6, 6, 0,
};

void Put(std::vector<bool>& bits, uint32_t value, int count) {
    for (int i = count - 1; i >= 0; i--) bits.push_back(((value >> i) & 1) != 0);
}

void WriteOperand(std::vector<bool>& bits, const VmAssembler::Operand& op, bool byteMode) {
    switch (op.kind) {
        case OperandRegister:
            Put(bits, 8 | op.reg, 4);
            break;
        case OperandImmediate:
            Put(bits, 0, 2);
            if (byteMode)
                Put(bits, op.value & 0xFF, 8);
            else
                WriteVmNumber(bits, op.value);
            break;
        case OperandMemory:
            if (op.reg == kVmNoRegister) {
                Put(bits, 7, 4);
                WriteVmNumber(bits, op.base);
            } else if (op.base == 0) {
                Put(bits, 2, 3);
                Put(bits, op.reg, 3);
            } else {
                Put(bits, 6, 4);
                Put(bits, op.reg, 3);
                WriteVmNumber(bits, op.base);
            }
            break;
        case OperandNone:
            // Stands for an immediate 0 where the command needs an operand.
            Put(bits, 0, 2);
            if (byteMode)
                Put(bits, 0, 8);
            else
                WriteVmNumber(bits, 0);
            break;
    }
}

// The immediate that makes a jump at `here` land on `target`.
uint32_t JumpImmediate(uint32_t here, uint32_t target) {
    int64_t offset = static_cast<int64_t>(target) - here;
    if (offset >= 0 && offset <= 7) return static_cast<uint32_t>(offset);
    if (offset >= -8 && offset <= -1) return static_cast<uint32_t>(offset + 16);
    if (offset >= 8 && offset <= 127) return static_cast<uint32_t>(offset + 8);
    if (offset >= -128 && offset <= -9) return static_cast<uint32_t>(offset + 264);
    if (offset >= -256 && offset < -128) return static_cast<uint32_t>(offset);
    return target + 256;
}

}  // namespace

void WriteVmNumber(std::vector<bool>& bits, uint32_t value) {
    if (value < 16) {
        Put(bits, 0, 2);
        Put(bits, value, 4);
    } else if (value < 256) {
        Put(bits, 1, 2);
        Put(bits, value, 8);
    } else if (value >= 0xFFFFFF00u) {
        Put(bits, 1, 2);
        Put(bits, 0, 4);
        Put(bits, value & 0xFF, 8);
    } else if (value < 0x10000) {
        Put(bits, 2, 2);
        Put(bits, value, 16);
    } else {
        Put(bits, 3, 2);
        Put(bits, value, 32);
    }
}

VmAssembler::Label VmAssembler::NewLabel() {
    labels_.push_back(-1);
    return static_cast<Label>(labels_.size() - 1);
}

void VmAssembler::Bind(Label label) {
    labels_[label] = static_cast<int>(commands_.size());
}

void VmAssembler::Add(FilterOpcode opcode, bool byteMode, Operand a, Operand b) {
    commands_.push_back({opcode, byteMode, a, b, -1, false});
}

void VmAssembler::Jump(FilterOpcode opcode, Label label) {
    commands_.push_back({opcode, false, {}, {}, label, false});
}

void VmAssembler::JumpTo(FilterOpcode opcode, uint32_t index) {
    uint32_t here = static_cast<uint32_t>(commands_.size());
    commands_.push_back({opcode, false, Imm(JumpImmediate(here, index)), {}, -1, true});
}

void VmAssembler::JumpRaw(FilterOpcode opcode, uint32_t d) {
    commands_.push_back({opcode, false, Imm(d), {}, -1, true});
}

std::vector<bool> VmAssembler::Bits(size_t* staticBit) const {
    std::vector<bool> bits;
    if (staticData_.empty()) {
        bits.push_back(false);
    } else {
        bits.push_back(true);
        WriteVmNumber(bits, static_cast<uint32_t>(staticData_.size() - 1));
        if (staticBit != nullptr) *staticBit = bits.size();
        for (uint8_t b : staticData_) Put(bits, b, 8);
    }
    for (size_t i = 0; i < commands_.size(); i++) {
        const Command& c = commands_[i];
        if (c.opcode < 8)
            Put(bits, c.opcode, 4);
        else
            Put(bits, c.opcode + 24, 6);
        uint8_t shape = c.opcode < 40 ? kShape[c.opcode] : 0;
        if (shape & 4) bits.push_back(c.byteMode);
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

std::vector<uint8_t> PackCode(const std::vector<bool>& bits, size_t totalBytes) {
    size_t size = 1 + (bits.size() + 7) / 8;
    if (totalBytes > size) size = totalBytes;
    std::vector<uint8_t> code(size, 0);
    for (size_t i = 0; i < bits.size(); i++) {
        if (bits[i]) code[1 + i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    }
    uint8_t check = 0;
    for (size_t i = 1; i < size; i++) check ^= code[i];
    code[0] = check;
    return code;
}
