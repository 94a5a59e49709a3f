#include "run/prompts.h"

#include "platform/file_system.h"
#include "platform/strings.h"
#include "run/install_session.h"
#include "ui/ui.h"

bool AskPassword(char* out, size_t size, const char* fileName) {
    InstallSession& session = Session();
    if (session.password[0] == 0 &&
        !Prompts().PromptPassword(session.password, sizeof(session.password), fileName)) {
        if (size > 0) out[0] = 0;
        session.cancelState = 1;
        return false;
    }
    CopyTruncated(out, session.password, size);
    return size > 0 && out[0] != 0;
}

bool AskNextVolume(char* name) {
    return Prompts().PromptNextVolume(name);
}

void AskReplace(char* answer, char* name, uint32_t newSize, uint32_t newDosTime) {
    InstallSession& session = Session();
    for (;;) {
        int choice = session.overwriteAll ? ReplaceYes
                     : session.skipAll    ? ReplaceNo
                                          : Prompts().PromptReplace(name, newSize, newDosTime);
        switch (choice) {
            case ReplaceYesToAll:
                session.overwriteAll = true;
                [[fallthrough]];
            case ReplaceYes:
                // A read-only file can be replaced once its attributes are cleared.
                WriteAttributes(name, nullptr, 0);
                *answer = 'Y';
                return;
            case ReplaceNoToAll:
                session.skipAll = true;
                [[fallthrough]];
            case ReplaceNo:
                *answer = 'N';
                return;
            case ReplaceRename:
                if (Prompts().PromptNewName(name)) {
                    *answer = 'R';
                    return;
                }
                break;  // back to the question
            case ReplaceCancel:
                session.cancelState = 1;
                *answer = 'C';
                return;
            default:
                return;
        }
    }
}
