// The frame: a new frame, bounds and the growth of the logical screen, pixel
// and row access, the packed byte, versions, the frame's blocks as written
// and the image-data encoding it selects.
#include <gtest/gtest.h>

#include <algorithm>

#include "GIFEncoder.h"
#include "GIFFrame.h"
#include "GIFImage.h"
#include "support/frame_support.h"

using namespace frametest;

namespace {

// Exercises single GIF frames by setting bounds, pixels, tables or extensions and then checking
// either the frame's fields or the bytes it writes. Tests of one frame alone build it on the stack
// and, where they need its bytes, write it through SaveFrame; tests that need a complete file put
// the frame in an image's list with AddFrame, so that giflib can decode the result. A frame built
// with a null image has no logical screen to grow. Bounds must be set before pixels are filled,
// because a change of size replaces the pixel buffer.
std::vector<uint8_t> SaveFrame(TGIFSubImage& Frame) {
    vcl::TMemoryStream m;
    Frame.SaveToStream(m);
    return m.Bytes();
}

// The frame is handed to the image's list and is not deleted by the tests; the returned pointer is
// only for filling it in. Constructing a frame with the image as parent does not add it to the
// list, so this extra step is needed before the whole image is saved.
TGIFSubImage* AddFrame(TGIFImage& Image) {
    auto* f = new TGIFSubImage(&Image);
    Image.Frames->AddItem(f);
    return f;
}

}  // namespace

TEST(GIFFrame, NewFrame) {
    TGIFImage image;
    TGIFSubImage frame(&image);
    EXPECT_TRUE(frame.IsEmpty());
    EXPECT_EQ(frame.VersionNeeded(), ver87a);
    // 0x2C is the GIF image separator. Left, top, width and height follow as two bytes apiece,
    // which puts the packed byte at index 9, the one later tests set directly.
    EXPECT_EQ(frame.Descriptor, (std::array<uint8_t, 10>{0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(frame.MaskNeeded);
    EXPECT_FALSE(frame.HasBitmap());
    EXPECT_EQ(frame.PixelsSize, 0);
    EXPECT_FALSE(frame.Transparent);
    EXPECT_EQ(frame.ControlExtension, nullptr);
    EXPECT_EQ(frame.BitDepth(), 0);
    EXPECT_EQ(frame.ColorResolution(), -1);
}

// The screen must reach the frame's far edge, offset included: a frame at left 50 and 80 wide on a
// 100 wide screen makes it 130 wide and leaves the height alone. A screen of size zero grows
// without a warning, and when both sides grow the general warning still comes once, after the two
// specific ones.
TEST(GIFFrame, BoundsGrowTheScreen) {
    struct Case {
        const char* Name;
        int ScreenW, ScreenH;
        uint16_t L, T, W, H;
        int EndW, EndH;
        std::vector<std::string> Warnings;
    };
    const Case cases[] = {
        {"new image", 0, 0, 0, 0, 640, 480, 640, 480, {}},
        {"too narrow",
         100,
         100,
         50,
         0,
         80,
         10,
         130,
         100,
         {"Image width too small for contained frames", "Image exceeds Logical Screen size"}},
        {"too low",
         100,
         100,
         0,
         95,
         10,
         10,
         100,
         105,
         {"Image height too small for contained frames", "Image exceeds Logical Screen size"}},
        {"both",
         10,
         10,
         5,
         5,
         10,
         10,
         15,
         15,
         {"Image width too small for contained frames", "Image height too small for contained frames",
          "Image exceeds Logical Screen size"}},
        {"inside", 100, 100, 10, 10, 20, 20, 100, 100, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage image;
        image.SetWidth(c.ScreenW);
        image.SetHeight(c.ScreenH);
        // Attached after the screen size is set, so the recorded messages are those from building
        // the frame and setting its bounds.
        Notices notices;
        notices.Attach(image);
        TGIFSubImage frame(&image);
        frame.SetBoundsRect(c.L, c.T, c.W, c.H);
        EXPECT_EQ(image.Width(), c.EndW);
        EXPECT_EQ(image.Height(), c.EndH);
        EXPECT_EQ(notices.Messages, c.Warnings);
        // The buffer covers the frame's own area only; the offset adds nothing to it.
        EXPECT_EQ(frame.PixelsSize, c.W * c.H);
        EXPECT_EQ(frame.BoundsRect(), vcl::Rect(c.L, c.T, c.L + c.W, c.T + c.H));
    }
}

// Index 3 is the width and 4 the height. Between the two calls the frame is 640 by 0, so the area
// is complete only after the second: 640 * 480 = 307200 pixels, all zero.
TEST(GIFFrame, SetBoundOneByOne) {
    TGIFImage image;
    Notices notices;
    notices.Attach(image);
    TGIFSubImage frame(&image);
    frame.SetBound(3, 640);
    frame.SetBound(4, 480);
    EXPECT_EQ(frame.PixelsSize, 307200);
    EXPECT_EQ(std::count(frame.Pixels.get(), frame.Pixels.get() + 307200, 0), 307200);
    EXPECT_EQ(image.Width(), 640);
    EXPECT_EQ(image.Height(), 480);
    EXPECT_TRUE(notices.Messages.empty());
    // Indices outside 1..4 do nothing.
    frame.SetBound(0, 9);
    frame.SetBound(5, 9);
    // An unknown index reads as 0 instead of raising an error, so a caller gets no sign that the
    // index was wrong.
    EXPECT_EQ(frame.GetBound(0), 0);
    EXPECT_EQ(frame.GetBound(5), 0);
    EXPECT_EQ(frame.Width(), 640);
}

TEST(GIFFrame, SizeChangeGivesFreshPixels) {
    TGIFSubImage frame(nullptr);
    frame.SetBoundsRect(0, 0, 10, 10);
    std::fill(frame.Pixels.get(), frame.Pixels.get() + 100, 7);
    frame.SetBoundsRect(3, 4, 10, 10);  // moving keeps them
    EXPECT_EQ(frame.PixelAt(9, 9), 7);
    // The area goes from 10 * 10 to 20 * 10 = 200. No 7 may survive, since rows of the old width
    // would sit at wrong offsets in the new buffer.
    frame.SetBound(3, 20);
    EXPECT_EQ(frame.PixelsSize, 200);
    EXPECT_EQ(std::count(frame.Pixels.get(), frame.Pixels.get() + 200, 0), 200);
}

// A screen that would have to pass 65,535 is refused before anything changes.
TEST(GIFFrame, ScreenBeyondSixteenBits) {
    TGIFImage image;
    TGIFSubImage frame(&image);
    frame.SetBoundsRect(0, 0, 10, 10);
    // The far edge is what counts, not the single values: 65000 + 1000 = 66000 is over the limit
    // although both numbers fit in 16 bits. In the next call 65535 + 1 passes it by just one.
    EXPECT_EQ(GIFErrorOf([&] { frame.SetBoundsRect(65000, 0, 1000, 10); }), "Invalid image dimensions");
    EXPECT_EQ(GIFErrorOf([&] { frame.SetBoundsRect(0, 65535, 10, 1); }), "Invalid image dimensions");
    // Both objects keep their state from the first call, so the check has to come before either
    // the frame or the screen is modified.
    EXPECT_EQ(frame.Left(), 0);
    EXPECT_EQ(image.Width(), 10);
}

// Coordinates run from 0 to size minus one; in a 4x3 frame the last pixel (3,2) is at 2 * 4 + 3 =
// 11. On a frame of zero width PixelAt still complains about the coordinates, while RowAt reports
// the empty image.
TEST(GIFFrame, PixelAccess) {
    struct Case {
        uint16_t W, H;
        int X, Y;
        // Selects RowAt, which takes Y only; X then matters just for the trace message.
        bool Row;
        std::string Error;
    };
    const Case cases[] = {
        {4, 3, -1, 0, false, "Invalid pixel coordinates"},
        {4, 3, 4, 0, false, "Invalid pixel coordinates"},
        {4, 3, 0, 3, true, "Invalid pixel coordinates"},
        {4, 3, 0, -1, true, "Invalid pixel coordinates"},
        {4, 3, 3, 2, false, ""},
        {4, 3, 0, 2, true, ""},
        {0, 5, 0, 0, false, "Invalid pixel coordinates"},
        {0, 5, 1, 0, false, "Invalid pixel coordinates"},
        {0, 5, -1, 0, false, "Invalid pixel coordinates"},
        {0, 5, 0, 0, true, "Image is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.W << "x" << c.H << " at " << c.X << "," << c.Y << (c.Row ? " row" : ""));
        TGIFSubImage frame(nullptr);
        frame.SetBoundsRect(0, 0, c.W, c.H);
        if (frame.Pixels)
            for (int i = 0; i < frame.PixelsSize; ++i) frame.Pixels[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
        // An empty string means nothing was raised. When an error is raised the inner expectation
        // is never reached, so the message compared below is the whole result.
        std::string error = GIFErrorOf([&] {
            if (c.Row) {
                EXPECT_EQ(frame.RowAt(c.Y), frame.Pixels.get() + c.Y * c.W);
            } else {
                EXPECT_EQ(frame.PixelAt(c.X, c.Y), c.Y * c.W + c.X);
            }
        });
        EXPECT_EQ(error, c.Error);
    }
}

// Bit 0x80 marks a local table, 0x40 interlacing, 0x20 a sorted table, and the low three bits n
// stand for 2^(n+1) entries. Sixteen sorted entries give 0x80 + 0x20 + 3 = 0xA3; five round up to
// eight, hence 0x82. With no table, 0xFF becomes 0x58: the table, sort and size bits are cleared
// and the others are kept.
TEST(GIFFrame, PackedByte) {
    struct Case {
        int Entries;
        bool Sorted;
        uint8_t Before, After;
    };
    const Case cases[] = {
        {256, false, 0x00, 0x87}, {2, false, 0x00, 0x80}, {3, false, 0x00, 0x81},
        {4, false, 0x00, 0x81},   {16, true, 0x00, 0xA3}, {5, false, 0x40, 0x82},  // a local table drops interlacing
        {0, false, 0xFF, 0x58},   {0, false, 0x47, 0x40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Entries << " entries, packed " << int(c.Before));
        TGIFSubImage frame(nullptr);
        // Red runs from 0 to 255, so even the largest table has distinct colours.
        for (int i = 0; i < c.Entries; ++i) frame.LocalColorMap->AppendColor(vcl::RGB(uint8_t(i), 0, 0));
        frame.LocalColorMap->SortedFlag = c.Sorted;
        frame.Descriptor[9] = c.Before;
        frame.PreparePacked();
        EXPECT_EQ(frame.Packed(), c.After);
    }
}

// Comment extensions and the sort flag came with 89a, so either one is enough to raise the
// version. The first case also has a one-colour table, which shows that a local table alone stays
// within 87a.
TEST(GIFFrame, VersionNeeded) {
    struct Case {
        bool Comment, Sorted;
        TGIFVersion Version;
    };
    const Case cases[] = {{false, false, ver87a}, {true, false, ver89a}, {false, true, ver89a}, {true, true, ver89a}};
    for (const Case& c : cases) {
        TGIFSubImage frame(nullptr);
        if (c.Comment) frame.Extensions->AddItem(new TGIFCommentExtension(&frame));
        frame.LocalColorMap->AppendColor(vcl::clWhite);
        frame.LocalColorMap->SortedFlag = c.Sorted;
        EXPECT_EQ(frame.VersionNeeded(), c.Version);
    }
}

TEST(GIFFrame, EmptyFrameWritesOnlyItsExtensions) {
    TGIFImage image;
    TGIFSubImage frame(&image);
    auto* comment = new TGIFCommentExtension(&frame);
    comment->CommentLines->Add("hi");
    frame.Extensions->AddItem(comment);
    vcl::TMemoryStream alone;
    // The extension written by itself serves as the expected result, so the test shows that the
    // frame adds no descriptor or image data around it.
    comment->SaveToStream(alone);
    EXPECT_EQ(SaveFrame(frame), alone.Bytes());
    frame.Extensions->FreeAll();
    EXPECT_TRUE(SaveFrame(frame).empty());
}

TEST(GIFFrame, ThreeEntryTableIsWrittenAsFour) {
    TGIFImage image;
    TGIFSubImage frame(&image);
    frame.SetBoundsRect(0, 0, 2, 1);
    frame.LocalColorMap->AppendColor(vcl::RGB(1, 2, 3));
    frame.LocalColorMap->AppendColor(vcl::RGB(4, 5, 6));
    frame.LocalColorMap->AppendColor(vcl::RGB(7, 8, 9));
    frame.Pixels[1] = 2;
    const std::vector<uint8_t> b = SaveFrame(frame);
    // The 10 descriptor bytes are followed by four entries of three bytes, so the table takes
    // indices 10 to 21.
    ASSERT_GE(b.size(), 10u + 12u);
    EXPECT_EQ(b[0], 0x2C);
    // 0x80 for the local table plus size bits 1, meaning 2^2 = 4 entries. The size field can
    // express powers of two only, so the missing fourth colour is filled with zeros.
    EXPECT_EQ(b[9], 0x81);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 10, b.begin() + 22),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}));
    EXPECT_EQ(b[22], 2);  // code size
}

// A frame with a local table is written in plain row order, whatever flag it
// had; giflib reads the same pixels.
TEST(GIFFrame, InterlaceFlagDroppedWithALocalTable) {
    TGIFImage image;
    TGIFSubImage* frame = AddFrame(image);
    frame->SetBoundsRect(0, 0, 3, 9);
    // Row r holds the value r throughout, so rows sent in the interlaced order 0, 8, 4, 2, 6, 1,
    // 3, 5, 7 but read as plain ones would show up at once.
    for (int i = 0; i < 27; ++i) frame->Pixels[static_cast<size_t>(i)] = static_cast<uint8_t>(i / 3);
    for (int i = 0; i < 9; ++i) frame->LocalColorMap->AppendColor(vcl::RGB(uint8_t(i * 20), 0, 0));
    frame->Descriptor[9] = 0x40;
    const Decoded d = DecodeWithGiflib(Save(image));
    EXPECT_FALSE(d.Interlaced);
    EXPECT_EQ(d.Pixels, PixelsOf(*frame));
}

// Interlaced image data is decoded into rows top first, and written back in
// plain row order with the same pixels.
TEST(GIFFrame, ReadInterlacedDataIsWrittenInRowOrder) {
    TGIFImage source;
    TGIFSubImage* f = AddFrame(source);
    f->SetBoundsRect(0, 0, 2, 11);
    // Even rows hold 0 1 and odd rows 2 3; the four global colours below cover these indices.
    for (int i = 0; i < 22; ++i) f->Pixels[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 4);
    source.GlobalColorMap()->AppendColor(vcl::clBlack);
    source.GlobalColorMap()->AppendColor(vcl::clWhite);
    source.GlobalColorMap()->AppendColor(vcl::clBlack);
    source.GlobalColorMap()->AppendColor(vcl::clWhite);
    // The frame has only the global table at this point, so the interlace bit survives saving.
    f->Descriptor[9] = 0x40;
    const std::vector<uint8_t> gif = Save(source);
    // Without this the rest could pass on data that was never interlaced.
    ASSERT_TRUE(DecodeWithGiflib(gif).Interlaced);
    TGIFImage read;
    Load(read, gif);
    ASSERT_EQ(read.Frames->ItemCount(), 1);
    TGIFSubImage* back = read.Frames->Frame(0);
    EXPECT_EQ(PixelsOf(*back), PixelsOf(*f));
    // Having a local table is what drops the interlace bit on saving. It takes the global table's
    // colours, so the pixel indices keep their meaning.
    back->LocalColorMap->Assign(read.GlobalColorMap());
    const Decoded d = DecodeWithGiflib(Save(read));
    EXPECT_FALSE(d.Interlaced);
    EXPECT_TRUE(d.LocalTable);
    EXPECT_EQ(d.Pixels, PixelsOf(*f));
}

// encRunLength writes run-length data, any other setting LZW; both read back
// to the frame's pixels. The empty frame's encoder path starts from zeroed
// fields.
TEST(GIFFrame, EncodingSelection) {
    std::vector<uint8_t> bytes[3];
    std::vector<uint8_t> pixels;
    for (int e = 0; e < 3; ++e) {
        TGIFImage image;
        image.Encoding = static_cast<TGIFEncoding>(e);
        TGIFSubImage* frame = AddFrame(image);
        frame->SetBoundsRect(0, 0, 16, 4);
        // Runs of five cycle through three values and cross row ends, since 16 is no multiple of
        // 5.
        for (int i = 0; i < 64; ++i) frame->Pixels[static_cast<size_t>(i)] = static_cast<uint8_t>((i / 5) % 3);
        for (int i = 0; i < 3; ++i) frame->LocalColorMap->AppendColor(vcl::RGB(uint8_t(i), 9, 9));
        bytes[e] = Save(image);
        pixels = PixelsOf(*frame);
        const Decoded d = DecodeWithGiflib(bytes[e]);
        EXPECT_EQ(d.Pixels, pixels);
    }
    EXPECT_EQ(bytes[0], bytes[2]);
    const auto contains = [](const std::vector<uint8_t>& Gif, const std::vector<uint8_t>& Data) {
        return std::search(Gif.begin(), Gif.end(), Data.begin(), Data.end()) != Gif.end();
    };
    // The index 1 - e names the other encoding's file, which relies on these two settings having
    // the values 0 and 1. Data encoded directly from the same pixels must occur in its own file
    // and not in the other; the depth is 2 because three colours need two bits.
    for (TGIFEncoding e : {encLZW, encRunLength}) {
        vcl::TMemoryStream data;
        EncodeImageData(data, e, 2, 16, 4, false, pixels.data(), 3);
        EXPECT_EQ(contains(bytes[e], data.Bytes()), true) << int(e);
        EXPECT_EQ(contains(bytes[1 - e], data.Bytes()), false) << int(e);
    }

    vcl::TMemoryStream m;
    // After code size 8 comes one block of two bytes, 0x01 0x01. Read low bits first as a 9-bit
    // code they give 257, the end code, and the zero closes the data.
    EncodeImageData(m, encLZW, 8, 0, 0, false, nullptr, 256);
    EXPECT_EQ(m.Bytes(), (std::vector<uint8_t>{0x08, 0x02, 0x01, 0x01, 0x00}));
}

TEST(GIFFrame, PixelOutsideTheTableIsWrittenAsItIs) {
    TGIFImage image;
    TGIFSubImage frame(&image);
    frame.SetBoundsRect(0, 0, 2, 1);
    for (int i = 0; i < 3; ++i) frame.LocalColorMap->AppendColor(vcl::RGB(uint8_t(i), 0, 0));
    // Index 3 lies past the three colours but inside the table as written, which is padded to four
    // entries, so saving must not raise an error.
    frame.Pixels[1] = 3;
    EXPECT_EQ(GIFErrorOf([&] { SaveFrame(frame); }), "");
}

TEST(GIFFrame, AssignToBitmap) {
    auto source = std::make_unique<vcl::TBitmap>(3, 2, vcl::pf8bit);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) source->ScanLine(y)[x] = static_cast<uint8_t>(x + y * 3);
    TGIFSubImage frame(nullptr);
    frame.Assign(source.get());
    vcl::TBitmap out;
    out.Assign(&frame);
    EXPECT_EQ(out.Width(), 3);
    EXPECT_EQ(out.Height(), 2);
    EXPECT_EQ(out.PixelFormat(), vcl::pf8bit);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(out.GetPixel(x, y), source->GetPixel(x, y));

    vcl::TStringList list;
    // A string list cannot take a frame, and the attempt must end in the conversion error, not in
    // a silently unchanged list.
    EXPECT_THROW(list.Assign(&frame), vcl::EConvertError);
}

// A local table comes before the global one. Dithering replaces its 5 entries with a palette of
// 216, unless rfDitherOnPalette is also set, in which case the table's 5 are used here.
TEST(GIFFrame, FramePalette) {
    struct Case {
        const char* Name;
        uint16_t RenderFlags;
        int LocalEntries, GlobalEntries;
        int PaletteEntries;
    };
    const Case cases[] = {
        {"local table", 0, 5, 0, 5},
        {"dithered", rfDither, 5, 0, 216},
        {"dithered only on palette displays", rfDither | rfDitherOnPalette, 5, 0, 5},
        {"the image's table", 0, 0, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage image;
        image.RenderFlags = c.RenderFlags;
        for (int i = 0; i < c.GlobalEntries; ++i) image.GlobalColorMap()->AppendColor(vcl::RGB(uint8_t(i), 1, 1));
        TGIFSubImage* frame = AddFrame(image);
        for (int i = 0; i < c.LocalEntries; ++i) frame->LocalColorMap->AppendColor(vcl::RGB(uint8_t(i), 2, 2));
        vcl::HPALETTE p = frame->FramePalette();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(vcl::GetPaletteEntryCount(p), c.PaletteEntries);
        // Made once and kept; a change of the table drops it.
        EXPECT_EQ(frame->FramePalette(), p);
        if (c.LocalEntries > 0) {
            // The cached handle must go when a colour is added, or the next FramePalette call
            // would return a palette that lacks it.
            frame->LocalColorMap->AppendColor(vcl::clWhite);
            EXPECT_EQ(frame->CachedPalette, nullptr);
        }
    }
}
