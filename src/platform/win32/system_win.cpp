#include "platform/strings.h"
#include "platform/win32/win_util.h"

int WinNtVersion() {
    // -1 means not asked yet; 0 is a real answer, so it cannot serve as the mark.
    static int version = -1;
    if (version < 0) {
        OSVERSIONINFOA info = {};
        info.dwOSVersionInfoSize = sizeof(info);
        version = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        if (GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT)
            version = static_cast<int>(info.dwMajorVersion);
#pragma GCC diagnostic pop
    }
    return version;
}

uint32_t TickCount() {
    return GetTickCount();
}

// Nothing to record, as Windows keeps the whole command line itself.
void SetProcessArguments(int, char**) {}

const char* const* ProcessArgumentWords() {
    return nullptr;
}

const char* ProcessCommandLine() {
    return GetCommandLineA();
}

bool ModuleFileName(char* dest, int size) {
    char buf[kPathBuffer];
    DWORD n = GetModuleFileNameA(nullptr, buf, kPathBuffer);
    // A full buffer means the name was cut: that would be another file.
    if (n == 0 || n >= kPathBuffer) {
        dest[0] = 0;
        return false;
    }
    buf[n] = 0;
    return CopyWhole(dest, buf, static_cast<size_t>(size));
}

void SetEnvironmentValue(const char* name, const char* value) {
    // A null value removes the variable.
    SetEnvironmentVariableA(name, value);
}

bool GetEnvironmentValue(const char* name, char* dest, int size) {
    char buf[4096];
    DWORD n = GetEnvironmentVariableA(name, buf, sizeof(buf));
    // A variable with an empty value also gives 0 and is reported like an unset one.
    if (n == 0 || n >= sizeof(buf)) {
        dest[0] = 0;
        return false;
    }
    CopyTruncated(dest, buf, static_cast<size_t>(size));
    return true;
}

void ExpandEnvironment(const char* src, char* dest, int size) {
    DWORD n = ExpandEnvironmentStringsA(src, dest, static_cast<DWORD>(size));
    // n counts the terminator, so n equal to size still fits. A text needing 300 bytes with size
    // 260 goes on to the heap copy below.
    if (n != 0 && n <= static_cast<DWORD>(size)) return;
    // Too long for the buffer: expanded in full elsewhere, then cut.
    dest[0] = 0;
    if (n == 0) return;
    auto* full = static_cast<char*>(Allocate(n));
    if (full == nullptr) return;
    if (ExpandEnvironmentStringsA(src, full, n) != 0)
        CopyTruncated(dest, full, static_cast<size_t>(size));
    Release(full);
}

bool SetCurrentFolder(const char* folder) {
    return SetCurrentDirectoryA(folder) != 0;
}

bool GetCurrentFolder(char* dest, int size) {
    char buf[kPathBuffer];
    DWORD n = GetCurrentDirectoryA(kPathBuffer, buf);
    if (n == 0 || n >= kPathBuffer) {
        dest[0] = 0;
        return false;
    }
    return CopyWhole(dest, buf, static_cast<size_t>(size));
}

uint32_t LastErrorCode() {
    // Read it right after the failing call, since later Windows calls may overwrite it.
    return GetLastError();
}
void SetLastErrorCode(uint32_t code) {
    SetLastError(code);
}
const char* SystemErrorReason(uint32_t) {
    return nullptr;
}

void EndProcess(int code) {
    ExitProcess(static_cast<UINT>(code));
}

void* Allocate(size_t size) {
    // The memory is not zeroed.
    return HeapAlloc(GetProcessHeap(), 0, size);
}

void* AllocateZeroed(size_t size) {
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
}

void* Reallocate(void* block, size_t size) {
    if (block == nullptr) return Allocate(size);
    // On failure the old block stays valid and still has to be released.
    return HeapReAlloc(GetProcessHeap(), 0, block, size);
}

void Release(void* block) {
    // Null is accepted, which the delete operators rely on.
    if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

bool HasDialogResource(const char* name) {
    return FindResourceA(GetModuleHandleA(nullptr), name, MAKEINTRESOURCEA(5) /* RT_DIALOG */) !=
           nullptr;
}

int LoadStringResource(int id, char* buf, int size) {
    // Text that is too long is cut and terminated by the call itself.
    int n = LoadStringA(GetModuleHandleA(nullptr), static_cast<UINT>(id), buf, size);
    if (n <= 0) {
        buf[0] = 0;
        return 0;
    }
    return n;
}
