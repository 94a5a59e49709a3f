#include "front/win32/system_modules.h"

// Known to every system that has SetDefaultDllDirectories; older headers lack the name.
#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

namespace {
// Whether LoadLibraryExA understands LOAD_LIBRARY_SEARCH_SYSTEM32 here.
bool gSearchFlags = false;
}  // namespace

void RestrictLibrarySearch() {
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (setDefault != nullptr && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) gSearchFlags = true;
    // Older systems: at least the current folder leaves the search order.
    SetDllDirectoryA("");
}

HMODULE LoadSystemModule(const char* name) {
    if (gSearchFlags) return LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    char path[MAX_PATH + 32];
    UINT length = GetSystemDirectoryA(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    lstrcatA(path, "\\");
    lstrcatA(path, name);
    return LoadLibraryA(path);
}

namespace {
// What the linker's delay-import tables describe for one library (all addresses relative
// to the image).
struct DelayedLibrary {
    DWORD attributes;
    DWORD name;
    DWORD module;
    DWORD addresses;
    DWORD names;
    DWORD boundAddresses;
    DWORD unloadAddresses;
    DWORD timeStamp;
};
}  // namespace

extern "C" IMAGE_DOS_HEADER __ImageBase;

// The libraries a silent installation never calls (dialogs, the shell, COM) are loaded at
// their first call instead of at start-up, which under some systems costs megabytes of
// memory for nothing. The first call of each function comes here through its delay-import
// thunk: the library is loaded from the system folder, the function looked up and put in
// its slot for every later call. These libraries are part of every system.
extern "C" FARPROC WINAPI __delayLoadHelper2(const DelayedLibrary* library, FARPROC* slot) {
    char* base = reinterpret_cast<char*>(&__ImageBase);
    auto* module = reinterpret_cast<HMODULE*>(base + library->module);
    if (*module == nullptr) *module = LoadSystemModule(base + library->name);
    auto* names = reinterpret_cast<uintptr_t*>(base + library->names);
    uintptr_t entry = names[slot - reinterpret_cast<FARPROC*>(base + library->addresses)];
    // An entry with the top bit set names its function by number.
    const char* name = static_cast<intptr_t>(entry) < 0
                           ? reinterpret_cast<const char*>(entry & 0xFFFF)
                           : reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + entry)->Name;
    *slot = GetProcAddress(*module, name);
    return *slot;
}
