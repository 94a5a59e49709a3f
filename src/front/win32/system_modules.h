// Loading of system libraries by name without ever picking up a file planted beside the
// installer (an installer is often started from a download folder full of other files).
#pragma once

#include <windows.h>

// Restricts the library search of the process to the system folder when the system can.
// Runs first thing at start-up, before any library is loaded by name.
void RestrictLibrarySearch();

// Loads a library of the system folder; null when it is not there.
HMODULE LoadSystemModule(const char* name);
