// A library that stands for one planted beside an installer: when any process loads it, it
// leaves the file named by ZUB_PLANTED_MARK behind.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    char mark[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("ZUB_PLANTED_MARK", mark, sizeof(mark));
    if (length == 0 || length >= sizeof(mark)) return TRUE;
    HANDLE file = CreateFileA(mark, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return TRUE;
}
