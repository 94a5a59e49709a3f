/*
 * Tries the folder first and extracts only if it could be entered, talking to the user through the
 * front end in use. The session carries the state: its error count decides whether a summary
 * follows.
 */
#include "ui/install_command.h"

#include "platform/strings.h"
#include "shell/error_reporter.h"
#include "shell/install_session.h"
#include "shell/installation.h"
#include "shell/messages.h"
#include "ui/ui.h"

bool RunInstallCommand(InstallSession& session, const char* folder) {
    if (!EnterDestination(folder)) {
        char text[kPathBuffer + 300];
        FormatText(text, "\"%s\"\n%s", folder, GetMessageText(130));
        Errors().RecordExitCode(ExitWarning);
        Ui().ShowMessage(text, GetMessageText(126));
        ++session.errorLines;
        return false;
    }
    // Raised only around the extraction; a folder failure has returned before this.
    session.installing = true;
    RunExtraction();
    session.installing = false;
    if (session.errorLines > 0) {
        session.finished = true;
        char summary[512];
        CopyTruncated(summary, SummaryText(), sizeof(summary));
        Ui().ShowMessage(summary, GetMessageText(126));
    }
    return true;
}
