// The optimiser: each step on frames the test builds, and whole animations
// whose optimised file must show what the original shows, frame by frame, as
// ImageMagick composes them.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "GIFFrame.h"
#include "GIFImage.h"
#include "GIFPainter.h"
#include "TestFiles.h"
#include "TestProcess.h"
#include "Watchdog.h"
#include "support/frame_support.h"
#include "support/showing_support.h"

using namespace frametest;
using showing::Showing;
using showing::Shown;

namespace {

// The tests fill this by position, so the order of the members is fixed: a new one belongs at the
// end. Members left out keep the defaults: {0, 0, 2, 1, {0, 1}, Ramp(2)} is an opaque 2 x 1 frame
// with a table of its own and no control extension.
struct FramePlan {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    std::vector<uint8_t> Pixels{};     // Width x Height, rows top first; empty: an empty frame
    std::vector<vcl::TColor> Local{};  // the local table; none: the frame uses the global table
    // Disposal and Delay reach the frame only through this extension. With Control false and no
    // transparent index they are ignored; a transparent index brings the extension along even when
    // Control is false.
    bool Control = false;              // has a graphic control extension
    int Disposal = 0, Delay = 0;
    int TransparentIndex = -1;  // -1: opaque
};

// Builds one frame at the end of the image and returns it so that a test can go on changing it.
// The caller does not delete it. After an optimisation that may remove frames, the tests look the
// frames up again by position instead.
TGIFSubImage* AddFrame(TGIFImage& Image, const FramePlan& S) {
    auto* frame = new TGIFSubImage(&Image);
    Image.Add(frame);
    for (vcl::TColor c : S.Local) frame->LocalColorMap->AppendColor(c);
    // Without pixels the bounds are never set, so the position and size in the plan are ignored
    // and the frame stays empty.
    if (!S.Pixels.empty()) {
        frame->SetBoundsRect(static_cast<uint16_t>(S.Left), static_cast<uint16_t>(S.Top),
                             static_cast<uint16_t>(S.Width), static_cast<uint16_t>(S.Height));
        // The plan must hold exactly Width x Height values, since this copies as many as there
        // are, whatever the size of the frame's buffer. The bounds come first because the buffer
        // has to match them.
        std::copy(S.Pixels.begin(), S.Pixels.end(), frame->Pixels.get());
    }
    // Transparency is stored in the control extension, so an index from 0 up needs one even where
    // the plan asks for none.
    if (S.Control || S.TransparentIndex >= 0) {
        auto* gce = new TGIFGraphicControlExtension(frame);
        frame->Extensions->AddItem(gce);
        gce->SetDisposalMethod(static_cast<uint8_t>(S.Disposal));
        gce->SetDelayTime(static_cast<uint16_t>(S.Delay));
        // Index 0 is a valid transparent colour, so the flag is set separately and -1 is what
        // means opaque.
        if (S.TransparentIndex >= 0) {
            gce->SetTransparentFlag(true);
            gce->SetTransparentIndex(static_cast<uint8_t>(S.TransparentIndex));
        }
    }
    return frame;
}

// The colours are appended, so a second call on the same image would make the global table longer
// rather than replace it. Without Global the table stays as it was, which in a new image leaves
// the frames to their local tables.
void SetScreen(TGIFImage& Image, int W, int H, const std::vector<vcl::TColor>& Global = {}) {
    Image.SetWidth(W);
    Image.SetHeight(H);
    for (vcl::TColor c : Global) Image.GlobalColorMap()->AppendColor(c);
}

std::vector<uint8_t> Filled(int Count, uint8_t Value) {
    return std::vector<uint8_t>(static_cast<size_t>(Count), Value);
}

// Entry i is (i, 255 - i, 7): entry 0 is (0, 255, 7) and entry 2 is (2, 253, 7). Up to 256 entries
// no two are equal and none is black, and a shorter ramp is the beginning of a longer one. The
// same index in two ramps is therefore the same colour, which the merge tests rely on.
std::vector<vcl::TColor> Ramp(int Count) {
    std::vector<vcl::TColor> c;
    for (int i = 0; i < Count; ++i) c.push_back(vcl::RGB(static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7));
    return c;
}

TGIFSubImage* FrameNo(TGIFImage& Image, int I) { return Image.Frames->Frame(I); }

// Optimises a second image built the same way and compares what both files show.
template <class Build>
void ExpectSameShowing(Build&& Make, TOptimizeOptions Options, const std::string& Folder, const std::string& Name,
                       size_t* OriginalSize = nullptr, size_t* OptimisedSize = nullptr) {
    // Make runs twice and must build the same image both times. Callers with random frames
    // therefore draw them beforehand and only add them inside Make.
    TGIFImage original, optimised;
    Make(original);
    Make(optimised);
    optimised.Optimize(Options, redNone);
    const std::vector<uint8_t> a = Save(original), b = Save(optimised);
    // The sizes are added to the caller's totals, not assigned, so one pair of counters can run
    // over many calls. They have to start at 0.
    if (OriginalSize) *OriginalSize += a.size();
    if (OptimisedSize) *OptimisedSize += b.size();
    // The optimiser may drop or shrink frames, so the frames themselves cannot be compared one to
    // one. What counts is the sequence of pictures and their times.
    const std::vector<Shown> before = Showing(a, Folder, Name + "-original");
    const std::vector<Shown> after = Showing(b, Folder, Name + "-optimised");
    // A different count ends this helper here, before the loop could read past the end of the
    // shorter list. The calling test goes on with its next case.
    ASSERT_EQ(before.size(), after.size()) << Name;
    for (size_t i = 0; i < before.size(); ++i) {
        // A still picture has no time to keep.
        if (before.size() > 1) {
            EXPECT_EQ(before[i].Delay, after[i].Delay) << Name << " showing " << i;
        }
        // Comparing inside EXPECT_TRUE keeps the pixel data out of the report: a failure names the
        // showing instead of printing two whole pictures.
        EXPECT_TRUE(before[i].Rgba == after[i].Rgba) << Name << " showing " << i << " differs";
    }
}

// The frames of an animation, one line each, for the failure report.
std::string Describe(const std::vector<FramePlan>& Frames) {
    // Prints the plans as they were before optimising, in the order of the FramePlan members, so
    // that a failing random round can be rebuilt by hand as a fixed case.
    std::ostringstream o;
    for (const FramePlan& f : Frames) {
        o << "\n  (" << f.Left << "," << f.Top << " " << f.Width << "x" << f.Height << ")"
          << (f.Local.empty() ? " global" : " local") << " control " << f.Control << " disposal " << f.Disposal
          << " delay " << f.Delay << " transparent " << f.TransparentIndex << " pixels";
        // Printed as int, because a uint8_t would go to the stream as a character.
        for (uint8_t p : f.Pixels) o << " " << int(p);
    }
    return o.str();
}

}  // namespace

TEST(GIFOptimize, ContainsByte) {
    const uint8_t b[] = {4, 9, 0, 9};
    struct Case {
        uint8_t Value;
        uint32_t Count;
        bool Found;
    };
    // The 0 is at position 2, so a count of 2 stops just before it and a count of 3 just reaches
    // it. With a count of 0 nothing is found, not even the 4 at the front.
    const Case cases[] = {{4, 4, true}, {9, 4, true}, {0, 2, false}, {0, 3, true}, {4, 0, false}, {7, 4, false}};
    for (const Case& c : cases) EXPECT_EQ(ContainsByte(b, c.Value, c.Count), c.Found) << int(c.Value) << " " << c.Count;
}

// Without frames Optimize must return before its first progress report, and before it touches the
// global table.
TEST(GIFOptimize, AnImageWithoutFramesIsLeftAlone) {
    TGIFImage image;
    int reports = 0;
    image.OnProgress = [&](const void*, TProgressStage, uint8_t, bool, const vcl::TRect&, const std::string&) {
        ++reports;
    };
    // Two equal colours that no frame uses: compacting the table would remove them, so the count
    // of 2 at the end shows that no step ran.
    image.GlobalColorMap()->AppendColor(vcl::clWhite);
    image.GlobalColorMap()->AppendColor(vcl::clWhite);
    image.Optimize(AllOptimizeOptions, redCustom);
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(image.GlobalColorMap()->EntryCount, 2);
}

TEST(GIFOptimize, ProgressStartsRunsAndEnds) {
    TGIFImage image;
    SetScreen(image, 2, 1);
    // This frame uses both of its colours and the next one only one of three. Both still count as
    // a finished step in the progress, whether or not the table got shorter.
    AddFrame(image, {0, 0, 2, 1, {0, 1}, Ramp(2)});
    AddFrame(image, {0, 0, 2, 1, {1, 1}, Ramp(3)});
    std::vector<std::pair<int, int>> reports;
    image.OnProgress = [&](const void* sender, TProgressStage stage, uint8_t percent, bool redraw, const vcl::TRect&,
                           const std::string& text) {
        EXPECT_EQ(sender, &image);
        EXPECT_FALSE(redraw);
        EXPECT_EQ(text, "Optimizing...");
        reports.emplace_back(stage, percent);
    };
    image.Optimize(optCompactColorMaps, redNone);
    // Six steps of two frames: each compacted local table is one twelfth.
    const std::vector<std::pair<int, int>> expected = {{0, 0}, {1, 8}, {1, 17}, {2, 100}};
    // One twelfth is 8.3 percent and two twelfths are 16.7, so 8 and 17 also pin down rounding to
    // the nearest. The jump from 17 to 100 shows that steps not asked for report nothing.
    EXPECT_EQ(reports, expected);
}

// Frames change under the painters otherwise: they are stopped first.
TEST(GIFOptimize, StopsThePaintersFirst) {
    // The painter runs on a thread of its own and loops without end, so a stop that did not work
    // could leave the test hanging instead of failing.
    testfiles::TWatchdog watchdog("optimising a playing image");
    TGIFImage image;
    SetScreen(image, 2, 1);
    AddFrame(image, {0, 0, 2, 1, {0, 1}, Ramp(2), true, 1, 1});
    AddFrame(image, {0, 0, 2, 1, {0, 0}, Ramp(2), true, 1, 1});
    vcl::TBitmap target(2, 1, vcl::pf24bit);
    // With rfLoopForever the animation does not finish by itself. An empty painter list afterwards
    // is then the work of Optimize and not of an animation that had simply ended.
    TGIFPainter* p = image.StartPainter(nullptr, target.Canvas(), vcl::Rect(0, 0, 2, 1),
                                        rfThreaded | rfAnimate | rfLoop | rfLoopForever);
    ASSERT_NE(p, nullptr);
    ResumePainter(p);
    // Makes sure that there is a painter to stop; otherwise the empty list below would prove
    // nothing.
    ASSERT_EQ(image.Painters.size(), 1u);
    image.Optimize(AllOptimizeOptions, redNone);
    EXPECT_TRUE(image.Painters.empty());
    // And the optimisation has run: the second frame keeps only the pixel that changes.
    ASSERT_EQ(image.Frames->ItemCount(), 2);
    // Frame 0 shows colours 0 and 1, frame 1 shows 0 and 0. The left pixel repeats what is there,
    // so it is made transparent and cropped away, leaving one pixel of value 0 at left 1.
    EXPECT_EQ(FrameNo(image, 1)->Left(), 1);
    EXPECT_EQ(PixelsOf(*FrameNo(image, 1)), std::vector<uint8_t>{0});
}

TEST(GIFOptimize, CropToContent) {
    struct Case {
        const char* Name;
        int Transparent;                                       // transparent index, -1 for none
        int OpaqueLeft, OpaqueTop, OpaqueRight, OpaqueBottom;  // the box of opaque pixels; Left > Right: none
        bool Empty;
        int Left, Top, Width, Height;
    };
    // The frame lies at (20, 10) and the box edges are inclusive. Columns 3 to 5 and rows 2 to 7
    // give left 20 + 3 = 23, top 10 + 2 = 12, width 3 and height 6. The opaque frame has the same
    // border of zeros, but there index 0 is a colour that shows, so nothing may go.
    const Case cases[] = {
        {"a box inside the frame", 0, 3, 2, 5, 7, false, 23, 12, 3, 6},
        {"one pixel in a corner", 0, 9, 9, 9, 9, false, 29, 19, 1, 1},
        {"nothing to crop", 0, 0, 0, 9, 9, false, 20, 10, 10, 10},
        {"all transparent", 0, 1, 0, 0, 0, true, 20, 10, 0, 0},  // an empty frame keeps its place
        {"opaque frame", -1, 3, 2, 5, 7, false, 20, 10, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage image;
        SetScreen(image, 40, 30);
        std::vector<uint8_t> px(100, 0);
        // Pixels outside the box stay 0, the transparent index of the cases that have one. Inside,
        // 1 and 2 alternate like a chessboard, so a crop that is off by one column or row also
        // gives wrong values.
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                if (x >= c.OpaqueLeft && x <= c.OpaqueRight && y >= c.OpaqueTop && y <= c.OpaqueBottom)
                    px[size_t(y * 10 + x)] = static_cast<uint8_t>(1 + (x + y) % 2);
        TGIFSubImage* f = AddFrame(image, {20, 10, 10, 10, px, Ramp(3), true, 0, 0, c.Transparent});
        f->CropToContent();
        EXPECT_EQ(f->IsEmpty(), c.Empty);
        EXPECT_EQ(f->Left(), c.Left);
        EXPECT_EQ(f->Top(), c.Top);
        EXPECT_EQ(f->Width(), c.Width);
        EXPECT_EQ(f->Height(), c.Height);
        // Cropping changes the frame only. The screen keeps its size, since the other frames are
        // placed on it too.
        EXPECT_EQ(image.Width(), 40);
        EXPECT_EQ(image.Height(), 30);
        if (c.Empty) continue;
        // Checked before the loop, so that no pixel is read outside a buffer of another size.
        ASSERT_EQ(f->PixelsSize, c.Width * c.Height);
        // Turns a position in the cropped frame back into one in the original pixels by way of the
        // screen. In the first case (0, 0) is screen (23, 12), which is row 2, column 3 of the
        // original, or px[23].
        for (int y = 0; y < c.Height; ++y)
            for (int x = 0; x < c.Width; ++x)
                EXPECT_EQ(f->PixelAt(x, y), px[size_t((y + c.Top - 10) * 10 + x + c.Left - 20)]);
    }
}

TEST(GIFOptimize, UnusedTransparencyIsCleared) {
    struct Case {
        const char* Name;
        std::vector<uint8_t> Pixels;
        bool TransparentAfter;
    };
    const Case cases[] = {
        {"index shown", {0, 2, 1}, true},
        {"index never used", {0, 1, 1}, false},
        {"empty frame", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage image;
        SetScreen(image, 3, 1);
        // Index 2 is transparent in each case, but only the first has a pixel with that value. An
        // empty frame has no pixels at all and so counts as not using it.
        TGIFSubImage* f = AddFrame(image, {0, 0, 3, 1, c.Pixels, Ramp(3), true, 0, 0, 2});
        // Kept by the delay through the cleanup of needless control extensions.
        f->ControlExtension->SetDelayTime(5);
        // The second frame keeps the image an animation. In an image of one frame the cleanup
        // removes the control extension even when it has a delay, and there would be nothing left
        // to check.
        AddFrame(image, {0, 0, 1, 1, {0}, Ramp(2), true, 0, 5});
        image.Optimize(optCleanup, redNone);
        EXPECT_EQ(FrameNo(image, 0)->Transparent, c.TransparentAfter);
        ASSERT_NE(FrameNo(image, 0)->ControlExtension, nullptr);
        EXPECT_EQ(FrameNo(image, 0)->ControlExtension->IsTransparent(), c.TransparentAfter);
    }
}

// The disposal of frame i is needless only where frame i + 1 paints over all of frame i.
TEST(GIFOptimize, NeedlessDisposal) {
    struct Case {
        const char* Name;
        int Disposal;
        vcl::TRect First, Second;
        bool SecondTransparent;
        int SecondDisposal;
        int DisposalAfter;
    };
    // The right and bottom edges are exclusive, so {2, 2, 4, 4} is 2 x 2. A needless disposal
    // becomes 0. A second frame with disposal 3 puts back what it found, which is the result of
    // the first frame's disposal, so that one would come into view again and has to stay.
    const Case cases[] = {
        {"first inside the second", 2, {2, 2, 4, 4}, {0, 0, 6, 6}, false, 0, 0},
        {"restore previous, first inside", 3, {2, 2, 4, 4}, {0, 0, 6, 6}, false, 1, 0},
        {"same rectangle", 2, {0, 0, 6, 6}, {0, 0, 6, 6}, false, 0, 0},
        {"second inside the first", 2, {0, 0, 6, 6}, {2, 2, 4, 4}, false, 0, 2},
        {"overlapping", 2, {0, 0, 4, 4}, {2, 2, 6, 6}, false, 0, 2},
        {"apart", 2, {0, 0, 2, 2}, {4, 4, 6, 6}, false, 0, 2},
        {"second transparent", 2, {2, 2, 4, 4}, {0, 0, 6, 6}, true, 0, 2},
        {"second restores the first's disposal", 2, {2, 2, 4, 4}, {0, 0, 6, 6}, false, 3, 2},
        {"no disposal", 1, {2, 2, 4, 4}, {0, 0, 6, 6}, false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage image;
        SetScreen(image, 6, 6);
        // The delay of 10 matters: a control extension left with disposal 0 and no delay would be
        // removed by the same cleanup, and the check at the end would read through a null pointer.
        auto frameOf = [](const vcl::TRect& r, int disposal, int transparent) {
            return FramePlan{r.Left,  r.Top, r.Width(), r.Height(), Filled(r.Width() * r.Height(), 1),
                             Ramp(2), true,  disposal,  10,         transparent};
        };
        AddFrame(image, frameOf(c.First, c.Disposal, -1));
        // A transparent second frame shows its index somewhere, so that it stays transparent.
        TGIFSubImage* second = AddFrame(image, frameOf(c.Second, c.SecondDisposal, c.SecondTransparent ? 0 : -1));
        if (c.SecondTransparent) second->Pixels[0] = 0;
        image.Optimize(optCleanup, redNone);
        EXPECT_EQ(FrameNo(image, 0)->ControlExtension->DisposalMethod(), c.DisposalAfter);
    }
}

TEST(GIFOptimize, MergeGivesAnOpaqueFrameATransparentColour) {
    struct Case {
        const char* Name;
        int Entries;  // of the merged frame's local table
        bool Merged;
    };
    // A pixel is a byte, so a table has at most 256 entries. With 255 there is just one index left
    // for the transparent colour, with 256 none, and the frame must then stay unmerged.
    const Case cases[] = {{"255 entries", 255, true}, {"256 entries", 256, false}, {"2 entries", 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage image;
        SetScreen(image, 4, 1);
        AddFrame(image, {0, 0, 4, 1, {0, 1, 1, 0}, Ramp(c.Entries), true, 1, 10});
        // Pixels 1 and 3 show what the frame below shows there.
        TGIFSubImage* top = AddFrame(image, {0, 0, 4, 1, {1, 1, 0, 0}, Ramp(c.Entries)});
        // Merging runs alone here. Cropping would cut the frame and compacting would renumber its
        // pixels, so the values below are exactly those that merging wrote.
        image.Optimize(optMergeFrames, redNone);
        if (!c.Merged) {
            EXPECT_EQ(PixelsOf(*top), (std::vector<uint8_t>{1, 1, 0, 0}));
            EXPECT_FALSE(top->Transparent);
            // A merge that is given up must leave no trace, so not even an unused control
            // extension may appear.
            EXPECT_EQ(top->ControlExtension, nullptr);
            continue;
        }
        // The new entry goes behind the old ones, so its index is the old count. With 2 entries it
        // is 2, and {1, 1, 0, 0} over {0, 1, 1, 0} becomes {1, 2, 0, 2}. The count of 256, which
        // would not fit the byte, has already left the loop above.
        const uint8_t t = static_cast<uint8_t>(c.Entries);
        EXPECT_EQ(top->LocalColorMap->EntryCount, c.Entries + 1);
        EXPECT_EQ(top->LocalColorMap->ColorAt(t), vcl::clBlack);
        EXPECT_EQ(PixelsOf(*top), (std::vector<uint8_t>{1, t, 0, t}));
        // The frame was added without a control extension, so merging had to create the one that
        // holds the index.
        ASSERT_NE(top->ControlExtension, nullptr);
        EXPECT_TRUE(top->Transparent);
        EXPECT_EQ(top->ControlExtension->GetTransparentIndex(), t);
    }
}

// Frames on the global table share a transparent colour only when the merged
// frame does not show that index itself.
TEST(GIFOptimize, TransparentIndexOfAnotherFrame) {
    struct Case {
        const char* Name;
        std::vector<uint8_t> Top;  // the merged frame; its pixel 0 repeats the frame below
        int Index;                 // the transparent index it gets
        int GlobalEntries;         // afterwards
    };
    // In both cases only pixel 0 repeats the frame below, where it is 1 as well. {1, 2, 0} does
    // not contain 3, so it can take over that index and the table keeps 4 entries. {1, 3, 0} shows
    // 3 as a colour, and sharing it would make pixel 1 vanish, so entry 4 is added.
    const Case cases[] = {
        {"index not shown: shared", {1, 2, 0}, 3, 4},
        {"index shown: a new entry", {1, 3, 0}, 4, 5},
    };
    // Through the optimiser, which looks the indices up in a table of them,
    // and on its own, which looks through the frames.
    for (const bool optimizer : {true, false})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Name);
            SCOPED_TRACE(optimizer);
            TGIFImage image;
            SetScreen(image, 3, 1, Ramp(4));
            // Other frames on the global table with transparent index 3 (and 1,
            // which the merged frame shows, first).
            AddFrame(image, {0, 0, 3, 1, {0, 0, 0}, {}, true, 1, 10, 1});
            AddFrame(image, {0, 0, 3, 1, {3, 3, 3}, {}, true, 1, 10, 3});
            TGIFSubImage* below = AddFrame(image, {0, 0, 3, 1, {1, 0, 2}, {}, true, 1, 10});
            TGIFSubImage* top = AddFrame(image, {0, 0, 3, 1, c.Top});
            // Only the repeating pixel may change; the other two differ from the frame below and
            // must keep their values.
            std::vector<uint8_t> expected = c.Top;
            expected[0] = static_cast<uint8_t>(c.Index);
            if (optimizer)
                image.Optimize(optMergeFrames, redNone);
            else
                top->MergeInto(below);
            EXPECT_EQ(PixelsOf(*top), expected);
            ASSERT_TRUE(top->Transparent);
            EXPECT_EQ(top->ControlExtension->GetTransparentIndex(), c.Index);
            EXPECT_EQ(image.GlobalColorMap()->EntryCount, c.GlobalEntries);
        }
}

// Values past a table show no colour of it: they are never merged, and a
// frame holding one gets no new entry that would take over their value.
TEST(GIFOptimize, PixelsPastTheTable) {
    struct Case {
        const char* Name;
        std::vector<uint8_t> Below, Top;
        int BelowEntries, TopEntries;
        std::vector<uint8_t> After;
    };
    // With 2 entries the next free index is 2. In the first case only pixel 1 is merged, giving
    // {0, 2}, as 200 below has no colour to compare with. In the others pixel 1 may repeat the
    // frame below too, but the top frame holds a value of 2 or more itself, so it gets no new
    // entry and stays whole. Equal values past the table do not count as equal colours.
    const Case cases[] = {
        {"below past its table", {200, 1}, {0, 1}, 2, 2, {0, 2}},
        {"top past its table", {1, 1}, {200, 1}, 2, 2, {200, 1}},
        {"top holds the next entry's value", {1, 1}, {2, 1}, 2, 2, {2, 1}},
        {"both past the same value", {255, 0}, {255, 0}, 2, 2, {255, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage image;
        SetScreen(image, 2, 1);
        AddFrame(image, {0, 0, 2, 1, c.Below, Ramp(c.BelowEntries), true, 1, 10});
        TGIFSubImage* top = AddFrame(image, {0, 0, 2, 1, c.Top, Ramp(c.TopEntries)});
        image.Optimize(optMergeFrames, redNone);
        EXPECT_EQ(PixelsOf(*top), c.After);
    }
}

TEST(GIFOptimize, CroppedAwayFrameGivesItsDelayToTheOneBefore) {
    struct Case {
        const char* Name;
        bool BeforeControl, BeforeTransparent;
        int DelayAfter;  // of the frame before
    };
    // The frame that goes has a delay of 20. A frame with 10 of its own ends at 10 + 20 = 30, and
    // one without a control extension at 0 + 20 = 20.
    const Case cases[] = {
        {"before transparent", true, true, 30},
        {"before opaque with a control extension", true, false, 30},
        // It gets one to keep the time in.
        {"before without a control extension", false, false, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage image;
        SetScreen(image, 2, 1);
        AddFrame(
            image,
            {0, 0, 2, 1, {0, 1}, Ramp(2), c.BeforeControl, 0, c.BeforeControl ? 10 : 0, c.BeforeTransparent ? 0 : -1});
        // Both pixels are 1, the transparent index, so the frame shows nothing and its time is the
        // only thing worth keeping.
        AddFrame(image, {0, 0, 2, 1, {1, 1}, Ramp(2), true, 1, 20, 1});
        image.Optimize(optCropFrames, redNone);
        ASSERT_EQ(image.Frames->ItemCount(), 1);
        TGIFGraphicControlExtension* gce = FrameNo(image, 0)->ControlExtension;
        // A missing extension becomes -1, which no case expects, so it is reported as a failed
        // comparison instead of crashing the test.
        EXPECT_EQ(gce ? gce->DelayTime() : -1, c.DelayAfter);
    }
}

// A frame of transparent pixels only still shows the screen as the frame
// before it left it, and one restoring the background clears its whole
// rectangle: such frames stay as they are.
TEST(GIFOptimize, WhichTransparentFramesAreCropped) {
    struct Case {
        const char* Name;
        bool First;                   // the transparent frame is the first
        // Where First is set the opaque frame comes second, and this is still its disposal.
        int BeforeDisposal;           // of the opaque frame before it
        int Disposal;                 // its own
        std::vector<uint8_t> Pixels;  // transparent index 0
        int FramesAfter, WidthAfter;  // of the image; of the transparent frame when it stays
    };
    // A frame that shows nothing can go only if the one before stays on the screen: after disposal
    // 2 or 3 the screen has changed, and that changed picture is what the frame shows. {0, 1, 0}
    // with disposal 3 shrinks to its middle pixel, width 1, because only that pixel was painted
    // and needs undoing. With disposal 2 the full width of 3 is cleared, so it stays 3 wide.
    const Case cases[] = {
        {"nothing shown, the one before stays", false, 1, 1, {0, 0, 0}, 1, 0},
        {"nothing shown, the one before is cleared", false, 2, 1, {0, 0, 0}, 2, 3},
        {"nothing shown, the one before is undone", false, 3, 1, {0, 0, 0}, 2, 3},
        {"nothing shown, first frame", true, 0, 1, {0, 0, 0}, 2, 3},
        {"restores the background", false, 1, 2, {0, 1, 0}, 2, 3},
        {"restores the background, nothing shown", false, 1, 2, {0, 0, 0}, 2, 3},
        {"restores what was before", false, 1, 3, {0, 1, 0}, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage image;
        SetScreen(image, 3, 1);
        const FramePlan opaque{0, 0, 3, 1, {1, 1, 1}, Ramp(2), true, c.BeforeDisposal, 10};
        const FramePlan clear{0, 0, 3, 1, c.Pixels, Ramp(2), true, c.Disposal, 10, 0};
        if (!c.First) AddFrame(image, opaque);
        AddFrame(image, clear);
        if (c.First) AddFrame(image, opaque);
        image.Optimize(optCropFrames, redNone);
        ASSERT_EQ(image.Frames->ItemCount(), c.FramesAfter);
        if (c.FramesAfter == 2) {
            // WidthAfter is read only when both frames are left; the case that loses its
            // transparent frame has a 0 there.
            EXPECT_EQ(FrameNo(image, c.First ? 0 : 1)->Width(), c.WidthAfter);
        }
    }
}

TEST(GIFOptimize, CleanupRemovesBlocksThatChangeNothing) {
    struct Case {
        const char* Name;
        int Frames;
        int Delay, Disposal;
        bool LoopOnFirst, ControlOnFirst;
    };
    // The last two columns are for frame 0 only. What later frames keep follows from their delay
    // and disposal and is worked out in the loop at the end.
    const Case cases[] = {
        {"animation keeps its loop and delays", 2, 10, 0, true, true},
        {"animation without delays", 2, 0, 1, true, false},
        // The second frame paints over all of the first: its disposal is needless.
        {"animation, background restored", 2, 0, 2, true, false},
        {"single frame", 1, 10, 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage image;
        SetScreen(image, 2, 1);
        for (int k = 0; k < c.Frames; ++k) {
            TGIFSubImage* f = AddFrame(image, {0, 0, 2, 1, {0, uint8_t(k % 2)}, Ramp(2), true, c.Disposal, c.Delay});
            // With the control extension from AddFrame each frame now has four blocks. The loop
            // block goes on every frame although only the one on the first frame may survive.
            auto* loop = new TGIFAppExtNSLoop(f);
            f->Extensions->AddItem(loop);
            auto* comment = new TGIFCommentExtension(f);
            comment->CommentLines->Add("made by a test");
            f->Extensions->AddItem(comment);
            f->Extensions->AddItem(new TGIFUnknownAppExtension(f));
        }
        image.Optimize(optCleanup, redNone);
        ASSERT_EQ(image.Frames->ItemCount(), c.Frames);
        for (int k = 0; k < c.Frames; ++k) {
            TGIFSubImage* f = FrameNo(image, k);
            const bool loop = k == 0 && c.LoopOnFirst;
            // A later frame keeps its control extension when there is a delay or a disposal of 2
            // or 3. In the third case frame 0 loses its extension because frame 1 covers it, while
            // frame 1 has no frame after it and keeps disposal 2.
            const bool control = k == 0 ? c.ControlOnFirst : c.Delay != 0 || c.Disposal >= 2;
            // The sum leaves no room for the comment or the unknown block. In the first case it is
            // 2 for frame 0, loop and control, and 1 for frame 1.
            EXPECT_EQ(f->Extensions->ItemCount(), int(loop) + int(control)) << "frame " << k;
            EXPECT_EQ(f->ControlExtension != nullptr, control) << "frame " << k;
            if (loop) {
                // AddFrame put the control extension in first, so in the original order the loop
                // block comes last, whether or not the control extension is still there.
                EXPECT_NE(dynamic_cast<TGIFAppExtNSLoop*>(f->Extensions->ItemAt(f->Extensions->ItemCount() - 1)),
                          nullptr);
            }
        }
    }
}

TEST(GIFOptimize, EmptyFramesWithoutExtensionsAreRemoved) {
    TGIFImage image;
    SetScreen(image, 2, 1);
    AddFrame(image, {0, 0, 2, 1, {0, 1}, Ramp(2)});
    AddFrame(image, {});
    TGIFSubImage* keep = AddFrame(image, {});
    keep->Extensions->AddItem(new TGIFAppExtNSLoop(keep));  // not the first frame: removed too
    AddFrame(image, {0, 0, 2, 1, {1, 1}, Ramp(2)});
    image.Optimize(optCleanup, redNone);
    ASSERT_EQ(image.Frames->ItemCount(), 2);
    // Number 1 is now the frame that was added fourth, so both empty frames between the two
    // pictures are gone and the pictures are still in order.
    EXPECT_EQ(PixelsOf(*FrameNo(image, 1)), (std::vector<uint8_t>{1, 1}));
}

TEST(GIFOptimize, UnusedGlobalTableBecomesEmpty) {
    TGIFImage image;
    SetScreen(image, 2, 1, Ramp(5));
    AddFrame(image, {0, 0, 2, 1, {0, 1}, Ramp(2)});
    AddFrame(image, {0, 0, 2, 1, {1, 1}, Ramp(3)});
    image.Optimize(optCompactColorMaps, redNone);
    // Both frames have tables of their own, so none of the five global colours is in use and the
    // whole table can go.
    EXPECT_EQ(image.GlobalColorMap()->EntryCount, 0);
    // Both pixels are 1, so one colour of the three is left.
    EXPECT_EQ(FrameNo(image, 1)->LocalColorMap->EntryCount, 1);
}

TEST(GIFOptimize, CustomReductionIsRefusedWithoutCleanup) {
    struct Case {
        TOptimizeOptions Options;
        TReductionMethod Method;
        bool Raises;
    };
    // The refusal takes all three together: colours are to be reduced, the method is redCustom,
    // and cleanup is off. Changing any one of them lets the call through, as the last three cases
    // show.
    const Case cases[] = {
        {optReduceColors, redCustom, true},
        {optReduceColors | optCompactColorMaps, redCustom, true},
        {optReduceColors | optCleanup, redCustom, false},
        {optReduceColors, redOptimal, false},
        {optCompactColorMaps, redCustom, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Options));
        TGIFImage image;
        SetScreen(image, 2, 1);
        AddFrame(image, {0, 0, 2, 1, {1, 1}, Ramp(3)});
        std::vector<int> ends;
        image.OnProgress = [&](const void*, TProgressStage stage, uint8_t percent, bool, const vcl::TRect&,
                               const std::string&) {
            if (stage == psEnding) ends.push_back(percent);
        };
        EXPECT_EQ(GIFErrorOf([&] { image.Optimize(c.Options, c.Method); }), c.Raises ? "Invalid reduction method" : "");
        // The end is reported once either way, with 0 percent after a refusal and 100 after a full
        // run, so a progress display is closed even when Optimize raises.
        EXPECT_EQ(ends, std::vector<int>{c.Raises ? 0 : 100});
        // The steps before the refusal have run.
        if (c.Options & optCompactColorMaps) {
            // Only one of three colours is used. A table of one entry after the refusal shows that
            // compacting came first and is not rolled back.
            EXPECT_EQ(FrameNo(image, 0)->LocalColorMap->EntryCount, 1);
        }
    }
}

TEST(GIFOptimize, WriteDataOptimisesOnlyWhenSwitchedOn) {
    auto make = [](TGIFImage& image) {
        SetScreen(image, 3, 1);
        AddFrame(image, {0, 0, 3, 1, {0, 1, 2}, Ramp(3), true, 1, 10});
        // The first two pixels repeat the frame before, so optimising has something to remove and
        // the optimised file cannot equal the plain one.
        AddFrame(image, {0, 0, 3, 1, {0, 1, 1}, Ramp(3), true, 1, 10});
    };
    struct Case {
        bool Switch;
    };
    for (const Case c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.Switch);
        TGIFImage image, plain, expected;
        make(image);
        make(plain);
        make(expected);
        // Fixes which settings the switch stands for: the write must give the same bytes as an
        // explicit call with these arguments.
        if (c.Switch) expected.Optimize(AllOptimizeOptions, redNone);
        // The switch is process-wide: off again whatever happens.
        struct TSwitch {
            explicit TSwitch(bool On) { OptimizeBeforeWrite = On; }
            ~TSwitch() { OptimizeBeforeWrite = false; }
        };
        vcl::TMemoryStream m;
        {
            // The guard lives only in this block, so the files for the comparisons below are
            // written with the switch off again.
            TSwitch on(c.Switch);
            image.WriteData(m);
        }
        EXPECT_EQ(m.Bytes(), Save(expected));
        // Guards the check above against passing for nothing: the bytes must differ from the plain
        // file exactly when the switch was on.
        EXPECT_EQ(m.Bytes() != Save(plain), c.Switch);
    }
}

// Animations whose every step has something to do, each checked against
// ImageMagick's composition of the original.
TEST(GIFOptimize, ShowsWhatTheOriginalShows) {
    // An assertion, not a skip: on a machine without ImageMagick the test fails instead of passing
    // without having compared anything.
    ASSERT_TRUE(testfiles::HavePeer("convert-im6.q16"));
    testfiles::TTempFolder folder("pl-optimize");
    const std::vector<vcl::TColor> colors = {vcl::RGB(200, 0, 0), vcl::RGB(0, 160, 0), vcl::RGB(0, 0, 220),
                                             vcl::RGB(250, 250, 0)};
    struct Case {
        const char* Name;
        std::vector<FramePlan> Frames;
        bool Global;
    };
    // As rows the picture is 0 1 1, 0 2 2, 3 3 0. It uses all four colours, so on the global table
    // no index is free to serve as transparent and merging has to add or share one.
    const std::vector<uint8_t> quad = {0, 1, 1, 0, 2, 2, 3, 3, 0};
    // In the first case the frames differ in one pixel only, the right one of the middle row. In
    // the last the second frame has other indices, but its table is reversed, so 3 there is colour
    // 0 of the first: both show the same picture, and only comparing colours instead of indices
    // finds that.
    const Case cases[] = {
        {"an opaque frame repeating most of the one below",
         {{0, 0, 3, 3, quad, {}, true, 1, 10}, {0, 0, 3, 3, {0, 1, 1, 0, 2, 3, 3, 3, 0}, {}, true, 1, 10}},
         true},
        {"a frame inside the next, background restored",
         {{1, 1, 1, 1, {2}, {}, true, 2, 10}, {0, 0, 3, 3, quad, {}, true, 1, 10}, {0, 0, 3, 3, quad, {}, true, 1, 10}},
         true},
        {"the next frame inside, background restored",
         {{0, 0, 3, 3, quad, {}, true, 2, 10}, {1, 1, 1, 1, {2}, {}, true, 1, 10}},
         true},
        {"the next frame restores what was before it",
         {{0, 0, 3, 3, quad, {}, true, 1, 10},
          {1, 1, 1, 1, {3}, {}, true, 2, 10},
          {0, 0, 3, 3, quad, {}, true, 3, 10},
          {2, 2, 1, 1, {1}, {}, true, 1, 10}},
         true},
        {"a frame the same as the one before",
         {{0, 0, 3, 3, quad, {}, true, 1, 10}, {0, 0, 3, 3, quad, {}, true, 1, 20}},
         true},
        {"transparent frame with an opaque predecessor",
         {{0, 0, 3, 3, quad, {}, true, 1, 10}, {0, 0, 3, 3, Filled(9, 3), {}, true, 1, 25, 3}},
         true},
        {"a transparent frame of transparent pixels that restores the background",
         {{0, 0, 3, 3, quad, {}, true, 1, 10},
          {0, 0, 3, 3, Filled(9, 3), {}, true, 2, 25, 3},
          {1, 1, 1, 1, {1}, {}, true, 1, 10}},
         true},
        {"a shared transparent index the merged frame shows",
         {{0, 0, 3, 3, {3, 3, 3, 3, 0, 3, 3, 3, 3}, {}, true, 1, 10, 3},
          {0, 0, 3, 3, quad, {}, true, 1, 10},
          {0, 0, 3, 3, {0, 1, 3, 0, 2, 2, 3, 3, 1}, {}, true, 1, 10}},
         true},
        {"local tables in other orders",
         {{0, 0, 3, 3, quad, colors, true, 1, 10},
          {0, 0, 3, 3, {3, 2, 2, 3, 1, 1, 0, 0, 3}, {colors[3], colors[2], colors[1], colors[0]}, true, 1, 10}},
         false},
    };
    size_t before = 0, after = 0;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The running number gives each case file names of its own in the shared folder.
        ExpectSameShowing(
            [&](TGIFImage& image) {
                SetScreen(image, 3, 3, c.Global ? colors : std::vector<vcl::TColor>{});
                for (const FramePlan& f : c.Frames) AddFrame(image, f);
            },
            AllOptimizeOptions, folder.Path(), "case" + std::to_string(n++), &before, &after);
    }
    // The totals over the cases are compared, not each case, since a single small file may gain
    // more from a new entry or extension than it saves.
    EXPECT_LT(after, before);
}

// Random animations: frames anywhere on the screen, every disposal, some
// transparent, on the global table or tables of their own in any order.
TEST(GIFOptimize, RandomAnimationsShowWhatTheOriginalShows) {
    ASSERT_TRUE(testfiles::HavePeer("convert-im6.q16"));
    testfiles::TTempFolder folder("pl-optimize");
    // The last colour repeats the first, so two different indices can show the same colour and the
    // optimiser must treat them alike.
    const std::vector<vcl::TColor> base = {vcl::RGB(200, 0, 0), vcl::RGB(0, 160, 0), vcl::RGB(0, 0, 220),
                                           vcl::RGB(250, 250, 0), vcl::RGB(200, 0, 0)};
    // The seed is fixed, so a round that fails will fail again on the same build. Each value takes
    // the next draw, so adding or moving a call to below changes the animations that follow.
    std::mt19937 rng(17);
    // Gives 0 to n - 1; n must be at least 1.
    auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const int W = 9, H = 7;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::vector<FramePlan> frames;
        const int count = 2 + below(6);
        for (int k = 0; k < count; ++k) {
            FramePlan f;
            f.Left = below(W);
            f.Top = below(H);
            // Keeps the frame on the screen and at least one pixel wide: with Left 8 of 9 only
            // width 1 is possible, with Left 0 anything from 1 to 9.
            f.Width = 1 + below(W - f.Left);
            f.Height = 1 + below(H - f.Top);
            if (below(2)) {
                f.Local = base;
                std::shuffle(f.Local.begin(), f.Local.end(), rng);
                // Tables with room for one more entry and without.
                if (below(4) == 0) f.Local.resize(255 + static_cast<size_t>(below(2)), base[0]);
            }
            // The transparent index may be any entry of the table the frame uses, so it is often
            // one that no pixel has, which gives the cleanup something to clear.
            const int entries = f.Local.empty() ? int(base.size()) : int(f.Local.size());
            f.Control = below(4) != 0;
            if (f.Control) {
                f.Disposal = below(4);
                f.Delay = 5 * below(3);
                if (below(2)) f.TransparentIndex = below(entries);
            }
            // The values are 0 to 2 at most and so lie inside even the shortest table of five.
            const int shades = 1 + below(3);  // few colours, so that frames repeat each other
            // About one in six of the frames with a transparent index shows nothing at all, so
            // that dropping such frames is tried after each kind of disposal.
            const bool clear = f.TransparentIndex >= 0 && below(6) == 0;
            for (int i = 0; i < f.Width * f.Height; ++i)
                f.Pixels.push_back(static_cast<uint8_t>(clear ? f.TransparentIndex : below(shades)));
            frames.push_back(std::move(f));
        }
        SCOPED_TRACE(Describe(frames));
        ExpectSameShowing(
            [&](TGIFImage& image) {
                SetScreen(image, W, H, base);
                for (const FramePlan& f : frames) AddFrame(image, f);
            },
            AllOptimizeOptions, folder.Path(), "random" + std::to_string(round));
    }
}

// A file read back: its frames are decoded, so the optimiser may drop the
// frame that shows nothing new, but what the file shows stays.
TEST(GIFOptimize, AFileReadAndOptimisedShowsWhatItShowed) {
    ASSERT_TRUE(testfiles::HavePeer("convert-im6.q16"));
    testfiles::TTempFolder folder("pl-optimize");
    const std::string path = folder.Path() + "/made.gif";
    ASSERT_TRUE(testfiles::Run({"convert-im6.q16", "-size", "6x4", "-delay", "10", "xc:red", "xc:blue", "-size", "3x2",
                                "xc:none", "-loop", "0", path}));
    TGIFImage image;
    image.LoadFromFile(path);
    // Shows that the file really has three frames, so that the 2 after optimising means a frame
    // was dropped.
    ASSERT_EQ(image.Frames->ItemCount(), 3);
    image.Optimize(AllOptimizeOptions, redNone);
    EXPECT_EQ(image.Frames->ItemCount(), 2);  // the transparent 3 x 2 frame changes nothing
    const std::vector<Shown> before = Showing(testfiles::ReadBytes(path), folder.Path(), "before");
    const std::vector<Shown> after = Showing(Save(image), folder.Path(), "after");
    // The lists can be equal with a frame fewer only because they hold what is seen on the screen,
    // and the dropped frame added nothing to see.
    EXPECT_EQ(before, after);
}

// Animations made by ImageMagick and gifsicle, read, optimised and written
// again, show what the files themselves show.
TEST(GIFOptimize, RealFilesShowWhatTheyShowed) {
    ASSERT_TRUE(testfiles::HavePeer("convert-im6.q16"));
    ASSERT_TRUE(testfiles::HavePeer("gifsicle"));
    testfiles::TTempFolder folder("pl-optimize");
    const std::string d = folder.Path() + "/";
    // Whole frames that change a little from one to the next, as a simple
    // animation tool writes them.
    std::vector<std::string> frames = {"convert-im6.q16", "-delay", "12"};
    // Box k spans x from 3 + 4k to 10 + 4k, that is 3 to 10 at first and 19 to 26 at the end,
    // within the 40 pixels of the canvas. Neighbouring boxes overlap and alternate between red and
    // blue.
    for (int k = 0; k < 5; ++k) {
        const std::string box = std::to_string(3 + 4 * k) + ",4 " + std::to_string(10 + 4 * k) + ",14";
        for (const std::string& a :
             {std::string("-size"), std::string("40x24"), std::string("xc:white"), std::string("-fill"),
              std::string(k % 2 ? "blue" : "red"), std::string("-draw"), "rectangle " + box})
            frames.push_back(a);
    }
    // The output file has to be the last argument. It is written before the cases run because each
    // of their commands reads it.
    frames.insert(frames.end(), {"-loop", "0", d + "whole.gif"});
    ASSERT_TRUE(testfiles::Run(frames));
    struct Case {
        const char* Name;
        std::vector<std::string> Make;  // the command that writes the file
    };
    const Case cases[] = {
        {"whole frames", {}},
        {"gifsicle, optimised", {"gifsicle", "-O2", d + "whole.gif", "-o", d + "gifsicle-O2.gif"}},
        {"gifsicle, background restored",
         {"gifsicle", "--disposal", "background", d + "whole.gif", "-o", d + "gifsicle-background.gif"}},
        {"gifsicle, previous restored",
         {"gifsicle", "--disposal", "previous", d + "whole.gif", "-o", d + "gifsicle-previous.gif"}},
        {"ImageMagick, transparent frames",
         {"convert-im6.q16", d + "whole.gif", "-layers", "OptimizeTransparency", d + "im-transparent.gif"}},
        {"ImageMagick, interlaced", {"convert-im6.q16", d + "whole.gif", "-interlace", "GIF", d + "im-interlaced.gif"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Takes the output path from the end of the command, so a new case must also name its file
        // last. The case without a command uses whole.gif itself.
        const std::string path = c.Make.empty() ? d + "whole.gif" : c.Make.back();
        if (!c.Make.empty()) {
            ASSERT_TRUE(testfiles::Run(c.Make));
        }
        TGIFImage image;
        image.LoadFromFile(path);
        image.Optimize(AllOptimizeOptions, redNone);
        const std::vector<Shown> before =
            Showing(testfiles::ReadBytes(path), folder.Path(), "file" + std::to_string(n));
        const std::vector<Shown> after = Showing(Save(image), folder.Path(), "optimised" + std::to_string(n));
        // Raised only after both calls, so the two lists of a case are made under the same number
        // and no case reuses the names of another.
        ++n;
        EXPECT_EQ(before, after);
    }
}
