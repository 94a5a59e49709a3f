/*
 * Keeps a borrowed pointer to the current front end; SetUi must come before Ui().
 */
#include "ui/ui.h"

namespace {
UserInterface* gUi = nullptr;
}  // namespace

UserInterface& Ui() {
    return *gUi;
}
bool HasUi() {
    return gUi != nullptr;
}
void SetUi(UserInterface* ui) {
    gUi = ui;
}
