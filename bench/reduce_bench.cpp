// Colour reduction speed on an A4 page at 100 dpi (827 x 1169).
//
//   reduce_bench [benchmark options]        every method x ditherer, both pages, in MP/s
//   reduce_bench --write-pages DIR          writes DIR/text.bmp and DIR/photo.bmp
//   reduce_bench --reduce IN METHOD DITHER OUT [REPEAT]
//                                           one reduction (REPEAT times, last one saved)
//   reduce_bench --copy IN OUT              load and save only, the baseline of --reduce
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "GIFColorReduction.h"
#include "GIFImage.h"

namespace {

constexpr int PageWidth = 827, PageHeight = 1169;

// Stores one pixel as blue, green, red. The offset of 3 bytes per pixel holds only for a pf24bit
// bitmap, and x and y must lie inside it: x = 10 writes bytes 30 to 32 of the row.
void Put(vcl::TBitmap& b, int x, int y, uint8_t r, uint8_t g, uint8_t bl) {
    uint8_t* p = b.ScanLine(y) + 3 * x;
    p[0] = bl;
    p[1] = g;
    p[2] = r;
}

// White paper, lines of dark glyphs with anti-aliased edges (several greys
// between ink and paper), coloured headings and rules, and a small photograph:
// what a printed letter looks like at 100 dpi, with more than 256 colours.
std::unique_ptr<vcl::TBitmap> TextPage() {
    auto b = std::make_unique<vcl::TBitmap>(PageWidth, PageHeight, vcl::pf24bit);
    b->Fill(vcl::clWhite);
    // The fixed seed makes the generator's sequence the same on every run. Glyphs, edge pixels and
    // photo noise all draw from it in turn, so one draw more or less changes everything painted
    // after it.
    std::mt19937 rng(42);
    static const uint8_t inks[3][3] = {{0, 0, 0}, {20, 60, 160}, {150, 20, 30}};
    // Rows start at y0 = 80, 98 and so on up to 1070, which makes 56 lines. The test keeps the
    // 14-pixel row above the bottom margin.
    for (int line = 0, y0 = 80; y0 + 14 < PageHeight - 80; ++line, y0 += 18) {
        const uint8_t* ink = inks[line % 20 == 0 ? 1 : line % 20 == 13 ? 2 : 0];
        int x = 70;
        while (x < PageWidth - 90) {
            int word = 2 + static_cast<int>(rng() % 8);
            for (int c = 0; c < word && x < PageWidth - 80; ++c) {
                int gw = 4 + static_cast<int>(rng() % 4), gh = 7 + static_cast<int>(rng() % 4);
                // The low four bits choose the strokes: 1 right stem, 2 middle bar, 4 bottom bar,
                // 8 top bar. The left stem is there for every glyph, so no shape comes out blank.
                uint32_t shape = rng();
                for (int yy = 0; yy < gh; ++yy)
                    for (int xx = 0; xx < gw; ++xx) {
                        bool stem = xx == 0 || (shape & 1 && xx == gw - 1) || (shape & 2 && yy == gh / 2) ||
                                    (shape & 4 && yy == gh - 1) || (shape & 8 && yy == 0);
                        if (!stem) continue;
                        // Edge pixels take one of several coverages between ink and paper.
                        int cover = (xx == 0 || yy == 0) ? 40 + static_cast<int>(rng() % 160) : 255;
                        // Integer blend of ink over white. With ink 0, a cover of 40 gives 255 *
                        // 215 / 255 = 215, a light grey; a cover of 255 returns the ink value
                        // itself.
                        auto mix = [&](uint8_t v) {
                            return static_cast<uint8_t>((v * cover + 255 * (255 - cover)) / 255);
                        };
                        // Glyphs are 7 to 10 pixels high; adding 14 - gh puts the bottom row of
                        // each at y0 + 13, a common baseline.
                        Put(*b, x + xx, y0 + (14 - gh) + yy, mix(ink[0]), mix(ink[1]), mix(ink[2]));
                    }
                x += gw + 2;
            }
            x += 6;
        }
        // The rule at y0 + 16 falls between the baseline at y0 + 13 and the next line's start at
        // y0 + 18.
        if (line % 20 == 10)
            for (int xx = 70; xx < PageWidth - 70; ++xx) Put(*b, xx, y0 + 16, 200, 30, 30);
    }
    // A 240 x 180 photograph at the top right.
    std::normal_distribution<double> noise(0.0, 5.0);
    // Painted after the text because it overwrites the glyphs in columns 527 to 766 and rows 60 to
    // 239.
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 240; ++x) {
            double c[3] = {90 + 120.0 * x / 240, 160 - 60.0 * y / 180,
                           60 + 80 * std::sin(x * 0.05) * std::cos(y * 0.04)};
            uint8_t v[3];
            // The blue wave runs down to about -20 before noise, so the clamp is needed:
            // converting a double outside 0 to 255 to uint8_t is undefined.
            for (int i = 0; i < 3; ++i) v[i] = static_cast<uint8_t>(std::clamp(c[i] + noise(rng), 0.0, 255.0));
            Put(*b, PageWidth - 300 + x, 60 + y, v[0], v[1], v[2]);
        }
    return b;
}

// Smooth gradients, soft discs and sensor-like noise: a photograph's worth of colours.
std::unique_ptr<vcl::TBitmap> PhotoPage() {
    auto b = std::make_unique<vcl::TBitmap>(PageWidth, PageHeight, vcl::pf24bit);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 6.0);
    struct Disc {
        double x, y, r;
        double c[3];
    } discs[12];
    // Centres lie on the page and radii run from 60 to 259, so discs may overlap each other and
    // run over the edges.
    for (auto& d : discs) {
        d.x = rng() % PageWidth;
        d.y = rng() % PageHeight;
        d.r = 60 + rng() % 200;
        for (double& c : d.c) c = rng() % 256;
    }
    for (int y = 0; y < PageHeight; ++y)
        for (int x = 0; x < PageWidth; ++x) {
            double c[3] = {255.0 * x / PageWidth, 255.0 * y / PageHeight,
                           127.5 + 127.5 * std::sin(x * 0.013 + y * 0.007)};
            for (const auto& d : discs) {
                double dist = std::hypot(x - d.x, y - d.y) / d.r;
                if (dist < 1) {
                    // The weight is 1 at the centre and falls to 0 at the rim, so a disc has no
                    // hard edge. At half the radius it is 0.75: three quarters disc colour, one
                    // quarter what the gradient and earlier discs left.
                    double a = 1 - dist * dist;
                    for (int i = 0; i < 3; ++i) c[i] = c[i] * (1 - a) + d.c[i] * a;
                }
            }
            uint8_t v[3];
            for (int i = 0; i < 3; ++i) v[i] = static_cast<uint8_t>(std::clamp(c[i] + noise(rng), 0.0, 255.0));
            Put(*b, x, y, v[0], v[1], v[2]);
        }
    return b;
}

// Indexed by the number that is also cast to TReductionMethod, so the order here must follow the
// enumeration. A mismatch would label a result with the wrong method. m must be 0 to 9.
const char* MethodName(int m) {
    static const char* names[] = {"None",    "System20", "Halftone256", "Gray4",         "BlackWhite",
                                  "Gray256", "WebCube",  "Optimal",     "OptimalSystem", "Custom"};
    return names[m];
}
// The same rule ties this table to TDitherMethod, with d from 0 to 6.
const char* DitherName(int d) {
    static const char* names[] = {"Nearest",           "FloydSteinberg", "Stucki", "Sierra",
                                  "JarvisJudiceNinke", "StevensonArce",  "Burkes"};
    return names[d];
}

// All the runs for a page share one bitmap, and the const_cast only fits it to the parameter type:
// the reduction must leave the page as it was, or later benchmarks measure another picture.
// Freeing each result falls inside the timed loop.
void BM_Reduce(benchmark::State& state, const vcl::TBitmap* page, int method, int dither) {
    for (auto _ : state) {
        auto r = ReduceBitmapColors(*const_cast<vcl::TBitmap*>(page), TReductionMethod(method), TDitherMethod(dither),
                                    8, nullptr);
        benchmark::DoNotOptimize(r->ScanLine(0));
    }
    double pixels = double(page->Width()) * page->Height();
    // The counter holds megapixels over all iterations and kIsRate divides it by the measured
    // time. A page has 966,763 pixels, so 10 iterations in 0.5 s show as about 19.3 MP/s.
    state.counters["MP/s"] = benchmark::Counter(pixels * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// The ditherer and lookup alone, without the result bitmap's hand-over.
void BM_WebCubeNearestRows(benchmark::State& state, const vcl::TBitmap* page) {
    std::vector<uint8_t> out(static_cast<size_t>(page->Width()));
    // Built before the loop, so its set-up is not timed; the ditherer is made anew for each pass
    // and is.
    TNetscapeColorLookup lookup(nullptr);
    for (auto _ : state) {
        TFastDitherer<TNearestKernel, TNetscapeColorLookup> d(page->Width(), lookup);
        for (int y = 0; y < page->Height(); ++y) d.DitherRow(page->ScanLine(y), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    double pixels = double(page->Width()) * page->Height();
    state.counters["MP/s"] = benchmark::Counter(pixels * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// The fast lookup's full search: one query in every cell of a fresh lookup.
void BM_FastLookupEveryCell(benchmark::State& state) {
    vcl::HPALETTE halftone = vcl::CreateHalftonePalette();
    for (auto _ : state) {
        // A new lookup for each pass, so no answer found in the last pass can shorten this one.
        auto lookup = std::make_unique<TFastColorLookup>(halftone);
        uint8_t r, g, b;
        unsigned sum = 0;
        // The key packs 5 bits per channel, 32 x 32 x 32 cells, and the 4 puts each query in the
        // middle of its 8-wide cell. Key 33 asks for red 12, green 12, blue 4.
        for (int key = 0; key < 32768; ++key)
            sum += lookup->Match(uint8_t((key & 31) << 3 | 4), uint8_t((key >> 5 & 31) << 3 | 4),
                                 uint8_t((key >> 10) << 3 | 4), r, g, b);
        benchmark::DoNotOptimize(sum);
    }
    vcl::DeleteObject(halftone);
}

// A palette as an image of one row, one pixel per entry: what ImageMagick's -remap takes.
void WritePalette(vcl::HPALETTE palette, const std::string& file) {
    int n = vcl::GetPaletteEntryCount(palette);
    std::vector<vcl::TPaletteEntry> e(static_cast<size_t>(n));
    vcl::GetPaletteEntries(palette, 0, n, e.data());
    vcl::TBitmap b(n, 1, vcl::pf24bit);
    for (int i = 0; i < n; ++i) Put(b, i, 0, e[size_t(i)].peRed, e[size_t(i)].peGreen, e[size_t(i)].peBlue);
    b.SaveToFile(file);
    // The handle passed in is used up here; the caller must not touch it afterwards.
    vcl::DeleteObject(palette);
}

int WritePages(const std::string& dir) {
    TextPage()->SaveToFile(dir + "/text.bmp");
    PhotoPage()->SaveToFile(dir + "/photo.bmp");
    WritePalette(GetDefaultPalette(), dir + "/pal-System20.bmp");
    WritePalette(MakeHalftonePalette(), dir + "/pal-Halftone256.bmp");
    WritePalette(MakeGray4Palette(), dir + "/pal-Gray4.bmp");
    WritePalette(MakeBlackWhitePalette(), dir + "/pal-BlackWhite.bmp");
    WritePalette(MakeGray256Palette(), dir + "/pal-Gray256.bmp");
    WritePalette(MakeWebCubePalette(), dir + "/pal-WebCube.bmp");
    return 0;
}

int ReduceOne(int argc, char** argv) {
    vcl::TBitmap page;
    // METHOD and DITHER are given as enumeration numbers, not names. The page is loaded and the
    // result saved once, whatever REPEAT is.
    page.LoadFromFile(argv[2]);
    int repeat = argc > 6 ? std::atoi(argv[6]) : 1;
    std::unique_ptr<vcl::TBitmap> r;
    for (int i = 0; i < repeat; ++i)
        r = ReduceBitmapColors(page, TReductionMethod(std::atoi(argv[3])), TDitherMethod(std::atoi(argv[4])), 8,
                               nullptr);
    r->SaveToFile(argv[5]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The file modes come first and return before the two pages are built for the benchmarks.
    // Arguments that fit no mode fall through to the benchmark run.
    try {
        if (argc == 3 && std::strcmp(argv[1], "--write-pages") == 0) return WritePages(argv[2]);
        if (argc >= 6 && std::strcmp(argv[1], "--reduce") == 0) return ReduceOne(argc, argv);
        if (argc == 4 && std::strcmp(argv[1], "--copy") == 0) {
            vcl::TBitmap page;
            page.LoadFromFile(argv[2]);
            page.SaveToFile(argv[3]);
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "reduce_bench: %s\n", e.what());
        return 1;
    }
    // The registered benchmarks keep plain pointers to these bitmaps, so the pages must exist
    // before registration and outlast the run.
    static auto text = TextPage();
    static auto photo = PhotoPage();
    struct Page {
        const char* name;
        const vcl::TBitmap* bitmap;
    } pages[] = {{"text", text.get()}, {"photo", photo.get()}};
    benchmark::RegisterBenchmark("FastLookupEveryCell", BM_FastLookupEveryCell)->Unit(benchmark::kMillisecond);
    for (const auto& p : pages) {
        benchmark::RegisterBenchmark((std::string("WebCubeNearestRows/") + p.name).c_str(), BM_WebCubeNearestRows,
                                     p.bitmap)
            ->Unit(benchmark::kMillisecond);
        for (int m = redSystem20; m <= redOptimalSystem; ++m)
            for (int d = dthNearest; d <= dthBurkes; ++d) {
                // Gives names such as Reduce/text/Gray4/Stucki, which --benchmark_filter can
                // select by part.
                std::string name = std::string("Reduce/") + p.name + "/" + MethodName(m) + "/" + DitherName(d);
                benchmark::RegisterBenchmark(name.c_str(), BM_Reduce, p.bitmap, m, d)->Unit(benchmark::kMillisecond);
            }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
