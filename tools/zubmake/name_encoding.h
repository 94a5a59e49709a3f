// Archived names: the narrow name in the OEM code page, the packed Unicode form that rides
// behind it, and the UTF-8-only form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zubmake {

// The longest name the reader keeps, in UTF-16 units, and the longest name field it reads.
constexpr size_t kMaxNameUnits = 1023;
constexpr size_t kMaxNameFieldBytes = 4095;

// Strict UTF-8 <-> UTF-16 conversions; false for malformed input (lone surrogates too).
bool Utf8ToUtf16(const std::string& text, std::u16string& out);
bool Utf16ToUtf8(const std::u16string& text, std::string& out);

bool IsPlainAscii(const std::u16string& name);

// The narrow form of a name as this system's OEM code page writes it; characters the code
// page lacks come out as the system's replacement.
std::string NarrowOemName(const std::u16string& name);

// Encodes `wide` against the narrow bytes `narrow` in the packed form: a high byte, then
// groups of four two-bit operations with their operands. Picks the high byte and the
// operations that give the shortest result.
std::vector<uint8_t> EncodeUnicodeName(const std::string& narrow, const std::u16string& wide);

enum class NameForm { Packed, Utf8 };

struct NameField {
    std::vector<uint8_t> bytes;
    bool unicode = false;  // the UnicodeName flag
};

// The name field of a file header: the narrow name alone for plain ASCII names; otherwise
// the narrow name, a zero byte and the packed form (Packed), or the UTF-8 bytes (Utf8).
// Throws a ToolError for names the reader could not take back whole.
NameField MakeNameField(const std::u16string& name, NameForm form);

}  // namespace zubmake
