// The software canvas and the main-thread call queue.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Watchdog.h"

#include "vcl/Canvas.h"
#include "vcl/Threads.h"

using namespace vcl;

namespace {

// A bitmap whose pixel (x, y) has red x and green y.
std::unique_ptr<TBitmap> Ramp(int W, int H) {
    auto b = std::make_unique<TBitmap>(W, H, pf24bit);
    // Coordinates are cut to a byte, so colours stay distinct for sizes up to 256 by 256.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) b->SetPixel(x, y, RGB(uint8_t(x), uint8_t(y), 0));
    return b;
}

}  // namespace

// The expected values follow origin + floor((k + 0.5) * src / dst). Shrinking 3 to 2, k = 1 gives
// 1.5 * 1.5 = 2.25, so 2; shrinking 4 to 1 from origin 5 gives 5 + 2 = 7.
TEST(Canvas, StretchSourceReadsThePixelUnderEachCentre) {
    struct Row {
        int k, origin, src, dst, expected;
    } rows[] = {
        {0, 0, 4, 4, 0}, {3, 0, 4, 4, 3}, {0, 0, 2, 4, 0}, {1, 0, 2, 4, 0},  {2, 0, 2, 4, 1},
        {0, 0, 3, 2, 0}, {1, 0, 3, 2, 2}, {0, 5, 4, 1, 7}, {4, 0, 10, 5, 9},
    };
    for (const Row& r : rows)
        EXPECT_EQ(StretchSource(r.k, r.origin, r.src, r.dst), r.expected) << r.k << " " << r.src << "->" << r.dst;
}

TEST(Canvas, CopyRectStretchesWithinTheClip) {
    struct Row {
        TRect dest, src, clip;
    } rows[] = {
        {Rect(0, 0, 6, 4), Rect(0, 0, 6, 4), Rect(0, 0, 8, 8)},    // 1:1
        {Rect(0, 0, 8, 8), Rect(1, 0, 5, 4), Rect(0, 0, 8, 8)},    // twice as large
        {Rect(2, 1, 5, 3), Rect(0, 0, 6, 4), Rect(0, 0, 8, 8)},    // smaller
        {Rect(0, 0, 8, 8), Rect(0, 0, 4, 4), Rect(2, 3, 6, 7)},    // clipped
        {Rect(-3, -2, 5, 6), Rect(0, 0, 6, 4), Rect(0, 0, 8, 8)},  // partly off the bitmap
    };
    for (const Row& r : rows) {
        // New bitmaps for each row, so that no pixel or clip carries over from the row before.
        auto src = Ramp(6, 4);
        TBitmap dst(8, 8, pf24bit);
        dst.Fill(clBlack);
        dst.Canvas()->SetClipRect(r.clip);
        dst.Canvas()->CopyRect(r.dest, *src->Canvas(), r.src);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool inside = x >= r.dest.Left && x < r.dest.Right && y >= r.dest.Top && y < r.dest.Bottom &&
                                    x >= r.clip.Left && x < r.clip.Right && y >= r.clip.Top && y < r.clip.Bottom;
                TColor expected = clBlack;
                if (inside) {
                    // Offsets count from the unclipped edge of dest, so clipping must not shift or
                    // rescale the picture. In the last row x = 0 lies 3 pixels into a width of 8:
                    // 3.5 * 6 / 8 = 2.625, source column 2.
                    int sx = StretchSource(x - r.dest.Left, r.src.Left, r.src.Width(), r.dest.Width());
                    int sy = StretchSource(y - r.dest.Top, r.src.Top, r.src.Height(), r.dest.Height());
                    expected = RGB(uint8_t(sx), uint8_t(sy), 0);
                }
                ASSERT_EQ(dst.GetPixel(x, y), expected) << x << "," << y << " dest " << r.dest.Left;
            }
    }
}

TEST(Canvas, FillRectFillsTheClippedAreaWithTheBrush) {
    for (TPixelFormat pf : {pf24bit, pf8bit, pf1bit}) {
        TBitmap b(6, 6, pf);
        b.Fill(clBlack);
        b.Canvas()->SetClipRect(Rect(1, 1, 5, 5));
        b.Canvas()->Brush.Color = clWhite;
        // Reaches past the clip and the bitmap; what remains is x 3 to 4 and y 1 to 2, four
        // pixels.
        b.Canvas()->FillRect(Rect(3, 0, 10, 3));
        // The colour is still white, so a clear brush that painted would turn the whole clip area
        // white.
        b.Canvas()->Brush.Style = bsClear;
        b.Canvas()->FillRect(Rect(0, 0, 6, 6));
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x)
                ASSERT_EQ(b.GetPixel(x, y), x >= 3 && x < 5 && y >= 1 && y < 3 ? clWhite : clBlack) << x << "," << y;
    }
}

TEST(Canvas, IndexedCopiesMatchTheDestinationsColours) {
    TBitmap src(2, 1, pf8bit), dst(2, 1, pf8bit);
    // The two tables hold similar colours in opposite order and with no exact match (255 against
    // 250). Index 0 must therefore arrive as 1 and index 1 as 0; copying the raw indices would
    // fail.
    src.SetColors({{255, 0, 0, 0}, {0, 0, 255, 0}});
    dst.SetColors({{0, 0, 250, 0}, {250, 0, 0, 0}});
    src.ScanLine(0)[0] = 0;
    src.ScanLine(0)[1] = 1;
    dst.Canvas()->CopyRect(Rect(0, 0, 2, 1), *src.Canvas(), Rect(0, 0, 2, 1));
    EXPECT_EQ(dst.ScanLine(0)[0], 1);
    EXPECT_EQ(dst.ScanLine(0)[1], 0);
}

TEST(Canvas, TheMaskKeepsTheDestinationWhereItIsSet) {
    auto src = Ramp(2, 2);
    TBitmap mask(2, 2, pf1bit);
    mask.Fill(clBlack);
    mask.SetPixel(1, 0, clWhite);
    mask.SetPixel(0, 1, clWhite);
    TBitmap dst(4, 4, pf24bit);
    dst.Fill(clBlack);
    EXPECT_TRUE(StretchBlitTransparent(*dst.Canvas(), 0, 0, 4, 4, *src, 0, 0, 2, 2, mask, 0, 0));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Each source pixel covers a 2 by 2 block, and the mask is set where its coordinates
            // add up to 1. Pixel (3, 1) belongs to source (1, 0) and stays black; (2, 2) belongs
            // to (1, 1) and is drawn.
            const bool kept = (x / 2 + y / 2) == 1;
            ASSERT_EQ(dst.GetPixel(x, y), kept ? clBlack : RGB(uint8_t(x / 2), uint8_t(y / 2), 0)) << x << "," << y;
        }
}

TEST(Canvas, EveryDrawingOperationNotifiesAChange) {
    TBitmap b(4, 4, pf24bit);
    auto src = Ramp(4, 4);
    int changes = 0;
    b.Canvas()->OnChange = [&changes] { ++changes; };
    b.Canvas()->FillRect(Rect(0, 0, 2, 2));
    b.Canvas()->CopyRect(Rect(0, 0, 4, 4), *src->Canvas(), Rect(0, 0, 4, 4));
    b.Canvas()->StretchDraw(Rect(0, 0, 2, 2), src.get());
    // Exactly one notification for each of the three calls, so one that notified twice would fail
    // as well.
    EXPECT_EQ(changes, 3);
}

TEST(Canvas, AHandleNamesItsCanvasOnlyWhileItLives) {
    HDC first;
    {
        TBitmap b(1, 1, pf24bit);
        first = b.Canvas()->Handle();
        EXPECT_TRUE(IsCanvasHandle(first));
    }
    EXPECT_FALSE(IsCanvasHandle(first));
    // Created after the first bitmap is gone, when its memory may be handed out again: a handle
    // taken from an address could repeat here.
    TBitmap later(1, 1, pf24bit);
    EXPECT_NE(later.Canvas()->Handle(), first) << "never reused";
    EXPECT_FALSE(IsCanvasHandle(0));
}

TEST(Threads, SynchronizedCallsRunOnTheMainThreadAndCarryTheirFailureBack) {
    bool ranOnMain = false;
    std::string failure;
    std::thread worker([&] {
        Synchronize([&] { ranOnMain = IsMainThread(); });
        try {
            Synchronize([] { throw std::runtime_error("from the main thread"); });
        } catch (const std::runtime_error& e) {
            failure = e.what();
        }
    });
    int ran = 0;
    // The worker blocks in each Synchronize until this loop runs its call, so joining before both
    // have run would deadlock. The second call counts as run although it throws.
    while (ran < 2)
        if (int n = CheckSynchronize())
            ran += n;
        else
            WaitForSynchronize(std::chrono::milliseconds(5));
    // The worker writes failure after its last call has returned, so the text may be read only
    // once the thread has ended.
    worker.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_EQ(failure, "from the main thread");
}

TEST(Threads, ARoundRunsOnlyTheCallsHandedOverBeforeIt) {
    testfiles::TWatchdog watchdog("a round of main-thread calls");
    // Each call hands over the next, as a painter that never waits does.
    int ran = 0;
    bool again = true;
    // The lambda refers to itself and to the locals by reference, so the queue has to be empty
    // before the test returns.
    std::function<void()> next = [&] {
        ++ran;
        if (again) QueueOnMainThread(next);
    };
    QueueOnMainThread(next);
    QueueOnMainThread([&] { ++ran; });
    // The round runs the two calls queued above. The first of them queues a third, which is newer
    // than the round and stays for the next.
    EXPECT_EQ(CheckSynchronize(), 2);
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(CheckSynchronize(), 1) << "the call handed over in the first round";
    // The call still waiting sees the change when it runs and queues no successor, so ran ends at
    // 4 and the last round finds nothing.
    again = false;
    EXPECT_EQ(CheckSynchronize(), 1);
    EXPECT_EQ(CheckSynchronize(), 0);
    EXPECT_EQ(ran, 4);
}

TEST(Threads, ThreadsThatSynchronizeWithoutPauseLetEveryRoundEnd) {
    testfiles::TWatchdog watchdog("rounds against busy threads");
    // While the main thread runs one thread's call, the others hand over
    // theirs: the queue is never empty, yet each round ends.
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0}, done{0};
    std::vector<std::thread> busy;
    for (int t = 0; t < 4; ++t)
        busy.emplace_back([&] {
            while (!stop)
                Synchronize([&] {
                    // Each thread waits for its own call, so at most four are queued at once. The
                    // pause on the main thread gives the other threads time to queue theirs during
                    // the round.
                    ++calls;
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                });
            // Counted after the thread's last Synchronize has returned, so four means that no
            // thread still needs the main thread.
            ++done;
        });
    for (int round = 0; round < 20; ++round)
        if (!CheckSynchronize()) WaitForSynchronize(std::chrono::milliseconds(5));
    stop = true;
    // A thread may already be waiting inside Synchronize when stop is set. Rounds must go on until
    // all four are done, or the joins below would wait for ever.
    while (done < 4)
        if (!CheckSynchronize()) WaitForSynchronize(std::chrono::milliseconds(5));
    for (std::thread& t : busy) t.join();
    EXPECT_GT(calls, 0);
}

TEST(Threads, AnEventEndsOneWaitPerSignal) {
    TEvent e;
    EXPECT_FALSE(e.WaitFor(0));
    e.SetEvent();
    // The event is a flag and not a counter: two signals with no wait between them end one wait.
    e.SetEvent();
    EXPECT_TRUE(e.WaitFor(0));
    EXPECT_FALSE(e.WaitFor(0)) << "auto-reset";
    std::thread t([&e] { e.SetEvent(); });
    // Works in either order, since a signal that comes before the wait stays set until a wait
    // takes it.
    EXPECT_TRUE(e.WaitFor(-1));
    t.join();
}
