#include "platform/strings.h"

#include <cstring>

namespace {

template <typename C>
size_t LenT(const C* s) {
    const C* p = s;
    while (*p) ++p;
    return static_cast<size_t>(p - s);
}

template <typename C>
const C* FindCharT(const C* s, C c) {
    for (; *s; ++s)
        if (*s == c) return s;
    return nullptr;
}

template <typename C>
const C* FindLastCharT(const C* s, C c) {
    const C* found = nullptr;
    for (; *s; ++s)
        if (*s == c) found = s;
    return found;
}

template <typename C>
const C* FindAnyOfT(const C* s, const C* set) {
    for (; *s; ++s)
        if (FindCharT(set, *s)) return s;
    return nullptr;
}

template <typename C>
void CopyStringNT(C* dest, const C* src, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        dest[i] = src[i];
        // Tested after the copy, so a shorter source brings its terminator along; the rest of dest
        // stays untouched, with no zero padding.
        if (src[i] == 0) break;
    }
}

template <typename C>
void CopyTruncatedT(C* dest, const C* src, size_t size) {
    // With size 0 even the terminator written below would land outside the buffer.
    if (size == 0) return;
    size_t i = 0;
    // With size 4, "abcdef" stops at i = 3 and becomes "abc".
    for (; i + 1 < size && src[i]; ++i) dest[i] = src[i];
    dest[i] = 0;
}

template <typename C>
bool StringsEqualUpToT(const C* a, const C* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return false;
        if (a[i] == 0) return true;
    }
    return true;
}

template <typename C>
uint32_t ParseDecimalT(const C* s) {
    uint32_t value = 0;
    // "12a" gives 1, then 12, and stops at the letter; a sign or leading blank gives 0. Values
    // wrap at 32 bits: "4294967296" gives 0.
    for (; *s >= '0' && *s <= '9'; ++s) value = value * 10 + static_cast<uint32_t>(*s - '0');
    return value;
}

}  // namespace

size_t StrLen(const char* s) {
    return LenT(s);
}
size_t StrLen(const WChar* s) {
    return LenT(s);
}
const char* FindChar(const char* s, char c) {
    return FindCharT(s, c);
}
const WChar* FindChar(const WChar* s, WChar c) {
    return FindCharT(s, c);
}
const char* FindLastChar(const char* s, char c) {
    return FindLastCharT(s, c);
}
const WChar* FindLastChar(const WChar* s, WChar c) {
    return FindLastCharT(s, c);
}
const char* FindAnyOf(const char* s, const char* set) {
    return FindAnyOfT(s, set);
}
const WChar* FindAnyOf(const WChar* s, const WChar* set) {
    return FindAnyOfT(s, set);
}
void CopyString(char* dest, const char* src) {
    std::memcpy(dest, src, LenT(src) + 1);
}
void CopyString(WChar* dest, const WChar* src) {
    std::memcpy(dest, src, (LenT(src) + 1) * sizeof(WChar));
}
void CopyStringN(char* dest, const char* src, size_t n) {
    CopyStringNT(dest, src, n);
}
void CopyStringN(WChar* dest, const WChar* src, size_t n) {
    CopyStringNT(dest, src, n);
}
void AppendString(char* dest, const char* src) {
    CopyString(dest + LenT(dest), src);
}
void AppendString(WChar* dest, const WChar* src) {
    CopyString(dest + LenT(dest), src);
}
void CopyTruncated(char* dest, const char* src, size_t size) {
    CopyTruncatedT(dest, src, size);
}
void CopyTruncated(WChar* dest, const WChar* src, size_t size) {
    CopyTruncatedT(dest, src, size);
}
bool CopyWhole(char* dest, const char* src, size_t size) {
    if (size == 0) return false;
    dest[0] = 0;
    return AppendWhole(dest, src, size);
}
bool AppendWhole(char* dest, const char* src, size_t size) {
    size_t used = LenT(dest);
    size_t n = LenT(src);
    if (used + n >= size) return false;
    std::memcpy(dest + used, src, n + 1);
    return true;
}
bool StringsEqual(const char* a, const char* b) {
    return StringsEqualUpToT(a, b, SIZE_MAX);
}
bool StringsEqual(const WChar* a, const WChar* b) {
    return StringsEqualUpToT(a, b, SIZE_MAX);
}
bool StringsEqualUpTo(const char* a, const char* b, size_t n) {
    return StringsEqualUpToT(a, b, n);
}
bool StringsEqualUpTo(const WChar* a, const WChar* b, size_t n) {
    return StringsEqualUpToT(a, b, n);
}
int EqualBytes(const void* a, const void* b, size_t n) {
    return std::memcmp(a, b, n) != 0;
}
uint32_t ParseDecimal(const char* s) {
    return ParseDecimalT(s);
}
uint32_t ParseDecimal(const WChar* s) {
    return ParseDecimalT(s);
}

int FormatText(char* dest, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = FormatTextV(dest, format, args);
    va_end(args);
    return n;
}

int FormatTextV(char* dest, const char* format, va_list args) {
    return FormatTextTruncatedV(dest, kPathBuffer, format, args);
}

int FormatTextTruncated(char* dest, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = FormatTextTruncatedV(dest, size, format, args);
    va_end(args);
    return n;
}
