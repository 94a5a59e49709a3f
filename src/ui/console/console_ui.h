// The terminal front end of the Linux build: lines on stdout and stderr, error lines
// emphasised on a terminal, a progress bar on stderr, prompts on the terminal. Ctrl+C is
// the Cancel button.
#pragma once

#include "run/install_session.h"
#include "shell/install_command.h"
#include "ui/ui.h"

class ConsoleUi : public UserInterface, public InstallQuestions {
  public:
    ConsoleUi();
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

  private:
    // What the main dialog does: destination, extraction, the end-of-run summary.
    void RunDialog(InstallSession& session);
    // One answer line from the terminal; false when there is none to be had.
    bool ReadAnswer(const char* prompt, char* out, size_t size, bool echo = true);
    void EndProgressLine();

    bool interactive_;
    bool stderrTerminal_;
    int shownPercent_ = -1;
};
