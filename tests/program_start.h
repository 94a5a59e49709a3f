// Starting a program of this build (an installer, zubmake) from a test. The 32-bit build's
// programs run here through qemu-i386 (ZUB_TEST_EMULATOR): this machine cannot start 32-bit
// code itself, and the emulator's user mode does not follow an exec into another program.
#pragma once

#include <string>
#include <vector>

#ifdef _WIN32
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

// std::system through cmd.exe. Under wine, with many wine processes at once, starting cmd
// itself now and then fails (system returns -1 and sets errno); that is the machine, not the
// program the command runs, so the start is tried again. Any other result is the command's.
inline int RunShellCommand(const std::string& command) {
    int code = -1;
    for (int attempt = 0; attempt < 5; ++attempt) {
        errno = 0;
        code = std::system(command.c_str());
        if (code != -1 || errno == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(500 * (attempt + 1)));
    }
    return code;
}
#endif

#ifndef _WIN32
#include <unistd.h>

// Replaces this process with argv[0] run on argv. Returns only if that fails.
inline void ExecProgram(std::vector<std::string> argv) {
#ifdef ZUB_TEST_EMULATOR
    argv.insert(argv.begin(), ZUB_TEST_EMULATOR);
#endif
    std::vector<char*> raw;
    for (std::string& arg : argv) raw.push_back(arg.data());
    raw.push_back(nullptr);
    execv(raw[0], raw.data());
}
#endif

// How a shell command starts the program at `quotedPath` (already quoted for the shell).
inline std::string ShellStart(const std::string& quotedPath) {
#ifdef ZUB_TEST_EMULATOR
    return std::string("'") + ZUB_TEST_EMULATOR + "' " + quotedPath;
#else
    return quotedPath;
#endif
}
