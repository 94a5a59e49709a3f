// The test and extract commands: an archive or installer read back through the installer's
// own extraction, either checking every entry or writing it out.
#pragma once

#include "options.h"

namespace zubmake {

// Checks every entry's data against its CRC, writing nothing. Returns 0 when everything is
// intact, else the installer's exit code for what went wrong (3 for damaged data).
int TestArchive(const Options& options);

// Unpacks every entry into options.extractDir (made when missing) as the installer would.
// Returns the installer's exit code for the run.
int ExtractArchive(const Options& options);

// Whether `password` decodes the archive's entry named `entry` to its CRC: false only when
// the data came out wrong (a wrong password, or damage).
bool PasswordDecodesEntry(const Options& options, const std::string& entry, const char* password);

}  // namespace zubmake
