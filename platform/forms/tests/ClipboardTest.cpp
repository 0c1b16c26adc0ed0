// The clipboard on a real X server: what the GIF unit places there another
// program (xclip) reads, the GIF stream byte for byte and the bitmap as an
// image; and what another program places there loads.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include <cstdlib>
#include <memory>

#include "GIFImage.h"
#include "GifPeer.h"
#include "MagickFixtures.h"
#include "Watchdog.h"
#include "Xvfb.h"
#include "forms/Desktop.h"
#include "vcl/Clipboard.h"
#include "vcl/Picture.h"

namespace {

// One X server and one application on it for the test program.
class TDesktop : public ::testing::Environment {
public:
    void SetUp() override {
        Server = std::make_unique<testfiles::TXvfb>(24);
        ASSERT_FALSE(Server->Display().empty());
        setenv("DISPLAY", Server->Display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "forms_clipboard_tests";
        static char* argv[] = {name, nullptr};
        App = std::make_unique<QApplication>(argc, argv);
        forms::BindDesktop();
        InitializeGIFUnit();
    }
    void TearDown() override {
        FinalizeGIFUnit();
        forms::UnbindDesktop();
        App.reset();
        Server.reset();
    }
    std::unique_ptr<testfiles::TXvfb> Server;
    std::unique_ptr<QApplication> App;
};
TDesktop* const Desktop = static_cast<TDesktop*>(::testing::AddGlobalTestEnvironment(new TDesktop));

void Pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }

// What xclip reads of the clipboard as Type, while this program serves it.
std::string Read(const std::string& Type) {
    testfiles::TBackgroundProgram xclip({"xclip", "-selection", "clipboard", "-t", Type, "-o"});
    // xclip waits for the owner's answer, and the owner is this program.
    testfiles::TWatchdog guard("waiting for xclip to read the clipboard as " + Type);
    EXPECT_EQ(xclip.Finish(Pump), 0) << xclip.Errors();
    return xclip.Output();
}

// xclip serving File as Type until it is stopped; returns once the
// clipboard offers Type.
std::unique_ptr<testfiles::TBackgroundProgram> Offer(const std::string& File, const std::string& Type) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // What this program placed before must not pass for what xclip offers.
    clipboard->clear();
    auto xclip = std::make_unique<testfiles::TBackgroundProgram>(
        std::vector<std::string>{"xclip", "-quiet", "-selection", "clipboard", "-t", Type, "-i", File});
    testfiles::TWatchdog guard("waiting for xclip to own the clipboard");
    for (;;) {
        Pump();
        const QMimeData* mime = clipboard->mimeData();
        if (!clipboard->ownsClipboard() && mime && mime->hasFormat(QString::fromStdString(Type))) break;
        if (!xclip->Running()) {
            ADD_FAILURE() << "xclip ended: " << xclip->Errors();
            break;
        }
    }
    return xclip;
}

std::unique_ptr<vcl::TBitmap> Sample() {
    auto b = std::make_unique<vcl::TBitmap>(11, 7, vcl::pf24bit);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 11; ++x) b->SetPixel(x, y, vcl::RGB(uint8_t(x * 51 % 256), uint8_t(y * 40), 153));
    return b;
}

std::vector<uint8_t> Save(TGIFImage& Image) {
    vcl::TMemoryStream m;
    Image.SaveToStream(m);
    return m.Bytes();
}

}  // namespace

TEST(Clipboard, WhatWePlaceAnotherProgramReads) {
    ASSERT_TRUE(testfiles::HavePeer("xclip"));
    auto bitmap = Sample();
    TGIFImage image;
    image.Assign(bitmap.get());
    vcl::Clipboard()->Assign(&image);

    const std::vector<uint8_t> gif = Save(image);
    const std::string read = Read("image/gif");
    EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.end()), gif);

    // The bitmap travels as an image, which the desktop offers as PNG too.
    testfiles::TTempFolder dir;
    const std::string png = Read("image/png");
    testfiles::WriteText(dir.File("shown.png"), png);
    const std::vector<uint8_t> rgba = testfiles::MagickRgba(dir.File("shown.png"));
    vcl::TBitmap* shown = image.GetBitmap();
    ASSERT_EQ(rgba.size(), size_t(shown->Width()) * shown->Height() * 4);
    for (int y = 0; y < shown->Height(); ++y)
        for (int x = 0; x < shown->Width(); ++x) {
            const uint8_t* p = &rgba[size_t(y * shown->Width() + x) * 4];
            EXPECT_EQ(vcl::RGB(p[0], p[1], p[2]), shown->GetPixel(x, y)) << x << "," << y;
        }

    // Read back here as well, the GIF stream comes first.
    vcl::TPicture picture;
    picture.Assign(vcl::Clipboard());
    auto* back = dynamic_cast<TGIFImage*>(picture.Graphic());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Save(*back), gif);
}

TEST(Clipboard, WhatAnotherProgramPlacesLoads) {
    ASSERT_TRUE(testfiles::HavePeer("xclip"));
    ASSERT_TRUE(testfiles::HavePeer("convert"));
    testfiles::TTempFolder dir;
    const std::string gif = dir.File("ramp.gif"), png = dir.File("ramp.png");
    ASSERT_TRUE(testfiles::Run({"convert", "-size", "13x6", "gradient:orange-teal", gif}));
    ASSERT_TRUE(testfiles::Run({"convert", gif, png}));

    // Nothing a picture reads: an empty clipboard.
    QGuiApplication::clipboard()->clear();
    vcl::TPicture none;
    EXPECT_THROW(none.Assign(vcl::Clipboard()), vcl::EInvalidGraphic);

    // A GIF stream loads as it is.
    {
        auto xclip = Offer(gif, "image/gif");
        vcl::TPicture picture;
        picture.Assign(vcl::Clipboard());
        auto* image = dynamic_cast<TGIFImage*>(picture.Graphic());
        ASSERT_NE(image, nullptr);
        TGIFImage fromFile;
        fromFile.LoadFromFile(gif);
        EXPECT_EQ(Save(*image), Save(fromFile));

        vcl::TClipboard& clipboard = *vcl::Clipboard();
        clipboard.Open();
        TGIFImage direct;
        direct.LoadFromClipboardFormat(GIFClipboardFormat, nullptr, nullptr);
        clipboard.Close();
        EXPECT_EQ(Save(direct), Save(fromFile));
    }
    // An image only: the bitmap format, one frame through the bitmap import.
    {
        auto xclip = Offer(png, "image/png");
        vcl::TClipboard& clipboard = *vcl::Clipboard();
        EXPECT_FALSE(clipboard.HasFormat(GIFClipboardFormat));
        ASSERT_TRUE(clipboard.HasFormat(vcl::CF_BITMAP));
        clipboard.Open();
        TGIFImage image;
        image.ReductionMethod = redNone;
        image.LoadFromClipboardFormat(vcl::CF_BITMAP, nullptr, nullptr);
        try {
            TGIFImage other;
            other.LoadFromClipboardFormat(GIFClipboardFormat, nullptr, nullptr);
            ADD_FAILURE() << "loaded a format the clipboard does not hold";
        } catch (const GIFException& e) {
            EXPECT_STREQ(e.what(), "Unsupported clipboard format");
        }
        clipboard.Close();
        ASSERT_EQ(image.Width(), 13);
        const testfiles::TGiflibImage peer = testfiles::DecodeWithGiflib(Save(image));
        const std::vector<uint8_t> rgba = testfiles::MagickRgba(png);
        ASSERT_EQ(peer.Rgb.size(), 13u * 6 * 3);
        for (size_t i = 0; i < 13 * 6; ++i)
            EXPECT_EQ(std::vector<uint8_t>(&peer.Rgb[i * 3], &peer.Rgb[i * 3 + 3]),
                      std::vector<uint8_t>(&rgba[i * 4], &rgba[i * 4 + 3]))
                << i;
    }
}

TEST(Clipboard, UnbindingTheDesktopClosesTheClipboard) {
    auto bitmap = Sample();
    TGIFImage image;
    image.Assign(bitmap.get());
    vcl::Clipboard()->Assign(&image);
    ASSERT_TRUE(vcl::OpenClipboard());
    // A block read while open goes with the binding, not with a close that
    // can no longer come.
    ASSERT_NE(vcl::GetClipboardData(GIFClipboardFormat), nullptr);

    forms::UnbindDesktop();
    struct TRebind {
        ~TRebind() { forms::BindDesktop(); }
    } rebind;
    EXPECT_FALSE(vcl::EmptyClipboard());
    vcl::HGLOBAL block = vcl::GlobalAlloc(vcl::GMEM_MOVEABLE, 4);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(vcl::SetClipboardData(vcl::CF_BITMAP, block), nullptr);
    vcl::GlobalFree(block);
    EXPECT_EQ(vcl::GetClipboardData(GIFClipboardFormat), nullptr);
    EXPECT_TRUE(vcl::ClipboardFormats().empty());
    EXPECT_FALSE(vcl::CloseClipboard());
    EXPECT_FALSE(vcl::OpenClipboard());

    // Bound again, the clipboard opens afresh and still holds the image.
    forms::BindDesktop();
    ASSERT_TRUE(vcl::OpenClipboard());
    EXPECT_NE(vcl::GetClipboardData(GIFClipboardFormat), nullptr);
    EXPECT_TRUE(vcl::CloseClipboard());
}
