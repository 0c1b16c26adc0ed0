// The fixed palettes and the four colour lookups.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "GIFColorReduction.h"
#include "GIFImage.h"
#include "support/color_fixtures.h"

using color_test::TRGB;

namespace {

// Checks palette makers entry by entry, then checks that each colour lookup returns the expected
// index and palette colour. The web, grey and monochrome lookups work by formula and need no
// palette. The fast lookup copies a palette, files its entries under 15-bit cells (the top five
// bits of each channel) and remembers the first answer found for a cell, so its results depend on
// the order of queries. Palettes are read through EntriesOf, and created ones are released with
// DeleteObject once their entries have been copied.
TEST(Palettes, FixedPalettes) {
    struct Row {
        const char* name;
        vcl::HPALETTE (*make)();
        int count;
        uint8_t flags;
        std::function<TRGB(int)> entry;
    } rows[] = {
        {"web cube", MakeWebCubePalette, 216, 0,
         [](int i) {
             // Red is the slowest digit in base 6 and blue the fastest: index 174 is 4, 5, 0,
             // which gives (204, 255, 0).
             return TRGB{uint8_t(51 * (i / 36)), uint8_t(51 * (i / 6 % 6)), uint8_t(51 * (i % 6))};
         }},
        {"grey 256", MakeGray256Palette, 256, vcl::PC_NOCOLLAPSE,
         [](int i) {
             return TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
         }},
        {"black and white", MakeBlackWhitePalette, 2, vcl::PC_NOCOLLAPSE,
         [](int i) {
             return i ? TRGB{255, 255, 255} : TRGB{0, 0, 0};
         }},
        {"grey 4", MakeGray4Palette, 4, vcl::PC_NOCOLLAPSE,
         [](int i) {
             const uint8_t y[] = {0, 128, 192, 255};
             return TRGB{y[i], y[i], y[i]};
         }},
    };
    for (const auto& row : rows) {
        vcl::HPALETTE p = row.make();
        auto e = color_test::EntriesOf(p);
        // A wrong size has to stop the test here, because the loop below indexes up to row.count.
        ASSERT_EQ(e.size(), static_cast<size_t>(row.count)) << row.name;
        for (int i = 0; i < row.count; ++i) {
            TRGB want = row.entry(i);
            EXPECT_EQ(e[size_t(i)], (vcl::TPaletteEntry{want[0], want[1], want[2], row.flags})) << row.name << " " << i;
        }
        vcl::DeleteObject(p);
    }
}

TEST(Palettes, PlatformPalettes) {
    vcl::HPALETTE h = MakeHalftonePalette();
    EXPECT_EQ(color_test::EntriesOf(h), vcl::HalftonePaletteEntries());
    vcl::DeleteObject(h);
    // EntriesOf gives a separate list, so def still holds the entries from before the delete and
    // can be compared with a fresh read after it.
    auto def = color_test::EntriesOf(GetDefaultPalette());
    EXPECT_EQ(def.size(), 20u);
    EXPECT_EQ(def, vcl::DefaultPaletteEntries());
    vcl::DeleteObject(GetDefaultPalette());  // shared: releasing it has no effect
    EXPECT_EQ(color_test::EntriesOf(GetDefaultPalette()), def);
}

TEST(Lookups, FormulaMatchers) {
    TNetscapeColorLookup web(nullptr);
    TGrayScaleLookup gray(nullptr);
    TMonochromeLookup mono(nullptr);
    EXPECT_EQ(web.ColorCount, 216);
    EXPECT_EQ(gray.ColorCount, 256);
    EXPECT_EQ(mono.ColorCount, 2);
    // The web rows sit on both sides of each step: a channel moves up a level at 48, 99, 150, 201
    // and 252, so 47 gives 0 although 51 is nearer. In the grey rows the pure colours give 76, 149
    // and 28, which add up to 253 while white gives 255: the weighted channels must be summed
    // before rounding down.
    struct Row {
        TColorLookup* lookup;
        TRGB in;
        int index;
        TRGB out;
    } rows[] = {
        {&web, {255, 255, 255}, 215, {255, 255, 255}},
        {&web, {47, 48, 0}, 6, {0, 51, 0}},
        {&web, {251, 252, 0}, 174, {204, 255, 0}},
        {&web, {98, 99, 149}, 36 * 1 + 6 * 2 + 2, {51, 102, 102}},
        {&web, {150, 200, 201}, 36 * 3 + 6 * 3 + 4, {153, 153, 204}},
        {&gray, {255, 0, 0}, 76, {76, 76, 76}},
        {&gray, {0, 255, 0}, 149, {149, 149, 149}},
        {&gray, {0, 0, 255}, 28, {28, 28, 28}},
        {&gray, {255, 255, 255}, 255, {255, 255, 255}},
        {&mono, {127, 127, 127}, 0, {0, 0, 0}},
        {&mono, {128, 128, 128}, 1, {255, 255, 255}},
        {&mono, {0, 0, 255}, 0, {0, 0, 0}},
    };
    for (const auto& row : rows) {
        // No expected colour contains a 1, so an output that MatchColor fails to write shows up as
        // a mismatch.
        uint8_t r = 1, g = 1, b = 1;
        EXPECT_EQ(row.lookup->MatchColor(row.in[0], row.in[1], row.in[2], r, g, b), row.index)
            << int(row.in[0]) << "," << int(row.in[1]) << "," << int(row.in[2]);
        EXPECT_EQ((TRGB{r, g, b}), row.out);
    }
}

// Red climbs while green falls, so both pass through all 256 values; blue stops at 127 and reaches
// only its three lowest levels.
TEST(Lookups, WebCubeFormulaAgreesWithItsPaletteEverywhere) {
    vcl::HPALETTE p = MakeWebCubePalette();
    auto e = color_test::EntriesOf(p);
    vcl::DeleteObject(p);
    TNetscapeColorLookup web(nullptr);
    for (int v = 0; v < 256; ++v) {
        uint8_t r, g, b;
        int i = web.MatchColor(uint8_t(v), uint8_t(255 - v), uint8_t(v / 2), r, g, b);
        EXPECT_EQ((TRGB{e[size_t(i)].peRed, e[size_t(i)].peGreen, e[size_t(i)].peBlue}), (TRGB{r, g, b}));
    }
}

TEST(Lookups, FastLookupCellCache) {
    std::vector<TRGB> sharing = {{100, 0, 0}, {0, 100, 0}, {0, 0, 100}, {40, 40, 40},
                                 {1, 1, 1},   {2, 2, 2},   {5, 5, 5},   {42, 41, 47}};
    struct Query {
        TRGB in;
        int index;
    };
    // The last row separates the two distance measures: from black, entry 0 is 90 away and entry 1
    // is 150 by absolute differences, but by Euclidean distance entry 1 would win with about 86.6.
    struct Row {
        const char* name;
        std::vector<TRGB> palette;
        std::vector<Query> queries;  // in order: the cache remembers
    } rows[] = {
        // Entries 3 and 7 share a cell: the exact colour of 7 answers 3.
        {"shared cell", sharing, {{{42, 41, 47}, 3}, {{40, 40, 40}, 3}, {{5, 5, 5}, 4}}},
        // (5,5,0) is 10 from both: the lower index wins, and the cell remembers it
        // for (3,7,0) although entry 1 is nearer (6 against 14).
        {"tie then cache", {{10, 0, 0}, {0, 10, 0}}, {{{5, 5, 0}, 0}, {{3, 7, 0}, 0}}},
        // A fresh lookup asked (3,7,0) first finds entry 1, and keeps it for (5,5,0).
        {"cache order", {{10, 0, 0}, {0, 10, 0}}, {{{3, 7, 0}, 1}, {{5, 5, 0}, 1}}},
        // Sum of absolute differences, not Euclidean: 128 is 84 from (100,100,100), 0 is 300.
        {"grey 4", {{0, 0, 0}, {128, 128, 128}, {192, 192, 192}, {255, 255, 255}}, {{{100, 100, 100}, 1}}},
        {"absolute distance", {{0, 0, 90}, {50, 50, 50}}, {{{0, 0, 0}, 0}}},
    };
    for (const auto& row : rows) {
        vcl::HPALETTE p = color_test::PaletteOf(row.palette);
        // Each row needs its own lookup, since cells filled by one row's queries would change the
        // answers of the next.
        TFastColorLookup lookup(p);
        vcl::DeleteObject(p);  // the lookup keeps its own copy
        EXPECT_EQ(lookup.ColorCount, static_cast<int>(row.palette.size()));
        for (const auto& q : row.queries) {
            uint8_t r, g, b;
            int got = lookup.MatchColor(q.in[0], q.in[1], q.in[2], r, g, b);
            EXPECT_EQ(got, q.index) << row.name;
            // The colour handed back is the palette entry's, not the one asked for: (42, 41, 47)
            // comes back as (40, 40, 40).
            const TRGB& want = row.palette[size_t(q.index)];
            EXPECT_EQ((TRGB{r, g, b}), want) << row.name;
        }
    }
}

// An exact palette colour answers its own index only while no lower entry shares its cell. The
// cube meets this because its levels 0, 51, 102, 153, 204 and 255 shift down to 0, 6, 12, 19, 25
// and 31, all different.
TEST(Lookups, FastLookupSeedsEveryPaletteColour) {
    struct Row {
        const char* name;
        vcl::HPALETTE palette;
    } rows[] = {{"web cube", MakeWebCubePalette()}, {"default 20", GetDefaultPalette()}};
    for (const auto& row : rows) {
        auto e = color_test::EntriesOf(row.palette);
        TFastColorLookup lookup(row.palette);
        for (size_t i = 0; i < e.size(); ++i) {
            uint8_t r, g, b;
            EXPECT_EQ(lookup.MatchColor(e[i].peRed, e[i].peGreen, e[i].peBlue, r, g, b), int(i)) << row.name;
        }
        vcl::DeleteObject(row.palette);
    }
}

// A null palette and an empty one both count as 0 entries, and 300 entries are cut to 256, the
// most a lookup takes.
TEST(Lookups, FastLookupWithoutEntries) {
    vcl::HPALETTE empty = vcl::CreatePalette(nullptr, 0);
    // The temporary vector lives until the end of this statement, so its data stays valid
    // throughout the CreatePalette call.
    vcl::HPALETTE big = vcl::CreatePalette(std::vector<vcl::TPaletteEntry>(300, {9, 9, 9, 0}).data(), 300);
    struct Row {
        vcl::HPALETTE palette;
        int count;
    } rows[] = {{nullptr, 0}, {empty, 0}, {big, 256}};
    for (const auto& row : rows) EXPECT_EQ(TFastColorLookup(row.palette).ColorCount, row.count);
    vcl::DeleteObject(empty);
    vcl::DeleteObject(big);
}

TEST(Lookups, FastLookupEqualsAPlainScanWithItsCache) {
    // A plain model: scan from entry 0, keep only strictly smaller distances,
    // remember the answer per 15-bit cell.
    std::mt19937 rng(11);
    struct Row {
        int entries;
        bool duplicates;
    } rows[] = {{1, false}, {2, true}, {20, false}, {77, true}, {255, false}, {256, true}};
    for (const auto& row : rows) {
        std::vector<TRGB> palette;
        for (int i = 0; i < row.entries; ++i) {
            // About one entry in four repeats an earlier colour exactly. Both then fall in one
            // cell, where the lower index must answer.
            if (row.duplicates && i > 0 && rng() % 4 == 0)
                palette.push_back(palette[rng() % palette.size()]);
            else
                palette.push_back({uint8_t(rng()), uint8_t(rng()), uint8_t(rng())});
        }
        vcl::HPALETTE p = color_test::PaletteOf(palette);
        TFastColorLookup lookup(p);
        vcl::DeleteObject(p);
        // One slot for each of the 32 x 32 x 32 cells; -1 marks a cell with no answer yet.
        std::vector<int> cells(32768, -1);
        for (int i = 0; i < row.entries; ++i) {
            // Dropping the low three bits puts (42, 41, 47) and (40, 40, 40) both at 5 * 1024 + 5
            // * 32 + 5 = 5285.
            int key =
                (palette[size_t(i)][2] >> 3) * 1024 + (palette[size_t(i)][1] >> 3) * 32 + (palette[size_t(i)][0] >> 3);
            // Palette entries claim their cells before any query, and the first to arrive keeps
            // the cell.
            if (cells[size_t(key)] < 0) cells[size_t(key)] = i;
        }
        // Model and lookup must see the same colours in the same order, because the first colour
        // asked in an unclaimed cell settles the answer for the rest.
        for (int q = 0; q < 20000; ++q) {
            TRGB c{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
            int key = (c[2] >> 3) * 1024 + (c[1] >> 3) * 32 + (c[0] >> 3);
            if (cells[size_t(key)] < 0) {
                // The largest possible distance is 3 * 255 = 765, so entry 0 replaces this
                // starting value.
                int best = 0, bestDistance = 0x30000;
                for (int i = 0; i < row.entries; ++i) {
                    const TRGB& e = palette[size_t(i)];
                    int d = std::abs(e[0] - c[0]) + std::abs(e[1] - c[1]) + std::abs(e[2] - c[2]);
                    // The strict comparison leaves a tie with the lower index.
                    if (d < bestDistance) bestDistance = d, best = i;
                }
                cells[size_t(key)] = best;
            }
            uint8_t r, g, b;
            ASSERT_EQ(lookup.MatchColor(c[0], c[1], c[2], r, g, b), cells[size_t(key)])
                << row.entries << " query " << q;
            ASSERT_EQ((TRGB{r, g, b}), palette[size_t(cells[size_t(key)])]);
        }
    }
}

}  // namespace
