#include "code_page.h"

#include "code_page_tables.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace zubmake {

bool KnownCodePage(unsigned number) {
    for (const auto& table : kCodePages)
        if (table.number == number) return true;
    return false;
}

std::string KnownCodePages() {
    std::string list;
    for (const auto& table : kCodePages) {
        if (!list.empty()) list += ", ";
        list += std::to_string(table.number) + " (" + table.name + ")";
    }
    return list;
}

bool ToCodePage(char32_t c, unsigned codePage, uint8_t& out) {
    if (c < 0x80) {
        out = static_cast<uint8_t>(c);
        return true;
    }
#ifdef _WIN32
    // The system's own tables, the ones the installer's conversions use.
    wchar_t wide[2];
    int units = 1;
    if (c >= 0x10000) {
        wide[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
        wide[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        units = 2;
    } else {
        wide[0] = static_cast<wchar_t>(c);
    }
    char bytes[8];
    BOOL defaulted = FALSE;
    int n = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide, units, bytes, sizeof(bytes),
                                nullptr, &defaulted);
    if (n != 1 || defaulted) return false;
    out = static_cast<uint8_t>(bytes[0]);
    return true;
#else
    for (const auto& table : kCodePages) {
        if (table.number != codePage) continue;
        for (int i = 0; i < 128; ++i) {
            if (table.upper[i] != 0 && table.upper[i] == c) {
                out = static_cast<uint8_t>(0x80 + i);
                return true;
            }
        }
    }
    return false;
#endif
}

}  // namespace zubmake
