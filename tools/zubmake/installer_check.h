// The record an installer carries about its own file (common/integrity_record.h): filled
// in once the first file of an installer is written, and checked by `zubmake test`.
#pragma once

#include <cstdint>
#include <string>

#include "host_files.h"

namespace zubmake {

// Where the stub's empty record stands in `prefix` (the stub's bytes, perhaps followed by
// its message table); std::string::npos when the stub has none. Throws ToolError when the
// stub holds the record's tag more than once, or a record already filled in.
size_t FindIntegrityRecord(const std::string& prefix);

// Fills in the record of the installer at `path`, whose file begins with `prefix`: the
// length of the file and the CRC-32 of its bytes. Nothing when the stub has no record.
void SealInstaller(const fs::path& path, const std::string& prefix);

enum class InstallerCheck { NotInstaller, NoRecord, Intact, Damaged };

// Checks an installer against its record as the installer itself does at start-up;
// `why` says what is wrong when it is damaged. NotInstaller also for a file that cannot
// be opened: the archive reader reports that.
InstallerCheck CheckInstallerRecord(const fs::path& path, std::string& why);

}  // namespace zubmake
