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

#include "IndexedPages.h"
#include "GIFEncoder.h"
#include "GifPeer.h"

namespace {

using namespace benchpages;

// All three pages are built together on the first call and kept until exit, so later calls cost
// only an index. CheckIdentical makes that first call before the benchmarks start, which keeps
// page generation out of the timings. There is no range check: which must be 0, 1 or 2.
const Bytes& Page(int which) {
    static const Bytes pages[3] = {TextPage(), Dithered(W, H, 0), NoisePage()};
    return pages[which];
}
const char* PageName(int which) { return which == 0 ? "text" : which == 1 ? "dithered" : "noise"; }

template <class Encoder>
Bytes Ours(const Bytes& pixels, vcl::TMemoryStream& out) {
    // The caller passes the same stream for several encoders; emptying it first keeps the tail of
    // a longer earlier result out of the bytes returned.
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
        // The same LZW encoding over a different string table: the table may change the speed, but
        // not one output byte.
        const Bytes b = Ours<TLZWEncoderOf<THashTable>>(Page(i), out);
        const Bytes c = testfiles::GiflibImageData(Page(i).data(), W, H, false, 256);
        if (a != b || a != c) {
            std::fprintf(stderr, "%s page: image data differ (ours %zu, classic table %zu, giflib %zu bytes)\n",
                         PageName(i), a.size(), b.size(), c.size());
            std::exit(1);
        }
        std::fprintf(stderr, "%s page: %zu bytes of image data, identical to giflib's\n", PageName(i), a.size());
        // Run-length data need not match LZW byte for byte, so it is wrapped in a GIF, decoded by
        // giflib and compared as pixels.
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
    // The rate multiplies the value by the iterations and divides by the time: a page is 827 *
    // 1169 = 966,763 pixels, so 10 ms per iteration shows as about 96.7.
    state.counters["Mpix"] = benchmark::Counter(double(W) * H * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(PageName(int(state.range(0))));
}

template <class Encoder>
void BM_Ours(benchmark::State& state) {
    const Bytes& pixels = Page(int(state.range(0)));
    vcl::TMemoryStream out;
    // Sized before the loop so that growing the stream is not timed. LZW codes in GIF have at most
    // 12 bits, so even one code per pixel takes about 1.5 bytes of the 2 allowed.
    out.SetSize(int64_t(pixels.size()) * 2);
    for (auto _ : state) {
        // Only the position is rewound; the size stays, so the stream's length is not the encoded
        // length here.
        out.SetPosition(0);
        // Constructed inside the loop, so setting up the encoder's tables counts as part of each
        // frame.
        Encoder encoder;
        encoder.EncodeFrame(out, 8, W, H, false, pixels.data(), 256);
        benchmark::DoNotOptimize(out.Memory());
    }
    SetCounters(state);
}

void BM_Giflib(benchmark::State& state) {
    const Bytes& pixels = Page(int(state.range(0)));
    testfiles::GiflibSink sink;
    // Reserved outside the timed loop, to the same two bytes per pixel as in BM_Ours.
    sink.Bytes.reserve(pixels.size() * 2);
    Bytes row;
    for (auto _ : state) {
        benchmark::DoNotOptimize(testfiles::GiflibEncode(pixels.data(), W, H, false, 256, sink, row));
    }
    SetCounters(state);
}

// DenseRange includes both ends, giving the page indices 0, 1 and 2 that Page accepts.
BENCHMARK_TEMPLATE(BM_Ours, TLZWEncoder)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Ours, TLZWEncoderOf<THashTable>)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Ours, TRLEEncoder)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Giflib)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Runs ahead of argument parsing and exits with status 1 on a mismatch, so no figures are
    // printed for encoders that disagree.
    CheckIdentical();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
