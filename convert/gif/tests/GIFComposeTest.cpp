// Frame composition by disposal method against Pillow's: the animation is
// built here, written by our encoder for Pillow to read, and our painter
// composes the frames in memory. Where Pillow's composition and ours mean
// the same (methods 0 to 3, frames inside the screen, the first pass), every
// frame shown must be Pillow's pixel for pixel: transparent pixels of
// Pillow's frame show the target's content from before the animation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "PythonModel.h"
#include "Watchdog.h"
#include "support/painter_support.h"

using namespace vcl;
using namespace paintertest;

namespace {

const TColor Before = RGB(1, 2, 3);  // the target before the animation; in no table

struct TFrame {
    int left, top, width, height;
    uint8_t disposal;
};

struct TCase {
    const char* what;
    int width, height;
    std::vector<TFrame> frames;
};

const std::vector<TCase> Cases = {
    {"each method once and again",
     24,
     16,
     {{0, 0, 24, 16, 1},
      {2, 3, 10, 6, 0},
      {8, 1, 12, 12, 2},
      {4, 4, 8, 8, 3},
      {0, 8, 20, 8, 1},
      {6, 2, 9, 9, 2},
      {1, 1, 5, 5, 1}}},
    {"restores in a row",
     20,
     20,
     {{3, 3, 14, 14, 2},
      {0, 0, 10, 10, 3},
      {10, 10, 10, 10, 3},
      {5, 5, 10, 10, 2},
      {2, 12, 16, 6, 3},
      {0, 0, 20, 20, 1}}},
    {"previous after previous",
     17,
     11,
     {{0, 0, 17, 11, 0}, {1, 1, 6, 6, 3}, {5, 2, 7, 7, 3}, {9, 0, 8, 11, 2}, {0, 3, 17, 4, 3}, {4, 4, 4, 4, 0}}},
};

// A deterministic pattern for frame Index: indices 0 to 3, with index 3
// (the transparent one when frames are transparent) in a good share.
int PixelIndex(int Index, int x, int y) { return (x * 7 + y * 5 + Index * 3 + (x * y) % 5) % 4; }

// Frames of four colours of their own (transparent: each frame its local
// table with index 3 transparent) or of one global table of sixteen
// colours (opaque: frame i uses entries 4i..4i+3 through a shared table).
std::unique_ptr<TGIFImage> Build(const TCase& C, bool Transparent) {
    auto image = std::make_unique<TGIFImage>();
    image->RenderFlags = rfAnimate | (Transparent ? rfTransparent : 0);
    if (!Transparent) {
        for (int i = 0; i < 16; ++i)
            image->GlobalColorMap()->AppendColor(RGB(uint8_t(i * 15), uint8_t(255 - i * 13), uint8_t(i * 40 % 256)));
        image->Header->ScreenDescriptor[5] = 9;  // the background colour
    }
    for (size_t i = 0; i < C.frames.size(); ++i) {
        const TFrame& f = C.frames[i];
        auto* frame = new TGIFSubImage(image.get());
        frame->SetBoundsRect(uint16_t(f.left), uint16_t(f.top), uint16_t(f.width), uint16_t(f.height));
        if (Transparent)
            for (int k = 0; k < 4; ++k)
                frame->LocalColorMap->AppendColor(
                    RGB(uint8_t(40 * i + 60 * k), uint8_t(200 - 30 * k), uint8_t(17 * i)));
        const int base = Transparent ? 0 : static_cast<int>(i % 4) * 4;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) frame->RowAt(y)[x] = uint8_t(base + PixelIndex(int(i), x, y));
        image->Add(frame);
        SetDisposal(frame, f.disposal);
        SetDelay(frame, 1);
        if (Transparent) MakeTransparent(frame, 3);
    }
    image->SetWidth(C.width);
    image->SetHeight(C.height);
    return image;
}

struct TPillowFrame {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

std::vector<TPillowFrame> PillowFrames(TGIFImage& Image) {
    TMemoryStream m;
    Image.SaveToStream(m);
    const std::vector<uint8_t>& bytes = m.Bytes();
    std::vector<TPillowFrame> frames;
    auto out = testfiles::RunPythonModel("convert/gif/tests/support/compose_model.py",
                                         std::string(bytes.begin(), bytes.end()));
    if (!out) return frames;
    std::istringstream lines(*out);
    TPillowFrame f;
    std::string hex;
    while (lines >> f.width >> f.height >> hex) {
        f.rgba.resize(hex.size() / 2);
        for (size_t i = 0; i < f.rgba.size(); ++i) f.rgba[i] = uint8_t(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
        frames.push_back(f);
    }
    return frames;
}

// What our painter shows on the target after each frame. An opaque
// animation starts where Pillow's does, on global colour 0 (Pillow's first
// frame is its indices over a screen of index 0).
std::vector<std::vector<TColor>> OurFrames(TGIFImage& Image, bool Transparent) {
    TFakeClock clock;  // no real waits
    TBitmap target(Image.Width(), Image.Height(), pf24bit);
    target.Fill(Transparent ? Before : Image.GlobalColorMap()->ColorAt(0));
    std::vector<std::vector<TColor>> shown;
    Image.OnAfterFrame = [&](const void*) {
        std::vector<TColor> pixels;
        for (int y = 0; y < target.Height(); ++y)
            for (int x = 0; x < target.Width(); ++x) pixels.push_back(target.GetPixel(x, y));
        shown.push_back(pixels);
    };
    Image.StartPainter(nullptr, target.Canvas(), Rect(0, 0, target.Width(), target.Height()), Image.RenderFlags);
    return shown;
}

void Compare(const TCase& C, bool Transparent) {
    auto image = Build(C, Transparent);
    const auto pillow = PillowFrames(*image);
    const auto ours = OurFrames(*image, Transparent);
    ASSERT_EQ(pillow.size(), C.frames.size()) << C.what;
    ASSERT_EQ(ours.size(), C.frames.size()) << C.what;
    for (size_t i = 0; i < pillow.size(); ++i) {
        ASSERT_EQ(pillow[i].width, C.width);
        ASSERT_EQ(pillow[i].height, C.height);
        int wrong = 0, firstWrong = -1;
        for (int p = 0; p < C.width * C.height; ++p) {
            const uint8_t* px = &pillow[i].rgba[size_t(p) * 4];
            const TColor expected = px[3] == 0 ? Before : RGB(px[0], px[1], px[2]);
            if (!Transparent) {
                EXPECT_EQ(px[3], 255);
            }
            if (ours[i][size_t(p)] != expected && wrong++ == 0) firstWrong = p;
        }
        EXPECT_EQ(wrong, 0) << C.what << (Transparent ? ", transparent" : ", opaque") << ": frame " << i
                            << " differs first at (" << firstWrong % C.width << ", " << firstWrong / C.width << ")";
    }
}

}  // namespace

TEST(GIFCompose, TransparentFramesComposeAsPillowComposesThem) {
    testfiles::TWatchdog watchdog("composition");
    for (const TCase& c : Cases) Compare(c, true);
}

TEST(GIFCompose, OpaqueFramesComposeAsPillowComposesThem) {
    testfiles::TWatchdog watchdog("composition");
    for (const TCase& c : Cases) Compare(c, false);
}

TEST(GIFCompose, FramesOfUndefinedMethodsAreNotShownOnEitherPath) {
    // A frame of method 4 to 7 leaves the picture as it was, and so does a
    // restore to previous right after one; the other frames show what they
    // show without the skipped ones.
    struct Row {
        const char* what;
        std::vector<uint8_t> methods;
        std::vector<bool> skipped;
    } rows[] = {
        {"no buffers (methods 0 and 1 only)", {1, 5, 7, 1, 4}, {false, true, true, false, true}},
        {"buffered (a method 2 among them)", {1, 5, 2, 7, 0, 6}, {false, true, false, true, false, true}},
        {"restore to previous after an undefined method", {1, 6, 3, 2, 1}, {false, true, true, false, false}},
    };
    for (const Row& r : rows) {
        TCase all{r.what, 20, 12, {}}, shownOnly{r.what, 20, 12, {}};
        for (size_t i = 0; i < r.methods.size(); ++i) {
            const int at = int(i) * 2;
            all.frames.push_back({at, at / 2, 8, 6, r.methods[i]});
            if (!r.skipped[i]) shownOnly.frames.push_back(all.frames.back());
        }
        for (bool transparent : {true, false}) {
            auto image = Build(all, transparent);
            auto reference = Build(shownOnly, transparent);
            // Frame i of the reference is frame i of its own colours: the
            // skipped frames must not shift the colours of those that follow.
            for (size_t i = 0, k = 0; i < r.methods.size(); ++i)
                if (!r.skipped[i]) image->Frames->Frame(int(i))->Assign(reference->Frames->Frame(int(k++)));
            for (size_t i = 0; i < r.methods.size(); ++i) SetDisposal(image->Frames->Frame(int(i)), r.methods[i]);
            const auto shown = OurFrames(*image, transparent);
            const auto expected = OurFrames(*reference, transparent);
            ASSERT_EQ(shown.size(), r.methods.size());
            for (size_t i = 0, k = 0; i < shown.size(); ++i) {
                const std::string where =
                    std::string(r.what) + (transparent ? ", transparent" : ", opaque") + ": frame " + std::to_string(i);
                if (r.skipped[i]) {
                    if (i > 0) {
                        EXPECT_EQ(shown[i], shown[i - 1]) << where;
                    }
                } else {
                    EXPECT_EQ(shown[i], expected[k++]) << where;
                }
            }
        }
    }
}

TEST(GIFCompose, TheFramesFirstControlExtensionIsTheOneThatCounts) {
    // Frame 0 says "restore to background" in its first control extension
    // and "do not dispose" in a second one.
    TCase c{"two control extensions", 12, 8, {{0, 0, 6, 8, 2}, {6, 0, 6, 8, 1}}};
    auto image = Build(c, false);
    TGIFSubImage* first = image->Frames->Frame(0);
    auto* second = new TGIFGraphicControlExtension(first);
    first->Extensions->AddItem(second);
    second->SetDisposalMethod(1);
    EXPECT_EQ(EffectiveDisposal(*first), 2);
    const auto shown = OurFrames(*image, false);
    ASSERT_EQ(shown.size(), 2u);
    const TColor background = image->BackgroundColor();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 6; ++x) ASSERT_EQ(shown[1][size_t(y * 12 + x)], background) << x << "," << y;
}

TEST(GIFCompose, ARestoreWithoutABackdropFillsWithTheBackground) {
    // Only restore-to-previous frames: background buffers, but no backdrop.
    TCase c{"previous only", 10, 10, {{2, 2, 4, 4, 3}, {0, 0, 10, 10, 3}}};
    auto image = Build(c, true);
    image->BackdropColor = RGB(200, 0, 0);
    TBitmap target(10, 10, pf24bit);
    TGIFPainter painter(nullptr, image.get(), target.Canvas(), Rect(0, 0, 10, 10), rfTransparent | rfAnimate);
    ASSERT_NE(painter.BackgroundBuffer, nullptr);
    ASSERT_EQ(painter.BackdropBuffer, nullptr);
    painter.CurrentFrame = 0;
    painter.RestoreBackground();
    const TBitmap& b = *painter.BackgroundBuffer;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(b.GetPixel(x, y), x >= 2 && x < 6 && y >= 2 && y < 6 ? RGB(200, 0, 0) : clWhite) << x << "," << y;
}

TEST(GIFCompose, TheBackgroundColourComesFromTheBackdropTheHeaderOrTheWindow) {
    struct Row {
        TColor backdrop;
        bool globalTable;
        TColor expected;
    } rows[] = {
        {RGB(255, 0, 0), true, RGB(255, 0, 0)},
        {clNone, true, RGB(9 * 15, 255 - 9 * 13, 9 * 40 % 256)},  // header background index 9
        {clNone, false, clWhite},
    };
    for (const Row& r : rows) {
        TCase c{"background", 8, 8, {{0, 0, 8, 8, 2}, {0, 0, 4, 4, 1}}};
        auto image = Build(c, !r.globalTable);
        image->BackdropColor = r.backdrop;
        TBitmap target(8, 8, pf24bit);
        TGIFPainter painter(nullptr, image.get(), target.Canvas(), Rect(0, 0, 8, 8), rfAnimate);
        EXPECT_EQ(painter.BackgroundColor, r.expected);
        ASSERT_NE(painter.BackgroundBuffer, nullptr);
        EXPECT_EQ(painter.BackgroundBuffer->Canvas()->Brush.Color, r.expected);
    }
}

TEST(GIFCompose, BuffersAreMadeOnlyForTheMethodsThatNeedThem) {
    struct Row {
        std::vector<uint8_t> methods;
        uint16_t flags;
        bool backdrop, background;
    } rows[] = {
        {{0, 1, 1}, rfAnimate | rfTransparent, false, false},
        {{0, 1, 1}, rfAnimate | rfTransparent | rfClearFirstFrame, true, true},
        {{1, 2}, rfAnimate | rfTransparent, true, true},
        {{1, 2}, rfAnimate, false, true},
        {{3, 1}, rfAnimate | rfTransparent, false, true},
        {{5, 6, 7}, rfAnimate | rfTransparent, false, false},
    };
    for (const Row& r : rows) {
        TCase c{"buffers", 8, 8, {}};
        for (uint8_t m : r.methods) c.frames.push_back({0, 0, 8, 8, m});
        auto image = Build(c, true);
        TBitmap target(8, 8, pf24bit);
        TGIFPainter painter(nullptr, image.get(), target.Canvas(), Rect(0, 0, 8, 8), r.flags);
        EXPECT_EQ(painter.BackdropBuffer != nullptr, r.backdrop) << int(r.methods.back()) << " " << r.flags;
        EXPECT_EQ(painter.BackgroundBuffer != nullptr, r.background) << int(r.methods.back()) << " " << r.flags;
        EXPECT_EQ(painter.PreviousBuffer != nullptr, r.background);
    }
}

TEST(GIFCompose, ATargetCanvasThatIsGoneEndsThePainterUnpainted) {
    TCase c{"stale canvas", 8, 8, {{0, 0, 8, 8, 2}, {0, 0, 8, 8, 1}}};
    auto image = Build(c, false);
    TBitmap target(8, 8, pf24bit);
    TGIFPainter painter(nullptr, image.get(), target.Canvas(), Rect(0, 0, 8, 8), rfAnimate | rfCheckCanvas);
    {
        TBitmap gone(1, 1, pf24bit);
        painter.CanvasHandle = gone.Canvas()->Handle();
    }
    painter.CurrentFrame = 0;
    painter.Disposal = 2;
    painter.PaintFrame();
    EXPECT_TRUE(painter.Terminated());
    EXPECT_FALSE(painter.Drawn);
    EXPECT_EQ(target.GetPixel(0, 0), clWhite);
}

TEST(GIFCompose, ClearFirstFrameRestoresFrameZerosAreaEveryPass) {
    // Frame 1 covers the screen and stays. Where frame 0 is transparent, its
    // second showing shows frame 1 without rfClearFirstFrame, and the
    // backdrop with it, as its area was cleared first.
    TCase c{"clear first", 10, 10, {{2, 2, 4, 4, 1}, {0, 0, 10, 10, 1}}};
    for (bool clear : {false, true}) {
        auto image = Build(c, true);
        AddLoop(image->Frames->Frame(0), 2);
        TGIFSubImage* f0 = image->Frames->Frame(0);
        TGIFSubImage* f1 = image->Frames->Frame(1);
        // A pixel transparent in frame 0 over an opaque one of frame 1.
        int px = -1, py = -1;
        for (int y = 0; y < 4 && px < 0; ++y)
            for (int x = 0; x < 4 && px < 0; ++x)
                if (f0->PixelAt(x, y) == 3 && f1->PixelAt(x + 2, y + 2) != 3) px = x, py = y;
        ASSERT_GE(px, 0);
        TFakeClock clock;
        TBitmap target(10, 10, pf24bit);
        target.Fill(Before);
        TColor secondPass = clBlack;
        int after = 0;
        image->OnAfterFrame = [&](const void*) {
            if (++after == 3) secondPass = target.GetPixel(px + 2, py + 2);
        };
        const uint16_t flags = rfAnimate | rfLoop | rfTransparent | (clear ? rfClearFirstFrame : 0);
        image->StartPainter(nullptr, target.Canvas(), Rect(0, 0, 10, 10), flags);
        ASSERT_EQ(after, 4);
        EXPECT_EQ(secondPass, clear ? Before : f1->ActiveColorMap()->ColorAt(f1->PixelAt(px + 2, py + 2))) << clear;
    }
}
