// The main dialog's sequence, written once for every front end: its initialisation up to
// the start of the installation (PrepareInstall) and its Install command
// (RunInstallCommand). Where the front ends differ, they differ in InstallQuestions.
#pragma once

#include <cstddef>

struct InstallSession;

// What a front end shows and asks on the way to the installation.
class InstallQuestions {
  public:
    // The text area shows `text` in place of what it showed: the built-in instructions,
    // then the script's Text (HTML or plain) where it has one.
    virtual void ShowText(const char* text) = 0;
    // The license dialog. It takes the license with TakeLicenseText for its own window and
    // shows it; true when the user accepts it or the script has none.
    virtual bool AskLicense() = 0;
    // The destination box can no longer be changed; with `browse`, neither can the folder
    // be chosen with Browse.
    virtual void LockDestination(bool browse) = 0;
    // For RunInstallSequence: the folder of the Install command in `folder` (size bytes),
    // the destination box's text. With `ask` the run waits for the user's Install, who may
    // change the folder first; false for Cancel.
    virtual bool InstallFolder(char* folder, size_t size, bool ask) = 0;

  protected:
    ~InstallQuestions() = default;
};

// How the main dialog goes on after its initialisation.
enum InstallStart : int {
    InstallClosed,  // the license or the TempMode question was declined: nothing installs
    InstallWaits,   // for the user's Install
    InstallHidden,  // at once, before the dialog is ever shown (Silent=1)
    InstallShown,   // at once, with the dialog shown (any other silent mode)
};

// The main dialog's initialisation after its window is made (session.mainWindow set):
// shows the current folder as the destination, reads the script and runs its early and
// display passes, shows the script's text or the built-in instructions, asks for the
// license, runs the temp pass (the TempMode question) and locks the destination where the
// script says. A declined license or TempMode question sets cancelState.
InstallStart PrepareInstall(InstallQuestions& questions);

// The license pass for `window`, the license dialog being made; the script's license text,
// released by the caller, or null when there is nothing to accept.
char* TakeLicenseText(void* window);

// The Install command: enters the destination folder and runs the installation into it;
// afterwards, when error lines were written, the run is finished and the end-of-run
// summary is shown. A folder that cannot be entered is reported in a message box and gives
// exit code 1. False when the installation did not run.
bool RunInstallCommand(InstallSession& session, const char* folder);

// The whole sequence for a front end with no dialog of its own to wait in: PrepareInstall,
// the folder (asked when the run waits for Install; Cancel sets cancelState 2), then
// RunInstallCommand. True when the installation ran.
bool RunInstallSequence(InstallQuestions& questions);
