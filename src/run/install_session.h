// The run state of the process: what the command line, the script and the user decided.
#pragma once

#include "common/password_limit.h"
#include "platform/base.h"

struct InstallSession {
    char modulePath[kPathBuffer];
    char switchText[kPathBuffer];
    bool commandLineSilent;
    char* scriptText;  // the archive comment with a terminating zero, or null
    size_t scriptLength;
    int silentMode;  // 0 normal, 1 hidden, 2 or more start at once
    bool tempMode;
    bool tempModeDeclined;
    // The temporary folder this run made, by its full path; the only folder the end of the
    // run removes. Empty while there is none.
    char tempFolder[kPathBuffer];
    bool savePath;
    char scriptPath[kPathBuffer];
    char* displayText;
    char* licenseText;
    bool overwriteAll;
    bool skipAll;
    char password[kMaxPasswordLength + 1];
    void* mainWindow;
    int cancelState;  // 0 running, 1 cancel asked, 2 dialog closing or closed
    int errorLines;
    bool installing;
    bool finished;
    bool stoppedByError;
    bool listActive;
    void* mainView;
    void* licenseView;
    void* icon;
    void* bitmap;
    // What the installation did, for a front end's last line.
    char installFolder[kPathBuffer];  // the destination, once entered
    int filesInstalled;               // files written whole and intact
    // What the check of the installer's own file left: kIntactSeal (self_check.cpp) when it
    // found the file whole, anything else when it did not run or did not.
    uint32_t selfCheckSeal;
    // The files are installed, but no Presetup or Setup program is started (Linux --noexec).
    bool startsNoPrograms;
};

InstallSession& Session();
