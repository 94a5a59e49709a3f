// A front end for tests: records every line and answers prompts from queues.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "run/install_session.h"
#include "ui/ui.h"

class ScriptedUi : public UserInterface {
  public:
    struct Line {
        std::string text;
        bool emphasised;
    };

    void RunMainDialog() override;
    void FinishAfterStop() override;
    void AppendListLine(const char* text, bool emphasised) override;
    void SetProgress(int percent) override { progress.push_back(percent); }
    void PumpMessage() override;
    bool PromptRetry(const char* text, const char* caption) override;
    bool PromptYesNo(const char* text, const char* caption) override;
    void ShowMessage(const char* text, const char* caption) override;
    bool PromptPassword(char* out, size_t size, const char* fileName) override;
    bool PromptNextVolume(char* name) override;
    ReplaceChoice PromptReplace(const char* name, uint32_t newSize, uint32_t newDosTime) override;
    bool PromptNewName(char* name) override;
    bool BrowseForFolder(const char* title, char* out, size_t size) override;

    // Recorded.
    std::vector<Line> lines;
    std::vector<int> progress;
    std::vector<std::string> questions;  // every prompt's text, in order
    int pumped = 0;
    int finishedAfterStop = 0;

    // Answers, taken from the front; an empty queue answers No / Cancel.
    std::deque<bool> retryAnswers;
    std::deque<bool> yesNoAnswers;
    std::deque<std::string> passwords;
    std::deque<std::string> volumeNames;
    std::deque<ReplaceChoice> replaceAnswers;
    std::deque<std::string> newNames;
    std::deque<std::string> folders;

    // Runs inside RunMainDialog, standing for what the dialog does.
    void (*dialogBody)(InstallSession&) = nullptr;
    // Runs on every pumped message: lets a test press Cancel mid-way.
    void (*onPump)(ScriptedUi&) = nullptr;
};
