// The message list and progress as the core uses them: what the run tells the user, counted
// in the session, on whatever front end is set.
#pragma once

#include "platform/base.h"

void AddInfoLine(const char* text);
// No format: only counts an error line; empty format: nothing; else formats, appends the
// line emphasised and counts it.
void AddErrorLine(const char* format, ...);
// "Extracting %s" or "Skipping %s", one pumped message; false once the run is cancelled.
bool AnnounceFile(const char* name, bool skipping);
void ShowProgress(int64_t total, int64_t processed);
int ProgressPercent(int64_t processed, int64_t total);
void PumpMessage();
void FinishAfterStop();
