#include "ui/ui.h"

namespace {
RunDisplay* gDisplay = nullptr;
ExtractionPrompts* gPrompts = nullptr;
InstallerDialog* gDialog = nullptr;
}  // namespace

RunDisplay& Display() {
    return *gDisplay;
}
ExtractionPrompts& Prompts() {
    return *gPrompts;
}
InstallerDialog& Dialog() {
    return *gDialog;
}
bool HasDisplay() {
    return gDisplay != nullptr;
}
void SetUi(UserInterface* ui) {
    SetRunUi(ui, ui);
    gDialog = ui;
}
void SetRunUi(RunDisplay* display, ExtractionPrompts* prompts) {
    gDisplay = display;
    gPrompts = prompts;
    gDialog = nullptr;
}
