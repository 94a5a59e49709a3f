#include "shell/install_command.h"

#include "platform/strings.h"
#include "platform/system.h"
#include "run/error_reporter.h"
#include "run/install_session.h"
#include "run/messages.h"
#include "shell/actions.h"
#include "shell/installation.h"
#include "ui/ui.h"

InstallStart PrepareInstall(InstallQuestions& questions) {
    InstallSession& session = Session();
    void* window = session.mainWindow;
    char folder[kPathBuffer];
    if (!GetCurrentFolder(folder, kPathBuffer)) folder[0] = 0;
    Dialog().SetDestinationText(folder);
    session.listActive = false;
    ReadScript();
    bool script = session.scriptLength > 0;
    if (script) RunScriptPass(window, PassEarly);
    // The built-in instructions, unless reading the archive has put lines in the list; a
    // Text of the script takes their place.
    if (!session.listActive && session.silentMode == 0) {
        char help[6 * 257 + 1] = "";
        for (int id = MsgHelpLine1; id <= MsgHelpLine6; ++id) {
            AppendString(help, " ");
            AppendString(help, GetMessageText(static_cast<MessageId>(id)));
        }
        questions.ShowText(help);
    }
    if (script) {
        RunScriptPass(window, PassDisplay);
        if (session.displayText != nullptr) {
            if (session.silentMode == 0) questions.ShowText(session.displayText);
            Release(session.displayText);
            session.displayText = nullptr;
        }
        if (session.silentMode != 1 && !questions.AskLicense()) {
            session.cancelState = 1;
            return InstallClosed;
        }
        RunScriptPass(window, PassTemp);
    }
    // A declined TempMode question (or a cancel while the script was read) ends the dialog:
    // nothing is installed.
    if (session.cancelState != 0) return InstallClosed;
    if (session.silentMode == 2 || session.tempMode) questions.LockDestination(session.tempMode);
    if (session.silentMode == 0) return InstallWaits;
    return session.silentMode == 1 ? InstallHidden : InstallShown;
}

char* TakeLicenseText(void* window) {
    InstallSession& session = Session();
    RunScriptPass(window, PassLicense);
    char* text = session.licenseText;
    session.licenseText = nullptr;
    return text;
}

bool RunInstallSequence(InstallQuestions& questions) {
    InstallStart start = PrepareInstall(questions);
    if (start == InstallClosed) return false;
    char folder[kPathBuffer];
    if (!questions.InstallFolder(folder, sizeof(folder), start == InstallWaits)) {
        Session().cancelState = 2;
        return false;
    }
    return RunInstallCommand(Session(), folder);
}

bool RunInstallCommand(InstallSession& session, const char* folder) {
    if (!EnterDestination(folder)) {
        char text[kPathBuffer + 300];
        FormatText(text, "\"%s\"\n%s", folder, GetMessageText(MsgFolderNotAccessible));
        Errors().RecordExitCode(ExitWarning);
        Dialog().ShowMessage(text, GetMessageText(MsgError));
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
        Dialog().ShowErrorSummary(summary, GetMessageText(MsgError), Errors().RecordedCode());
    }
    return true;
}
