// The Linux installer's own options: the first arguments of its command line, before
// anything the script's programs receive.
#pragma once

#include <stddef.h>

struct ConsoleOptions {
    const char* target = nullptr;        // --target DIR
    const char* passwordFile = nullptr;  // --password-file FILE
    bool check = false;  // only check the installer's own file
    bool list = false;
    bool info = false;
    bool accept = false;
    bool noexec = false;
    bool quiet = false;
};

// Takes the options off the front of argv into `options`; `*first` receives the index of
// the first argument left for the script's programs. -1 when the run goes on, else the exit
// code the process ends with at once (--help and --version end with 0, a bad option with 2).
int ParseConsoleOptions(int argc, char** argv, ConsoleOptions* options, int* first);

// The first line of a password file, refused (with the reason on stderr) when others may
// read or write the file, when it cannot be read, or when the line does not fit `size`.
bool ReadPasswordFile(const char* path, char* out, size_t size);
