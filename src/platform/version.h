// The release of the installer stub and its tools, as --version reports it. The number
// itself is the project version of the top CMakeLists.txt.
#pragma once

#include "zubsfx_version.h"

// Every stub carries this text, so that the builder can tell a stub from any other program.
#define ZUBSFX_STUB_MARK "zubsfx stub " ZUBSFX_VERSION
