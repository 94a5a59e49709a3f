// Character sets: ANSI and OEM code pages, UTF-16, its little-endian byte form, UTF-8,
// and double-byte-aware scanning of narrow strings.
#pragma once

#include "platform/base.h"

// Builds the lead-byte table of the ANSI code page. Called first thing at start-up.
void BuildDbcsTable();
// Replaces the table, so that double-byte scanning can be exercised on any machine.
// With leadBytes null the code page is single-byte.
void SetDbcsTable(const bool* leadBytes256);
bool IsMultiByteCodePage();
bool IsDbcsLeadByte(unsigned char c);

// Start of the character after the one at p.
const char* DbcsNext(const char* p);
inline char* DbcsNext(char* p) {
    return const_cast<char*>(DbcsNext(static_cast<const char*>(p)));
}
// First / last single-byte character equal to c, skipping double-byte characters; or null.
const char* DbcsFindChar(const char* s, char c);
const char* DbcsFindLastChar(const char* s, char c);
inline char* DbcsFindChar(char* s, char c) {
    return const_cast<char*>(DbcsFindChar(static_cast<const char*>(s), c));
}
inline char* DbcsFindLastChar(char* s, char c) {
    return const_cast<char*>(DbcsFindLastChar(static_cast<const char*>(s), c));
}

// Capacities count destination units, terminator included. A result that does not fit
// is cut and terminated; the flag tells whether the whole text was converted.
bool AnsiToWide(const char* src, WChar* dest, int capacity);
bool WideToAnsi(const WChar* src, char* dest, int capacity);

// Each unit as two bytes, low byte first, through the terminator or maxUnits units.
void Utf16ToLeBytes(const WChar* src, uint8_t* dest, size_t maxUnits);
// The reverse: byte pairs to units, through a zero unit or maxUnits units.
void LeBytesToUtf16(const uint8_t* src, WChar* dest, size_t maxUnits);
// UTF-8 to UTF-16; stops at the first invalid sequence or when dest is full, and always
// leaves a terminated result.
void Utf8ToWide(const char* src, WChar* dest, int capacity);

// Upper case of one character of the OEM code page.
char OemUpperChar(char c);
// Upper case of one byte of the ANSI code page, as the system's single-character form gives it.
char AnsiUpperChar(char c);
// Whole-string OEM <-> ANSI conversions (dest may be src).
void OemToAnsi(const char* src, char* dest);
void AnsiToOem(const char* src, char* dest);
// OEM to ANSI into one process-wide buffer, cut to 1023 bytes; each call overwrites the last.
const char* OemToAnsiShared(const char* src);

bool IsPlainAscii(const char* name);
bool IsPlainAscii(const WChar* name);
