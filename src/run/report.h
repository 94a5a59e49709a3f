// The message list and progress as the core uses them: what the run tells the user, counted
// in the session, on whatever front end is set.
#pragma once

#include "platform/base.h"

// Where the lines go while no front end is set: a program that reads archives without one
// (the builder's listing) still learns what the reader reports. Nothing by default.
class LineSink {
  public:
    virtual void Line(const char* text, bool emphasised) = 0;

  protected:
    ~LineSink() = default;
};
void SetLineSink(LineSink* sink);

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
