// The LZW image-data encoder against fixed bytes, against a code-level reader
// and against giflib: its decoder must read our pixels back and its own
// encoder must write the same bytes for the same pixels.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "GIFEncoder.h"
#include "GIFFrame.h"
#include "GifPeer.h"
#include "support/pixel_fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Frame {
    std::string Name;
    int Width;
    int Height;
    int Colors;
    Bytes Pixels;
};

int BitsOf(int Colors) { return BitsForColors(Colors); }

Bytes EncodeOurs(const Bytes& Pixels, int Width, int Height, bool Interlaced, int Colors) {
    vcl::TMemoryStream out;
    EncodeImageData(out, encLZW, static_cast<uint8_t>(BitsOf(Colors)), Width, Height, Interlaced,
                    Pixels.empty() ? nullptr : Pixels.data(), Colors);
    return out.Bytes();
}

template <class Table>
Bytes EncodeWithTable(const Bytes& Pixels, int Width, int Height, bool Interlaced, int Colors) {
    vcl::TMemoryStream out;
    TLZWEncoderOf<Table> encoder;
    encoder.EncodeFrame(out, static_cast<uint8_t>(BitsOf(Colors)), Width, Height, Interlaced, Pixels.data(), Colors);
    return out.Bytes();
}

// ---- A reader of the code stream: sub-blocks, then codes at the widths an
// encoder of this kind sends them (code j after a clear goes out while the
// next free code is first free + j).

struct Code {
    int Value;
    int Width;
    bool operator==(const Code&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Code& c) { return os << c.Value << "/" << c.Width; }

// Data bytes of the sub-blocks after the code size byte, up to the terminator.
Bytes SubBlockData(const Bytes& ImageData, std::vector<int>* Sizes = nullptr, bool* Terminated = nullptr) {
    Bytes data;
    size_t i = 1;
    bool terminated = false;
    while (i < ImageData.size()) {
        const size_t n = ImageData[i];
        if (n == 0) {
            terminated = i + 1 == ImageData.size();
            break;
        }
        if (Sizes) Sizes->push_back(static_cast<int>(n));
        data.insert(data.end(), ImageData.begin() + static_cast<long>(i + 1),
                    ImageData.begin() + static_cast<long>(std::min(i + 1 + n, ImageData.size())));
        i += 1 + n;
    }
    if (Terminated) *Terminated = terminated;
    return data;
}

std::vector<Code> ReadCodes(const Bytes& ImageData) {
    const int codeSize = ImageData.at(0);
    const Bytes data = SubBlockData(ImageData);
    const int clear = 1 << codeSize, end = clear + 1;
    std::vector<Code> codes;
    int width = codeSize + 1;
    int sinceClear = -1;
    size_t bit = 0;
    while (bit + static_cast<size_t>(width) <= data.size() * 8) {
        int v = 0;
        for (int k = 0; k < width; ++k, ++bit) v |= ((data[bit / 8] >> (bit % 8)) & 1) << k;
        codes.push_back({v, width});
        if (v == end) break;
        if (v == clear) {
            width = codeSize + 1;
            sinceClear = 0;
            continue;
        }
        if (clear + 2 + sinceClear >= (1 << width) && width < 12) ++width;
        ++sinceClear;
    }
    return codes;
}

// ---- Test frames

using pixelfixtures::Noise;
using pixelfixtures::TextLike;

// Runs of random values, 1 to 300 pixels long.
Bytes Runs(int W, int H, int Colors, unsigned Seed) { return pixelfixtures::Runs(W, H, Colors, 1, 300, Seed); }

// Stretches of noise between runs of MinRun to MaxRun pixels: runs that
// begin and end anywhere, long enough to fill the string table between them.
Bytes NoiseAndRuns(int W, int H, int Colors, int MaxNoise, int MinRun, int MaxRun, unsigned Seed) {
    std::mt19937 rng(Seed);
    Bytes p(static_cast<size_t>(W) * H);
    size_t i = 0;
    while (i < p.size()) {
        for (size_t n = 1 + rng() % static_cast<unsigned>(MaxNoise); n > 0 && i < p.size(); --n)
            p[i++] = static_cast<uint8_t>(rng() % static_cast<unsigned>(Colors));
        const uint8_t v = static_cast<uint8_t>(rng() % static_cast<unsigned>(Colors));
        for (size_t n =
                 static_cast<size_t>(MinRun + static_cast<int>(rng() % static_cast<unsigned>(MaxRun - MinRun + 1)));
             n > 0 && i < p.size(); --n)
            p[i++] = v;
    }
    return p;
}

// An ordered-dither of a diagonal gradient.
Bytes Dithered(int W, int H, int Colors) {
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    Bytes p(static_cast<size_t>(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int level = ((x + y) * (Colors - 1) * 16) / std::max(1, W + H - 2) + bayer[y & 3][x & 3];
            p[static_cast<size_t>(y) * W + x] = static_cast<uint8_t>(std::min(Colors - 1, level / 16));
        }
    return p;
}

std::vector<Frame> TestFrames() {
    std::vector<Frame> f;
    for (int c : {1, 2, 3, 4, 16, 256}) f.push_back({"1x1 c" + std::to_string(c), 1, 1, c, Bytes{0}});
    f.push_back({"1x1 top index", 1, 1, 256, Bytes{255}});
    f.push_back({"1xN noise", 1, 3000, 256, Noise(1, 3000, 256, 1)});
    f.push_back({"Nx1 noise", 3000, 1, 16, Noise(3000, 1, 16, 2)});
    f.push_back({"1xN runs", 1, 5000, 2, Runs(1, 5000, 2, 3)});
    f.push_back({"Nx1 runs", 5000, 1, 7, Runs(5000, 1, 7, 4)});
    for (int c : {2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 127, 128, 129, 200, 255, 256}) {
        f.push_back({"noise c" + std::to_string(c), 37, 23, c, Noise(37, 23, c, 10u + static_cast<unsigned>(c))});
        f.push_back({"runs c" + std::to_string(c), 61, 45, c, Runs(61, 45, c, 20u + static_cast<unsigned>(c))});
    }
    // Large enough to fill the string table and force clears at every code size.
    f.push_back({"full table c2", 300, 300, 2, Noise(300, 300, 2, 5)});
    f.push_back({"full table c4", 300, 300, 4, Noise(300, 300, 4, 6)});
    f.push_back({"full table c8", 250, 250, 8, Noise(250, 250, 8, 7)});
    f.push_back({"full table c64", 250, 250, 64, Noise(250, 250, 64, 8)});
    f.push_back({"full table c256", 300, 300, 256, Noise(300, 300, 256, 9)});
    f.push_back({"constant", 400, 300, 256, Bytes(400 * 300, 17)});
    f.push_back({"constant c2", 700, 500, 2, Bytes(700 * 500, 1)});
    // Runs met while the table fills up and clears, at several code sizes;
    // these are made so that some clears fall inside long runs.
    for (int c : {2, 4, 16, 256})
        f.push_back(
            {"noise and runs c" + std::to_string(c), 500, 400, c, NoiseAndRuns(500, 400, c, 50, 1, 400, 50u + c)});
    f.push_back({"clears in runs c4", 1000, 800, 4, NoiseAndRuns(1000, 800, 4, 40, 16, 100, 54)});
    f.push_back({"clears in runs c16", 1000, 800, 16, NoiseAndRuns(1000, 800, 16, 3, 16, 100, 66)});
    f.push_back({"clears in runs c256", 500, 400, 256, NoiseAndRuns(500, 400, 256, 3, 16, 100, 306)});
    f.push_back({"noise and short runs", 300, 300, 256, NoiseAndRuns(300, 300, 256, 50, 14, 40, 60)});
    {
        // Stretches where nearly every pixel misses and stretches where few do.
        Bytes mix = Noise(300, 300, 256, 70);
        const Bytes dither = Dithered(300, 300, 256);
        for (size_t i = 0; i < mix.size(); ++i)
            if ((i / 5000) % 2 == 1) mix[i] = dither[i];
        f.push_back({"noise and dither stretches", 300, 300, 256, mix});
    }
    f.push_back({"two-value runs", 640, 480, 2, Runs(640, 480, 2, 61)});
    f.push_back({"text", 400, 300, 256, TextLike(400, 300, 256, 11)});
    f.push_back({"dither c16", 333, 211, 16, Dithered(333, 211, 16)});
    f.push_back({"dither c256", 333, 211, 256, Dithered(333, 211, 256)});
    for (int h : {2, 3, 4, 5, 8, 9, 13, 17})
        f.push_back({"rows " + std::to_string(h), 5, h, 256, Noise(5, h, 256, 30u + h)});
    return f;
}

// ---- Fixed bytes

TEST(LZWEncoder, FixedBytes) {
    struct Row {
        const char* Name;
        int Width, Height, Colors;
        bool NoData;
        Bytes Pixels;
        Bytes Expected;
    };
    const Row rows[] = {
        {"no data", 10, 10, 256, true, {}, {0x08, 0x02, 0x01, 0x01, 0x00}},
        {"zero width", 0, 10, 256, false, Bytes(10, 0), {0x08, 0x02, 0x01, 0x01, 0x00}},
        {"zero height", 10, 0, 256, false, Bytes(10, 0), {0x08, 0x02, 0x01, 0x01, 0x00}},
        {"negative size", -3, 5, 256, false, Bytes(10, 0), {0x08, 0x02, 0x01, 0x01, 0x00}},
        {"one pixel, 4 colours", 1, 1, 4, false, {0}, {0x02, 0x02, 0x44, 0x01, 0x00}},
        {"one pixel, 2 colours", 1, 1, 2, false, {0}, {0x02, 0x02, 0x44, 0x01, 0x00}},
        {"one pixel, 1 colour", 1, 1, 1, false, {0}, {0x02, 0x02, 0x44, 0x01, 0x00}},
        {"0 1 2 3", 4, 1, 4, false, {0, 1, 2, 3}, {0x02, 0x03, 0x44, 0x34, 0x05, 0x00}},
        // 300 or 512 colours: code size 8 still, the largest a GIF can hold.
        {"one pixel, 300 colours", 1, 1, 300, false, {0}, {0x08, 0x04, 0x00, 0x01, 0x04, 0x04, 0x00}},
        {"one pixel, 512 colours", 1, 1, 512, false, {0}, {0x08, 0x04, 0x00, 0x01, 0x04, 0x04, 0x00}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        vcl::TMemoryStream out;
        EncodeImageData(out, encLZW, static_cast<uint8_t>(BitsOf(r.Colors)), r.Width, r.Height, false,
                        r.NoData ? nullptr : r.Pixels.data(), r.Colors);
        EXPECT_EQ(out.Bytes(), r.Expected);
    }
    // A bit depth no table has is held to code size 8 as well.
    vcl::TMemoryStream out;
    const uint8_t pixel = 0;
    EncodeImageData(out, encLZW, 200, 1, 1, false, &pixel, 256);
    EXPECT_EQ(out.Bytes(), (Bytes{0x08, 0x04, 0x00, 0x01, 0x04, 0x04, 0x00}));
}

TEST(LZWEncoder, CodesAndWidths) {
    struct Row {
        const char* Name;
        int Colors;
        Bytes Pixels;
        std::vector<Code> Expected;
    };
    const Row rows[] = {
        {"eight zeros", 256, Bytes(8, 0), {{256, 9}, {0, 9}, {258, 9}, {259, 9}, {258, 9}, {257, 9}}},
        {"0 1 2 3", 4, {0, 1, 2, 3}, {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}, {5, 4}}},
        {"bit depth 0", 1, {0, 0, 0}, {{4, 3}, {0, 3}, {6, 3}, {5, 3}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        EXPECT_EQ(ReadCodes(EncodeOurs(r.Pixels, static_cast<int>(r.Pixels.size()), 1, false, r.Colors)), r.Expected);
    }
}

// After code 4094 has been given out, the next string that misses sends its
// prefix and a clear, both 12 bits wide; then the codes start again narrow.
TEST(LZWEncoder, ClearWhenTableIsFull) {
    for (int colors : {2, 4, 16, 256}) {
        SCOPED_TRACE(testing::Message() << colors << " colours");
        const Bytes pixels = Noise(300, 300, colors, 42u + static_cast<unsigned>(colors));
        const std::vector<Code> codes = ReadCodes(EncodeOurs(pixels, 300, 300, false, colors));
        const int codeSize = std::max(2, BitsOf(colors));
        const int clear = 1 << codeSize;
        ASSERT_EQ(codes.front(), (Code{clear, codeSize + 1}));
        size_t second = 1;
        while (second < codes.size() && codes[second].Value != clear) ++second;
        ASSERT_LT(second + 1, codes.size());
        // Codes first free .. 4094 are given out by as many sends, and the send
        // that would give out 4095 is the one followed by the clear.
        EXPECT_EQ(static_cast<int>(second - 1), 4095 - (clear + 2) + 1);
        EXPECT_EQ(codes[second - 1].Width, 12);
        EXPECT_EQ(codes[second].Width, 12);
        EXPECT_EQ(codes[second + 1].Width, codeSize + 1);
        EXPECT_EQ(codes.back().Value, clear + 1);
    }
}

TEST(LZWEncoder, InterlacedRowOrder) {
    // A column of three rows 10, 11, 12 goes out as 10, 12, 11.
    EXPECT_EQ(EncodeOurs({10, 11, 12}, 1, 3, true, 256), EncodeOurs({10, 12, 11}, 1, 3, false, 256));
    for (int width : {1, 3}) {
        for (int height = 1; height <= 20; ++height) {
            SCOPED_TRACE(testing::Message() << width << "x" << height);
            const Bytes pixels = Noise(width, height, 256, static_cast<unsigned>(height));
            Bytes sent;
            for (int y : testfiles::RowOrder(height, true))
                sent.insert(sent.end(), pixels.begin() + y * width, pixels.begin() + (y + 1) * width);
            if (height <= 2) {
                EXPECT_EQ(sent, pixels);  // one or two rows go out as they are
            }
            EXPECT_EQ(EncodeOurs(pixels, width, height, true, 256), EncodeOurs(sent, width, height, false, 256));
        }
    }
}

TEST(LZWEncoder, ColorNotInColorTable) {
    struct Row {
        const char* Name;
        int Width, Height, Colors;
        bool Interlaced;
        Bytes Pixels;
        size_t BadAt;  // index in walk order of the first bad pixel
    };
    Bytes longGood = Noise(40, 30, 3, 1);
    Bytes longBad = longGood;
    longBad[1000] = 3;
    Bytes lateRow = Noise(40, 30, 255, 2);
    lateRow[1 * 40 + 5] = 255;  // row 1: the last pass of the interlaced walk
    Bytes afterRun(600, 7);
    afterRun[500] = 250;
    const Row rows[] = {
        {"3 colours, value 3", 4, 1, 3, false, {0, 1, 2, 3}, 3},
        {"after a long run", 600, 1, 200, false, afterRun, 500},
        {"first pixel", 3, 1, 3, false, {3, 0, 0}, 0},
        {"bit depth 0", 2, 1, 1, false, {0, 1}, 1},
        {"no colours", 1, 1, 0, false, {0}, 0},
        {"after several blocks", 40, 30, 3, false, longBad, 1000},
        {"interlaced, last pass", 40, 30, 255, true, lateRow, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        vcl::TMemoryStream out;
        try {
            EncodeImageData(out, encLZW, static_cast<uint8_t>(BitsOf(r.Colors)), r.Width, r.Height, r.Interlaced,
                            r.Pixels.data(), r.Colors);
            ADD_FAILURE() << "no exception";
        } catch (const GIFException& e) {
            EXPECT_STREQ(e.what(), "Color not in color table");
        }
        // What went out before the bad pixel stays, the terminator does not follow.
        bool terminated = true;
        const Bytes data = SubBlockData(out.Bytes(), nullptr, &terminated);
        EXPECT_FALSE(terminated);
        if (r.BadAt > 0) {
            Bytes good(r.Pixels.begin(), r.Pixels.begin() + static_cast<long>(r.BadAt));
            const Bytes full = SubBlockData(EncodeOurs(good, static_cast<int>(good.size()), 1, false, r.Colors));
            ASSERT_LE(data.size(), full.size());
            EXPECT_TRUE(std::equal(data.begin(), data.end(), full.begin()));
            EXPECT_GE(data.size() + 3, full.size());  // only the last codes are missing
        }
    }
}

// An encoder that only records the order in which the walk hands out pixels,
// once pixel by pixel and once span by span.
class TWalkRecorder final : public TGIFEncoder {
public:
    Bytes ByPixel, BySpan;

protected:
    void Encode() override {
        FPixel = FData;
        do {
            ByPixel.push_back(*FPixel++);
        } while (NextPixel());
        const uint8_t* begin = nullptr;
        const uint8_t* end = nullptr;
        while (NextSpan(begin, end)) BySpan.insert(BySpan.end(), begin, end);
    }
};

TEST(LZWEncoder, PixelWalk) {
    for (bool interlaced : {false, true})
        for (int width : {1, 2, 5})
            for (int height = 1; height <= 20; ++height) {
                SCOPED_TRACE(testing::Message() << width << "x" << height << (interlaced ? " interlaced" : ""));
                Bytes pixels(static_cast<size_t>(width * height));
                for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i);
                Bytes expected;
                for (int y : testfiles::RowOrder(height, interlaced))
                    expected.insert(expected.end(), pixels.begin() + y * width, pixels.begin() + (y + 1) * width);
                TWalkRecorder walk;
                vcl::TMemoryStream out;
                walk.EncodeFrame(out, 8, width, height, interlaced, pixels.data(), 256);
                EXPECT_EQ(walk.ByPixel, expected);
                EXPECT_EQ(walk.BySpan, expected);
            }
}

// Output around the sub-block size: 254, 255 and 256 data bytes and more.
TEST(LZWEncoder, SubBlocksAroundBlockSize) {
    struct Row {
        size_t DataBytes;
        std::vector<int> Sizes;
    };
    const Row rows[] = {{254, {254}},      {255, {255}},      {256, {255, 1}},
                        {509, {255, 254}}, {510, {255, 255}}, {511, {255, 255, 1}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.DataBytes << " data bytes");
        bool found = false;
        // The output length depends only on how many codes go out, and some
        // lengths fall between two code counts at one code size; so several
        // code sizes are tried, each with growing prefixes of one noise.
        for (int colors : {2, 16, 256}) {
            const Bytes noise = Noise(8000, 1, colors, 77);
            for (int n = 1; n < 8000 && !found; ++n) {
                const Bytes pixels(noise.begin(), noise.begin() + n);
                const Bytes ours = EncodeOurs(pixels, n, 1, false, colors);
                std::vector<int> sizes;
                bool terminated = false;
                const size_t length = SubBlockData(ours, &sizes, &terminated).size();
                if (length > r.DataBytes) break;
                if (length != r.DataBytes) continue;
                found = true;
                EXPECT_TRUE(terminated);
                EXPECT_EQ(sizes, r.Sizes);
                EXPECT_EQ(ours, testfiles::GiflibImageData(pixels.data(), n, 1, false, colors));
            }
        }
        EXPECT_TRUE(found);
    }
}

// ---- Against giflib

TEST(LZWEncoder, GiflibReadsOurPixelsBack) {
    int k = 0;
    for (const Frame& f : TestFrames()) {
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(testing::Message() << f.Name << (interlaced ? " interlaced" : ""));
            const Bytes ours = EncodeOurs(f.Pixels, f.Width, f.Height, interlaced, f.Colors);
            const bool local = (k++ % 2) == 0;
            int w = 0, h = 0;
            const Bytes decoded = testfiles::GiflibDecode(
                testfiles::WrapInGif(ours, f.Width, f.Height, f.Colors, local, interlaced), w, h);
            EXPECT_EQ(w, f.Width);
            EXPECT_EQ(h, f.Height);
            EXPECT_TRUE(decoded == f.Pixels);
        }
    }
}

// Our reader takes every one of those images back to its pixels.
TEST(LZWEncoder, OurReaderReadsOurPixelsBack) {
    int k = 0;
    for (const Frame& f : TestFrames()) {
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(testing::Message() << f.Name << (interlaced ? " interlaced" : ""));
            const Bytes ours = EncodeOurs(f.Pixels, f.Width, f.Height, interlaced, f.Colors);
            const Bytes gif = testfiles::WrapInGif(ours, f.Width, f.Height, f.Colors, (k++ % 2) == 0, interlaced);
            vcl::TMemoryStream m;
            m.Write(gif.data(), static_cast<int64_t>(gif.size()));
            m.SetPosition(0);
            TGIFImage image;
            int notices = 0;
            image.OnNotice = [&](const void*, uint8_t, const std::string&) { ++notices; };
            image.LoadFromStream(m);
            EXPECT_EQ(notices, 0);
            ASSERT_EQ(image.Frames->ItemCount(), 1);
            const TGIFSubImage* frame = image.Frames->Frame(0);
            ASSERT_EQ(frame->PixelsSize, static_cast<int32_t>(f.Pixels.size()));
            EXPECT_TRUE(Bytes(frame->Pixels.get(), frame->Pixels.get() + frame->PixelsSize) == f.Pixels);
        }
    }
}

TEST(LZWEncoder, SameBytesAsGiflib) {
    for (const Frame& f : TestFrames()) {
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(testing::Message() << f.Name << (interlaced ? " interlaced" : ""));
            const Bytes ours = EncodeOurs(f.Pixels, f.Width, f.Height, interlaced, f.Colors);
            const Bytes theirs = testfiles::GiflibImageData(f.Pixels.data(), f.Width, f.Height, interlaced, f.Colors);
            EXPECT_EQ(ours.size(), theirs.size());
            EXPECT_TRUE(ours == theirs);
        }
    }
}

// The classic table and the fast one give the same codes.
TEST(LZWEncoder, BothTablesGiveTheSameBytes) {
    for (const Frame& f : TestFrames()) {
        SCOPED_TRACE(f.Name);
        EXPECT_TRUE(EncodeWithTable<THashTable>(f.Pixels, f.Width, f.Height, false, f.Colors) ==
                    EncodeWithTable<TLZWStringTable>(f.Pixels, f.Width, f.Height, false, f.Colors));
    }
}

// The classic table's probe from slot s runs through s, 2s, 4s, ... mod 8009:
// 4004 slots, one of two cycles; slot 0 leads onto the cycle of slot 1.
std::vector<bool> ProbeCycleOf(int16_t Start) {
    std::vector<bool> on(THashTable::SlotCount, false);
    for (int16_t s = Start;;) {
        on[static_cast<size_t>(s)] = true;
        s = NextHashSlot(s);
        if (s == Start) break;
    }
    if (on[1]) on[0] = true;
    return on;
}

// Pixels whose new strings, one after another, all have their home slot on
// one probe cycle, until the classic table has no free slot left on it: each
// string is the nearest extension of the current one (hits first, then one
// miss) whose key lands on the cycle. FilledAt is the next free code at the
// Put that found the cycle full, 0 when none did. A stretch of noise follows,
// so that encoding goes on after the clear.
Bytes FillOneProbeCycle(int Colors, int16_t CycleStart, int& FilledAt, int& Width, int& Height) {
    const std::vector<bool> onCycle = ProbeCycleOf(CycleStart);
    const int firstFree = (1 << std::max(2, BitsOf(Colors))) + 2;
    std::vector<int16_t> code(1u << 20, -1);  // the strings so far, by key
    THashTable classic;
    Bytes p{0};
    uint32_t prefix = 0;
    FilledAt = 0;
    struct Node {
        uint32_t Code;
        int Parent;
        uint8_t Pixel;
    };
    for (int next = firstFree; next <= 4094 && FilledAt == 0;) {
        std::vector<Node> seen{{prefix, -1, 0}};
        int at = -1, fallback = -1;
        uint8_t pixel = 0, fallbackPixel = 0;
        for (size_t i = 0; i < seen.size() && at < 0; ++i)
            for (int c = 0; c < Colors; ++c) {
                const uint32_t key = (seen[i].Code << 8) | static_cast<uint32_t>(c);
                if (code[key] >= 0) {
                    seen.push_back({static_cast<uint32_t>(code[key]), static_cast<int>(i), static_cast<uint8_t>(c)});
                } else if (onCycle[static_cast<size_t>(HashSlot(key))]) {
                    at = static_cast<int>(i);
                    pixel = static_cast<uint8_t>(c);
                    break;
                } else if (fallback < 0) {
                    fallback = static_cast<int>(i);
                    fallbackPixel = static_cast<uint8_t>(c);
                }
            }
        if (at < 0) {
            at = fallback;
            pixel = fallbackPixel;
        }
        Bytes path;
        for (int i = at; seen[static_cast<size_t>(i)].Parent >= 0; i = seen[static_cast<size_t>(i)].Parent)
            path.insert(path.begin(), seen[static_cast<size_t>(i)].Pixel);
        p.insert(p.end(), path.begin(), path.end());
        p.push_back(pixel);
        const uint32_t key = (seen[static_cast<size_t>(at)].Code << 8) | pixel;
        if (!classic.Put(key, static_cast<int16_t>(next))) FilledAt = next;
        code[key] = static_cast<int16_t>(next++);
        prefix = pixel;
    }
    std::mt19937 rng(static_cast<unsigned>(Colors) * 31u + static_cast<unsigned>(CycleStart));
    Width = 500;
    const size_t total =
        (p.size() + 2000 + static_cast<size_t>(Width) - 1) / static_cast<size_t>(Width) * static_cast<size_t>(Width);
    while (p.size() < total) p.push_back(static_cast<uint8_t>(rng() % static_cast<unsigned>(Colors)));
    Height = static_cast<int>(p.size() / static_cast<size_t>(Width));
    return p;
}

// At small code sizes more strings than one probe cycle holds fit between two
// clears. Where they fall on one cycle, the classic table clears at the Put
// that finds it full; the fast table clears at the same code.
TEST(LZWEncoder, BothTablesClearWhereAProbeCycleFills) {
    int16_t otherCycle = 1;
    while (ProbeCycleOf(1)[static_cast<size_t>(otherCycle)]) ++otherCycle;
    const struct Row {
        int Colors;
        int16_t CycleStart;
    } rows[] = {{4, 1}, {4, otherCycle}, {8, 1}, {2, otherCycle}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.Colors << " colours, cycle of slot " << r.CycleStart);
        int filledAt = 0, w = 0, h = 0;
        const Bytes pixels = FillOneProbeCycle(r.Colors, r.CycleStart, filledAt, w, h);
        ASSERT_GT(filledAt, 0) << "the pixels fill no probe cycle";
        const Bytes classic = EncodeWithTable<THashTable>(pixels, w, h, false, r.Colors);
        const Bytes fast = EncodeWithTable<TLZWStringTable>(pixels, w, h, false, r.Colors);
        EXPECT_TRUE(classic == fast) << classic.size() << " and " << fast.size() << " bytes";
        EXPECT_TRUE(EncodeOurs(pixels, w, h, false, r.Colors) == classic);
        // The first clear after the opening one follows the prefix sent at the full cycle.
        const std::vector<Code> codes = ReadCodes(classic);
        const int clear = 1 << std::max(2, BitsOf(r.Colors));
        size_t second = 1;
        while (second < codes.size() && codes[second].Value != clear) ++second;
        ASSERT_LT(second, codes.size());
        EXPECT_EQ(static_cast<int>(second) - 1, filledAt - (clear + 2) + 1);
        int dw = 0, dh = 0;
        const Bytes decoded = testfiles::GiflibDecode(testfiles::WrapInGif(fast, w, h, r.Colors, true, false), dw, dh);
        EXPECT_EQ(dw, w);
        EXPECT_EQ(dh, h);
        EXPECT_TRUE(decoded == pixels);
    }
}

// ---- The string tables

TEST(LZWHash, SlotsAndProbes) {
    const std::pair<uint32_t, int32_t> slots[] = {{0, 0}, {65535, 5377}, {0x10207, 6111}};
    for (const auto& [key, slot] : slots) EXPECT_EQ(HashSlot(key), slot) << key;
    const std::pair<int16_t, int16_t> probes[] = {{0, 8008}, {1, 2}, {4004, 8008}, {4005, 1}, {8008, 8007}};
    for (const auto& [from, to] : probes) EXPECT_EQ(NextHashSlot(from), to) << from;
}

template <class Table>
void CheckTableBasics() {
    Table t;
    for (uint32_t key : {0u, 1u, 0x10207u, 0xFFFFEu, 0x12345u}) EXPECT_EQ(t.Get(key), -1) << key;
    EXPECT_TRUE(t.Put(0x10207, 258));
    EXPECT_EQ(t.Get(0x10207), 258);
    EXPECT_EQ(t.Get(0x10208), -1);
    t.Reset();
    EXPECT_EQ(t.Get(0x10207), -1);
    // Many keys, each found with its own code.
    for (uint32_t i = 0; i < 3837; ++i) EXPECT_TRUE(t.Put(i * 263 + 5, static_cast<int16_t>(258 + i)));
    for (uint32_t i = 0; i < 3837; ++i) ASSERT_EQ(t.Get(i * 263 + 5), static_cast<int16_t>(258 + i)) << i;
}

TEST(LZWHash, GetAndPut) {
    CheckTableBasics<THashTable>();
    CheckTableBasics<TLZWStringTable>();
}

TEST(LZWHash, SameSlotKeysOneProbeApart) {
    // Keys 0 and 0x10207 ^ ... : find two keys of one home slot.
    const int32_t home = HashSlot(0x10207);
    uint32_t other = 0;
    for (uint32_t k = 0x10208; k < 0x100000; ++k)
        if (HashSlot(k) == home) {
            other = k;
            break;
        }
    ASSERT_NE(other, 0u);
    THashTable t;
    t.Put(0x10207, 300);
    t.Put(other, 301);
    EXPECT_EQ(t.Get(0x10207), 300);
    EXPECT_EQ(t.Get(other), 301);
    EXPECT_EQ(t.Slots()[home], (0x10207u << 12) | 300u);
    EXPECT_EQ(t.Slots()[NextHashSlot(static_cast<int16_t>(home))], (other << 12) | 301u);
}

// A probe path holds 4004 slots. Filling one makes the next Put on it fail
// instead of searching for ever, and Get on it still ends.
TEST(LZWHash, FullProbePathEnds) {
    std::vector<bool> onPath(THashTable::SlotCount, false);
    for (int16_t s = 1;;) {
        onPath[static_cast<size_t>(s)] = true;
        s = NextHashSlot(s);
        if (s == 1) break;
    }
    THashTable t;
    int stored = 0;
    uint32_t key = 0;
    for (; key < 0x100000 && stored < 4004; ++key)
        if (onPath[static_cast<size_t>(HashSlot(key))]) {
            ASSERT_TRUE(t.Put(key, static_cast<int16_t>(stored & 0xFFF)));
            ++stored;
        }
    ASSERT_EQ(stored, 4004);
    uint32_t absent = key;
    while (!onPath[static_cast<size_t>(HashSlot(absent))]) ++absent;
    EXPECT_EQ(t.Get(absent), -1);
    EXPECT_FALSE(t.Put(absent, 5));
    // Keys of slot 0 probe the same path after it.
    uint32_t zeroKey = 1;
    while (HashSlot(zeroKey) != 0) ++zeroKey;
    EXPECT_TRUE(t.Put(zeroKey, 7));  // slot 0 itself is still free
    EXPECT_EQ(t.Get(zeroKey), 7);
    uint32_t zeroKey2 = zeroKey + 1;
    while (HashSlot(zeroKey2) != 0) ++zeroKey2;
    EXPECT_FALSE(t.Put(zeroKey2, 8));
    EXPECT_EQ(t.Get(zeroKey2), -1);
}

// The fill counted from the keys refuses exactly the puts the classic table
// refuses: keys of both cycles and of slot 0, until both cycles are full.
TEST(LZWHash, FillFollowsTheClassicTable) {
    THashTable t;
    THashFill fill;
    int refused = 0;
    for (uint32_t key = 0; key < 0x100000 && refused < 50; ++key) {
        const bool stored = t.Put(key, static_cast<int16_t>(key & 0xFFF));
        ASSERT_EQ(fill.Put(key), stored) << key;
        refused += !stored;
    }
    EXPECT_EQ(refused, 50);
}

}  // namespace
