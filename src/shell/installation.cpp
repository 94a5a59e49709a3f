#include "shell/installation.h"

#include "platform/file_system.h"
#include "platform/system.h"

bool EnterDestination(const char* folder) {
    // Failures to make folders show up as a folder that cannot be entered.
    MakePath(folder, nullptr, false);
    return SetCurrentFolder(folder);
}
