#include "shell/install_command.h"

#include "platform/strings.h"
#include "platform/system.h"
#include "run/error_reporter.h"
#include "run/install_session.h"
#include "run/messages.h"
#include "shell/installation.h"
#include "ui/ui.h"

bool AskAndInstall(InstallQuestions& questions) {
    InstallSession& session = Session();
    ReadScript();
    char folder[kPathBuffer];
    GetCurrentFolder(folder, kPathBuffer);
    if (session.silentMode == 0 && !questions.AskDestination(folder, sizeof(folder))) {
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
    session.installing = true;
    RunExtraction();
    session.installing = false;
    if (session.errorLines > 0) {
        session.finished = true;
        char summary[512];
        CopyTruncated(summary, SummaryText(), sizeof(summary));
        Ui().ShowMessage(summary, GetMessageText(MsgError));
    }
    return true;
}
