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

// Objects owned in order; a slot may be emptied (its object deleted) and empty slots
// squeezed out later. Everything left is deleted with the array.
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
    // Deletes the object in slot i; the slot stays, empty.
    void Empty(size_t i) {
        std::unique_ptr<T> gone(items_[i]);
        items_[i] = nullptr;
    }
    // Deletes the objects from slot n on.
    void Truncate(size_t n) {
        for (size_t i = n; i < items_.Size(); i++) Empty(i);
        items_.Resize(n);
    }
    // Removes the empty slots, keeping the order of the rest.
    void Squeeze() {
        size_t used = 0;
        for (size_t i = 0; i < items_.Size(); i++) {
            if (items_[i] != nullptr) items_[used++] = items_[i];
        }
        items_.Resize(used);
    }
    void Clear() {
        Truncate(0);
        items_.Reset();
    }

  private:
    DynArray<T*> items_;
};

class FilterQueue {
  public:
    explicit FilterQueue(FilterVm& vm) : vm_(vm) {}

    // Reads a filter record's body (flags already taken apart from it) through `record`,
    // positioned at its start, and queues the run it asks for. The block is placed relative
    // to the window's write position; `flushedPos` is where the window was last handed on.
    // False for a record that cannot be used: it adds nothing.
    bool Add(BitReader& record, uint32_t flags, uint32_t writePos, uint32_t flushedPos);
    // Forgets every definition and queued run: a new stream.
    void Reset();

    // The queued runs in order; a slot is empty once its run is done.
    size_t Size() const { return pending_.Size(); }
    FilterEntry* Entry(size_t i) const { return pending_[i]; }
    void Done(size_t i) { pending_.Empty(i); }
    // Runs the entry's program over the machine's memory, where the caller has put its
    // block; `writtenSize` is how much of the file has been handed on. False when the entry
    // has no program data to run.
    bool Run(FilterEntry& entry, int64_t writtenSize);

  private:
    FilterVm& vm_;
    OwningArray<FilterDefinition> definitions_;
    OwningArray<FilterEntry> pending_;
    DynArray<uint32_t> oldLengths_;
    uint32_t last_ = 0;
    // The code of a new definition, as the record gives it.
    DynArray<uint8_t> code_;
};
