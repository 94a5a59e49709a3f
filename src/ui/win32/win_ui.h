// The Windows front end: message boxes, message pumping, the program's images.
#pragma once

#include "shell/install_command.h"
#include "ui/ui.h"

class WinUi : public UserInterface, public InstallQuestions {
  public:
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
    bool BrowseForFolder(const char* title, char* out, size_t size) override;
    bool AskDestination(char* folder, size_t size) override;
};
