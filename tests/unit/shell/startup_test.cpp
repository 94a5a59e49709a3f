/*
 * Runs the installer to its end in child processes, since RunInstaller ends the process, and
 * checks the exit codes. A function given to RunWith takes the place of the dialog and sees or
 * changes the session in the middle of the run.
 */
#include "shell/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/system.h"
#include "test_support.h"

namespace {

class StartupTest : public RunStateTest {};

// Runs a whole installer run in a child process with `body` standing for the dialog.
void RunWith(void (*body)(InstallSession&)) {
    // Static, because SetUi is handed its address and the object has to last until the process
    // ends.
    static ScriptedUi child;
    child.dialogBody = body;
    SetUi(&child);
    RunInstaller();
}

}  // namespace

TEST_F(StartupTest, ExitCodes) {
    EXPECT_EXIT(RunWith([](InstallSession&) {}), ::testing::ExitedWithCode(0), "");
    // Cancelled before anything was recorded.
    EXPECT_EXIT(RunWith([](InstallSession& s) { s.cancelState = 1; }),
                ::testing::ExitedWithCode(255), "");
    // A problem recorded before the cancel keeps its code.
    EXPECT_EXIT(RunWith([](InstallSession& s) {
                    // The recorded problem decides the exit code, although the cancel alone would
                    // give 255.
                    Errors().RecordExitCode(ExitCorrupt);
                    s.cancelState = 1;
                }),
                ::testing::ExitedWithCode(3), "");
    EXPECT_EXIT(RunWith([](InstallSession&) { Errors().RecordExitCode(ExitWarning); }),
                ::testing::ExitedWithCode(1), "");
}

TEST_F(StartupTest, OwnPathIsPublishedAsSfxname) {
    EXPECT_EXIT(RunWith([](InstallSession& s) {
                    char value[kPathBuffer];
                    char own[kPathBuffer];
                    ModuleFileName(own, kPathBuffer);
                    bool ok = GetEnvironmentValue("sfxname", value, kPathBuffer) &&
                              strcmp(value, s.modulePath) == 0 && strcmp(own, s.modulePath) == 0 &&
                              s.modulePath[0] != 0;
                    // The check runs in the child, where a failed expectation would not reach the
                    // parent, so the result is reported through the exit code.
                    if (!ok) Errors().RecordExitCode(ExitOpenFailed);
                }),
                ::testing::ExitedWithCode(0), "");
}

#ifndef _WIN32
TEST_F(StartupTest, SilentSwitchFromTheCommandLine) {
    auto run = [] {
        // The path contains slashes, a blank and "setup", none of which may end up in the switch
        // text.
        char prog[] = "/opt/My Setup/setup";
        char arg[] = "/s";
        char* argv[] = {prog, arg};
        SetProcessArguments(2, argv);
        RunWith([](InstallSession& s) {
            bool ok = s.silentMode == 1 && s.commandLineSilent && strcmp(s.switchText, " /s") == 0;
            if (!ok) Errors().RecordExitCode(ExitOpenFailed);
        });
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}
#endif
