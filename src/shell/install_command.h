// The main dialog's work, shared by every front end: each supplies only its question.
#pragma once

#include <cstddef>

struct InstallSession;

// What a front end asks before installing.
class InstallQuestions {
  public:
    // The destination: the proposed folder in `folder` (size bytes), changed there by the
    // user; false for Cancel.
    virtual bool AskDestination(char* folder, size_t size) = 0;

  protected:
    ~InstallQuestions() = default;
};

// Reads the script, proposes the current folder, asks for the destination unless the run is
// silent, and runs the Install command into it. A Cancel closes the dialog. True when the
// installation ran.
bool AskAndInstall(InstallQuestions& questions);

// Enters the destination folder and runs the installation into it; afterwards, when error
// lines were written, the run is finished and the end-of-run summary is shown. A folder that
// cannot be entered is reported in a message box and gives exit code 1. False when the
// installation did not run.
bool RunInstallCommand(InstallSession& session, const char* folder);
