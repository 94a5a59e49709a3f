// The main dialog's Install command, shared by every front end.
#pragma once

struct InstallSession;

// Enters the destination folder and runs the installation into it; afterwards, when error
// lines were written, the run is finished and the end-of-run summary is shown. A folder that
// cannot be entered is reported in a message box and gives exit code 1. False when the
// installation did not run.
bool RunInstallCommand(InstallSession& session, const char* folder);
