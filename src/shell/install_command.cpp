#include "shell/install_command.h"

#include <initializer_list>

#include "platform/strings.h"
#include "platform/system.h"
#include "run/error_reporter.h"
#include "run/install_session.h"
#include "run/messages.h"
#include "shell/actions.h"
#include "shell/installation.h"
#include "ui/ui.h"

bool AskAndInstall(InstallQuestions& questions) {
    InstallSession& session = Session();
    void* window = session.mainWindow;
    char folder[kPathBuffer];
    GetCurrentFolder(folder, kPathBuffer);
    Ui().SetDestinationText(folder);
    ReadScript();
    bool script = session.scriptLength > 0;
    if (script) RunScriptPass(window, PassEarly);
    if (script) {
        RunScriptPass(window, PassDisplay);
        if (session.silentMode == 0) {
            if (session.displayText != nullptr) {
                questions.ShowText(session.displayText);
            } else {
                // The built-in instructions stand where the script has no text.
                char help[6 * 256 + 8] = "";
                for (MessageId id : {MsgHelpLine1, MsgHelpLine2, MsgHelpLine3, MsgHelpLine4,
                                     MsgHelpLine5, MsgHelpLine6}) {
                    AppendString(help, " ");
                    AppendString(help, GetMessageText(id));
                }
                questions.ShowText(help);
            }
        }
        if (session.displayText != nullptr) {
            Release(session.displayText);
            session.displayText = nullptr;
        }
        if (session.silentMode != 1) {
            RunScriptPass(questions.LicenseWindow(), PassLicense);
            // A script without a license shows nothing and counts as accepted.
            if (session.licenseText != nullptr) {
                bool accepted = questions.AskLicense(session.licenseText);
                Release(session.licenseText);
                session.licenseText = nullptr;
                if (!accepted) {
                    session.cancelState = 1;
                    return false;
                }
            }
        }
        RunScriptPass(window, PassTemp);
        // A declined TempMode question ends the dialog: nothing is installed.
        if (session.cancelState != 0) return false;
    }
    questions.DestinationText(folder, sizeof(folder));
    // The destination box is locked to the temporary folder in TempMode.
    if (session.silentMode == 0 &&
        !questions.AskDestination(folder, sizeof(folder), session.tempMode)) {
        session.cancelState = 2;
        return false;
    }
    return RunInstallCommand(session, folder);
}

bool RunInstallCommand(InstallSession& session, const char* folder) {
    if (!EnterDestination(folder)) {
        char text[kPathBuffer + 300];
        FormatText(text, "\"%s\"\n%s", folder, GetMessageText(MsgFolderNotAccessible));
        Errors().RecordExitCode(ExitWarning);
        Ui().ShowMessage(text, GetMessageText(MsgError));
        ++session.errorLines;
        return false;
    }
    GetCurrentFolder(session.installFolder, kPathBuffer);
    session.installing = true;
    InstallInto(folder);
    session.installing = false;
    if (session.errorLines > 0) {
        // Every error line ends the run with a non-zero code, even one whose report recorded
        // none; after a cancel the cancel's own code follows.
        if (session.cancelState == 0) Errors().RecordExitCode(ExitWarning);
        session.finished = true;
        char summary[512];
        CopyTruncated(summary, SummaryText(), sizeof(summary));
        Ui().ShowErrorSummary(summary, GetMessageText(MsgError), Errors().RecordedCode());
    }
    return true;
}
