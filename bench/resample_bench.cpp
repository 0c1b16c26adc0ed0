// The resampler alone on an A4 page at 100 dpi (827 x 1169), text-like: the
// program's Bell 1.5 smoothing at full size and its common scales.
#include <benchmark/benchmark.h>

#include <random>

#include "resample.h"

namespace {

vcl::TBitmap& Page() {
    static vcl::TBitmap page(827, 1169, vcl::pf24bit);
    static bool made = false;
    if (!made) {
        std::mt19937 rng(1);
        for (int y = 0; y < page.Height(); ++y)
            for (int x = 0; x < page.Width() * 3; ++x)
                page.ScanLine(y)[x] = (x / 7 + y / 5) % 9 ? 255 : static_cast<uint8_t>(rng());
        made = true;
    }
    return page;
}

void Resample(benchmark::State& state) {
    const int percent = static_cast<int>(state.range(0));
    const int w = percent == 100 ? 827 : static_cast<int>(827 * percent / 100.0 + 0.5);
    const int h = percent == 100 ? 1169 : static_cast<int>(1169 * percent / 100.0 + 0.5);
    for (auto _ : state) {
        vcl::TBitmap dst(w, h, vcl::pf24bit);
        ResampleBitmap(&Page(), &dst, BellKernel, 1.5f);
        benchmark::DoNotOptimize(dst.ScanLine(0));
    }
}

}  // namespace

BENCHMARK(Resample)->Arg(100)->Arg(75)->Arg(50)->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
