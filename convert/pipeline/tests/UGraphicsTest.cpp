/*
 * Checks the path from a printed page file to a JPEG or GIF image: the pixel moves (flip, column
 * roll, quarter turns), the scaling, the encoding, the name of the saved file and the refusal of
 * bad headers. Most tests write a page file into a temporary folder, run it through Convert and
 * compare the bitmap that comes back with one built by separate means. Realigned is the usual
 * yardstick: it takes each pixel from the file's bytes by the known mapping, without the
 * converter. Results that must stay untouched on failure start from marked values such as -1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <filesystem>
#include <random>

#include "PageFile.h"
#include "PipelineMessages.h"
#include "UGraphics.h"
#include "resample.h"
#include "JpegProbe.h"
#include "support/PageFixtures.h"
#include "TestDialogs.h"
#include "vcl/Dialogs.h"

using namespace vcl;
using testfiles::TTempFolder;
using testsupport::MappedPixel;
using testsupport::TPage;
using testsupport::WritePage;

namespace {

using testfiles::TRecorder;

// Pixel (x, y) gets a colour that names it, so every move can be checked.
std::unique_ptr<TBitmap> Numbered(int w, int h) {
    auto b = std::make_unique<TBitmap>(w, h, pf24bit);
    // The channels wrap at 256, so in a row of 827 pixels the colour of column 0 comes again at
    // column 256. Shifts smaller than that are still told apart, and the largest one tested here
    // is 17.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b->SetPixel(x, y, RGB(uint8_t(x), uint8_t(y), uint8_t(x * 7 + y * 13)));
    return b;
}

// A page as the driver receives it: rows top first, RowBytes long, B,G,R,
// padding included (the bands carry whatever is there).
TPage RandomPage(int w, int h, uint32_t seed) {
    TPage p{w, h, std::vector<uint8_t>(size_t(RowBytes(uint32_t(w))) * size_t(h))};
    // The generator gives the same numbers for the same seed on each run, so a failing page can be
    // made again. Padding bytes are random too, which matters because some of them become visible
    // pixels.
    std::mt19937 rng(seed);
    for (auto& b : p.rows) b = uint8_t(rng());
    return p;
}

// A page-like picture: white with dark strokes and a colour band.
TPage PrintedPage(int w, int h) {
    // White everywhere, padding included; the strokes and the band are drawn over it.
    TPage p{w, h, std::vector<uint8_t>(size_t(RowBytes(uint32_t(w))) * size_t(h), 255)};
    const size_t d = RowBytes(uint32_t(w));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* px = &p.rows[size_t(y) * d + 3 * size_t(x)];
            // The bytes stand in the order blue, green, red, so this is a reddish band whose green
            // runs from 100 to 199 and starts over every 100 columns.
            if (y > h / 3 && y < h / 2) {
                px[0] = 40;
                px[1] = uint8_t(100 + x % 100);
                px[2] = 220;
            }
            // Blocks of 4 by 6 pixels, dark where the block's column and row numbers add up to a
            // multiple of 9: in the top row these are columns 0 to 3, 36 to 39 and so on. Drawn
            // after the band, so that strokes cross it.
            if ((x / 4 + y / 6) % 9 == 0) px[0] = px[1] = px[2] = 10;
        }
    return p;
}

TImageOptions Jpeg() {
    TImageOptions o;
    o.UseJPEG = true;
    return o;
}

struct TResult {
    // The sizes start at -1 so that a test can tell a size that was never set from a page that is
    // really 0 wide or high.
    int32_t size = 0, pageWidth = -1, pageHeight = -1;
    std::string path;
    std::unique_ptr<TBitmap> bitmap = std::make_unique<TBitmap>();
};

TResult Convert(const TImageOptions& o, const std::string& page, bool save = false, const std::string& folder = "",
                bool smooth = false) {
    TResult r;
    // The path goes in as the page file and may come back as the saved image, so it has to be set
    // before the call.
    r.path = page;
    r.size = ConvertPageImage(o, save, folder, r.path, r.bitmap.get(), smooth, r.pageWidth, r.pageHeight);
    return r;
}

// Compares three bytes for each pixel and leaves the row padding out, as its content means
// nothing. Both bitmaps have to be 24-bit; the sizes are compared first so that no row is read
// beyond its end.
bool SamePixels(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), size_t(a.Width()) * 3) != 0) return false;
    return true;
}

// The page as the converter realigns it, built from the mapping alone.
std::unique_ptr<TBitmap> Realigned(const std::string& path) {
    auto file = testfiles::ReadBytes(path);
    // Takes the two low bytes of the width at offset 18 and of the height at 22. That is enough
    // for sides up to 65535 and for a positive height, which the pages used with it have.
    int w = int(file[18] | file[19] << 8), h = int(file[22] | file[23] << 8);
    auto b = std::make_unique<TBitmap>(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b->SetPixel(x, y, MappedPixel(file, w, x, y));
    return b;
}

// Peak signal-to-noise ratio in decibels over the three channels; higher means closer. A mean
// squared error of about 259 gives 24 and one of about 650 gives 20. Equal pictures would divide
// by zero and get 99 instead. The decoded image must have three components, and the source must be
// at least as large.
double Psnr(const TBitmap& src, const testfiles::TDecodedJpeg& d) {
    double se = 0;
    for (int y = 0; y < d.Height; ++y)
        for (int x = 0; x < d.Width; ++x) {
            TColor c = src.GetPixel(x, y);
            const uint8_t* p = &d.Pixels[(size_t(y) * size_t(d.Width) + size_t(x)) * 3];
            int e[3] = {GetRValue(c) - p[0], GetGValue(c) - p[1], GetBValue(c) - p[2]};
            for (int v : e) se += double(v) * v;
        }
    double mse = se / (3.0 * d.Width * d.Height);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

TEST(UGraphics, FlipMirrorsTheRows) {
    // Odd heights have a middle row that must stay where it is, and a height of 1 has nothing to
    // swap.
    for (int h : {1, 2, 3, 4, 7}) {
        auto b = Numbered(5, h);
        FlipBitmapVertically(b.get());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(b->GetPixel(x, y), RGB(uint8_t(x), uint8_t(h - 1 - y), uint8_t(x * 7 + (h - 1 - y) * 13)));
    }
    FlipBitmapVertically(nullptr);
}

TEST(UGraphics, ShiftRollsTheColumnsRight) {
    struct Case {
        int w, n, effective;  // effective: the roll that results
    };
    // The roll wraps at the width, so 7 on a width of 5 rolls by 2, and 5 or a width of 1 gives no
    // change. A negative count does not roll to the left: it leaves the bitmap alone.
    const Case cases[] = {{5, 0, 0},  {5, 1, 1},  {5, 2, 2},    {5, 5, 0},    {5, 7, 2},
                          {5, -1, 0}, {1, 17, 0}, {40, 17, 17}, {827, 17, 17}};
    for (const Case& c : cases) {
        auto b = Numbered(c.w, 3);
        // A second bitmap made the same way, because the roll changes the first one in place.
        auto before = Numbered(c.w, 3);
        ShiftBitmapColumns(b.get(), c.n);
        ASSERT_EQ(b->Width(), c.w);
        // Column x shows what stood the roll's length to its left. The remainder is taken twice
        // because C++ keeps the sign: for width 5, roll 2 and x 0 it is -2, then 3 after adding
        // the width, so column 0 shows old column 3.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < c.w; ++x)
                ASSERT_EQ(b->GetPixel(x, y), before->GetPixel(((x - c.effective) % c.w + c.w) % c.w, y))
                    << "w " << c.w << " n " << c.n << " at " << x << "," << y;
    }
    ShiftBitmapColumns(nullptr, 17);
}

TEST(UGraphics, RotateTurnsCounterClockwiseInQuarterTurns) {
    const int w = 4, h = 3;
    struct Case {
        int angle, q;  // q -1: no bitmap
    };
    // The angle 450 counts as 90, and 45 and -45 give an unturned copy just as 360 and -360 do.
    // Angles 0 and -90 give no bitmap at all, so a caller has to be ready for null.
    const Case cases[] = {{90, 1},   {180, 2},  {270, 3}, {360, 0}, {450, 1},
                          {-90, -1}, {-360, 0}, {0, -1},  {45, 0},  {-45, 0}};
    for (const Case& c : cases) {
        auto src = Numbered(w, h);
        // The turned bitmap is a new one that the caller owns; the source stays as it was and is
        // compared against below.
        std::unique_ptr<TBitmap> r(RotateBitmap(src.get(), c.angle));
        if (c.q < 0) {
            EXPECT_EQ(r, nullptr) << c.angle;
            continue;
        }
        ASSERT_NE(r, nullptr) << c.angle;
        const bool quarter = c.q % 2 == 1;
        ASSERT_EQ(r->Width(), quarter ? h : w);
        ASSERT_EQ(r->Height(), quarter ? w : h);
        EXPECT_EQ(r->PixelFormat(), pf24bit);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // For one quarter turn the source's top-left pixel (0, 0) goes to (0, 3), the
                // bottom-left corner, which is counter-clockwise. For three it goes to (2, 0), the
                // top-right corner.
                int nx = x, ny = y;  // where source (x, y) goes
                if (c.q == 1) {
                    nx = y;
                    ny = w - 1 - x;
                }
                if (c.q == 2) {
                    nx = w - 1 - x;
                    ny = h - 1 - y;
                }
                if (c.q == 3) {
                    nx = h - 1 - y;
                    ny = x;
                }
                EXPECT_EQ(r->GetPixel(nx, ny), src->GetPixel(x, y)) << c.angle << " at " << x << "," << y;
            }
    }
    // Only 24-bit pixels are turned; an 8-bit bitmap is answered with null and not with an error.
    TBitmap eight(4, 4, pf8bit);
    EXPECT_EQ(RotateBitmap(&eight, 90), nullptr);
    EXPECT_EQ(RotateBitmap(nullptr, 90), nullptr);
}

TEST(UGraphics, CaptionsAndScaledSizes) {
    // Captions turn clockwise while RotateBitmap turns the other way, so 90 and 270 change places.
    // A caption outside the four gives 0.
    const std::pair<int, int> angles[] = {{0, 0}, {90, 270}, {180, 180}, {270, 90}, {45, 0}};
    for (auto [caption, angle] : angles) EXPECT_EQ(RotationAngle(uint16_t(caption)), angle);
    struct Case {
        int percent, length, expected;
    };
    // Halves mostly go to the even number: 412.5 gives 412, 413.5 gives 414, 584.5 gives 584 and
    // 1.5 gives 2. But 30% of 815, which is 244.5, gives 245, so rounding changed to a strict rule
    // for exact halves would break this row.
    const Case sizes[] = {{50, 825, 412},    {50, 827, 414}, {30, 815, 245},  {0, 827, 0},
                          {100, 1169, 1169}, {1, 827, 8},    {50, 1169, 584}, {75, 2, 2}};
    for (const Case& c : sizes)
        EXPECT_EQ(ScaledLength(uint16_t(c.percent), c.length), c.expected) << c.percent << "% of " << c.length;
}

TEST(UGraphics, PageFileMappingByteForByte) {
    struct Case {
        int w, h, band;
    };
    // The widths leave 3, 0, 0, 2 and 1 bytes of padding after the pixels, and most heights are no
    // multiple of the band, so the last band is a short one. Widths of 17 and 18 come close to the
    // length of the roll.
    const Case cases[] = {{827, 1100, 64}, {827, 1169, 100}, {40, 7, 3}, {20, 5, 1}, {18, 2, 2}, {17, 40, 7}};
    for (const Case& c : cases) {
        TTempFolder dir;
        std::string page = WritePage(dir, "f_1.bmp", RandomPage(c.w, c.h, uint32_t(c.w * c.h)), c.band);
        auto file = testfiles::ReadBytes(page);
        // The file is exactly as long as the rows, so the header has no room of its own and takes
        // the place of the first 54 bytes. That is where the shift of the pixels comes from.
        ASSERT_EQ(file.size(), size_t(RowBytes(uint32_t(c.w))) * size_t(c.h));
        TResult r = Convert(Jpeg(), page);
        ASSERT_GT(r.size, 0);
        EXPECT_EQ(r.pageWidth, c.w);
        EXPECT_EQ(r.pageHeight, c.h);
        ASSERT_EQ(r.bitmap->Width(), c.w);
        ASSERT_EQ(r.bitmap->Height(), c.h);
        ASSERT_EQ(r.bitmap->PixelFormat(), pf24bit);
        // Counts wrong pixels but describes just the first four, as one mistake in the mapping
        // would otherwise report the whole page.
        int wrong = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                if (r.bitmap->GetPixel(x, y) != MappedPixel(file, c.w, x, y) && ++wrong < 5)
                    ADD_FAILURE() << c.w << "x" << c.h << " at " << x << "," << y;
        EXPECT_EQ(wrong, 0);
    }
}

TEST(UGraphics, PrintedPixelsOfAnA4WidthPage) {
    // Pixel (x, y) shows printed pixel (x+1, y) for 17 <= x <= W-2; columns 0..16
    // show the first 17 printed pixels of row y+1; the last column shows the
    // row's padding; the bottom row's 17 leftmost pixels are black.
    const int w = 827, h = 30;
    TPage p = RandomPage(w, h, 5);
    TTempFolder dir;
    TResult r = Convert(Jpeg(), WritePage(dir, "f_2.bmp", p));
    const size_t d = RowBytes(w);
    auto printed = [&](int x, int y) {
        const uint8_t* px = &p.rows[size_t(y) * d + 3 * size_t(x)];
        return RGB(px[2], px[1], px[0]);
    };
    for (int y = 0; y < h; ++y) {
        // The offset of one is 18 less 17: pixels are read 54 bytes, which is 18 pixels, further
        // on than they were printed, and then the columns are rolled 17 to the right.
        for (int x = 17; x <= w - 2; ++x) ASSERT_EQ(r.bitmap->GetPixel(x, y), printed(x + 1, y)) << x << "," << y;
        // These columns were rolled in from the right end, where the reading had already run into
        // the next row. The bottom row has no next row: it runs past the end of the file, and what
        // is absent reads as black.
        for (int x = 0; x < 17; ++x)
            ASSERT_EQ(r.bitmap->GetPixel(x, y), y + 1 < h ? printed(x, y + 1) : clBlack) << x << "," << y;
        // The 827 pixels take 2481 bytes and the row is padded to 2484, so the three padding bytes
        // make up one more pixel.
        const uint8_t* pad = &p.rows[size_t(y) * d + 3 * size_t(w)];
        EXPECT_EQ(r.bitmap->GetPixel(w - 1, y), RGB(pad[2], pad[1], pad[0]));
    }
}

TEST(UGraphics, RotationCaptions) {
    TTempFolder dir;
    std::string page = WritePage(dir, "f_1.bmp", RandomPage(827, 1100, 9));
    auto straight = Realigned(page);
    struct Case {
        uint16_t caption;
        int w, h;
        int cornerX, cornerY;  // where the realigned top-left pixel ends up
    };
    // The page sizes that come back are those after the turn. With caption 90, clockwise, the
    // corner goes to the top right at (1099, 0); with 270 it goes to the bottom left at (0, 826).
    const Case cases[] = {
        {0, 827, 1100, 0, 0}, {90, 1100, 827, 1099, 0}, {180, 827, 1100, 826, 1099}, {270, 1100, 827, 0, 826}};
    for (const Case& c : cases) {
        TImageOptions o = Jpeg();
        o.Rotation = c.caption;
        TResult r = Convert(o, page);
        EXPECT_EQ(r.pageWidth, c.w) << c.caption;
        EXPECT_EQ(r.pageHeight, c.h) << c.caption;
        ASSERT_EQ(r.bitmap->Width(), c.w);
        EXPECT_EQ(r.bitmap->GetPixel(c.cornerX, c.cornerY), straight->GetPixel(0, 0)) << c.caption;
    }
}

TEST(UGraphics, ScalingAndSmoothing) {
    struct Case {
        int w, h;
        uint16_t percent;
        bool smooth;
        int dw, dh;
    };
    // Only the bitmap is scaled; the page sizes reported stay those of the full page. A height of
    // 31 at 50% is 15.5 and becomes 16, and 50 at 75% is 37.5 and becomes 38.
    const Case cases[] = {{825, 31, 50, false, 412, 16},
                          {827, 31, 50, false, 414, 16},
                          {827, 40, 100, true, 827, 40},
                          {815, 20, 30, false, 245, 6},
                          {60, 50, 75, true, 45, 38}};
    for (const Case& c : cases) {
        TTempFolder dir;
        std::string page = WritePage(dir, "f_1.bmp", PrintedPage(c.w, c.h));
        TImageOptions o = Jpeg();
        o.ScalePercent = c.percent;
        TResult r = Convert(o, page, false, "", c.smooth);
        EXPECT_EQ(r.pageWidth, c.w);
        EXPECT_EQ(r.pageHeight, c.h);
        ASSERT_EQ(r.bitmap->Width(), c.dw);
        ASSERT_EQ(r.bitmap->Height(), c.dh);
        // The same as resampling the realigned page with Bell 1.5.
        auto src = Realigned(page);
        TBitmap expected(c.dw, c.dh, pf24bit);
        ResampleBitmap(src.get(), &expected, BellKernel, 1.5f);
        EXPECT_TRUE(SamePixels(*r.bitmap, expected)) << c.w << " at " << c.percent << "%";
        // At 100% the resampling runs for the sake of smoothing alone, so the result has to differ
        // from the plain page although its size is the same.
        if (c.smooth && c.percent == 100) {
            EXPECT_FALSE(SamePixels(*r.bitmap, *Realigned(page)));  // softened
        }
    }
}

TEST(UGraphics, ResizingErrorKeepsTheFullPage) {
    struct Case {
        int w, h;
        uint16_t percent;
    };
    // Scale 0 gives no pixels; a side of 1 from a longer one has a scale of 0.
    const Case cases[] = {{827, 40, 0}, {40, 60, 2}};
    for (const Case& c : cases) {
        // Has to exist before the conversion, so that the message is recorded. The error is
        // reported once and the conversion goes on with the unscaled page.
        TRecorder rec;
        TTempFolder dir;
        std::string page = WritePage(dir, "f_1.bmp", PrintedPage(c.w, c.h));
        TImageOptions o = Jpeg();
        o.ScalePercent = c.percent;
        TResult r = Convert(o, page);
        ASSERT_EQ(rec.dialogs.Messages, std::vector<std::string>{"Error: a resizing error occurred."});
        EXPECT_GT(r.size, 0);
        EXPECT_TRUE(SamePixels(*r.bitmap, *Realigned(page)));
    }
}

TEST(UGraphics, JpegOutputReadBackByDjpeg) {
    struct Case {
        uint8_t quality;
        bool progressive, gray;
        int marker, components;
    };
    // In a JPEG file the marker 0xC0 starts a baseline frame and 0xC2 a progressive one; grey
    // scale has one component and colour three. The cases write the same name, so each replaces
    // the image before it.
    const Case cases[] = {
        {70, true, false, 0xC2, 3}, {70, false, false, 0xC0, 3}, {90, true, true, 0xC2, 1}, {30, false, true, 0xC0, 1}};
    TTempFolder dir;
    std::string page = WritePage(dir, "f_3.bmp", PrintedPage(300, 200));
    ASSERT_TRUE(ForceDirectories(dir.Path() + "Images"));
    auto straight = Realigned(page);
    for (const Case& c : cases) {
        TImageOptions o = Jpeg();
        o.JPEGQuality = c.quality;
        o.JPEGProgressive = c.progressive;
        o.JPEGGrayscale = c.gray;
        o.FileName = "Document";
        TResult r = Convert(o, page, true, dir.Path() + "Images/");
        ASSERT_EQ(r.path, dir.Path() + "Images/Document_3.jpg");
        auto bytes = testfiles::ReadBytes(r.path);
        EXPECT_EQ(int64_t(bytes.size()), r.size);
        EXPECT_EQ(testfiles::JpegFrameMarker(bytes), c.marker);
        auto d = testfiles::DecodeJpegFile(r.path);
        ASSERT_EQ(d.Components, c.components);
        EXPECT_EQ(d.Width, 300);
        EXPECT_EQ(d.Height, 200);
        // The bitmap handed back is the colour page as encoded, even for grey scale.
        EXPECT_TRUE(SamePixels(*r.bitmap, *straight));
        // A grey image has a single component, while the comparison reads three values for each
        // pixel.
        if (!c.gray) {
            EXPECT_GE(Psnr(*straight, d), c.quality >= 70 ? 24 : 20);
        }
    }
}

TEST(UGraphics, QualityZeroEncodesAsOne) {
    TTempFolder dir;
    std::string page = WritePage(dir, "f_1.bmp", PrintedPage(100, 80));
    std::vector<uint8_t> out[2];
    for (int q = 0; q < 2; ++q) {
        TImageOptions o = Jpeg();
        // The quality is part of the file name too, so that the second image does not replace the
        // first.
        o.JPEGQuality = uint8_t(q);
        o.FileName = "q" + std::to_string(q);
        TResult r = Convert(o, page, true, dir.Path());
        out[q] = testfiles::ReadBytes(r.path);
    }
    // Two empty files would also be equal, so this has to be checked first.
    EXPECT_FALSE(out[0].empty());
    EXPECT_EQ(out[0], out[1]);
}

TEST(UGraphics, SavedNames) {
    struct Case {
        const char* page;
        const char* base;
        bool save;
        const char* expectedPath;  // relative to the images folder, or the whole path for no file
        bool written;
    };
    // The part of the page's name from the underscore to the dot is put behind the base name,
    // whose own folder is dropped: "/elsewhere/Report" with "f_5.bmp" gives "Report_5.jpg" in the
    // images folder. A name of two characters such as "f7" writes no file and comes back bare, yet
    // the size is still above 0.
    const Case cases[] = {
        {"f_7.bmp", "Report", true, "Report_7.jpg", true}, {"f_12.bmp", "Document", true, "Document_12.jpg", true},
        {"page", "Base", true, "Base.jpg", true},          {"f7", "Base", true, "f7", false},
        {"f_7.bmp", "Report", false, nullptr, false},      {"f_5.bmp", "/elsewhere/Report", true, "Report_5.jpg", true},
    };
    for (const Case& c : cases) {
        TTempFolder dir;
        std::string images = dir.Path() + "Images/";
        ASSERT_TRUE(ForceDirectories(images));
        std::string page = WritePage(dir, c.page, PrintedPage(50, 40));
        TImageOptions o = Jpeg();
        o.FileName = c.base;
        TResult r = Convert(o, page, c.save, images);
        EXPECT_GT(r.size, 0);
        // Asked first because the expected path is null when nothing is to be saved.
        if (!c.save) {
            EXPECT_EQ(r.path, page);
        } else if (c.written) {
            EXPECT_EQ(r.path, images + c.expectedPath);
            EXPECT_EQ(FileSize(r.path), r.size);
        } else {
            EXPECT_EQ(r.path, c.expectedPath);
        }
        int files = 0;
        for (const auto& e : std::filesystem::directory_iterator(images)) files += e.is_regular_file();
        EXPECT_EQ(files, c.written ? 1 : 0) << c.page;
    }
}

TEST(UGraphics, AnEncoderErrorLeavesTheFilePath) {
    struct Case {
        bool jpeg;
        int w;
        const char* message;  // the start of the error's text
    };
    // Wider than either format can hold. Such a page no longer reaches the
    // encoder: being wider than the largest paper, it is refused from its
    // headers; the error still leaves the path and writes nothing.
    const Case cases[] = {{true, 65501, "Bitmap image is too large"}, {false, 65536, "Bitmap image is not valid"}};
    for (const Case& c : cases) {
        TTempFolder dir;
        std::string images = dir.Path() + "Images/";
        ASSERT_TRUE(ForceDirectories(images));
        // One row of a plain BMP, wider than the driver ever writes.
        std::vector<uint8_t> f(54 + size_t(RowBytes(uint32_t(c.w))), 0x80);
        std::fill(f.begin(), f.begin() + 54, 0);
        f[0] = 'B';
        f[1] = 'M';
        f[14] = 40;
        f[22] = 1;
        f[26] = 1;
        f[28] = 24;
        for (int i = 0; i < 4; ++i) f[18 + size_t(i)] = uint8_t(uint32_t(c.w) >> (8 * i));
        std::string page = dir.Path() + "f_4.bmp";
        testfiles::WriteBytes(page, f);
        TImageOptions o = c.jpeg ? Jpeg() : TImageOptions();
        o.FileName = "Report";
        std::string path = page;
        int32_t pw = 0, ph = 0;
        try {
            ConvertPageImage(o, true, images, path, nullptr, false, pw, ph);
            ADD_FAILURE() << "encoded a page " << c.w << " wide";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
        EXPECT_EQ(path, page);
        EXPECT_TRUE(std::filesystem::is_empty(images));
    }
}

TEST(UGraphics, MissingOrEmptyPages) {
    TTempFolder dir;
    // A page file that does not exist is no error: the size is 0 and the page sizes are not
    // touched. With a valid header but no pixels the size is 0 as well, but the page sizes are
    // set.
    TResult missing = Convert(Jpeg(), dir.Path() + "f_1.bmp");
    EXPECT_EQ(missing.size, 0);
    EXPECT_EQ(missing.pageWidth, -1);
    EXPECT_EQ(missing.pageHeight, -1);

    // Valid headers without pixels: zero width or height.
    const std::pair<int, int> sizes[] = {{0, 5}, {5, 0}};
    for (auto [w, h] : sizes) {
        std::vector<uint8_t> f(54, 0);
        f[0] = 'B';
        f[1] = 'M';
        f[14] = 40;
        f[18] = uint8_t(w);
        f[22] = uint8_t(h);
        f[26] = 1;
        f[28] = 24;
        testfiles::WriteBytes(dir.Path() + "f_2.bmp", f);
        TResult r = Convert(Jpeg(), dir.Path() + "f_2.bmp", true, dir.Path());
        EXPECT_EQ(r.size, 0);
        EXPECT_EQ(r.pageWidth, w);
        EXPECT_EQ(r.pageHeight, h);
        EXPECT_FALSE(FileExists(dir.Path() + "Document_2.jpg"));
    }
}

namespace {

// The 54 header bytes of a page file and nothing more: its pixels read as black.
std::vector<uint8_t> PageHeader(int32_t w, int32_t h, uint16_t planes = 1, uint16_t bpp = 24, uint32_t size = 40) {
    std::vector<uint8_t> f(54, 0);
    f[0] = 'B';
    f[1] = 'M';
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put32(14, size);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    f[26] = uint8_t(planes);
    f[28] = uint8_t(bpp);
    return f;
}

}  // namespace

TEST(UGraphics, UntrustedPageFilesAreRefused) {
    const auto header = [](int32_t w, int32_t h, uint16_t planes, uint16_t bpp, uint32_t size = 40) {
        return PageHeader(w, h, planes, bpp, size);
    };
    struct Case {
        std::vector<uint8_t> bytes;
        const char* message;
    };
    // Two messages have to be kept apart: impossible header fields are "not valid", while a
    // well-formed header for a page of 60000 by 60000 is "too large".
    std::vector<Case> cases = {
        {{}, "Bitmap image is not valid"},
        {{'B', 'M'}, "Bitmap image is not valid"},
        {{'M', 'B', 0, 0}, "Bitmap image is not valid"},
        {header(10, 10, 0, 24), "Bitmap image is not valid"},
        {header(10, 10, 1, 13), "Bitmap image is not valid"},
        {header(-10, 10, 1, 24), "Bitmap image is not valid"},
        {header(10, 10, 1, 24, 7), "Bitmap image is not valid"},
        {header(0x7FFFFFFF, 10, 1, 24), "Bitmap image is not valid"},
        {header(60000, 60000, 1, 24), "Bitmap image is too large"},
    };
    // A page file still open when the document ended: raw pixel data, no "BM".
    TPage raw = RandomPage(40, 10, 3);
    // Random bytes could begin with the signature by chance; clearing the first one rules that
    // out.
    raw.rows[0] = 0;
    cases.push_back({raw.rows, "Bitmap image is not valid"});
    for (const Case& c : cases) {
        TTempFolder dir;
        testfiles::WriteBytes(dir.Path() + "f_1.bmp", c.bytes);
        try {
            Convert(Jpeg(), dir.Path() + "f_1.bmp", true, dir.Path());
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const EInvalidGraphic& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_FALSE(FileExists(dir.Path() + "Document.htm_1.jpg"));
    }
}

// The printer never makes a page beyond its largest paper or user-defined
// size (16.67 inches square), upright or turned; a page file that declares
// one is refused from its headers, before the page,
// its 24-bit copy and the output are allocated (a 54-byte file could ask for
// half a gigabyte of each), and with the error a page too large to load gives.
TEST(UGraphics, PagesBeyondTheLargestPaperAreRefusedFromTheirHeaders) {
    struct Case {
        int32_t w, h;
        bool converts;
    };
    // The cases fit one rule: the longer side may be at most 1803 and the shorter at most 1667,
    // whichever way the page lies and whatever the sign of its height. So 1667 by 1803 converts,
    // while 1668 by 1668 and 1276 by 1804 do not.
    const Case cases[] = {
        {1276, 1803, true},     {1803, 1276, true},  {1276, -1803, true},  {1400, 1400, true},   {1667, 1667, true},
        {1667, 1803, true},     {1803, -1667, true}, {1668, 1668, false},  {1668, 1803, false},  {1276, 1804, false},
        {1804, 1276, false},    {1803, 1668, false}, {1276, -1804, false}, {1804, -1276, false}, {13377, 13377, false},
        {13377, -13377, false}, {65535, 1, false},
    };
    TImageOptions o = Jpeg();
    o.FileName = "Document";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        TTempFolder dir;
        const std::string page = dir.Path() + "f_1.bmp";
        testfiles::WriteBytes(page, PageHeader(c.w, c.h));
        if (c.converts) {
            TResult r = Convert(o, page, true, dir.Path());
            EXPECT_GT(r.size, 0);
            EXPECT_EQ(r.pageWidth, c.w);
            EXPECT_EQ(r.pageHeight, std::abs(c.h));
            EXPECT_EQ(r.bitmap->Width(), c.w);
            EXPECT_EQ(r.bitmap->Height(), std::abs(c.h));
            EXPECT_TRUE(FileExists(dir.Path() + "Document_1.jpg"));
            continue;
        }
        // Calls the converter directly, since the helper would lose its result when an error is
        // thrown, and the point here is that path, sizes and bitmap are left as they were.
        TResult r;
        r.path = page;
        try {
            ConvertPageImage(o, true, dir.Path(), r.path, r.bitmap.get(), false, r.pageWidth, r.pageHeight);
            ADD_FAILURE() << "converted";
        } catch (const EInvalidGraphic& e) {
            EXPECT_STREQ(e.what(), "Bitmap image is too large");
        }
        EXPECT_EQ(r.path, page);
        EXPECT_EQ(r.pageWidth, -1);
        EXPECT_EQ(r.pageHeight, -1);
        EXPECT_EQ(r.bitmap->Width(), 0);
        EXPECT_FALSE(FileExists(dir.Path() + "Document_1.jpg"));
    }
}
