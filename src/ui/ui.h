// The interfaces through which the core shows things and asks the user, one for each point
// where it needs the front end: what the run shows while it works, the questions of the
// extraction, and the installer's dialog. The Windows dialogs, the terminal front end and
// the scripted test front end implement all three (UserInterface); a program that runs the
// extraction alone implements the first two.
//
// The core does not call the Prompt methods for a password or a replace answer itself: it
// asks the once-per-run prompts of the run (AskPassword, AskReplace), which keep the answer
// for the rest of the run and call the front end only while there is none.
#pragma once

#include "platform/base.h"

// The buttons of the replace prompt; 0 when it could not be shown.
enum ReplaceChoice : int {
    ReplaceYes = 1,
    ReplaceNo = 2,
    ReplaceYesToAll = 3,
    ReplaceRename = 4,
    ReplaceCancel = 5,
    ReplaceNoToAll = 6,
};

// What the run shows while it works (run/report.h): the per-file lines, the progress, the
// pumping that keeps a window alive, and the end of a fatal stop.
class RunDisplay {
  public:
    // One line of the message list, plain or emphasised.
    virtual void AppendListLine(const char* text, bool emphasised) = 0;
    virtual void SetProgress(int percent) = 0;
    // Handles at most one pending message.
    virtual void PumpMessage() = 0;
    // Last step of a fatal stop: show the dialog in its finished state and wait.
    virtual void FinishAfterStop() = 0;

  protected:
    ~RunDisplay() = default;
};

// The questions of the extraction: the write retry of the error reporter and the
// once-per-run prompts.
class ExtractionPrompts {
  public:
    // A warning box with Retry and Cancel; true for Retry.
    virtual bool PromptRetry(const char* text, const char* caption) = 0;
    // A password into out (at most size - 1 characters); false when cancelled.
    virtual bool PromptPassword(char* out, size_t size, const char* fileName) = 0;
    // The expected next volume name in `name` (1024 bytes); receives the confirmed one.
    virtual bool PromptNextVolume(char* name) = 0;
    // What to do with an existing file `name`, given the new file's size and MS-DOS time.
    virtual ReplaceChoice PromptReplace(const char* name, uint32_t newSize,
                                        uint32_t newDosTime) = 0;
    // A new name for a file, edited in place in `name` (1024 bytes); false when cancelled.
    virtual bool PromptNewName(char* name) = 0;

  protected:
    ~ExtractionPrompts() = default;
};

// The installer's dialog: its life from start-up to the end of the run, its message boxes,
// and the setup script's reach into it.
class InstallerDialog {
  public:
    virtual void LoadUiModules() {}
    virtual void UnloadUiModules() {}
    // Icon and side picture; either may be missing.
    virtual void LoadImages() {}
    virtual void ReleaseImages() {}

    // The modal main dialog; everything up to the Setup program happens inside it.
    virtual void RunMainDialog() = 0;

    // The TempMode question; true for Yes.
    virtual bool PromptYesNo(const char* text, const char* caption) = 0;
    virtual void ShowMessage(const char* text, const char* caption) = 0;
    // The box after an installation with errors; `exitCode` is the run's recorded code. The
    // dialogs show `text`; a front end may word it for its own system.
    virtual void ShowErrorSummary(const char* text, const char* caption, int exitCode) {
        (void)exitCode;
        ShowMessage(text, caption);
    }

    // The caption of `window` (the main or the license dialog), and the main dialog's
    // destination box with its drop-down list.
    virtual void SetCaption(void* window, const char* text) = 0;
    virtual void SetDestinationText(const char* text) = 0;
    virtual void AddDestinationChoice(const char* text) = 0;

  protected:
    ~InstallerDialog() = default;
};

// A front end of the installer.
class UserInterface : public RunDisplay, public ExtractionPrompts, public InstallerDialog {
  protected:
    ~UserInterface() = default;
};

// The parts of the front end in use. HasDisplay() is false before one is set and after it
// has gone; Prompts() and Dialog() are asked only while there is one.
RunDisplay& Display();
ExtractionPrompts& Prompts();
InstallerDialog& Dialog();
bool HasDisplay();
// All three parts of an installer's front end; null for none.
void SetUi(UserInterface* ui);
// A program that runs the extraction without the installer's dialog.
void SetRunUi(RunDisplay* display, ExtractionPrompts* prompts);
