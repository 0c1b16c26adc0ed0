// The GIF image object: lifecycle, frames, copying, sizes, palette, streams.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "GIFFrame.h"
#include "GIFImage.h"
#include "GifPeer.h"
#include "TestFiles.h"

using namespace vcl;

namespace {

std::vector<uint8_t> Bytes(TMemoryStream& s) { return s.Bytes(); }

std::vector<uint8_t> FileBytes(const std::string& path) { return testfiles::ReadBytes(path); }

// A 24-bit page-like picture: white, dark strokes, a colour gradient band.
std::unique_ptr<TBitmap> Page(int w, int h, uint32_t seed = 1) {
    // The generator starts from a fixed seed, so the same size and seed give the same picture on
    // every run.
    auto b = std::make_unique<TBitmap>(w, h, pf24bit);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = b->ScanLine(y);
        for (int x = 0; x < w; ++x) {
            uint8_t* p = row + 3 * x;
            p[0] = p[1] = p[2] = 255;
            // The band lies strictly between a third and half of the height: rows 390 to 583 of
            // 1169, row 3 alone when the height is 8, and none when it is 4. The second channel
            // wraps at 256, so row 390 gives 1170 - 1024 = 146.
            if (y > h / 3 && y < h / 2) {
                p[0] = uint8_t(x * 255 / w);
                p[1] = uint8_t(y * 3);
                p[2] = uint8_t(200 + rng() % 50);
            }
            // Drawn after the band so that strokes also cross it. Cells 3 wide and 5 high repeat
            // along diagonals, every eleventh one dark, and each pixel gets one random grey from 0
            // to 59.
            if ((x / 3 + y / 5) % 11 == 0) p[0] = p[1] = p[2] = uint8_t(rng() % 60);
        }
    }
    return b;
}

struct TNotices {
    std::vector<std::string> messages;
    void Attach(TGIFImage& image) {
        // The handler keeps a pointer to this object, which must therefore stay in place for as
        // long as the image can raise notices.
        image.OnNotice = [this](const void*, uint8_t, const std::string& m) { messages.push_back(m); };
    }
};

// Checks both the type and the exact text. Another kind of exception is not caught here and fails
// the test by itself; a missing one is recorded and the test goes on.
template <class F>
void ExpectGIFError(F f, const char* message) {
    try {
        f();
        ADD_FAILURE() << "no error, expected " << message;
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), message);
    }
}

// Takes size before position, the reverse of SetBoundsRect. The pixels stay at index 0, which is
// black, and the image owns the frame once Add returns.
TGIFSubImage* AddIndexedFrame(TGIFImage& image, int w, int h, int left, int top) {
    auto* f = new TGIFSubImage(&image);
    f->SetBoundsRect(uint16_t(left), uint16_t(top), uint16_t(w), uint16_t(h));
    f->LocalColorMap->AppendColor(RGB(0, 0, 0));
    f->LocalColorMap->AppendColor(RGB(255, 255, 255));
    image.Add(f);
    return f;
}

}  // namespace

TEST(GIFImage, NewImageIsEmpty) {
    TGIFImage image;
    EXPECT_TRUE(image.Empty());
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.Height(), 0);
    // Without frames no version can be named, and saving is refused further down before a single
    // byte reaches the stream.
    EXPECT_EQ(image.VersionNeeded(), verUnknown);
    EXPECT_EQ(image.BitDepth(), 0);
    EXPECT_EQ(image.ColorResolution(), -1);
    EXPECT_EQ(image.ReductionMethod, redWebCube);
    EXPECT_EQ(image.DitherMethod, dthNearest);
    EXPECT_EQ(image.QuantizeBits, 8);
    EXPECT_EQ(image.Encoding, encLZW);
    EXPECT_EQ(image.RenderFlags, 0x060F);
    EXPECT_EQ(image.PainterPriority, 3);
    EXPECT_EQ(image.SpeedPercent, 100);
    EXPECT_EQ(image.BackdropColor, clNone);
    EXPECT_EQ(image.GetBitmap(), nullptr);
    EXPECT_TRUE(image.Equals(&image));
    TGIFImage other;
    // Two images in the same new state still do not count as equal; an image does equal itself.
    EXPECT_FALSE(image.Equals(&other));
    TMemoryStream s;
    ExpectGIFError([&] { image.SaveToStream(s); }, "Unsupported GIF version");
    EXPECT_EQ(s.Size(), 0);
}

TEST(GIFImage, AssignOfAPageBitmap) {
    struct Row {
        int w, h;
        TReductionMethod method;
        TDitherMethod dither;
    } rows[] = {{827, 1169, redWebCube, dthNearest},
                {61, 37, redOptimal, dthFloydSteinberg},
                {40, 30, redBlackWhite, dthBurkes},
                {33, 17, redGray256, dthStucki}};
    for (const Row& r : rows) {
        testfiles::TTempFolder dir("pl-gifimage");
        auto page = Page(r.w, r.h);
        TGIFImage image;
        TNotices notices;
        notices.Attach(image);
        image.ReductionMethod = r.method;
        image.DitherMethod = r.dither;
        image.Assign(page.get());
        ASSERT_EQ(image.Frames->ItemCount(), 1);
        EXPECT_EQ(image.Width(), r.w);
        EXPECT_EQ(image.Height(), r.h);
        EXPECT_TRUE(notices.messages.empty()) << notices.messages.front();
        TMemoryStream s;
        image.SaveToStream(s);
        const auto b = Bytes(s);
        // 13 bytes of header and screen descriptor, 10 of image descriptor and 256 * 3 = 768 of
        // colour table come before the image data.
        ASSERT_GT(b.size(), 13u + 10 + 768);
        // Sizes are stored low byte first: 827 is 0x033B and goes out as 3B 03. In 0x77 the top
        // bit is clear, so no global table follows and the first descriptor starts at byte 13.
        const uint8_t head[] = {
            'G', 'I', 'F', '8', '7', 'a', uint8_t(r.w), uint8_t(r.w >> 8), uint8_t(r.h), uint8_t(r.h >> 8), 0x77, 0, 0};
        EXPECT_EQ(std::memcmp(b.data(), head, sizeof head), 0);
        // One image descriptor at (0, 0) with a local table of 256 entries, then the trailer.
        const uint8_t desc[] = {0x2C, 0, 0, 0, 0, uint8_t(r.w), uint8_t(r.w >> 8), uint8_t(r.h), uint8_t(r.h >> 8),
                                0x87};
        // The packed byte 0x87 is the table flag plus size field 7, 2^8 = 256 entries, with
        // neither interlacing nor sorting set.
        EXPECT_EQ(std::memcmp(b.data() + 13, desc, sizeof desc), 0);
        EXPECT_EQ(b.back(), ';');

        // The same bytes a second time, to a file; decoders see the reduced bitmap.
        const std::string path = dir.Path() + "page.gif";
        image.SaveToFile(path);
        // Saving must not change the image, or the second output would differ from the first.
        EXPECT_EQ(FileBytes(path), b);
        TBitmap back;
        back.Assign(&image);
        ASSERT_EQ(back.PixelFormat(), pf8bit);
        ASSERT_EQ(back.Width(), r.w);
        ASSERT_EQ(back.Height(), r.h);
        // The handed-back bitmap is the reduction of the page, pixels and table.
        TBitmap copy;
        copy.Assign(page.get());
        // The same reduction run on its own gives the reference. The 8 is the image's default for
        // QuantizeBits, which this test leaves alone.
        auto reduced = ReduceBitmapColors(copy, r.method, r.dither, 8, nullptr);
        EXPECT_EQ(back.Colors(), reduced->Colors());
        // Only the width's worth of bytes is compared, since a scan line may be longer than its
        // pixels.
        for (int y = 0; y < r.h; ++y) ASSERT_EQ(std::memcmp(back.ScanLine(y), reduced->ScanLine(y), size_t(r.w)), 0);

        auto g = testfiles::DecodeWithGiflib(path);
        ASSERT_TRUE(g.Ok) << g.Error;
        EXPECT_EQ(g.ImageCount, 1);
        // Even the black and white reduction writes a full table of 256 entries, which is why one
        // set of offsets serves all four rows.
        EXPECT_EQ(g.LocalColors, 256);
        auto im = testfiles::DecodeWithImageMagick(path);
        ASSERT_EQ(im.size(), size_t(3 * r.w * r.h));
        for (int y = 0; y < r.h; ++y)
            for (int x = 0; x < r.w; ++x) {
                const TColor c = back.GetPixel(x, y);
                // Both decoders return packed RGB without row padding. At width 61, pixel (2, 1)
                // starts at 3 * (61 + 2) = 189.
                const size_t i = 3 * (size_t(y) * size_t(r.w) + size_t(x));
                const uint8_t want[] = {GetRValue(c), GetGValue(c), GetBValue(c)};
                ASSERT_EQ(std::memcmp(&g.Rgb[i], want, 3), 0) << "giflib at " << x << "," << y;
                ASSERT_EQ(std::memcmp(&im[i], want, 3), 0) << "ImageMagick at " << x << "," << y;
            }
    }
}

TEST(GIFImage, AssignOfNothingOrItself) {
    auto page = Page(20, 10);
    TGIFImage image;
    image.Assign(page.get());
    ASSERT_EQ(image.Frames->ItemCount(), 1);
    // Assign starts by emptying the target, so assigning an image to itself has to leave it alone
    // or the frame would be lost.
    image.Assign(&image);
    EXPECT_EQ(image.Frames->ItemCount(), 1);
    image.Assign(nullptr);
    EXPECT_TRUE(image.Empty());
    EXPECT_EQ(image.Width(), 0);
}

TEST(GIFImage, AssignOfSomethingElse) {
    TGIFImage image;
    // The page is a temporary and is gone after this statement, so the image must have taken all
    // it needs from it by then.
    image.Assign(Page(8, 8).get());
    TStringList list;
    EXPECT_THROW(image.Assign(&list), EConvertError);
    EXPECT_TRUE(image.Empty()) << "the image was reset first";
    // Add reports an unsupported object with a GIFException, where Assign throws EConvertError,
    // and unlike Assign it has nothing to reset.
    ExpectGIFError([&] { image.Add(&list); }, "Object type not supported for operation");
    EXPECT_TRUE(image.Empty());
    TStringList to;
    TBitmap b;
    b.Assign(Page(4, 4).get());
    image.Assign(&b);
    // The other direction: the image holds a frame here, so what fails is the string list as a
    // target.
    EXPECT_THROW(to.Assign(&image), EConvertError);
}

TEST(GIFImage, SizeSetters) {
    TGIFImage image;
    int changes = 0;
    // The frame reaches to 5 + 30 = 35 and 4 + 20 = 24, the smallest screen that holds it. It is
    // added before OnChange is set, so the count starts at 0.
    AddIndexedFrame(image, 30, 20, 5, 4);
    image.OnChange = [&](const void* s) {
        EXPECT_EQ(s, &image);
        ++changes;
    };
    ASSERT_EQ(image.Width(), 35);
    ASSERT_EQ(image.Height(), 24);
    // The rows run in order on one image, and the last column is the running total of changes. A
    // size below the frame's edge throws and changes nothing, and setting the present size raises
    // no event. Only 50 and 60 count. This is stricter than a frame that sets its bounds, where
    // the screen gives way.
    struct Row {
        bool width;
        int value;
        const char* error;
        int expected, changes;
    } rows[] = {
        {true, 34, "Image width too small for contained frames", 35, 0},
        {true, 35, nullptr, 35, 0},
        {true, 50, nullptr, 50, 1},
        {false, 23, "Image height too small for contained frames", 24, 1},
        {false, 24, nullptr, 24, 1},
        {false, 60, nullptr, 60, 2},
    };
    for (const Row& r : rows) {
        if (r.error)
            ExpectGIFError([&] { r.width ? image.SetWidth(r.value) : image.SetHeight(r.value); }, r.error);
        else
            r.width ? image.SetWidth(r.value) : image.SetHeight(r.value);
        EXPECT_EQ(r.width ? image.Width() : image.Height(), r.expected);
        EXPECT_EQ(changes, r.changes);
    }
}

TEST(GIFImage, CopyFromAnotherImage) {
    auto page = Page(30, 20);
    TGIFImage source;
    source.QuantizeBits = 4;
    source.ReductionMethod = redOptimal;
    source.DitherMethod = dthSierra;
    source.RenderFlags = 0x0003;
    source.PainterPriority = 1;
    source.BackdropColor = RGB(1, 2, 3);
    source.Assign(page.get());
    // Lies within the 30 x 20 screen, so the copy must have two frames but no larger size.
    AddIndexedFrame(source, 10, 5, 3, 3);
    std::vector<int> percents;
    source.OnProgress = [&](const void*, TProgressStage st, uint8_t p, bool, const TRect&, const std::string& m) {
        // Packs stage and percentage into one number: 1050 is stage 1 at 50 percent. With two
        // frames the expected list reads start, half, all, end.
        if (m == "Copying...") percents.push_back(st * 1000 + p);
    };
    TGIFImage copy;
    // These two settings belong to the copy and must outlast the assign, while the reduction,
    // dithering and rendering settings are taken over from the source.
    copy.QuantizeBits = 6;
    copy.Encoding = encRunLength;
    // Set only so that its removal can be seen. After the assign the copy has no handlers: its own
    // is gone and the source's is not taken over, although it was the source's handler that heard
    // the progress.
    copy.OnNotice = [](const void*, uint8_t, const std::string&) {};
    copy.Assign(&source);
    EXPECT_EQ(copy.Frames->ItemCount(), 2);
    EXPECT_EQ(copy.Width(), 30);
    EXPECT_EQ(copy.QuantizeBits, 6);
    EXPECT_EQ(copy.Encoding, encRunLength);
    EXPECT_EQ(copy.ReductionMethod, redOptimal);
    EXPECT_EQ(copy.DitherMethod, dthSierra);
    EXPECT_EQ(copy.RenderFlags, 0x0003);
    EXPECT_EQ(copy.PainterPriority, 1);
    EXPECT_EQ(copy.BackdropColor, RGB(1, 2, 3));
    EXPECT_FALSE(copy.OnProgress);
    EXPECT_FALSE(copy.OnNotice);
    EXPECT_EQ(percents, (std::vector<int>{0, 1050, 1100, 2100}));
    // The copy writes what the source writes, with the same encoding (the
    // setting stays the copy's own, as checked above).
    source.OnProgress = nullptr;
    // Without this line one file would hold run-length data and the other LZW. The differing
    // QuantizeBits does not matter here, as the frames were reduced before they were copied.
    copy.Encoding = source.Encoding;
    TMemoryStream a, b;
    source.SaveToStream(a);
    copy.SaveToStream(b);
    EXPECT_EQ(Bytes(a), Bytes(b));
}

TEST(GIFImage, PaletteLookup) {
    // Neither table has entries and nothing renders dithered: the first
    // frame asks the image, which refuses the second entry.
    TGIFImage image;
    image.RenderFlags = 0;
    auto* f = new TGIFSubImage(&image);
    f->SetBoundsRect(0, 0, 4, 4);
    image.Add(f);
    ExpectGIFError([&] { image.GetPalette(); }, "No global or local color table defined");
    // The flag marks a lookup in progress and has to be cleared even when the lookup ends in an
    // exception; the next GetPalette would otherwise be taken for a nested call.
    EXPECT_FALSE(image.PaletteLookupActive);
    // Dithered rendering hands out the web cube, cached.
    image.RenderFlags = rfDither;
    HPALETTE cube = image.GetPalette();
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(GetPaletteEntryCount(cube), 216);
    EXPECT_EQ(image.GetPalette(), cube);
    // Gives up the cached cube, so that the next lookup starts afresh from the tables.
    image.SetPalette(nullptr);
    // The global table comes next.
    image.RenderFlags = 0;
    // The frame still has no colours of its own, so its request now ends at the image's single
    // entry.
    image.GlobalColorMap()->AppendColor(RGB(9, 8, 7));
    HPALETTE global = image.GetPalette();
    ASSERT_NE(global, nullptr);
    TPaletteEntry e;
    ASSERT_EQ(GetPaletteEntries(global, 0, 1, &e), 1);
    EXPECT_EQ((std::vector<int>{e.peRed, e.peGreen, e.peBlue}), (std::vector<int>{9, 8, 7}));
}

TEST(GIFImage, VersionAndColourQueries) {
    TGIFImage image;
    AddIndexedFrame(image, 4, 4, 0, 0);
    EXPECT_EQ(image.VersionNeeded(), ver87a);
    // Two colours need one bit, and the colour resolution is one less, 0.
    EXPECT_EQ(image.BitDepth(), 1);
    EXPECT_EQ(image.ColorResolution(), 0);
    auto* f = AddIndexedFrame(image, 4, 4, 0, 0);
    // 2 + 20 = 22 entries need 5 bits, since 16 < 22 <= 32. The deepest frame decides for the
    // image, even though the first still needs just one bit.
    for (int i = 0; i < 20; ++i) f->LocalColorMap->AppendColor(RGB(uint8_t(i), 0, 0));
    EXPECT_EQ(image.BitDepth(), 5);
    EXPECT_EQ(image.ColorResolution(), 4);
    f->Extensions->AddItem(new TGIFGraphicControlExtension(f));
    // One extension on one frame is enough to raise the version of the whole file.
    EXPECT_EQ(image.VersionNeeded(), ver89a);
}

TEST(GIFImage, LoadCutShortInsideTheSecondFrame) {
    TGIFImage source;
    source.Assign(Page(12, 9).get());
    AddIndexedFrame(source, 5, 5, 1, 1);
    TMemoryStream whole;
    source.SaveToStream(whole);
    const auto b = Bytes(whole);
    // The second descriptor: after header, first descriptor, its table and its data.
    size_t at = 13 + 10 + 768;
    // After the code size the data comes in blocks, each led by its length, so adding length + 1
    // moves to the next length byte: a block of 120 at offset 792 is followed by one at 913. A
    // length of 0 ends the data, and the step after the loop passes it.
    ++at;  // code size
    while (b[at] != 0) at += size_t(b[at]) + 1;
    ++at;
    ASSERT_EQ(b[at], 0x2C);
    TMemoryStream cut;
    const uint8_t prefix[] = {'x', 'y'};
    // Two foreign bytes in front make the GIF start at position 2, so a loader that went back to 0
    // would read them as the header.
    cut.Write(prefix, 2);
    // Five bytes of the second descriptor are kept: separator, left and top. The data ends before
    // the width.
    cut.Write(b.data(), int64_t(at + 5));
    cut.SetPosition(2);
    TGIFImage image;
    ExpectGIFError([&] { image.LoadFromStream(cut); }, "Premature end of data");
    // The first frame was complete and stays in the image in spite of the error.
    EXPECT_EQ(image.Frames->ItemCount(), 1);
    // After a failed load the stream is back where the load began, so the caller can try something
    // else with it.
    EXPECT_EQ(cut.Position(), 2);
    // The whole stream loads back to the same bytes.
    TGIFImage again;
    whole.SetPosition(0);
    again.LoadFromStream(whole);
    TMemoryStream out;
    again.SaveToStream(out);
    EXPECT_EQ(Bytes(out), b);
}

TEST(GIFImage, ProgressOfSaving) {
    TGIFImage image;
    image.Assign(Page(10, 10).get());
    std::vector<std::pair<int, bool>> seen;
    image.OnProgress = [&](const void* s, TProgressStage st, uint8_t p, bool redraw, const TRect&,
                           const std::string& m) {
        // Only events sent by the image itself are kept, as stage * 1000 + percent along with the
        // redraw flag.
        if (m == "Saving..." && s == &image) seen.push_back({st * 1000 + p, redraw});
    };
    TMemoryStream s;
    image.SaveToStream(s);
    // Must hold before front and back are used, which need a vector that is not empty. Only the
    // two ends are fixed; the steps between them may vary with the encoder.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front(), (std::pair<int, bool>{0, false}));
    EXPECT_EQ(seen.back(), (std::pair<int, bool>{2100, true}));
}

TEST(GIFImage, AFrameHasOneOwner) {
    TGIFImage a, b;
    TGIFSubImage* held = AddIndexedFrame(a, 4, 4, 0, 0);
    // Made for another image, or already held: refused, nothing changes.
    ExpectGIFError([&] { b.Add(held); }, "Object type not supported for operation");
    EXPECT_EQ(b.Frames->ItemCount(), 0);
    // Adding it a second time would put one pointer in the list twice, and it would then be freed
    // twice.
    ExpectGIFError([&] { a.Add(held); }, "Object type not supported for operation");
    EXPECT_EQ(a.Frames->ItemCount(), 1);
    auto* loose = new TGIFSubImage(&a);
    // Written out instead of using ExpectGIFError because the delete may run only when Add has
    // refused the frame. Had Add taken it, the image would own it.
    try {
        b.Add(loose);
        ADD_FAILURE() << "a frame made for another image was added";
    } catch (const GIFException&) {
        delete loose;  // still the caller's
    }
    EXPECT_EQ(b.Frames->ItemCount(), 0);
}

// ---- Who owns what: palettes and bitmaps handed out and taken back in

namespace {

// Two frames with tables of their own, made in code: frame 0 covers the
// 10 x 8 screen, frame 1 lies at (3, 2). Nothing renders dithered.
void BuildTwoFrames(TGIFImage& image) {
    // With the default flags a lookup might hand out the dithering cube, and the tests below would
    // no longer see the frames' own tables.
    image.RenderFlags = 0;
    // Left, top, width, height. The second frame ends at 3 + 4 = 7 and 2 + 4 = 6, inside the
    // screen that the first one sets.
    const int sizes[2][4] = {{0, 0, 10, 8}, {3, 2, 4, 4}};
    for (int k = 0; k < 2; ++k) {
        auto* f = new TGIFSubImage(&image);
        f->SetBoundsRect(uint16_t(sizes[k][0]), uint16_t(sizes[k][1]), uint16_t(sizes[k][2]), uint16_t(sizes[k][3]));
        // Adding k to the red value keeps the two tables apart, so a palette from the wrong frame
        // is noticed. Entry 3 of frame 1 is (181, 80, 7).
        for (int i = 0; i < 4; ++i) f->LocalColorMap->AppendColor(RGB(uint8_t(60 * i + k), uint8_t(200 - 40 * i), 7));
        for (int y = 0; y < f->Height(); ++y)
            for (int x = 0; x < f->Width(); ++x) f->RowAt(y)[x] = uint8_t((x + 2 * y + k) % 4);
        image.Add(f);
    }
}

// The same image saved and read back: its frames keep their image data as read.
void BuildLoaded(TGIFImage& image) {
    TGIFImage made;
    BuildTwoFrames(made);
    TMemoryStream s;
    made.SaveToStream(s);
    // Saving leaves the position at the end, and loading starts from the current position.
    s.SetPosition(0);
    image.LoadFromStream(s);
    // Rendering flags are no part of a GIF file, so they have to be cleared again on the image
    // that was read.
    image.RenderFlags = 0;
}

std::unique_ptr<TBitmap> SmallBitmap(TPixelFormat format) {
    auto b = std::make_unique<TBitmap>(6, 5, pf24bit);
    // Drawn at 24 bits in pure black and white, so that the conversion loses nothing even at one
    // bit per pixel and the colours can be compared exactly.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) b->SetPixel(x, y, (x + y) % 2 ? RGB(255, 255, 255) : RGB(0, 0, 0));
    b->SetPixelFormat(format);
    return b;
}

std::vector<uint8_t> Saved(TGIFImage& image) {
    TMemoryStream s;
    image.SaveToStream(s);
    return s.Bytes();
}

// Copies the colours out of the handle, so they can still be compared after the handle itself has
// been freed.
std::vector<TPaletteEntry> Entries(HPALETTE p) {
    std::vector<TPaletteEntry> e(size_t(GetPaletteEntryCount(p)));
    GetPaletteEntries(p, 0, int(e.size()), e.data());
    return e;
}

}  // namespace

// The palette made from a frame's table goes when the frame imports a bitmap;
// the bitmap the import reads stays until it is done.
TEST(GIFImage, AFrameWithACachedPaletteImportsABitmap) {
    const struct Row {
        const char* Name;
        void (*Build)(TGIFImage&);
    } builds[] = {{"made in code", BuildTwoFrames}, {"saved and read back", BuildLoaded}};
    // Each way of building the image is tried with all four formats, eight fresh images in all,
    // because an import leaves the frame changed.
    for (const Row& r : builds)
        for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf24bit}) {
            SCOPED_TRACE(testing::Message() << r.Name << ", format " << int(format));
            TGIFImage image;
            r.Build(image);
            // This call is what fills frame 0's palette cache; without it the import would have no
            // old palette to drop.
            ASSERT_NE(image.GetPalette(), nullptr);
            TGIFSubImage* f = image.Frames->Frame(0);
            ASSERT_NE(f->CachedPalette, nullptr) << "the palette of the frame's table is cached";
            auto bitmap = SmallBitmap(format);
            f->Assign(bitmap.get());
            ASSERT_EQ(f->Width(), 6);
            ASSERT_EQ(f->Height(), 5);
            // The frame shows the bitmap: its pixels through its table, and the palette handed out now.
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 6; ++x) {
                    const uint8_t i = f->PixelAt(x, y);
                    // Stops the test before an index past the table is used to read its colour,
                    // three bytes per entry.
                    ASSERT_LT(i, f->LocalColorMap->EntryCount);
                    const uint8_t* t = &f->LocalColorMap->Triplets[3 * size_t(i)];
                    EXPECT_EQ(RGB(t[0], t[1], t[2]), bitmap->GetPixel(x, y)) << x << "," << y;
                }
            const std::vector<TPaletteEntry> shown = Entries(f->FramePalette());
            // The palette must be made anew from the imported table; one kept from before would
            // still have the old frame's four entries.
            ASSERT_EQ(int(shown.size()), f->LocalColorMap->EntryCount);
        }
}

// GetPalette hands out a handle the image keeps; SetPalette of such a handle
// takes a copy, so that each handle is freed once, by its one owner.
TEST(GIFImage, SetPaletteOfAPaletteTheImageHandedOut) {
    // Prepare decides who owns the handle that GetPalette returns. The second row needs no
    // preparation, since the lookup itself makes and caches frame 0's palette.
    const struct Row {
        const char* Name;
        std::function<void(TGIFImage&)> Prepare;
        // True only for the first row, where GetBitmap has filled the cache. Taking a palette must
        // neither drop that bitmap nor make one where there was none.
        bool CachedBitmapStays;
    } rows[] = {
        {"the screen bitmap's", [](TGIFImage& i) { i.GetBitmap(); }, true},
        {"frame 0's cached palette", [](TGIFImage&) {}, false},
        {"frame 0's bitmap's", [](TGIFImage& i) { i.Frames->Frame(0)->Assign(SmallBitmap(pf8bit).get()); }, false},
        {"the global table's", [](TGIFImage& i) { i.GlobalColorMap()->AppendColor(RGB(1, 2, 3)); }, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        auto image = std::make_unique<TGIFImage>();
        BuildTwoFrames(*image);
        r.Prepare(*image);
        const HPALETTE handed = image->GetPalette();
        ASSERT_NE(handed, nullptr);
        // Read out before SetPalette, which may free the handle it is given along with whatever
        // owned it.
        const std::vector<TPaletteEntry> colours = Entries(handed);
        image->SetPalette(handed);
        ASSERT_NE(image->CachedPalette, nullptr);
        EXPECT_EQ(Entries(image->CachedPalette), colours);
        EXPECT_EQ(image->CachedBitmap != nullptr, r.CachedBitmapStays);
        EXPECT_EQ(Entries(image->GetPalette()), colours);
        // The frame hands out and takes in the same way.
        TGIFSubImage* f = image->Frames->Frame(1);
        // The same rule across two owners: the handle belongs to the image and the frame must keep
        // a copy, or destroying the image would free it twice.
        f->SetFramePalette(image->GetPalette());
        EXPECT_EQ(Entries(f->FramePalette()), colours);
        image.reset();  // every handle freed once (AddressSanitizer watches)
    }
}

// Assigning the image's own bitmap, frames or their bitmaps gives what
// assigning the same content from elsewhere gives; the image resets first,
// so the source is taken before that.
TEST(GIFImage, AssignOfItsOwnParts) {
    const struct Row {
        const char* Name;
        // Image is the target and From supplies the source. Passing one image as both makes the
        // source part of what the assign is about to clear.
        std::function<void(TGIFImage& Image, TGIFImage& From)> Act;
    } rows[] = {
        {"the screen bitmap", [](TGIFImage& i, TGIFImage& from) { i.Assign(from.GetBitmap()); }},
        {"frame 0", [](TGIFImage& i, TGIFImage& from) { i.Assign(from.Frames->Frame(0)); }},
        {"frame 1", [](TGIFImage& i, TGIFImage& from) { i.Assign(from.Frames->Frame(1)); }},
        {"frame 1's bitmap", [](TGIFImage& i, TGIFImage& from) { i.Assign(from.Frames->Frame(1)->GetBitmap()); }},
        {"frame 1 takes the screen bitmap",
         [](TGIFImage& i, TGIFImage& from) { i.Frames->Frame(1)->Assign(from.GetBitmap()); }},
        {"frame 0 takes frame 1",
         [](TGIFImage& i, TGIFImage& from) { i.Frames->Frame(0)->Assign(from.Frames->Frame(1)); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        TGIFImage image, expected, elsewhere;
        BuildTwoFrames(image);
        BuildTwoFrames(expected);
        BuildTwoFrames(elsewhere);
        // The reference run takes its source from a third image with identical content, so the
        // only difference left between the two runs is whether source and target are the same
        // object.
        r.Act(expected, elsewhere);
        r.Act(image, image);
        EXPECT_EQ(image.Frames->ItemCount(), expected.Frames->ItemCount());
        EXPECT_EQ(image.Width(), expected.Width());
        EXPECT_EQ(image.Height(), expected.Height());
        // The saved bytes cover bounds, tables and pixels of every frame, so damage from reading a
        // source already cleared would show here even if counts and sizes agree.
        EXPECT_EQ(Saved(image), Saved(expected));
    }
}
