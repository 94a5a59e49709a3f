// Text for the Windows installer, which reads its message table in the system's ANSI code
// page: the single-byte Windows code pages zubmake converts to.
#pragma once

#include <cstdint>
#include <string>

namespace zubmake {

bool KnownCodePage(unsigned number);
// "1250 (Central European), 1251 (Cyrillic), ..." for messages.
std::string KnownCodePages();
// The byte that stands for `c` in the code page; false when the code page has none.
bool ToCodePage(char32_t c, unsigned codePage, uint8_t& out);

}  // namespace zubmake
