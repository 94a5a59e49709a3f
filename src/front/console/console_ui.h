// The terminal front end of the Linux build: lines on stdout and stderr, error lines
// emphasised on a terminal, a progress bar on stderr, prompts on the terminal. Ctrl+C is
// the Cancel button.
#pragma once

#include <string>

#include "common/password_limit.h"
#include "run/install_session.h"
#include "shell/install_command.h"
#include "ui/ui.h"

struct ConsoleOptions;

class ConsoleUi : public UserInterface, public InstallQuestions {
  public:
    ConsoleUi();
    ~ConsoleUi();
    void RunMainDialog() override;
    void FinishAfterStop() override;
    void AppendListLine(const char* text, bool emphasised) override;
    void SetProgress(int percent) override;
    void PumpMessage() override;
    bool PromptRetry(const char* text, const char* caption) override;
    bool PromptYesNo(const char* text, const char* caption) override;
    void ShowMessage(const char* text, const char* caption) override;
    void ShowErrorSummary(const char* text, const char* caption, int exitCode) override;
    bool PromptPassword(char* out, size_t size, const char* fileName) override;
    bool PromptNextVolume(char* name) override;
    ReplaceChoice PromptReplace(const char* name, uint32_t newSize, uint32_t newDosTime) override;
    bool PromptNewName(char* name) override;
    void SetCaption(void* window, const char* text) override;
    void SetDestinationText(const char* text) override;
    void AddDestinationChoice(const char* text) override;
    void ShowText(const char* text) override;
    bool AskLicense() override;
    void LockDestination(bool) override { locked_ = true; }
    bool InstallFolder(char* folder, size_t size, bool ask) override;
    // --target: the destination, whatever the script or a remembered path says; no question.
    // False when the name does not fit.
    bool SetTarget(const char* folder);
    // The installer's own options; false, with the reason on stderr, when one cannot be used
    // (a password file others may read).
    bool TakeOptions(const ConsoleOptions& options);

  private:
    // The Install button: the destination in `folder` (size bytes), changed there by the
    // user unless locked; false for Cancel.
    bool AskDestination(char* folder, size_t size);
    // One answer line from the terminal; false when there is none to be had.
    // The whole line is consumed; `tooLong` tells whether it was cut to fit `size`.
    bool ReadAnswer(const char* prompt, char* out, size_t size, bool echo = true,
                    bool* tooLong = nullptr);
    // A one-letter answer among `keys` (lowercase), or for y and n the words yes and no,
    // English or translated; Enter gives `byDefault`, which the prompt names as `enterTakes`
    // unless that is null; anything else asks again. 0 when no answer can be had.
    char Choose(const char* prompt, const char* keys, char byDefault,
                const char* enterTakes = nullptr);
    // Names on stderr a question that needs a terminal when there is none, and what to do.
    void CannotAsk(const char* question, const char* hint);
    // Before anything else is written: takes the bar off its line and shows the text the
    // dialog would show by now.
    void EndProgressLine();
    // The text given to ShowText, unless it has been shown.
    void ShowPendingText();
    void DrawBar();
    // "Cancelled" on a line of its own, once, when the run was cancelled.
    void SayIfCancelled();
    // "Installed N files into DIR" after an installation without errors.
    void SayInstalled(const InstallSession& session);
    // A heading and a text of the script, HTML made plain and wrapped at the terminal's
    // width; long texts a page at a time unless not `paged`.
    void ShowHeadedText(const char* heading, const char* text, bool paged = true);
    // Names a destination that cannot be installed into, with the system's reason, once.
    void NameUnusableDestination(const char* folder);

    bool interactive_;
    bool stderrTerminal_;
    int shownPercent_ = -1;
    int progressStart_ = -1;
    bool barShown_ = false;
    bool saidCancelled_ = false;
    char caption_[4096] = "Tovrin self-extracting archive";
    char licenseCaption_[4096] = "License";
    char destination_[1024] = "";
    char target_[1024] = "";
    char licenseWindow_ = 0;   // its address stands for the license dialog
    bool locked_ = false;      // the destination box can no longer be changed
    std::string pendingText_;  // the text area's text, not yet shown
    bool textPending_ = false;
    bool list_ = false;
    bool info_ = false;
    bool accept_ = false;
    bool noexec_ = false;
    bool quiet_ = false;
    bool hasFilePassword_ = false;
    char filePassword_[kMaxPasswordLength + 1] = "";
    // Set once the destination has been named as unusable.
    bool destinationRefused_ = false;
    std::string cannotCreate_;  // how the lines about a file that cannot be created begin
};
