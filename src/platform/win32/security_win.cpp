/*
 * Switches on the process privileges for writing security data and applies security descriptors to
 * files. The outcome of the first privilege request is kept for the life of the process.
 */
#include "platform/security.h"
#include "platform/win32/win_util.h"

namespace {
bool gRequested = false;
bool gSecurityGranted = false;

bool EnablePrivilege(HANDLE token, const char* privilege) {
    TOKEN_PRIVILEGES request = {};
    request.PrivilegeCount = 1;
    request.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueA(nullptr, privilege, &request.Privileges[0].Luid)) return false;
    // The call succeeds even when the privilege was not held; only the last error tells.
    return AdjustTokenPrivileges(token, FALSE, &request, 0, nullptr, nullptr) &&
           GetLastError() == ERROR_SUCCESS;
}
}  // namespace

bool EnableBackupPrivileges() {
    // A failed attempt is remembered too and not repeated.
    if (gRequested) return gSecurityGranted;
    gRequested = true;
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token))
        return gSecurityGranted;
    gSecurityGranted = EnablePrivilege(token, "SeSecurityPrivilege");
    // This result is not reported: the return value speaks only for SeSecurityPrivilege, which
    // Windows demands for writing a SACL.
    EnablePrivilege(token, "SeRestorePrivilege");
    CloseHandle(token);
    return gSecurityGranted;
}

bool SetFileSecurityDescriptor(const char* name, const WChar* wideName, const uint8_t* descriptor,
                               bool withSacl) {
    SECURITY_INFORMATION info =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    // Without that privilege the whole call would fail, so the SACL is included only on request.
    if (withSacl) info |= SACL_SECURITY_INFORMATION;
    auto sd = const_cast<PSECURITY_DESCRIPTOR>(static_cast<const void*>(descriptor));
    if (wideName != nullptr && *wideName != 0) return SetFileSecurityW(W(wideName), info, sd) != 0;
    return SetFileSecurityA(name, info, sd) != 0;
}
