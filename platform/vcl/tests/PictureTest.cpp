// The picture container, the clipboard calls without a desktop, the bitmap's
// clipboard form, icons read from files ImageMagick writes, and the
// exclusive-or copy.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "MagickFixtures.h"
#include "TestFiles.h"
#include "TestProcess.h"
#include "vcl/Canvas.h"
#include "vcl/Clipboard.h"
#include "vcl/Icon.h"
#include "vcl/Metafile.h"
#include "vcl/Picture.h"

using namespace vcl;

namespace {

// Returns the message of the vcl exception F throws, or an empty string if it throws none, so
// comparing with a non-empty text also proves that something was thrown. Exceptions of other types
// pass through and fail the test.
std::string MessageOf(const std::function<void()>& F) {
    try {
        F();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

using testfiles::MagickRgba;

}  // namespace

TEST(Clipboard, RegisteredFormatsAreNumberedFromTheSystemsRange) {
    const uint16_t a = RegisterClipboardFormat("Paperlark Test A");
    const uint16_t b = RegisterClipboardFormat("Paperlark Test B");
    // The first number is only checked against the lower bound, since formats registered earlier
    // in the same process may already have taken some. The second must follow it directly.
    EXPECT_GE(a, FirstRegisteredFormat);
    EXPECT_EQ(b, a + 1);
    // Names are matched without regard to case, so this finds the first entry instead of adding a
    // third. A predefined format has no registered name, and an empty name is refused with 0.
    EXPECT_EQ(RegisterClipboardFormat("PAPERLARK test a"), a);
    EXPECT_EQ(GetClipboardFormatName(b), "Paperlark Test B");
    EXPECT_EQ(GetClipboardFormatName(CF_BITMAP), "");
    EXPECT_EQ(RegisterClipboardFormat(""), 0);
}

TEST(Clipboard, WithoutADesktopNothingOpens) {
    EXPECT_FALSE(OpenClipboard());
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
    ASSERT_NE(block, nullptr);
    // The refused call doesn't take over the block, so it still belongs to the test and is freed
    // below. GlobalFree reports success with null.
    EXPECT_EQ(SetClipboardData(CF_BITMAP, block), nullptr);
    EXPECT_EQ(GetClipboardData(CF_BITMAP), nullptr);
    EXPECT_EQ(MessageOf([] { Clipboard()->Open(); }), "Cannot open clipboard");
    EXPECT_EQ(GlobalFree(block), nullptr);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, MaxGlobalBytes + 1), nullptr);
}

TEST(Clipboard, ABitmapTravelsAsABlockWithItsColours) {
    TBitmap source(5, 3, pf8bit);
    source.SetColors({{10, 20, 30, 0}, {200, 100, 50, 0}});
    // The indices form a chequerboard, 0 at (0,0) and 1 at (1,0), so both palette entries are used
    // and a shifted row or column would show.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) source.ScanLine(y)[x] = uint8_t((x + y) & 1);
    uint16_t format = 0;
    HGLOBAL data = nullptr;
    HPALETTE palette = nullptr;
    // The call fills all three variables, and the block and the palette then belong to the caller,
    // which releases them at the end. Loading leaves the block in place, which is why the same one
    // can serve the later calls.
    source.SaveToClipboardFormat(format, data, palette);
    EXPECT_EQ(format, CF_BITMAP);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(GetPaletteEntryCount(palette), 2);
    TBitmap back;
    back.LoadFromClipboardFormat(format, data, palette);
    EXPECT_EQ(back.PixelFormat(), pf8bit);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(back.GetPixel(x, y), source.GetPixel(x, y));
    EXPECT_EQ(MessageOf([&] { back.LoadFromClipboardFormat(CF_BITMAP + 1, data, nullptr); }),
              "Unsupported clipboard format");
    EXPECT_EQ(MessageOf([&] { back.LoadFromClipboardFormat(CF_BITMAP, nullptr, nullptr); }),
              "Unsupported clipboard format");
    // Spoiling the first two bytes is enough for the block to be rejected as a bitmap. This comes
    // last because the block is useless afterwards.
    std::memcpy(GlobalLock(data), "XX", 2);
    GlobalUnlock(data);
    EXPECT_EQ(MessageOf([&] { back.LoadFromClipboardFormat(CF_BITMAP, data, nullptr); }), "Bitmap image is not valid");
    GlobalFree(data);
    DeleteObject(palette);
}

TEST(Picture, LoadsByExtensionAndCopiesWhatItIsGiven) {
    ASSERT_TRUE(testfiles::HavePeer("convert"));
    testfiles::TTempFolder dir;
    // The upper-case extension checks that the class lookup ignores case.
    const std::string bmp = dir.File("Block.BMP");
    // A single orange point off both diagonals and away from the centre would land elsewhere if
    // rows or columns were mirrored. TrueColor keeps ImageMagick from writing a palette file for
    // two colours.
    ASSERT_TRUE(testfiles::Run({"convert", "-size", "6x4", "xc:#336699", "-fill", "#FF8000", "-draw", "point 2,1",
                                "-type", "TrueColor", "BMP3:" + bmp}));
    TPicture picture;
    picture.LoadFromFile(bmp);
    auto* loaded = dynamic_cast<TBitmap*>(picture.Graphic());
    ASSERT_NE(loaded, nullptr);
    const std::vector<uint8_t> rgba = MagickRgba(bmp);
    ASSERT_EQ(rgba.size(), 6u * 4 * 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const uint8_t* p = &rgba[size_t(y * 6 + x) * 4];
            EXPECT_EQ(loaded->GetPixel(x, y), RGB(p[0], p[1], p[2])) << x << "," << y;
        }

    TPicture other;
    other.Assign(&picture);
    // Assign gives the other picture a graphic of its own; sharing the pointer would let one
    // picture change or free what the other holds.
    ASSERT_NE(other.Graphic(), picture.Graphic());
    EXPECT_EQ(other.Width(), 6);
    TBitmap out;
    out.Assign(&other);
    EXPECT_EQ(out.GetPixel(2, 1), RGB(0xFF, 0x80, 0x00));
    other.Assign(nullptr);
    EXPECT_EQ(other.Graphic(), nullptr);

    // No such file was made, yet the message is about the extension, so that is checked before the
    // file is opened. The picture loaded earlier survives the failure, as its width shows.
    EXPECT_EQ(MessageOf([&] { picture.LoadFromFile(dir.File("x.tiff")); }), "Unknown picture file extension (.tiff)");
    EXPECT_EQ(picture.Width(), 6);
    EXPECT_EQ(TPicture::FileFormatDescription("ICO"), "Icons");
    EXPECT_TRUE(TPicture::SupportsClipboardFormat(CF_BITMAP));
}

TEST(Picture, ARegisteredClassGoesAgainWhenUnregistered) {
    struct TOwnBitmap : TBitmap {};
    const uint16_t format = RegisterClipboardFormat("Paperlark Test Own");
    TPicture::RegisterFileFormat(".own", "Own", GraphicClassOf<TOwnBitmap>());
    TPicture::RegisterClipboardFormat(format, GraphicClassOf<TOwnBitmap>());
    // The extension is registered with a dot and looked up without one, in either case.
    EXPECT_EQ(TPicture::FileFormatClass("OWN"), GraphicClassOf<TOwnBitmap>());
    EXPECT_TRUE(TPicture::SupportsClipboardFormat(format));
    TOwnBitmap own;
    TPicture picture;
    picture.Assign(&own);
    // The copy has the class of the source and not just its base TBitmap, so a registered subclass
    // isn't lost in Assign.
    EXPECT_NE(dynamic_cast<TOwnBitmap*>(picture.Graphic()), nullptr);
    // One call removes the class from the file formats and the clipboard formats alike. The tables
    // outlive this test, so leaving it out would keep a local class visible to later ones;
    // TBitmap's own entries must stay.
    TPicture::UnregisterGraphicClass(GraphicClassOf<TOwnBitmap>());
    EXPECT_EQ(TPicture::FileFormatClass("own"), nullptr);
    EXPECT_FALSE(TPicture::SupportsClipboardFormat(format));
    EXPECT_EQ(TPicture::FileFormatClass("bmp"), GraphicClassOf<TBitmap>());
}

// The colour image and the mask of every depth an icon file holds, against
// ImageMagick's own reading of the file: the mask is set exactly where it
// reads a transparent pixel.
TEST(Icon, ColoursAndMaskAsImageMagickReadsThem) {
    ASSERT_TRUE(testfiles::HavePeer("convert"));
    testfiles::TTempFolder dir;
    for (const testfiles::TIconCase& c : testfiles::IconCases()) {
        SCOPED_TRACE(c.Name);
        const std::string path = dir.File("icon.ico");
        ASSERT_TRUE(testfiles::MakeIcon(c, path));
        const std::vector<uint8_t> file = testfiles::ReadBytes(path);
        // The directory header takes 6 bytes, and the colour depth sits at offset 6 of the first
        // 16-byte entry, hence byte 12.
        ASSERT_EQ(file[6 + 6], c.Bits);  // the directory's depth: the case is what it says
        TPicture picture;
        picture.LoadFromFile(path);
        auto* icon = dynamic_cast<TIcon*>(picture.Graphic());
        ASSERT_NE(icon, nullptr);
        const std::vector<uint8_t> rgba = MagickRgba(path);
        const int w = icon->Width(), h = icon->Height();
        ASSERT_EQ(rgba.size(), size_t(w) * h * 4);
        int transparent = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = &rgba[size_t(y * w + x) * 4];
                const bool clear = p[3] == 0;
                transparent += clear;
                EXPECT_EQ(GetPixel1(icon->MaskBitmap()->ScanLine(y), x), clear ? 1 : 0) << x << "," << y;
                // Under a transparent pixel the stored colour has no visible meaning, so only
                // opaque ones are compared.
                if (!clear) {
                    EXPECT_EQ(icon->ColorBitmap()->GetPixel(x, y), RGB(p[0], p[1], p[2])) << x << "," << y;
                }
            }
        // The known count catches a fixture that came out without the transparency it was made
        // for, where mask and peer would still agree.
        EXPECT_EQ(transparent, c.Transparent);
        // Drawn on grey: the grey shows exactly where the mask is set.
        TBitmap canvas(w, h, pf24bit);
        canvas.Fill(RGB(128, 128, 128));
        canvas.Canvas()->Draw(0, 0, icon);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = &rgba[size_t(y * w + x) * 4];
                EXPECT_EQ(canvas.GetPixel(x, y), p[3] == 0 ? RGB(128, 128, 128) : RGB(p[0], p[1], p[2]));
            }
    }
}

TEST(Icon, WhatIsNoIconIsRefused) {
    // In the last file the entry claims 0xFF 0xFF, or 65535 bytes, at offset 22. The header and
    // its one entry take 6 + 16 = 22 bytes, so the data would start exactly where the file ends.
    const std::vector<std::vector<uint8_t>> files = {
        {},
        {0, 0, 1, 0, 1, 0},  // an entry the file does not hold
        {0, 0, 2, 0, 0, 0},  // a cursor file's type
        {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0xFF, 0xFF, 0, 0, 22, 0, 0, 0},  // data past the end
    };
    for (const auto& f : files) {
        TMemoryStream m;
        if (!f.empty()) m.WriteBuffer(f.data(), int64_t(f.size()));
        // Writing leaves the position at the end; without going back, each file would read as
        // empty and be refused for the wrong reason.
        m.SetPosition(0);
        TIcon icon;
        EXPECT_EQ(MessageOf([&] { icon.LoadFromStream(m); }), "Icon image is not valid");
        EXPECT_TRUE(icon.Empty());
    }
}

TEST(Metafile, WithoutARendererNoneLoads) {
    TMemoryStream m;
    m.WriteBuffer("<svg/>", 6);
    m.SetPosition(0);
    TMetafile metafile;
    EXPECT_EQ(MessageOf([&] { metafile.LoadFromStream(m); }), "Metafiles cannot be drawn without a desktop");
    EXPECT_TRUE(metafile.Empty());
}

TEST(Canvas, AnInvertingCopyIsTheExclusiveOrOfBoth) {
    TBitmap a(3, 2, pf24bit), b(3, 2, pf24bit);
    a.Fill(RGB(0xF0, 0x0F, 0x55));
    b.Fill(RGB(0xFF, 0xFF, 0x00));
    b.SetPixel(1, 1, RGB(0xF0, 0x0F, 0x55));
    // The mode is set on the canvas drawn to, and Draw follows it. Per channel, 0xF0 ^ 0xFF =
    // 0x0F, 0x0F ^ 0xFF = 0xF0 and 0x55 ^ 0 = 0x55; at (1,1) both bitmaps hold the same colour,
    // which cancels to black.
    a.Canvas()->CopyMode = SRCINVERT;
    a.Canvas()->Draw(0, 0, &b);
    EXPECT_EQ(a.GetPixel(0, 0), RGB(0x0F, 0xF0, 0x55));
    EXPECT_EQ(a.GetPixel(1, 1), clBlack);
}
