// The terminal front end of the Linux build: lines on stdout and stderr, error lines
// emphasised on a terminal, a progress bar on stderr, prompts on the terminal. Ctrl+C is
// the Cancel button.
#pragma once

#include "ui/ui.h"

class ConsoleUi : public UserInterface {
  public:
    ConsoleUi();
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
