// The main dialog's work, shared by every front end: each supplies only its question.
#pragma once

#include <cstddef>

struct InstallSession;

// What a front end shows and asks before installing.
class InstallQuestions {
  public:
    // The descriptive text (the script's Text, HTML or plain) under the main caption.
    virtual void ShowText(const char* text) = 0;
    // The window the license pass runs for, whose caption `License` may set.
    virtual void* LicenseWindow() = 0;
    // Shows the license under its caption; true when the user accepts it.
    virtual bool AskLicense(const char* text) = 0;
    // The destination box's text (kept by the front end through the UI seam).
    virtual void DestinationText(char* folder, size_t size) = 0;
    // The Install button: the destination in `folder` (size bytes), changed there by the
    // user unless `locked`; false for Cancel.
    virtual bool AskDestination(char* folder, size_t size, bool locked) = 0;

  protected:
    ~InstallQuestions() = default;
};

// What the main dialog does before Install: reads the script and runs its early, display,
// license and temp passes, shows the text and the license unless silent, asks for the
// destination when the run is not silent, and runs the Install command into it. A Cancel,
// a declined license or TempMode question closes the dialog. True when the installation ran.
bool AskAndInstall(InstallQuestions& questions);

// Enters the destination folder and runs the installation into it; afterwards, when error
// lines were written, the run is finished and the end-of-run summary is shown. A folder that
// cannot be entered is reported in a message box and gives exit code 1. False when the
// installation did not run.
bool RunInstallCommand(InstallSession& session, const char* folder);
