// The PPM model's allocator: where units come from, and the rare path that glues free runs
// and takes units from the text area when everything else is used up.
#include "unpack/ppm_allocator.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr uint32_t kMiB = 1 << 20;

class PpmAllocatorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(alloc.SetSize(kMiB));
        alloc.Start();
    }
    // Takes single units from the top until `units` are left in the free gap.
    void ShrinkGapTo(uint32_t units) {
        while (alloc.hiUnit - alloc.loUnit > units * kPpmUnitSize)
            ASSERT_NE(alloc.AllocContext(), 0u);
    }
    PpmAllocator alloc;
};

TEST_F(PpmAllocatorTest, StartSplitsTheHeapSevenEighthsToUnits) {
    uint32_t units = 84 * (kMiB / 96);
    EXPECT_EQ(alloc.text, 0u);
    EXPECT_EQ(alloc.unitsStart, kMiB - units);
    EXPECT_EQ(alloc.fakeUnitsStart, alloc.unitsStart);
    EXPECT_EQ(alloc.loUnit, alloc.unitsStart);
    EXPECT_EQ(alloc.hiUnit, kMiB);
    EXPECT_EQ(alloc.heapEnd, kMiB / 12 * 12);
}

TEST_F(PpmAllocatorTest, SizeClassesCoverEveryRunLength) {
    const uint8_t expected[kPpmSizeClasses] = {
        1,  2,  3,  4,  6,  8,  10, 12, 15, 18, 21, 24,  28,  32,  36,  40,  44,  48,  52,
        56, 60, 64, 68, 72, 76, 80, 84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124, 128};
    EXPECT_EQ(memcmp(kPpmClasses.unitsOf, expected, sizeof(expected)), 0);
    for (int n = 1; n <= 128; n++) {
        int c = kPpmClasses.classOf[n - 1];
        EXPECT_GE(kPpmClasses.unitsOf[c], n);
        if (c > 0) {
            EXPECT_LT(kPpmClasses.unitsOf[c - 1], n);
        }
    }
}

TEST_F(PpmAllocatorTest, ContextsComeFromTheTopRunsFromTheBottom) {
    uint32_t top = alloc.hiUnit, bottom = alloc.loUnit;
    EXPECT_EQ(alloc.AllocContext(), top - 12);
    EXPECT_EQ(alloc.AllocContext(), top - 24);
    EXPECT_EQ(alloc.AllocUnits(5), bottom);  // 5 units take a run of 6
    EXPECT_EQ(alloc.AllocUnits(1), bottom + 72);
}

TEST_F(PpmAllocatorTest, FreedRunsAreReusedLastFirst) {
    uint32_t a = alloc.AllocUnits(2), b = alloc.AllocUnits(2);
    alloc.FreeUnits(a, 2);
    alloc.FreeUnits(b, 2);
    EXPECT_EQ(alloc.AllocUnits(2), b);
    EXPECT_EQ(alloc.AllocUnits(2), a);
}

TEST_F(PpmAllocatorTest, LargerFreeRunIsSplitWhenTheGapIsUsedUp) {
    uint32_t big = alloc.AllocUnits(128);
    ShrinkGapTo(0);
    alloc.FreeUnits(big, 128);
    // 6 units are cut off the front; the other 122 go out as 120 and 2.
    EXPECT_EQ(alloc.AllocUnits(6), big);
    EXPECT_EQ(alloc.AllocUnits(2), big + 126 * 12);
    EXPECT_EQ(alloc.AllocUnits(120), big + 6 * 12);
}

TEST_F(PpmAllocatorTest, GluingMergesNeighboursIntoOneRun) {
    // Three neighbouring units from the top, freed, then the gap used up.
    uint32_t c1 = alloc.AllocContext(), c2 = alloc.AllocContext(), c3 = alloc.AllocContext();
    ShrinkGapTo(0);
    alloc.FreeUnits(c1, 1);
    alloc.FreeUnits(c2, 1);
    alloc.FreeUnits(c3, 1);
    uint32_t unitsStart = alloc.unitsStart;
    EXPECT_EQ(alloc.AllocUnits(3), c3);
    EXPECT_EQ(alloc.unitsStart, unitsStart);  // nothing was taken from the text area
}

TEST_F(PpmAllocatorTest, GluingStopsAtTheFreeGap) {
    ShrinkGapTo(3);
    uint32_t run = alloc.AllocUnits(1);
    ASSERT_EQ(alloc.hiUnit - alloc.loUnit, 24u);
    // Stale bytes in the gap that look like a free run's mark must not be merged.
    const uint16_t stale[2] = {0xFFFF, 5};
    memcpy(alloc.heap + alloc.loUnit, stale, 4);
    alloc.FreeUnits(run, 1);
    uint32_t taken = alloc.AllocUnits(3);
    EXPECT_NE(taken, run);
    EXPECT_EQ(taken, alloc.unitsStart);
    EXPECT_EQ(alloc.AllocUnits(1), run);
}

TEST_F(PpmAllocatorTest, TextAreaGivesUnitsOnlyWhileRoomIsLeft) {
    ShrinkGapTo(0);
    uint32_t start = alloc.fakeUnitsStart;
    EXPECT_EQ(alloc.AllocUnits(2), start - 24);
    EXPECT_EQ(alloc.fakeUnitsStart, start - 24);
    // Exactly 24 bytes between text and units: not more than asked, so no run.
    alloc.text = alloc.fakeUnitsStart - 24;
    EXPECT_EQ(alloc.AllocUnits(2), 0u);
    uint32_t end = alloc.fakeUnitsStart;
    EXPECT_EQ(alloc.AllocContext(), end - 12);
}

TEST_F(PpmAllocatorTest, GrowingAndShrinkingMoveOnlyAcrossSizeClasses) {
    uint32_t run = alloc.AllocUnits(5);  // a run of 6 units
    memset(alloc.heap + run, 0xAB, 60);
    EXPECT_EQ(alloc.GrowUnits(run, 5), run);   // 6 units still fit
    uint32_t grown = alloc.GrowUnits(run, 6);  // 7 units need a run of 8
    ASSERT_NE(grown, run);
    EXPECT_EQ(alloc.heap[grown + 59], 0xAB);
    EXPECT_EQ(alloc.AllocUnits(6), run);  // the old run was freed

    // Shrinking takes a free run of the smaller class when there is one ...
    uint32_t small = alloc.AllocUnits(2);
    alloc.FreeUnits(small, 2);
    EXPECT_EQ(alloc.ShrinkUnits(grown, 7, 2), small);
    EXPECT_EQ(alloc.heap[small + 23], 0xAB);
    // ... and otherwise keeps the run and frees its tail.
    uint32_t other = alloc.AllocUnits(8);
    EXPECT_EQ(alloc.ShrinkUnits(other, 8, 3), other);
    EXPECT_EQ(alloc.AllocUnits(4), other + 36);  // 5 units of tail: 4 + 1
    EXPECT_EQ(alloc.AllocUnits(1), other + 84);
}

}  // namespace
