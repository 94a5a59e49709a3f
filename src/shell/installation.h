// The installation steps the main dialog runs.
#pragma once

// Reads the archive comment of the program's own file into the session's script.
void ReadScript();

// Creates every folder of the path and makes it the current folder; false when it cannot
// be entered.
bool EnterDestination(const char* folder);

// Extracts the whole archive of the program's own file into the current folder.
void RunExtraction();

// The end-of-run summary's text for the recorded exit code.
const char* SummaryText();
