#pragma once

// One whole run: start-up, the main dialog, the Setup pass, clean-up. Ends the process.
[[noreturn]] void RunInstaller();
