// Pixel values and transparent indices past their colour table, as gifsicle
// writes them for a full table (two colours and a transparent one under code
// size 2): such files are written again with the same pixels, and the
// optimiser leaves them showing what they showed.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "GIFFrame.h"
#include "GIFImage.h"
#include "TestFiles.h"
#include "TestProcess.h"
#include "support/frame_support.h"
#include "support/showing_support.h"

using namespace frametest;
using showing::Showing;
using showing::Shown;

namespace {

std::vector<std::vector<uint8_t>> GiflibFrames(const std::vector<uint8_t>& Gif) {
    const testfiles::TGiflibFrames read = testfiles::SlurpWithGiflib(Gif);
    EXPECT_TRUE(read.Slurped) << read.Error;
    std::vector<std::vector<uint8_t>> frames;
    for (const auto& f : read.Frames) frames.push_back(f.Pixels);
    return frames;
}

// Animations as gifsicle's strongest optimisation writes them, from frames
// ImageMagick draws over a fine black and white pattern, whose unchanged
// pixels gifsicle makes transparent: in two colours (a full table of two,
// transparent index 2) or four (transparent index 4). White, entry 1 or 3,
// is the colour most used, so that sorting the table by use moves it.
struct TGifsicleCase {
    const char* Name;
    std::vector<std::string> Frames;  // ImageMagick drawing of each frame
};
const TGifsicleCase GifsicleCases[] = {
    {"two colours",
     {"-fill white -draw rectangle_2,2_22,22 -fill black -draw rectangle_48,30_54,36",
      "-fill white -draw rectangle_5,2_25,22 -fill black -draw rectangle_45,30_51,36",
      "-fill white -draw rectangle_8,2_28,22 -fill black -draw rectangle_42,30_48,36"}},
    {"four colours",
     {"-fill white -draw rectangle_2,2_22,22 -fill red -draw rectangle_48,30_54,36 -fill blue -draw "
      "rectangle_40,2_45,6",
      "-fill white -draw rectangle_5,2_25,22 -fill red -draw rectangle_45,30_51,36 -fill blue -draw "
      "rectangle_40,3_45,7",
      "-fill white -draw rectangle_8,2_28,22 -fill red -draw rectangle_42,30_48,36 -fill blue -draw "
      "rectangle_40,4_45,8"}},
};

// The words of Drawing, "_" standing for a space inside one argument.
std::vector<std::string> Words(const std::string& Drawing) {
    std::vector<std::string> words;
    std::istringstream in(Drawing);
    for (std::string w; in >> w;) {
        for (char& c : w)
            if (c == '_') c = ' ';
        words.push_back(w);
    }
    return words;
}

std::string MakeWithGifsicle(const TGifsicleCase& C, const std::string& Folder) {
    std::vector<std::string> assemble = {"gifsicle", "-O3", "--delay", "10", "--loopcount=forever"};
    for (size_t i = 0; i < C.Frames.size(); ++i) {
        const std::string frame = Folder + "frame" + std::to_string(i) + ".gif";
        std::vector<std::string> draw = {"convert-im6.q16", "-size", "60x40", "pattern:gray50"};
        for (const std::string& w : Words(C.Frames[i])) draw.push_back(w);
        draw.push_back(frame);
        EXPECT_TRUE(testfiles::Run(draw));
        assemble.push_back(frame);
    }
    const std::string path = Folder + "gifsicle-O3.gif";
    assemble.insert(assemble.end(), {"-o", path});
    EXPECT_TRUE(testfiles::Run(assemble));
    return path;
}

// Whether some frame has a transparent index its table has no entry for.
bool TransparentPastTable(TGIFImage& Image) {
    for (int i = 0; i < Image.Frames->ItemCount(); ++i) {
        TGIFSubImage* f = Image.Frames->Frame(i);
        if (f->Transparent && f->ControlExtension->GetTransparentIndex() >= f->ActiveColorMap()->EntryCount)
            return true;
    }
    return false;
}

void ExpectSame(const std::vector<Shown>& Before, const std::vector<Shown>& After, const std::string& What) {
    ASSERT_EQ(Before.size(), After.size()) << What;
    for (size_t i = 0; i < Before.size(); ++i) {
        int wrong = 0;
        for (size_t p = 0; p < Before[i].Rgba.size() && p < After[i].Rgba.size(); p += 4)
            wrong += !std::equal(Before[i].Rgba.begin() + long(p), Before[i].Rgba.begin() + long(p + 4),
                                 After[i].Rgba.begin() + long(p));
        EXPECT_EQ(wrong, 0) << What << ": pixels that differ in showing " << i;
        EXPECT_EQ(Before[i].Delay, After[i].Delay) << What << ": showing " << i;
    }
}

}  // namespace

// Each frame holds a value its table has no entry for; it is written as it
// is, with a code size that holds it, and read back alike by giflib and by
// our reader. ImageMagick reads the file too.
TEST(GIFPastTable, FramesWithValuesPastTheirTableAreWrittenAsTheyAre) {
    ASSERT_TRUE(testfiles::HavePeer("convert-im6.q16"));
    testfiles::TTempFolder folder("pl-pasttable");
    struct Case {
        const char* Name;
        int LocalEntries, GlobalEntries;  // 0: no such table
        std::vector<uint8_t> Pixels;      // 4 x 1
        bool Interlaced;
    };
    const Case cases[] = {
        {"three entries, value 3", 3, 0, {0, 1, 3, 2}, false},
        {"two entries, values 2 and 3 under code size 2", 2, 0, {2, 0, 3, 1}, false},
        {"three entries, value 9 needs code size 4", 3, 0, {9, 1, 0, 2}, false},
        {"a global table of two, value 200", 0, 2, {1, 200, 0, 1}, false},
        {"no table at all", 0, 0, {5, 0, 0, 1}, false},
        {"interlaced", 2, 0, {3, 3, 0, 1}, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        for (TGIFEncoding encoding : {encLZW, encRunLength}) {
            SCOPED_TRACE(std::string(c.Name) + (encoding == encLZW ? ", LZW" : ", run-length"));
            TGIFImage image;
            image.Encoding = encoding;
            for (int i = 0; i < c.GlobalEntries; ++i) image.GlobalColorMap()->AppendColor(vcl::RGB(uint8_t(i), 9, 9));
            auto* frame = new TGIFSubImage(&image);
            frame->SetBoundsRect(0, 0, 4, 1);
            for (int i = 0; i < c.LocalEntries; ++i) frame->LocalColorMap->AppendColor(vcl::RGB(9, uint8_t(i), 9));
            std::copy(c.Pixels.begin(), c.Pixels.end(), frame->Pixels.get());
            if (c.Interlaced) frame->Descriptor[9] |= 0x40;
            image.Add(frame);
            std::vector<uint8_t> gif;
            ASSERT_NO_THROW(gif = Save(image));
            EXPECT_EQ(GiflibFrames(gif), std::vector<std::vector<uint8_t>>{c.Pixels});
            TGIFImage again;
            Load(again, gif);
            EXPECT_EQ(FramePixels(again), std::vector<std::vector<uint8_t>>{c.Pixels});
            const std::string path = folder.Path() + "case" + std::to_string(n++) + ".gif";
            testfiles::WriteBytes(path, gif);
            EXPECT_EQ(testfiles::RunForOutput({"convert-im6.q16", path, "-format", "%w %h", "info:"}), "4 1");
        }
    }
}

// gifsicle's files with such indices, read and written again unchanged, hold
// the same pixels and show the same frames.
TEST(GIFPastTable, GifsicleFilesAreWrittenAgainWithTheSamePixels) {
    ASSERT_TRUE(testfiles::HavePeer("gifsicle"));
    ASSERT_TRUE(testfiles::HavePeer("convert-im6.q16"));
    for (const TGifsicleCase& c : GifsicleCases) {
        SCOPED_TRACE(c.Name);
        testfiles::TTempFolder folder("pl-pasttable");
        const std::string path = MakeWithGifsicle(c, folder.Path());
        const std::vector<uint8_t> original = testfiles::ReadBytes(path);
        TGIFImage image;
        image.LoadFromFile(path);
        ASSERT_TRUE(TransparentPastTable(image)) << "the fixture has no index past its table";
        std::vector<uint8_t> written;
        ASSERT_NO_THROW(written = Save(image));
        EXPECT_EQ(GiflibFrames(written), GiflibFrames(original));
        ExpectSame(Showing(original, folder.Path(), "original"), Showing(written, folder.Path(), "written"), c.Name);
    }
}

// A transparent index past the table keeps its value when the table is
// sorted by use: the most used colour, now entry 0, stays opaque.
TEST(GIFPastTable, CompactionKeepsATransparentIndexPastTheTable) {
    ASSERT_TRUE(testfiles::HavePeer("convert-im6.q16"));
    testfiles::TTempFolder folder("pl-pasttable");
    auto make = [](TGIFImage& Image, bool Local) {
        const std::vector<vcl::TColor> colors = {vcl::RGB(200, 0, 0), vcl::RGB(0, 0, 200)};
        for (vcl::TColor c : colors)
            if (!Local) Image.GlobalColorMap()->AppendColor(c);
        auto* frame = new TGIFSubImage(&Image);
        frame->SetBoundsRect(0, 0, 3, 1);
        for (vcl::TColor c : colors)
            if (Local) frame->LocalColorMap->AppendColor(c);
        const uint8_t pixels[] = {1, 1, 2};  // entry 1 the most used, 2 the transparent one
        std::copy(pixels, pixels + 3, frame->Pixels.get());
        Image.Add(frame);
        auto* control = new TGIFGraphicControlExtension(frame);
        frame->Extensions->AddItem(control);
        control->SetTransparentFlag(true);
        control->ControlBlock[4] = 2;  // as a file gives it: the setter keeps to the table
    };
    for (bool local : {false, true}) {
        SCOPED_TRACE(local ? "local table" : "global table");
        TGIFImage original, compacted;
        make(original, local);
        make(compacted, local);
        compacted.Optimize(optCompactColorMaps, redNone);
        TGIFSubImage* frame = compacted.Frames->Frame(0);
        EXPECT_EQ(PixelsOf(*frame), (std::vector<uint8_t>{0, 0, 2}));
        EXPECT_EQ(frame->ControlExtension->GetTransparentIndex(), 2);
        const std::string name = local ? "local" : "global";
        ExpectSame(Showing(Save(original), folder.Path(), name + "-original"),
                   Showing(Save(compacted), folder.Path(), name + "-compacted"), name);
    }
}

// gifsicle's optimised animations, optimised once more here, show what they
// showed, frame by frame, as ImageMagick composes them.
TEST(GIFPastTable, OptimisedGifsicleAnimationsShowWhatTheyShowed) {
    ASSERT_TRUE(testfiles::HavePeer("gifsicle"));
    ASSERT_TRUE(testfiles::HavePeer("convert-im6.q16"));
    for (const TGifsicleCase& c : GifsicleCases) {
        for (TOptimizeOptions options : {TOptimizeOptions(optCompactColorMaps), AllOptimizeOptions}) {
            SCOPED_TRACE(std::string(c.Name) + " options " + std::to_string(options));
            testfiles::TTempFolder folder("pl-pasttable");
            const std::string path = MakeWithGifsicle(c, folder.Path());
            TGIFImage image;
            image.LoadFromFile(path);
            image.Optimize(options, redNone);
            std::vector<uint8_t> optimised;
            ASSERT_NO_THROW(optimised = Save(image));
            ExpectSame(Showing(testfiles::ReadBytes(path), folder.Path(), "original"),
                       Showing(optimised, folder.Path(), "optimised"), c.Name);
        }
    }
}

// Random animations on a full global table whose transparent frames take the
// index just past it, as gifsicle's do: frames anywhere, every disposal,
// some on tables of their own. Optimised, each shows what it showed.
TEST(GIFPastTable, RandomAnimationsWithIndicesPastTheTableShowWhatTheyShowed) {
    ASSERT_TRUE(testfiles::HavePeer("convert-im6.q16"));
    testfiles::TTempFolder folder("pl-pasttable");
    std::mt19937 rng(4520);
    auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const std::vector<vcl::TColor> palette = {vcl::RGB(200, 0, 0), vcl::RGB(0, 160, 0), vcl::RGB(0, 0, 220),
                                              vcl::RGB(250, 250, 0)};
    const int W = 9, H = 7;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const int globalEntries = below(2) ? 2 : 4;
        const uint32_t seed = rng();
        auto make = [&](TGIFImage& Image) {
            std::mt19937 r(seed);
            auto pick = [&](int n) { return static_cast<int>(r() % static_cast<unsigned>(n)); };
            for (int i = 0; i < globalEntries; ++i) Image.GlobalColorMap()->AppendColor(palette[size_t(i)]);
            Image.SetWidth(W);
            Image.SetHeight(H);
            const int count = 2 + pick(5);
            for (int k = 0; k < count; ++k) {
                auto* frame = new TGIFSubImage(&Image);
                const int left = pick(W), top = pick(H);
                frame->SetBoundsRect(uint16_t(left), uint16_t(top), uint16_t(1 + pick(W - left)),
                                     uint16_t(1 + pick(H - top)));
                int entries = globalEntries;
                if (pick(3) == 0) {
                    entries = 2;
                    frame->LocalColorMap->AppendColor(palette[size_t(pick(4))]);
                    frame->LocalColorMap->AppendColor(palette[size_t(pick(4))]);
                }
                const bool transparent = k > 0 && pick(3) != 0;
                for (int i = 0; i < frame->PixelsSize; ++i)
                    frame->Pixels[size_t(i)] = uint8_t(pick(transparent ? entries + 1 : entries));
                Image.Add(frame);
                auto* control = new TGIFGraphicControlExtension(frame);
                frame->Extensions->AddItem(control);
                control->SetDisposalMethod(uint8_t(pick(4)));
                control->SetDelayTime(uint16_t(5 * (1 + pick(2))));
                if (transparent) {
                    control->SetTransparentFlag(true);
                    control->ControlBlock[4] = uint8_t(entries);  // past the table
                }
            }
        };
        TGIFImage original, optimised;
        make(original);
        make(optimised);
        optimised.Optimize(AllOptimizeOptions, redNone);
        std::vector<uint8_t> written;
        ASSERT_NO_THROW(written = Save(optimised));
        const std::string name = "random" + std::to_string(round);
        ExpectSame(Showing(Save(original), folder.Path(), name + "-original"),
                   Showing(written, folder.Path(), name + "-optimised"), name);
    }
}
