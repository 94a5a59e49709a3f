#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dyn_array.h"
#include "platform/name_list.h"
#include "platform/strings.h"

TEST(DynArray, GrowsByAQuarterPlus32) {
    DynArray<uint8_t> bytes;
    std::vector<size_t> capacities;
    size_t last = 0;
    for (int i = 0; i < 200; ++i) {
        bytes.Push(static_cast<uint8_t>(i));
        if (bytes.Capacity() != last) capacities.push_back(last = bytes.Capacity());
    }
    // Each new capacity is the old one plus a quarter plus 32: 32 + 8 + 32 is 72, and 72 + 18 + 32
    // is 122.
    EXPECT_EQ(capacities, (std::vector<size_t>{32, 72, 122, 184, 262}));
    for (int i = 0; i < 200; ++i) EXPECT_EQ(bytes[static_cast<size_t>(i)], i);

    // A large request is taken whole.
    DynArray<uint32_t> ints;
    ints.Add(1000);
    EXPECT_EQ(ints.Capacity(), 1000u);
    EXPECT_EQ(ints.Size(), 1000u);
}

TEST(DynArray, ConstructedWithACountHoldsExactlyThat) {
    DynArray<WChar> wide(10);
    EXPECT_EQ(wide.Size(), 10u);
    EXPECT_EQ(wide.Capacity(), 10u);
    wide.Add(1);
    EXPECT_EQ(wide.Capacity(), 10u + 10 / 4 + 32);
    DynArray<WChar> empty(0);
    EXPECT_EQ(empty.Data(), nullptr);
}

namespace {
// Reads on from the current position and does not restart the list, so a second call returns
// nothing. The cast suits ASCII wide text only.
std::vector<std::string> ReadAll(NameList& list) {
    std::vector<std::string> out;
    const char* s;
    const WChar* w;
    while (list.NextPair(&s, &w)) {
        std::string item = s;
        if (w) {
            item += "|";
            for (; *w; ++w) item += static_cast<char>(*w);
        }
        out.push_back(item);
    }
    return out;
}
}  // namespace

TEST(NameList, WideFormsBelongToTheirOwnStrings) {
    NameList list;
    EXPECT_EQ(list.Append("a"), 0u);
    // "a" and its terminator take two bytes, so the next string starts at 2.
    EXPECT_EQ(list.Append("b", u"B"), 2u);
    list.Append("c");
    list.Append("d", u"");  // an empty wide form counts as none
    EXPECT_EQ(list.Count(), 4u);
    EXPECT_EQ(ReadAll(list), (std::vector<std::string>{"a", "b|B", "c", "d"}));
    EXPECT_TRUE(ReadAll(list).empty());
    list.Restart();
    EXPECT_EQ(ReadAll(list).size(), 4u);
}

TEST(NameList, SkippingWideFormsKeepsThemInStep) {
    NameList list;
    list.Append("one", u"ONE");
    list.Append("two", u"TWO");
    const char* s;
    ASSERT_TRUE(list.NextPair(&s, nullptr));  // wide form not asked for
    const WChar* w;
    ASSERT_TRUE(list.NextPair(&s, &w));
    EXPECT_STREQ(s, "two");
    EXPECT_TRUE(StringsEqual(w, u"TWO"));
}

TEST(NameList, CopyNextCutsAndTerminates) {
    NameList list;
    list.Append("abcdef", u"ABCDEF");
    list.Append("x");
    char dest[4];
    WChar destW[4];
    ASSERT_TRUE(list.CopyNext(dest, destW, sizeof(dest)));
    EXPECT_STREQ(dest, "abc");
    EXPECT_TRUE(StringsEqual(destW, u"ABC"));
    ASSERT_TRUE(list.CopyNext(dest, destW, sizeof(dest)));
    EXPECT_STREQ(dest, "x");
    EXPECT_EQ(destW[0], 0);
    EXPECT_FALSE(list.CopyNext(dest, destW, sizeof(dest)));
    EXPECT_FALSE(list.CopyNext(nullptr, nullptr, 4));

    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_FALSE(list.CopyNext(dest, nullptr, sizeof(dest)));
    list.Append("again");
    EXPECT_TRUE(list.CopyNext(dest, nullptr, sizeof(dest)));
}
