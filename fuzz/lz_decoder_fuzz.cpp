// The LZ decoder on arbitrary packed bytes: the first byte picks how the input is read, the
// next two give where the rest is split into two files of one stream (little-endian), the
// second decoded as solid or not.
//
// The decoder, its window, filter memory and PPM heap live for the whole process; each input
// starts from a cleared window and filter memory and a PPM model that has to be started
// afresh, so that it decodes as it would in a new process. PPM headers ask for 1 MB
// (ppm_memory_cap.h), and the PPM symbols an input decodes are bounded in step with its size.
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ppm_memory_cap.h"
#include "unpack/lz_decoder.h"
#include "vm_step_budget.h"

namespace {

class FuzzStream : public UnpackStream {
  public:
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    uint32_t piece = 0x8000;
    uint32_t sink = 0;

    int32_t ReadPacked(uint8_t* buffer, uint32_t count) override {
        size_t n = size - pos;
        if (n > count) n = count;
        if (n > piece) n = piece;
        memcpy(buffer, data + pos, n);
        pos += n;
        return static_cast<int32_t>(n);
    }
    // The filter machine's memory: filtered output is handed on from there, once for each
    // filter run, so output from inside it tells that a filter ran.
    FilterVm* vm = nullptr;
    bool filterRan = false;

    void WriteUnpacked(const uint8_t* bytes, uint32_t n) override {
        const uint8_t* memory = vm->Memory();
        if (memory != nullptr && bytes >= memory && bytes <= memory + kVmMemorySize + 4)
            filterRan = true;
        // Touch the output so that a bad pointer or length shows up.
        for (uint32_t i = 0; i < n; i += 4096) sink += bytes[i];
        if (n > 0) sink += bytes[n - 1];
    }
};

// The decoder's ring in pages of its own between two inaccessible pages, placed so that it
// ends exactly after the bytes a copy may write past the ring's end: a step beyond them
// faults. Between inputs only the part the decoder reports written is cleared.
class Window {
  public:
    Window() {
        size_t total = kGuard + kRingPages + kGuard;
        auto* base = static_cast<uint8_t*>(
            mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (base == MAP_FAILED) abort();
        if (mprotect(base + kGuard, kRingPages, PROT_READ | PROT_WRITE) != 0) abort();
        bytes_ = base + kGuard + kRingPages - (kLzRingSize + kLzCopyOverrun);
    }
    uint8_t* Bytes() { return bytes_; }
    // The written part and the bytes copies may have run past it.
    void Clear(uint32_t extent) {
        memset(bytes_, 0, std::min<size_t>(extent + kLzCopyOverrun, kLzRingSize + kLzCopyOverrun));
    }

  private:
    static constexpr size_t kGuard = 4096;
    static constexpr size_t kRingPages =
        (kLzRingSize + kLzCopyOverrun + kGuard - 1) & ~(kGuard - 1);
    uint8_t* bytes_;
};

// PPM symbols an input may decode. Arbitrary bytes decode to about one symbol each, and a
// few hundred bytes of input cannot meaningfully drive many more: a long run of likely
// symbols only repeats the model's steps, at the cost of every later input. (Half as many
// lost model paths that the grown corpus reaches; this many keeps them all.)
constexpr size_t kPpmSymbolsBase = 64;
constexpr size_t kPpmSymbolsPerInputByte = 1;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    uint8_t mode = data[0];
    size_t split = data[1] | (data[2] << 8);
    data += 3;
    size -= 3;
    static FuzzStream stream;
    static Window window;
    static CappedPpmModel ppm;
    static LzDecoder* decoder = nullptr;
    if (decoder == nullptr) {
        decoder = new LzDecoder(stream);
        decoder->SetPpmModel(&ppm);
        stream.vm = &decoder->Vm();
        decoder->Init(window.Bytes());
    }
    // Filter programs may loop; a budget in step with the input ends them soon.
    BudgetFilterSteps(size);
    ppm.Forget(kPpmSymbolsBase + kPpmSymbolsPerInputByte * size);

    if (split > size) split = size;
    stream.piece = 16u << (mode & 7);
    stream.data = data;
    stream.size = split;
    stream.pos = 0;
    decoder->destSize = (mode & 8) ? 1000 : 1 << 24;
    decoder->Decode(29, false);
    stream.data = data + split;
    stream.size = size - split;
    stream.pos = 0;
    decoder->Decode(36, (mode & 0x10) != 0);

    // Clear what this input wrote, so that the next decodes as in a new process: the window
    // as far as it was written, the filter memory (any of it) if a filter ran. Init then
    // releases the filters read, within the input that made them: libFuzzer takes blocks
    // still held after an input for a leak and scans the heap after every such input.
    window.Clear(decoder->WindowExtent());
    if (stream.filterRan) memset(decoder->Vm().Memory(), 0, kVmMemorySize + 4);
    stream.filterRan = false;
    decoder->Init(window.Bytes());
    return 0;
}
