// Taking path names apart and making archived names safe. Both the backslash and the
// slash separate components; narrow paths are scanned character by character.
#pragma once

#include "platform/base.h"

inline bool IsSeparator(int c) {
    return c == '\\' || c == '/';
}
inline bool IsDriveColon(int c) {
    return c == ':';
}

// The separator this system's own paths use.
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

const char* NameStart(const char* path);
const WChar* NameStartW(const WChar* path);
inline char* NameStart(char* path) {
    return const_cast<char*>(NameStart(static_cast<const char*>(path)));
}
inline WChar* NameStartW(WChar* path) {
    return const_cast<WChar*>(NameStartW(static_cast<const WChar*>(path)));
}
const char* LastCharStart(const char* s);
// The last '.' of the name part, or null.
const char* ExtensionStart(const char* name);
bool HasExtension(const char* name, const char* ext);
bool HasWildcards(const char* name, const WChar* nameW);
// dest = everything before the name part, with the final separator.
void CopyDirectoryPart(const char* path, char* dest);
void CutNameFromPath(char* path);
bool IsDriveLetterPath(const char* path);
void PathRoot(const char* path, char* dest);
// Slashes to backslashes in src itself (dest null), or in a copy in dest (size units).
char* SlashesToBackslashes(char* src, char* dest, size_t size);
// The number after the last ';' of name (or of nameW when that is 0); with cut, both names
// end at their last ';'.
uint32_t SplitVersionSuffix(char* name, WChar* nameW, bool cut);
// The last digit of the number that counts volumes.
char* VolumeNumberPart(char* name);
// Makes an archived path relative and free of parent references. Returns a pointer into
// path; with dest the result is also copied there (cut to 1023 units).
const char* SafeRelativePath(const char* path, char* dest);
const WChar* SafeRelativePathW(const WChar* path, WChar* dest);
bool IsValidFileName(const char* name);
void FixFileName(char* name, bool strict);
