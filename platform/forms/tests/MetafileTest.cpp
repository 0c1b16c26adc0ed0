// SVG pictures as metafiles through the desktop's renderer: their size, how
// they draw, the frame a GIF image imports from one, whose transparent
// pixels are exactly those where librsvg, another renderer, leaves the
// background, and the files they name, which are not read.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QGuiApplication>

#include <cstdio>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include "GIFImage.h"
#include "MagickFixtures.h"
#include "TestFiles.h"
#include "TestProcess.h"
#include "Watchdog.h"
#include "forms/Desktop.h"
#include "vcl/Canvas.h"
#include "vcl/Metafile.h"
#include "vcl/Picture.h"

namespace {

// The function-local statics make this safe to call at the top of each test: the first call builds
// the application and binds the desktop, and later calls do nothing.
void Desktop() {
    // QGuiApplication keeps references to argc and argv, so both must outlive this call, hence the
    // statics.
    static int argc = 1;
    static char name[] = "forms_metafile_tests";
    static char* argv[] = {name, nullptr};
    // The application comes before the binding below and is never deleted, so no Qt teardown runs
    // among the static destructors at exit.
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
    static const bool bound = [] {
        forms::BindDesktop();
        InitializeGIFUnit();
        return true;
    }();
    (void)bound;
}

struct SvgCase {
    const char* Name;
    const char* Body;  // inside a 20 x 10 picture
};

// All edges lie on whole pixels, so no pixel is partly covered and two renderers can be compared
// exactly. The frame covers 14 x 8 = 112 pixels less a 5 x 4 hole, which leaves 200 - 92 = 108
// clear. The white block checks that painted white is not taken for background.
const SvgCase SvgCases[] = {
    {"white and black blocks", R"(<rect x="0" y="0" width="8" height="10" fill="#ffffff"/>
                                  <rect x="12" y="2" width="6" height="4" fill="#000000"/>)"},
    {"a frame with a hole", R"(<path d="M2 1h14v8h-14z M6 3h5v4h-5z" fill="#ff0000" fill-rule="evenodd"/>)"},
    {"nothing painted", ""},
};

// The viewBox equals the size, so one unit in Body is one pixel.
std::string Svg(const char* Body) {
    return std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10" viewBox="0 0 20 10">)") +
           Body + "</svg>";
}

// librsvg's rendering (not Qt's) as R, G, B, A, read back by ImageMagick.
std::vector<uint8_t> RsvgRgba(const std::string& Path) {
    const std::string png = Path + ".png";
    testfiles::TRunResult r = testfiles::RunProgram({"rsvg-convert", "-f", "png", "-o", png, Path});
    // A function that returns a value cannot use ASSERT, so a failed run is recorded here and the
    // caller's size check stops the test.
    EXPECT_EQ(r.ExitCode, 0) << r.Errors;
    return testfiles::MagickRgba(png);
}

}  // namespace

TEST(Metafile, ImportedFramesAreTransparentWhereThePictureLeavesTheBackground) {
    Desktop();
    ASSERT_TRUE(testfiles::HavePeer("convert"));
    ASSERT_TRUE(testfiles::HavePeer("rsvg-convert"));
    testfiles::TTempFolder dir;
    for (const SvgCase& c : SvgCases) {
        SCOPED_TRACE(c.Name);
        const std::string path = dir.File("picture.svg");
        testfiles::WriteText(path, Svg(c.Body));
        vcl::TPicture picture;
        picture.LoadFromFile(path);
        // The picture picks the graphic's class from the file, so the cast checks that an SVG
        // becomes a metafile.
        auto* metafile = dynamic_cast<vcl::TMetafile*>(picture.Graphic());
        ASSERT_NE(metafile, nullptr);
        ASSERT_EQ(metafile->Width(), 20);
        ASSERT_EQ(metafile->Height(), 10);
        TGIFImage image;
        image.Assign(&picture);
        const std::string gif = dir.File("picture.gif");
        image.SaveToFile(gif);
        const std::vector<uint8_t> peer = RsvgRgba(path), written = testfiles::MagickRgba(gif);
        // Both buffers must hold 800 bytes before the loops index into them.
        ASSERT_EQ(peer.size(), 20u * 10 * 4);
        ASSERT_EQ(written.size(), peer.size());
        int clear = 0;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x) {
                // Four bytes a pixel, row by row: x = 3, y = 2 starts at (2 * 20 + 3) * 4 = 172.
                const uint8_t* p = &peer[size_t(y * 20 + x) * 4];
                const uint8_t* w = &written[size_t(y * 20 + x) * 4];
                clear += p[3] == 0;
                EXPECT_EQ(w[3] == 0, p[3] == 0) << x << "," << y;
                // Colour is compared just where librsvg painted, since the colour bytes of a fully
                // transparent pixel carry no meaning.
                if (p[3] != 0) {
                    EXPECT_EQ(std::vector<uint8_t>(w, w + 3), std::vector<uint8_t>(p, p + 3)) << x << "," << y;
                }
            }
        // Every case leaves some background and paints something, or nothing at all.
        EXPECT_GT(clear, 0);
    }
}

TEST(Metafile, DrawsScaledAndClippedOnAnyBitmap) {
    Desktop();
    vcl::TMemoryStream m;
    const std::string svg = Svg(R"(<rect x="0" y="0" width="10" height="10" fill="#0000ff"/>)");
    m.WriteBuffer(svg.data(), int64_t(svg.size()));
    // Writing leaves the position at the end, so the stream is rewound before the load reads it.
    m.SetPosition(0);
    vcl::TMetafile metafile;
    metafile.LoadFromStream(m);
    for (vcl::TPixelFormat pf : {vcl::pf24bit, vcl::pf8bit}) {
        SCOPED_TRACE(int(pf));
        vcl::TBitmap target(40, 20, pf);
        target.Fill(vcl::clWhite);
        target.Canvas()->SetClipRect(vcl::Rect(0, 0, 30, 20));
        // The 20 x 10 picture doubles to 40 x 20, so its blue columns 0 to 9 land on 0 to 19: x =
        // 19 is the last blue column and x = 20 the first one left white.
        target.Canvas()->StretchDraw(vcl::Rect(0, 0, 40, 20), &metafile);
        // The left half of the picture, twice its size; the clip keeps the rest white.
        EXPECT_EQ(target.GetPixel(19, 19), vcl::RGB(0, 0, 255));
        EXPECT_EQ(target.GetPixel(20, 0), vcl::clWhite);
        EXPECT_EQ(target.GetPixel(35, 5), vcl::clWhite);
    }
}

TEST(Metafile, WhatIsNoPictureIsRefused) {
    Desktop();
    // The third case turns width="20" into width="999999"; the search includes the closing quote,
    // so it passes over the 2000 in the namespace address.
    const std::string cases[] = {"not a picture", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>",
                                 Svg("").replace(Svg("").find("20\""), 3, "999999\"")};
    // Paired by index with the cases above, so the two arrays and the loop's bound change
    // together.
    const std::string texts[] = {"Metafile is not valid", "Metafile is not valid", "Bitmap image is too large"};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i]);
        vcl::TMemoryStream m;
        m.WriteBuffer(cases[i].data(), int64_t(cases[i].size()));
        m.SetPosition(0);
        vcl::TMetafile metafile;
        // An exception of another type is not caught here and fails the test through GoogleTest.
        try {
            metafile.LoadFromStream(m);
            ADD_FAILURE() << "loaded";
        } catch (const vcl::EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), texts[i]);
        }
        // A refused load must also leave the metafile without a picture.
        EXPECT_TRUE(metafile.Empty());
    }
}

namespace {

std::string Linking(const std::string& Body) {
    return std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink")"
                       R"( width="20" height="10">)") +
           Body + "</svg>";
}

// Href goes in unescaped, which lets a caller pass an entity reference such as &red; for the XML
// parser to expand.
std::string Image(const std::string& Href) {
    return R"(<image x="0" y="0" width="20" height="10" xlink:href=")" + Href + R"("/>)";
}

// The colour the document draws in the middle of a white 20 x 10 bitmap.
vcl::TColor Drawn(const std::string& Document) {
    vcl::TMemoryStream m;
    m.WriteBuffer(Document.data(), int64_t(Document.size()));
    m.SetPosition(0);
    vcl::TMetafile metafile;
    metafile.LoadFromStream(m);
    EXPECT_EQ(metafile.Width(), 20);
    vcl::TBitmap target(20, 10, vcl::pf24bit);
    // A document that draws nothing leaves this white, so white from Drawn means that no image
    // appeared.
    target.Fill(vcl::clWhite);
    target.Canvas()->StretchDraw(vcl::Rect(0, 0, 20, 10), &metafile);
    return target.GetPixel(10, 5);
}

struct TWorkingFolder {
    // Member initializers run before the constructor's body, so this holds the old folder by the
    // time the body changes it. The working folder belongs to the whole process, so it must be put
    // back.
    std::string Saved = std::filesystem::current_path();
    explicit TWorkingFolder(const std::string& Folder) { std::filesystem::current_path(Folder); }
    ~TWorkingFolder() { std::filesystem::current_path(Saved); }
};

}  // namespace

// Qt SVG would read what a document names from files: an image by its path
// (a pipe would hold it for good) and a style sheet. None of it is drawn;
// an image the document carries is, compressed documents alike.
TEST(Metafile, DrawsNothingANamedFileHolds) {
    Desktop();
    ASSERT_TRUE(testfiles::HavePeer("convert"));
    testfiles::TTempFolder dir;
    ASSERT_TRUE(testfiles::Run({"convert", "-size", "20x10", "xc:#ff0000", dir.File("red.png")}));
    // Nothing ever opens the pipe for writing, so a plain blocking open for reading would not
    // return.
    ASSERT_EQ(mkfifo(dir.File("pipe.png").c_str(), 0600), 0);
    testfiles::WriteText(dir.File("red.css"), "rect { fill: #ff0000 }");
    const std::string png = testfiles::ReadText(dir.File("red.png"));
    // The same red image as in the file, held in the document itself, shows that images do draw
    // and that white elsewhere is not just a failure to decode.
    const std::string carried =
        "data:image/png;base64," + QByteArray(png.data(), qsizetype(png.size())).toBase64().toStdString();
    const std::string sheet = R"(<?xml-stylesheet type="text/css" href=")" + dir.File("red.css") + R"("?>)";
    // The files hold red or ask for it, so red in a case that names one means it was read. The
    // rectangle with the style sheet has no fill of its own and shows SVG's default black.
    const struct {
        const char* Name;
        std::string Document;
        vcl::TColor Shown;
    } cases[] = {
        {"an image by its path", Linking(Image(dir.File("red.png"))), vcl::clWhite},
        {"an image from the working folder", Linking(Image("red.png")), vcl::clWhite},
        {"an image through a pipe", Linking(Image(dir.File("pipe.png"))), vcl::clWhite},
        {"an image named through an entity",
         R"(<!DOCTYPE svg [<!ENTITY red ")" + dir.File("red.png") + R"(">]>)" + Linking(Image("&red;")), vcl::clWhite},
        {"a style sheet by its path", sheet + Linking(R"(<rect width="20" height="10"/>)"), vcl::clBlack},
        {"a part of itself it uses, beside an image by its path",
         Linking(R"(<defs><rect id="g" width="20" height="10" fill="#00ff00"/></defs><use xlink:href="#g"/>)" +
                 Image(dir.File("red.png"))),
         vcl::RGB(0, 255, 0)},
        {"an image the document carries", Linking(Image(carried)), vcl::RGB(255, 0, 0)},
    };
    // Makes the bare name red.png resolve to a real file, so that case tests a refusal and not a
    // missing file. Declared after dir, it is destroyed first and leaves the folder before that is
    // removed.
    TWorkingFolder folder(dir.Path());
    testfiles::TWatchdog guard("drawing documents that name files");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Drawn(c.Document), c.Shown);
        const std::string plain = dir.File("doc.svg");
        testfiles::WriteText(plain, c.Document);
        // The name is reused by each case, and gzip does not overwrite an existing output unless
        // forced.
        std::remove((plain + ".gz").c_str());
        ASSERT_TRUE(testfiles::Run({"gzip", "-k", plain}));
        // The compressed bytes go in through the same stream path, without a file name to tell the
        // loader what they are.
        EXPECT_EQ(Drawn(testfiles::ReadText(plain + ".gz")), c.Shown) << "compressed";
    }
}
