/*
 * Holds the process's one session, zeroed at start and shared by reference.
 */
#include "run/install_session.h"

namespace {
InstallSession gSession;
}  // namespace

InstallSession& Session() {
    return gSession;
}
