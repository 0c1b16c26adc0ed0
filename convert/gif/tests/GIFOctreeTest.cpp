// The octree quantiser: leaf colours in tree order, averaging, the folding
// order, and the palette layouts with and without the system colours.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "GIFColorReduction.h"
#include "GIFImage.h"
#include "PythonModel.h"
#include "support/color_fixtures.h"

using color_test::TRGB;

namespace {

std::vector<TRGB> QuantisedColours(const std::vector<TRGB>& pixels, int colors, bool system) {
    auto b =
        color_test::MakeRGBBitmap(static_cast<int>(pixels.size()), 1, [&](int x, int) { return pixels[size_t(x)]; });
    TDIBReader reader(*b, vcl::pf24bit);
    vcl::HPALETTE p = MakeQuantizedPalette(reader, colors, 8, system);
    std::vector<TRGB> out;
    for (const auto& e : color_test::EntriesOf(p)) {
        EXPECT_EQ(e.peFlags, 0);
        out.push_back({e.peRed, e.peGreen, e.peBlue});
    }
    vcl::DeleteObject(p);
    return out;
}

std::vector<TRGB> WithBlack(std::vector<TRGB> v, size_t size) {
    v.resize(size, TRGB{0, 0, 0});
    return v;
}

TEST(Octree, PaletteLayouts) {
    struct Row {
        const char* name;
        std::vector<TRGB> pixels;
        int colors;
        std::vector<TRGB> expected;
    } rows[] = {
        // Tree order: by the top bit of red, then green, then blue, then the next bits.
        {"three colours",
         {{200, 10, 10}, {10, 200, 10}, {10, 10, 200}, {200, 10, 10}},
         256,
         WithBlack({{10, 10, 200}, {10, 200, 10}, {200, 10, 10}}, 256)},
        {"one colour", std::vector<TRGB>(50, TRGB{17, 99, 201}), 256, WithBlack({{17, 99, 201}}, 256)},
        // Red under root child 4, blue under child 1: blue comes first.
        {"red and blue", {{255, 0, 0}, {0, 0, 255}, {255, 0, 0}}, 2, {{0, 0, 255}, {255, 0, 0}}},
        // One colour allowed: the average, fractions dropped.
        {"average", {{10, 20, 30}, {11, 20, 31}, {200, 0, 0}}, 1, {{73, 13, 20}}},
        // The third pixel makes a third leaf; the newest level-7 node (white's,
        // one child) folds first without lowering the count, then the node over
        // the two dark leaves: (0,0,0) with blue 1 div 2 = 0, and white.
        {"folding order", {{0, 0, 0}, {0, 0, 1}, {255, 255, 255}}, 2, {{0, 0, 0}, {255, 255, 255}}},
        {"empty", {}, 4, WithBlack({}, 4)},
    };
    for (const auto& row : rows) EXPECT_EQ(QuantisedColours(row.pixels, row.colors, false), row.expected) << row.name;
}

TEST(Octree, SystemColoursFrameTheQuantisedOnes) {
    auto def = vcl::DefaultPaletteEntries();
    struct Row {
        std::vector<TRGB> pixels;
    } rows[] = {{{}}, {{{1, 2, 3}}}, {{{255, 255, 255}, {0, 0, 0}, {9, 200, 77}}}};
    for (const auto& row : rows) {
        auto p = QuantisedColours(row.pixels, 256, true);
        ASSERT_EQ(p.size(), 256u);
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(p[size_t(i)], (TRGB{def[size_t(i)].peRed, def[size_t(i)].peGreen, def[size_t(i)].peBlue}));
            EXPECT_EQ(p[size_t(246 + i)],
                      (TRGB{def[size_t(10 + i)].peRed, def[size_t(10 + i)].peGreen, def[size_t(10 + i)].peBlue}));
        }
        // Quantised colours start at 10 (in tree order), black after them.
        auto q = QuantisedColours(row.pixels, 236, false);
        for (int i = 0; i < 236; ++i) EXPECT_EQ(p[size_t(10 + i)], q[size_t(i)]);
    }
}

TEST(Octree, LeafLimitHoldsAfterEveryPixel) {
    struct Row {
        int limit;
    } rows[] = {{1}, {2}, {7}, {16}, {256}};
    for (const auto& row : rows) {
        TColorQuantizer q(row.limit, 8);
        for (int i = 0; i < 5000; ++i) {
            q.AddColor(uint8_t(i * 7), uint8_t(i * 13 >> 2), uint8_t(i * 101));
            ASSERT_LE(q.LeafTotal, row.limit);
        }
        TRGBQuad quads[256];
        EXPECT_EQ(q.FillQuads(quads), q.LeafTotal);
    }
}

TEST(Octree, CountsAndArgumentsOutOfRange) {
    struct Row {
        int colors;
        size_t entries;
    } rows[] = {{0, 1}, {-5, 1}, {257, 256}, {1 << 20, 256}};
    for (const auto& row : rows)
        EXPECT_EQ(QuantisedColours({{1, 2, 3}, {200, 100, 0}}, row.colors, false).size(), row.entries) << row.colors;
    // Sums of one leaf far past 2^31: 9 million white pixels average to white.
    TColorQuantizer q(1, 8);
    for (int i = 0; i < 9'000'000; ++i) q.AddColor(255, 255, 255);
    q.AddColor(0, 0, 0);
    TRGBQuad quad[256];
    ASSERT_EQ(q.FillQuads(quad), 1);
    EXPECT_EQ(quad[0].rgbRed, 254);  // (9e6 * 255) div (9e6 + 1)
    EXPECT_EQ(quad[0].rgbBlue, 254);
}

TEST(Octree, ScanRefusesRowsThatAreNot24Bit) {
    vcl::TBitmap b(4, 4, vcl::pf24bit);
    TDIBReader reader(b, vcl::pf24bit);
    b.SetPixelFormat(vcl::pf8bit);
    try {
        vcl::DeleteObject(MakeQuantizedPalette(reader, 16, 8, false));
        ADD_FAILURE();
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), "Unsupported PixelFormat");
    }
}

TEST(Octree, SystemPaletteConvertsTheBitmap) {
    vcl::TBitmap b(4, 4, vcl::pf8bit);
    vcl::HPALETTE p = MakeQuantizedSystemPalette(b, 256, 8, true);
    EXPECT_EQ(b.PixelFormat(), vcl::pf24bit);
    EXPECT_EQ(vcl::GetPaletteEntryCount(p), 256);
    vcl::DeleteObject(p);
}

// The leaf colours of the Python model for these pixels; nothing (and the
// test failed) when it cannot run.
std::vector<TRGB> ModelColours(const std::vector<TRGB>& pixels, int limit) {
    std::ostringstream in;
    in << limit << " " << pixels.size() << "\n";
    for (const auto& p : pixels) in << int(p[0]) << " " << int(p[1]) << " " << int(p[2]) << "\n";
    const auto out = testfiles::RunPythonModel("convert/gif/tests/support/color_octree_model.py", in.str());
    std::vector<TRGB> result;
    if (!out) return result;
    std::istringstream f(*out);
    int r, g, b;
    while (f >> r >> g >> b) result.push_back({uint8_t(r), uint8_t(g), uint8_t(b)});
    return result;
}

TEST(Octree, AgreesWithTheIndependentModel) {
    // Noise, few colours in long runs, a gradient with noise, and colours that
    // differ only in their low bits (deep folds); limits from 2 to 256.
    std::mt19937 rng(5);
    auto noise = [&](int) { return TRGB{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())}; };
    auto runs = [&](int i) {
        return TRGB{uint8_t((i / 37 % 5) * 60), uint8_t((i / 11 % 3) * 120), uint8_t(i / 300 * 40)};
    };
    auto gradient = [&](int i) {
        return TRGB{uint8_t(i % 97 * 2 + rng() % 9), uint8_t(i / 97 * 3 + rng() % 5), uint8_t(128 + rng() % 40)};
    };
    auto low = [&](int) { return TRGB{uint8_t(0xF0 | (rng() & 15)), uint8_t(0x30 | (rng() & 7)), uint8_t(rng() & 3)}; };
    struct Row {
        const char* name;
        std::function<TRGB(int)> pixel;
        int count, limit;
    } rows[] = {{"noise", noise, 3000, 256},       {"noise", noise, 3000, 16},        {"runs", runs, 2400, 7},
                {"gradient", gradient, 6000, 256}, {"gradient", gradient, 6000, 236}, {"low bits", low, 2000, 2},
                {"low bits", low, 2000, 64}};
    for (const auto& row : rows) {
        std::vector<TRGB> pixels;
        for (int i = 0; i < row.count; ++i) pixels.push_back(row.pixel(i));
        auto want = ModelColours(pixels, row.limit);
        ASSERT_FALSE(want.empty()) << "the Python model did not run";
        auto got = QuantisedColours(pixels, row.limit, false);
        want.resize(got.size(), TRGB{0, 0, 0});
        EXPECT_EQ(got, want) << row.name << " limit " << row.limit;
    }
}

}  // namespace
