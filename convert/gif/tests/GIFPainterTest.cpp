// The animation painter: passes, loop counts, delays, speeds and events on a
// virtual clock; stopping, failures and the image's end on real threads.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Watchdog.h"
#include "support/painter_support.h"
#include "vcl/Dialogs.h"
#include "vcl/Threads.h"

using namespace vcl;
using namespace paintertest;
using testfiles::TWatchdog;

namespace {

// The order matters to the pixel checks: frame i is filled with index i % 4, so frame 0 is red and
// index 2 is the blue that the one-frame test looks for.
const std::vector<TColor> Colors = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 255)};

// An image of Count 4 x 4 frames, frame i all of colour i % 4.
std::unique_ptr<TGIFImage> Animation(int Count) {
    auto image = std::make_unique<TGIFImage>();
    image->RenderFlags = rfTransparent;  // plain renders; the tests pass their own flags
    // The lambda captures i by value and ignores the coordinates, so each frame is one flat
    // colour. No delay or looping extension is added here; a test that needs one adds it before it
    // starts the painter.
    for (int i = 0; i < Count; ++i) AddFrame(*image, 4, 4, Colors, [i](int, int) { return i % 4; });
    return image;
}

// Plays the image's painter onto Target to its end (a threaded one on its thread).
void Play(TGIFImage& Image, TBitmap& Target, uint16_t Flags, TGIFPainter** Reference = nullptr) {
    // The target rectangle covers the whole bitmap, and Flags go straight to the painter, so the
    // image's own RenderFlags do not decide how it plays.
    TGIFPainter* p = Image.StartPainter(Reference, Target.Canvas(), Rect(0, 0, Target.Width(), Target.Height()), Flags);
    ResumePainter(p);
    // A threaded painter needs the main thread to run its paints and events, so this thread must
    // serve it until it has ended. The tests read their logs and clocks right after Play for that
    // reason.
    ServeUntilIdle(Image);
}

// The frames in the order they were shown.
std::vector<int> Shown(const TEventLog& Log) {
    std::vector<int> frames;
    for (const auto& e : Log.Entries)
        if (e.rfind("before ", 0) == 0) frames.push_back(std::stoi(e.substr(7)));
    return frames;
}

}  // namespace

TEST(GIFPainter, LoopCountsAndFlagsDecideThePasses) {
    // Declared before everything else in the test, the watchdog is destroyed last, so it also
    // covers a hang while an image or its painters are torn down.
    TWatchdog watchdog("painter loop counts");
    struct Row {
        const char* what;
        uint16_t flags;
        int loopCount;  // -1: no looping extension
        int passes;     // 5: played until stopped at the fifth pass
    } rows[] = {
        {"threaded, count 3", rfThreaded | rfAnimate | rfLoop, 3, 3},
        {"threaded, count 1", rfThreaded | rfAnimate | rfLoop, 1, 1},
        {"threaded, count 0 plays until stopped", rfThreaded | rfAnimate | rfLoop, 0, 5},
        {"threaded, no looping extension", rfThreaded | rfAnimate | rfLoop, -1, 1},
        {"inline, count 0", rfAnimate | rfLoop, 0, 1},
        {"inline, count 2", rfAnimate | rfLoop, 2, 2},
        {"inline, loop forever", rfAnimate | rfLoop | rfLoopForever, 0, 5},
        {"threaded without rfLoop", rfThreaded | rfAnimate, 3, 1},
        {"loop forever without rfLoop", rfThreaded | rfAnimate | rfLoopForever, 3, 1},
    };
    for (const Row& r : rows) {
        // Each row gets a new clock, and it is declared before the image so that it is still there
        // when the image and its painters are destroyed.
        TFakeClock clock;
        auto image = Animation(2);
        // A row with -1 adds no extension at all, which is a different case from a count of 0:
        // threaded, the first plays once and the second plays until stopped.
        if (r.loopCount >= 0) AddLoop(image->Frames->Frame(0), uint16_t(r.loopCount));
        TEventLog log;
        log.Attach(*image);
        // Set after Attach, because this handler takes the place of the log's own; it therefore
        // writes the "pass" entry itself.
        image->OnPassStart = [&log](const void* s) {
            log.Entries.push_back("pass");
            // Frame 0 is shown once a pass, so its count is the number of passes begun. The event
            // comes before a later pass paints: when it announces the sixth pass the count is 5,
            // and the stop keeps it there. The rows that end by themselves after one to three
            // passes never reach this.
            if (log.Count("before 0") == 5)
                SignalPainterStop(const_cast<TGIFPainter*>(static_cast<const TGIFPainter*>(s)));
        };
        TBitmap target(4, 4, pf24bit);
        Play(*image, target, r.flags);
        EXPECT_EQ(log.Count("before 0"), r.passes) << r.what;
        EXPECT_EQ(log.Count("end"), r.passes == 5 ? 0 : 1) << r.what << ": no end event after a stop";
    }
}

TEST(GIFPainter, EventsComeInOrderAndOnlyLaterPassesStart) {
    TWatchdog watchdog("painter events");
    // The same expectation serves both modes: inline and threaded painters must give the same
    // events in the same order.
    for (uint16_t threaded : {uint16_t(0), uint16_t(rfThreaded)}) {
        TFakeClock clock;
        auto image = Animation(2);
        AddLoop(image->Frames->Frame(0), 2);
        TEventLog log;
        log.Attach(*image);
        TBitmap target(4, 4, pf24bit);
        Play(*image, target, threaded | rfAnimate | rfLoop);
        // Two passes give a single "pass" entry, since the first pass is announced by "start"
        // alone. The last pass is followed by "end" with no "pass" before it.
        const std::vector<std::string> expected = {"start",    "before 0", "after 0",  "before 1", "after 1", "pass",
                                                   "before 0", "after 0",  "before 1", "after 1",  "end"};
        EXPECT_EQ(log.Entries, expected) << "threaded " << threaded;
    }
}

// In the first row frame 2 of four is empty, so a pass stops there and frame 3 is never shown,
// giving 0, 1 twice. In the second the extension sits on frame 2: the first pass plays 0 to 3, the
// second only 2 and 3. In the third the handler writes 0 after every frame: after frame 0 that
// changes nothing and frame 1 follows, after frame 1 it sends the painter back, so frame 2 is
// never reached.
TEST(GIFPainter, FrameOrderFollowsHandlersEmptyFramesAndTheLoopStart) {
    TWatchdog watchdog("painter frame order");
    struct Row {
        const char* what;
        int frames, emptyAt, loopAt, loopCount;
        bool backToFirst;  // OnAfterFrame sets CurrentFrame to 0
        std::vector<int> shown;
    } rows[] = {
        {"an empty frame ends every pass", 4, 2, 0, 2, false, {0, 1, 0, 1}},
        {"later passes start at the looping extension", 4, -1, 2, 2, false, {0, 1, 2, 3, 2, 3}},
        {"setting the frame it holds is no change", 3, -1, 0, 0, true, {0, 1, 0, 1, 0, 1}},
    };
    for (const Row& r : rows) {
        TFakeClock clock;
        auto image = std::make_unique<TGIFImage>();
        for (int i = 0; i < r.frames; ++i) {
            if (i == r.emptyAt)
                image->Add(new TGIFSubImage(image.get()));
            else
                AddFrame(*image, 4, 4, Colors, [i](int, int) { return i % 4; });
        }
        // The extension's frame matters as well as its count, because later passes begin at the
        // frame that carries it. AddLoop comes after the loop above since the frame has to exist
        // first.
        AddLoop(image->Frames->Frame(r.loopAt), uint16_t(r.loopCount));
        TEventLog log;
        log.Attach(*image);
        // This replaces the log's own after-frame handler, so the entries are plain "after"
        // without a number. Shown reads only the "before" entries, which still come from the log.
        if (r.backToFirst)
            image->OnAfterFrame = [&log](const void* s) {
                auto* p = const_cast<TGIFPainter*>(static_cast<const TGIFPainter*>(s));
                log.Entries.push_back("after");
                p->CurrentFrame = 0;
                // The jump back would go on for ever, so the handler stops the painter after six
                // frames, which is three rounds of 0, 1.
                if (log.Count("after") == 6) SignalPainterStop(p);
            };
        TBitmap target(4, 4, pf24bit);
        Play(*image, target, rfThreaded | rfAnimate | rfLoop);
        EXPECT_EQ(Shown(log), r.shown) << r.what;
    }
}

// The expected waits follow delay * 12 * 100 / speed: a delay of 10 gives 120 at 100%, 60 at 200%
// and 240 at 50%. A missing delay or a delay of 0 counts as 10, and a delay of 1 is raised to 3,
// hence 36. A threaded wait of 24000 is not cut short, unlike an inline one.
TEST(GIFPainter, ThreadedDelaysAreClampedAndScaledBySpeed) {
    TWatchdog watchdog("painter delays");
    struct Row {
        int delay;  // -1: no control extension
        int32_t speed;
        int64_t wait;
    } rows[] = {
        {-1, 100, 120}, {0, 100, 120},      {1, 100, 36},  {3, 100, 36},
        {10, 100, 120}, {2000, 100, 24000}, {10, 200, 60}, {10, 50, 240},
    };
    for (const Row& r : rows) {
        TFakeClock clock;
        auto image = Animation(2);
        if (r.delay >= 0) SetDelay(image->Frames->Frame(0), uint16_t(r.delay));
        image->SpeedPercent = r.speed;
        TBitmap target(4, 4, pf24bit);
        // Comparing the whole list also shows that there is one wait only: without rfLoop the run
        // ends after frame 1, and that last frame's delay is not waited for.
        Play(*image, target, rfThreaded | rfAnimate);
        // Frame 0 comes at once; the wait before frame 1 is frame 0's delay.
        EXPECT_EQ(clock.WaitsSoFar(), std::vector<int64_t>{r.wait}) << r.delay << " at " << r.speed << "%";
    }
}

// Inline waits are scaled like threaded ones but end at 12000: a delay of 2000 would come to 24000
// and is cut to half. Speed 0 and negative speeds also give 12000 here, whereas a threaded painter
// waits without a time-out at 0 and not at all below it.
TEST(GIFPainter, InlineDelaysSleepInSlicesAndStopAtTheirMaximum) {
    TWatchdog watchdog("inline delays");
    struct Row {
        int delay;
        int32_t speed;
        uint32_t slept;  // before frame 1
    } rows[] = {{-1, 100, 120}, {1, 100, 36}, {2000, 100, 12000}, {10, 200, 60}, {10, 0, 12000}, {10, -1, 12000}};
    for (const Row& r : rows) {
        TFakeClock clock;
        auto image = Animation(2);
        if (r.delay >= 0) SetDelay(image->Frames->Frame(0), uint16_t(r.delay));
        image->SpeedPercent = r.speed;
        std::vector<uint32_t> atFirstFrame;
        image->OnAfterFrame = [&](const void* s) {
            // The snapshot marks where the sleeps after frame 0 begin; only its length is used
            // below. Any sleep made before or during frame 0 is left out of the sum that way.
            if (static_cast<const TGIFPainter*>(s)->CurrentFrame == 0) atFirstFrame = clock.SleepsSoFar();
        };
        TBitmap target(4, 4, pf24bit);
        Play(*image, target, rfAnimate);
        const std::vector<uint32_t> all = clock.SleepsSoFar();
        uint32_t slept = 0;
        // The sum runs to the end of the list, so a sleep after frame 1 would count too and fail
        // the row. A wait of 120 may come as 100 and 20, which is why the total is compared and
        // each slice only has an upper bound.
        for (size_t i = atFirstFrame.size(); i < all.size(); ++i) {
            EXPECT_LE(all[i], 100u) << "at most 100 ms a sleep";
            slept += all[i];
        }
        EXPECT_EQ(slept, r.slept) << r.delay << " at " << r.speed << "%";
    }
}

TEST(GIFPainter, SpeedZeroWaitsUntilStoppedAndNegativeSpeedStillYields) {
    TWatchdog watchdog("painter speeds");
    {
        TFakeClock clock;
        auto image = Animation(2);
        image->SpeedPercent = 0;
        TEventLog log;
        log.Attach(*image);
        TBitmap target(4, 4, pf24bit);
        TGIFPainter* p = image->StartPainter(nullptr, target.Canvas(), Rect(0, 0, 4, 4), rfThreaded | rfAnimate);
        ResumePainter(p);
        // The painter cannot reach its wait until the main thread has run its paint of frame 0, so
        // this loop serves calls while it polls. It blocks for at most 5 ms at a time, because a
        // wait being recorded need not wake this thread.
        while (clock.WaitsSoFar().empty())
            if (!CheckSynchronize()) WaitForSynchronize(std::chrono::milliseconds(5));
        // The wait has no time-out, so this stop is the only thing that ends it. It comes before
        // frame 1 is due, which leaves frame 0 as the only one shown.
        SignalPainterStop(p);
        ServeUntilIdle(*image);
        EXPECT_EQ(clock.WaitsSoFar(), std::vector<int64_t>{-1}) << "no time-out";
        EXPECT_EQ(Shown(log), std::vector<int>{0});
    }
    {
        TFakeClock clock;
        auto image = Animation(3);
        image->SpeedPercent = -1;
        TBitmap target(4, 4, pf24bit);
        Play(*image, target, rfThreaded | rfAnimate);
        EXPECT_TRUE(clock.WaitsSoFar().empty()) << "never waits";
        // The parentheses make this three entries of value 0, one for each of the three frames: a
        // sleep of zero length and no wait.
        EXPECT_EQ(clock.SleepsSoFar(), std::vector<uint32_t>(3, 0)) << "gives way before every frame";
    }
}

// Priorities 0 to 3 are taken as they are and 4 to 6 are lowered to 3, so 1 stays 1 and 5 becomes
// 3. A stop then raises the painter to 3 whatever it had, so that a low priority does not hold up
// its end.
TEST(GIFPainter, PriorityNeverRisesAboveNormal) {
    TWatchdog watchdog("painter priority");
    for (uint8_t priority = 0; priority <= 6; ++priority) {
        auto image = Animation(2);
        image->PainterPriority = priority;
        TBitmap target(4, 4, pf24bit);
        TGIFPainter* p = image->StartPainter(nullptr, target.Canvas(), Rect(0, 0, 4, 4), rfThreaded | rfAnimate);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Priority, std::min<uint8_t>(priority, 3)) << int(priority);
        SignalPainterStop(p);  // never resumed: the stop starts it so that it can end
        EXPECT_EQ(p->Priority, 3);
        // The painter's end is served here, so p must not be used after this call; the checks on
        // its priority come before it.
        ServeUntilIdle(*image);
    }
}

TEST(GIFPainter, APassThatPaintsNothingWaits) {
    TWatchdog watchdog("a pass of nothing spins");
    for (uint16_t threaded : {uint16_t(0), uint16_t(rfThreaded)}) {
        TFakeClock clock;
        auto image = std::make_unique<TGIFImage>();
        // The empty frame comes first and ends every pass at once, so the painted frame behind it
        // is never reached. Looping for ever over such an image would use up the processor if the
        // painter did not wait between passes.
        image->Add(new TGIFSubImage(image.get()));
        AddFrame(*image, 4, 4, Colors, [](int, int) { return 1; });
        TGIFPainter* painter = nullptr;
        int waits = 0;
        clock.OnWait = [&] {
            // The hook counts inline sleeps as well as threaded waits. The third one stops the
            // painter, since nothing else would end the run.
            if (++waits == 3) SignalPainterStop(painter);
        };
        TEventLog log;
        log.Attach(*image);
        TBitmap target(4, 4, pf24bit);
        // The painter is also handed over through the reference, so the wait hook can find it even
        // if a wait comes before StartPainter has returned its result.
        painter = image->StartPainter(&painter, target.Canvas(), Rect(0, 0, 4, 4),
                                      threaded | rfAnimate | rfLoop | rfLoopForever);
        ResumePainter(painter);
        ServeUntilIdle(*image);
        EXPECT_TRUE(Shown(log).empty());
        const auto waited = threaded ? clock.WaitsSoFar() : std::vector<int64_t>();
        if (threaded)
            EXPECT_EQ(waited, (std::vector<int64_t>{120, 120, 120}));
        else
            EXPECT_EQ(clock.SleepsSoFar(), (std::vector<uint32_t>{100, 20, 100}));
    }
}

TEST(GIFPainter, AOneFrameImagePaintsOnceInline) {
    TGIFImage image;
    image.RenderFlags = rfTransparent;
    AddFrame(image, 4, 4, Colors, [](int, int) { return 2; });
    TEventLog log;
    log.Attach(image);
    TBitmap target(4, 4, pf24bit);
    // The pointer is never followed. It only has to differ from null, so that the check below
    // proves StartPainter cleared the reference.
    TGIFPainter* ref = reinterpret_cast<TGIFPainter*>(&log);  // anything but null
    EXPECT_EQ(image.StartPainter(&ref, target.Canvas(), Rect(0, 0, 4, 4), rfThreaded | rfAnimate | rfLoop), nullptr);
    EXPECT_EQ(ref, nullptr);
    EXPECT_TRUE(image.Painters.empty());
    // The events and the pixel are checked without serving any calls, so the paint must have been
    // finished inside StartPainter although rfThreaded was asked for. rfLoop adds no second pass.
    EXPECT_EQ(log.Entries, (std::vector<std::string>{"start", "before 0", "after 0", "end"}));
    EXPECT_EQ(target.GetPixel(3, 3), RGB(0, 0, 255));
}

TEST(GIFPainter, AStopAskedWhileAPaintWaitsForTheMainThreadPaintsNothing) {
    TWatchdog watchdog("queued paint after a stop");
    TFakeClock clock;
    auto image = Animation(2);
    TBitmap target(4, 4, pf24bit);
    int changes = 0;
    // Counting changes of the canvas catches a paint that the pixel check could miss, such as one
    // that leaves the first pixel white.
    target.Canvas()->OnChange = [&changes] { ++changes; };
    TGIFPainter* p = image->StartPainter(nullptr, target.Canvas(), Rect(0, 0, 4, 4), rfThreaded | rfAnimate);
    ResumePainter(p);
    // The painter's first call is the paint of frame 0; it waits for this thread.
    while (!WaitForSynchronize(std::chrono::milliseconds(5))) {}
    // The paint of frame 0 is now queued but has not run. The stop must be seen by that queued
    // call when ServeUntilIdle runs it; otherwise the pixel would turn red.
    SignalPainterStop(p);
    ServeUntilIdle(*image);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(target.GetPixel(0, 0), clWhite);
}

TEST(GIFPainter, AQuitMetByAnInlineWaitEndsThePainterAndStaysPosted) {
    TWatchdog watchdog("quit in an inline wait");
    TFakeClock clock;
    auto image = Animation(2);
    TEventLog log;
    log.Attach(*image);
    // The hook runs when the inline wait handles messages, so the quit arrives in the middle of a
    // run that would otherwise loop for ever.
    ApplicationHooks().ProcessMessages = [] { PostQuitMessage(7); };
    TBitmap target(4, 4, pf24bit);
    Play(*image, target, rfAnimate | rfLoop | rfLoopForever);
    // The hook belongs to the application and not to this image, so it is taken out before it can
    // post a quit in a later test.
    ApplicationHooks().ProcessMessages = nullptr;
    // The quit code must still be there to take: the painter ends because of the message but
    // leaves it for the application's own message loop.
    EXPECT_EQ(TakeQuitMessage(), 7);
    EXPECT_EQ(log.Count("end"), 0);
}

// ---- Real threads

TEST(GIFPainterThreads, AStopEndsALongDelayAtOnce) {
    TWatchdog watchdog("stop during a painter's wait", std::chrono::seconds(60));
    auto image = Animation(2);
    // 60000 * 12 is 720000 ms, far beyond the watchdog's 60 seconds. If the stop did not wake the
    // painter, the test would run into the watchdog and not merely finish late.
    SetDelay(image->Frames->Frame(0), 60000);  // twelve minutes
    TEventLog log;
    log.Attach(*image);
    TBitmap target(4, 4, pf24bit);
    TGIFPainter* p = image->StartPainter(nullptr, target.Canvas(), Rect(0, 0, 4, 4), rfThreaded | rfAnimate);
    ResumePainter(p);
    // Drawn tells that frame 0 is on the target, so the stop falls after the first paint and
    // before frame 1. The loop must serve calls, because the paint itself runs on this thread.
    while (!p->Drawn)
        if (!CheckSynchronize()) WaitForSynchronize(std::chrono::milliseconds(5));
    SignalPainterStop(p);
    ServeUntilIdle(*image);
    EXPECT_EQ(Shown(log), std::vector<int>{0});
    EXPECT_EQ(log.Count("end"), 0);
}

TEST(GIFPainterThreads, DestroyingTheImageStopsAndJoinsItsPainters) {
    TWatchdog watchdog("destroy while painting");
    auto image = Animation(3);
    for (int i = 0; i < 3; ++i) SetDelay(image->Frames->Frame(i), 1);
    int frames = 0;
    // The count is a plain int, which is enough only because the handler runs on the main thread,
    // inside the calls served by the loop below.
    image->OnAfterFrame = [&frames](const void*) { ++frames; };
    TBitmap target(4, 4, pf24bit);
    ResumePainter(image->StartPainter(nullptr, target.Canvas(), Rect(0, 0, 4, 4),
                                      rfThreaded | rfAnimate | rfLoop | rfLoopForever));
    while (frames < 3)
        if (!CheckSynchronize()) WaitForSynchronize(std::chrono::milliseconds(5));
    // The image is destroyed here and not at the end of the scope: target is declared after it and
    // would go first, while a painter could still be drawing on its canvas.
    image.reset();  // no painter outlives it, and none is killed
    EXPECT_EQ(CheckSynchronize(), 0) << "nothing left for the main thread";
}

TEST(GIFPainterThreads, AThrowingHandlerEndsTheRunAndReachesTheNotice) {
    TWatchdog watchdog("throwing handler");
    auto image = Animation(2);
    TEventLog log;
    log.Attach(*image);
    // Set after Attach to replace the log's handler; the entry is written before the throw so that
    // the call is counted.
    image->OnAfterFrame = [&log](const void*) {
        log.Entries.push_back("after");
        throw std::runtime_error("handler failed");
    };
    std::vector<std::string> notices;
    image->OnNotice = [&notices](const void*, uint8_t, const std::string& m) { notices.push_back(m); };
    TBitmap target(4, 4, pf24bit);
    Play(*image, target, rfThreaded | rfAnimate | rfLoop);
    // One "after" shows that the run ended at frame 0 although a second frame was left. The
    // exception does not come out of Play; its text arrives once through OnNotice, and the run
    // counts as broken off, so there is no "end".
    EXPECT_EQ(log.Count("after"), 1);
    EXPECT_EQ(log.Count("end"), 0);
    EXPECT_EQ(notices, std::vector<std::string>{"handler failed"});
}

TEST(GIFPainterThreads, AHandlerMayFreeTheImageItsPainterPlays) {
    TWatchdog watchdog("image freed by its painter's handler");
    for (uint16_t threaded : {uint16_t(0), uint16_t(rfThreaded)}) {
        // The unique_ptr gives up the image because the handler deletes it. The handler holds this
        // variable by reference and sets it to null, which is how the loop below learns that the
        // image is gone.
        auto* image = Animation(3).release();
        int after = 0;
        image->OnAfterFrame = [&image, &after](const void*) {
            ++after;
            delete image;
            image = nullptr;
        };
        TBitmap target(4, 4, pf24bit);
        image->RenderFlags = threaded | rfAnimate | rfLoop | rfUnbuffered;
        image->Draw(*target.Canvas(), Rect(0, 0, 4, 4));
        while (image)
            if (!CheckSynchronize()) WaitForSynchronize(std::chrono::milliseconds(5));
        // The image no longer exists, so ServeUntilIdle, which needs one, cannot be used for the
        // calls that are left.
        ServeUntilQuiet();  // the painter's end call, which frees it
        EXPECT_EQ(image, nullptr);
        EXPECT_EQ(after, 1) << "threaded " << threaded;
    }
}

TEST(GIFPainterThreads, DrawsAndStopsReturnWhileOtherPaintersNeverWait) {
    TWatchdog watchdog("draws beside painters that never wait");
    // Painters at a negative speed hand over their next paint as soon as the
    // last one has run: each draw still sees its first frame, and each image
    // still stops its own painter.
    std::vector<std::unique_ptr<TGIFImage>> images;
    // The painters keep pointers to the canvases, so the bitmaps are held through pointers: the
    // vector may grow and move its elements while the bitmaps stay where they are.
    std::vector<std::unique_ptr<TBitmap>> targets;
    // Frames large enough that while one paint runs the others queue theirs.
    for (int i = 0; i < 6; ++i) {
        auto image = std::make_unique<TGIFImage>();
        // The stripes shift by one colour with each frame, so every pixel changes from one frame
        // to the next.
        for (int f = 0; f < 3; ++f) AddFrame(*image, 300, 300, Colors, [f](int x, int y) { return (x + y + f) % 4; });
        image->SpeedPercent = -1;
        image->RenderFlags = rfThreaded | rfAnimate | rfLoop | rfLoopForever;
        images.push_back(std::move(image));
        targets.push_back(std::make_unique<TBitmap>(300, 300, pf24bit));
        images.back()->Draw(*targets.back()->Canvas(), Rect(0, 0, 300, 300));
        ASSERT_NE(images.back()->BitmapPainter, nullptr) << "image " << i;
        // Nothing is served between Draw and this check, so Draw itself must have waited for the
        // first frame, even with up to five other painters queueing paints without a pause.
        EXPECT_TRUE(images.back()->BitmapPainter->Drawn) << "image " << i;
    }
    // The later images move down one place but the targets do not, so the two vectors no longer
    // match by index. That does no harm, as each painter keeps the canvas it was started with.
    images.erase(images.begin() + 2);  // its painter stops while the others play
    EXPECT_EQ(images.size(), 5u);
    while (!images.empty()) images.pop_back();
    EXPECT_EQ(CheckSynchronize(), 0) << "nothing left for the main thread";
}

TEST(GIFPainterThreads, TheMainThreadSharesTheImageWithPaintersThatRender) {
    TWatchdog watchdog("the main thread beside rendering painters");
    // Frames on the global table: each render asks the image for its
    // palette. Three painters that never wait render frame after frame on
    // their own threads while the main thread asks for the palette, drops
    // frame bitmaps (so that they are rendered again) and the screen bitmap.
    auto image = std::make_unique<TGIFImage>();
    for (TColor c : Colors) image->GlobalColorMap()->AppendColor(c);
    const int count = 40;
    for (int f = 0; f < count; ++f) {
        auto* frame = new TGIFSubImage(image.get());
        frame->SetBoundsRect(0, 0, 16, 16);
        // The values stay within 0 to 3, the four entries just added to the global table; the
        // frames have no table of their own.
        for (int i = 0; i < 256; ++i) frame->Pixels[size_t(i)] = uint8_t((i + f) % 4);
        image->Add(frame);
        // Frames 0, 3, 6 and so on up to 39 get index 2 as transparent, so the painters meet
        // transparent and opaque frames in turn.
        if (f % 3 == 0) MakeTransparent(frame, 2);
    }
    image->SpeedPercent = -1;
    std::vector<std::unique_ptr<TBitmap>> targets;
    for (int p = 0; p < 3; ++p) {
        targets.push_back(std::make_unique<TBitmap>(16, 16, pf24bit));
        ResumePainter(image->StartPainter(nullptr, targets.back()->Canvas(), Rect(0, 0, 16, 16),
                                          rfThreaded | rfTransparent | rfAnimate | rfLoop | rfLoopForever));
    }
    int failures = 0;
    std::string failure;
    for (int round = 0; round < 3000; ++round) {
        try {
            if (!image->GetPalette()) throw std::runtime_error("no palette");
            // Bitmaps are dropped in frame order and masks in steps of seven, which also reaches
            // all 40 frames because 7 and 40 share no factor. Round 6 drops the bitmap of frame 6
            // and the mask of frame 2, so a frame often loses one and keeps the other.
            image->Frames->Frame(round % count)->ReleaseBitmap();
            image->Frames->Frame((round * 7) % count)->ReleaseMask();
            image->ReleaseBitmap();
            ASSERT_NE(image->GetBitmap(), nullptr);
        } catch (const std::exception& e) {
            // Only the first message is kept. The loop goes on after an exception, so the painters
            // are still joined below before the failures are reported.
            if (failures++ == 0) failure = e.what();
        }
        // Every round must serve the painters: their paints need this thread, and without it they
        // would stand still and no longer compete for the image.
        ServePainters(*image);
    }
    EXPECT_EQ(image->Painters.size(), 3u) << "the painters played on";
    image.reset();  // stops and joins them
    EXPECT_EQ(failures, 0) << failure;
}

TEST(GIFPainterThreads, AProgressHandlerThatHandsWorkToTheMainThreadBlocksNoOne) {
    TWatchdog watchdog("a painter's progress handler waiting for the main thread");
    // The normal handler off the main thread: it hands its work over and
    // waits for it. The painter renders on its thread, so the main thread,
    // meanwhile asking for the palette and dropping frame bitmaps, must
    // still get to serve it.
    auto image = std::make_unique<TGIFImage>();
    image->GlobalColorMap()->AppendColor(RGB(1, 2, 3));
    image->GlobalColorMap()->AppendColor(RGB(4, 5, 6));
    for (int f = 0; f < 4; ++f) {
        auto* frame = new TGIFSubImage(image.get());
        frame->SetBoundsRect(0, 0, 64, 64);
        image->Add(frame);
    }
    // The handler adds to it on the painter's thread while the main thread reads it, so it has to
    // be atomic.
    std::atomic<int> offMain{0};
    image->OnProgress = [&](const void*, TProgressStage, uint8_t, bool, const TRect&, const std::string&) {
        // The main thread may render too, and it has nobody to hand work to, so only calls from
        // the painter's thread are counted and passed on.
        if (IsMainThread()) return;
        ++offMain;
        // Synchronize returns only when the main thread has run the call. If the painter held a
        // lock here that GetPalette or ReleaseBitmap needs, both threads would wait for each other
        // and the watchdog would end the test.
        Synchronize([] {});
    };
    image->SpeedPercent = -1;
    TBitmap target(64, 64, pf24bit);
    ResumePainter(image->StartPainter(nullptr, target.Canvas(), Rect(0, 0, 64, 64),
                                      rfThreaded | rfAnimate | rfLoop | rfLoopForever));
    for (int round = 0; round < 2000; ++round) {
        ASSERT_NE(image->GetPalette(), nullptr);
        // Dropping one of the four bitmaps each round makes the painter render it again, which
        // keeps the progress calls coming.
        image->Frames->Frame(round % 4)->ReleaseBitmap();
        ServePainters(*image);
    }
    // Without this check the test would also pass if all rendering happened on the main thread and
    // the handler never had to wait.
    EXPECT_GT(offMain.load(), 0) << "the painter rendered and reported on its thread";
    // The painter may be inside Synchronize at this moment, so destroying the image has to let
    // that call finish before it joins the thread. It is done here because target and offMain are
    // declared later and would otherwise be destroyed first.
    image.reset();
}
