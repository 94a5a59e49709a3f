// The program's own small string runtime: terminated narrow strings (ANSI code page,
// possibly double-byte) and terminated UTF-16 strings.
#pragma once

#include <cstdarg>

#include "platform/base.h"

// Length before the terminator.
size_t StrLen(const char* s);
size_t StrLen(const WChar* s);

// First / last unit equal to c, or null; the terminator is never found.
const char* FindChar(const char* s, char c);
const WChar* FindChar(const WChar* s, WChar c);
const char* FindLastChar(const char* s, char c);
const WChar* FindLastChar(const WChar* s, WChar c);
// First unit of s that occurs in set, or null.
const char* FindAnyOf(const char* s, const char* set);
const WChar* FindAnyOf(const WChar* s, const WChar* set);

void CopyString(char* dest, const char* src);
void CopyString(WChar* dest, const WChar* src);
// Copies at most n units, stopping after the terminator. At the limit the result is not
// terminated; the caller terminates it.
void CopyStringN(char* dest, const char* src, size_t n);
void CopyStringN(WChar* dest, const WChar* src, size_t n);
void AppendString(char* dest, const char* src);
void AppendString(WChar* dest, const WChar* src);
// Copies src into a buffer of `size` units, cut to size - 1 and always terminated.
void CopyTruncated(char* dest, const char* src, size_t size);
void CopyTruncated(WChar* dest, const WChar* src, size_t size);
// For paths, which are never cut: copies src into a buffer of `size` units when it fits
// whole; otherwise dest becomes empty and the result is false.
bool CopyWhole(char* dest, const char* src, size_t size);
// Appends src to dest (a buffer of `size` units) when the whole result fits; otherwise
// dest stays as it was and the result is false.
bool AppendWhole(char* dest, const char* src, size_t size);

// True when the strings are the same unit for unit (case counts).
bool StringsEqual(const char* a, const char* b);
bool StringsEqual(const WChar* a, const WChar* b);
// True when their first n units are the same, or they end together within them.
bool StringsEqualUpTo(const char* a, const char* b, size_t n);
bool StringsEqualUpTo(const WChar* a, const WChar* b, size_t n);
int EqualBytes(const void* a, const void* b, size_t n);

// Case-insensitive comparison in the user's locale; 0 when equal.
int EqualIgnoreCase(const char* a, const char* b);
int EqualIgnoreCaseN(const char* a, const char* b, size_t n);

inline bool IsDigit(int c) {
    return c >= '0' && c <= '9';
}

// Value of the leading decimal digits; 0 when there are none.
uint32_t ParseDecimal(const char* s);
uint32_t ParseDecimal(const WChar* s);

// Formats into dest (at least 1024 bytes); the result holds at most 1023 characters.
// Returns its length.
int FormatText(char* dest, const char* format, ...);
int FormatTextV(char* dest, const char* format, va_list args);
// Formats into dest, a buffer of `size` bytes: the result is cut to size - 1 characters
// (and never more than 1023) and always terminated. Returns its length.
int FormatTextTruncated(char* dest, size_t size, const char* format, ...);
int FormatTextTruncatedV(char* dest, size_t size, const char* format, va_list args);
