// There are no NTFS security descriptors here: nothing is requested or set.
#include "platform/security.h"

bool EnableBackupPrivileges() {
    return false;
}

bool SetFileSecurityDescriptor(const char*, const WChar*, const uint8_t*, bool) {
    return false;
}
