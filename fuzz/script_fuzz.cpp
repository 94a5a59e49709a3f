// The setup script is outside input: any text must go through every pass without reading
// past it or writing past a buffer. The actions only touch what they are given.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/system.h"
#include "run/error_reporter.h"
#include "run/install_session.h"
#include "shell/script.h"

namespace {

class TouchingActions : public ScriptActions {
  public:
    void DeleteByMask(const char* mask) override { sum += std::strlen(mask); }
    void SetCaption(const char* text) override { sum += std::strlen(text); }
    void SetDestinationFromScript(const char* value) override { sum += std::strlen(value); }
    void RunProgram(char* command, bool) override {
        // The command buffer is the size the actions may fill when they append switches.
        size_t n = std::strlen(command);
        std::memset(command + n, 0, kScriptBuffer - n);
    }
    void EnterTempMode(const char* value, const char* p1, const char* p2) override {
        sum += std::strlen(value) + std::strlen(p1) + std::strlen(p2);
    }
    void CreateShortcutFromScript(const char* const p[6]) override {
        for (int i = 0; i < 6; ++i) sum += std::strlen(p[i]);
    }
    size_t sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Exactly the text and its terminator, so any read past it is seen.
    auto* text = static_cast<char*>(std::malloc(size + 1));
    std::memcpy(text, data, size);
    text[size] = 0;
    ResetRunState();
    InstallSession& session = Session();
    session.scriptText = text;
    session.scriptLength = size;
    TouchingActions actions;
    for (ScriptPass pass : {PassEarly, PassDisplay, PassLicense, PassTemp, PassPresetup, PassDelete,
                            PassShortcut, PassSetup})
        RunScriptPass(pass, actions);
    if (session.displayText != nullptr) Release(session.displayText);
    if (session.licenseText != nullptr) Release(session.licenseText);
    ResetRunState();
    std::free(text);
    return 0;
}
