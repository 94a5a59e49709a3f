// The PPM model's memory: one heap cut into 12-byte units, addressed by 32-bit positions so
// that the model behaves identically in 32-bit and 64-bit builds (position 0 means none).
//
// The heap's low part is the text area, where the model writes the bytes it has seen; the
// rest holds contexts and state lists. Runs of units come in 38 size classes with a free
// list each. Single units for contexts are cut from the top of the free gap, runs from its
// bottom; when both the gap and the lists are exhausted, free runs are glued together, and as
// a last resort units are taken from the top of the text area.
#pragma once

#include <cstdint>

constexpr uint32_t kPpmUnitSize = 12;
constexpr int kPpmSizeClasses = 38;

// Units per size class, and the smallest class holding n units (index n - 1).
struct PpmSizeClasses {
    uint8_t unitsOf[kPpmSizeClasses];
    uint8_t classOf[128];
};
extern const PpmSizeClasses kPpmClasses;

class PpmAllocator {
  public:
    PpmAllocator() = default;
    ~PpmAllocator() { Release(); }
    PpmAllocator(const PpmAllocator&) = delete;
    PpmAllocator& operator=(const PpmAllocator&) = delete;

    // A heap for `size` bytes of model (S); kept when it already has that size. False when
    // the memory cannot be had (the previous heap is gone then too).
    bool SetSize(uint32_t size);
    void Release();
    bool HasMemory() const { return heap != nullptr; }
    uint32_t Size() const { return size_; }

    // Empties the heap: all text gone, all units free in one gap.
    void Start();

    // One unit for a context; 0 when there is none.
    uint32_t AllocContext();
    // A run for n (1..128) units; 0 when there is none.
    uint32_t AllocUnits(int n);
    // A run holding n units grown to n + 1 units (moved when the size class changes); 0 when
    // no larger run can be had, the old run is then left as it was.
    uint32_t GrowUnits(uint32_t run, int n);
    // A run of `oldUnits` cut down to `newUnits`, moved when a run of the smaller class is free.
    uint32_t ShrinkUnits(uint32_t run, int oldUnits, int newUnits);
    void FreeUnits(uint32_t run, int n) { InsertRun(run, kPpmClasses.classOf[n - 1]); }

    uint8_t* heap = nullptr;
    uint32_t heapEnd = 0;         // last position a record may start at
    uint32_t text = 0;            // where the next seen byte goes
    uint32_t fakeUnitsStart = 0;  // the text area ends here
    uint32_t unitsStart = 0;
    uint32_t loUnit = 0;  // the free gap of the units area
    uint32_t hiUnit = 0;

  private:
    uint32_t Read32(uint32_t pos) const;
    void Write32(uint32_t pos, uint32_t value);
    void InsertRun(uint32_t run, int sizeClass);
    uint32_t RemoveRun(int sizeClass);
    void SplitRun(uint32_t run, int oldClass, int newClass);
    uint32_t AllocRare(int sizeClass);
    void GlueFreeRuns();

    uint32_t size_ = 0;
    uint32_t freeList_[kPpmSizeClasses] = {};
    uint8_t glueCount_ = 0;
};
