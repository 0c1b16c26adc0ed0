// Frames and images drawn on a canvas: scaled places, tiles, masks, and the
// image's own draw with its painter.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "Watchdog.h"
#include "support/painter_support.h"

using namespace vcl;
using namespace paintertest;
using testfiles::TWatchdog;

namespace {

// Frame callbacks return indexes into this table: 0 is red, 1 green, 2 blue and 3 white.
const std::vector<TColor> Colors = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 255)};
// Not one of the table's colours, so a pixel that still has it was left alone by the draw.
const TColor Backdrop = RGB(10, 20, 30);

// Collects the exact matches of one colour as (x, y) pairs, so a test can compare a whole pattern
// at once and also catch stray pixels.
std::set<std::pair<int, int>> PixelsOf(const TBitmap& B, TColor C) {
    std::set<std::pair<int, int>> at;
    for (int y = 0; y < B.Height(); ++y)
        for (int x = 0; x < B.Width(); ++x)
            if (B.GetPixel(x, y) == C) at.insert({x, y});
    return at;
}

}  // namespace

// The first frame gives a 20 x 20 screen, the second sits at (5, 5) and is 10 x 10. Each edge is
// scaled by target size over screen size and then moved by the target's corner: for a width of 30
// the left edge is 5 * 30 / 20 = 7.5, which becomes 8.
TEST(GIFCanvas, ScaledRectMapsTheFrameIntoTheRectangle) {
    struct Row {
        TRect into, expected;
    } rows[] = {
        {Rect(0, 0, 20, 20), Rect(5, 5, 15, 15)},
        {Rect(0, 0, 40, 40), Rect(10, 10, 30, 30)},
        {Rect(0, 0, 30, 30), Rect(8, 8, 23, 23)},  // 7.5 and 22.5 go up
        {Rect(100, 50, 120, 70), Rect(105, 55, 115, 65)},
    };
    TGIFImage image;
    AddFrame(image, 20, 20, Colors, [](int, int) { return 0; });
    TGIFSubImage* f = AddFrame(
        image, 10, 10, Colors, [](int, int) { return 1; }, 5, 5);
    for (const Row& r : rows) EXPECT_EQ(ScaledRect(*f, r.into), r.expected) << r.into.Right;
}

TEST(GIFCanvas, TilesRepeatEveryScreenFromTheCornerBeyondTheRectangle) {
    TGIFImage image;
    image.RenderFlags = rfTile;
    // Only the top left pixel is green, so every green pixel in the target marks the corner where
    // a tile began.
    AddFrame(image, 100, 50, Colors, [](int x, int y) { return x == 0 && y == 0 ? 1 : 0; });
    TBitmap target(300, 150, pf24bit);
    // Tiles begin at each step of 100 x 50 that lies inside 250 x 120. The last one starts at
    // (200, 100) and runs to (299, 149), past the rectangle but still within the target.
    image.Draw(*target.Canvas(), Rect(0, 0, 250, 120));
    std::set<std::pair<int, int>> corners;
    for (int x : {0, 100, 200})
        for (int y : {0, 50, 100}) corners.insert({x, y});
    EXPECT_EQ(PixelsOf(target, RGB(0, 255, 0)), corners);
    EXPECT_EQ(target.GetPixel(299, 149), RGB(255, 0, 0)) << "the last tile is not clipped to the rectangle";
}

TEST(GIFCanvas, TilingAScreenOfNoWidthOrHeightDrawsNothing) {
    // A step of zero would never bring a tiling loop to the far edge, so a failure here could be a
    // hang instead of a wrong pixel.
    TWatchdog watchdog("tiling with a zero step");
    for (int axis = 0; axis < 2; ++axis) {
        TGIFImage image;
        TGIFSubImage* f = AddFrame(image, 4, 4, Colors, [](int, int) { return 1; });
        if (axis == 0)
            image.Header->SetScreenWidth(0);
        else
            image.Header->SetScreenHeight(0);
        TBitmap target(8, 8, pf24bit);
        // Tiled in both modes, first opaque and then transparent, because neither may loop or
        // paint.
        f->Draw(*target.Canvas(), Rect(0, 0, 8, 8), false, true);
        f->Draw(*target.Canvas(), Rect(0, 0, 8, 8), true, true);
        EXPECT_TRUE(PixelsOf(target, RGB(0, 255, 0)).empty()) << axis;
    }
}

TEST(GIFCanvas, TransparentFramesDrawThroughTheirMasks) {
    struct Row {
        bool transparent;
        TRect into;  // the screen is 4 x 4
        int scale;
    } rows[] = {{true, Rect(0, 0, 4, 4), 1}, {true, Rect(0, 0, 8, 8), 2}, {false, Rect(0, 0, 4, 4), 1}};
    for (const Row& r : rows) {
        TGIFImage image;
        image.RenderFlags = 0;
        // A checkerboard: squares with an odd x + y get index 3, which becomes the transparent one
        // below, and the others stay blue.
        TGIFSubImage* f = AddFrame(image, 4, 4, Colors, [](int x, int y) { return (x + y) % 2 ? 3 : 2; });
        MakeTransparent(f, 3);
        TBitmap target(8, 8, pf24bit);
        target.Fill(Backdrop);
        f->Draw(*target.Canvas(), r.into, r.transparent, false);
        for (int y = 0; y < 4 * r.scale; ++y)
            for (int x = 0; x < 4 * r.scale; ++x) {
                // Dividing by the scale leads back to the source pixel: at scale 2, target (2, 1)
                // comes from (1, 0), whose odd sum makes it clear.
                const bool clear = (x / r.scale + y / r.scale) % 2;
                // With transparency off, the transparent index is painted in its own table colour,
                // white, over the backdrop.
                const TColor expected = clear ? (r.transparent ? Backdrop : RGB(255, 255, 255)) : RGB(0, 0, 255);
                ASSERT_EQ(target.GetPixel(x, y), expected) << x << "," << y << " scale " << r.scale;
            }
    }
}

TEST(GIFCanvas, AnImageWithoutFramesOrAlreadyDrawingDrawsNothing) {
    TGIFImage empty;
    TBitmap target(4, 4, pf24bit);
    int changes = 0;
    // Counting change notices catches a draw even if it leaves the sampled pixel white.
    target.Canvas()->OnChange = [&changes] { ++changes; };
    empty.Draw(*target.Canvas(), Rect(0, 0, 4, 4));
    TGIFImage busy;
    AddFrame(busy, 4, 4, Colors, [](int, int) { return 0; });
    // Set by hand to look like a draw in progress; a further Draw must then return without
    // painting the red frame.
    busy.Drawing = true;
    busy.Draw(*target.Canvas(), Rect(0, 0, 4, 4));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(target.GetPixel(0, 0), clWhite);
}

TEST(GIFCanvas, AnInlineBufferedDrawPlaysIntoTheScreenBitmapFirst) {
    TFakeClock clock;
    TGIFImage image;
    // Without rfThreaded the animation plays inside Draw, and without rfLoop it ends at the second
    // frame, so the blue one is what remains in CachedBitmap. The target only receives it on the
    // next Draw.
    image.RenderFlags = rfAnimate | rfTransparent;
    AddFrame(image, 4, 4, Colors, [](int, int) { return 0; });
    AddFrame(image, 4, 4, Colors, [](int, int) { return 2; });
    TBitmap target(4, 4, pf24bit);
    image.Draw(*target.Canvas(), Rect(0, 0, 4, 4));
    EXPECT_EQ(target.GetPixel(1, 1), clWhite) << "nothing shown by the first draw";
    ASSERT_NE(image.CachedBitmap, nullptr);
    EXPECT_EQ(image.CachedBitmap->GetPixel(1, 1), RGB(0, 0, 255));
    image.Draw(*target.Canvas(), Rect(0, 0, 4, 4));
    EXPECT_EQ(target.GetPixel(1, 1), RGB(0, 0, 255));
}

TEST(GIFCanvas, AThreadedDrawShowsTheFirstFrameAndASecondUnbufferedDrawDoesNothing) {
    TWatchdog watchdog("threaded draws");
    for (bool unbuffered : {false, true}) {
        TGIFImage image;
        image.RenderFlags = rfThreaded | rfAnimate | rfLoop | rfTransparent | (unbuffered ? rfUnbuffered : 0);
        for (int i = 0; i < 2; ++i) {
            // Frame 0 is all red and frame 1 all green, so the colour in the target tells which
            // frame was shown.
            TGIFSubImage* f = AddFrame(image, 4, 4, Colors, [i](int, int) { return i; });
            SetDelay(f, 60000);  // stays on frame 0 until stopped
        }
        TBitmap target(4, 4, pf24bit);
        image.Draw(*target.Canvas(), Rect(0, 0, 4, 4));
        ASSERT_NE(image.BitmapPainter, nullptr);
        TGIFPainter* first = image.BitmapPainter;
        if (unbuffered) {
            // The painter from the first call is still running, so this call must neither replace
            // it nor add another to the list.
            image.Draw(*target.Canvas(), Rect(0, 0, 4, 4));
            EXPECT_EQ(image.BitmapPainter, first);
            EXPECT_EQ(image.Painters.size(), 1u);
            // Queued calls are run by this thread while it waits. Waiting on Drawn alone could
            // last forever, since the painter may need such a call to finish its drawing. The
            // buffered case needs no wait: its pixel is there when Draw returns.
            while (!first->Drawn)
                if (!CheckSynchronize()) WaitForSynchronize(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(target.GetPixel(2, 2), RGB(255, 0, 0)) << "unbuffered " << unbuffered;
        // Stopped while the target still exists: it was declared after the image and is therefore
        // destroyed before it.
        image.StopPainters();
        EXPECT_EQ(image.BitmapPainter, nullptr);
        EXPECT_TRUE(image.Painters.empty());
    }
}
