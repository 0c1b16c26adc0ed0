// The animation painter: plays an image's frames onto a canvas, on a thread
// of its own or inline in the drawing call, and composes each frame with what
// the frames before it left, as their disposal methods ask.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "GIFImage.h"
#include "vcl/Canvas.h"
#include "vcl/Threads.h"

class TGIFSubImage;

// Time and waiting as painters see them, so that tests can run a painter's
// delays on a clock of their own.
class TPainterClock {
public:
    virtual ~TPainterClock() = default;
    // Milliseconds; only differences count, and they may wrap.
    virtual uint32_t Now() = 0;
    // Waits on Event for up to TimeoutMs (negative: until signalled); true when signalled.
    virtual bool WaitFor(vcl::TEvent& Event, int64_t TimeoutMs) = 0;
    // Sleeps; 0 gives up the rest of the time slice.
    virtual void Sleep(uint32_t Ms) = 0;
};
// The clock painters use from now on; null puts back the system's own.
void SetPainterClock(TPainterClock* Clock);
TPainterClock& PainterClock();

// Delays in hundredths of a second, and what one hundredth waits.
inline constexpr int32_t PainterDefaultDelay = 10;
inline constexpr int32_t PainterMinimumDelay = 3;
inline constexpr int32_t PainterInlineMaximumDelay = 1000;
inline constexpr int32_t PainterMsPerHundredth = 12;
// An inline painter's fixed wait at a speed of 0 or below.
inline constexpr int32_t PainterInlineStillWait = 12000;
// Thread priorities 0 (idle) to 6 (time-critical); a painter never runs above normal.
inline constexpr uint8_t PainterNormalPriority = 3;

// A frame's disposal method as the painter takes it: that of the frame's
// own control extension, 1 ("do not dispose") without one. A frame of an
// undefined method (4 to 7) is not shown.
uint8_t EffectiveDisposal(const TGIFSubImage& Frame);

class TGIFPainter {
public:
    TGIFPainter(TGIFPainter** Reference, TGIFImage* Image, vcl::TCanvas* Canvas, const vcl::TRect& Rect,
                uint16_t Flags);
    ~TGIFPainter();
    TGIFPainter(const TGIFPainter&) = delete;
    TGIFPainter& operator=(const TGIFPainter&) = delete;

    TGIFImage* Image;  // not owned; null once detached or abandoned
    vcl::TCanvas* const Canvas;
    const vcl::TRect Rect;
    const uint16_t Flags;
    const int32_t Speed;
    // Handlers may change it on the main thread while the painter waits for them.
    int32_t CurrentFrame = -1;
    uint8_t Disposal = 1, PreviousDisposal = 1;
    std::unique_ptr<vcl::TBitmap> BackgroundBuffer, PreviousBuffer, BackdropBuffer;
    vcl::TColor BackgroundColor = vcl::clWhite;
    vcl::HDC CanvasHandle = 0;
    // Read by the main thread while it waits for the first frame.
    std::atomic<bool> Drawn{false};
    TGIFPainter** Reference;
    std::unique_ptr<vcl::TEvent> DelayEvent;
    // The failure that ended a run, kept for the image's notice.
    std::exception_ptr Failure;
    // Set to normal by a stop request from any thread; read by the thread as it starts.
    std::atomic<uint8_t> Priority{PainterNormalPriority};
    TGIFNotifyEvent OnAnimationStart, OnBeforeFrame, OnAfterFrame, OnPassStart, OnAnimationEnd;

    bool Threaded() const { return Flags & rfThreaded; }
    bool Terminated() const { return FTerminated; }
    void Terminate() { FTerminated = true; }
    bool Started() const { return FStarted; }

    // The run: passes over the frames, their delays, painting and events.
    void Execute();
    // Main thread: takes the painter off its image and frees its buffers.
    void Detach();
    // Main thread: leaves the painter to end by itself, off its image, which
    // may be gone before the painter's run notices its stop.
    void Abandon();

    // Composition, on the main thread.
    void PaintFrame();
    void DrawCurrent();
    void RestoreBackground();

private:
    friend void ResumePainter(TGIFPainter*);
    friend void SignalPainterStop(TGIFPainter*);
    void Run();
    void PrepareBuffers();
    void DelayWait(int32_t Delay, TGIFSubImage* Frame);
    void InlineWait(int64_t Wait);
    void IdleWait();
    void RunInMainThread(void (TGIFPainter::*Method)());
    void FireEvent(const TGIFNotifyEvent& Handler);
    void CallEvent();
    void PaintCurrent();
    void StartThread();
    void ThreadMain();
    void Finish();

    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FStarted{false};
    std::mutex FStartLock;
    std::thread FThread;
    TGIFNotifyEvent FPendingEvent;
    uint32_t FLast = 0;
    int64_t FLastWait = 0;
};

// Main thread: one round of the painters' calls, or a short wait for one,
// with the image's render lock let go meanwhile.
void ServePainters(const TGIFImage& Image);

// Starts a threaded painter that StartPainter returned; an inline one is left alone.
void ResumePainter(TGIFPainter* Painter);
// Asks a painter to stop and returns at once, from any thread; a null painter
// is nothing to stop.
void SignalPainterStop(TGIFPainter* Painter);
