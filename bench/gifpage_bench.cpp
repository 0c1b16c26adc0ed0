// One preview refresh of a GIF page: ConvertPageImage with the factory
// settings (GIF, web palette, nearest colour, 100 %, no rotation) from the
// page file to the 8-bit bitmap handed back, Save false. A4 at 100 dpi
// (827 x 1169), a text-like and a photo-like page written by the driver's
// page file writer; also the other palettes the "GIF Options" tab offers.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "PageFile.h"
#include "UGraphics.h"
#include "vcl/Dialogs.h"

namespace {

constexpr int W = 827, H = 1169;

std::vector<uint8_t> TextRows() {
    const size_t d = RowBytes(W);
    std::vector<uint8_t> rows(d * H, 255);
    std::mt19937 rng(3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* p = &rows[size_t(y) * d + 3 * size_t(x)];
            const int line = y % 14, col = x % 7;
            if (y > 60 && y < H - 60 && x > 50 && x < W - 50 && line >= 3 && line <= 10 && (col == 1 || col == 4) &&
                rng() % 5) {
                const uint8_t v = line == 3 || line == 10 ? uint8_t(120 + rng() % 80) : uint8_t(rng() % 40);
                p[0] = p[1] = p[2] = v;
            }
            if (y >= 40 && y < 44 && x > 50 && x < W - 50) {
                p[0] = 40;
                p[1] = 40;
                p[2] = 200;
            }
        }
    return rows;
}

std::vector<uint8_t> PhotoRows() {
    const size_t d = RowBytes(W);
    std::vector<uint8_t> rows(d * H, 0);
    std::mt19937 rng(7);
    auto clamp = [](double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* p = &rows[size_t(y) * d + 3 * size_t(x)];
            const double fx = double(x) / W, fy = double(y) / H, n = double(rng() % 21) - 10;
            p[2] = clamp(255 * fx * (1 - fy) + 60 * std::sin(fy * 9) + n);
            p[1] = clamp(200 * fy + 40 * std::cos(fx * 7) + n);
            p[0] = clamp(120 + 100 * std::sin((fx + fy) * 5) + n);
        }
    return rows;
}

struct TPages {
    std::string folder, text, photo;
    TPages() {
        std::string t = (std::filesystem::temp_directory_path() / "gifpage-XXXXXX").string();
        if (!mkdtemp(t.data())) std::abort();
        folder = t + "/";
        text = folder + "f_1.bmp";
        photo = folder + "f_2.bmp";
        std::string error;
        if (!WritePageFile(text, W, H, TextRows().data(), 64, &error) ||
            !WritePageFile(photo, W, H, PhotoRows().data(), 64, &error))
            std::abort();
    }
    ~TPages() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

TPages& Pages() {
    static TPages pages;
    return pages;
}

void Preview(benchmark::State& state) {
    TImageOptions options;  // the factory settings
    options.GIFPalette = static_cast<int>(state.range(1));
    options.GIFDithering = static_cast<int>(state.range(2));
    const std::string& page = state.range(0) ? Pages().photo : Pages().text;
    int64_t bytes = 0;
    for (auto _ : state) {
        vcl::TBitmap shown;
        std::string path = page;
        int32_t w = 0, h = 0;
        bytes = ConvertPageImage(options, false, "", path, &shown, false, w, h);
        if (bytes == 0 || shown.PixelFormat() != vcl::pf8bit) state.SkipWithError("no image");
        benchmark::DoNotOptimize(shown.ScanLine(0));
    }
    state.counters["gif_bytes"] = double(bytes);
}

}  // namespace

// Arguments: page (0 text, 1 photo), palette list item, dithering list item.
BENCHMARK(Preview)
    ->ArgNames({"photo", "palette", "dither"})
    ->Args({0, 5, 0})
    ->Args({1, 5, 0})
    ->Args({0, 6, 1})
    ->Args({1, 6, 1})
    ->Args({0, 3, 1})
    ->Args({1, 3, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
