// The one interface through which the core shows things and asks the user. The Windows
// dialogs, the terminal front end and the scripted test front end implement it.
#pragma once

#include <cstdarg>

#include "platform/base.h"

struct InstallSession;

// The buttons of the replace prompt; 0 when it could not be shown.
enum ReplaceChoice : int {
    ReplaceYes = 1,
    ReplaceNo = 2,
    ReplaceYesToAll = 3,
    ReplaceRename = 4,
    ReplaceCancel = 5,
    ReplaceNoToAll = 6,
};

class UserInterface {
  public:
    virtual ~UserInterface() = default;

    virtual void LoadUiModules() {}
    virtual void UnloadUiModules() {}
    // Icon and side picture; either may be missing.
    virtual void LoadImages(InstallSession&) {}
    virtual void ReleaseImages(InstallSession&) {}

    // The modal main dialog; everything up to the Setup program happens inside it.
    virtual void RunMainDialog(InstallSession& session) = 0;
    // Last step of a fatal stop: show the dialog in its finished state and wait.
    virtual void FinishAfterStop(InstallSession& session) = 0;

    // One line of the message list, plain or emphasised.
    virtual void AppendListLine(const char* text, bool emphasised) = 0;
    virtual void SetProgress(int percent) = 0;
    // Handles at most one pending message.
    virtual void PumpMessage() = 0;

    // A warning box with Retry and Cancel; true for Retry.
    virtual bool AskRetry(const char* text, const char* caption) = 0;
    virtual bool AskYesNo(const char* text, const char* caption) = 0;
    virtual void ShowMessage(const char* text, const char* caption) = 0;
    // A password into out (at most size - 1 characters); false when cancelled.
    virtual bool AskPassword(char* out, size_t size, const char* fileName) = 0;
    // The expected next volume name in `name` (1024 bytes); receives the confirmed one.
    virtual bool AskNextVolume(char* name) = 0;
    // What to do with an existing file `name`, given the new file's size and MS-DOS time.
    virtual ReplaceChoice AskReplace(const char* name, uint32_t newSize, uint32_t newDosTime) = 0;
    // A new name for a file, edited in place in `name` (1024 bytes); false when cancelled.
    virtual bool AskNewName(char* name) = 0;
    virtual bool BrowseForFolder(const char* title, char* out, size_t size) = 0;
};

UserInterface& Ui();
void SetUi(UserInterface* ui);

// The message list and progress as the core uses them.
void AddInfoLine(const char* text);
// No format: only counts an error line; empty format: nothing; else formats, appends the
// line emphasised and counts it.
void AddErrorLine(const char* format, ...);
// "Extracting %s" or "Skipping %s", one pumped message; false once the run is cancelled.
bool AnnounceFile(const char* name, bool skipping);
void ShowProgress(int64_t total, int64_t processed);
int ProgressPercent(int64_t processed, int64_t total);
void PumpMessage();
void FinishAfterStop();
