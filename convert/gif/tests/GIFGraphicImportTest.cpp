// Frames imported from icons (with their masks) and from a picture
// container, images loaded and stored through one, and the clipboard form of
// an image without a desktop: written GIFs read back by giflib and ImageMagick.
#include <gtest/gtest.h>

#include <cstring>

#include "GIFExtensions.h"
#include "GIFFrame.h"
#include "GIFImage.h"
#include "MagickFixtures.h"
#include "support/frame_support.h"
#include "vcl/Clipboard.h"
#include "vcl/Icon.h"
#include "vcl/Picture.h"

using namespace frametest;

namespace {

struct TUnit {
    TUnit() { InitializeGIFUnit(); }
};
const TUnit Unit;

// A bitmap with a few colours and no transparency.
std::unique_ptr<vcl::TBitmap> Sample() {
    auto b = std::make_unique<vcl::TBitmap>(9, 6, vcl::pf24bit);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x) b->SetPixel(x, y, vcl::RGB(uint8_t(x * 30), uint8_t(y * 50), 200));
    return b;
}

vcl::HGLOBAL BlockOf(const std::vector<uint8_t>& Bytes) {
    vcl::HGLOBAL block = vcl::GlobalAlloc(vcl::GMEM_MOVEABLE, Bytes.size());
    std::memcpy(vcl::GlobalLock(block), Bytes.data(), Bytes.size());
    vcl::GlobalUnlock(block);
    return block;
}

}  // namespace

// A pixel of the frame is transparent exactly where the icon's mask is set,
// which is where ImageMagick reads the icon as transparent; every other
// pixel keeps the icon's colour. ImageMagick reads the written GIF the same way.
TEST(GIFGraphicImport, AnIconBringsItsMask) {
    ASSERT_TRUE(testfiles::HavePeer("convert"));
    testfiles::TTempFolder dir;
    for (const testfiles::TIconCase& c : testfiles::IconCases()) {
        SCOPED_TRACE(c.Name);
        const std::string ico = dir.File("icon.ico"), gif = dir.File("icon.gif");
        ASSERT_TRUE(testfiles::MakeIcon(c, ico));
        vcl::TIcon icon;
        icon.LoadFromFile(ico);
        TGIFImage image;
        image.ReductionMethod = redNone;
        image.Assign(&icon);
        ASSERT_EQ(image.Frames->ItemCount(), 1);
        TGIFSubImage& frame = *image.Frames->Frame(0);
        ASSERT_EQ(frame.Width(), icon.Width());
        EXPECT_EQ(frame.Transparent, c.Transparent > 0);
        const int t = frame.ControlExtension ? frame.ControlExtension->GetTransparentIndex() : -1;
        const std::vector<uint8_t> rgba = testfiles::MagickRgba(ico);
        image.SaveToFile(gif);
        const std::vector<uint8_t> written = testfiles::MagickRgba(gif);
        ASSERT_EQ(written.size(), rgba.size());
        for (int y = 0; y < frame.Height(); ++y)
            for (int x = 0; x < frame.Width(); ++x) {
                const size_t at = size_t(y * frame.Width() + x) * 4;
                const bool masked = vcl::GetPixel1(icon.MaskBitmap()->ScanLine(y), x);
                EXPECT_EQ(masked, rgba[at + 3] == 0) << x << "," << y;
                EXPECT_EQ(frame.PixelAt(x, y) == t, masked) << x << "," << y;
                EXPECT_EQ(written[at + 3] == 0, masked) << x << "," << y;
                if (!masked) {
                    EXPECT_EQ(frame.LocalColorMap->ColorAt(frame.PixelAt(x, y)),
                              vcl::RGB(rgba[at], rgba[at + 1], rgba[at + 2]));
                }
            }
        EXPECT_EQ(DecodeWithGiflib(Save(image)).Pixels, PixelsOf(frame));
    }
}

TEST(GIFGraphicImport, APictureContainerIsASourceAndLoadsGIFFiles) {
    ASSERT_TRUE(testfiles::HavePeer("convert"));
    EXPECT_EQ(vcl::TPicture::FileFormatClass("GIF"), vcl::GraphicClassOf<TGIFImage>());
    EXPECT_EQ(vcl::TPicture::FileFormatDescription("gif"), "GIF Image");
    testfiles::TTempFolder dir;

    // A picture holding a bitmap gives the frame that bitmap gives.
    auto bitmap = Sample();
    vcl::TPicture picture;
    picture.Assign(bitmap.get());
    TGIFImage direct, through;
    direct.Assign(bitmap.get());
    through.Assign(&picture);
    EXPECT_EQ(Save(through), Save(direct));
    TGIFSubImage frame(&through);
    frame.Assign(&picture);
    EXPECT_EQ(PixelsOf(frame), PixelsOf(*direct.Frames->Frame(0)));

    // A GIF file another program wrote loads as a GIF image, and stores as one.
    const std::string gif = dir.File("ramp.GIF");
    ASSERT_TRUE(testfiles::Run({"convert", "-size", "12x7", "gradient:yellow-navy", gif}));
    vcl::TPicture loaded;
    loaded.LoadFromFile(gif);
    auto* image = dynamic_cast<TGIFImage*>(loaded.Graphic());
    ASSERT_NE(image, nullptr);
    const Decoded peer = DecodeWithGiflib(gif);
    ASSERT_TRUE(peer.Ok);
    EXPECT_EQ(PixelsOf(*image->Frames->Frame(0)), peer.Pixels);
    loaded.SaveToFile(dir.File("again.gif"));
    EXPECT_EQ(testfiles::ReadBytes(dir.File("again.gif")), Save(*image));

    // The picture copies the image it is given into one of its own.
    vcl::TPicture copy;
    copy.Assign(image);
    ASSERT_NE(copy.Graphic(), image);
    EXPECT_EQ(Save(*dynamic_cast<TGIFImage*>(copy.Graphic())), Save(*image));
}

TEST(GIFGraphicImport, ClipboardBlocksLoadAsTheirFormatSays) {
    auto bitmap = Sample();
    TGIFImage original;
    original.Assign(bitmap.get());
    const std::vector<uint8_t> gif = Save(original);

    TGIFImage fromGif;
    vcl::HGLOBAL block = BlockOf(gif);
    fromGif.LoadFromClipboardFormat(GIFClipboardFormat, block, nullptr);
    vcl::GlobalFree(block);
    EXPECT_EQ(Save(fromGif), gif);

    uint16_t format = 0;
    vcl::HGLOBAL data = nullptr;
    vcl::HPALETTE palette = nullptr;
    bitmap->SaveToClipboardFormat(format, data, palette);
    TGIFImage fromBitmap;
    fromBitmap.LoadFromClipboardFormat(format, data, palette);
    vcl::GlobalFree(data);
    EXPECT_EQ(fromBitmap.Frames->ItemCount(), 1);
    EXPECT_EQ(Save(fromBitmap), gif);

    block = BlockOf(gif);
    EXPECT_EQ(GIFErrorOf([&] { fromBitmap.LoadFromClipboardFormat(vcl::CF_BITMAP + 1, block, nullptr); }),
              "Unsupported clipboard format");
    vcl::GlobalFree(block);
    // No block, and no open clipboard to fetch one from.
    EXPECT_EQ(GIFErrorOf([&] { fromBitmap.LoadFromClipboardFormat(GIFClipboardFormat, nullptr, nullptr); }),
              "Unsupported clipboard format");
}

// A desktop that takes the bitmap but not the GIF stream.
class TRefusingStore : public vcl::IClipboardStore {
public:
    std::vector<uint16_t> Formats() override { return {}; }
    bool Get(uint16_t, std::vector<uint8_t>&) override { return false; }
    bool Put(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& Entries) override {
        for (const auto& e : Entries)
            if (e.first == GIFClipboardFormat) return false;
        return true;
    }
};

TEST(GIFGraphicImport, ARefusedStreamIsTheImagesError) {
    TGIFImage empty;
    uint16_t format = 0;
    vcl::HGLOBAL data = nullptr;
    vcl::HPALETTE palette = nullptr;
    empty.SaveToClipboardFormat(format, data, palette);
    EXPECT_EQ(format, 0);
    EXPECT_EQ(data, nullptr);

    auto bitmap = Sample();
    TGIFImage image;
    image.Assign(bitmap.get());
    const struct {
        const char* Name;
        bool Store;
    } cases[] = {{"the clipboard not open", false}, {"the desktop refusing", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TRefusingStore store;
        if (c.Store) {
            vcl::SetClipboardStore(&store);
            ASSERT_TRUE(vcl::OpenClipboard());
        }
        EXPECT_EQ(GIFErrorOf([&] { image.SaveToClipboardFormat(format, data, palette); }),
                  "Failed to store GIF on clipboard");
        // The bitmap made for the caller goes with the failure.
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(palette, nullptr);
        if (c.Store) {
            vcl::CloseClipboard();
            vcl::SetClipboardStore(nullptr);
        }
    }
}

namespace {
// A comment that cannot be written, which makes its frame unwritable.
class TUnwritableComment : public TGIFCommentExtension {
public:
    using TGIFCommentExtension::TGIFCommentExtension;
    void SaveToStream(vcl::TStream&) override { RaiseGIFError("Comment cannot be written"); }
};
}  // namespace

// Under the sanitizer build LeakSanitizer sees a bitmap block the failure loses.
TEST(GIFGraphicImport, AnImageThatCannotBeWrittenTakesItsBitmapAlong) {
    auto bitmap = Sample();
    TGIFImage image;
    image.Assign(bitmap.get());
    TGIFSubImage* frame = image.Frames->Frame(0);
    frame->Extensions->AddItem(new TUnwritableComment(frame));

    uint16_t format = 0;
    vcl::HGLOBAL data = nullptr;
    vcl::HPALETTE palette = nullptr;
    EXPECT_EQ(GIFErrorOf([&] { image.SaveToClipboardFormat(format, data, palette); }), "Comment cannot be written");
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(palette, nullptr);

    // Through the clipboard object, the error reaches its caller.
    TRefusingStore store;
    vcl::SetClipboardStore(&store);
    EXPECT_EQ(GIFErrorOf([&] { vcl::Clipboard()->Assign(&image); }), "Comment cannot be written");
    vcl::SetClipboardStore(nullptr);
}
