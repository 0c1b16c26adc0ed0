#include "GIFPainter.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "GIFFrame.h"
#include "win32/MulDiv.h"

// ---- The clock

namespace {

class TSystemClock : public TPainterClock {
public:
    uint32_t Now() override {
        using namespace std::chrono;
        return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    bool WaitFor(vcl::TEvent& Event, int64_t TimeoutMs) override { return Event.WaitFor(TimeoutMs); }
    void Sleep(uint32_t Ms) override {
        if (Ms == 0)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
    }
};

TSystemClock SystemClock;
std::atomic<TPainterClock*> CurrentClock{nullptr};

}  // namespace

void SetPainterClock(TPainterClock* Clock) { CurrentClock = Clock; }

TPainterClock& PainterClock() {
    TPainterClock* c = CurrentClock;
    return c ? *c : SystemClock;
}

// ---- Construction, starting and stopping

TGIFPainter::TGIFPainter(TGIFPainter** Reference, TGIFImage* Image, vcl::TCanvas* Canvas, const vcl::TRect& Rect,
                         uint16_t Flags)
    : Image(Image), Canvas(Canvas), Rect(Rect), Flags(Flags), Speed(Image->SpeedPercent), Reference(nullptr) {
    if ((Flags & rfThreaded) && (Flags & rfAnimate) && Image->Frames->ItemCount() >= 2 && Speed >= 0)
        DelayEvent = std::make_unique<vcl::TEvent>();
    PrepareBuffers();
    this->Reference = Reference;
    if (Reference) *Reference = this;
}

TGIFPainter::~TGIFPainter() {
    // A threaded painter is freed by its own end call, after its thread has
    // been joined; an inline one detaches here.
    Detach();
}

void TGIFPainter::Detach() {
    if (Image) {
        if (Reference && *Reference == this) *Reference = nullptr;
        auto& list = Image->Painters;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        Image = nullptr;
    }
    Reference = nullptr;
    BackgroundBuffer.reset();
    PreviousBuffer.reset();
    BackdropBuffer.reset();
    // The event goes only once the thread that waits on it has ended.
    if (!Threaded() || !FThread.joinable()) DelayEvent.reset();
}

void TGIFPainter::Abandon() {
    Terminate();
    if (!Image) return;
    if (Reference && *Reference == this) *Reference = nullptr;
    Reference = nullptr;
    auto& list = Image->Painters;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    Image = nullptr;
}

TGIFPainter* TGIFImage::StartPainter(TGIFPainter** Reference, vcl::TCanvas* Canvas, const vcl::TRect& Rect,
                                     uint16_t Flags) {
    if (Empty() || Rect.Left >= Rect.Right || Rect.Top >= Rect.Bottom) {
        if (Reference) *Reference = nullptr;
        return nullptr;
    }
    if (Frames->ItemCount() == 1) Flags &= static_cast<uint16_t>(~(rfThreaded | rfAnimate));
    auto* painter = new TGIFPainter(Reference, this, Canvas, Rect, Flags);
    Painters.push_back(painter);
    painter->OnAnimationStart = OnAnimationStart;
    painter->OnBeforeFrame = OnBeforeFrame;
    painter->OnAfterFrame = OnAfterFrame;
    painter->OnPassStart = OnPassStart;
    painter->OnAnimationEnd = OnAnimationEnd;
    if (!(Flags & rfThreaded)) {
        // Freed here also after a failure; detaching clears the reference,
        // unless the image went while the painter ran and took it along.
        std::unique_ptr<TGIFPainter> owner(painter);
        painter->Execute();
        return nullptr;
    }
    // A painter is background work: it never outranks the program.
    painter->Priority = std::min(PainterPriority, PainterNormalPriority);
    return painter;
}

void ResumePainter(TGIFPainter* Painter) {
    if (Painter && Painter->Threaded()) Painter->StartThread();
}

void SignalPainterStop(TGIFPainter* Painter) {
    if (!Painter) return;
    Painter->Terminate();
    if (!Painter->Threaded()) return;
    if (Painter->DelayEvent) Painter->DelayEvent->SetEvent();
    Painter->Priority = PainterNormalPriority;
    // A painter never started still has to run to its end to be freed.
    Painter->StartThread();
}

void TGIFPainter::StartThread() {
    std::lock_guard<std::mutex> lock(FStartLock);
    if (FStarted) return;
    FStarted = true;
    FThread = std::thread([this] { ThreadMain(); });
}

void TGIFPainter::ThreadMain() {
    // Only ever lowered: an unprivileged process could not raise it back.
    static const int Nice[] = {19, 10, 5};
    if (Priority < PainterNormalPriority)
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), Nice[Priority]);
    Execute();
    // The last the thread does: the end call owns the painter from here on
    // and joins this thread before it frees it.
    vcl::QueueOnMainThread([this] { Finish(); });
}

void TGIFPainter::Finish() {
    FThread.join();
    if (Failure && Image) {
        try {
            std::rethrow_exception(Failure);
        } catch (const std::exception& e) {
            Image->Notice(this, GIFWarning, e.what());
        } catch (...) {}
    }
    Detach();
    delete this;
}

// One round of the painters' main-thread calls, or a short wait for one. The
// image's render lock goes for the wait, should this thread hold it (a
// handler run inside a render that waits for a painter): the painters render
// under it, and would otherwise never get to the calls this waits for.
void ServePainters(const TGIFImage& Image) {
    const vcl::TLetGo letGo(Image.RenderLock);
    if (!vcl::CheckSynchronize()) vcl::WaitForSynchronize(std::chrono::milliseconds(10));
}

namespace {

// Waits on the main thread until Done holds, serving the painters' main-thread calls.
template <class F>
void ServeUntil(const TGIFImage& Image, F Done) {
    while (!Done()) ServePainters(Image);
}

}  // namespace

void TGIFImage::StopPainters() {
    // Whatever the painters' handlers do to the image while this waits, the
    // screen bitmap goes last.
    struct TRelease {
        TGIFImage* Image;
        ~TRelease() { Image->ReleaseBitmap(); }
    } release{this};
    if (Painters.empty()) return;
    const std::vector<TGIFPainter*> listed = Painters;
    for (auto it = listed.rbegin(); it != listed.rend(); ++it) SignalPainterStop(*it);
    // A painter whose run is on this thread's stack (an inline one, or a
    // threaded one inside its own handler, which asked for this) cannot end
    // before this returns: it is left to end by itself, off this image.
    for (TGIFPainter* p : listed)
        if (!p->Threaded() || vcl::InSynchronizedCallOf(p)) p->Abandon();
    // The others end at their next step; their end calls take them off the list.
    ServeUntil(*this, [this] { return Painters.empty(); });
}

void TGIFImage::WaitForPainter() {
    const std::weak_ptr<const int> life = FLife;
    while (TGIFPainter* painter = BitmapPainter) {
        SignalPainterStop(painter);
        if (!painter->Threaded()) break;
        if (vcl::InSynchronizedCallOf(painter)) {
            painter->Abandon();
            break;
        }
        // A quit request ends the wait; the painter goes on to its end by itself.
        if (vcl::QuitPosted()) return;
        ServePainters(*this);
        if (life.expired()) return;
    }
    ReleaseBitmap();
}

// ---- The run

void TGIFPainter::Execute() {
    try {
        Run();
    } catch (...) {
        // The run ends at once and raises nothing more.
        Failure = std::current_exception();
        Terminate();
    }
}

void TGIFPainter::Run() {
    TPainterClock& clock = PainterClock();
    if (Flags & rfCheckCanvas) CanvasHandle = Canvas->Handle();
    CurrentFrame = 0;
    FireEvent(OnAnimationStart);
    Drawn = false;
    int32_t loopsLeft = 1;
    int32_t loopStart = 0;
    bool loopCountTaken = false;
    int32_t delay = Threaded() ? 0 : 1;
    PreviousDisposal = 1;
    FLast = clock.Now();
    FLastWait = 0;
    // After every step that may have run a handler, the stop mark is checked
    // before the image is touched again: a handler may have freed it.
    while ((loopsLeft != 0 || (Flags & rfLoopForever)) && !Terminated()) {
        CurrentFrame = loopStart;
        if (Drawn) FireEvent(OnPassStart);
        bool painted = false;
        while (!Terminated() && CurrentFrame >= 0 && CurrentFrame < Image->Frames->ItemCount()) {
            if (Image->Frames->Frame(CurrentFrame)->IsEmpty()) break;
            DelayWait(delay, Image->Frames->Frame(CurrentFrame));
            if (Terminated()) break;
            FireEvent(OnBeforeFrame);
            if (Terminated() || CurrentFrame < 0 || CurrentFrame >= Image->Frames->ItemCount()) break;
            TGIFSubImage* frame = Image->Frames->Frame(CurrentFrame);
            for (int i = 0; i < frame->Extensions->ItemCount() && !loopCountTaken; ++i) {
                auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(frame->Extensions->ItemAt(i));
                if (!loop) continue;
                loopsLeft = loop->LoopCount;
                if (Threaded() && (loop->LoopCount == 0 || (Flags & rfLoopForever))) loopsLeft = -1;
                loopStart = CurrentFrame;
                loopCountTaken = true;
            }
            Disposal = EffectiveDisposal(*frame);
            RunInMainThread(&TGIFPainter::PaintCurrent);
            painted = true;
            PreviousDisposal = Disposal;
            if (Terminated()) break;
            delay = PainterDefaultDelay;
            if (frame->ControlExtension && frame->ControlExtension->DelayTime() > 0) {
                delay = std::max<int32_t>(frame->ControlExtension->DelayTime(), PainterMinimumDelay);
                if (!Threaded()) delay = std::min(delay, PainterInlineMaximumDelay);
            }
            const int32_t noted = CurrentFrame;
            FireEvent(OnAfterFrame);
            if (Terminated()) break;
            if (CurrentFrame == noted) ++CurrentFrame;
            if (!(Flags & rfAnimate)) break;
        }
        if (loopsLeft > 0) --loopsLeft;
        if (!(Flags & rfAnimate) || !(Flags & rfLoop)) break;
        // A pass that painted nothing would come round again at once.
        if (!painted && !Terminated()) IdleWait();
    }
    CurrentFrame = -1;
    FireEvent(OnAnimationEnd);
}

void TGIFPainter::DelayWait(int32_t Delay, TGIFSubImage* Frame) {
    TPainterClock& clock = PainterClock();
    if (Delay <= 0) {
        clock.Sleep(0);
        return;
    }
    // Rendered before the wait, so that the main thread only copies pixels
    // once the delay is over.
    if (Frame) Frame->GetBitmap();
    const uint32_t now = clock.Now();
    int64_t wait;
    if (Speed > 0) {
        // Half of what the last interval overran its wait is taken off this
        // one, so that drawing costs do not add up into a slower animation.
        const int64_t late = (static_cast<int64_t>(static_cast<int32_t>(now - FLast)) - FLastWait) / 2;
        const int64_t due =
            std::clamp<int64_t>(int64_t{Delay} * PainterMsPerHundredth - late, INT32_MIN / 100, INT32_MAX / 100);
        wait = MulDiv(static_cast<int32_t>(due), 100, Speed);
        FLastWait = wait;
    } else {
        wait = Threaded() ? -1 : PainterInlineStillWait;
    }
    FLast = now;
    if (!Threaded()) {
        InlineWait(wait);
        return;
    }
    if (DelayEvent && (wait > 0 || Speed == 0)) {
        if (clock.WaitFor(*DelayEvent, wait)) {
            FLastWait = 0;
            FLast = clock.Now();
        }
    } else {
        // No wait due (a negative speed, or already late): the painter still
        // gives way once per frame.
        clock.Sleep(0);
    }
}

void TGIFPainter::InlineWait(int64_t Wait) {
    TPainterClock& clock = PainterClock();
    if (Wait < 1) Wait = 1;
    uint32_t start = clock.Now();
    while (Wait > 0 && !Terminated()) {
        clock.Sleep(static_cast<uint32_t>(std::min<int64_t>(Wait, 100)));
        const uint32_t t = clock.Now();
        Wait -= static_cast<int32_t>(t - start);
        start = t;
        // The application's messages keep flowing; a quit request stays
        // posted for its own loop and ends the painter.
        if (!Terminated() && !vcl::PumpMessages()) Terminate();
    }
}

void TGIFPainter::IdleWait() {
    const int64_t wait = int64_t{PainterDefaultDelay} * PainterMsPerHundredth;
    if (!Threaded())
        InlineWait(wait);
    else if (DelayEvent)
        PainterClock().WaitFor(*DelayEvent, wait);
    else
        PainterClock().Sleep(static_cast<uint32_t>(wait));
}

// ---- Main-thread calls and events

void TGIFPainter::RunInMainThread(void (TGIFPainter::*Method)()) {
    if (Terminated()) return;
    if (!Threaded()) {
        (this->*Method)();
        return;
    }
    // Checked again on the main thread: a stop asked for while the call
    // waited (one that released the target, say) must find nothing painted.
    vcl::SynchronizeFor(this, [this, Method] {
        if (!Terminated()) (this->*Method)();
    });
}

void TGIFPainter::FireEvent(const TGIFNotifyEvent& Handler) {
    if (!Handler) return;
    FPendingEvent = Handler;
    struct TClear {
        TGIFNotifyEvent& Pending;
        ~TClear() { Pending = nullptr; }
    } clear{FPendingEvent};
    RunInMainThread(&TGIFPainter::CallEvent);
}

void TGIFPainter::CallEvent() {
    if (FPendingEvent) FPendingEvent(this);
}

void TGIFPainter::PaintCurrent() {
    if (BackgroundBuffer)
        PaintFrame();
    else
        DrawCurrent();
}
