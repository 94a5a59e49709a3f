// The filter machine: a small 32-bit machine with eight registers, three flags and 256 KiB
// of memory that runs the filter programs of the packed stream over stretches of decoded
// data. Programs are turned into command lists once (Prepare) and run for every block they
// are attached to (Execute). Seven well-known programs are recognised by length and CRC-32
// and run as native code instead (standard_filters.h).
//
// How the LZ decoder drives it, per filter record:
//   EnsureMemory();                                  // first record creates the memory
//   Prepare(code, codeSize, definition->program);    // new definitions only
//   entry->program.ShareCommands(definition->program);
//   ...when the block is complete:
//   SetMemory(0, block, blockLength);                // or two pieces for a wrapped block
//   entry->program.initRegisters[6] = ...; global data bytes 0x24..0x2B = ...;
//   Execute(entry->program);
//   output = Memory() + entry->program.outputStart, entry->program.outputSize bytes.
// A definition whose run used up the step budget is disabled by Execute itself: the first
// command of the shared list becomes a return, so every later entry sharing it ends at once.
// Besides that budget of one run, the decoder gives the runs of a file a total allowance
// (SetStepAllowance) and a pump that a long run calls every kVmPumpSteps steps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dyn_array.h"

constexpr uint32_t kVmMemorySize = 0x40000;
constexpr uint32_t kVmMemoryMask = kVmMemorySize - 1;
// Where the program's global data (and after it the static data) is placed.
constexpr uint32_t kVmGlobalAddress = 0x3C000;
constexpr uint32_t kVmGlobalAreaSize = 0x2000;
// The fixed part of the global data: registers, block length, output, position, use count.
constexpr uint32_t kVmFixedGlobalSize = 0x40;
constexpr uint32_t kVmGlobalOutputSize = 0x1C;   // block length in, output size out
constexpr uint32_t kVmGlobalOutputStart = 0x20;  // 0 in, output start out
constexpr uint32_t kVmGlobalWrittenLow = 0x24;
constexpr uint32_t kVmGlobalWrittenHigh = 0x28;
constexpr uint32_t kVmGlobalExecCount = 0x2C;
constexpr uint32_t kVmStepBudget = 25000000;
// A run longer than this calls the pump between stretches of that many steps: a few
// milliseconds each, often enough for the window to stay alive and a cancel to be seen.
constexpr uint32_t kVmPumpSteps = 4000000;
// Only this much of a program's code is looked at by the command reader.
constexpr uint32_t kVmMaxCodeRead = 0x8000;
constexpr int kVmInitRegisters = 7;

enum FilterOpcode : uint8_t {
    VmMov,
    VmCmp,
    VmAdd,
    VmSub,
    VmJz,
    VmJnz,
    VmInc,
    VmDec,
    VmJmp,
    VmXor,
    VmAnd,
    VmOr,
    VmTest,
    VmJs,
    VmJns,
    VmJb,
    VmJbe,
    VmJa,
    VmJae,
    VmPush,
    VmPop,
    VmCall,
    VmRet,
    VmNot,
    VmShl,
    VmShr,
    VmSar,
    VmNeg,
    VmPusha,
    VmPopa,
    VmPushf,
    VmPopf,
    VmMovzx,
    VmMovsx,
    VmXchg,
    VmMul,
    VmDiv,
    VmAdc,
    VmSbb,
    VmNop,
    VmBuiltin,
};
constexpr int kVmOpcodeCount = 41;

// Flag bits of the machine.
constexpr uint32_t kVmCarry = 0x00000001;
constexpr uint32_t kVmZero = 0x00000002;
constexpr uint32_t kVmSign = 0x80000000;

enum FilterOperandKind : uint8_t { OperandNone, OperandRegister, OperandImmediate, OperandMemory };

// `reg` is the register number, or kVmNoRegister for a memory operand with a base only.
// An immediate (and an operand of kind none) lives in `value`: a command that writes to it
// changes the command for every later run of the same list.
struct FilterOperand {
    FilterOperandKind kind;
    uint8_t reg;
    uint32_t value;
    uint32_t base;
};
constexpr uint8_t kVmNoRegister = 8;

struct FilterCommand {
    FilterOpcode opcode;
    bool byteMode;
    FilterOperand op1;
    FilterOperand op2;
};

// A prepared program, either a definition's (Prepare fills `commands`) or a pending entry's
// (ShareCommands points it at the definition's list). Entries and definitions must not move
// in memory while a list is shared.
struct FilterProgram {
    DynArray<FilterCommand> commands;
    uint32_t commandCount = 0;
    FilterProgram* shared = nullptr;  // the definition whose list is used instead of our own
    uint32_t initRegisters[kVmInitRegisters] = {};
    DynArray<uint8_t> globalData;
    DynArray<uint8_t> staticData;
    // Static data used instead of our own when set: the definition's, shared by its entries.
    const DynArray<uint8_t>* sharedStatic = nullptr;
    uint32_t outputStart = 0;
    uint32_t outputSize = 0;

    // Runs with the definition's command list and count from now on.
    void ShareCommands(FilterProgram& definition) {
        shared = definition.shared != nullptr ? definition.shared : &definition;
        commandCount = definition.commandCount;
    }
};

// What a long run calls between its stretches of kVmPumpSteps steps.
class FilterPump {
  public:
    // False stops the run where it is.
    virtual bool Pump() = 0;

  protected:
    ~FilterPump() = default;
};

class FilterVm {
  public:
    FilterVm() = default;
    FilterVm(const FilterVm&) = delete;
    FilterVm& operator=(const FilterVm&) = delete;
    ~FilterVm();

    // Creates the memory on first use (the out-of-memory stop when that fails).
    void EnsureMemory();
    bool HasMemory() const { return memory_ != nullptr; }
    // The memory: kVmMemorySize bytes plus 4 spare ones. Null before EnsureMemory.
    uint8_t* Memory() { return memory_; }

    // Fills the program's own command list, count and static data from `size` code bytes.
    // With recognizeStandard off, the well-known programs are interpreted like any other
    // (for testing programs meant to match them).
    void Prepare(const uint8_t* code, uint32_t size, FilterProgram& program,
                 bool recognizeStandard = true);
    // Runs the program and sets its output start and size. False when the step budget ran
    // out (the list used has then been disabled) or the run was stopped (Stopped); the
    // output is set either way.
    bool Execute(FilterProgram& program);
    // Copies min(n, memory size - offset) bytes to `offset` unless they already lie there.
    void SetMemory(uint32_t offset, const uint8_t* bytes, uint32_t n);

    // Tests and fuzzing shorten the budget so that a looping program ends quickly.
    void SetStepBudget(uint32_t steps) { stepBudget_ = steps; }
    // The steps all later runs may take together; each run takes its steps off. A run that
    // finds none left at a transfer of control is stopped there; straight-line commands and
    // a standard filter may take it a little past 0, which leaves it at 0.
    void SetStepAllowance(uint64_t steps) { allowance_ = steps; }
    uint64_t StepAllowance() const { return allowance_; }
    // Called by long runs (null: none).
    void SetPump(FilterPump* pump) { pump_ = pump; }
    // Whether the last run was stopped, by the allowance or the pump, rather than finished
    // or ended by its own budget.
    bool Stopped() const { return stopped_; }
    // The steps the last run took: one per command, and for a standard filter the bytes it
    // works on besides.
    uint64_t LastRunSteps() const { return lastRunSteps_; }

    // The machine state after the last Execute, for tests.
    uint32_t Register(int n) const { return registers_[n]; }
    uint32_t Flags() const { return flags_; }

  private:
    // Interprets from command `ip` until the run ends (true) or a transfer of control finds
    // `steps` used up (false, with `ip` where to go on). `steps` is left at what was not used
    // (0 or less after a false).
    bool Interpret(FilterCommand* commands, uint32_t count, uint32_t& ip, int64_t& steps);

    uint8_t* memory_ = nullptr;
    // R0..R7, and an always-zero slot for memory operands without a register.
    uint32_t registers_[9] = {};
    uint32_t flags_ = 0;
    uint32_t stepBudget_ = kVmStepBudget;
    uint64_t allowance_ = UINT64_MAX;
    FilterPump* pump_ = nullptr;
    bool stopped_ = false;
    uint64_t lastRunSteps_ = 0;
};
