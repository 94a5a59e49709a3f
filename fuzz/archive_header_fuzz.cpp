// Archives are outside input: any bytes must probe, read block by block and hand over
// stored subblock data without reading outside a buffer, and every run must end.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "archive/archive_reader.h"
#include "archive/comments.h"
#include "front/scripted/scripted_ui.h"
#include "kept_blocks.h"
#include "platform/strings.h"
#include "run/error_reporter.h"
#include "scratch_folder.h"
#include "vm_step_budget.h"

namespace {

// Subblocks larger than this would only measure the allocator.
constexpr uint32_t kLargestSubblock = 1 << 20;

// The archive is read from memory under a name in a folder of its own, so that no file
// next to it passes for its next volume.
const std::string& ArchivePath() {
    static const std::string path = [] { return ScratchFolder("zub-header-fuzz") + "/a.zub"; }();
    return path;
}

// Every way the reader may end the run needs an answer the fuzzer does not give, so a
// stop here is a fault: abort, so that libFuzzer keeps the input. The one exception is a
// block larger than the system gives (huge_blocks.h): that stop throws back to the target,
// which the fuzz build of the core lets unwind.
class StopIsFault : public ScriptedUi {
  public:
    void FinishAfterStop() override {
        if (Errors().RecordedCode() != ExitNoMemory) std::abort();
        throw OutOfMemory{};
    }
    struct OutOfMemory {};
};

}  // namespace

namespace {

void ReadAll(const uint8_t* data, size_t size) {
    // A known password: encrypted headers are read without a prompt, and a prompt that
    // found no answer would end the process.
    char password[kMaxPasswordLength + 1] = "fuzz";
    ArchiveReader reader(password);
    if (!reader.OpenArchive(data, size, ArchivePath().c_str())) return;

    DynArray<uint8_t> comment;
    LoadArchiveComment(reader, comment);
    for (int blocks = 0; blocks < 1000; ++blocks) {
        if (reader.ReadNextHeader() == 0) break;
        if (reader.currentType == SubBlock && reader.subHeader.method == 0x30 &&
            reader.subHeader.unpackedSize <= kLargestSubblock) {
            DynArray<uint8_t> out;
            ReadSubblockData(reader, &out, nullptr);
        }
        reader.SkipToNextBlock();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static StopIsFault ui;
    SetUi(&ui);
    ResetRunState();
    ui.lines.clear();
    ui.questions.clear();
    BudgetFilterSteps(size);
    try {
        ReadAll(data, size);
    } catch (const StopIsFault::OutOfMemory&) {
    }
    return 0;
}
