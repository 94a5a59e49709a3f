// The whole installer on arbitrary bytes: the input stands for what follows the stub in an
// installer, and goes through the real extraction run with the scripted front end into a
// folder of its own. After every input nothing may exist outside that folder.
//
// A run may end the way the installer ends one (a stop with an exit code): here that stop
// throws back to the target, which the fuzz build of the core lets unwind, so that the next
// input starts clean.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "front/scripted/scripted_ui.h"
#include "kept_blocks.h"
#include "platform/strings.h"
#include "run/error_reporter.h"
#include "run/install_session.h"
#include "scratch_folder.h"
#include "shell/installation.h"
#include "vm_step_budget.h"

namespace fs = std::filesystem;

namespace {

struct StopUnwind {
    int code;
};

class ThrowingUi : public ScriptedUi {
  public:
    void FinishAfterStop() override {
        ScriptedUi::FinishAfterStop();
        throw StopUnwind{Errors().RecordedCode()};
    }
};

// root/outer/setup is the installer's file, root/outer/inner/dest the destination: an entry
// that climbs out of the destination lands in inner, outer or root, where it is seen.
struct Folders {
    fs::path start, root, outer, inner, dest, setup;
};

const Folders& Places() {
    static const Folders places = [] {
        Folders f;
        f.start = fs::current_path();
        f.root = ScratchFolder("zub-installer-fuzz");
        f.outer = f.root / "outer";
        f.inner = f.outer / "inner";
        f.dest = f.inner / "dest";
        f.setup = f.outer / "setup";
        fs::create_directories(f.dest);
        return f;
    }();
    static const bool cleanup = std::atexit([] {
                                    std::error_code ec;
                                    fs::remove_all(Places().root, ec);
                                }) == 0;
    (void)cleanup;
    return places;
}

// Exactly `expected` in `folder`, or the input is a fault.
void ExpectOnly(const fs::path& folder, std::initializer_list<const char*> expected) {
    size_t seen = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        bool known = false;
        for (const char* name : expected) known = known || entry.path().filename() == name;
        if (!known) {
            fprintf(stderr, "created outside the destination: %s\n", entry.path().c_str());
            std::abort();
        }
        seen++;
    }
    if (seen != expected.size()) {
        fprintf(stderr, "something in %s was removed\n", folder.c_str());
        std::abort();
    }
}

void Empty(const fs::path& folder) {
    std::error_code ec;
    // Entries may have come out read-only.
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
        if (entry.is_directory() && !entry.is_symlink()) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Folders& f = Places();
    static ThrowingUi ui;
    SetUi(&ui);
    ResetRunState();
    ui.passwords = {"fuzz"};
    BudgetFilterSteps(size);

    FILE* out = fopen(f.setup.c_str(), "wb");
    if (out == nullptr || fwrite(data, 1, size, out) != size || fclose(out) != 0) std::abort();
    CopyString(Session().modulePath, f.setup.c_str());
    try {
        if (EnterDestination(f.dest.c_str())) RunExtraction();
    } catch (const StopUnwind&) {
    }
    // libFuzzer names its corpus folders relative to where it started.
    if (chdir(f.start.c_str()) != 0) std::abort();

    // What the run left in the session and the front end goes now, not when the next input
    // starts: a block allocated by an input and still held when it ends makes libFuzzer run
    // the input again with a leak scan.
    ResetRunState();
    ui.lines = {};
    ui.questions = {};

    ExpectOnly(f.root, {"outer"});
    ExpectOnly(f.outer, {"inner", "setup"});
    ExpectOnly(f.inner, {"dest"});
    Empty(f.dest);
    return 0;
}
