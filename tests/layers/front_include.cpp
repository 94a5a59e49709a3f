// Built by the layer check only, which expects it not to compile: no layer, not even the
// top flow, sees a front end.
#include "front/scripted/scripted_ui.h"
#include "shell/startup.h"

int FrontInclude() {
    return 0;
}
