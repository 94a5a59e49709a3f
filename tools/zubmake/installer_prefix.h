// What precedes the archive in an installer: the stub program, then optionally the
// message table that translates its texts.
#pragma once

#include <optional>
#include <string>

#include "host_files.h"

namespace zubmake {

// The table as it goes into the installer: in the code page given (0: as it is), checked,
// and ended by a zero byte so that it stops before the archive.
std::string LoadMessageTable(const fs::path& path, unsigned codePage);

// A Windows program begins with "MZ"; the Linux stub is an ELF file.
bool IsWindowsStub(const std::string& prefix);

// Stub bytes followed by the table; throws ToolError when the installer could not find
// its table or its archive behind this stub. A Windows stub reads its table in the ANSI
// code page, so a UTF-8 table goes in converted to `codePage`; the Linux stub reads UTF-8.
std::string BuildInstallerPrefix(const fs::path& stub, const std::optional<fs::path>& messages,
                                 unsigned codePage = 1252);

}  // namespace zubmake
