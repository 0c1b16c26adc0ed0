// The JPEG class checked against an independent decoder: djpeg reads every
// file we write; size, components, frame type and fidelity come from it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "JpegProbe.h"
#include "TestProcess.h"
#include "vcl/Jpeg.h"

using namespace vcl;

namespace {

using TDecoded = testfiles::TDecodedJpeg;
using testfiles::TTempFolder;

TDecoded Decode(const std::vector<uint8_t>& jpeg) { return testfiles::DecodeJpegBytes(jpeg); }
int FrameMarker(const std::vector<uint8_t>& j) { return testfiles::JpegFrameMarker(j); }

// A page-like picture: white paper, a colour wash, dark strokes.
std::unique_ptr<TBitmap> MakePicture(int w, int h) {
    // The picture depends on nothing but w and h, so a second call with the same size gives the
    // same pixels. KeepsItsCopyOfTheBitmapAndHandsItBack relies on that for its expected copy.
    auto bp = std::make_unique<TBitmap>(w, h, pf24bit);
    TBitmap& b = *bp;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            uint8_t r = 255, g = 255, bl = 255;
            if (y > h / 2) {
                // Both ramps stay inside a byte at any size: red remains below 255 and green below
                // 220. At 64x48 the last column gets 200 + 63 * 55 / 64 = 254 and the last row 120
                // + 47 * 100 / 48 = 217.
                r = uint8_t(200 + x * 55 / w);
                g = uint8_t(120 + y * 100 / h);
                bl = 90;
            }
            // Integer division makes blocks 3 pixels wide and 5 rows tall, dark where the sum is a
            // multiple of 11. Rows 0 to 4 are dark at x 0 to 2 and 33 to 35, rows 5 to 9 at x 30
            // to 32, so the strokes lean to the left going down.
            if ((x / 3 + y / 5) % 11 == 0) r = g = bl = 20;
            // A pf24bit row stores blue first, the reverse of the decoder's output that Psnr
            // compares it with.
            row[3 * x] = bl;
            row[3 * x + 1] = g;
            row[3 * x + 2] = r;
        }
    }
    return bp;
}

// Signal-to-noise ratio in decibels over the decoded area, higher meaning closer. src must be
// pf24bit and at least as large as d, and d needs at least one pixel, because the error sum is
// divided by the number of samples.
double Psnr(const TBitmap& src, const TDecoded& d) {
    double se = 0;
    size_t n = 0;
    for (int y = 0; y < d.Height; ++y) {
        const uint8_t* row = src.ScanLine(y);
        for (int x = 0; x < d.Width; ++x) {
            int b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
            const uint8_t* p = &d.Pixels[(static_cast<size_t>(y) * d.Width + x) * d.Components];
            if (d.Components == 1) {
                // A one-component file is held against the luma of the colour source, with the
                // weights JPEG conversion uses, and counts one sample per pixel instead of three.
                double luma = 0.299 * r + 0.587 * g + 0.114 * b;
                se += (luma - p[0]) * (luma - p[0]);
                ++n;
            } else {
                se += double(r - p[0]) * (r - p[0]) + double(g - p[1]) * (g - p[1]) + double(b - p[2]) * (b - p[2]);
                n += 3;
            }
        }
    }
    double mse = se / double(n);
    // Identical pixels would divide by zero, so they score a fixed 99. A mean squared error of 1
    // gives about 48 dB; the 26 dB asked of some cases below allows about 163.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

TEST(Jpeg, DecodesWithDjpegAsAskedFor) {
    struct Case {
        int w, h, quality;
        bool gray, progressive;
        int components, marker;
        double minPsnr;
    };
    // Sizes such as 61x37, 17x3 and 1x1 don't fill whole 8x8 blocks, so the encoder has to pad the
    // edges and the decoder has to cut them off again. Marker 0xC0 starts a baseline frame and
    // 0xC2 a progressive one.
    const Case cases[] = {
        {64, 48, 70, false, false, 3, 0xC0, 26}, {64, 48, 70, false, true, 3, 0xC2, 26},
        {61, 37, 90, true, false, 1, 0xC0, 32},  {61, 37, 90, true, true, 1, 0xC2, 32},
        {17, 3, 100, false, true, 3, 0xC2, 25},  {1, 1, 50, false, false, 3, 0xC0, 25},
        {200, 9, 0, false, false, 3, 0xC0, 10},  // quality 0 is taken as 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " q" << c.quality << " gray " << c.gray
                                        << " progressive " << c.progressive);
        auto srcp = MakePicture(c.w, c.h);
        TBitmap& src = *srcp;
        TJPEGImage jpeg;
        // Grey scale has to be set before Assign, because changing it drops the assigned picture.
        // Quality and progression can follow, since they cost no more than the compressed bytes.
        jpeg.SetGrayscale(c.gray);
        jpeg.Assign(&src);
        jpeg.SetCompressionQuality(uint8_t(c.quality));
        jpeg.SetProgressiveEncoding(c.progressive);
        TMemoryStream m;
        // Compress isn't called here, so saving has to produce the bytes itself; the stream must
        // then hold exactly what Data returns, with nothing in front or behind.
        jpeg.SaveToStream(m);
        ASSERT_GT(m.Size(), 0);
        EXPECT_EQ(m.Bytes(), jpeg.Data());
        EXPECT_EQ(FrameMarker(m.Bytes()), c.marker);
        TDecoded d = Decode(m.Bytes());
        // These checks stop the test, because Psnr walks src by the decoded size and would run
        // past its rows if that were larger.
        ASSERT_EQ(d.Width, c.w);
        ASSERT_EQ(d.Height, c.h);
        ASSERT_EQ(d.Components, c.components);
        EXPECT_GE(Psnr(src, d), c.minPsnr);
    }
}

// cjpeg, run without a shell, with the switches that name our call sequence:
// the quality forced to baseline tables, grey scale, progression; all else default.
bool Cjpeg(const std::string& in, const std::string& out, int quality, bool gray, bool progressive) {
    std::vector<std::string> argv = {"cjpeg", "-quality", std::to_string(quality), "-baseline"};
    if (gray) argv.push_back("-grayscale");
    if (progressive) argv.push_back("-progressive");
    for (const std::string& a : {std::string("-outfile"), out, in}) argv.push_back(a);
    return testfiles::Run(argv);
}

// Equal bytes mean equal markers, tables and entropy coding, which is far stricter than the
// fidelity check above. The result therefore also depends on the cjpeg that is installed: one that
// rounds differently fails the test without any change to TJPEGImage.
TEST(Jpeg, CompressesByteForByteAsCjpegWithTheSameSettings) {
    struct Case {
        int w, h, quality;
        bool gray, progressive;
    };
    // Quality 0 is compared with cjpeg at 1 (libjpeg takes 0 as 1); 10 needs the baseline clamp of the tables.
    const Case cases[] = {{64, 48, 70, false, false}, {64, 48, 70, false, true}, {61, 37, 90, true, false},
                          {61, 37, 90, true, true},   {200, 9, 0, false, false}, {33, 20, 10, false, true},
                          {17, 3, 100, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " q" << c.quality << " gray " << c.gray
                                        << " progressive " << c.progressive);
        auto src = MakePicture(c.w, c.h);
        TJPEGImage jpeg;
        jpeg.SetGrayscale(c.gray);
        jpeg.Assign(src.get());
        jpeg.SetCompressionQuality(uint8_t(c.quality));
        jpeg.SetProgressiveEncoding(c.progressive);
        jpeg.Compress();

        TTempFolder dir;
        const std::string ppm = dir.Path() + "in.ppm", out = dir.Path() + "out.jpg";
        {
            // The inner block closes the file, and so flushes it, before cjpeg opens it.
            std::ofstream f(ppm, std::ios::binary);
            // A binary PPM is this text header, one line break, then raw red, green and blue
            // bytes; the loop therefore turns the bitmap's blue-first pixels round.
            f << "P6\n" << c.w << " " << c.h << "\n255\n";
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    const uint8_t* p = src->ScanLine(y) + 3 * x;
                    const char rgb[] = {char(p[2]), char(p[1]), char(p[0])};
                    f.write(rgb, 3);
                }
        }
        ASSERT_TRUE(Cjpeg(ppm, out, c.quality == 0 ? 1 : c.quality, c.gray, c.progressive));
        std::ifstream f(out, std::ios::binary);
        const std::vector<uint8_t> peer((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        EXPECT_EQ(jpeg.Data(), peer);
    }
}

TEST(Jpeg, ChannelsKeepTheirPlaces) {
    // A flat colour survives almost unchanged: red, green and blue not swapped.
    TBitmap src(32, 32, pf24bit);
    src.Fill(RGB(200, 100, 30));
    TJPEGImage jpeg;
    jpeg.Assign(&src);
    jpeg.Compress();
    TDecoded d = Decode(jpeg.Data());
    ASSERT_EQ(d.Components, 3);
    // A flat block has no detail to lose, so only colour conversion and rounding of the average
    // can move a value. Swapping red and blue would be off by 170, far outside the tolerance of 3;
    // the ratio below extends the check to the other pixels.
    EXPECT_NEAR(d.Pixels[0], 200, 3);
    EXPECT_NEAR(d.Pixels[1], 100, 3);
    EXPECT_NEAR(d.Pixels[2], 30, 3);
    EXPECT_GE(Psnr(src, d), 40);
}

TEST(Jpeg, QualityZeroEncodesAsQualityOne) {
    auto src = MakePicture(40, 40);
    std::vector<uint8_t> bytes[2];
    for (int q = 0; q < 2; ++q) {
        // A new object for each quality keeps bytes of the first pass from being taken for the
        // second.
        TJPEGImage jpeg;
        jpeg.Assign(src.get());
        jpeg.SetCompressionQuality(uint8_t(q));
        jpeg.Compress();
        bytes[q] = jpeg.Data();
    }
    EXPECT_EQ(bytes[0], bytes[1]);
}

TEST(Jpeg, KeepsItsCopyOfTheBitmapAndHandsItBack) {
    auto src = MakePicture(30, 20);
    TJPEGImage jpeg;
    jpeg.SetGrayscale(true);
    jpeg.Assign(src.get());
    src->Fill(clBlack);  // the image's copy is its own
    jpeg.Compress();
    TBitmap back;
    back.Assign(&jpeg);
    auto expected = MakePicture(30, 20);
    ASSERT_EQ(back.Width(), 30);
    ASSERT_EQ(back.Height(), 20);
    EXPECT_EQ(back.PixelFormat(), pf24bit);
    // 90 bytes are 30 pixels of three bytes; padding behind them in a row isn't compared. Grey
    // scale was on, so equal rows show that it affects the encoded output and not the kept bitmap.
    for (int y = 0; y < 20; ++y)
        EXPECT_EQ(0, std::memcmp(back.ScanLine(y), expected->ScanLine(y), 90)) << "row " << y;  // still in colour
}

TEST(Jpeg, SwitchesDropWhatTheyInvalidate) {
    auto src = MakePicture(16, 16);
    TJPEGImage jpeg;
    jpeg.Assign(src.get());
    jpeg.Compress();
    ASSERT_FALSE(jpeg.Data().empty());
    jpeg.SetCompressionQuality(jpeg.CompressionQuality());  // unchanged: bytes kept
    EXPECT_FALSE(jpeg.Data().empty());
    // A real change drops the compressed bytes but keeps the picture, so Compress can run again
    // without another Assign.
    jpeg.SetProgressiveEncoding(true);
    EXPECT_TRUE(jpeg.Data().empty());
    EXPECT_EQ(jpeg.Width(), 16);
    jpeg.SetGrayscale(true);  // the picture itself goes
    EXPECT_EQ(jpeg.Width(), 0);
    EXPECT_EQ(jpeg.Bitmap(), nullptr);
}

TEST(Jpeg, LibjpegErrorsBecomeExceptionsWithItsMessage) {
    struct Case {
        int w, h;
        const char* message;
    };
    // A 0x0 bitmap is accepted by Assign and fails only when it is encoded; 65501 is one past the
    // largest side libjpeg takes.
    const Case cases[] = {
        {0, 0, "Empty JPEG image (DNL not supported)"},
        {65501, 1, "Maximum supported image dimension is 65500 pixels"},
    };
    for (const Case& c : cases) {
        TBitmap src(c.w, c.h, pf24bit);
        TJPEGImage jpeg;
        jpeg.Assign(&src);
        TMemoryStream m;
        try {
            jpeg.SaveToStream(m);
            ADD_FAILURE() << "no error for " << c.w << "x" << c.h;
        } catch (const EInvalidGraphic& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // A failed save leaves the stream empty, so no half-written file can reach the caller.
        EXPECT_EQ(m.Size(), 0);
        // The object stays usable after the error.
        auto ok = MakePicture(8, 8);
        jpeg.Assign(ok.get());
        EXPECT_NO_THROW(jpeg.Compress());
    }
}

TEST(Jpeg, NoImageAndNoDecoding) {
    TJPEGImage jpeg;
    // With no picture assigned the error is EJPEG, unlike the assigned 0x0 bitmap above, which
    // gets as far as libjpeg and its message.
    EXPECT_THROW(jpeg.Compress(), EJPEG);
    TMemoryStream m;
    EXPECT_THROW(jpeg.LoadFromStream(m), EInvalidGraphicOperation);
}

TEST(Jpeg, LargeOutputGrowsItsBuffer) {
    // Noise at quality 100 compresses badly: well past the first 64 KB of output.
    TBitmap src(300, 300, pf24bit);
    // The fixed seed gives the same noise on each run, so the output size is repeatable.
    std::mt19937 rng(3);
    // 900 is 300 pixels of three bytes, 270000 bytes of noise in all.
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 900; ++x) src.ScanLine(y)[x] = uint8_t(rng());
    TJPEGImage jpeg;
    jpeg.Assign(&src);
    jpeg.SetCompressionQuality(100);
    jpeg.Compress();
    EXPECT_GT(jpeg.Data().size(), 100000u);
    TDecoded d = Decode(jpeg.Data());
    EXPECT_EQ(d.Width, 300);
    EXPECT_EQ(d.Components, 3);
}
