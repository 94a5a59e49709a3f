// NTFS security descriptors and the privileges to restore them.
#pragma once

#include "platform/base.h"

// Asks once per process for the security and restore privileges; later calls return at
// once. True when the security privilege (needed for the SACL) was granted.
bool EnableBackupPrivileges();

// Sets a self-contained security descriptor on a file: owner, group and DACL, plus the SACL
// when withSacl is on. The wide name is used when given.
bool SetFileSecurityDescriptor(const char* name, const WChar* wideName, const uint8_t* descriptor,
                               bool withSacl);
