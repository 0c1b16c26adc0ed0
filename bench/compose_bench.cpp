// Composition of a 100-frame 500 x 500 animation by the animation painter:
// every frame of one pass rendered from its pixels, composed by its disposal
// method (a mix of 0 to 3, transparent frames of varied sizes) and shown on a
// 24-bit target. The painter runs inline on a clock that never waits, so
// only rendering and drawing are timed.
//
//   compose_bench --write FILE   the same animation as a GIF file, for the peers
//   compose_bench [--runs N]     ms per frame, the median of N passes (default 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "GIFFrame.h"
#include "GIFImage.h"
#include "GIFPainter.h"

namespace {

constexpr int Size = 500, Frames = 100;

// Time passes only by the waits, which take none.
class TNoWaitClock : public TPainterClock {
public:
    uint32_t Now() override { return FNow; }
    bool WaitFor(vcl::TEvent&, int64_t Ms) override {
        FNow += static_cast<uint32_t>(Ms);
        return false;
    }
    void Sleep(uint32_t Ms) override { FNow += Ms; }

private:
    uint32_t FNow = 0;
};

std::unique_ptr<TGIFImage> Animation() {
    auto image = std::make_unique<TGIFImage>();
    image->RenderFlags = rfAnimate | rfTransparent;
    std::mt19937 rng(17);
    for (int i = 0; i < Frames; ++i) {
        const int w = i == 0 ? Size : 150 + int(rng() % 350), h = i == 0 ? Size : 150 + int(rng() % 350);
        const int left = i == 0 ? 0 : int(rng() % uint32_t(Size - w + 1));
        const int top = i == 0 ? 0 : int(rng() % uint32_t(Size - h + 1));
        auto* f = new TGIFSubImage(image.get());
        f->SetBoundsRect(uint16_t(left), uint16_t(top), uint16_t(w), uint16_t(h));
        for (int k = 0; k < 16; ++k)
            f->LocalColorMap->AppendColor(vcl::RGB(uint8_t(rng()), uint8_t(rng()), uint8_t(rng())));
        const int cx = int(rng() % uint32_t(w)), cy = int(rng() % uint32_t(h));
        for (int y = 0; y < h; ++y) {
            uint8_t* row = f->RowAt(y);
            for (int x = 0; x < w; ++x) {
                const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                // Rings of colours, with index 15 (transparent) between some of them.
                row[x] = uint8_t((d2 / 900 + i) % 16);
            }
        }
        image->Add(f);
        auto* gce = new TGIFGraphicControlExtension(f);
        f->Extensions->AddItem(gce);
        gce->SetDelayTime(4);
        gce->SetDisposalMethod(uint8_t(i == 0 ? 1 : i % 4));
        gce->SetTransparentFlag(true);
        gce->SetTransparentIndex(15);
    }
    image->SetWidth(Size);
    image->SetHeight(Size);
    return image;
}

double ComposeMsPerFrame() {
    auto image = Animation();  // fresh: every frame renders from its pixels
    vcl::TBitmap target(Size, Size, vcl::pf24bit);
    const auto start = std::chrono::steady_clock::now();
    image->StartPainter(nullptr, target.Canvas(), vcl::Rect(0, 0, Size, Size), image->RenderFlags);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    return took.count() / Frames;
}

}  // namespace

int main(int argc, char** argv) {
    InitializeGIFUnit();
    if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
        auto image = Animation();
        image->SaveToFile(argv[2]);
        return 0;
    }
    int runs = 5;
    if (argc == 3 && std::strcmp(argv[1], "--runs") == 0) runs = std::max(1, std::atoi(argv[2]));
    TNoWaitClock clock;
    SetPainterClock(&clock);
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) ms.push_back(ComposeMsPerFrame());
    std::sort(ms.begin(), ms.end());
    std::printf("%.3f\n", ms[ms.size() / 2]);
    SetPainterClock(nullptr);
    return 0;
}
