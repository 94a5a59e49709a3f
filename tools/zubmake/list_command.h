// The list command: reads an archive back through the installer's own reader and prints
// its entries, one a line.
#pragma once

#include "options.h"

namespace zubmake {

// Returns the exit code: 0, or the code the reader recorded.
int ListArchive(const Options& options);

}  // namespace zubmake
