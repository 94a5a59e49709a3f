// Helpers shared by the Windows implementation.
#pragma once

#include <windows.h>

// The system headers name these after their own calls; here they are ours.
#undef OemToAnsi
#undef AnsiToOem

#include "platform/base.h"
#include "platform/system.h"

inline const wchar_t* W(const WChar* s) {
    return reinterpret_cast<const wchar_t*>(s);
}
inline wchar_t* W(WChar* s) {
    return reinterpret_cast<wchar_t*>(s);
}

// The name rule: the wide call on NT when a wide name is there, else the ANSI call.
inline bool UseWideName(const WChar* nameW) {
    return WinNtVersion() != 0 && nameW != nullptr && *nameW != 0;
}

inline FILETIME ToFileTimeStruct(FileTime t) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(t);
    ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
    return ft;
}

inline FileTime FromFileTimeStruct(const FILETIME& ft) {
    return (static_cast<FileTime>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
