// LZW image-data encoding of an A4 page at 100 dpi (827 x 1169, 256-entry
// table), ours against giflib's EGifPutLine on the same pixels. Before timing,
// every page is checked to give byte-identical image data. The run-length
// encoder runs on the same pages; giflib must read its data back to them.
//
//   lzw_bench --benchmark_counters_tabular=true --benchmark_repetitions=9
//             --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
//
// The Mpix column is megapixels per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "GIFEncoder.h"
#include "GifPeer.h"

namespace {

constexpr int W = 827, H = 1169;
using Bytes = std::vector<uint8_t>;

// Black text on white paper with a few grey levels at the glyph edges, as a
// colour-reduced printed page looks: long white runs, short busy stretches.
Bytes TextPage() {
    std::mt19937 rng(1);
    Bytes p(size_t(W) * H, 255);
    for (int line = 60; line + 14 < H - 60; line += 22) {
        if (rng() % 9 == 0) continue;  // paragraph gap
        int x = 70;
        const int end = W - 70 - int(rng() % 200);
        while (x < end) {
            const int word = 3 + int(rng() % 8);
            for (int c = 0; c < word && x + 7 < end; ++c, x += 7) {
                const uint32_t glyph = rng();
                for (int gy = 0; gy < 10; ++gy)
                    for (int gx = 0; gx < 6; ++gx) {
                        if (!((glyph >> ((gy * 3 + gx) % 32)) & 1)) continue;
                        p[size_t(line + gy) * W + x + gx] = gx == 0 || gx == 5 ? uint8_t(128 + rng() % 64) : 0;
                    }
            }
            x += 7;
        }
    }
    return p;
}

// A smooth colour field, Floyd-Steinberg dithered into the 6x6x6 cube.
Bytes DitheredPage() {
    std::vector<float> err(size_t(W + 2) * 2 * 3, 0.0f);
    Bytes p(size_t(W) * H);
    for (int y = 0; y < H; ++y) {
        float* cur = &err[size_t(y & 1) * (W + 2) * 3];
        float* nxt = &err[size_t((y + 1) & 1) * (W + 2) * 3];
        std::fill(nxt, nxt + (W + 2) * 3, 0.0f);
        for (int x = 0; x < W; ++x) {
            const float src[3] = {127.5f + 127.5f * std::sin(x * 0.011f + y * 0.004f),
                                  127.5f + 127.5f * std::sin(y * 0.009f + 1.0f),
                                  127.5f + 127.5f * std::cos((x + y) * 0.006f)};
            int idx = 0;
            for (int c = 0; c < 3; ++c) {
                const float v = src[c] + cur[(x + 1) * 3 + c];
                const int q = std::clamp(int(std::lround(v / 51.0f)), 0, 5);
                const float e = v - q * 51.0f;
                cur[(x + 2) * 3 + c] += e * 7 / 16;
                nxt[x * 3 + c] += e * 3 / 16;
                nxt[(x + 1) * 3 + c] += e * 5 / 16;
                nxt[(x + 2) * 3 + c] += e * 1 / 16;
                idx = idx * 6 + q;
            }
            p[size_t(y) * W + x] = uint8_t(idx);
        }
    }
    return p;
}

Bytes NoisePage() {
    std::mt19937 rng(3);
    Bytes p(size_t(W) * H);
    for (auto& v : p) v = uint8_t(rng());
    return p;
}

const Bytes& Page(int which) {
    static const Bytes pages[3] = {TextPage(), DitheredPage(), NoisePage()};
    return pages[which];
}
const char* PageName(int which) { return which == 0 ? "text" : which == 1 ? "dithered" : "noise"; }

template <class Encoder>
Bytes Ours(const Bytes& pixels, vcl::TMemoryStream& out) {
    out.SetSize(0);
    out.SetPosition(0);
    Encoder encoder;
    encoder.EncodeFrame(out, 8, W, H, false, pixels.data(), 256);
    return out.Bytes();
}

void CheckIdentical() {
    for (int i = 0; i < 3; ++i) {
        vcl::TMemoryStream out;
        const Bytes a = Ours<TLZWEncoder>(Page(i), out);
        const Bytes b = Ours<TLZWEncoderOf<THashTable>>(Page(i), out);
        const Bytes c = testfiles::GiflibImageData(Page(i).data(), W, H, false, 256);
        if (a != b || a != c) {
            std::fprintf(stderr, "%s page: image data differ (ours %zu, classic table %zu, giflib %zu bytes)\n",
                         PageName(i), a.size(), b.size(), c.size());
            std::exit(1);
        }
        std::fprintf(stderr, "%s page: %zu bytes of image data, identical to giflib's\n", PageName(i), a.size());
        const Bytes rle = Ours<TRLEEncoder>(Page(i), out);
        int w = 0, h = 0;
        if (testfiles::GiflibDecode(testfiles::WrapInGif(rle, W, H, 256, true, false), w, h) != Page(i)) {
            std::fprintf(stderr, "%s page: giflib reads the run-length data back wrong\n", PageName(i));
            std::exit(1);
        }
        std::fprintf(stderr, "%s page: %zu bytes of run-length data, read back by giflib\n", PageName(i), rle.size());
    }
}

void SetCounters(benchmark::State& state) {
    state.counters["Mpix"] = benchmark::Counter(double(W) * H * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(PageName(int(state.range(0))));
}

template <class Encoder>
void BM_Ours(benchmark::State& state) {
    const Bytes& pixels = Page(int(state.range(0)));
    vcl::TMemoryStream out;
    out.SetSize(int64_t(pixels.size()) * 2);
    for (auto _ : state) {
        out.SetPosition(0);
        Encoder encoder;
        encoder.EncodeFrame(out, 8, W, H, false, pixels.data(), 256);
        benchmark::DoNotOptimize(out.Memory());
    }
    SetCounters(state);
}

void BM_Giflib(benchmark::State& state) {
    const Bytes& pixels = Page(int(state.range(0)));
    testfiles::GiflibSink sink;
    sink.Bytes.reserve(pixels.size() * 2);
    Bytes row;
    for (auto _ : state) {
        benchmark::DoNotOptimize(testfiles::GiflibEncode(pixels.data(), W, H, false, 256, sink, row));
    }
    SetCounters(state);
}

BENCHMARK_TEMPLATE(BM_Ours, TLZWEncoder)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Ours, TLZWEncoderOf<THashTable>)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Ours, TRLEEncoder)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Giflib)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    CheckIdentical();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
