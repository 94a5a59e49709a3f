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
    void SetCaption(void* window, const char* text) override;
    void SetDestinationText(const char* text) override;
    void AddDestinationChoice(const char* text) override;
    void ShowText(const char* text) override;
    void* LicenseWindow() override { return &licenseWindow_; }
    bool AskLicense(const char* text) override;
    void DestinationText(char* folder, size_t size) override;
    bool AskDestination(char* folder, size_t size, bool locked) override;

  private:
    char caption_[4096] = "Tovrin self-extracting archive";
    char licenseCaption_[4096] = "License";
    char destination_[1024] = "";
    char text_[2048] = "";    // the descriptive text, shown with the Install question
    char licenseWindow_ = 0;  // its address stands for the license dialog
};
