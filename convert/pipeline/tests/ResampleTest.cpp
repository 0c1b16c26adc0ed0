#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "PipelineMessages.h"
#include "resample.h"
#include "TestDialogs.h"
#include "vcl/Dialogs.h"

using namespace vcl;

namespace {

// Installs a recorder for the messages of one test.
using testfiles::TRecorder;

std::unique_ptr<TBitmap> GreyRows(const std::vector<std::vector<int>>& rows) {
    auto b = std::make_unique<TBitmap>(int(rows[0].size()), int(rows.size()), pf24bit);
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x) {
            uint8_t* p = b->ScanLine(int(y)) + 3 * x;
            p[0] = p[1] = p[2] = uint8_t(rows[y][x]);
        }
    return b;
}

std::unique_ptr<TBitmap> RandomBitmap(int w, int h, std::mt19937& rng) {
    auto b = std::make_unique<TBitmap>(w, h, pf24bit);
    // Either noise or flat areas with edges (as on a page), so that clamping happens too.
    bool flat = rng() % 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x)
            b->ScanLine(y)[x] = flat ? uint8_t(((x / 3 + y) / 3) % 2 ? 255 : rng() % 40) : uint8_t(rng());
    return b;
}

// The resampler exactly as the arithmetic is defined: pixel by pixel, the row
// pass then the column pass read column by column, every channel sum a float
// formed in long double. The fast forms must give the same bytes.
void ReferenceResample(TBitmap& src, TBitmap& dst, TKernelFunc k, float support) {
    const int sw = src.Width(), sh = src.Height(), dw = dst.Width(), dh = dst.Height();
    TBitmap inter(dw, sh, pf24bit);
    auto cols = BuildWeightLists(dw, sw, PassScale(dw, sw), k, support);
    for (int y = 0; y < sh; ++y)
        for (int i = 0; i < dw; ++i) {
            float sum[3] = {0, 0, 0};
            for (const auto& w : cols[size_t(i)].Weights) {
                if (w.Weight == 0) continue;
                for (int c = 0; c < 3; ++c)
                    sum[c] = float(sum[c] + (long double)src.ScanLine(y)[3 * w.Pixel + c] * (long double)w.Weight);
            }
            for (int c = 0; c < 3; ++c) inter.ScanLine(y)[3 * i + c] = ClampChannel(sum[c]);
        }
    auto rows = BuildWeightLists(dh, sh, PassScale(dh, sh), k, support);
    for (int x = 0; x < dw; ++x)
        for (int i = 0; i < dh; ++i) {
            float sum[3] = {0, 0, 0};
            for (const auto& w : rows[size_t(i)].Weights) {
                if (w.Weight == 0) continue;
                for (int c = 0; c < 3; ++c)
                    sum[c] = float(sum[c] + (long double)inter.ScanLine(w.Pixel)[3 * x + c] * (long double)w.Weight);
            }
            for (int c = 0; c < 3; ++c) dst.ScanLine(i)[3 * x + c] = ClampChannel(sum[c]);
        }
}

bool SamePixels(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), size_t(a.Width()) * 3) != 0) return false;
    return true;
}

}  // namespace

TEST(Resample, KernelValues) {
    struct Case {
        TKernelFunc k;
        float x, expected;
    };
    const Case cases[] = {
        {BoxKernel, -0.5f, 0},
        {BoxKernel, 0.5f, 1},
        {BoxKernel, 0, 1},
        {BoxKernel, -0.49f, 1},
        {BoxKernel, 0.51f, 0},
        {TriangleKernel, 0.25f, 0.75f},
        {TriangleKernel, -1, 0},
        {TriangleKernel, -0.5f, 0.5f},
        {HermiteKernel, 0, 1},
        {HermiteKernel, 0.5f, 0.5f},
        {HermiteKernel, 1, 0},
        {BellKernel, 0, 0.75f},
        {BellKernel, 0.5f, 0.5f},
        {BellKernel, -1, 0.125f},
        {BellKernel, 1.5f, 0},
        {BellKernel, 0.25f, 0.6875f},
        {BSplineKernel, 0, float(2.0L / 3.0L)},
        {BSplineKernel, 1, float(1.0L / 6.0L)},
        {BSplineKernel, 2, 0},
        {Lanczos3Kernel, 0, 1},
        {Lanczos3Kernel, 3, 0},
        {Lanczos3Kernel, -3.5f, 0},
        {MitchellKernel, 0, float(float(16.0L / 3.0L) / 6.0L)},
        {MitchellKernel, 2, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.k(c.x), c.expected) << "x " << c.x;
    EXPECT_NEAR(MitchellKernel(1), 1.0 / 18, 1e-7);
    EXPECT_NEAR(Lanczos3Kernel(1.5f), std::sin(M_PI * 1.5) / (M_PI * 1.5) * std::sin(M_PI * 0.5) / (M_PI * 0.5), 1e-7);
    EXPECT_EQ(SincValue(0), 1);
}

// Each entry of the table, found by its name, is the kernel it names: its
// known values at known points, and a support that is where it vanishes (a
// support too short cuts the kernel off, one too long only adds zero weights).
TEST(Resample, KernelTableEntriesAreTheKernelsTheyName) {
    struct Point {
        float x;
        double value;
    };
    const struct {
        const char* name;
        std::vector<Point> points;
    } rows[] = {
        {"Box", {{0, 1}, {0.49f, 1}, {-0.5f, 0}}},
        {"Triangle", {{0, 1}, {0.25f, 0.75}, {-0.5f, 0.5}}},
        {"Hermite", {{0, 1}, {0.5f, 0.5}}},
        {"Bell", {{0, 0.75}, {0.5f, 0.5}, {-1, 0.125}}},
        {"B-Spline", {{0, 2.0 / 3}, {1, 1.0 / 6}}},
        {"Lanczos3",
         {{0, 1}, {1, 0}, {1.5f, std::sin(M_PI * 1.5) / (M_PI * 1.5) * std::sin(M_PI * 0.5) / (M_PI * 0.5)}}},
        {"Mitchell", {{0, 8.0 / 9}, {1, 1.0 / 18}}},
    };
    ASSERT_EQ(KernelTable.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        const TKernelEntry& e = KernelTable[i];
        ASSERT_STREQ(e.Name, rows[i].name);
        for (const Point& p : rows[i].points) EXPECT_NEAR(e.Kernel(p.x), p.value, 1e-6) << "x " << p.x;
        for (float x : {e.Support - 0.05f, -(e.Support - 0.05f)}) EXPECT_NE(e.Kernel(x), 0) << "x " << x;
        for (float x : {e.Support + 0.01f, -(e.Support + 0.01f), e.Support + 1}) EXPECT_EQ(e.Kernel(x), 0) << "x " << x;
    }
}

TEST(Resample, WeightLists) {
    struct Case {
        int dst, src;
        size_t list;
        std::vector<int> pixels;
        std::vector<float> weights;
    };
    const Case cases[] = {
        // Shrinking 5 to 3: scale 0.5, window 3.
        {3, 5, 0, {2, 1, 0, 1, 2}, {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f}},
        // Equal sizes: the 3-tap smoothing filter, mirrored at both edges in their two ways.
        {3, 3, 0, {1, 0, 1}, {0.125f, 0.75f, 0.125f}},
        {3, 3, 1, {0, 1, 2}, {0.125f, 0.75f, 0.125f}},
        {3, 3, 2, {1, 2, 2}, {0.125f, 0.75f, 0.125f}},
        // A one-pixel source: every index is that pixel.
        {2, 1, 0, {0, 0, 0}, {0.125f, 0.75f, 0.125f}},
        {2, 1, 1, {0, 0}, {0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        auto lists = BuildWeightLists(c.dst, c.src, PassScale(c.dst, c.src), BellKernel, 1.5f);
        const auto& l = lists.at(c.list);
        ASSERT_EQ(size_t(l.Count), c.pixels.size()) << c.src << "->" << c.dst << " list " << c.list;
        for (size_t t = 0; t < c.pixels.size(); ++t) {
            EXPECT_EQ(l.Weights[t].Pixel, c.pixels[t]);
            EXPECT_EQ(l.Weights[t].Weight, c.weights[t]);
        }
    }
    EXPECT_EQ(PassScale(3, 5), 0.5f);
    EXPECT_EQ(PassScale(5, 1), 5.0f);
}

TEST(Resample, MirroredIndicesStayInsideTheSource) {
    // Windows reaching more than a source length past an edge: clamped.
    struct Case {
        int dst, src;
        int kernel;
    };
    const Case cases[] = {{5, 1, 5}, {2, 50, 3}, {2, 3, 6}, {7, 1, 4}, {2, 300, 5}};
    for (const Case& c : cases) {
        const auto& e = KernelTable[size_t(c.kernel)];
        for (const auto& l : BuildWeightLists(c.dst, c.src, PassScale(c.dst, c.src), e.Kernel, e.Support))
            for (const auto& w : l.Weights) {
                EXPECT_GE(w.Pixel, 0);
                EXPECT_LT(w.Pixel, c.src);
            }
        std::mt19937 rng(c.dst * 31 + c.src);
        auto src = RandomBitmap(c.src, c.src, rng);
        TBitmap dst(c.dst, c.dst, pf24bit), ref(c.dst, c.dst, pf24bit);
        ResampleBitmap(src.get(), &dst, e.Kernel, e.Support);
        ReferenceResample(*src, ref, e.Kernel, e.Support);
        EXPECT_TRUE(SamePixels(dst, ref)) << c.src << "->" << c.dst << " " << e.Name;
    }
}

TEST(Resample, ChannelSums) {
    const std::pair<float, int> cases[] = {{255.4f, 255}, {-3, 0},    {254.5f, 254}, {253.5f, 254}, {0.5f, 0},
                                           {1.5f, 2},     {255, 255}, {187.5f, 188}, {-0.4f, 0},    {300, 255}};
    for (auto [sum, byte] : cases) EXPECT_EQ(ClampChannel(sum), byte) << sum;
}

TEST(Resample, SmallImages) {
    struct Case {
        std::vector<std::vector<int>> src;
        int kernel;
        int dw, dh;
        std::vector<std::vector<int>> expected;
    };
    const Case cases[] = {
        // Smoothing: the last value is 187.5 before rounding, and halves go to the even neighbour.
        {{{0, 100, 200}, {0, 100, 200}}, 3, 3, 2, {{25, 100, 188}, {25, 100, 188}}},
        // Box at equal sizes copies.
        {{{7, 0, 255}, {1, 2, 3}, {9, 8, 250}}, 0, 3, 3, {{7, 0, 255}, {1, 2, 3}, {9, 8, 250}}},
        // Triangle doubling a 2-pixel row: corners aligned.
        {{{0, 90}}, 1, 3, 1, {{0, 45, 90}}},
    };
    for (const Case& c : cases) {
        auto src = GreyRows(c.src);
        TBitmap dst(c.dw, c.dh, pf24bit);
        const auto& e = KernelTable[size_t(c.kernel)];
        ResampleBitmap(src.get(), &dst, e.Kernel, e.Support);
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; ++x)
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_EQ(dst.ScanLine(y)[3 * x + ch], c.expected[size_t(y)][size_t(x)])
                        << e.Name << " at " << x << "," << y;
    }
}

TEST(Resample, SourceWithoutPixelsLeavesTheDestination) {
    const std::pair<int, int> sizes[] = {{0, 3}, {3, 0}, {0, 0}};
    for (auto [w, h] : sizes) {
        TRecorder rec;
        TBitmap src(w, h, pf24bit), dst(2, 2, pf8bit);
        dst.SetPixel(0, 0, clBlack);
        ResampleBitmap(&src, &dst, BellKernel, 1.5f);
        ASSERT_EQ(rec.dialogs.Messages.size(), 1u);
        EXPECT_EQ(rec.dialogs.Messages[0], "Error: the source bitmap is incorrect.");
        EXPECT_EQ(dst.PixelFormat(), pf8bit);
        EXPECT_EQ(dst.GetPixel(0, 0), clBlack);
        EXPECT_EQ(dst.GetPixel(1, 1), clWhite);
    }
}

TEST(Resample, ImpossibleDestinationsRaiseBeforeWriting) {
    struct Case {
        int sw, sh, dw, dh;
    };
    // Side 0, and side 1 from a longer source (a scale of 0).
    const Case cases[] = {{4, 4, 0, 0}, {4, 4, 3, 0}, {4, 4, 0, 3}, {4, 4, 1, 3}, {4, 4, 3, 1}, {4, 4, 1, 1}};
    for (const Case& c : cases) {
        TBitmap src(c.sw, c.sh, pf24bit), dst(c.dw, c.dh, pf24bit);
        src.Fill(clBlack);
        EXPECT_THROW(ResampleBitmap(&src, &dst, BellKernel, 1.5f), EResampleError)
            << c.sw << "x" << c.sh << "->" << c.dw << "x" << c.dh;
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; ++x) EXPECT_EQ(dst.GetPixel(x, y), clWhite);
    }
    // From a side of 1 to 1 is fine.
    TBitmap src(1, 1, pf24bit), dst(1, 1, pf24bit);
    src.Fill(RGB(10, 20, 30));
    EXPECT_NO_THROW(ResampleBitmap(&src, &dst, BoxKernel, 0.5f));
    EXPECT_EQ(dst.GetPixel(0, 0), RGB(10, 20, 30));
}

TEST(Resample, SourceIsTakenToTwentyFourBits) {
    TBitmap src(4, 4, pf8bit), dst(2, 2, pf32bit);
    src.Fill(RGB(255, 0, 0));
    ResampleBitmap(&src, &dst, BoxKernel, 0.5f);
    EXPECT_EQ(src.PixelFormat(), pf24bit);
    EXPECT_EQ(dst.PixelFormat(), pf24bit);
    EXPECT_EQ(dst.GetPixel(1, 1), RGB(255, 0, 0));
}

TEST(Resample, FastFormsEqualTheDefiningArithmetic) {
    // Random sizes, kernels and pictures, with extra weight on the cases the
    // fast forms specialise (equal sizes, exact halving, page-like strips).
    std::mt19937 rng(20260101);
    for (int n = 0; n < 800; ++n) {
        // Half of the cases with the program's own Bell kernel.
        const auto& e = n % 8 < 4 ? KernelTable[3] : KernelTable[rng() % KernelTable.size()];
        int sw = 1 + int(rng() % 40), sh = 1 + int(rng() % 40);
        int dw, dh;
        switch (n % 4) {
        case 0:
            dw = sw;
            dh = sh;
            break;  // smoothing
        case 1:
            sw = 2 * sw + 1;
            dw = sw / 2 + 1;
            dh = sh;
            break;  // halving exactly
        case 2:
            dw = 2 + int(rng() % 60);
            dh = 2 + int(rng() % 60);
            break;
        default:
            dw = 2 + int(rng() % (sw + 1));
            dh = 2 + int(rng() % (sh + 1));
            break;
        }
        if (sw == 1) dw = std::max(dw, 1);
        if (sw > 1 && dw < 2) dw = 2;
        if (sh > 1 && dh < 2) dh = 2;
        auto src = RandomBitmap(sw, sh, rng);
        TBitmap dst(dw, dh, pf24bit), ref(dw, dh, pf24bit);
        ResampleBitmap(src.get(), &dst, e.Kernel, e.Support);
        ReferenceResample(*src, ref, e.Kernel, e.Support);
        ASSERT_TRUE(SamePixels(dst, ref)) << e.Name << " " << sw << "x" << sh << " -> " << dw << "x" << dh;
    }
    // The page's own cases: Bell 1.5 smoothing at full width and a half-size strip.
    const std::pair<int, int> strips[][2] = {{{827, 9}, {827, 9}}, {{827, 9}, {414, 5}}, {{827, 30}, {248, 9}}};
    for (const auto& s : strips) {
        auto src = RandomBitmap(s[0].first, s[0].second, rng);
        TBitmap dst(s[1].first, s[1].second, pf24bit), ref(s[1].first, s[1].second, pf24bit);
        ResampleBitmap(src.get(), &dst, BellKernel, 1.5f);
        ReferenceResample(*src, ref, BellKernel, 1.5f);
        EXPECT_TRUE(SamePixels(dst, ref)) << s[1].first << "x" << s[1].second;
    }
}

namespace {
// Weights chosen so that double precision would lose the tiny first
// contribution: 3 x w is exactly 2.5 + 2^-23, a float midpoint whose even
// neighbour is 2.5; only the extended sum keeps the 2^-60 that lifts it.
float TrapKernel(float x) {
    if (x == 1) return std::ldexp(1.0f, -60);
    if (x == 0) return 0.8333333730697632f;
    return 0;
}
}  // namespace

TEST(Resample, TinyContributionsKeepTheirExtendedWeight) {
    const float tiny = std::ldexp(1.0f, -60), w = TrapKernel(0);
    ASSERT_EQ(float(0.0 + 3.0 * w + tiny), 2.5f);  // what double precision alone would give
    ASSERT_NE(float((long double)tiny + 3.0L * w), 2.5f);
    auto src = GreyRows({{1, 3, 0}});
    TBitmap dst(3, 1, pf24bit), ref(3, 1, pf24bit);
    ResampleBitmap(src.get(), &dst, TrapKernel, 1);
    ReferenceResample(*src, ref, TrapKernel, 1);
    EXPECT_TRUE(SamePixels(dst, ref));
    EXPECT_EQ(dst.ScanLine(0)[3], 3);  // Round(2.5 + 2^-22), not Round(2.5)
}
