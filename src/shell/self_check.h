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

// The message that the installer at `path` is damaged, shown as a box or a terminal line.
void ReportDamagedInstaller(const char* path);
