// The command line: the switch text handed on to started programs, and the silent switch.
#pragma once

#include <cstddef>

struct CommandLineInfo {
    char switchText[1024];
    bool silent;
};

void ParseCommandLine(const char* commandLine, CommandLineInfo* out);
