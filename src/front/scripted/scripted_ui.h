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
    void SetCaption(void* window, const char* text) override;
    void SetDestinationText(const char* text) override { destination = text; }
    void AddDestinationChoice(const char* text) override { destinationChoices.push_back(text); }

    // Recorded.
    std::vector<Line> lines;
    std::vector<int> progress;
    std::vector<std::string> questions;      // every prompt's text, in order
    std::vector<std::string> yesNoCaptions;  // the caption of every yes/no question
    std::vector<std::string> captions;       // "window: text", window "main" or "other"
    std::string destination;
    std::vector<std::string> destinationChoices;
    int pumped = 0;
    int finishedAfterStop = 0;

    // Answers, taken from the front; an empty queue answers No / Cancel.
    std::deque<bool> retryAnswers;
    std::deque<bool> yesNoAnswers;
    std::deque<std::string> passwords;
    std::deque<std::string> volumeNames;
    std::deque<ReplaceChoice> replaceAnswers;
    std::deque<std::string> newNames;

    // Runs inside RunMainDialog, standing for what the dialog does.
    void (*dialogBody)(InstallSession&) = nullptr;
    // Runs on every pumped message: lets a test press Cancel mid-way.
    void (*onPump)(ScriptedUi&) = nullptr;
};
