// What precedes the archive in an installer: the stub program, then optionally the
// message table that translates its texts.
#pragma once

#include <optional>
#include <string>

#include "host_files.h"

namespace zubmake {

// The table as it goes into the installer: checked, and ended by a zero byte so that it
// stops before the archive.
std::string LoadMessageTable(const fs::path& path);

// Stub bytes followed by the table; throws ToolError when the installer could not find
// its table or its archive behind this stub.
std::string BuildInstallerPrefix(const fs::path& stub, const std::optional<fs::path>& messages);

}  // namespace zubmake
