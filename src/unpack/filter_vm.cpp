#include "unpack/filter_vm.h"

#include <bit>
#include <cstring>

#include "common/byte_order.h"
#include "platform/system.h"
#include "unpack/bit_reader.h"
#include "unpack/standard_filters.h"

// Registers, immediates and memory are all read and written through byte pointers in the
// machine's own little-endian order.
static_assert(std::endian::native == std::endian::little,
              "the filter machine assumes a little-endian host");

namespace {

// Reads the bits of a program's code, most significant first. Only the first
// kVmMaxCodeRead bytes are looked at; bits past them read as zeros, so a reader that runs
// past the code never leaves its buffer.
class CodeReader {
  public:
    CodeReader(const uint8_t* code, uint32_t size)
        : code_(code), limit_(size < kVmMaxCodeRead ? size : kVmMaxCodeRead) {}

    // Sixteen bits that start inside a byte can touch three bytes, so 24 are gathered and the
    // surplus shifted out: at bit position 3, five bits drop off the right and the mask removes
    // the three already used.
    uint32_t GetBits16() const {
        uint32_t v = (ByteAt(bytePos_) << 16) | (ByteAt(bytePos_ + 1) << 8) | ByteAt(bytePos_ + 2);
        return (v >> (8 - bitPos_)) & 0xFFFF;
    }
    void SkipBits(uint32_t n) {
        n += bitPos_;
        bytePos_ += n >> 3;
        bitPos_ = n & 7;
    }
    uint32_t ReadBits(uint32_t n) {
        uint32_t v = GetBits16() >> (16 - n);
        SkipBits(n);
        return v;
    }
    uint32_t ReadNumber() { return ReadNumberFrom(*this); }
    uint32_t BytePos() const { return bytePos_; }

  private:
    uint32_t ByteAt(uint32_t pos) const { return pos < limit_ ? code_[pos] : 0; }

    const uint8_t* code_;
    uint32_t limit_;
    uint32_t bytePos_ = 0;
    uint32_t bitPos_ = 0;
};

// Operand count (bits 0..1) and whether byte mode may be chosen (bit 2) of opcodes 0..39.
constexpr uint8_t kOpcodeShape[40] = {
    2 | 4, 2 | 4, 2 | 4, 2 | 4, 1,     1,     1 | 4, 1 | 4,  // MOV CMP ADD SUB JZ JNZ INC DEC
    1,     2 | 4, 2 | 4, 2 | 4, 2 | 4, 1,     1,     1,      // JMP XOR AND OR TEST JS JNS JB
    1,     1,     1,     1,     1,     1,     0,     1 | 4,  // JBE JA JAE PUSH POP CALL RET NOT
    2 | 4, 2 | 4, 2 | 4, 1 | 4, 0,     0,     0,     0,  // SHL SHR SAR NEG PUSHA POPA PUSHF POPF
    2,     2,     2 | 4, 2 | 4, 2 | 4, 2 | 4, 2 | 4, 0,  // MOVZX MOVSX XCHG MUL DIV ADC SBB NOP
};

// Lists the opcodes whose immediate operand Prepare must turn into a command index. VmRet is
// absent because it has no operand and takes its target from the stack.
bool IsJump(uint32_t opcode) {
    switch (opcode) {
        case VmJz:
        case VmJnz:
        case VmJmp:
        case VmJs:
        case VmJns:
        case VmJb:
        case VmJbe:
        case VmJa:
        case VmJae:
        case VmCall:
            return true;
        default:
            return false;
    }
}

// The leading bits choose the form: 1 is a register, 00 an immediate, 010 memory at a register,
// 0110 memory at a register plus a base, and 0111 memory at a fixed address. For example, 1011 is
// register 3 and uses up 4 bits.
void ReadOperand(CodeReader& reader, bool byteMode, FilterOperand& op) {
    uint32_t v = reader.GetBits16();
    if (v & 0x8000) {
        op.kind = OperandRegister;
        op.reg = (v >> 12) & 7;
        reader.SkipBits(4);
    } else if ((v & 0xC000) == 0) {
        op.kind = OperandImmediate;
        if (byteMode) {
            // The 8 value bits follow the 2-bit prefix directly, hence 10 bits in total.
            op.value = (v >> 6) & 0xFF;
            reader.SkipBits(10);
        } else {
            reader.SkipBits(2);
            op.value = reader.ReadNumber();
        }
    } else if ((v & 0x2000) == 0) {
        op.kind = OperandMemory;
        op.reg = (v >> 10) & 7;
        op.base = 0;
        reader.SkipBits(6);
    } else if ((v & 0x1000) == 0) {
        op.kind = OperandMemory;
        op.reg = (v >> 9) & 7;
        reader.SkipBits(7);
        op.base = reader.ReadNumber();
    } else {
        op.kind = OperandMemory;
        // Execute keeps this register slot at zero, so a fixed address goes through the same
        // register-plus-base sum as the other memory forms.
        op.reg = kVmNoRegister;
        reader.SkipBits(4);
        op.base = reader.ReadNumber();
    }
}

constexpr FilterCommand kReturnCommand = {
    VmRet, false, {OperandNone, 0, 0, 0}, {OperandNone, 0, 0, 0}};

// The sign flag occupies the same bit as the sign in the result, so masking is enough. Carry comes
// out clear.
inline uint32_t ZeroSign(uint32_t r) {
    return r == 0 ? kVmZero : (r & kVmSign);
}
// Flags of a subtraction A - B = r; `borrowIn` counts equal values as a borrow.
inline uint32_t SubFlags(uint32_t r, uint32_t a, bool borrowIn) {
    if (r == 0) return kVmZero;
    // For 3 - 5 the result 0xFFFFFFFE is above 3, which shows the borrow. With a borrow coming in,
    // 5 - 0xFFFFFFFF - 1 gives 5 again, so equality must count as well.
    return ((r > a || (borrowIn && r == a)) ? kVmCarry : 0) | (r & kVmSign);
}
inline uint32_t AddFlags(uint32_t r, uint32_t a, bool carryIn) {
    if (r == 0) return kVmZero;
    // A wrapped sum is smaller than its first term: 0xFFFFFFFF + 2 gives 1. With a carry coming
    // in, adding 0xFFFFFFFF + 1 returns the first term itself, hence the equality test.
    return ((r < a || (carryIn && r == a)) ? kVmCarry : 0) | (r & kVmSign);
}

}  // namespace

FilterVm::~FilterVm() {
    Release(memory_);
}

void FilterVm::EnsureMemory() {
    if (memory_ != nullptr) return;
    // The four spare bytes keep a 32-bit access that begins at the last address inside the
    // allocation.
    memory_ = static_cast<uint8_t*>(Allocate(kVmMemorySize + 4));
    if (memory_ == nullptr) StopNoMemory();
    memset(memory_, 0, kVmMemorySize + 4);
}

// Does not allocate, so EnsureMemory must have run first. A block too long for the space after the
// offset is cut short, and one already in place is left alone.
void FilterVm::SetMemory(uint32_t offset, const uint8_t* bytes, uint32_t n) {
    if (offset >= kVmMemorySize || n == 0 || bytes == memory_ + offset) return;
    if (n > kVmMemorySize - offset) n = kVmMemorySize - offset;
    // The source may itself lie in the machine's memory and overlap the target, which memcpy does
    // not allow.
    memmove(memory_ + offset, bytes, n);
}

void FilterVm::Prepare(const uint8_t* code, uint32_t size, FilterProgram& program,
                       bool recognizeStandard) {
    program.commands.Reset();
    program.staticData.Reset();
    program.commandCount = 0;

    uint8_t check = 0;
    // The first byte must equal the XOR of the rest: 03 01 02 passes because 1 ^ 2 = 3. Code that
    // fails, or is empty, ends up as a lone return command, a program that does nothing.
    for (uint32_t i = 1; i < size; i++) check ^= code[i];
    if (size > 0 && check == code[0]) {
        StandardFilter kind = recognizeStandard ? IdentifyStandardFilter(code, size) : StandardNone;
        if (kind != StandardNone) {
            // The kind travels in the value of the first operand, where Interpret picks it up for
            // RunStandardFilter.
            FilterCommand builtin = {
                VmBuiltin, false, {OperandNone, 0, kind, 0}, {OperandNone, 0, 0, 0}};
            program.commands.Push(builtin);
        } else {
            CodeReader reader(code, size);
            // Steps over the check byte.
            reader.SkipBits(8);
            if (reader.ReadBits(1)) {
                // The count is stored less one. The position test stops the loop when the code
                // ends before the promised bytes do.
                uint32_t n = reader.ReadNumber() + 1;
                for (uint32_t i = 0; i < n && reader.BytePos() < size; i++) {
                    program.staticData.Push(static_cast<uint8_t>(reader.ReadBits(8)));
                }
            }
            while (reader.BytePos() < size) {
                FilterCommand command = {};
                uint32_t v = reader.GetBits16();
                uint32_t opcode;
                // A leading 0 means a 4-bit opcode, 0 to 7. A leading 1 means 6 bits, 32 to 63,
                // which less 24 gives 8 to 39. Either way the opcode stays within the 40 entries
                // of the shape table.
                if ((v & 0x8000) == 0) {
                    opcode = v >> 12;
                    reader.SkipBits(4);
                } else {
                    opcode = (v >> 10) - 24;
                    reader.SkipBits(6);
                }
                command.opcode = static_cast<FilterOpcode>(opcode);
                uint8_t shape = kOpcodeShape[opcode];
                // Opcodes without a byte form carry no mode bit, so reading one here would shift
                // everything that follows.
                if (shape & 4) command.byteMode = reader.ReadBits(1) != 0;
                uint32_t operands = shape & 3;
                if (operands >= 1) ReadOperand(reader, command.byteMode, command.op1);
                if (operands == 2) ReadOperand(reader, command.byteMode, command.op2);
                if (operands == 1 && command.op1.kind == OperandImmediate && IsJump(opcode)) {
                    // Short relative forms for nearby targets, an absolute index otherwise.
                    int32_t d = static_cast<int32_t>(command.op1.value);
                    // At command 100, a value of 3 leads to 103, 10 to 94, 30 to 122 and 200 to
                    // 36, while 300 means command 44 wherever it stands. A backward jump past the
                    // start wraps to a huge index, which Interpret takes as leaving the list.
                    uint32_t here = program.commandCount;
                    uint32_t target;
                    if (d >= 256)
                        target = static_cast<uint32_t>(d - 256);
                    else if (d >= 136)
                        target = here + static_cast<uint32_t>(d - 264);
                    else if (d >= 16)
                        target = here + static_cast<uint32_t>(d - 8);
                    else if (d >= 8)
                        target = here + static_cast<uint32_t>(d - 16);
                    else
                        target = here + static_cast<uint32_t>(d);
                    command.op1.value = target;
                }
                program.commands.Push(command);
                program.commandCount++;
            }
        }
    }
    // Added on every path, so the list is never empty and Execute has a first command to overwrite
    // when a run gets out of hand.
    program.commands.Push(kReturnCommand);
    // Until here the count served as the index of the command being decoded; now it takes in the
    // return and any built-in command as well.
    program.commandCount = static_cast<uint32_t>(program.commands.Size());
}

bool FilterVm::Execute(FilterProgram& program) {
    EnsureMemory();
    for (int i = 0; i < kVmInitRegisters; i++) registers_[i] = program.initRegisters[i];
    uint32_t globalSize = static_cast<uint32_t>(program.globalData.Size());
    if (globalSize > kVmGlobalAreaSize) globalSize = kVmGlobalAreaSize;
    if (globalSize > 0) memcpy(memory_ + kVmGlobalAddress, program.globalData.Data(), globalSize);
    const DynArray<uint8_t>& statics =
        program.sharedStatic != nullptr ? *program.sharedStatic : program.staticData;
    uint32_t staticSize = static_cast<uint32_t>(statics.Size());
    if (staticSize > kVmGlobalAreaSize - globalSize) staticSize = kVmGlobalAreaSize - globalSize;
    if (staticSize > 0) {
        memcpy(memory_ + kVmGlobalAddress + globalSize, statics.Data(), staticSize);
    }
    registers_[7] = kVmMemorySize;
    registers_[kVmNoRegister] = 0;
    flags_ = 0;

    FilterProgram& owner = program.shared != nullptr ? *program.shared : program;
    uint32_t count = program.commandCount;
    if (count > owner.commands.Size()) count = static_cast<uint32_t>(owner.commands.Size());
    bool finished = true;
    stopped_ = false;
    lastRunSteps_ = 0;
    // In stretches of at most kVmPumpSteps, each ending at a transfer of control once its
    // steps are used up, so that the run's own budget still ends it at the same command.
    int64_t runLeft = stepBudget_;
    uint32_t ip = 0;
    while (count > 0) {
        int64_t stretch = runLeft < kVmPumpSteps ? runLeft : kVmPumpSteps;
        if (static_cast<uint64_t>(stretch) > allowance_) stretch = static_cast<int64_t>(allowance_);
        int64_t left = stretch;
        bool ended = Interpret(owner.commands.Data(), count, ip, left);
        uint64_t used = static_cast<uint64_t>(stretch - left);
        lastRunSteps_ += used;
        runLeft -= static_cast<int64_t>(used);
        allowance_ = used < allowance_ ? allowance_ - used : 0;
        if (ended) break;
        if (runLeft <= 0) {
            // A runaway definition ends at once from now on.
            owner.commands[0] = kReturnCommand;
            finished = false;
            break;
        }
        if (allowance_ == 0 || (pump_ != nullptr && !pump_->Pump())) {
            stopped_ = true;
            finished = false;
            break;
        }
    }

    uint32_t start = LoadLe32(memory_ + kVmGlobalAddress + kVmGlobalOutputStart) & kVmMemoryMask;
    uint32_t size = LoadLe32(memory_ + kVmGlobalAddress + kVmGlobalOutputSize) & kVmMemoryMask;
    if (start + size >= kVmMemorySize) start = size = 0;
    program.outputStart = start;
    program.outputSize = size;
    return finished;
}

bool FilterVm::Interpret(FilterCommand* commands, uint32_t count, uint32_t& ipInOut,
                         int64_t& steps) {
    uint8_t* const mem = memory_;
    uint32_t* const r = registers_;
    auto place = [&](FilterOperand& op) -> uint8_t* {
        switch (op.kind) {
            case OperandRegister:
                return reinterpret_cast<uint8_t*>(&r[op.reg]);
            case OperandMemory:
                return mem + ((r[op.reg] + op.base) & kVmMemoryMask);
            default:
                return reinterpret_cast<uint8_t*>(&op.value);
        }
    };
    auto get = [](const uint8_t* p, bool byteMode) -> uint32_t {
        return byteMode ? *p : LoadLe32(p);
    };
    auto put = [](uint8_t* p, uint32_t v, bool byteMode) {
        if (byteMode)
            *p = static_cast<uint8_t>(v);
        else
            StoreLe32(p, v);
    };
    auto stack = [&](uint32_t address) { return mem + (address & kVmMemoryMask); };

    int64_t stepsLeft = steps;
    uint32_t ip = ipInOut;
    // Every way out leaves what is left of the steps behind.
    auto leave = [&](bool ended) {
        steps = stepsLeft;
        ipInOut = ip;
        return ended;
    };
    for (;;) {
        if (ip >= count) return leave(true);
        FilterCommand& c = commands[ip];
        stepsLeft--;
        uint32_t target;
        const bool bm = c.byteMode;
        switch (c.opcode) {
            case VmMov: {
                uint8_t* p1 = place(c.op1);
                put(p1, get(place(c.op2), bm), bm);
                ip++;
                continue;
            }
            case VmCmp: {
                uint32_t a = get(place(c.op1), bm);
                uint32_t res = a - get(place(c.op2), bm);
                flags_ = SubFlags(res, a, false);
                ip++;
                continue;
            }
            case VmAdd: {
                uint8_t* p1 = place(c.op1);
                uint32_t a = get(p1, bm);
                uint32_t res = a + get(place(c.op2), bm);
                flags_ = AddFlags(res, a, false);
                put(p1, res, bm);
                ip++;
                continue;
            }
            case VmSub: {
                uint8_t* p1 = place(c.op1);
                uint32_t a = get(p1, bm);
                uint32_t res = a - get(place(c.op2), bm);
                flags_ = SubFlags(res, a, false);
                put(p1, res, bm);
                ip++;
                continue;
            }
            case VmJz:
            case VmJnz:
            case VmJs:
            case VmJns:
            case VmJb:
            case VmJbe:
            case VmJa:
            case VmJae: {
                bool take;
                switch (c.opcode) {
                    case VmJz:
                        take = (flags_ & kVmZero) != 0;
                        break;
                    case VmJnz:
                        take = (flags_ & kVmZero) == 0;
                        break;
                    case VmJs:
                        take = (flags_ & kVmSign) != 0;
                        break;
                    case VmJns:
                        take = (flags_ & kVmSign) == 0;
                        break;
                    case VmJb:
                        take = (flags_ & kVmCarry) != 0;
                        break;
                    case VmJbe:
                        take = (flags_ & (kVmCarry | kVmZero)) != 0;
                        break;
                    case VmJa:
                        take = (flags_ & (kVmCarry | kVmZero)) == 0;
                        break;
                    default:
                        take = (flags_ & kVmCarry) == 0;
                        break;
                }
                if (!take) {
                    ip++;
                    continue;
                }
                target = get(place(c.op1), false);
                break;
            }
            case VmJmp:
                target = get(place(c.op1), false);
                break;
            case VmInc:
            case VmDec: {
                uint8_t* p1 = place(c.op1);
                uint32_t res = get(p1, bm) + (c.opcode == VmInc ? 1 : 0xFFFFFFFFu);
                flags_ = ZeroSign(res);
                put(p1, res, bm);
                ip++;
                continue;
            }
            case VmXor:
            case VmAnd:
            case VmOr:
            case VmTest: {
                uint8_t* p1 = place(c.op1);
                uint32_t a = get(p1, bm);
                uint32_t b = get(place(c.op2), bm);
                uint32_t res = c.opcode == VmXor ? (a ^ b) : c.opcode == VmOr ? (a | b) : (a & b);
                flags_ = ZeroSign(res);
                if (c.opcode != VmTest) put(p1, res, bm);
                ip++;
                continue;
            }
            case VmPush: {
                uint32_t a = get(place(c.op1), false);
                r[7] -= 4;
                StoreLe32(stack(r[7]), a);
                ip++;
                continue;
            }
            case VmPop: {
                uint8_t* p1 = place(c.op1);
                StoreLe32(p1, LoadLe32(stack(r[7])));
                r[7] += 4;
                ip++;
                continue;
            }
            case VmCall: {
                target = get(place(c.op1), false);
                r[7] -= 4;
                StoreLe32(stack(r[7]), ip + 1);
                break;
            }
            case VmRet:
                if (r[7] >= kVmMemorySize) return leave(true);
                target = LoadLe32(stack(r[7]));
                r[7] += 4;
                break;
            case VmNot: {
                uint8_t* p1 = place(c.op1);
                put(p1, ~get(p1, bm), bm);
                ip++;
                continue;
            }
            case VmShl:
            case VmShr:
            case VmSar: {
                uint8_t* p1 = place(c.op1);
                uint32_t a = get(p1, bm);
                uint32_t b = get(place(c.op2), bm);
                uint32_t shift = b & 31;
                uint32_t before = (b - 1) & 31;
                uint32_t res, carry;
                if (c.opcode == VmShl) {
                    res = a << shift;
                    carry = (a << before) >> 31;
                } else {
                    res = c.opcode == VmShr
                              ? a >> shift
                              : static_cast<uint32_t>(static_cast<int32_t>(a) >> shift);
                    carry = (a >> before) & 1;
                }
                flags_ = (carry ? kVmCarry : 0) | ZeroSign(res);
                put(p1, res, bm);
                ip++;
                continue;
            }
            case VmNeg: {
                uint8_t* p1 = place(c.op1);
                uint32_t res = 0 - get(p1, bm);
                flags_ = res == 0 ? kVmZero : (kVmCarry | (res & kVmSign));
                put(p1, res, bm);
                ip++;
                continue;
            }
            case VmPusha: {
                uint32_t sp = r[7];
                for (int i = 0; i < 8; i++) StoreLe32(stack(sp - 4 * (i + 1)), r[i]);
                r[7] = sp - 32;
                ip++;
                continue;
            }
            case VmPopa: {
                uint32_t sp = r[7];
                for (int i = 0; i < 8; i++) r[7 - i] = LoadLe32(stack(sp + 4 * i));
                ip++;
                continue;
            }
            case VmPushf:
                r[7] -= 4;
                StoreLe32(stack(r[7]), flags_);
                ip++;
                continue;
            case VmPopf:
                flags_ = LoadLe32(stack(r[7]));
                r[7] += 4;
                ip++;
                continue;
            case VmMovzx:
            case VmMovsx: {
                uint8_t* p1 = place(c.op1);
                uint8_t byte = *place(c.op2);
                uint32_t v =
                    c.opcode == VmMovzx
                        ? byte
                        : static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(byte)));
                StoreLe32(p1, v);
                ip++;
                continue;
            }
            case VmXchg: {
                uint8_t* p1 = place(c.op1);
                uint8_t* p2 = place(c.op2);
                uint32_t a = get(p1, bm);
                uint32_t b = get(p2, bm);
                put(p1, b, bm);
                put(p2, a, bm);
                ip++;
                continue;
            }
            case VmMul: {
                uint8_t* p1 = place(c.op1);
                put(p1, get(p1, bm) * get(place(c.op2), bm), bm);
                ip++;
                continue;
            }
            case VmDiv: {
                uint8_t* p1 = place(c.op1);
                uint32_t b = get(place(c.op2), bm);
                if (b != 0) put(p1, get(p1, bm) / b, bm);
                ip++;
                continue;
            }
            case VmAdc:
            case VmSbb: {
                uint8_t* p1 = place(c.op1);
                uint32_t a = get(p1, bm);
                uint32_t b = get(place(c.op2), bm);
                bool carry = (flags_ & kVmCarry) != 0;
                uint32_t res;
                if (c.opcode == VmAdc) {
                    res = a + b + carry;
                    flags_ = AddFlags(res, a, carry);
                } else {
                    res = a - b - carry;
                    flags_ = SubFlags(res, a, carry);
                }
                put(p1, res, bm);
                ip++;
                continue;
            }
            case VmBuiltin:
                // Its work counts as a step per byte of the block, as far as it takes one.
                if (r[4] < kVmGlobalAddress) stepsLeft -= r[4];
                RunStandardFilter(c.op1.value, mem, r);
                ip++;
                continue;
            default:  // NOP
                ip++;
                continue;
        }
        // A transfer of control: leaving the list ends the run, an exhausted budget fails it.
        if (target >= count) return leave(true);
        ip = target;
        if (stepsLeft <= 0) return leave(false);
    }
}
