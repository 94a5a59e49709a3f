// Helpers of the prompts that the main dialog's Browse and tests use too.
#pragma once

#include "platform/base.h"

// The value in decimal with the user's digit grouping (out: at least 20 characters).
void FormatNumber(uint32_t value, char* out);

// The system's file chooser; `path` (1024 bytes) holds the starting name and receives the
// chosen file; `pattern` (may be null) becomes the first filter.
bool BrowseForVolume(void* owner, const char* title, char* path, const char* pattern);

// The system's folder browser over the main dialog; `out` (size bytes) receives the chosen
// folder.
bool BrowseForFolder(const char* title, char* out, size_t size);
