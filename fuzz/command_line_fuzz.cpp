// The command line is outside input: any bytes must parse without reading or writing
// past the switch text.
#include <cstdint>
#include <string>

#include "shell/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    CommandLineInfo info;
    ParseCommandLine(line.c_str(), &info);
    return 0;
}
