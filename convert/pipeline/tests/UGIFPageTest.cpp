// The GIF road of the page image converter, read back by giflib's gif2rgb
// and ImageMagick.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "GIFImage.h"
#include "GIFPalette.h"
#include "UGIFPage.h"
#include "PageFile.h"
#include "UGraphics.h"
#include "JpegProbe.h"
#include "support/PageFixtures.h"
#include "TestProcess.h"
#include "TempHome.h"
#include "support/InstallRoot.h"
#include "TestDialogs.h"
#include "UGlobal.h"
#include "vcl/Dialogs.h"

using namespace vcl;
using testfiles::TTempFolder;
using testsupport::MappedPixel;
using testsupport::TPage;
using testsupport::WritePage;

namespace {

using testfiles::RunForOutput;
using testfiles::TRecorder;

// Text-like: white paper, dark glyph strokes with grey anti-aliased edges, a coloured rule.
TPage TextPage(int w, int h) {
    // The buffer holds h rows of RowBytes(w) bytes, padding included, all preset to 255, so a
    // pixel the loops below leave alone is white.
    TPage p{w, h, std::vector<uint8_t>(size_t(RowBytes(uint32_t(w))) * size_t(h), 255)};
    const size_t d = RowBytes(uint32_t(w));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* px = &p.rows[size_t(y) * d + 3 * size_t(x)];
            const int line = y % 14, col = x % 7;
            if (line >= 3 && line <= 10 && (col == 1 || col == 4) && (x / 7 + y / 14) % 5 != 0) {
                // The end lines of a stroke are grey 150 and the lines between them dark 20, which
                // gives the reduction in-between shades to map as well as near-black and white.
                const uint8_t v = line == 3 || line == 10 ? 150 : 20;
                px[0] = px[1] = px[2] = v;
            }
            if (y == h / 5 || y == h / 5 + 1) {
                px[0] = 40;
                px[1] = 40;
                px[2] = 200;
            }
        }
    return p;
}

// Photo-like: smooth colour gradients with noise.
TPage PhotoPage(int w, int h) {
    TPage p{w, h, std::vector<uint8_t>(size_t(RowBytes(uint32_t(w))) * size_t(h), 0)};
    const size_t d = RowBytes(uint32_t(w));
    // The fixed seed gives the same noise at each call, so pages of equal size are identical from
    // run to run and a failure can be repeated.
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* px = &p.rows[size_t(y) * d + 3 * size_t(x)];
            const double fx = double(x) / w, fy = double(y) / h;
            // Clamping comes before the cast because converting a double outside 0 to 255 to a
            // byte is undefined. The formulas do leave that range: green at the top of the page
            // can reach 0 - 40 - 10 = -50.
            auto clamp = [](double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
            // One value from -10 to 10 is drawn per pixel and added to all three channels, so the
            // noise changes brightness rather than hue.
            const double n = double(rng() % 21) - 10;
            px[2] = clamp(255 * fx * (1 - fy) + 60 * std::sin(fy * 9) + n);
            px[1] = clamp(200 * fy + 40 * std::cos(fx * 7) + n);
            px[0] = clamp(120 + 100 * std::sin((fx + fy) * 5) + n);
        }
    return p;
}

struct TConverted {
    // No page has a side of -1, so a conversion that never reports the page size fails the size
    // checks instead of matching by chance.
    int32_t size = 0, pageWidth = -1, pageHeight = -1;
    std::string path;
    TBitmap bitmap;
};

void Convert(const TImageOptions& o, const std::string& page, const std::string& folder, TConverted& r,
             bool save = true) {
    // The path goes in as the page file and comes out as the written GIF. When nothing is saved it
    // still names the page, which the tests check.
    r.path = page;
    r.size = ConvertPageImage(o, save, folder, r.path, &r.bitmap, false, r.pageWidth, r.pageHeight);
}

// The bitmap's colours as R, G, B bytes, rows top first.
std::vector<uint8_t> RgbOf(const TBitmap& b) {
    std::vector<uint8_t> v;
    v.reserve(size_t(b.Width()) * size_t(b.Height()) * 3);
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            // GetPixel resolves the palette index to its colour, so an 8-bit bitmap yields the
            // same headerless byte stream that gif2rgb and ImageMagick print.
            const TColor c = b.GetPixel(x, y);
            v.push_back(GetRValue(c));
            v.push_back(GetGValue(c));
            v.push_back(GetBValue(c));
        }
    return v;
}

// Walks the blocks after the header: the number of image descriptors, and
// whether each had a local table of 256 entries. False on a malformed stream.
bool CountFrames(const std::vector<uint8_t>& b, int& frames, bool& all256) {
    frames = 0;
    all256 = true;
    // A GIF starts with a 6-byte signature and a 7-byte screen descriptor. Byte 10 holds the
    // descriptor's flags, and its top bit announces a global colour table. Such a table would sit
    // at offset 13, where this walk expects the first block, so a file with one is refused.
    size_t at = 13;
    if (b.size() < 13 || (b[10] & 0x80)) return false;
    while (at < b.size()) {
        const uint8_t kind = b[at];
        // The trailer has to be the very last byte; anything after it makes the stream malformed.
        if (kind == ';') return at + 1 == b.size();
        if (kind == '!') {
            // An extension has an introducer and a label byte, then the same length-prefixed
            // sub-blocks as image data, so both kinds share the skipping loop below.
            at += 2;
        } else if (kind == ',') {
            if (at + 10 > b.size()) return false;
            ++frames;
            const uint8_t packed = b[at + 9];
            // In 0x87 the top bit says a local table follows and the low three bits, 7, give
            // 2^(7+1) = 256 entries. The interlace and sort bits must be clear too.
            all256 = all256 && packed == 0x87;
            at += 10;
            // The table takes three bytes per entry: with size bits of 7 that is 3 << 8 = 768
            // bytes to step over.
            if (packed & 0x80) at += 3u << ((packed & 7) + 1);
            ++at;  // code size
        } else {
            return false;
        }
        while (at < b.size() && b[at] != 0) at += size_t(b[at]) + 1;
        // Steps over the zero byte that ends the sub-blocks, to the start of the next block.
        ++at;
    }
    // The walk ran off the end without meeting a trailer, as happens with a truncated file or a
    // sub-block length that points past the data.
    return false;
}

struct TRow {
    const char* page;
    int palette, dither;
    uint16_t scale, rotation;
};

}  // namespace

TEST(UGIFPage, EverySettingWritesAGifThePeersReadAsTheHandedBackBitmap) {
    TRecorder recorder;
    TTempFolder dir;
    const std::string text = WritePage(dir, "f_1.bmp", TextPage(203, 151));
    const std::string photo = WritePage(dir, "f_2.bmp", PhotoPage(190, 140));
    // A selection instead of the full product of settings: each palette from 0 to 7, each
    // dithering from 0 to 6, both scales and all four rotations occur at least once. A new list
    // item needs a row here to be covered.
    const TRow rows[] = {
        {"text", 5, 0, 100, 0},   {"photo", 5, 0, 100, 0},   {"text", 5, 0, 50, 90},    {"photo", 5, 0, 50, 270},
        {"text", 0, 1, 100, 180}, {"photo", 1, 2, 50, 0},    {"text", 2, 3, 100, 270},  {"photo", 3, 1, 100, 90},
        {"text", 3, 4, 50, 0},    {"photo", 4, 5, 100, 180}, {"text", 6, 6, 100, 0},    {"photo", 6, 1, 50, 90},
        {"text", 7, 0, 50, 180},  {"photo", 7, 3, 100, 0},   {"photo", 2, 0, 100, 270}, {"text", 1, 5, 50, 90},
        {"photo", 0, 6, 100, 0},  {"text", 4, 2, 100, 0},
    };
    for (const TRow& r : rows) {
        SCOPED_TRACE(std::string(r.page) + " palette " + std::to_string(r.palette) + " dither " +
                     std::to_string(r.dither) + " scale " + std::to_string(r.scale) + " rotation " +
                     std::to_string(r.rotation));
        TImageOptions o;
        o.GIFPalette = r.palette;
        o.GIFDithering = r.dither;
        o.ScalePercent = r.scale;
        o.Rotation = r.rotation;
        o.FileName = "Doc";
        TConverted c;
        const bool isText = std::string(r.page) == "text";
        Convert(o, isText ? text : photo, dir.Path(), c);
        // The number in the file name is taken from the page's own name, so f_1.bmp becomes
        // Doc_1.gif.
        const std::string gif = dir.Path() + (isText ? "Doc_1.gif" : "Doc_2.gif");
        EXPECT_EQ(c.path, gif);
        const auto bytes = testfiles::ReadBytes(gif);
        ASSERT_EQ(int64_t(c.size), int64_t(bytes.size()));
        // Guards the six-byte signature slice below, which would read past a shorter file.
        ASSERT_GT(bytes.size(), 6u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF87a");
        int frames = 0;
        bool all256 = false;
        EXPECT_TRUE(CountFrames(bytes, frames, all256));
        EXPECT_EQ(frames, 1);
        EXPECT_TRUE(all256);

        const int pw = isText ? 203 : 190, ph = isText ? 151 : 140;
        // The reported page size is measured after rotation but before scaling. For the text page
        // of 203 x 151 turned by 90 degrees it is 151 x 203, and the bitmap's sides are then
        // scaled from those.
        const bool quarter = r.rotation == 90 || r.rotation == 270;
        EXPECT_EQ(c.pageWidth, quarter ? ph : pw);
        EXPECT_EQ(c.pageHeight, quarter ? pw : ph);
        ASSERT_EQ(c.bitmap.PixelFormat(), pf8bit);
        EXPECT_EQ(c.bitmap.Width(), ScaledLength(r.scale, c.pageWidth));
        EXPECT_EQ(c.bitmap.Height(), ScaledLength(r.scale, c.pageHeight));
        EXPECT_EQ(c.bitmap.Colors().size(), 256u);
        // The screen width and height are stored low byte first. The shift binds tighter than the
        // bitwise or, so only the second byte is moved up.
        EXPECT_EQ(bytes[6] | bytes[7] << 8, c.bitmap.Width());
        EXPECT_EQ(bytes[8] | bytes[9] << 8, c.bitmap.Height());

        const auto want = RgbOf(c.bitmap);
        const std::string giflib = RunForOutput({"gif2rgb", "-1", gif});
        // The lengths must agree before the comparison, since memcmp reads want.size() bytes from
        // both buffers. The same holds for the ImageMagick output.
        ASSERT_EQ(giflib.size(), want.size()) << "gif2rgb";
        EXPECT_TRUE(std::memcmp(giflib.data(), want.data(), want.size()) == 0) << "gif2rgb";
        const std::string magick = RunForOutput({"convert", gif, "-depth", "8", "rgb:-"});
        ASSERT_EQ(magick.size(), want.size()) << "ImageMagick";
        EXPECT_TRUE(std::memcmp(magick.data(), want.data(), want.size()) == 0) << "ImageMagick";

        // Only as many colours as the palette has.
        if (r.palette == 3) {
            for (size_t i = 0; i < want.size(); ++i) ASSERT_TRUE(want[i] == 0 || want[i] == 255);
        }
    }
    // The recorder has been in place since before the first conversion, so a message shown for any
    // of the rows turns up here.
    EXPECT_TRUE(recorder.dialogs.Messages.empty());
}

TEST(UGIFPage, FactorySettingsMatchTheMappedPageToTheWebCube) {
    TRecorder recorder;
    TTempFolder dir;
    const std::string page = WritePage(dir, "f_3.bmp", PhotoPage(827, 1169));
    TImageOptions o;  // factory settings: GIF, web palette, nearest colour, 100 %, no rotation
    ASSERT_FALSE(o.UseJPEG);
    TConverted c;
    Convert(o, page, "", c, false);
    EXPECT_EQ(c.path, page);
    // The size is that of the encoded GIF, which is produced even though saving is off.
    ASSERT_GT(c.size, 0);
    ASSERT_EQ(c.bitmap.Width(), 827);
    ASSERT_EQ(c.bitmap.Height(), 1169);
    const auto file = testfiles::ReadBytes(page);
    for (int y = 0; y < 1169; ++y)
        for (int x = 0; x < 827; ++x) {
            const TColor m = MappedPixel(file, 827, x, y);
            uint8_t r, g, b;
            const uint8_t index = TNetscapeColorLookup::Match(GetRValue(m), GetGValue(m), GetBValue(m), r, g, b);
            // The raw index and the resolved colour are checked separately: the first shows that
            // the right cube entry was chosen, the second that the bitmap's palette holds the
            // right colour at that entry. Asserting stops at the first mismatch out of 966,763
            // pixels.
            ASSERT_EQ(c.bitmap.ScanLine(y)[x], index) << x << "," << y;
            ASSERT_EQ(c.bitmap.GetPixel(x, y), RGB(r, g, b)) << x << "," << y;
        }
}

TEST(UGIFPage, SettingsOutsideTheListsConvertWithTheFactoryChoice) {
    TRecorder recorder;
    TTempFolder dir;
    const std::string page = WritePage(dir, "f_4.bmp", PhotoPage(120, 90));
    TImageOptions o;
    o.FileName = "Doc";
    TConverted factory;
    Convert(o, page, dir.Path(), factory);
    // The factory bytes must be read before the loop, because each later conversion uses the same
    // name and folder and so overwrites this file.
    const auto want = testfiles::ReadBytes(factory.path);
    // Valid palettes are 0 to 7 and ditherings 0 to 6, so -1, 8 and 7 lie just outside. Where one
    // value is out of range the other already is the factory one, palette 5 or dithering 0, which
    // lets a single reference file serve all rows.
    const struct {
        int palette, dither;
    } rows[] = {{-1, 0}, {8, 0}, {200, 0}, {5, -1}, {5, 7}, {5, 255}, {-1, -1}, {8, 7}};
    for (const auto& r : rows) {
        o.GIFPalette = r.palette;
        o.GIFDithering = r.dither;
        TConverted c;
        Convert(o, page, dir.Path(), c);
        EXPECT_EQ(c.size, factory.size) << r.palette << " " << r.dither;
        EXPECT_EQ(testfiles::ReadBytes(c.path), want) << r.palette << " " << r.dither;
    }
}

TEST(UGIFPage, SavedFileIsTheEncodedBuffer) {
    TRecorder recorder;
    TTempFolder dir;
    const std::string page = WritePage(dir, "f_12.bmp", TextPage(300, 200));
    TImageOptions o;
    o.FileName = "Report";
    o.GIFPalette = 3;    // black and white
    o.GIFDithering = 1;  // Floyd-Steinberg
    TConverted unsaved, saved;
    Convert(o, page, dir.Path(), unsaved, false);
    EXPECT_EQ(unsaved.path, page);
    // This has to be checked before the saving conversion below, which creates exactly that file.
    EXPECT_FALSE(FileExists(dir.Path() + "Report_12.gif"));
    Convert(o, page, dir.Path(), saved);
    EXPECT_EQ(saved.path, dir.Path() + "Report_12.gif");
    EXPECT_EQ(saved.size, unsaved.size);
    const auto bytes = testfiles::ReadBytes(saved.path);
    EXPECT_EQ(int64_t(bytes.size()), int64_t(saved.size));
    // Two colours in the picture, 256 entries in the table.
    EXPECT_EQ(bytes[13 + 9], 0x87);
    // Marks each palette index that occurs in the picture with a 1, so the sum of the marks is the
    // number of different indices. The page itself has white, dark, grey and red pixels, which the
    // reduction must bring down to two.
    std::vector<int> used(256, 0);
    for (int y = 0; y < saved.bitmap.Height(); ++y)
        for (int x = 0; x < saved.bitmap.Width(); ++x) used[saved.bitmap.ScanLine(y)[x]] = 1;
    int distinct = 0;
    for (int u : used) distinct += u;
    EXPECT_EQ(distinct, 2);
}

// Each caption of the "GIF Options" lists converts with the method it names:
// the page converted with that item is the GIF our image writes when reduced
// with the method directly. A caption moved, retitled or mapped to another
// method fails here.
TEST(UGIFPage, EachListCaptionConvertsWithTheMethodItNames) {
    TRecorder recorder;
    TTempFolder dir;
    const int w = 48, h = 32;
    const std::string page = WritePage(dir, "f_5.bmp", PhotoPage(w, h));
    const auto file = testfiles::ReadBytes(page);
    // Holds the page's pixels as the converter should see them at full size without rotation. Both
    // sides then start from the same picture, and a difference in the GIF bytes points to the
    // reduction, the dithering or the encoding.
    TBitmap work(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const TColor c = MappedPixel(file, w, x, y);
            uint8_t* px = work.ScanLine(y) + 3 * x;
            px[0] = GetBValue(c);
            px[1] = GetGValue(c);
            px[2] = GetRValue(c);
        }
    // Produces the reference GIF without the option lists: the methods are given as enum values,
    // so a wrong mapping from list position to method cannot affect this side.
    auto direct = [&](TReductionMethod reduction, TDitherMethod dither) {
        InitializeGIFUnit();
        TGIFImage image;
        image.DitherMethod = dither;
        image.ReductionMethod = reduction;
        image.Assign(&work);
        image.Encoding = encLZW;
        TMemoryStream m;
        image.SaveToStream(m);
        return m.Bytes();
    };
    auto converted = [&](int palette, int dither) {
        TImageOptions o;
        o.FileName = "Doc";
        o.GIFPalette = palette;
        o.GIFDithering = dither;
        TConverted c;
        Convert(o, page, dir.Path(), c);
        // Each call writes the same file name, so the bytes are read back at once, before the next
        // call replaces them.
        return testfiles::ReadBytes(c.path);
    };
    auto itemOf = [](const auto& items, const char* caption) {
        // The list is taken by reference to keep its array type, which std::size needs. An unknown
        // caption gives -1, which never equals a list position and so fails the assertion in the
        // loops.
        for (size_t i = 0; i < std::size(items); ++i)
            if (std::string(items[i].Caption) == caption) return int(i);
        return -1;
    };
    // Order matters in this table and the next: the position of a row is the number stored in the
    // options, so the Netscape palette at position 5 is what GIFPalette = 5 selects.
    const struct {
        const char* caption;
        TReductionMethod method;
    } palettes[] = {
        {"Reduce to the Windows 20 color system palette", redSystem20},
        {"Reduce to the Windows 256 color halftone palette", redHalftone256},
        {"Reduce to the Windows 4 grayscale colors", redGray4},
        {"Reduce to a black/white monochrome palette", redBlackWhite},
        {"Reduce to a uniform 256 shade grayscale palette", redGray256},
        {"Reduce to the Netscape 216 color palette", redWebCube},
        {"Reduce to optimal color palette", redOptimal},
        {"Reduce to optimal 256 color Windows palette", redOptimalSystem},
    };
    const struct {
        const char* caption;
        TDitherMethod method;
    } ditherers[] = {
        {"Nearest color matching without error correction", dthNearest},
        {"Floyd Steinberg Error Diffusion dithering", dthFloydSteinberg},
        {"Stucki Error Diffusion dithering", dthStucki},
        {"Sierra Error Diffusion dithering", dthSierra},
        {"Jarvis, Judice & Ninke Error Diffusion dithering", dthJarvisJudiceNinke},
        {"Stevenson & Arche Error Diffusion dithering", dthStevensonArce},
        {"Burkes Error Diffusion dithering", dthBurkes},
    };
    // The lists hold these items and no others, in the order the window shows them.
    ASSERT_EQ(std::size(GIFPaletteItems), std::size(palettes));
    // The counts are compared first because the loops visit just the captions listed here; an item
    // added to either list would otherwise go unnoticed.
    ASSERT_EQ(std::size(GIFDitheringItems), std::size(ditherers));
    for (size_t i = 0; i < std::size(palettes); ++i) {
        SCOPED_TRACE(palettes[i].caption);
        ASSERT_EQ(itemOf(GIFPaletteItems, palettes[i].caption), int(i));
        EXPECT_EQ(converted(int(i), 0), direct(palettes[i].method, dthNearest));
    }
    // Diffusion shows on a palette of few colours.
    for (size_t i = 0; i < std::size(ditherers); ++i) {
        SCOPED_TRACE(ditherers[i].caption);
        ASSERT_EQ(itemOf(GIFDitheringItems, ditherers[i].caption), int(i));
        // Palette 2 is the four-grey one, the same as redGray4 on the direct side; the two must be
        // changed together.
        EXPECT_EQ(converted(2, int(i)), direct(redGray4, ditherers[i].method));
    }
}

// A reset and options nobody filled in convert alike: the factory record's
// image fields are the image options' own defaults.
TEST(UGIFPage, FactorySettingsConvertAsUnsetOptions) {
    TRecorder recorder;
    // From here on HOME and the XDG variables point into a fresh folder, so settings code that
    // looks there does not meet the user's own files.
    testfiles::TTempHome home;
    TTempFolder dir;
    const std::string page = WritePage(dir, "f_6.bmp", PhotoPage(40, 30));
    TSettings s;
    SetDefaultSettings(s);
    TImageOptions fromSettings;
    // The fields are copied one by one. An image option added later must be copied here too, or it
    // keeps its own default on both sides and a differing factory value goes undetected.
    fromSettings.ScalePercent = s.ScalePercent;
    fromSettings.Rotation = s.Rotation;
    fromSettings.UseJPEG = s.UseJPEG;
    fromSettings.JPEGQuality = s.JPEGQuality;
    fromSettings.JPEGProgressive = s.JPEGProgressive;
    fromSettings.JPEGGrayscale = s.JPEGGrayscale;
    fromSettings.GIFPalette = s.GIFPalette;
    fromSettings.GIFDithering = s.GIFDithering;
    fromSettings.FileName = s.FileName;
    TImageOptions unset;
    // With equal defaults both conversions produce the same file name. Separate folders keep the
    // second from overwriting the first, which would turn the byte comparison into a file compared
    // with itself.
    ASSERT_TRUE(ForceDirectories(dir.Path() + "a") && ForceDirectories(dir.Path() + "b"));
    TConverted a, b;
    Convert(unset, page, dir.Path() + "a/", a);
    Convert(fromSettings, page, dir.Path() + "b/", b);
    // Two conversions that both failed could also agree, so the first must have produced
    // something.
    ASSERT_GT(a.size, 0);
    // Cutting one character more than the folder's length drops the letter a or b, leaving the
    // parts of the paths that should be equal.
    EXPECT_EQ(a.path.substr(dir.Path().size() + 1), b.path.substr(dir.Path().size() + 1));
    EXPECT_EQ(testfiles::ReadBytes(a.path), testfiles::ReadBytes(b.path));
}
