/*
 * Rounds each request up to a size class and takes freed runs back onto that class's list, whose
 * links are kept in the freed bytes themselves. Requests that neither a list nor the gap can meet
 * go on to AllocRare, which glues, splits a larger run or takes text space. A run carries no
 * record of its size, so callers must give a unit count of the run's own class when they free,
 * grow or shrink it. SetSize leaves the gap and the lists as they were, so Start has to follow it
 * before the first allocation.
 */
#include "unpack/ppm_allocator.h"

#include <cstring>

#include "platform/system.h"

namespace {

// Sizes rise by 1 up to 4 units, by 2 up to 12, by 3 up to 24 and by 4 up to 128, so a request
// wastes at most 3 units: 5 units get class 4, which holds 6.
constexpr PpmSizeClasses MakeClasses() {
    PpmSizeClasses t{};
    int units = 0;
    for (int i = 0; i < kPpmSizeClasses; i++) {
        if (i < 4) {
            units += 1;
        } else if (i < 8) {
            units += 2;
        } else if (i < 12) {
            units += 3;
        } else {
            units += 4;
        }
        t.unitsOf[i] = static_cast<uint8_t>(units);
    }
    for (int n = 1, k = 0; n <= 128; n++) {
        if (t.unitsOf[k] < n) k++;
        t.classOf[n - 1] = static_cast<uint8_t>(k);
    }
    return t;
}

// Marks a free run while gluing; no used record starts with these two bytes.
constexpr uint16_t kGlueStamp = 0xFFFF;

}  // namespace

constexpr PpmSizeClasses kPpmClasses = MakeClasses();
static_assert(kPpmClasses.unitsOf[11] == 24 && kPpmClasses.unitsOf[12] == 28 &&
              kPpmClasses.unitsOf[kPpmSizeClasses - 1] == 128);

uint32_t PpmAllocator::Read32(uint32_t pos) const {
    uint32_t v;
    memcpy(&v, heap + pos, 4);
    return v;
}

void PpmAllocator::Write32(uint32_t pos, uint32_t value) {
    memcpy(heap + pos, &value, 4);
}

bool PpmAllocator::SetSize(uint32_t size) {
    if (heap != nullptr && size_ == size) return true;
    Release();
    // One unit more than the model uses: records near the end may be read whole, and the
    // glue walk may look at the two 16-bit fields just past the units area.
    uint32_t bytes = size / kPpmUnitSize * kPpmUnitSize + kPpmUnitSize;
    heap = static_cast<uint8_t*>(Allocate(bytes));
    if (heap == nullptr) return false;
    size_ = size;
    heapEnd = size / kPpmUnitSize * kPpmUnitSize;
    // The tail past the units area and the first unit are read but never written by the
    // model; zeros make those reads the same on every run.
    memset(heap + size, 0, bytes - size);
    memset(heap, 0, kPpmUnitSize);
    return true;
}

void PpmAllocator::Release() {
    if (heap != nullptr) ::Release(heap);
    heap = nullptr;
    size_ = 0;
    heapEnd = 0;
}

void PpmAllocator::Start() {
    // Seven eighths of the heap, as a multiple of 84 bytes and so of whole units: for 1048576
    // bytes, 917448 go to units and 131128 to text.
    uint32_t unitsSize = 84 * (size_ / 96);
    uint32_t textSize = size_ - unitsSize;
    text = 0;
    fakeUnitsStart = unitsStart = loUnit = textSize;
    hiUnit = loUnit + unitsSize;
    memset(freeList_, 0, sizeof(freeList_));
    glueCount_ = 0;
}

// The link overwrites the run's first four bytes, so contents still needed must be copied out
// before this call.
void PpmAllocator::InsertRun(uint32_t run, int sizeClass) {
    Write32(run, freeList_[sizeClass]);
    freeList_[sizeClass] = run;
}

// The list must not be empty; callers test its head first.
uint32_t PpmAllocator::RemoveRun(int sizeClass) {
    uint32_t run = freeList_[sizeClass];
    freeList_[sizeClass] = Read32(run);
    return run;
}

// The run keeps its front and its tail goes to the lists, in two pieces when no class fits
// exactly: 15 units cut to 4 leave 11, freed as 10 and 1. The second piece is at most 3 units,
// sizes that all have a class. The old class must be the larger.
void PpmAllocator::SplitRun(uint32_t run, int oldClass, int newClass) {
    int rest = kPpmClasses.unitsOf[oldClass] - kPpmClasses.unitsOf[newClass];
    uint32_t p = run + kPpmUnitSize * kPpmClasses.unitsOf[newClass];
    int c = kPpmClasses.classOf[rest - 1];
    if (kPpmClasses.unitsOf[c] != rest) {
        c--;
        InsertRun(p, c);
        p += kPpmUnitSize * kPpmClasses.unitsOf[c];
        rest -= kPpmClasses.unitsOf[c];
    }
    InsertRun(p, kPpmClasses.classOf[rest - 1]);
}

void PpmAllocator::GlueFreeRuns() {
    // Free runs are chained in a ring through their second and third 32-bit fields; the
    // ring's head lives here, under the position 0 that no run can have.
    uint32_t headNext = 0, headPrev = 0;
    auto next = [&](uint32_t p) { return p == 0 ? headNext : Read32(p + 4); };
    auto prev = [&](uint32_t p) { return p == 0 ? headPrev : Read32(p + 8); };
    auto setNext = [&](uint32_t p, uint32_t v) {
        if (p == 0) {
            headNext = v;
        } else {
            Write32(p + 4, v);
        }
    };
    auto setPrev = [&](uint32_t p, uint32_t v) {
        if (p == 0) {
            headPrev = v;
        } else {
            Write32(p + 8, v);
        }
    };
    auto unlink = [&](uint32_t p) {
        uint32_t n = next(p), q = prev(p);
        setNext(q, n);
        setPrev(n, q);
    };
    auto units = [&](uint32_t p) {
        uint16_t v;
        memcpy(&v, heap + p + 2, 2);
        return v;
    };
    auto stamp = [&](uint32_t p) {
        uint16_t v;
        memcpy(&v, heap + p, 2);
        return v;
    };

    if (loUnit != hiUnit) heap[loUnit] = 0;  // stops a merge at the free gap
    for (int i = 0; i < kPpmSizeClasses; i++) {
        while (freeList_[i] != 0) {
            uint32_t p = RemoveRun(i);
            uint32_t first = headNext;
            setNext(p, first);
            setPrev(p, 0);
            setPrev(first, p);
            headNext = p;
            // RemoveRun has already read the list link from these four bytes, so they can hold the
            // stamp and the unit count.
            uint16_t mark[2] = {kGlueStamp, kPpmClasses.unitsOf[i]};
            memcpy(heap + p, mark, 4);
        }
    }
    for (uint32_t p = headNext; p != 0; p = next(p)) {
        for (;;) {
            // A run of 2 units at 1200 looks for its follower at 1224. At the heap's end this
            // reads the zeroed tail, which is no stamp, so the walk stops there.
            uint32_t follower = p + kPpmUnitSize * units(p);
            if (stamp(follower) != kGlueStamp) break;
            uint32_t sum = units(p) + units(follower);
            // The count field has 16 bits; a larger sum would wrap.
            if (sum >= 0x10000) break;
            unlink(follower);
            uint16_t n = static_cast<uint16_t>(sum);
            memcpy(heap + p + 2, &n, 2);
        }
    }
    while (headNext != 0) {
        uint32_t p = headNext;
        unlink(p);
        int n = units(p);
        // InsertRun overwrites the count field, hence the local n. A glued run of 301 units
        // becomes 128, 128 and 45, and the 45 become 44 and 1.
        for (; n > 128; n -= 128, p += 128 * kPpmUnitSize) InsertRun(p, kPpmSizeClasses - 1);
        int c = kPpmClasses.classOf[n - 1];
        if (kPpmClasses.unitsOf[c] != n) {
            c--;
            int rest = n - kPpmClasses.unitsOf[c];
            InsertRun(p + kPpmUnitSize * (n - rest), rest - 1);
        }
        InsertRun(p, c);
    }
}

uint32_t PpmAllocator::AllocRare(int sizeClass) {
    // Start leaves the count at 0, so the first rare call glues. After that, only calls that find
    // no larger run count down, which keeps the costly walk infrequent.
    if (glueCount_ == 0) {
        glueCount_ = 255;
        GlueFreeRuns();
        if (freeList_[sizeClass] != 0) return RemoveRun(sizeClass);
    }
    for (int i = sizeClass + 1; i < kPpmSizeClasses; i++) {
        if (freeList_[i] != 0) {
            uint32_t run = RemoveRun(i);
            SplitRun(run, i, sizeClass);
            return run;
        }
    }
    glueCount_--;
    uint32_t bytes = kPpmUnitSize * kPpmClasses.unitsOf[sizeClass];
    // The strict comparison leaves at least one byte of text area.
    if (fakeUnitsStart - text > bytes) {
        fakeUnitsStart -= bytes;
        unitsStart -= bytes;
        return unitsStart;
    }
    return 0;
}

uint32_t PpmAllocator::AllocContext() {
    // The gap shrinks by whole units, so being non-empty is enough for one context.
    if (hiUnit != loUnit) return hiUnit -= kPpmUnitSize;
    if (freeList_[0] != 0) return RemoveRun(0);
    return AllocRare(0);
}

uint32_t PpmAllocator::AllocUnits(int n) {
    int c = kPpmClasses.classOf[n - 1];
    if (freeList_[c] != 0) return RemoveRun(c);
    uint32_t bytes = kPpmUnitSize * kPpmClasses.unitsOf[c];
    if (hiUnit - loUnit >= bytes) {
        uint32_t run = loUnit;
        loUnit += bytes;
        return run;
    }
    return AllocRare(c);
}

uint32_t PpmAllocator::GrowUnits(uint32_t run, int n) {
    if (n >= 128) return 0;  // a full list of 256 states never grows
    int oldClass = kPpmClasses.classOf[n - 1];
    // A run of 5 units already has room for 6 and stays; going from 6 to 7 moves it to a run of 8.
    if (oldClass == kPpmClasses.classOf[n]) return run;
    uint32_t grown = AllocUnits(n + 1);
    if (grown != 0) {
        memcpy(heap + grown, heap + run, kPpmUnitSize * n);
        InsertRun(run, oldClass);
    }
    return grown;
}

uint32_t PpmAllocator::ShrinkUnits(uint32_t run, int oldUnits, int newUnits) {
    int oldClass = kPpmClasses.classOf[oldUnits - 1];
    int newClass = kPpmClasses.classOf[newUnits - 1];
    if (oldClass == newClass) return run;
    // Moving frees the old run whole, where a split would leave smaller pieces.
    if (freeList_[newClass] != 0) {
        uint32_t moved = RemoveRun(newClass);
        memcpy(heap + moved, heap + run, kPpmUnitSize * newUnits);
        InsertRun(run, oldClass);
        return moved;
    }
    SplitRun(run, oldClass, newClass);
    return run;
}
