#include "front/scripted/scripted_ui.h"

#include "platform/strings.h"
#include "run/install_session.h"

namespace {
template <typename T>
bool Take(std::deque<T>& queue, T* out) {
    if (queue.empty()) return false;
    *out = queue.front();
    queue.pop_front();
    return true;
}
}  // namespace

void ScriptedUi::RunMainDialog() {
    InstallSession& session = Session();
    session.mainWindow = this;
    if (dialogBody) dialogBody(session);
    session.mainWindow = nullptr;
}

void ScriptedUi::FinishAfterStop() {
    InstallSession& session = Session();
    ++finishedAfterStop;
    session.finished = true;
    session.installing = false;
    session.stoppedByError = true;
}

void ScriptedUi::SetCaption(void* window, const char* text) {
    captions.push_back(std::string(window == this ? "main: " : "other: ") + text);
}

void ScriptedUi::AppendListLine(const char* text, bool emphasised) {
    lines.push_back({text, emphasised});
}

void ScriptedUi::PumpMessage() {
    ++pumped;
    if (onPump) onPump(*this);
}

bool ScriptedUi::PromptRetry(const char* text, const char*) {
    questions.push_back(text);
    bool answer = false;
    Take(retryAnswers, &answer);
    return answer;
}

bool ScriptedUi::PromptYesNo(const char* text, const char* caption) {
    questions.push_back(text);
    yesNoCaptions.push_back(caption);
    bool answer = false;
    Take(yesNoAnswers, &answer);
    return answer;
}

void ScriptedUi::ShowMessage(const char* text, const char*) {
    questions.push_back(text);
}

bool ScriptedUi::PromptPassword(char* out, size_t size, const char* fileName) {
    questions.push_back(std::string("password:") + fileName);
    std::string answer;
    if (!Take(passwords, &answer)) return false;
    CopyTruncated(out, answer.c_str(), size);
    return true;
}

bool ScriptedUi::PromptNextVolume(char* name) {
    questions.push_back(std::string("volume:") + name);
    std::string answer;
    if (!Take(volumeNames, &answer)) return false;
    if (!answer.empty()) CopyTruncated(name, answer.c_str(), kPathBuffer);
    return true;
}

ReplaceChoice ScriptedUi::PromptReplace(const char* name, uint32_t, uint32_t) {
    questions.push_back(std::string("replace:") + name);
    ReplaceChoice answer = ReplaceCancel;
    Take(replaceAnswers, &answer);
    return answer;
}

bool ScriptedUi::PromptNewName(char* name) {
    questions.push_back(std::string("rename:") + name);
    std::string answer;
    if (!Take(newNames, &answer)) return false;
    CopyTruncated(name, answer.c_str(), kPathBuffer);
    return true;
}
