#pragma once

#include "shell/self_check.h"

// One whole run: start-up, the main dialog, the Setup pass, clean-up. Ends the process.
[[noreturn]] void RunInstaller();

// Only the check of the installer's own file (the terminal's --check): says when it is
// damaged, installs nothing.
SelfCheckResult CheckInstallerOnly();
