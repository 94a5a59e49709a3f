// The Windows front end: message boxes, message pumping, the program's images.
#pragma once

#include "ui/ui.h"

class WinUi : public UserInterface {
  public:
    void LoadImages(InstallSession& session) override;
    void ReleaseImages(InstallSession& session) override;
    void RunMainDialog(InstallSession& session) override;
    void FinishAfterStop(InstallSession& session) override;
    void AppendListLine(const char* text, bool emphasised) override;
    void SetProgress(int percent) override;
    void PumpMessage() override;
    bool AskRetry(const char* text, const char* caption) override;
    bool AskYesNo(const char* text, const char* caption) override;
    void ShowMessage(const char* text, const char* caption) override;
    bool AskPassword(char* out, size_t size, const char* fileName) override;
    bool AskNextVolume(char* name) override;
    ReplaceChoice AskReplace(const char* name, uint32_t newSize, uint32_t newDosTime) override;
    bool AskNewName(char* name) override;
    bool BrowseForFolder(const char* title, char* out, size_t size) override;
};
