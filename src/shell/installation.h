// The installation steps the main dialog runs.
#pragma once

// Creates every folder of the path and makes it the current folder; false when it cannot
// be entered.
bool EnterDestination(const char* folder);
