// Fixtures of the painter and composition tests: frames made in code, a
// clock that waits in virtual time and records every wait, and the main
// thread's side of a threaded painter.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "GIFFrame.h"
#include "GIFImage.h"
#include "GIFPainter.h"
#include "vcl/Threads.h"

namespace paintertest {

// A frame W x H at (Left, Top) of Colors, its pixels from Index(x, y).
template <class F>
TGIFSubImage* AddFrame(TGIFImage& Image, int W, int H, const std::vector<vcl::TColor>& Colors, F Index, int Left = 0,
                       int Top = 0) {
    auto* f = new TGIFSubImage(&Image);
    f->SetBoundsRect(uint16_t(Left), uint16_t(Top), uint16_t(W), uint16_t(H));
    for (vcl::TColor c : Colors) f->LocalColorMap->AppendColor(c);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) f->RowAt(y)[x] = uint8_t(Index(x, y));
    Image.Add(f);
    return f;
}

inline TGIFGraphicControlExtension* Control(TGIFSubImage* f) {
    if (!f->ControlExtension) f->Extensions->AddItem(new TGIFGraphicControlExtension(f));
    return f->ControlExtension;
}
inline void SetDelay(TGIFSubImage* f, uint16_t Hundredths) { Control(f)->SetDelayTime(Hundredths); }
inline void SetDisposal(TGIFSubImage* f, uint8_t Method) { Control(f)->SetDisposalMethod(Method); }
inline void MakeTransparent(TGIFSubImage* f, uint8_t Index) {
    Control(f)->SetTransparentFlag(true);
    Control(f)->SetTransparentIndex(Index);
}
inline TGIFAppExtNSLoop* AddLoop(TGIFSubImage* f, uint16_t Count) {
    auto* loop = new TGIFAppExtNSLoop(f);
    loop->LoopCount = Count;
    f->Extensions->AddItem(loop);
    return loop;
}

// Virtual time: a wait with a time-out passes at once and moves the clock
// on by its length; a wait without one waits for the event for real. Every
// wait and sleep is recorded (-1 for a wait without time-out); OnWait runs
// after each, on the painter's thread, and may stop the painter.
class TFakeClock : public TPainterClock {
public:
    TFakeClock() { SetPainterClock(this); }
    ~TFakeClock() override { SetPainterClock(nullptr); }

    uint32_t Now() override {
        std::lock_guard<std::mutex> lock(FLock);
        return FNow;
    }
    bool WaitFor(vcl::TEvent& Event, int64_t TimeoutMs) override {
        {
            std::lock_guard<std::mutex> lock(FLock);
            Waits.push_back(TimeoutMs);
        }
        const bool signalled = Event.WaitFor(TimeoutMs < 0 ? -1 : 0);
        if (!signalled) {
            std::lock_guard<std::mutex> lock(FLock);
            FNow += static_cast<uint32_t>(TimeoutMs);
        }
        After();
        return signalled;
    }
    void Sleep(uint32_t Ms) override {
        {
            std::lock_guard<std::mutex> lock(FLock);
            Sleeps.push_back(Ms);
            FNow += Ms;
        }
        After();
    }
    std::vector<int64_t> WaitsSoFar() {
        std::lock_guard<std::mutex> lock(FLock);
        return Waits;
    }
    std::vector<uint32_t> SleepsSoFar() {
        std::lock_guard<std::mutex> lock(FLock);
        return Sleeps;
    }

    std::function<void()> OnWait;

private:
    void After() {
        if (OnWait) OnWait();
    }
    std::mutex FLock;
    uint32_t FNow = 1000;
    std::vector<int64_t> Waits;
    std::vector<uint32_t> Sleeps;
};

// Serves the painters' main-thread calls until the image has no painter left.
inline void ServeUntilIdle(TGIFImage& Image) {
    while (!Image.Painters.empty())
        if (!vcl::CheckSynchronize()) vcl::WaitForSynchronize(std::chrono::milliseconds(5));
}

// Serves main-thread calls until none has come for half a second: for a
// painter that has left its image and ends by itself.
inline void ServeUntilQuiet() {
    for (int quiet = 0; quiet < 50;)
        quiet = vcl::CheckSynchronize() || vcl::WaitForSynchronize(std::chrono::milliseconds(10)) ? 0 : quiet + 1;
}

// What the events of a painter report, in order: "start", "before 0", "after 0", "pass", "end".
struct TEventLog {
    std::vector<std::string> Entries;
    void Attach(TGIFImage& Image) {
        auto frame = [](const void* s) { return std::to_string(static_cast<const TGIFPainter*>(s)->CurrentFrame); };
        Image.OnAnimationStart = [this](const void*) { Entries.push_back("start"); };
        Image.OnBeforeFrame = [this, frame](const void* s) { Entries.push_back("before " + frame(s)); };
        Image.OnAfterFrame = [this, frame](const void* s) { Entries.push_back("after " + frame(s)); };
        Image.OnPassStart = [this](const void*) { Entries.push_back("pass"); };
        Image.OnAnimationEnd = [this](const void*) { Entries.push_back("end"); };
    }
    int Count(const std::string& Prefix) const {
        int n = 0;
        for (const auto& e : Entries) n += e.rfind(Prefix, 0) == 0;
        return n;
    }
};

}  // namespace paintertest
