// The Windows front end: the main and license dialogs, the prompts, the system choosers.
#pragma once

#include "shell/install_command.h"
#include "ui/ui.h"

class WinUi : public UserInterface, public InstallQuestions {
  public:
    void LoadUiModules() override;
    void UnloadUiModules() override;
    void LoadImages() override;
    void ReleaseImages() override;
    void RunMainDialog() override;
    void FinishAfterStop() override;
    void AppendListLine(const char* text, bool emphasised) override;
    void SetProgress(int percent) override;
    void PumpMessage() override;
    bool PromptRetry(const char* text, const char* caption) override;
    bool PromptYesNo(const char* text, const char* caption) override;
    void ShowMessage(const char* text, const char* caption) override;
    bool PromptPassword(char* out, size_t size, const char* fileName) override;
    bool PromptNextVolume(char* name) override;
    ReplaceChoice PromptReplace(const char* name, uint32_t newSize, uint32_t newDosTime) override;
    bool PromptNewName(char* name) override;
    void SetCaption(void* window, const char* text) override;
    void SetDestinationText(const char* text) override;
    void AddDestinationChoice(const char* text) override;

    void ShowText(const char* text) override;
    bool AskLicense() override;
    void LockDestination(bool browse) override;
    // Used only when no window can be made (RunWithoutWindows).
    bool InstallFolder(char* folder, size_t size, bool ask) override;

  private:
    // No window can be made (no desktop): the run goes on without one and every question
    // is answered as its Cancel would be, since nobody can see it.
    void RunWithoutWindows();
    bool headless_ = false;
    char destination_[1024] = "";
};

// Enables or disables one control of a dialog.
void EnableControl(void* window, int id, bool on);
