// The installer's check of its own file against the record the builder left in it: the
// length it wrote and their CRC-32. Runs before the script is read.
#pragma once

enum SelfCheckResult : int {
    SelfCheckNone,  // the record is empty: nothing to check against
    SelfCheckIntact,
    SelfCheckDamaged,
};

// Reads the file at `path` once and compares it with the record. A line tells the user
// what is going on once the check has taken a second.
SelfCheckResult CheckOwnFile(const char* path);

// The second, independent look at the check, made where the run would read its script and
// install: a run whose record is filled goes on only when the check left its seal, so that
// a single changed bit in the check's own code, which may skip the first test of its result,
// does not let the run install; a run that reaches this without the seal reports the damage
// and ends.
void StopUnlessSelfChecked();

// The message that the installer at `path` is damaged, shown as a box or a terminal line.
void ReportDamagedInstaller(const char* path);
