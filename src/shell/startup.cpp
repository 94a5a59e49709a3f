#include "shell/startup.h"

#include <cstring>

#include "platform/charset.h"
#include "platform/system.h"
#include "platform/version.h"
#include "run/error_reporter.h"
#include "run/install_session.h"
#include "run/message_table.h"
#include "shell/actions.h"
#include "shell/command_line.h"
#include "shell/self_check.h"
#include "ui/ui.h"

namespace {
const char kStubMark[] = ZUBSFX_STUB_MARK;
}  // namespace

void RunInstaller() {
    // Taken through a volatile pointer, so that no optimisation or section collection drops
    // the mark from the program file.
    const char* volatile mark = kStubMark;
    if (mark[0] == 0) EndProcess(2);
    InstallSession& session = Session();
    BuildDbcsTable();
    InstallRunHandlers();

    CommandLineInfo commandLine;
    ParseCommandLine(ProcessCommandLine(), &commandLine);
    std::memcpy(session.switchText, commandLine.switchText, sizeof(session.switchText));
    if (commandLine.silent) {
        session.silentMode = 1;
        session.commandLineSilent = true;
    }

    ModuleFileName(session.modulePath, kPathBuffer);
    // A damaged download installs nothing: the check comes before anything else is read
    // from the file, even the message table, which only says why.
    if (CheckOwnFile(session.modulePath) == SelfCheckDamaged) {
        LoadMessageTable(RunMessageTable(), session.modulePath);
        ReportDamagedInstaller(session.modulePath);
        EndProcess(ExitCorrupt);
    }
    // Script values and started programs find the installer's own path here.
    SetEnvironmentValue("sfxname", session.modulePath);

    InstallerDialog& dialog = Dialog();
    dialog.LoadImages();
    dialog.LoadUiModules();
    LoadMessageTable(RunMessageTable(), session.modulePath);

    dialog.RunMainDialog();
    session.mainWindow = nullptr;

    // A cancelled run, or one with error lines, never starts its Setup program.
    if (session.cancelState == 0 && session.errorLines == 0) RunScriptPass(nullptr, PassSetup);

    dialog.UnloadUiModules();
    if (session.tempMode) RemoveTempFolder();

    std::memset(session.password, 0, sizeof(session.password));
    if (session.scriptLength > 0) {
        Release(session.scriptText);
        session.scriptText = nullptr;
    }
    dialog.ReleaseImages();

    if (Errors().RecordedCode() == ExitSuccess && session.cancelState != 0)
        Errors().RecordExitCode(ExitCancelled);
    session.cancelState = 2;
    EndProcess(Errors().RecordedCode());
}

SelfCheckResult CheckInstallerOnly() {
    InstallSession& session = Session();
    BuildDbcsTable();
    InstallRunHandlers();
    ModuleFileName(session.modulePath, kPathBuffer);
    SelfCheckResult result = CheckOwnFile(session.modulePath);
    if (result == SelfCheckDamaged) {
        LoadMessageTable(RunMessageTable(), session.modulePath);
        ReportDamagedInstaller(session.modulePath);
    }
    return result;
}
