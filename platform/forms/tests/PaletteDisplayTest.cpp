// The GIF unit asks a real X screen for its depth when it starts: on 8 bits
// it is a palette display and images render dithered to the web cube under
// the default render flags; on 16 and 24 bits they render with their own
// colours. Each case is a server of that depth and a program started on it.
#include <gtest/gtest.h>

#include <string>

#include "GIFImage.h"
#include "GifPeer.h"
#include "TestFiles.h"
#include "TestProcess.h"
#include "Watchdog.h"
#include "Xvfb.h"

namespace {

// The same image rendered here, with the answer the screen should give.
std::unique_ptr<vcl::TBitmap> Expected(const std::string& Gif, bool Palette) {
    const bool saved = PaletteDisplay;
    PaletteDisplay = Palette;
    TGIFImage image;
    image.LoadFromFile(Gif);
    auto b = std::make_unique<vcl::TBitmap>();
    b->Assign(image.GetBitmap());
    PaletteDisplay = saved;
    return b;
}

}  // namespace

TEST(PaletteDisplay, TheScreensDepthDecidesDithering) {
    ASSERT_TRUE(testfiles::HavePeer("convert"));
    testfiles::TTempFolder dir;
    const std::string gif = dir.File("ramp.gif");
    // Colours between the web cube's levels, so that a dithered render shows.
    ASSERT_TRUE(testfiles::Run({"convert", "-size", "40x12", "gradient:#E07010-#1030C0", gif}));
    const testfiles::TGiflibImage peer = testfiles::DecodeWithGiflib(gif);
    ASSERT_TRUE(peer.Ok);
    const struct {
        int Depth;
        bool Palette;
    } cases[] = {{8, true}, {16, false}, {24, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Depth);
        testfiles::TXvfb server(c.Depth);
        ASSERT_FALSE(server.Display().empty());
        const std::string bmp = dir.File("shown.bmp");
        testfiles::TBackgroundProgram probe(
            {std::string(PAPERLARK_BINARY_DIR) + "/platform/forms/forms_screen_probe", gif, bmp},
            {"DISPLAY=" + server.Display(), "QT_QPA_PLATFORM=xcb"});
        {
            testfiles::TWatchdog guard("waiting for the screen probe on a " + std::to_string(c.Depth) + "-bit screen");
            ASSERT_EQ(probe.Finish(nullptr), 0) << probe.Errors();
        }
        EXPECT_EQ(probe.Output(), c.Palette ? "1\n" : "0\n");
        vcl::TBitmap shown;
        shown.LoadFromFile(bmp);
        const std::unique_ptr<vcl::TBitmap> expected = Expected(gif, c.Palette);
        ASSERT_EQ(shown.Width(), 40);
        ASSERT_EQ(shown.Height(), 12);
        int fromFile = 0;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 40; ++x) {
                const vcl::TColor p = shown.GetPixel(x, y);
                EXPECT_EQ(p, expected->GetPixel(x, y)) << x << "," << y;
                const uint8_t* rgb = &peer.Rgb[size_t(y * 40 + x) * 3];
                fromFile += p == vcl::RGB(rgb[0], rgb[1], rgb[2]);
                if (c.Palette) {
                    EXPECT_TRUE(vcl::GetRValue(p) % 51 == 0 && vcl::GetGValue(p) % 51 == 0 &&
                                vcl::GetBValue(p) % 51 == 0)
                        << x << "," << y;
                }
            }
        // Plain: every pixel is the file's own colour; dithered: hardly any.
        if (c.Palette)
            EXPECT_LT(fromFile, 40 * 12 / 4);
        else
            EXPECT_EQ(fromFile, 40 * 12);
    }
}
