// The LZ decoder on arbitrary packed bytes: the first byte picks how the input is read, the
// next two give where the rest is split into two files of one stream (little-endian), the
// second decoded as solid or not.
//
// The decoder, its window, filter memory and PPM heap live for the whole process; each input
// starts from a cleared window and filter memory and a PPM model that has to be started
// afresh, so that it decodes as it would in a new process. PPM headers ask for at most 2 MB
// (ppm_memory_cap.h).
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ppm_memory_cap.h"
#include "unpack/lz_decoder.h"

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
    void WriteUnpacked(const uint8_t* bytes, uint32_t n) override {
        // Touch the output so that a bad pointer or length shows up.
        for (uint32_t i = 0; i < n; i += 4096) sink += bytes[i];
        if (n > 0) sink += bytes[n - 1];
    }
};

// The window in pages of its own between two inaccessible pages, so that a step outside it
// faults. Clearing costs only what an input touched: the pages in memory are the ones used.
// The first of them are zeroed and kept, since nearly every input uses them; pages further
// on are given back, so that a long input does not make every later one pay for them.
class Window {
  public:
    Window() {
        size_t total = kLzWindowSize + 2 * kGuard;
        auto* base = static_cast<uint8_t*>(
            mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (base == MAP_FAILED) abort();
        bytes_ = base + kGuard;
        if (mprotect(bytes_, kLzWindowSize, PROT_READ | PROT_WRITE) != 0) abort();
    }
    uint8_t* Bytes() { return bytes_; }
    void Clear() {
        static unsigned char resident[kLzWindowSize / kPage];
        if (mincore(bytes_, kLzWindowSize, resident) != 0) abort();
        size_t used = 0;
        for (size_t i = 0; i < sizeof(resident); i++) {
            if (resident[i] & 1) used = i + 1;
        }
        size_t kept = used < kKeptPages ? used : kKeptPages;
        memset(bytes_, 0, kept * kPage);
        if (used > kept) madvise(bytes_ + kept * kPage, (used - kept) * kPage, MADV_DONTNEED);
    }

  private:
    static constexpr size_t kPage = 4096;
    static constexpr size_t kKeptPages = 64;
    static constexpr size_t kGuard = kPage;
    uint8_t* bytes_;
};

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
    }
    // Filter programs may loop; a budget in step with the input ends them soon.
    decoder->Vm().SetStepBudget(static_cast<uint32_t>(4096 + 32 * size));
    window.Clear();
    ppm.Forget();
    if (decoder->Vm().HasMemory()) memset(decoder->Vm().Memory(), 0, kVmMemorySize + 4);
    decoder->Init(window.Bytes());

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
    return 0;
}
