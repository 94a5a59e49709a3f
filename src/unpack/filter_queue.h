// The filters of an LZ stream: the definitions its records create (kept for the rest of the
// stream and numbered, so that later records can name them), the filter runs waiting for
// their block of the window, and the lengths a record may take over from the last run of
// its definition.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/dyn_array.h"
#include "unpack/bit_reader.h"
#include "unpack/filter_vm.h"

struct FilterDefinition {
    FilterProgram program;
    uint32_t execCount = 0;
};

// One run of a definition's program over a block of the window.
struct FilterEntry {
    FilterProgram program;
    uint32_t blockStart = 0;
    uint32_t blockLength = 0;
    uint32_t execCount = 0;
    // The block begins beyond the part of the window about to be handed on: the next
    // hand-over runs it, not this one.
    bool nextWindow = false;
};

// Objects owned in order; the last ones may be deleted. Everything left is deleted with the
// array.
template <typename T>
class OwningArray {
  public:
    OwningArray() = default;
    OwningArray(const OwningArray&) = delete;
    OwningArray& operator=(const OwningArray&) = delete;
    ~OwningArray() { Clear(); }

    size_t Size() const { return items_.Size(); }
    T* operator[](size_t i) const { return items_[i]; }
    void Push(std::unique_ptr<T> item) { items_.Push(item.release()); }
    // Deletes the objects from slot n on.
    void Truncate(size_t n) {
        for (size_t i = n; i < items_.Size(); i++) {
            std::unique_ptr<T> gone(items_[i]);
            items_[i] = nullptr;
        }
        items_.Resize(n);
    }
    void Clear() {
        Truncate(0);
        items_.Reset();
    }

  private:
    DynArray<T*> items_;
};

// Runs that may wait at once. Legitimate streams queue a run per filtered block and hand
// the window on every 4 MiB at most (and at the end of every file), so this many covers
// blocks of a kilobyte filling a whole window; the builder's blocks are over 100 KiB, one
// stream's few dozen at a time. A crafted stream queued hundreds of thousands, each with
// its own data: with at most kVmGlobalAreaSize bytes kept per run, the queue stays below
// 40 MiB, less than a PPM block may ask for.
constexpr size_t kMaxPendingFilters = 4096;

class FilterQueue {
  public:
    explicit FilterQueue(FilterVm& vm) : vm_(vm) {}
    FilterQueue(const FilterQueue&) = delete;
    FilterQueue& operator=(const FilterQueue&) = delete;
    ~FilterQueue() { Reset(); }

    // Reads a filter record's body (flags already taken apart from it) through `record`,
    // positioned at its start, and queues the run it asks for. The block is placed relative
    // to the window's write position; `flushedPos` is where the window was last handed on.
    // False for a record that cannot be used (also when kMaxPendingFilters runs wait
    // already: Full): it adds nothing.
    // `recordBytes` is how many of the reader's bytes the record holds.
    bool Add(BitReader& record, uint32_t recordBytes, uint32_t flags, uint32_t writePos,
             uint32_t flushedPos);
    // Forgets every definition and queued run: a new stream.
    void Reset();
    bool Full() const { return waiting_ >= kMaxPendingFilters; }
    // Runs waiting.
    size_t Waiting() const { return waiting_; }

    // The queued runs in order; a slot is empty once its run is done.
    size_t Size() const { return pending_.Size(); }
    FilterEntry* Entry(size_t i) const { return pending_[i].entry; }
    void Done(size_t i);
    // The slot after slot i as a chain sees it: the next one, but past the slots emptied
    // before the last record came (each record closes the gaps, in effect).
    size_t NextSlot(size_t i) const;
    // Runs the entry's program over the machine's memory, where the caller has put its
    // block; `writtenSize` is how much of the file has been handed on. False when the entry
    // has no program data to run.
    bool Run(FilterEntry& entry, int64_t writtenSize);

  private:
    // An entry, or an empty slot and the record count when it was emptied.
    struct Slot {
        FilterEntry* entry;
        uint32_t emptiedAt;
    };
    // Drops the empty slots, keeping the order of the rest.
    void Squeeze();

    FilterVm& vm_;
    OwningArray<FilterDefinition> definitions_;
    // Gaps are closed only when they outnumber the runs waiting, so that a record costs the
    // same however long the queue.
    DynArray<Slot> pending_;
    size_t waiting_ = 0;
    uint32_t records_ = 0;
    DynArray<uint32_t> oldLengths_;
    uint32_t last_ = 0;
    // The code of a new definition, as the record gives it.
    DynArray<uint8_t> code_;
};
