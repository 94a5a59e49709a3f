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

#define ZUB_FUZZ_OWN_ALLOCATE
#include "huge_blocks.h"
#include "platform/strings.h"
#include "run/error_reporter.h"
#include "run/install_session.h"
#include "shell/installation.h"
#include "ui/scripted/scripted_ui.h"

namespace fs = std::filesystem;

// The extraction run takes its 4 MiB window (and a PPM model its heap) anew each time, as
// the installer does once. Blocks of a megabyte and more are kept when released and handed
// out again for the same size, so that an input does not spend its time in the allocator;
// the core zeroes what it relies on itself. (Linked with --wrap for both functions.)
extern "C" void* __real__Z8Allocatem(size_t size);
extern "C" void __real__Z7ReleasePv(void* block);

namespace {

struct KeptBlock {
    void* block = nullptr;
    size_t size = 0;
};
KeptBlock kept[4];
std::vector<KeptBlock> large;  // handed out, not yet released

}  // namespace

extern "C" void* __wrap__Z8Allocatem(size_t size) {
    if (HugeBlock(size)) return nullptr;
    if (size < (1u << 20)) return __real__Z8Allocatem(size);
    void* block = nullptr;
    for (KeptBlock& k : kept) {
        if (k.block != nullptr && k.size == size) {
            block = k.block;
            k.block = nullptr;
            break;
        }
    }
    if (block == nullptr) block = __real__Z8Allocatem(size);
    if (block != nullptr) large.push_back({block, size});
    return block;
}

extern "C" void __wrap__Z7ReleasePv(void* block) {
    for (size_t i = 0; i < large.size(); i++) {
        if (large[i].block != block) continue;
        KeptBlock released = large[i];
        large.erase(large.begin() + static_cast<std::ptrdiff_t>(i));
        // Into a free place, else in place of the one kept longest.
        static size_t next = 0;
        KeptBlock* place = &kept[next];
        for (KeptBlock& k : kept) {
            if (k.block == nullptr) place = &k;
        }
        if (place == &kept[next]) next = (next + 1) % std::size(kept);
        if (place->block != nullptr) __real__Z7ReleasePv(place->block);
        *place = released;
        return;
    }
    __real__Z7ReleasePv(block);
}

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
        char folder[] = "/tmp/zub-installer-fuzz-XXXXXX";
        if (mkdtemp(folder) == nullptr) std::abort();
        Folders f;
        f.start = fs::current_path();
        f.root = folder;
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
    ui.lines.clear();
    ui.questions.clear();
    ui.passwords = {"fuzz"};

    FILE* out = fopen(f.setup.c_str(), "wb");
    if (out == nullptr || fwrite(data, 1, size, out) != size || fclose(out) != 0) std::abort();
    CopyString(Session().modulePath, f.setup.c_str());
    try {
        if (EnterDestination(f.dest.c_str())) RunExtraction();
    } catch (const StopUnwind&) {
    }
    // libFuzzer names its corpus folders relative to where it started.
    if (chdir(f.start.c_str()) != 0) std::abort();

    ExpectOnly(f.root, {"outer"});
    ExpectOnly(f.outer, {"inner", "setup"});
    ExpectOnly(f.inner, {"dest"});
    Empty(f.dest);
    return 0;
}
