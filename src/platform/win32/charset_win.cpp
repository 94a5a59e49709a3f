#include "platform/charset.h"
#include "platform/strings.h"
#include "platform/win32/win_util.h"

void BuildDbcsTable() {
    CPINFO info;
    bool multi = GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1;
    bool lead[256];
    for (int i = 0; i < 256; ++i) lead[i] = IsDBCSLeadByte(static_cast<BYTE>(i)) != 0;
    // A single-byte code page passes null instead of a table without lead bytes.
    SetDbcsTable(multi ? lead : nullptr);
}

bool AnsiToWide(const char* src, WChar* dest, int capacity) {
    if (capacity <= 0) return false;
    // Length -1 converts the terminator too, so capacity must have room for it.
    if (MultiByteToWideChar(CP_ACP, 0, src, -1, W(dest), capacity) != 0) return true;
    dest[capacity - 1] = 0;
    return false;
}

bool WideToAnsi(const WChar* src, char* dest, int capacity) {
    if (capacity <= 0) return false;
    if (WideCharToMultiByte(CP_ACP, 0, W(src), -1, dest, capacity, nullptr, nullptr) != 0)
        return true;
    dest[capacity - 1] = 0;
    return false;
}

// The upper-casing call works on ANSI characters, so the byte goes OEM to ANSI, is raised, and
// goes back.
char OemUpperChar(char c) {
    char ansi = c;
    OemToCharBuffA(&c, &ansi, 1);
    // The single-character form of CharUpperA: the character in the pointer's low word.
    auto upper = reinterpret_cast<uintptr_t>(
        CharUpperA(reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<BYTE>(ansi)))));
    char up = static_cast<char>(upper & 0xFF);
    char oem = up;
    CharToOemBuffA(&up, &oem, 1);
    return oem;
}

char AnsiUpperChar(char c) {
    auto upper = reinterpret_cast<uintptr_t>(
        CharUpperA(reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<BYTE>(c)))));
    return static_cast<char>(upper & 0xFF);
}

void OemToAnsi(const char* src, char* dest) {
    OemToCharA(src, dest);
}
void AnsiToOem(const char* src, char* dest) {
    CharToOemA(src, dest);
}

int EqualIgnoreCase(const char* a, const char* b) {
    // The call returns 1, 2 or 3 for less, equal or greater, so 0 here means equal; its failure
    // value 0 comes out as -2.
    return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, -1, b, -1) - 2;
}

int EqualIgnoreCaseN(const char* a, const char* b, size_t n) {
    // Never past a terminator: a shorter string is compared as it stands.
    int lenA = 0, lenB = 0;
    while (static_cast<size_t>(lenA) < n && a[lenA]) ++lenA;
    while (static_cast<size_t>(lenB) < n && b[lenB]) ++lenB;
    // With n = 3, "ab" against "abcd" compares lengths 2 and 3 and is not equal.
    return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, lenA, b,
                          lenB) -
           2;
}

int FormatTextTruncatedV(char* dest, size_t size, const char* format, va_list args) {
    if (size == 0) return 0;
    // The system's formatter writes up to 1024 bytes, and some systems fill all of them
    // without a terminator: it writes into a roomier buffer of its own, and the result is
    // cut to the caller's buffer from there.
    char local[kPathBuffer + 64];
    int n = wvsprintfA(local, format, args);
    if (n < 0) n = 0;
    if (n > kPathBuffer - 1) n = kPathBuffer - 1;
    if (static_cast<size_t>(n) > size - 1) n = static_cast<int>(size - 1);
    for (int i = 0; i < n; ++i) dest[i] = local[i];
    dest[n] = 0;
    return n;
}
