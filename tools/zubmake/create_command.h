// The create command: makes an archive, an installer or a set of volumes.
#pragma once

#include "options.h"

namespace zubmake {

// Returns the exit code; throws ToolError for anything that stops the work.
int CreateArchive(const Options& options);

}  // namespace zubmake
