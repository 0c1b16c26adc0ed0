// The image-data decoder: its edge cases and failures on image-data sections
// made here code by code, and what it makes of whole files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GIFEncoder.h"
#include "GIFFrame.h"
#include "support/blocks_support.h"
#include "support/frame_support.h"

using namespace blocks;

using frametest::PixelsOf;

namespace {

// Codes of one width, least significant bit first, in sub-blocks of at most
// BlockSize bytes: the code size byte, the sub-blocks, the terminator.
Bytes Pack(int CodeSize, int Width, const std::vector<int>& Codes, size_t BlockSize = 255) {
    Bytes data;
    uint32_t bits = 0;
    int count = 0;
    for (int c : Codes) {
        bits |= static_cast<uint32_t>(c) << count;
        count += Width;
        while (count >= 8) {
            data.push_back(static_cast<uint8_t>(bits));
            bits >>= 8;
            count -= 8;
        }
    }
    if (count > 0) data.push_back(static_cast<uint8_t>(bits));
    Bytes out{static_cast<uint8_t>(CodeSize)};
    for (size_t at = 0; at < data.size(); at += BlockSize) {
        const size_t n = std::min(BlockSize, data.size() - at);
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
    }
    out.push_back(0);
    return out;
}

// The same image-data section with its data in sub-blocks of at most
// BlockSize bytes.
Bytes Reblocked(const Bytes& Section, size_t BlockSize) {
    Bytes data;
    size_t at = 1;
    while (at < Section.size() && Section[at] != 0) {
        const size_t n = Section[at];
        data.insert(data.end(), Section.begin() + static_cast<long>(at + 1),
                    Section.begin() + static_cast<long>(at + 1 + n));
        at += n + 1;
    }
    Bytes out{Section[0]};
    for (size_t i = 0; i < data.size(); i += BlockSize) {
        const size_t n = std::min(BlockSize, data.size() - i);
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + n));
    }
    out.push_back(0);
    return out;
}

struct TDecoded {
    Bytes Pixels;
    std::vector<std::string> Notices;
    std::string Error;
    int64_t Position = 0;
};

// One frame of Width x Height reads Stream from its start.
TDecoded Decode(const Bytes& Stream, int Width, int Height, bool Interlaced = false, int TransparentIndex = -1) {
    TGIFImage image;
    TDecoded d;
    image.OnNotice = [&d](const void*, uint8_t, const std::string& m) { d.Notices.push_back(m); };
    auto* frame = new TGIFSubImage(&image);
    image.Frames->AddItem(frame);
    frame->SetBoundsRect(0, 0, static_cast<uint16_t>(Width), static_cast<uint16_t>(Height));
    if (Interlaced) frame->Descriptor[9] |= 0x40;
    vcl::TMemoryStream m;
    if (TransparentIndex >= 0) {
        Fill(m, B({'!', 0xF9, 4, 0x01, 0, 0, TransparentIndex, 0, 0x2C}));
        frame->Extensions->LoadFromStream(m, frame);
        EXPECT_TRUE(frame->Transparent);
    }
    Fill(m, Stream);
    d.Error = frametest::GIFErrorOf([&] { frame->ReadImageData(m); });
    d.Pixels = PixelsOf(*frame);
    d.Position = m.Position();
    return d;
}

// The next block's first byte, which the decoder must leave for the reader.
const Bytes Next = B({0x3B});

struct TRow {
    std::string Name;
    Bytes Stream;
    int Width, Height;
    bool Interlaced;
    int TransparentIndex;  // -1: opaque
    Bytes Pixels;
    std::vector<std::string> Notices;
    std::string Error;
    int64_t Position;  // where the stream is left; -1: just before the next block
};

void CheckRows(const std::vector<TRow>& Rows) {
    for (const TRow& r : Rows) {
        SCOPED_TRACE(r.Name);
        const TDecoded d = Decode(r.Stream, r.Width, r.Height, r.Interlaced, r.TransparentIndex);
        EXPECT_EQ(d.Error, r.Error);
        EXPECT_EQ(d.Pixels, r.Pixels);
        EXPECT_EQ(d.Notices, r.Notices);
        EXPECT_EQ(d.Position, r.Position >= 0 ? r.Position : static_cast<int64_t>(r.Stream.size()) - 1);
    }
}

const std::string PrematureEnd = "Premature end of data";
const std::string UnderRun = "Decoder bit buffer under-run";
const std::string Circular = "Circular decoder table entry";

}  // namespace

TEST(GIFDecoder, EdgeCases) {
    const Bytes endOnly = B({8, 2, 1, 1, 0});
    // Clear (4) and end (5) in three-bit codes.
    const Bytes clearEnd = B({2, 1, 0x2C, 0});
    const Bytes fourPixels = B({2, 3, 0x44, 0x34, 0x05, 0});
    const Bytes zeros = Pack(8, 9, {256, 0, 258, 259, 258, 257});
    CheckRows({
        {"only the end code", endOnly + Next, 3, 2, false, -1, Bytes(6, 0), {}, "", -1},
        {"only the end code, transparent", endOnly + Next, 3, 2, false, 5, Bytes(6, 5), {}, "", -1},
        {"clear and end", clearEnd + Next, 2, 2, false, 7, Bytes(4, 7), {}, "", -1},
        {"one pixel", B({2, 2, 0x44, 0x01, 0}) + Next, 1, 1, false, -1, {0}, {}, "", -1},
        {"four pixels", fourPixels + Next, 4, 1, false, -1, {0, 1, 2, 3}, {}, "", -1},
        {"interlaced rows", Pack(8, 9, {256, 10, 12, 11, 257}) + Next, 1, 3, true, -1, {10, 11, 12}, {}, "", -1},
        {"interlaced, a row short", Pack(8, 9, {256, 10, 12, 257}) + Next, 1, 3, true, 7, {10, 7, 12}, {}, "", -1},
        {"cut in a sub-block", B({2, 3, 0x44}), 4, 1, false, 9, {0, 9, 9, 9}, {PrematureEnd}, "", 3},
        {"a code the table is about to get", zeros + Next, 8, 1, false, -1, Bytes(8, 0), {}, "", -1},
        {"a code past the next entry", Pack(8, 9, {256, 0, 263, 257}) + Next, 3, 1, false, -1, Bytes(3, 0), {}, "", -1},
        {"an entry that is its own prefix",
         Pack(8, 9, {256, 0, 259, 259, 259, 257}) + Next,
         10,
         1,
         false,
         9,
         {0, 0, 0, 0, 0, 0, 9, 9, 9, 9},
         {},
         Circular,
         9},
        {"1-byte sub-blocks", Reblocked(fourPixels, 1) + Next, 4, 1, false, -1, {0, 1, 2, 3}, {}, "", -1},
        {"12-bit codes across 1-byte sub-blocks",
         Pack(11, 12, {2048, 7, 2047, 1000, 2049}, 1) + Next,
         3,
         1,
         false,
         -1,
         {7, 0xFF, 0xE8},
         {},
         "",
         -1},
    });
}

TEST(GIFDecoder, Failures) {
    // Eight 9-bit codes fill nine bytes exactly.
    const Bytes exact = Pack(8, 9, {256, 1, 2, 3, 4, 5, 6, 7});
    Bytes earlyEnd = Pack(8, 9, {256, 1, 257});
    earlyEnd.insert(earlyEnd.end() - 1, {3, 0xAA, 0xBB, 0xCC});
    CheckRows({
        {"no code size byte", {}, 2, 1, false, 4, {4, 4}, {}, "", 0},
        {"the stream ends before the terminator", B({2, 1, 0x44}), 4, 1, false, 9, {0, 9, 9, 9}, {}, "", 3},
        {"a sub-block longer than the stream",
         B({2, 200, 0x44, 0x34}),
         6,
         1,
         false,
         9,
         {0, 1, 2, 3, 9, 9},
         {PrematureEnd},
         "",
         4},
        {"codes asked for after the terminator",
         exact + Next,
         10,
         1,
         false,
         9,
         {1, 2, 3, 4, 5, 6, 7, 9, 9, 9},
         {UnderRun},
         "",
         -1},
        {"the end code before the last pixel", earlyEnd + Next, 3, 1, false, 9, {1, 9, 9}, {}, "", -1},
        // The rest goes as giflib's reader skips it: the next block is read where it starts.
        {"more pixel data than the frame", B({2, 3, 0x44, 0x34, 0x05, 0}) + Next, 2, 1, false, -1, {0, 1}, {}, "", -1},
        {"entries that point at each other",
         Pack(8, 9, {256, 259, 258, 0, 258, 257}) + Next,
         100,
         1,
         false,
         -1,
         [] {
             Bytes p(100, 0);
             p[0] = 3;  // 259 as a first code is taken as its low byte
             p[3] = 3;
             return p;
         }(),
         {},
         Circular,
         9},
        {"code size 12",
         B({12, 2, 1, 1, 0}) + Next,
         2,
         2,
         false,
         6,
         Bytes(4, 6),
         {"Invalid image data code size"},
         "",
         -1},
        {"code size 255",
         B({255, 1, 0x55, 3, 1, 2, 3, 0}) + Next,
         1,
         1,
         false,
         -1,
         {0},
         {"Invalid image data code size"},
         "",
         -1},
    });
}

// A stream that fails every read after its first Good bytes, as a file
// whose disk went away does.
class TFailingStream : public vcl::TMemoryStream {
public:
    explicit TFailingStream(int64_t Good) : FGood(Good) {}
    int64_t Read(void* Buffer, int64_t Count) override {
        if (Position() + Count > FGood) throw vcl::EReadError("read error " + std::to_string(++Failures));
        return vcl::TMemoryStream::Read(Buffer, Count);
    }
    int Failures = 0;

private:
    int64_t FGood;
};

// The decoder asks for one more value on its way out of a failed frame; a
// second error raised then must not get out past the first (nor out of a
// destructor).
TEST(GIFDecoder, ASecondErrorWhileFinishingStaysInside) {
    TGIFImage image;
    auto* frame = new TGIFSubImage(&image);
    image.Frames->AddItem(frame);
    frame->SetBoundsRect(0, 0, 4, 1);
    TFailingStream m(4);
    const Bytes data = Reblocked(B({2, 3, 0x44, 0x34, 0x05, 0}), 1);
    m.Write(data.data(), static_cast<int64_t>(data.size()));
    m.SetPosition(0);
    std::string error;
    try {
        frame->ReadImageData(m);
    } catch (const vcl::EReadError& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "read error 1");
    EXPECT_EQ(m.Failures, 2);
}

// Every image our encoder writes decodes back to its pixels, from sub-blocks
// as written and from 1-byte ones.
TEST(GIFDecoder, OurImagesDecodeToTheirPixels) {
    struct TCase {
        int Width, Height, Colors;
        bool Interlaced;
    };
    for (const TCase& c : {TCase{1, 1, 2, false}, TCase{37, 23, 5, true}, TCase{300, 300, 256, false},
                           TCase{250, 250, 4, true}, TCase{640, 20, 2, false}}) {
        Bytes pixels(static_cast<size_t>(c.Width) * c.Height);
        uint32_t seed = static_cast<uint32_t>(c.Width * 31 + c.Colors);
        for (auto& p : pixels) {
            seed = seed * 1103515245u + 12345u;
            p = static_cast<uint8_t>((seed >> 16) % static_cast<uint32_t>(c.Colors));
        }
        vcl::TMemoryStream out;
        EncodeImageData(out, encLZW, static_cast<uint8_t>(BitsForColors(c.Colors)), c.Width, c.Height, c.Interlaced,
                        pixels.data(), c.Colors);
        for (size_t block : {size_t(255), size_t(1)}) {
            SCOPED_TRACE(testing::Message()
                         << c.Width << "x" << c.Height << " c" << c.Colors << " blocks of " << block);
            const Bytes section = block == 255 ? out.Bytes() : Reblocked(out.Bytes(), block);
            const TDecoded d = Decode(section + Next, c.Width, c.Height, c.Interlaced);
            EXPECT_EQ(d.Error, "");
            EXPECT_TRUE(d.Notices.empty());
            EXPECT_TRUE(d.Pixels == pixels);
            EXPECT_EQ(d.Position, static_cast<int64_t>(section.size()));
        }
    }
}

// ---- Bounds on what a file's sizes may cost once it has loaded.

namespace {

Bytes Word(int V) { return B({V & 0xFF, V >> 8}); }

// A screen of W x H with a 2-colour global table and one 1 x 1 frame.
Bytes LargeScreen(int W, int H) {
    return S("GIF89a") + Word(W) + Word(H) + B({0x80, 0, 0, 0, 0, 0, 255, 255, 255}) +
           B({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0}) + B({2, 2, 0x44, 0x01, 0, ';'});
}

// No global table and one frame of W x H holding a single pixel's data.
Bytes LargeFrame(int W, int H) {
    return S("GIF89a") + B({0, 0, 0, 0, 0, 0, 0}) + B({0x2C, 0, 0, 0, 0}) + Word(W) + Word(H) + B({0}) +
           B({2, 2, 0x44, 0x01, 0, ';'});
}

std::string LoadError(TGIFImage& Image, const Bytes& Gif) {
    return frametest::GIFErrorOf([&] { frametest::Load(Image, Gif); });
}

}  // namespace

TEST(GIFBounds, TheScreenOfAFileIsBoundedBeforeItsBitmapIsMade) {
    const struct {
        int Width, Height;
        std::string Error;
    } rows[] = {
        {65535, 8193, "Invalid image dimensions"},
        {16384, 16384, "Invalid image dimensions"},  // sides within bounds, the area past them
        {11586, 11586, "Invalid image dimensions"},
        {16384, 8193, "Invalid image dimensions"},
        {4200, 4200, ""},  // past a page of this system, as files of other programs are
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.Width << "x" << r.Height);
        const Bytes gif = LargeScreen(r.Width, r.Height);
        ASSERT_EQ(gif.size(), 35u);
        TGIFImage image;
        ASSERT_EQ(LoadError(image, gif), "");
        vcl::TBitmap bitmap;
        EXPECT_EQ(frametest::GIFErrorOf([&] { bitmap.Assign(&image); }), r.Error);
        EXPECT_EQ(frametest::GIFErrorOf([&] { image.ScreenBitmap(); }), r.Error);
        if (r.Error.empty()) {
            EXPECT_EQ(bitmap.Width(), r.Width);
            EXPECT_EQ(bitmap.Height(), r.Height);
        }
    }
}

TEST(GIFBounds, AFrameOfAFileIsBoundedBeforeItsPixelsAreMade) {
    const struct {
        int Width, Height;
        std::string Error;
    } rows[] = {
        {65535, 2049, "Invalid image dimensions"},
        {65535, 65535, "Invalid image dimensions"},
        {16384, 16384, "Invalid image dimensions"},
        {16384, 8193, "Invalid image dimensions"},
        {65535, 2048, ""},  // the largest a frame may be: the buffer is made, its pages stay untouched
        {4200, 4200, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.Width << "x" << r.Height);
        const Bytes gif = LargeFrame(r.Width, r.Height);
        ASSERT_EQ(gif.size(), 29u);
        TGIFImage image;
        EXPECT_EQ(LoadError(image, gif), r.Error);
        if (!r.Error.empty()) continue;
        ASSERT_EQ(image.Frames->ItemCount(), 1);
        // The one pixel the data holds, and the fill after it.
        TGIFSubImage* f = image.Frames->Frame(0);
        EXPECT_EQ(f->PixelsSize, r.Width * r.Height);
        // A copy writes every pixel: 128 MB for the largest frame.
        TGIFImage copy;
        copy.Assign(&image);
        EXPECT_EQ(copy.Frames->Frame(0)->PixelsSize, r.Width * r.Height);
    }
}

// A copy adds every frame of its source and checks each one's owner: an image
// of the most frames a file may hold copies whole, and a frame still cannot
// be added twice or to another image.
TEST(GIFBounds, ManyFramesCopyAndOwnershipStaysChecked) {
    TGIFImage image;
    image.GlobalColorMap()->AppendColor(vcl::clBlack);
    image.GlobalColorMap()->AppendColor(vcl::clWhite);
    constexpr int count = MaxFrames;
    for (int i = 0; i < count; ++i) {
        auto* frame = new TGIFSubImage(&image);
        frame->SetBoundsRect(0, 0, 1, 1);
        frame->Pixels[0] = static_cast<uint8_t>(i & 1);
        image.Add(frame);
    }
    TGIFImage copy;
    copy.Assign(&image);
    ASSERT_EQ(copy.Frames->ItemCount(), count);
    EXPECT_EQ(copy.Frames->Frame(count - 1)->Pixels[0], 1);

    TGIFSubImage* held = image.Frames->Frame(5);
    EXPECT_EQ(frametest::GIFErrorOf([&] { image.Add(held); }), "Object type not supported for operation");
    EXPECT_EQ(frametest::GIFErrorOf([&] { copy.Add(held); }), "Object type not supported for operation");
    // Taken out of its list, a frame may be added again.
    image.Frames->Unlink(held);
    EXPECT_EQ(image.Frames->ItemCount(), count - 1);
    EXPECT_EQ(image.Add(held), count - 1);
    EXPECT_EQ(frametest::GIFErrorOf([&] { image.Add(held); }), "Object type not supported for operation");
}

// Decoded values are not held against the colour table: a file may carry
// pixels (and a transparent index) past its table. Rendering, plain or
// dithered, shows those as black, and compaction keeps them; nothing reads
// past the table (the sanitizer build checks that).
TEST(GIFBounds, PixelsPastTheTableReadNothingPastIt) {
    // 4 x 1, a 2-colour local table, pixels 0, 1, 2, 3; transparent index 200.
    const Bytes gif = S("GIF89a") + B({4, 0, 1, 0, 0, 0, 0}) + B({'!', 0xF9, 4, 0x01, 0, 0, 200, 0}) +
                      B({0x2C, 0, 0, 0, 0, 4, 0, 1, 0, 0x80, 255, 0, 0, 0, 0, 255}) +
                      B({2, 3, 0x44, 0x34, 0x05, 0, ';'});
    for (uint16_t flags : {uint16_t(0), uint16_t(rfDither)}) {
        SCOPED_TRACE(flags);
        TGIFImage image;
        image.RenderFlags = flags;
        ASSERT_EQ(LoadError(image, gif), "");
        TGIFSubImage* f = image.Frames->Frame(0);
        ASSERT_EQ(PixelsOf(*f), (Bytes{0, 1, 2, 3}));
        vcl::TBitmap bitmap;
        bitmap.Assign(&image);
        bitmap.SetPixelFormat(vcl::pf24bit);
        EXPECT_EQ(bitmap.GetPixel(0, 0), vcl::TColor(0x0000FF));
        EXPECT_EQ(bitmap.GetPixel(2, 0), vcl::clBlack);
        EXPECT_EQ(bitmap.GetPixel(3, 0), vcl::clBlack);
        EXPECT_TRUE(f->LocalColorMap->Compact());
        EXPECT_EQ(PixelsOf(*f)[2], 2);
        EXPECT_EQ(PixelsOf(*f)[3], 3);
    }
}
