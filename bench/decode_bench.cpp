// GIF decoding, ours against giflib's DGifSlurp on the same files: an A4 page
// at 100 dpi of text, the same page of a dithered photo (827 x 1169, 256-entry
// table), and an animation of 100 frames of 500 x 500. Ours is a whole
// TGIFImage.LoadFromStream from memory (header, blocks, every frame into its
// pixels), giflib's a DGifOpen, DGifSlurp and DGifCloseFile over the same
// bytes. Before timing, every frame is checked to decode to giflib's pixels.
// The text page is also loaded from a file, through the file stream.
//
//   decode_bench --benchmark_counters_tabular=true --benchmark_repetitions=9
//                --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
//
// The Mpix column is megapixels decoded per second.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "IndexedPages.h"
#include "GIFEncoder.h"
#include "GIFFrame.h"
#include "GifPeer.h"
#include "TestFiles.h"

namespace {

using namespace benchpages;

void Put16(Bytes& Out, int V) {
    Out.push_back(uint8_t(V & 0xFF));
    Out.push_back(uint8_t(V >> 8));
}

// A GIF89a of Width x Height frames with a 256-entry grey global table, each
// frame behind a graphic control extension of 4/100 s, image data by our
// encoder (which writes what giflib's writes).
Bytes MakeGif(int Width, int Height, const std::vector<Bytes>& Frames) {
    Bytes gif{'G', 'I', 'F', '8', '9', 'a'};
    Put16(gif, Width);
    Put16(gif, Height);
    gif.insert(gif.end(), {0xF7, 0, 0});
    for (int i = 0; i < 256; ++i) gif.insert(gif.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    for (const Bytes& f : Frames) {
        gif.insert(gif.end(), {0x21, 0xF9, 4, 0x04, 4, 0, 0, 0});
        gif.push_back(0x2C);
        Put16(gif, 0);
        Put16(gif, 0);
        Put16(gif, Width);
        Put16(gif, Height);
        gif.push_back(0);
        vcl::TMemoryStream data;
        EncodeImageData(data, encLZW, 8, Width, Height, false, f.data(), 256);
        gif.insert(gif.end(), data.Bytes().begin(), data.Bytes().end());
    }
    gif.push_back(';');
    return gif;
}

struct TFile {
    const char* Name;
    Bytes Gif;
    double Pixels;
};

const std::vector<TFile>& Files() {
    static const std::vector<TFile> files = [] {
        std::vector<Bytes> anim;
        for (int k = 0; k < 100; ++k) anim.push_back(Dithered(500, 500, 7 * k));
        return std::vector<TFile>{
            {"A4 text page", MakeGif(W, H, {TextPage()}), double(W) * H},
            {"A4 dithered photo", MakeGif(W, H, {Dithered(W, H, 0)}), double(W) * H},
            {"100 frames 500x500", MakeGif(500, 500, anim), 100.0 * 500 * 500},
        };
    }();
    return files;
}

void LoadOurs(const Bytes& Gif, TGIFImage& Image) {
    vcl::TMemoryStream m;
    m.Write(Gif.data(), int64_t(Gif.size()));
    m.SetPosition(0);
    Image.LoadFromStream(m);
}

struct TSource {
    const Bytes* Gif;
    size_t Pos;
};

int ReadSource(GifFileType* File, GifByteType* Data, int Len) {
    auto* src = static_cast<TSource*>(File->UserData);
    const size_t n = std::min(size_t(Len), src->Gif->size() - src->Pos);
    std::memcpy(Data, src->Gif->data() + src->Pos, n);
    src->Pos += n;
    return int(n);
}

void CheckSame() {
    for (const TFile& f : Files()) {
        TGIFImage image;
        LoadOurs(f.Gif, image);
        const testfiles::TGiflibFrames peer = testfiles::SlurpWithGiflib(f.Gif);
        bool same = peer.Slurped && int(peer.Frames.size()) == image.Frames->ItemCount();
        for (int i = 0; same && i < image.Frames->ItemCount(); ++i) {
            const TGIFSubImage* frame = image.Frames->Frame(i);
            same = Bytes(frame->Pixels.get(), frame->Pixels.get() + frame->PixelsSize) == peer.Frames[size_t(i)].Pixels;
        }
        if (!same) {
            std::fprintf(stderr, "%s: our frames differ from giflib's\n", f.Name);
            std::exit(1);
        }
        std::fprintf(stderr, "%s: %zu bytes, %d frames, decoded as giflib decodes them\n", f.Name, f.Gif.size(),
                     image.Frames->ItemCount());
    }
}

void SetCounters(benchmark::State& state, const TFile& f) {
    state.counters["Mpix"] = benchmark::Counter(f.Pixels * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(f.Name);
}

void BM_Ours(benchmark::State& state) {
    const TFile& f = Files()[size_t(state.range(0))];
    for (auto _ : state) {
        TGIFImage image;
        LoadOurs(f.Gif, image);
        benchmark::DoNotOptimize(image.Frames->Frame(0)->Pixels.get());
    }
    SetCounters(state, f);
}

void BM_GiflibSlurp(benchmark::State& state) {
    const TFile& f = Files()[size_t(state.range(0))];
    for (auto _ : state) {
        TSource src{&f.Gif, 0};
        int err = 0;
        GifFileType* gif = DGifOpen(&src, ReadSource, &err);
        if (!gif || DGifSlurp(gif) != GIF_OK) state.SkipWithError("giflib failed");
        benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits);
        DGifCloseFile(gif, &err);
    }
    SetCounters(state, f);
}

// The text page from a file: the file stream's reads under the reader's
// byte-at-a-time block loop.
void BM_OursFromFile(benchmark::State& state) {
    const TFile& f = Files()[0];
    testfiles::TTempFolder dir;
    const std::string path = dir.File("page.gif");
    testfiles::WriteBytes(path, f.Gif);
    for (auto _ : state) {
        TGIFImage image;
        image.LoadFromFile(path);
        benchmark::DoNotOptimize(image.Frames->Frame(0)->Pixels.get());
    }
    SetCounters(state, f);
}

BENCHMARK(BM_Ours)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GiflibSlurp)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursFromFile)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    CheckSame();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
