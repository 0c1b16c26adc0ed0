// Colour reduction: every method with every ditherer, the documented edge
// cases, and the invariants over small fixtures.
#include <gtest/gtest.h>

#include <set>

#include "GIFColorReduction.h"
#include "GIFImage.h"
#include "support/color_fixtures.h"
#include "vcl/SysUtils.h"

using color_test::TRGB;

namespace {

// Feeds small computed bitmaps through ReduceBitmapColors and compares size, pixel format, colour
// table and indices with values worked out in the tests. PaletteSize supplies the bound for the
// indices: the table of an 8-bit result is padded to 256 entries, so its length says nothing about
// how many a method really fills. Photo supplies the many-coloured sources, while the tests on
// exact colours build their own. A test that creates a palette handle passes it in and deletes it
// itself, after the last reduction that uses it.
int PaletteSize(TReductionMethod m, int bits = 8) {
    switch (m) {
    case redSystem20:
        return 20;
    case redHalftone256:
        return 256;
    case redGray4:
        return 4;
    case redBlackWhite:
        return 2;
    case redGray256:
        return 256;
    case redWebCube:
        return 216;
    case redOptimal:
        return 1 << bits;
    default:
        return 256;
    }
}

// Red reaches 255 at x = 30 and green at y = 20, so a 31 x 21 picture spans both ranges. Larger
// pictures wrap in the cast to uint8_t: x = 39 gives 331, stored as 75.
std::unique_ptr<vcl::TBitmap> Photo(int w, int h) {
    return color_test::MakeRGBBitmap(w, h, [](int x, int y) {
        return TRGB{uint8_t(x * 255 / 30), uint8_t(y * 255 / 20), uint8_t((x * y) % 256)};
    });
}

TEST(Reduce, EveryMethodWithEveryDitherer) {
    // redCustom needs a real palette here: with a null handle the result is an empty bitmap, and
    // the width check would fail.
    vcl::HPALETTE custom = vcl::CreateHalftonePalette();
    for (int m = redSystem20; m <= redCustom; ++m)
        for (int d = dthNearest; d <= dthBurkes; ++d) {
            auto source = Photo(31, 21);
            auto r = ReduceBitmapColors(*source, TReductionMethod(m), TDitherMethod(d), 8, custom);
            ASSERT_EQ(r->Width(), 31) << m << "/" << d;
            ASSERT_EQ(r->Height(), 21);
            EXPECT_EQ(r->PixelFormat(), vcl::pf8bit);
            // An 8-bit result always carries 256 colour-table entries.
            EXPECT_EQ(r->Colors().size(), 256u);
            // Stricter than the table length: an index that lands in the padding behind a method's
            // own colours fails here. The default of 8 bits matches the 8 passed to the reduction.
            int size = PaletteSize(TReductionMethod(m));
            for (int v : color_test::IndicesOf(*r)) ASSERT_LT(v, size) << "method " << m << " dither " << d;
            // The reduction must work on a copy; the caller's bitmap keeps its 24-bit format.
            EXPECT_EQ(source->PixelFormat(), vcl::pf24bit);
        }
    vcl::DeleteObject(custom);
}

TEST(Reduce, ExactWithNearestWhenTheImageHasNoMoreColoursThanThePalette) {
    // Colours in distinct cells of the fast lookup's cache, so that each is seeded exactly.
    std::vector<TRGB> few = {{0, 0, 0}, {255, 255, 255}, {200, 30, 90}, {12, 240, 130}, {90, 90, 250}};
    // Each channel is a multiple of 51, so these colours lie exactly on the web cube.
    std::vector<TRGB> web = {{0, 51, 102}, {255, 204, 153}, {51, 51, 51}};
    std::vector<TRGB> grey = {{0, 0, 0}, {77, 77, 77}, {255, 255, 255}};
    std::vector<TRGB> bw = {{0, 0, 0}, {255, 255, 255}};
    // Taken from the default palette itself, so that each colour has an exact entry to match.
    std::vector<TRGB> system;
    for (const auto& e : vcl::DefaultPaletteEntries()) system.push_back({e.peRed, e.peGreen, e.peBlue});
    struct Row {
        TReductionMethod method;
        std::vector<TRGB> colours;
    } rows[] = {{redOptimal, few},
                {redOptimalSystem, few},
                {redWebCube, web},
                {redGray256, grey},
                {redBlackWhite, bw},
                {redSystem20, system},
                {redGray4, {{0, 0, 0}, {128, 128, 128}, {192, 192, 192}, {255, 255, 255}}},
                {redHalftone256, web}};
    for (const auto& row : rows) {
        const int w = 9, h = 7;
        // The sum runs from 0 to 54 over the 9 x 7 picture, which is enough to reach each colour
        // of the longest list, the 20 system colours.
        auto pick = [&](int x, int y) { return row.colours[size_t((x * 3 + y * 5) % int(row.colours.size()))]; };
        auto source = color_test::MakeRGBBitmap(w, h, pick);
        auto r = ReduceBitmapColors(*source, row.method, dthNearest, 8, nullptr);
        ASSERT_EQ(r->Width(), w);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                TRGB c = pick(x, y);
                // Colours are compared instead of indices, because the order in which a method
                // lays out its table does not matter here.
                EXPECT_EQ(r->GetPixel(x, y), vcl::RGB(c[0], c[1], c[2])) << "method " << int(row.method);
            }
    }
}

TEST(Reduce, DocumentedCases) {
    {
        // Black and white, nearest, 2x1 of 127 and 128 grey.
        auto s = color_test::MakeRGBBitmap(2, 1, [](int x, int) {
            // 127 is 127 away from black and 128 from white, and 128 is the other way round, so
            // the pair straddles the exact middle.
            return x ? TRGB{128, 128, 128} : TRGB{127, 127, 127};
        });
        auto r = ReduceBitmapColors(*s, redBlackWhite, dthNearest, 8, nullptr);
        EXPECT_EQ(color_test::IndicesOf(*r), (std::vector<int>{0, 1}));
        const auto& c = r->Colors();
        ASSERT_EQ(c.size(), 256u);
        EXPECT_EQ(c[0], (vcl::TPaletteEntry{0, 0, 0, 0}));
        EXPECT_EQ(c[1], (vcl::TPaletteEntry{255, 255, 255, 0}));
        for (size_t i = 2; i < 256; ++i) EXPECT_EQ(c[i], (vcl::TPaletteEntry{0, 0, 0, 0}));
    }
    {
        // Web cube, nearest: the formula everywhere; entries 216-255 zero.
        auto s = Photo(40, 9);
        auto r = ReduceBitmapColors(*s, redWebCube, dthNearest, 8, nullptr);
        // Levels change 3 below each multiple of 51, not halfway between: 47 gives level 0, 48
        // gives level 1, and 255 gives 258 / 51 = 5.
        auto lv = [](int v) { return (v + 3) / 51; };
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 40; ++x) {
                vcl::TColor c = s->GetPixel(x, y);
                // At (10, 5) the source is (85, 63, 50), level 1 in each channel, so the index is
                // 36 + 6 + 1 = 43. The largest possible index is 180 + 30 + 5 = 215.
                int want = 36 * lv(vcl::GetRValue(c)) + 6 * lv(vcl::GetGValue(c)) + lv(vcl::GetBValue(c));
                EXPECT_EQ(r->ScanLine(y)[x], want);
            }
        for (size_t i = 216; i < 256; ++i) EXPECT_EQ(r->Colors()[i], (vcl::TPaletteEntry{0, 0, 0, 0}));
    }
    {
        // Optimal with 300 distinct colours: 256 entries.
        auto s = color_test::MakeRGBBitmap(300, 1, [](int x, int) {
            // Red wraps at x = 256, but green tells the columns apart: x = 0 gives (0, 0, 0) and x
            // = 256 gives (0, 128, 0). All 300 colours are therefore distinct.
            return TRGB{uint8_t(x), uint8_t(x / 2), uint8_t(x * 3)};
        });
        auto r = ReduceBitmapColors(*s, redOptimal, dthNearest, 8, nullptr);
        std::set<int> used;
        for (int v : color_test::IndicesOf(*r)) used.insert(v);
        EXPECT_LE(used.size(), 256u);
        EXPECT_EQ(r->Colors().size(), 256u);
    }
    {
        // Optimal system: the 20 default colours frame the table whatever the image.
        auto def = vcl::DefaultPaletteEntries();
        auto s = Photo(16, 16);
        auto r = ReduceBitmapColors(*s, redOptimalSystem, dthFloydSteinberg, 8, nullptr);
        for (size_t i = 0; i < 10; ++i) {
            EXPECT_EQ(r->Colors()[i], def[i]);
            EXPECT_EQ(r->Colors()[246 + i], def[10 + i]);
        }
    }
}

TEST(Reduce, NothingToReduceWith) {
    vcl::HPALETTE empty = vcl::CreatePalette(nullptr, 0);
    // An unusable method, ditherer or palette yields a 0 x 0 bitmap without an exception, unlike
    // an empty source, which throws. A custom palette without entries counts the same as a null
    // handle.
    struct Row {
        int method, dither;
        vcl::HPALETTE custom;
    } rows[] = {{10, 0, nullptr},           {255, 1, nullptr},       {redWebCube, 7, nullptr},
                {redOptimal, 200, nullptr}, {redCustom, 0, nullptr}, {redCustom, 1, empty}};
    for (const auto& row : rows) {
        auto s = Photo(5, 5);
        auto r = ReduceBitmapColors(*s, TReductionMethod(row.method), TDitherMethod(row.dither), 8, row.custom);
        EXPECT_EQ(r->Width(), 0) << row.method << "/" << row.dither;
        EXPECT_EQ(r->Height(), 0);
        EXPECT_TRUE(r->Empty());
        // The empty result has no rows to read.
        EXPECT_THROW(r->ScanLine(0), vcl::EInvalidGraphicOperation);
    }
    vcl::DeleteObject(empty);
}

TEST(Reduce, NoneCopiesAt24Bits) {
    vcl::TBitmap s(6, 3, vcl::pf8bit);
    s.SetPixel(2, 1, vcl::RGB(255, 0, 0));
    // redNone reduces nothing, so even an 8-bit source comes back as 24-bit, its pixels read
    // through the colour table.
    auto r = ReduceBitmapColors(s, redNone, dthFloydSteinberg, 8, nullptr);
    EXPECT_EQ(s.PixelFormat(), vcl::pf8bit);
    EXPECT_EQ(r->PixelFormat(), vcl::pf24bit);
    EXPECT_EQ(r->Width(), 6);
    EXPECT_EQ(r->GetPixel(2, 1), vcl::RGB(255, 0, 0));
}

TEST(Reduce, EmptySourceIsInvalid) {
    struct Row {
        int w, h;
    } rows[] = {{0, 0}, {0, 5}, {5, 0}};
    for (const auto& row : rows)
        for (int m : {int(redWebCube), int(redOptimal), int(redSystem20)}) {
            // One side of zero is enough to be refused, whatever the other side is.
            vcl::TBitmap s(row.w, row.h, vcl::pf24bit);
            // Caught by hand because the message is checked as well as the type; the failure line
            // is reached only when nothing was thrown.
            try {
                ReduceBitmapColors(s, TReductionMethod(m), dthFloydSteinberg, 8, nullptr);
                ADD_FAILURE() << row.w << "x" << row.h;
            } catch (const GIFException& e) {
                EXPECT_STREQ(e.what(), "Invalid image dimensions");
            }
        }
}

// Bit counts are clamped to 1 through 8: -3 acts as 1 and allows 2 colours, 9 acts as 8 and allows
// 256. Without the clamp, 1 << 30 used as a shift count would be undefined behaviour.
TEST(Reduce, QuantizeBitsIsKeptInRange) {
    struct Row {
        int bits, colours;
    } rows[] = {{-3, 2}, {0, 2}, {1, 2}, {4, 16}, {8, 256}, {9, 256}, {31, 256}, {1 << 30, 256}};
    for (const auto& row : rows) {
        auto s = Photo(32, 32);
        auto r = ReduceBitmapColors(*s, redOptimal, dthNearest, row.bits, nullptr);
        for (int v : color_test::IndicesOf(*r)) ASSERT_LT(v, row.colours) << row.bits;
        EXPECT_EQ(r->Colors().size(), 256u);
    }
}

TEST(Reduce, OddRowsRunFromTheRightEdge) {
    // With the fast lookup the visiting order shows: the first colour of a cell
    // decides the cell. Row 1 holds (3,7,0) at the right and (5,5,0) at the
    // left; right to left, (3,7,0) comes first and picks entry 1 for both.
    vcl::HPALETTE pal = color_test::PaletteOf({{10, 0, 0}, {0, 10, 0}});
    // The grey of row 0 is equally far from both entries and gets 0, so ties go to the first
    // entry. (5,5,0) is also a tie, at 50 each, while (3,7,0) is 98 from entry 0 and 18 from entry
    // 1. Visited left to right, row 1 would be seeded by the tie and come out as 0, 0.
    auto s = color_test::MakeRGBBitmap(2, 2, [](int x, int y) {
        if (y == 0) return TRGB{200, 200, 200};
        return x ? TRGB{3, 7, 0} : TRGB{5, 5, 0};
    });
    auto r = ReduceBitmapColors(*s, redCustom, dthNearest, 8, pal);
    EXPECT_EQ(color_test::IndicesOf(*r), (std::vector<int>{0, 0, 1, 1}));
    vcl::DeleteObject(pal);
}

TEST(Reduce, ProgressReportsRows) {
    auto s = Photo(10, 70);
    std::vector<int> done;
    auto r = ReduceBitmapColors(*s, redGray256, dthSierra, 8, nullptr, [&](int32_t d, int32_t total) {
        EXPECT_EQ(total, 70);
        done.push_back(d);
    });
    // 70 is no multiple of 32, so the closing report shows up as a step of its own with the full
    // row count.
    EXPECT_EQ(done, (std::vector<int>{0, 32, 64, 70}));
}

}  // namespace
