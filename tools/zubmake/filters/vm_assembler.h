// Writes programs for the filter machine: commands with register, immediate and memory
// operands, jumps to labels, optional static data, packed into the bit layout the machine
// reads. Jumps take the shortest form that reaches their label.
#pragma once

#include <cstdint>
#include <vector>

#include "bit_writer.h"
#include "unpack/filter_vm.h"

struct VmOperand {
    FilterOperandKind kind = OperandNone;
    uint8_t reg = 0;
    uint32_t value = 0;
    uint32_t base = 0;
};

class VmAssembler {
  public:
    using Operand = VmOperand;
    static Operand R(int n) { return {OperandRegister, static_cast<uint8_t>(n), 0, 0}; }
    static Operand Imm(uint32_t v) { return {OperandImmediate, 0, v, 0}; }
    static Operand Mem(int reg, uint32_t base = 0) {
        return {OperandMemory, static_cast<uint8_t>(reg), 0, base};
    }
    static Operand Abs(uint32_t address) { return {OperandMemory, kVmNoRegister, 0, address}; }

    using Label = int;
    Label NewLabel();
    // The label stands for the next command emitted (or the end of the program).
    void Bind(Label label);

    void Op(FilterOpcode opcode, Operand a = {}, Operand b = {}) { Add(opcode, false, a, b); }
    void OpB(FilterOpcode opcode, Operand a = {}, Operand b = {}) { Add(opcode, true, a, b); }
    // A jump or call to a label.
    void Jump(FilterOpcode opcode, Label label);
    // A jump or call to a fixed command index.
    void JumpTo(FilterOpcode opcode, uint32_t index);
    // A jump whose immediate is written exactly as given (no conversion).
    void JumpRaw(FilterOpcode opcode, uint32_t d);

    void SetStaticData(std::vector<uint8_t> data) { staticData_ = std::move(data); }
    size_t CommandCount() const { return commands_.size(); }

    // The bits after the check byte: static data flag (and data), then the commands.
    // `staticBit` is where the static data's first bit lies, for callers that tune it.
    BitWriter Bits(size_t* staticBit = nullptr) const;
    // Whole code: check byte, bits, zero padding to whole bytes.
    std::vector<uint8_t> Code() const;

  private:
    struct Command {
        FilterOpcode opcode;
        bool byteMode;
        Operand a, b;
        int label;     // jump target label, -1 when none
        bool rawJump;  // a, as written, is the immediate
    };
    void Add(FilterOpcode opcode, bool byteMode, Operand a, Operand b);

    std::vector<Command> commands_;
    std::vector<int> labels_;
    std::vector<uint8_t> staticData_;
};

// Packs bits, first bit into the top of the first byte, after a check byte that makes the
// XOR of all bytes zero.
std::vector<uint8_t> PackCode(const BitWriter& bits, size_t totalBytes = 0);
