#include "front/scripted/scripted_dialog.h"

#include "platform/strings.h"
#include "platform/system.h"

void ScriptedDialog::ShowText(const char* text) {
    ui_.questions.push_back(std::string("text:") + text);
}

bool ScriptedDialog::AskLicense() {
    // Its own address stands for the license dialog's window.
    char* text = TakeLicenseText(this);
    if (text == nullptr) return true;
    ui_.questions.push_back(std::string("license:") + text);
    Release(text);
    if (licenseAnswers.empty()) return false;
    bool accepted = licenseAnswers.front();
    licenseAnswers.pop_front();
    return accepted;
}

void ScriptedDialog::LockDestination(bool browse) {
    ui_.questions.push_back(browse ? "lock:box,browse" : "lock:box");
}

bool ScriptedDialog::InstallFolder(char* folder, size_t size, bool ask) {
    CopyTruncated(folder, ui_.destination.c_str(), size);
    if (!ask) return true;
    ui_.questions.push_back("install:" + ui_.destination);
    if (installFolders.empty()) return false;
    if (!installFolders.front().empty())
        CopyTruncated(folder, installFolders.front().c_str(), size);
    installFolders.pop_front();
    return true;
}
