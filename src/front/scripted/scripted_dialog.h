// The main dialog's questions for tests: each is written to the front end's list of
// questions, in its place among the prompts, and answered from a queue.
#pragma once

#include <deque>
#include <string>

#include "front/scripted/scripted_ui.h"
#include "shell/install_command.h"

class ScriptedDialog : public InstallQuestions {
  public:
    explicit ScriptedDialog(ScriptedUi& ui) : ui_(ui) {}

    void ShowText(const char* text) override;
    bool AskLicense() override;
    void LockDestination(bool browse) override;
    bool InstallFolder(char* folder, size_t size, bool ask) override;

    // An empty queue answers Decline / Cancel.
    std::deque<bool> licenseAnswers;
    // The folder typed before Install; an empty one keeps the destination box's text.
    std::deque<std::string> installFolders;

  private:
    ScriptedUi& ui_;
};
