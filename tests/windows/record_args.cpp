// A console program for the tests: writes its arguments, each in brackets, and its
// current folder to the file named by ZUB_RECORD_FILE (after what is there when
// ZUB_RECORD_APPEND is set, so that several programs of one run leave one record each);
// sleeps ZUB_RECORD_SLEEP ms first and, given the window ZUB_RECORD_WINDOW, records whether
// it was visible meanwhile.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (const char* ms = std::getenv("ZUB_RECORD_SLEEP")) Sleep(std::atoi(ms));
    const char* out = std::getenv("ZUB_RECORD_FILE");
    if (out == nullptr) return 2;
    FILE* f = std::fopen(out, std::getenv("ZUB_RECORD_APPEND") ? "ab" : "wb");
    if (f == nullptr) return 3;
    for (int i = 1; i < argc; ++i) std::fprintf(f, "[%s]", argv[i]);
    if (const char* window = std::getenv("ZUB_RECORD_WINDOW")) {
        HWND hwnd =
            reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(window, nullptr, 10)));
        std::fprintf(f, IsWindowVisible(hwnd) ? "[visible]" : "[hidden]");
    }
    char folder[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, folder);
    std::fprintf(f, "\n%s", folder);
    if (std::getenv("ZUB_RECORD_APPEND")) std::fputc('\n', f);
    std::fclose(f);
    return 0;
}
