// The run-length image-data encoder against fixed codes, against a strict
// reader of the code stream (which refuses anything a decoder could read two
// ways) and against the real readers: giflib, gifsicle and ImageMagick.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "GIFEncoder.h"
#include "GIFFrame.h"
#include "GifPeer.h"
#include "TestFiles.h"
#include "TestProcess.h"
#include "support/pixel_fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes EncodeRLE(const Bytes& Pixels, int Width, int Height, bool Interlaced, int Colors) {
    vcl::TMemoryStream out;
    EncodeImageData(out, encRunLength, static_cast<uint8_t>(BitsForColors(Colors)), Width, Height, Interlaced,
                    Pixels.empty() ? nullptr : Pixels.data(), Colors);
    return out.Bytes();
}

Bytes InWalkOrder(const Bytes& Pixels, int Width, int Height, bool Interlaced) {
    Bytes sent;
    for (int y : testfiles::RowOrder(Height, Interlaced))
        sent.insert(sent.end(), Pixels.begin() + int64_t(y) * Width, Pixels.begin() + int64_t(y + 1) * Width);
    return sent;
}

// ---- A strict reader of the code stream

struct Code {
    int Value;
    int Width;
    bool operator==(const Code&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Code& c) { return os << c.Value << "/" << c.Width; }

struct TStrictRead {
    std::vector<Code> Codes;
    Bytes Pixels;        // in the order they were sent
    std::string Fault;   // what makes the stream unsafe; empty when there is nothing
    bool Ended = false;  // the end code came
    bool Terminated = false;
};

// Reads the image data as giflib does (a code width that grows after the
// code that makes the next entry 2^width, up to 12 bits) and fails on what
// a decoder may read differently from another or may refuse: a first code
// after a clear that is no pixel, a code past the next entry, a string
// added beyond entry 4095 (which leans on how a decoder treats a full
// table), bytes after the end code's, non-zero padding, more pixels than
// the frame has.
TStrictRead ReadStrict(const Bytes& ImageData, size_t FramePixels) {
    TStrictRead r;
    if (ImageData.empty() || ImageData[0] < 2 || ImageData[0] > 8) {
        r.Fault = "code size";
        return r;
    }
    const int codeSize = ImageData[0];
    Bytes data;
    size_t i = 1;
    while (i < ImageData.size()) {
        const size_t n = ImageData[i];
        if (n == 0) {
            r.Terminated = i + 1 == ImageData.size();
            break;
        }
        data.insert(data.end(), ImageData.begin() + static_cast<long>(i + 1),
                    ImageData.begin() + static_cast<long>(std::min(i + 1 + n, ImageData.size())));
        i += 1 + n;
    }
    const int clear = 1 << codeSize, end = clear + 1, firstFree = clear + 2;
    std::vector<int> prefix(4096, -1), length(4096, 1);
    std::vector<uint8_t> suffix(4096, 0), first(4096, 0);
    for (int c = 0; c < clear; ++c) {
        suffix[static_cast<size_t>(c)] = static_cast<uint8_t>(c);
        first[static_cast<size_t>(c)] = static_cast<uint8_t>(c);
    }
    int width = codeSize + 1, next = firstFree, previous = -1, sinceClear = 0;
    size_t bit = 0;
    Bytes string;
    auto fail = [&](const std::string& f) {
        if (r.Fault.empty()) r.Fault = f + " at code " + std::to_string(r.Codes.size());
    };
    while (r.Fault.empty()) {
        if (bit + static_cast<size_t>(width) > data.size() * 8) {
            fail("no end code");
            break;
        }
        int v = 0;
        for (int k = 0; k < width; ++k, ++bit) v |= ((data[bit / 8] >> (bit % 8)) & 1) << k;
        r.Codes.push_back({v, width});
        if (v == clear) {
            width = codeSize + 1;
            next = firstFree;
            previous = -1;
            sinceClear = 0;
            continue;
        }
        if (v == end) {
            r.Ended = true;
            if ((bit + 7) / 8 != data.size())
                fail("bytes after the end code");
            else if (bit % 8 != 0 && (data.back() >> (bit % 8)) != 0)
                fail("padding not zero");
            break;
        }
        if (previous < 0) {
            if (r.Codes.size() == 1) fail("no clear first");
            if (v >= clear) fail("first code after a clear is no pixel");
        } else if (v > next || (v > end && v < firstFree)) {
            fail("code past the next entry");
        }
        if (!r.Fault.empty()) break;
        if (previous >= 0) {
            if (next > 4095) {
                fail("a string beyond entry 4095");
                break;
            }
            const size_t n = static_cast<size_t>(next);
            prefix[n] = previous;
            suffix[n] = v == next ? first[static_cast<size_t>(previous)] : first[static_cast<size_t>(v)];
            first[n] = first[static_cast<size_t>(previous)];
            length[n] = length[static_cast<size_t>(previous)] + 1;
            ++next;
        }
        string.assign(static_cast<size_t>(length[static_cast<size_t>(v)]), 0);
        for (int c = v, k = length[static_cast<size_t>(v)] - 1; k >= 0; c = prefix[static_cast<size_t>(c)], --k)
            string[static_cast<size_t>(k)] = suffix[static_cast<size_t>(c)];
        if (r.Pixels.size() + string.size() > FramePixels) {
            fail("more pixels than the frame");
            break;
        }
        r.Pixels.insert(r.Pixels.end(), string.begin(), string.end());
        previous = v;
        ++sinceClear;
        if (firstFree + sinceClear > (1 << width) && width < 12) ++width;
    }
    return r;
}

// ---- Test images, each for any number of colours

using pixelfixtures::Noise;
using pixelfixtures::Runs;
using pixelfixtures::TextLike;

// Runs of one value broken by single pixels of others: the run codes that
// the first run left in the table serve the later ones.
Bytes BrokenRuns(int W, int H, int Colors, unsigned Seed) {
    std::mt19937 rng(Seed);
    Bytes p(static_cast<size_t>(W) * H);
    size_t i = 0;
    const uint8_t paper = static_cast<uint8_t>(Colors - 1);
    while (i < p.size()) {
        for (size_t n = 2 + rng() % 300; n > 0 && i < p.size(); --n) p[i++] = paper;
        for (size_t n = 1 + rng() % 3; n > 0 && i < p.size(); --n)
            p[i++] = static_cast<uint8_t>(rng() % static_cast<unsigned>(Colors));
    }
    return p;
}

struct Image {
    std::string Name;
    int Width, Height;
    Bytes Pixels;
};

std::vector<Image> TestImages(int Colors) {
    const unsigned seed = static_cast<unsigned>(Colors);
    std::vector<Image> f;
    f.push_back({"1x1", 1, 1, Bytes{static_cast<uint8_t>(Colors - 1)}});
    f.push_back({"2x1 run", 2, 1, Bytes(2, 0)});
    f.push_back({"3x1 run", 3, 1, Bytes(3, static_cast<uint8_t>(Colors - 1))});
    f.push_back({"short runs", 61, 45, Runs(61, 45, Colors, 1, 12, seed)});
    f.push_back({"runs", 640, 480, Runs(640, 480, Colors, 1, 300, seed + 1)});
    f.push_back({"noise", 300, 200, Noise(300, 200, Colors, seed + 2)});
    f.push_back({"broken runs", 500, 300, BrokenRuns(500, 300, Colors, seed + 3)});
    f.push_back({"text", 400, 300, TextLike(400, 300, Colors, seed + 4)});
    // Runs long enough for hundreds of run codes: the width grows inside them.
    f.push_back({"long runs", 1000, 1000, Runs(1000, 1000, Colors, 1000, 120000, seed + 5)});
    // Columns: the interlaced walk strings rows of one pixel together.
    f.push_back({"column of runs", 1, 3000, Runs(1, 3000, Colors, 1, 40, seed + 6)});
    f.push_back({"runs across rows", 7, 400, Runs(7, 400, Colors, 3, 30, seed + 7)});
    // One run of more pixels than one clear's run codes can send (8.4
    // million pixels at code size 2, 7.4 million at 8), and a run that runs
    // up to that limit through a repeated run code.
    f.push_back({"run past the clear limit", 2900, 2900, Bytes(size_t(2900) * 2900, static_cast<uint8_t>(Colors / 2))});
    return f;
}

const int TestColors[] = {2, 3, 4, 8, 16, 32, 64, 128, 200, 256};

// ---- The helpers

TEST(RLEEncoder, IntSqrt) {
    const std::pair<int64_t, int64_t> rows[] = {{0, 0},
                                                {1, 1},
                                                {2, 1},
                                                {3, 1},
                                                {4, 2},
                                                {8, 2},
                                                {9, 3},
                                                {15, 3},
                                                {16, 4},
                                                {99, 9},
                                                {100, 10},
                                                {2147395599, 46339},
                                                {2147395600, 46340},
                                                {2147483647, 46340}};
    for (const auto& [x, root] : rows) EXPECT_EQ(IntSqrt(x), root) << x;
    for (int64_t x = 0; x < 3000000; ++x) {
        const int64_t r = IntSqrt(x);
        ASSERT_TRUE(r * r <= x && (r + 1) * (r + 1) > x) << x;
    }
    for (int64_t r = 1; r < 200000; r += 997)
        for (int64_t x : {r * r - 1, r * r, r * r + 1, r * r + 2 * r})
            ASSERT_EQ(IntSqrt(x), x < r * r ? r - 1 : r) << x;
}

TEST(RLEEncoder, CountTriangleCodes) {
    const struct Row {
        int64_t Count, Limit, Codes;
    } rows[] = {
        {0, 4089, 0},
        {1, 4089, 1},
        {2, 4089, 2},
        {3, 4089, 2},
        {6, 4089, 3},
        {7, 4089, 4},
        {100, 4089, 14},
        {1000, 4089, 45},
        {6, 3, 3},
        {7, 3, 4},
        {10, 3, 6},
        {12, 3, 6},
        {13, 3, 7},
        // A whole round of the limit and what is left after it.
        {8362005, 4089, 4089},
        {8362006, 4089, 4090},
        {3LL * 8362005 + 10, 4089, 3 * 4089 + 4},
    };
    for (const Row& r : rows)
        EXPECT_EQ(TRLEEncoder::CountTriangleCodes(r.Count, r.Limit), r.Codes) << r.Count << " in rounds of " << r.Limit;
}

// ---- Fixed codes and bytes

TEST(RLEEncoder, FixedBytes) {
    const struct Row {
        const char* Name;
        int Width, Height, Colors;
        Bytes Pixels, Expected;
    } rows[] = {
        {"ten pixels of 1", 10, 1, 4, Bytes(10, 1), {0x02, 0x03, 0x8C, 0x8F, 0x05, 0x00}},
        {"one pixel", 1, 1, 4, {0}, {0x02, 0x02, 0x44, 0x01, 0x00}},
        {"one pixel, 1 colour", 1, 1, 1, {0}, {0x02, 0x02, 0x44, 0x01, 0x00}},
        {"no pixels", 0, 0, 256, {}, {0x08, 0x02, 0x01, 0x01, 0x00}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        EXPECT_EQ(EncodeRLE(r.Pixels, r.Width, r.Height, false, r.Colors), r.Expected);
    }
}

TEST(RLEEncoder, CodesAndWidths) {
    auto repeat = [](std::initializer_list<std::pair<int, int>> Runs) {
        Bytes p;
        for (auto [value, n] : Runs) p.insert(p.end(), static_cast<size_t>(n), static_cast<uint8_t>(value));
        return p;
    };
    const struct Row {
        const char* Name;
        int Colors;
        Bytes Pixels;
        std::vector<Code> Expected;
    } rows[] = {
        // Runs 1 + 2 + 3 + 4; the third code after the clear widens.
        {"ten pixels of 1", 4, Bytes(10, 1), {{4, 3}, {1, 3}, {6, 3}, {7, 3}, {8, 4}, {5, 4}}},
        // The pair of 7s goes out as two pixels: the run codes belong to 5.
        {"5 5 5 7 7 9", 256, {5, 5, 5, 7, 7, 9}, {{256, 9}, {5, 9}, {258, 9}, {7, 9}, {7, 9}, {9, 9}, {257, 9}}},
        {"single pixel", 256, {42}, {{256, 9}, {42, 9}, {257, 9}}},
        // A rest shorter than the next run code: the shorter code, whose
        // entry still grows.
        {"run of 5", 256, Bytes(5, 0), {{256, 9}, {0, 9}, {258, 9}, {258, 9}, {257, 9}}},
        // The second run of 0 reuses the codes of the first: 3 + 2.
        {"run, pixel, run",
         256,
         repeat({{0, 5}, {1, 1}, {0, 5}}),
         {{256, 9}, {0, 9}, {258, 9}, {258, 9}, {1, 9}, {259, 9}, {258, 9}, {257, 9}}},
        // A repeated run longer than fresh codes would cost: clear and start over.
        {"run, pixel, long run",
         256,
         repeat({{0, 3}, {1, 1}, {0, 14}}),
         {{256, 9}, {0, 9}, {258, 9}, {1, 9}, {256, 9}, {0, 9}, {258, 9}, {259, 9}, {260, 9}, {260, 9}, {257, 9}}},
        // Just not longer: the repeats cost no more than a fresh start.
        {"run, pixel, run of 10",
         256,
         repeat({{0, 3}, {1, 1}, {0, 10}}),
         {{256, 9}, {0, 9}, {258, 9}, {1, 9}, {258, 9}, {258, 9}, {258, 9}, {258, 9}, {258, 9}, {257, 9}}},
        // A plain run that is cheaper as fresh run codes after a clear.
        {"pixel, run of 4",
         256,
         repeat({{3, 1}, {9, 4}}),
         {{256, 9}, {3, 9}, {9, 9}, {9, 9}, {9, 9}, {9, 9}, {257, 9}}},
        {"pixel, run of 6",
         256,
         repeat({{3, 1}, {9, 6}}),
         {{256, 9}, {3, 9}, {256, 9}, {9, 9}, {258, 9}, {259, 9}, {257, 9}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        const Bytes data = EncodeRLE(r.Pixels, static_cast<int>(r.Pixels.size()), 1, false, r.Colors);
        const TStrictRead read = ReadStrict(data, r.Pixels.size());
        EXPECT_EQ(read.Fault, "");
        EXPECT_EQ(read.Codes, r.Expected);
        EXPECT_EQ(read.Pixels, r.Pixels);
    }
}

// Outside runs a clear comes after 9 codes at code sizes 2 and 3, after
// clear - 2 codes above; the codes of scattered pixels never widen past
// the first step.
TEST(RLEEncoder, ClearsOutsideRuns) {
    const struct Row {
        int Colors, CodesPerClear, Widest;
    } rows[] = {{2, 9, 4}, {4, 9, 4}, {8, 9, 5}, {16, 14, 5}, {64, 62, 7}, {256, 254, 9}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.Colors << " colours");
        Bytes pixels(3000);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 2);
        const TStrictRead read = ReadStrict(EncodeRLE(pixels, 3000, 1, false, r.Colors), pixels.size());
        ASSERT_EQ(read.Fault, "");
        const int clear = 1 << std::max(2, BitsForColors(r.Colors));
        int since = -1, widest = 0;
        for (size_t i = 0; i + 1 < read.Codes.size(); ++i) {
            const Code& c = read.Codes[i];
            if (c.Value == clear) {
                if (since >= 0) {
                    EXPECT_EQ(since, r.CodesPerClear) << "clear at code " << i;
                }
                since = 0;
            } else {
                ++since;
                widest = std::max(widest, c.Width);
            }
        }
        EXPECT_EQ(widest, r.Widest);
        EXPECT_EQ(read.Pixels, pixels);
    }
}

TEST(RLEEncoder, InterlacedRowOrder) {
    // A column of 10, 11, 12 goes out as 10, 12, 11; runs go on across rows.
    EXPECT_EQ(EncodeRLE({10, 11, 12}, 1, 3, true, 256), EncodeRLE({10, 12, 11}, 1, 3, false, 256));
    for (int width : {1, 3})
        for (int height = 1; height <= 20; ++height) {
            SCOPED_TRACE(testing::Message() << width << "x" << height);
            const Bytes pixels = Runs(width, height, 4, 1, 5, static_cast<unsigned>(height));
            EXPECT_EQ(EncodeRLE(pixels, width, height, true, 4),
                      EncodeRLE(InWalkOrder(pixels, width, height, true), width, height, false, 4));
        }
}

TEST(RLEEncoder, ColorNotInColorTable) {
    Bytes afterRun(600, 7);
    afterRun[500] = 250;
    Bytes lateRow = Runs(40, 30, 255, 1, 20, 2);
    lateRow[1 * 40 + 5] = 255;  // row 1: the last pass of the interlaced walk
    const struct Row {
        const char* Name;
        int Width, Height, Colors;
        bool Interlaced;
        Bytes Pixels;
    } rows[] = {
        {"3 colours, value 3", 4, 1, 3, false, {0, 1, 2, 3}},  {"first pixel", 3, 1, 3, false, {3, 0, 0}},
        {"inside a run", 600, 1, 200, false, afterRun},        {"no colours", 1, 1, 0, false, {0}},
        {"interlaced, last pass", 40, 30, 255, true, lateRow},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        vcl::TMemoryStream out;
        try {
            EncodeImageData(out, encRunLength, static_cast<uint8_t>(BitsForColors(r.Colors)), r.Width, r.Height,
                            r.Interlaced, r.Pixels.data(), r.Colors);
            ADD_FAILURE() << "no exception";
        } catch (const GIFException& e) {
            EXPECT_STREQ(e.what(), "Color not in color table");
        }
        // What went out stays, unterminated, and is the start of the pixels.
        const TStrictRead read = ReadStrict(out.Bytes(), r.Pixels.size());
        EXPECT_FALSE(read.Terminated);
        EXPECT_FALSE(read.Ended);
        const Bytes sent = InWalkOrder(r.Pixels, r.Width, r.Height, r.Interlaced);
        ASSERT_LE(read.Pixels.size(), sent.size());
        EXPECT_TRUE(std::equal(read.Pixels.begin(), read.Pixels.end(), sent.begin()));
    }
}

// ---- Against the readers

TEST(RLEEncoder, GiflibReadsOurPixels) {
    int k = 0;
    for (int colors : TestColors)
        for (const Image& f : TestImages(colors))
            for (bool interlaced : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << f.Name << ", " << colors << " colours" << (interlaced ? ", interlaced" : ""));
                const Bytes data = EncodeRLE(f.Pixels, f.Width, f.Height, interlaced, colors);
                const TStrictRead read = ReadStrict(data, f.Pixels.size());
                EXPECT_EQ(read.Fault, "");
                EXPECT_TRUE(read.Ended && read.Terminated);
                EXPECT_TRUE(read.Pixels == InWalkOrder(f.Pixels, f.Width, f.Height, interlaced));
                int w = 0, h = 0;
                const bool local = (k++ % 2) == 0;
                const Bytes decoded = testfiles::GiflibDecode(
                    testfiles::WrapInGif(data, f.Width, f.Height, colors, local, interlaced), w, h);
                EXPECT_EQ(w, f.Width);
                EXPECT_EQ(h, f.Height);
                EXPECT_TRUE(decoded == f.Pixels);
            }
}

// Many small images of runs whose lengths and values are drawn so that every
// way of sending a run meets every other, at every code size: the strict
// reader accepts each stream and reads the pixels back.
TEST(RLEEncoder, RandomRunsReadBack) {
    std::mt19937 rng(17);
    const int images = 3000;
    for (int n = 0; n < images; ++n) {
        const int colors = 2 + static_cast<int>(rng() % 255);
        const int values = 1 + static_cast<int>(rng() % 4);
        const int maxRun = 1 << (rng() % 14);
        const int width = 1 + static_cast<int>(rng() % 300);
        const int height = 1 + static_cast<int>(rng() % 300);
        Bytes pixels(static_cast<size_t>(width) * height);
        for (size_t i = 0; i < pixels.size();) {
            const uint8_t v = static_cast<uint8_t>(rng() % static_cast<unsigned>(std::min(values, colors)));
            for (size_t k = 1 + rng() % static_cast<unsigned>(maxRun); k > 0 && i < pixels.size(); --k) pixels[i++] = v;
        }
        const bool interlaced = rng() % 4 == 0;
        SCOPED_TRACE(testing::Message() << "image " << n << ": " << width << "x" << height << ", " << colors
                                        << " colours");
        const TStrictRead read = ReadStrict(EncodeRLE(pixels, width, height, interlaced, colors), pixels.size());
        ASSERT_EQ(read.Fault, "");
        ASSERT_TRUE(read.Ended && read.Terminated);
        ASSERT_TRUE(read.Pixels == InWalkOrder(pixels, width, height, interlaced));
    }
}

// The table of images reaches what it is there for: repeated run codes,
// widths up to 12 bits, clears at the run-code limit, at every code size.
TEST(RLEEncoder, TestImagesReachTheLimits) {
    for (int colors : {2, 8, 16, 256}) {
        SCOPED_TRACE(testing::Message() << colors << " colours");
        const int clear = 1 << std::max(2, BitsForColors(colors)), firstFree = clear + 2;
        bool repeated = false, atLimit = false;
        int widest = 0;
        for (const Image& f : TestImages(colors)) {
            const TStrictRead read = ReadStrict(EncodeRLE(f.Pixels, f.Width, f.Height, false, colors), f.Pixels.size());
            int since = -1;
            for (size_t i = 0; i < read.Codes.size(); ++i) {
                const Code& c = read.Codes[i];
                widest = std::max(widest, c.Width);
                if (c.Value == clear) {
                    atLimit |= since == 4095 - firstFree;
                    since = 0;
                    continue;
                }
                // An existing run code right after a pixel code: fresh runs
                // send only the entry that the code itself makes there.
                repeated |= c.Value >= firstFree && c.Value < firstFree + since - 1 && read.Codes[i - 1].Value < clear;
                ++since;
            }
        }
        EXPECT_TRUE(repeated);
        EXPECT_TRUE(atLimit);
        EXPECT_EQ(widest, 12);
    }
}

// A whole image written with run-length data, read by gifsicle (which must
// decode each pixel to flip the image) and by ImageMagick.
TEST(RLEEncoder, GifsicleAndImageMagickReadOurFiles) {
    ASSERT_TRUE(testfiles::HavePeer("gifsicle"));
    ASSERT_TRUE(testfiles::HavePeer("convert-im6.q16"));
    testfiles::TTempFolder dir("pl-rle");
    const struct Row {
        const char* Name;
        int Colors;
        bool Interlaced;
    } rows[] = {
        {"text, 256 colours", 256, false}, {"text, 4 colours, interlaced", 4, true}, {"runs, 16 colours", 16, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        const int w = 300, h = 200;
        const Bytes pixels = r.Colors == 16 ? Runs(w, h, 16, 1, 900, 5) : TextLike(w, h, r.Colors, 9);
        TGIFImage image;
        image.Encoding = encRunLength;
        auto* frame = new TGIFSubImage(&image);
        image.Frames->AddItem(frame);
        frame->SetBoundsRect(0, 0, w, h);
        std::copy(pixels.begin(), pixels.end(), frame->Pixels.get());
        for (int i = 0; i < r.Colors; ++i) frame->LocalColorMap->AppendColor(vcl::RGB(uint8_t(i), uint8_t(255 - i), 7));
        if (r.Interlaced) frame->Descriptor[9] |= 0x40;
        vcl::TMemoryStream m;
        image.SaveToStream(m);
        const std::string path = dir.File("rle.gif"), flipped = dir.File("flipped.gif");
        testfiles::WriteBytes(path, m.Bytes());
        ASSERT_EQ(testfiles::DecodeWithGiflib(path).Pixels, pixels);

        const testfiles::TRunResult g = testfiles::RunProgram({"gifsicle", "--flip-horizontal", path, "-o", flipped});
        EXPECT_EQ(g.ExitCode, 0);
        EXPECT_EQ(g.Errors, "");
        // gifsicle drops unused colours, so the colours are compared.
        Bytes rgb, mirror;
        for (uint8_t v : pixels) rgb.insert(rgb.end(), {v, static_cast<uint8_t>(255 - v), 7});
        for (int y = 0; y < h; ++y)
            for (int x = w - 1; x >= 0; --x) {
                const auto at = rgb.begin() + (int64_t(y) * w + x) * 3;
                mirror.insert(mirror.end(), at, at + 3);
            }
        EXPECT_TRUE(testfiles::DecodeWithGiflib(flipped).Rgb == mirror);

        const testfiles::TRunResult im =
            testfiles::RunProgram({"convert-im6.q16", path + "[0]", "-depth", "8", "rgb:-"});
        EXPECT_EQ(im.ExitCode, 0);
        EXPECT_EQ(im.Errors, "");
        EXPECT_TRUE(Bytes(im.Output.begin(), im.Output.end()) == rgb);
    }
}

}  // namespace
