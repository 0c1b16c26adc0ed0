// Frame rendering and the image's screen bitmap.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "GIFFrame.h"
#include "GIFImage.h"
#include "GIFPalette.h"

using namespace vcl;

namespace {

// Renders small frames built in memory and checks the resulting 8-bit bitmap, the transparency
// mask, the progress reports and the screen bitmap composed from frame 0. AddFrame fills a frame
// and adds it to an image, MakeTransparent marks one index as transparent, and GetBitmap then
// renders under the image's RenderFlags. The frame holds that bitmap, so a change of flags shows
// only after ReleaseBitmap. PaletteDisplay is shared by the whole process and can decide whether a
// render dithers, so tests that depend on it set it through a scoped guard that puts the old value
// back.
struct TPaletteDisplay {
    // The member initializer runs before the constructor body, so this takes the old value before
    // it is overwritten.
    bool saved = PaletteDisplay;
    explicit TPaletteDisplay(bool on) { PaletteDisplay = on; }
    ~TPaletteDisplay() { PaletteDisplay = saved; }
};

// A frame of the given colours (R, G, B triplets), pixels from Index(x, y),
// added to Image at (Left, Top).
template <class F>
TGIFSubImage* AddFrame(TGIFImage& Image, int W, int H, const std::vector<TColor>& Colors, F Index, int Left = 0,
                       int Top = 0) {
    auto* f = new TGIFSubImage(&Image);
    // The bounds come before the pixel writes, because the loops below fill H rows of W bytes
    // each.
    f->SetBoundsRect(uint16_t(Left), uint16_t(Top), uint16_t(W), uint16_t(H));
    for (TColor c : Colors) f->LocalColorMap->AppendColor(c);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) f->RowAt(y)[x] = uint8_t(Index(x, y));
    // Added last, with colours and pixels in place. Adding also drops a screen bitmap the image
    // has cached, which ScreenBitmapIsDroppedByChanges relies on.
    Image.Add(f);
    return f;
}

// Attaches a graphic control extension that names Index as the transparent one. Call it before the
// first GetBitmap, since the mask is made during the render.
void MakeTransparent(TGIFSubImage* f, uint8_t Index) {
    auto* gce = new TGIFGraphicControlExtension(f);
    f->Extensions->AddItem(gce);
    gce->SetTransparentFlag(true);
    gce->SetTransparentIndex(Index);
}

// Valid indices are 0 to 3, so the pixel functions reduce their result with % 4 or & 3. The mask
// tests take index 3 as the transparent one.
const std::vector<TColor> Four = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 255)};

// The leftmost pixel is the highest bit of its byte, and a set bit means transparent. Column 15 is
// bit 0x01 of byte 1, column 16 is bit 0x80 of byte 2.
bool MaskBit(const TBitmap& Mask, int x, int y) { return Mask.ScanLine(y)[x / 8] & (0x80 >> (x % 8)); }

}  // namespace

TEST(GIFRender, ShouldDitherFollowsTheFlagsAndTheDisplay) {
    // The rows show two bits at work: without 0x0200 nothing dithers, and 0x0400 beside it limits
    // dithering to a palette display. So 0x060F follows the display, 0x0200 dithers on both kinds,
    // and 0x040F does not dither even on a palette display.
    struct Row {
        uint16_t flags;
        bool paletteDisplay, expected;
    } rows[] = {
        {0x060F, false, false}, {0x060F, true, true},  {0x0200, false, true},  {0x0200, true, true},
        {0x040F, true, false},  {0x000F, true, false}, {0x0600, false, false},
    };
    for (const Row& r : rows) {
        TPaletteDisplay display(r.paletteDisplay);
        TGIFImage image;
        image.RenderFlags = r.flags;
        EXPECT_EQ(image.ShouldDither(), r.expected) << std::hex << r.flags << " " << r.paletteDisplay;
    }
}

TEST(GIFRender, PlainRenderKeepsIndicesAndFramePalette) {
    TGIFImage image;
    image.RenderFlags = 0x000F;
    TGIFSubImage* f = AddFrame(image, 7, 5, Four, [](int x, int y) { return (x + y) % 4; });
    TBitmap* b = f->GetBitmap();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b, f->GetBitmap()) << "rendered once, then held";
    EXPECT_EQ(b->PixelFormat(), pf8bit);
    ASSERT_EQ(b->Width(), 7);
    ASSERT_EQ(b->Height(), 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            // The raw index and the colour read through the palette are checked separately, so a
            // renumbered index with a matching palette would still fail.
            EXPECT_EQ(b->ScanLine(y)[x], (x + y) % 4);
            EXPECT_EQ(b->GetPixel(x, y), Four[size_t((x + y) % 4)]);
        }
    EXPECT_FALSE(f->MaskNeeded);
    EXPECT_EQ(f->TransparencyMask, nullptr);
}

TEST(GIFRender, DitherChoiceOfTheRenderedFrame) {
    struct Row {
        uint16_t flags;
        bool paletteDisplay, dithered;
    } rows[] = {{0x000F, true, false}, {0x0200, false, true}, {0x060F, false, false}, {0x060F, true, true}};
    // Colours on the cube dither to themselves: index 36r + 6g + b of the cube.
    const std::vector<TColor> cube = {RGB(0, 0, 0), RGB(51, 102, 153), RGB(255, 255, 255)};
    // On the cube each channel is a multiple of 51: (51, 102, 153) has levels 1, 2, 3, giving 36 +
    // 12 + 3 = 51, and white gives 180 + 30 + 5 = 215. An exact match leaves no error to spread,
    // so each pixel's index can be predicted whatever its neighbours are.
    const uint8_t cubeIndex[] = {0, 36 + 12 + 3, 215};
    for (const Row& r : rows) {
        TPaletteDisplay display(r.paletteDisplay);
        TGIFImage image;
        image.RenderFlags = r.flags;
        TGIFSubImage* f = AddFrame(image, 6, 4, cube, [](int x, int y) { return (x + 2 * y) % 3; });
        TBitmap* b = f->GetBitmap();
        ASSERT_NE(b, nullptr);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                const int i = (x + 2 * y) % 3;
                EXPECT_EQ(b->ScanLine(y)[x], r.dithered ? cubeIndex[i] : i) << std::hex << r.flags;
                // The colour is the same with and without dithering; only the index above and the
                // palette entry below tell the two apart.
                EXPECT_EQ(b->GetPixel(x, y), cube[size_t(i)]);
            }
        EXPECT_EQ(int(b->Colors().size()), 256);
        // Entry 215 is white in the cube, but lies far past the three colours of the local table,
        // where the palette is filled up with black.
        EXPECT_EQ(b->Colors()[215], (TPaletteEntry{uint8_t(r.dithered ? 255 : 0), uint8_t(r.dithered ? 255 : 0),
                                                   uint8_t(r.dithered ? 255 : 0), 0}));
    }
}

TEST(GIFRender, TransparencyMaskLayout) {
    // Width 17 needs a third mask byte with a single used bit, width 16 ends exactly on a byte,
    // and the last row has no transparent pixel at all.
    struct Row {
        int width;
        std::vector<int> transparentColumns;  // in row 1
    } rows[] = {{17, {16}}, {17, {0, 8, 15}}, {16, {15}}, {3, {}}};
    for (const Row& r : rows) {
        TGIFImage image;
        image.RenderFlags = 0;
        // Index 3 occurs only in row 1 at the listed columns; elsewhere x % 3 stays within 0 to 2,
        // so rows 0 and 2 must come out with no mask bit set.
        TGIFSubImage* f = AddFrame(image, r.width, 3, Four, [&](int x, int y) {
            if (y == 1)
                for (int c : r.transparentColumns)
                    if (c == x) return 3;
            return x % 3;
        });
        MakeTransparent(f, 3);
        ASSERT_TRUE(f->Transparent);
        ASSERT_TRUE(f->MaskNeeded);
        ASSERT_NE(f->GetBitmap(), nullptr);
        // Rendering settles the question even when it finds no transparent pixel, so the flag
        // clears in both cases.
        EXPECT_FALSE(f->MaskNeeded);
        if (r.transparentColumns.empty()) {
            EXPECT_EQ(f->TransparencyMask, nullptr) << "no transparent pixel, no mask";
            continue;
        }
        ASSERT_NE(f->TransparencyMask, nullptr);
        const TBitmap& m = *f->TransparencyMask;
        EXPECT_EQ(m.PixelFormat(), pf1bit);
        EXPECT_EQ(m.Width(), r.width);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < r.width; ++x) {
                bool want = false;
                for (int c : r.transparentColumns) want |= y == 1 && c == x;
                EXPECT_EQ(MaskBit(m, x, y), want) << x << "," << y;
            }
        if (r.width == 17) {
            // Column 16 is the top bit of the third byte: set for {16}, clear for {0, 8, 15},
            // whose last entry is 15.
            EXPECT_EQ(m.ScanLine(1)[2] & 0x80, r.transparentColumns.back() == 16 ? 0x80 : 0);
        }
        // The next render of the held frame makes no mask: none was released.
        f->ReleaseBitmap();
        // Deleting the mask directly goes round ReleaseMask, so MaskNeeded stays false. The
        // pointer is cleared so that the frame is not left pointing at freed memory.
        delete f->TransparencyMask;
        f->TransparencyMask = nullptr;
        EXPECT_FALSE(f->MaskReady());
        // A mask release asks for it again.
        f->ReleaseMask();
        EXPECT_TRUE(f->MaskReady());
    }
}

TEST(GIFRender, DitheredTransparentPixelsKeepTheCubeEntryOfTheirColour) {
    // The fill divides each channel by 51 and drops the remainder. (30, 200, 120) gives levels 0,
    // 3, 2 and so 0 + 18 + 2 = 20; rounding would have given 1, 4, 2.
    struct Row {
        TColor transparent;
        uint8_t fill;
    } rows[] = {
        {RGB(255, 255, 255), 215}, {RGB(0, 0, 0), 0}, {RGB(51, 0, 255), 36 + 5}, {RGB(30, 200, 120), 0 + 18 + 2}};
    for (const Row& r : rows) {
        TGIFImage image;
        image.RenderFlags = rfDither;
        // The opaque pixels are pure black, an exact cube colour, so they must stay at 0 beside
        // any transparent neighbour.
        TGIFSubImage* f =
            AddFrame(image, 4, 2, {RGB(0, 0, 0), r.transparent}, [](int x, int y) { return (x + y) % 2; });
        MakeTransparent(f, 1);
        TBitmap* b = f->GetBitmap();
        ASSERT_NE(b, nullptr);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) EXPECT_EQ(b->ScanLine(y)[x], (x + y) % 2 ? r.fill : 0) << x << "," << y;
        ASSERT_NE(f->TransparencyMask, nullptr);
    }
}

TEST(GIFRender, DitheredErrorsStayWithTheirColumnsPastTransparentPixels) {
    // Grey 40 matches black and sends 7/16 of its error to the next column,
    // which is enough to lift grey 40 to the next level. A transparent pixel
    // in between takes that share and passes nothing on: the pixel after it
    // reads its own column's cell and stays black.
    struct Row {
        std::vector<int> pixels;  // 0 grey 40, 1 transparent
        // For {0, 0}, the first pixel becomes level 0 with an error of 40, and 40 * 7 / 16 is
        // about 17. The second then reads about 57, which reaches level 1 (51) in each channel: 36
        // + 6 + 1 = 43. Entries at transparent columns are fillers and are not compared.
        std::vector<uint8_t> expected;
    } rows[] = {
        {{0, 0}, {0, 43}},
        {{0, 1, 0}, {0, 0, 0}},
        {{0, 1, 1, 0}, {0, 0, 0, 0}},
    };
    for (const Row& r : rows) {
        TGIFImage image;
        image.RenderFlags = rfDither;
        const int w = int(r.pixels.size());
        TGIFSubImage* f =
            AddFrame(image, w, 1, {RGB(40, 40, 40), RGB(255, 0, 255)}, [&](int x, int) { return r.pixels[size_t(x)]; });
        // The two-pixel row has no transparent pixel, so it runs without the extension and shows
        // the plain spread of error.
        if (w > 2) MakeTransparent(f, 1);
        TBitmap* b = f->GetBitmap();
        ASSERT_NE(b, nullptr);
        for (int x = 0; x < w; ++x)
            if (r.pixels[size_t(x)] == 0) {
                EXPECT_EQ(b->ScanLine(0)[x], r.expected[size_t(x)]) << "column " << x;
            }
    }
}

TEST(GIFRender, ProgressEveryThirtyTwoRows) {
    TGIFImage image;
    image.RenderFlags = 0;
    // With 100 rows the row number equals the percentage, so the reports can be read directly as
    // rows.
    TGIFSubImage* f = AddFrame(image, 3, 100, Four, [](int, int y) { return y % 4; });
    struct Seen {
        const void* sender;
        int stage, percent;
        std::string msg;
    };
    std::vector<Seen> seen;
    image.OnProgress = [&](const void* s, TProgressStage st, uint8_t p, bool, const TRect&, const std::string& m) {
        seen.push_back({s, int(st), int(p), m});
    };
    ASSERT_NE(f->GetBitmap(), nullptr);
    // One start report, then a running report at rows 0, 32, 64 and 96, then the end report at
    // 100.
    const std::vector<std::pair<int, int>> want = {{0, 0}, {1, 0}, {1, 32}, {1, 64}, {1, 96}, {2, 100}};
    ASSERT_EQ(seen.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        // The sender is the frame being rendered, not the image that owns the handler.
        EXPECT_EQ(seen[i].sender, f);
        EXPECT_EQ(seen[i].stage, want[i].first);
        EXPECT_EQ(seen[i].percent, want[i].second);
        EXPECT_EQ(seen[i].msg, "Rendering...");
    }
}

TEST(GIFRender, FailingOrCancellingProgressHandlerLeavesNoBitmap) {
    // A silent abort is swallowed (nothing comes back); any other error passes on.
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent abort" : "error");
        TGIFImage image;
        image.RenderFlags = 0;
        TGIFSubImage* f = AddFrame(image, 3, 100, Four, [](int, int y) { return y % 4; });
        // A transparent index makes the render want a mask, so the checks below can tell whether
        // an abandoned render left one behind.
        MakeTransparent(f, 3);
        int ends = 0;
        image.OnProgress = [&](const void*, TProgressStage st, uint8_t p, bool, const TRect&, const std::string&) {
            // At 32 of 100 rows the render is well under way, so a partly filled bitmap exists
            // that must not be published.
            if (st == psRunning && p == 32) {
                if (silent) throw EAbort("");
                throw Exception("stop");
            }
            if (st == psEnding) {
                ++ends;
                // The end report still arrives once after a failure, but carries 0 instead of 100.
                EXPECT_EQ(p, 0);
            }
        };
        if (silent) {
            EXPECT_EQ(f->GetBitmap(), nullptr);
        } else {
            EXPECT_THROW(f->GetBitmap(), Exception);
        }
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(f->HeldBitmap, nullptr);
        EXPECT_EQ(f->TransparencyMask, nullptr);
        EXPECT_TRUE(f->MaskNeeded) << "an abandoned render publishes nothing, so the mask is still wanted";
        image.OnProgress = nullptr;
        // The same frame renders normally once the handler is gone, so the failure left no state
        // that blocks a retry.
        ASSERT_NE(f->GetBitmap(), nullptr);
        EXPECT_NE(f->TransparencyMask, nullptr);
        EXPECT_FALSE(f->MaskNeeded);
    }
}

TEST(GIFRender, SilentAbortAtTheStartOrEndOfARenderIsSwallowed) {
    // Cancelled before rendering: nothing is rendered and nothing comes back.
    // Cancelled at the end report: the render stands and is returned.
    const struct Row {
        TProgressStage Stage;
        bool Rendered;
        // An abort at the start stops everything, the end report included. The four 1s are the
        // running reports at rows 0, 32, 64 and 96.
        std::vector<int> Stages;
    } rows[] = {{psStarting, false, {0}}, {psEnding, true, {0, 1, 1, 1, 1, 2}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "abort at stage " << int(r.Stage));
        TGIFImage image;
        image.RenderFlags = 0;
        TGIFSubImage* f = AddFrame(image, 3, 100, Four, [](int, int y) { return y % 4; });
        // The palette changed since the last draw, so the end report would also
        // announce a change; an abort raised by that report skips it.
        image.PaletteModified = true;
        int changes = 0;
        image.OnChange = [&](const void*) { ++changes; };
        std::vector<int> stages;
        image.OnProgress = [&](const void*, TProgressStage st, uint8_t, bool, const TRect&, const std::string&) {
            stages.push_back(int(st));
            if (st == r.Stage) throw EAbort("");
        };
        TBitmap* b = nullptr;
        EXPECT_NO_THROW(b = f->GetBitmap());
        EXPECT_EQ(b != nullptr, r.Rendered);
        // Holds for both rows: null after an abort at the start, and the finished render after an
        // abort at the end.
        EXPECT_EQ(f->HeldBitmap, b);
        EXPECT_EQ(stages, r.Stages);
        EXPECT_EQ(changes, 0);
        image.OnProgress = nullptr;
        ASSERT_NE(f->GetBitmap(), nullptr);
        // Row 5 has index 5 % 4 = 1. For the first row this comes from a fresh render, for the
        // second from the bitmap already held.
        EXPECT_EQ(f->HeldBitmap->ScanLine(5)[0], 1);
    }
}

TEST(GIFRender, LargeFramesRenderEightBit) {
    TGIFImage image;
    image.RenderFlags = 0;
    TGIFSubImage* f = AddFrame(image, 1000, 501, Four, [](int x, int y) { return (x ^ y) & 3; });
    TBitmap* b = f->GetBitmap();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->PixelFormat(), pf8bit);
    // Checks the far corner, the last pixel of the last row: 999 ^ 500 ends in the bits 11, so the
    // index is 3.
    EXPECT_EQ(b->ScanLine(500)[999], (999 ^ 500) & 3);
}

TEST(GIFRender, EmptyFrameHasNoBitmap) {
    TGIFImage image;
    // No bounds are set, so the frame has no area. Its own GetBitmap gives null, while the image's
    // gives a bitmap of width 0.
    auto* f = new TGIFSubImage(&image);
    image.Add(f);
    EXPECT_EQ(f->GetBitmap(), nullptr);
    // Frame 0 covers the 0 x 0 screen: the screen bitmap is empty.
    TBitmap* screen = image.GetBitmap();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->Width(), 0);
    // Starts at 3 x 3 so that a width of 0 afterwards proves that Assign replaced the old
    // contents.
    TBitmap out(3, 3, pf24bit);
    out.Assign(&image);
    EXPECT_EQ(out.Width(), 0);
}

TEST(GIFRender, ScreenBitmapPlacesFrameZero) {
    TGIFImage image;
    image.RenderFlags = 0;
    // Cells of 5 x 4 pixels at offset (10, 5) cover columns 10 to 59 and rows 5 to 44. Screen
    // pixel (15, 5) is frame pixel (5, 0), so it shows index 1, green; a wrong offset would move
    // the cell edges.
    TGIFSubImage* f = AddFrame(
        image, 50, 40, Four, [](int x, int y) { return (x / 5 + y / 4) % 4; }, 10, 5);
    image.SetWidth(100);
    image.SetHeight(80);
    TBitmap* screen = image.GetBitmap();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen, image.GetBitmap());
    ASSERT_EQ(screen->Width(), 100);
    ASSERT_EQ(screen->Height(), 80);
    for (int y = 5; y < 45; ++y)
        for (int x = 10; x < 60; ++x)
            ASSERT_EQ(screen->GetPixel(x, y), Four[size_t(((x - 10) / 5 + (y - 5) / 4) % 4)]) << x << "," << y;
    EXPECT_NE(f->HeldBitmap, screen) << "the frame keeps its own";
    // A frame that covers the screen is copied whole, its palette with it.
    TGIFImage whole;
    whole.RenderFlags = 0;
    TGIFSubImage* g = AddFrame(whole, 9, 4, Four, [](int x, int y) { return (x + y) % 4; });
    TBitmap out;
    out.Assign(&whole);
    ASSERT_NE(g->HeldBitmap, nullptr);
    EXPECT_EQ(out.PixelFormat(), pf8bit);
    EXPECT_EQ(out.Colors(), g->HeldBitmap->Colors());
    // Compares the 9 pixel bytes of each row and leaves out whatever padding follows them.
    for (int y = 0; y < 4; ++y) EXPECT_EQ(std::memcmp(out.ScanLine(y), g->HeldBitmap->ScanLine(y), 9), 0);
}

TEST(GIFRender, ScreenBitmapIsDroppedByChanges) {
    TGIFImage image;
    image.RenderFlags = 0;
    AddFrame(image, 4, 4, Four, [](int, int) { return 1; });
    ASSERT_NE(image.GetBitmap(), nullptr);
    // A new screen size makes the cached bitmap wrong, so it is dropped at once and rebuilt on the
    // next request.
    image.SetWidth(8);
    EXPECT_EQ(image.CachedBitmap, nullptr);
    TBitmap* s = image.ScreenBitmap();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Width(), 8);
    EXPECT_EQ(s, image.GetBitmap());
    AddFrame(image, 2, 2, Four, [](int, int) { return 0; });
    EXPECT_EQ(image.CachedBitmap, nullptr);
    // Releasing when nothing is cached is allowed and leaves the pointer null.
    image.ReleaseBitmap();
    EXPECT_EQ(image.CachedBitmap, nullptr);
}

TEST(GIFRender, DitheredRenderAfterAPlainOneShowsTheCube) {
    // The frame palette cached by the plain render is the local table; the
    // dithered indices are the cube's and must be read through the cube.
    TGIFImage image;
    image.RenderFlags = 0;
    // All three lie on the cube, so dithering keeps them exact. The order matters: local index 0
    // is white but cube index 0 is black, and white dithers to 215, past the local table, so
    // reading through the wrong palette gives wrong colours.
    const std::vector<TColor> colors = {RGB(255, 255, 255), RGB(0, 0, 0), RGB(153, 51, 204)};
    TGIFSubImage* f = AddFrame(image, 5, 3, colors, [](int x, int y) { return (x + y) % 3; });
    ASSERT_NE(f->GetBitmap(), nullptr);
    image.RenderFlags = rfDither;
    // Without this, GetBitmap would hand back the plain render it holds, despite the new flags.
    f->ReleaseBitmap();
    TBitmap* b = f->GetBitmap();
    ASSERT_NE(b, nullptr);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(b->GetPixel(x, y), colors[size_t((x + y) % 3)]) << x << "," << y;
}

TEST(GIFRender, AnImportedPageAssignsItsReducedBitmapWhateverTheFlags) {
    TBitmap page(64, 48, pf24bit);
    // Red and green alone differ for each x and y, so the page has 64 * 48 = 3072 distinct colours
    // and has to be reduced to fit 256.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) page.SetPixel(x, y, RGB(uint8_t(x * 4), uint8_t(y * 5), uint8_t(x * y)));
    // The flags and displays cover dithering and plain rendering; neither may touch the result of
    // the import.
    const struct {
        uint16_t flags;
        bool paletteDisplay;
    } rows[] = {{0x060F, false}, {0x060F, true}, {0x0200, false}, {0x0000, true}};
    for (const auto& r : rows) {
        TPaletteDisplay display(r.paletteDisplay);
        TGIFImage image;
        image.RenderFlags = r.flags;
        image.ReductionMethod = redOptimal;
        image.DitherMethod = dthFloydSteinberg;
        image.Assign(&page);
        ASSERT_EQ(image.Frames->ItemCount(), 1);
        // The bitmap is held straight after Assign, with no GetBitmap call. It is the reduced page
        // itself, so the copy must match it in palette and in all 64 bytes of each row; a second
        // dithering to the cube would change both.
        const TBitmap* held = image.Frames->Frame(0)->HeldBitmap;
        ASSERT_NE(held, nullptr);
        TBitmap out;
        out.Assign(&image);
        ASSERT_EQ(out.PixelFormat(), pf8bit);
        EXPECT_EQ(out.Colors(), held->Colors());
        for (int y = 0; y < 48; ++y) ASSERT_EQ(std::memcmp(out.ScanLine(y), held->ScanLine(y), 64), 0);
    }
}
