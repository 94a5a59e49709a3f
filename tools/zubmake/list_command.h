// The list command: reads an archive back through the installer's own reader and prints
// its entries, one a line.
#pragma once

#include "options.h"

namespace zubmake {

// Returns the exit code: 0, or the code the reader recorded.
int ListArchive(const Options& options);

// The password of an archive being read: from the file or variable the options name, else
// typed on the terminal. False when none could be had or it does not fit `size`.
bool PasswordForReader(const Options& options, char* out, size_t size, const char* archiveName);

}  // namespace zubmake
