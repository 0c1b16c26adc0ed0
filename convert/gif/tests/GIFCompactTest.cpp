// Colour-table compaction: use counts, the quicksort and its ties, the
// renumbered pixels and transparent indices, trimmed entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "GIFFrame.h"
#include "GIFImage.h"
#include "support/frame_support.h"

using namespace frametest;

namespace {

// Green is i itself, so the colours stay distinct for indices 0 to 255 even where i * 7 + 1 wraps;
// ColorNo(3) is (22, 3, 252). A colour alone therefore tells which entry it was.
vcl::TColor ColorNo(int i) {
    return vcl::RGB(static_cast<uint8_t>(i * 7 + 1), static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i));
}

// A one-row frame whose table has Counts.size() distinct colours and whose
// pixels use entry i Counts[i] times, the uses spread round-robin.
void MakeUsage(TGIFSubImage& Frame, const std::vector<int>& Counts) {
    std::vector<uint8_t> pixels;
    std::vector<int> left = Counts;
    // Each pass takes one use from every entry that has any left, and a pass that finds none ends
    // the loop. {5, 0, 9, 1} gives 0 2 3, then 0 2 four times, then 2 four times: 15 pixels.
    for (bool any = true; any;) {
        any = false;
        for (size_t i = 0; i < left.size(); ++i)
            if (left[i] > 0) {
                pixels.push_back(static_cast<uint8_t>(i));
                --left[i];
                any = true;
            }
    }
    Frame.SetBoundsRect(0, 0, static_cast<uint16_t>(pixels.size()), 1);
    if (!pixels.empty()) std::copy(pixels.begin(), pixels.end(), Frame.Pixels.get());
    for (size_t i = 0; i < Counts.size(); ++i) Frame.LocalColorMap->AppendColor(ColorNo(static_cast<int>(i)));
}

std::vector<vcl::TColor> Colors(TGIFColorMap& Map) {
    std::vector<vcl::TColor> c;
    for (int i = 0; i < Map.EntryCount; ++i) c.push_back(Map.ColorAt(i));
    return c;
}

}  // namespace

TEST(GIFCompact, LocalTableSortedTrimmedAndPixelsRenumbered) {
    struct Case {
        std::vector<int> Counts;
        bool Result;
        bool Sorted;
        std::vector<int> Former;  // the former index of each entry afterwards
    };
    // In {5, 0, 9, 1} the order by falling count is 2, 0, 3, 1, and the tail with count 0 goes,
    // leaving 2, 0, 3. {9, 0, 0, 0, 0} already falls, yet exchanging its equal zeros changes the
    // order, so it is trimmed where {7, 4, 0} is not.
    const Case cases[] = {
        {{4}, false, false, {0}},
        {{5, 0, 9, 1}, true, true, {2, 0, 3}},
        {{7, 4, 0}, true, true, {0, 1, 2}},  // order kept: the unused entry stays
        {{3, 3, 3}, true, true, {2, 1, 0}},  // the sort exchanges equal entries
        {{1, 1}, true, true, {1, 0}},
        {{2, 2, 2, 2}, true, true, {2, 3, 0, 1}},
        {{1, 5, 5, 1}, true, true, {2, 1, 3, 0}},
        {{0, 0, 6}, true, true, {2}},
        {{9, 0, 0, 0, 0}, true, true, {0}},
        {{0, 3, 0, 3, 0}, true, true, {3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Counts));
        TGIFSubImage frame(nullptr);
        MakeUsage(frame, c.Counts);
        // Compact renumbers the pixels in place, so the old indices must be saved first.
        const std::vector<uint8_t> before = PixelsOf(frame);
        EXPECT_EQ(frame.LocalColorMap->Compact(), c.Result);
        EXPECT_EQ(frame.LocalColorMap->SortedFlag, c.Sorted);
        std::vector<vcl::TColor> expected;
        for (int f : c.Former) expected.push_back(ColorNo(f));
        EXPECT_EQ(Colors(*frame.LocalColorMap), expected);
        // Every pixel shows the colour it showed before.
        std::vector<uint8_t> after = PixelsOf(frame);
        for (size_t i = 0; i < before.size(); ++i) {
            ASSERT_LT(after[i], frame.LocalColorMap->EntryCount);
            EXPECT_EQ(frame.LocalColorMap->ColorAt(after[i]), ColorNo(before[i]));
        }
    }
}

TEST(GIFCompact, TheExampleMapping) {
    TGIFSubImage frame(nullptr);
    MakeUsage(frame, {5, 0, 9, 1});
    std::vector<uint8_t> expected = PixelsOf(frame);
    ASSERT_TRUE(frame.LocalColorMap->Compact());
    // 2 -> 0, 0 -> 1, 3 -> 2, 1 -> 3 (1 is never used).
    const uint8_t map[4] = {1, 3, 0, 2};
    // The table reads as map[old] = new, so the first pixels 0 2 3 become 1 0 2.
    for (uint8_t& p : expected) p = map[p];
    EXPECT_EQ(PixelsOf(frame), expected);
    EXPECT_EQ(frame.LocalColorMap->EntryCount, 3);
}

TEST(GIFCompact, QuicksortTies) {
    struct Case {
        std::vector<int> Counts;
        std::vector<int> Former;
    };
    // Ties do not keep their order, and these rows pin the exact result, since it decides the new
    // pixel numbers. A partition that swaps equal counts from both ends inward turns five zeros
    // into 4 3 2 1 0; doing the same to the pairs on either side of the middle gives 3 4 2 0 1.
    const Case cases[] = {
        {{3, 3, 3}, {2, 1, 0}},
        {{1, 1}, {1, 0}},
        {{5, 0, 9, 1}, {2, 0, 3, 1}},
        {{0, 0, 0, 0, 0}, {3, 4, 2, 0, 1}},
        {{2, 1, 2, 1, 2}, {2, 4, 0, 3, 1}},
        {{7}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Counts));
        TUsageHistogram h{};
        for (size_t i = 0; i < c.Counts.size(); ++i) h[i] = {c.Counts[i], static_cast<int32_t>(i)};
        // Both bounds are inclusive, hence size - 1; the row {7} sorts the range 0 to 0.
        SortByUseCount(h, 0, static_cast<int32_t>(c.Counts.size()) - 1);
        std::vector<int> former;
        for (size_t i = 0; i < c.Counts.size(); ++i) former.push_back(h[i].Index);
        EXPECT_EQ(former, c.Former);
    }
}

TEST(GIFCompact, QuicksortOrdersEveryInput) {
    // The fixed seed makes all 300 rounds repeatable. n runs from 1 to 256, up to a full table,
    // and counts stay below spread, which is at most 12, so ties are frequent; with spread 1 every
    // count is 0.
    std::mt19937 rng(5);
    for (int round = 0; round < 300; ++round) {
        const int n = 1 + static_cast<int>(rng() % 256);
        const int spread = 1 + static_cast<int>(rng() % 12);
        TUsageHistogram h{};
        for (int i = 0; i < n; ++i) h[static_cast<size_t>(i)] = {static_cast<int32_t>(rng() % spread), i};
        TUsageHistogram sorted = h;
        SortByUseCount(sorted, 0, n - 1);
        std::vector<int> seen;
        for (int i = 0; i < n; ++i) {
            if (i > 0) {
                ASSERT_GE(sorted[size_t(i) - 1].Count, sorted[size_t(i)].Count);
            }
            // Count and Index must travel as a pair: the count beside an index has to be the one
            // that index had before the sort.
            ASSERT_EQ(sorted[size_t(i)].Count, h[static_cast<size_t>(sorted[size_t(i)].Index)].Count);
            seen.push_back(sorted[size_t(i)].Index);
        }
        // Put in order, the indices must read 0 to n - 1, which shows that none was lost or
        // doubled.
        std::sort(seen.begin(), seen.end());
        for (int i = 0; i < n; ++i) ASSERT_EQ(seen[size_t(i)], i);
    }
}

TEST(GIFCompact, TransparentIndexFollowsItsEntry) {
    TGIFImage image;
    auto* frame = new TGIFSubImage(&image);
    image.Frames->AddItem(frame);
    // Entry 3 has the most uses, so it moves to the front, and the transparent index has to go
    // from 3 to 0 with it. Left at 3, it would make another colour transparent.
    MakeUsage(*frame, {1, 2, 3, 9});
    auto* gce = new TGIFGraphicControlExtension(frame);
    frame->Extensions->AddItem(gce);
    gce->SetTransparentFlag(true);
    gce->SetTransparentIndex(3);
    ASSERT_TRUE(frame->Transparent);
    ASSERT_TRUE(frame->LocalColorMap->Compact());
    EXPECT_EQ(gce->GetTransparentIndex(), 0);
    EXPECT_EQ(frame->LocalColorMap->ColorAt(0), ColorNo(3));
}

TEST(GIFCompact, GlobalTable) {
    struct Case {
        const char* Name;
        bool Frames;
        bool LocalTables;  // every frame has a table of its own
        bool Result;
        int EntriesAfter;
    };
    // Without frames the table is left alone. Where the frames have tables of their own, no pixel
    // counts towards the global one, so all three entries are trimmed. When both frames use it,
    // the counts add up to 0, 2 and 6, the order becomes 2, 1, 0 and entry 0 goes.
    const Case cases[] = {
        {"no frames", false, false, false, 3},
        {"frames with their own tables", true, true, true, 0},
        {"frames using it", true, false, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage image;
        TGIFGlobalColorMap& global = *image.GlobalColorMap();
        for (int i = 0; i < 3; ++i) global.AppendColor(ColorNo(i));
        std::vector<TGIFSubImage*> frames;
        if (c.Frames)
            for (int k = 0; k < 2; ++k) {
                auto* f = new TGIFSubImage(&image);
                image.Frames->AddItem(f);
                f->SetBoundsRect(0, 0, 4, 1);
                // Entry 2 in most pixels, entry 1 once, entry 0 never.
                const uint8_t px[4] = {2, 2, 1, 2};
                std::copy(px, px + 4, f->Pixels.get());
                if (c.LocalTables) f->LocalColorMap->AppendColor(vcl::clWhite);
                frames.push_back(f);
            }
        EXPECT_EQ(global.Compact(), c.Result);
        EXPECT_EQ(global.EntryCount, c.EntriesAfter);
        if (c.Frames && !c.LocalTables) {
            EXPECT_EQ(global.ColorAt(0), ColorNo(2));
            EXPECT_EQ(global.ColorAt(1), ColorNo(1));
            for (TGIFSubImage* f : frames) EXPECT_EQ(PixelsOf(*f), (std::vector<uint8_t>{0, 0, 1, 0}));
        }
        if (c.LocalTables) {
            // These pixels refer to the local table, so compacting the global one must not
            // renumber them.
            for (TGIFSubImage* f : frames) EXPECT_EQ(PixelsOf(*f), (std::vector<uint8_t>{2, 2, 1, 2}));
        }
    }
}

// Pixels past the table count for nothing and keep their value; nothing is
// read or written outside the arrays (the sanitizer build checks that).
TEST(GIFCompact, PixelsOutsideTheTable) {
    TGIFSubImage frame(nullptr);
    MakeUsage(frame, {1, 4});
    // The row grows from the 5 pixels of MakeUsage to 7, so all of them are written anew. Entries
    // 0 and 1 are used once and four times and swap places.
    frame.SetBoundsRect(0, 0, 7, 1);
    const uint8_t px[7] = {0, 1, 1, 200, 255, 1, 1};
    std::copy(px, px + 7, frame.Pixels.get());
    ASSERT_TRUE(frame.LocalColorMap->Compact());
    EXPECT_EQ(PixelsOf(frame), (std::vector<uint8_t>{1, 0, 0, 200, 255, 0, 0}));
    EXPECT_EQ(frame.LocalColorMap->EntryCount, 2);
}

// Image data kept as read still refers to the old order: such a table is left alone.
TEST(GIFCompact, UndecodedFrameKeepsItsTable) {
    TGIFSubImage frame(nullptr);
    frame.LocalColorMap->AppendColor(vcl::clBlack);
    frame.LocalColorMap->AppendColor(vcl::clWhite);
    // Setting the raw fields by hand puts the frame in the state of one loaded but not decoded.
    // Reordering only the table would give its pixels wrong colours once decoded, so Compact must
    // return false and change neither entries nor flag.
    frame.HasRawImageData = true;
    frame.RawCodeSize = 2;
    frame.RawImageData = {0x44, 0x01};
    EXPECT_FALSE(frame.LocalColorMap->Compact());
    EXPECT_EQ(frame.LocalColorMap->EntryCount, 2);
    EXPECT_FALSE(frame.LocalColorMap->SortedFlag);
}
