// The prompts as the core asks them: the answers-for-all, the remembered password and the
// cancel they record, on top of whatever front end shows them.
#pragma once

#include "platform/base.h"

// The password for an encrypted item into out (at most size - 1 characters). The user is
// asked once per run; a cancel sets cancelState to 1. False when there is no password.
bool AskPassword(char* out, size_t size, const char* fileName);

// The next volume of a set: its expected name in `name` (1024 bytes), receiving the one the
// user confirmed; false when the user gave up.
bool AskNextVolume(char* name);

// What to do with the existing file `name` (a 1024-byte buffer): writes 'Y', 'N', 'R' (the
// buffer then holds the new name) or 'C' into *answer; leaves it alone when no prompt could
// be shown.
void AskReplace(char* answer, char* name, uint32_t newSize, uint32_t newDosTime);
