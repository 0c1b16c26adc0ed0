// The ditherers: the documented edge cases, invariants over small fixtures,
// and the arithmetic of every kernel against an independent Python model.
#include <gtest/gtest.h>

#include <memory>

#include "GIFColorReduction.h"
#include "GIFImage.h"
#include "support/color_fixtures.h"

using color_test::TRGB;

namespace {

// Dithers a bitmap through the per-pixel classes with the documented calling
// protocol: the ditherer fixes the order, the caller follows CurrentColumn.
std::vector<int> DitherByProtocol(TDitherMethod method, TColorLookup& lookup, int w, int h,
                                  const color_test::TPixelFunction& pixel) {
    auto d = CreateDitherer(method, w, &lookup);
    // No palette index is -1, so a column the ditherer skips shows up as a mismatch in the
    // comparison.
    std::vector<int> out(static_cast<size_t>(w * h), -1);
    for (int y = 0; y < h; ++y) {
        // Both bounds are tested because rows run in both directions: one going right leaves
        // CurrentColumn at RowWidth, one going left leaves it at -1.
        while (d->CurrentColumn >= 0 && d->CurrentColumn < d->RowWidth) {
            int x = d->CurrentColumn;
            TRGB c = pixel(x, y);
            uint8_t r, g, b;
            out[static_cast<size_t>(y * w + x)] = d->DitherPixel(c[0], c[1], c[2], r, g, b);
        }
        d->NextRow();
    }
    return out;
}

// A name other than the three tested gives the fast lookup. Callers delete the palette as soon as
// this returns, so a lookup must take what it needs from it during construction.
std::unique_ptr<TColorLookup> MakeLookup(const std::string& name, vcl::HPALETTE palette) {
    if (name == "mono") return std::make_unique<TMonochromeLookup>(palette);
    if (name == "gray") return std::make_unique<TGrayScaleLookup>(palette);
    if (name == "web") return std::make_unique<TNetscapeColorLookup>(palette);
    return std::make_unique<TFastColorLookup>(palette);
}

// The first 128 is matched with white, an error of 128 - 255 = -127. Floyd-Steinberg hands 7/16 of
// that to the right, about -55, so the next pixel counts as 73 and turns black; its own error
// hands on about 32, which makes 160 and white again. The nearest method carries nothing, so each
// 128 is white.
TEST(Ditherers, DocumentedRowOfGreys) {
    struct Row {
        TDitherMethod method;
        std::vector<int> expected;
    } rows[] = {
        {dthFloydSteinberg, {1, 0, 1, 0}},  // adjusted 128, 73, 160, 87
        {dthNearest, {1, 1, 1, 1}},
    };
    for (const auto& row : rows) {
        TMonochromeLookup lookup(nullptr);
        auto got = DitherByProtocol(row.method, lookup, 4, 1, [](int, int) { return TRGB{128, 128, 128}; });
        EXPECT_EQ(got, row.expected) << "method " << int(row.method);
    }
}

TEST(Ditherers, AdjustedValuesAndErrorsOfTheFirstRow) {
    // Floyd-Steinberg, black and white: the out colours show each adjusted
    // value's match, and the next pixel's decision shows the carried error.
    TMonochromeLookup lookup(nullptr);
    TFloydSteinbergDitherer d(4, &lookup);
    const int expectedIndex[] = {1, 0, 1, 0};
    for (int i = 0; i < 4; ++i) {
        uint8_t r, g, b;
        EXPECT_EQ(d.DitherPixel(128, 128, 128, r, g, b), expectedIndex[i]);
        EXPECT_EQ(r, expectedIndex[i] ? 255 : 0);
    }
    EXPECT_EQ(d.CurrentColumn, 4);
}

TEST(Ditherers, ProtocolVisitsRowsInSerpentineOrder) {
    TMonochromeLookup lookup(nullptr);
    auto d = CreateDitherer(dthStucki, 5, &lookup);
    std::vector<int> visited;
    for (int y = 0; y < 3; ++y) {
        while (d->CurrentColumn >= 0 && d->CurrentColumn < d->RowWidth) {
            visited.push_back(d->CurrentColumn);
            uint8_t r, g, b;
            d->DitherPixel(10, 10, 10, r, g, b);
        }
        // Rows 0 and 2 run off the right end to 5, row 1 off the left end to -1. NextRow then
        // starts on the column just finished, hence 4, 4 and 0, 0 in the list below.
        EXPECT_EQ(d->CurrentColumn, y % 2 == 0 ? 5 : -1);
        d->NextRow();
    }
    EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 3, 4, 4, 3, 2, 1, 0, 0, 1, 2, 3, 4}));
}

TEST(Ditherers, UnknownMethodMakesNone) {
    TMonochromeLookup lookup(nullptr);
    // The tests here run methods 0 to 6, so 7 is the first number past them. The factory answers
    // with a null pointer, not an exception.
    EXPECT_EQ(CreateDitherer(static_cast<TDitherMethod>(7), 4, &lookup), nullptr);
}

TEST(Ditherers, StepColumnMovesOnlyTheColumn) {
    TMonochromeLookup lookup(nullptr);
    TBurkesDitherer d(6, &lookup);
    d.StepColumn();
    EXPECT_EQ(d.CurrentColumn, 1);
    // Position starts at Margin, which leaves room for shares that fall to the left of column 0.
    // StepColumn puts the two out of step, and DitherPixel then moves both by one, to column 2 and
    // cell Margin + 1.
    EXPECT_EQ(d.Position, TBurkesKernel::Margin);
    uint8_t r, g, b;
    d.DitherPixel(100, 100, 100, r, g, b);
    EXPECT_EQ(d.CurrentColumn, 2);
    EXPECT_EQ(d.Position, TBurkesKernel::Margin + 1);
}

TEST(Ditherers, PixelsPastTheRowEndTouchNoErrorCells) {
    // A caller that ignores CurrentColumn must not write outside the error rows.
    for (int m = dthFloydSteinberg; m <= dthBurkes; ++m) {
        TMonochromeLookup lookup(nullptr);
        auto d = CreateDitherer(TDitherMethod(m), 2, &lookup);
        uint8_t r, g, b;
        // The row is two wide, so eight of the ten calls are past its end. Matching 200 with white
        // leaves an error of -55; even if all of it reached the second pixel, that would be 145,
        // still white.
        for (int i = 0; i < 10; ++i) EXPECT_EQ(d->DitherPixel(200, 200, 200, r, g, b), 1) << m;
        d->NextRow();
        for (int i = 0; i < 10; ++i) d->DitherPixel(10, 10, 10, r, g, b);
        // The second row starts at column 1 and runs left, so ten calls end at -9.
        EXPECT_EQ(d->CurrentColumn, 1 - 10);
    }
}

// A colour the palette holds is matched without error, so no kernel has anything to spread. The
// web index counts six levels per channel in steps of 51: 102, 204 and 51 are levels 2, 4 and 1,
// which gives 72 + 24 + 1 = 97.
TEST(Ditherers, ConstantImageInThePaletteStaysConstant) {
    struct Row {
        std::string lookup;
        std::vector<TRGB> palette;
        TRGB colour;
        int index;
    } rows[] = {
        {"mono", {}, {255, 255, 255}, 1},
        {"mono", {}, {0, 0, 0}, 0},
        {"gray", {}, {77, 77, 77}, 77},
        {"web", {}, {102, 204, 51}, 2 * 36 + 4 * 6 + 1},
        {"fast", {{10, 20, 30}, {200, 100, 50}, {0, 0, 0}}, {200, 100, 50}, 1},
    };
    for (const auto& row : rows) {
        for (int m = 0; m <= 6; ++m) {
            vcl::HPALETTE pal = color_test::PaletteOf(row.palette);
            auto lookup = MakeLookup(row.lookup, pal);
            vcl::DeleteObject(pal);
            auto got =
                DitherByProtocol(static_cast<TDitherMethod>(m), *lookup, 7, 5, [&](int, int) { return row.colour; });
            EXPECT_EQ(got, std::vector<int>(35, row.index)) << row.lookup << " method " << m;
        }
    }
}

TEST(Ditherers, EveryKernelMatchesTheIndependentModel) {
    // Fixtures: the 8x5 gradient with saturated corners, a one-pixel-wide
    // column (every sideways share falls into the margins), a bright image
    // whose adjusted values pass 255.
    struct Fixture {
        int w, h;
        color_test::TPixelFunction pixel;
    };
    std::vector<Fixture> fixtures = {
        {8, 5, color_test::FixturePixel},
        {1, 6,
         [](int, int y) {
             // At y = 5 the red value is 300 and the cast wraps it to 44; the model gets its
             // pixels from the same function.
             return TRGB{static_cast<uint8_t>(60 * y), 130, static_cast<uint8_t>(250 - 7 * y)};
         }},
        {5, 4,
         [](int x, int y) {
             return TRGB{250, static_cast<uint8_t>(240 + x + y), 253};
         }},
    };
    std::vector<TRGB> gray4 = {{0, 0, 0}, {128, 128, 128}, {192, 192, 192}, {255, 255, 255}};
    std::vector<TRGB> system20;
    for (const auto& e : vcl::DefaultPaletteEntries()) system20.push_back({e.peRed, e.peGreen, e.peBlue});
    struct LookupRow {
        std::string name;
        std::vector<TRGB> palette;
    } lookups[] = {{"mono", {}}, {"gray", {}}, {"web", {}}, {"fast", gray4}, {"fast", system20}};

    std::vector<color_test::TModelCase> cases;
    for (const auto& l : lookups)
        for (const auto& f : fixtures) {
            color_test::TModelCase c{l.name, f.w, f.h, {}, l.palette};
            for (int y = 0; y < f.h; ++y)
                for (int x = 0; x < f.w; ++x) c.Pixels.push_back(f.pixel(x, y));
            cases.push_back(c);
        }
    auto model = color_test::RunDitherModel(cases);
    // The loops below index the model by case number, so a short result has to stop the test here.
    ASSERT_EQ(model.size(), cases.size()) << "the Python model did not run";

    size_t k = 0;
    for (const auto& l : lookups)
        for (const auto& f : fixtures) {
            for (int m = 0; m <= 6; ++m) {
                vcl::HPALETTE pal = color_test::PaletteOf(l.palette);
                auto lookup = MakeLookup(l.name, pal);
                vcl::DeleteObject(pal);
                auto got = DitherByProtocol(static_cast<TDitherMethod>(m), *lookup, f.w, f.h, f.pixel);
                EXPECT_EQ(got, model[k][static_cast<size_t>(m)])
                    << l.name << " " << l.palette.size() << " fixture " << f.w << "x" << f.h << " method " << m;
            }
            // k must follow the nesting in which cases was filled, lookups outside and fixtures
            // inside, 5 x 3 = 15 in all. The seven methods of a pair share one model entry and
            // pick their list by m.
            ++k;
        }
}

TEST(Ditherers, RowTemplatesEqualThePerPixelClasses) {
    // The reduction runs the templated rows; they must give what the classes give.
    const int w = 13, h = 9;
    auto pixel = [](int x, int y) {
        return TRGB{static_cast<uint8_t>(x * 19 + y * 7), static_cast<uint8_t>(200 - x * 11 + y * 3),
                    static_cast<uint8_t>((x * y * 31) & 255)};
    };
    auto bitmap = color_test::MakeRGBBitmap(w, h, pixel);
    for (int m = 0; m <= 6; ++m) {
        vcl::HPALETTE pal = vcl::GetStockDefaultPalette();
        TFastColorLookup a(pal), b(pal);
        auto expected = DitherByProtocol(static_cast<TDitherMethod>(m), a, w, h, pixel);
        std::vector<int> got;
        // The kernel is passed for its type alone. One ditherer serves the whole image, because
        // the errors of a row feed the next one.
        auto run = [&](auto kernel) {
            TFastDitherer<decltype(kernel), TFastColorLookup> d(w, b);
            std::vector<uint8_t> out(w);
            for (int y = 0; y < h; ++y) {
                d.DitherRow(bitmap->ScanLine(y), out.data());
                // DitherRow has to fill the buffer in column order whichever way the row runs,
                // since the expected indexes are stored by y * w + x.
                got.insert(got.end(), out.begin(), out.end());
            }
        };
        switch (m) {
        case 0:
            run(TNearestKernel{});
            break;
        case 1:
            run(TFloydSteinbergKernel{});
            break;
        case 2:
            run(TStuckiKernel{});
            break;
        case 3:
            run(TSierraKernel{});
            break;
        case 4:
            run(TJarvisJudiceNinkeKernel{});
            break;
        case 5:
            run(TStevensonArceKernel{});
            break;
        case 6:
            run(TBurkesKernel{});
            break;
        }
        EXPECT_EQ(got, expected) << "method " << m;
    }
}

}  // namespace
