// The release of the installer stub and its tools, as --version reports it.
#pragma once

#define ZUBSFX_VERSION "1.0"

// Every stub carries this text, so that the builder can tell a stub from any other program.
#define ZUBSFX_STUB_MARK "zubsfx stub " ZUBSFX_VERSION
