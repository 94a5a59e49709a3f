// The well-known filter programs, run as native code when a program's code is recognised
// by its length and CRC-32. They read the block at memory offset 0 and use the registers as
// the filter machine set them up: R4 the data length, R6 the low 32 bits of the position of
// the block in the unpacked stream, R0 and R1 the record's parameters.
#pragma once

#include <cstdint>

enum StandardFilter : uint32_t {
    StandardNone = 0,
    StandardE8 = 1,
    StandardE8E9 = 2,
    StandardItanium = 3,
    StandardRgb = 4,
    StandardAudio = 5,
    StandardDelta = 6,
    StandardCaseEscape = 7,
};

struct StandardFilterSignature {
    StandardFilter kind;
    uint32_t codeLength;
    uint32_t codeCrc;
};
// The recognised programs, in the order they are looked up.
extern const StandardFilterSignature kStandardFilters[7];

// Above these lengths a filter leaves memory as it is (the byte filters only set the output
// start).
constexpr uint32_t kAddressFilterLimit = 0x3C000;
constexpr uint32_t kByteFilterLimit = 0x1E000;

// The kind of a program's code, or StandardNone.
StandardFilter IdentifyStandardFilter(const uint8_t* code, uint32_t size);

// Runs filter `kind` on the machine memory (kVmMemorySize bytes plus 4 spare) with the
// registers R0..R7. Unknown kinds do nothing. No read or write leaves the memory, whatever
// the register values.
void RunStandardFilter(uint32_t kind, uint8_t* memory, const uint32_t registers[8]);
