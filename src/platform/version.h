// The release of the installer stub and its tools, as --version reports it.
#pragma once

#define ZUBSFX_VERSION "1.0"
