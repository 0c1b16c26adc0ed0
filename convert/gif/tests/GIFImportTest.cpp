// Frame import: bitmaps of every depth and other graphics into frames, the
// frames written as GIFs and read back by giflib, the row importers' bit
// order, the 24-bit colour collection, the mask import and frame copies.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>

#include "GIFFrame.h"
#include "GIFImage.h"
#include "support/frame_support.h"

using namespace frametest;

namespace {

// Red and blue depend only on the low byte of i, so colours 256 apart differ in green alone: 0
// gives (11, 0, 0) and 256 gives (11, 1, 0). No value below 4096 gives black, because blue is 0
// only at multiples of 256 and red is then 11. The transparency test relies on this to tell its
// appended black entry from a source colour.
vcl::TColor Distinct(int i) {
    // Blue carries the low byte and green the high bits: distinct for every i below 4096.
    return vcl::RGB(static_cast<uint8_t>(i * 37 + 11), static_cast<uint8_t>((i >> 8) | (i * 16)),
                    static_cast<uint8_t>(i));
}

// An indexed bitmap of Colors distinct entries whose pixels use them pseudo-randomly.
std::unique_ptr<vcl::TBitmap> IndexedBitmap(int W, int H, vcl::TPixelFormat Format, int Colors, unsigned Seed) {
    // Colors must fit the depth: at most 2 for 1 bit, 16 for 4 bits and 256 for 8. The packing
    // below does not mask the index, so a larger one would spill into neighbouring pixels.
    auto b = std::make_unique<vcl::TBitmap>(W, H, Format);
    std::vector<vcl::TPaletteEntry> table;
    for (int i = 0; i < Colors; ++i) {
        vcl::TColor c = Distinct(i);
        table.push_back({vcl::GetRValue(c), vcl::GetGValue(c), vcl::GetBValue(c), 0});
    }
    b->SetColors(table);
    // The raw generator output with a modulo gives the same picture for a seed on every standard
    // library, which the standard distributions do not promise.
    std::mt19937 rng(Seed);
    const int bpp = vcl::BitsPerPixel(Format);
    for (int y = 0; y < H; ++y) {
        uint8_t* row = b->ScanLine(y);
        // The packed depths build each byte with |=, so the row has to start at zero. This also
        // clears the padding after the last pixel.
        std::fill(row, row + b->RowBytes(), 0);
        for (int x = 0; x < W; ++x) {
            // The draw may miss some entries, so a small bitmap can have a table with more colours
            // than its pixels use.
            const int v = static_cast<int>(rng() % static_cast<unsigned>(Colors));
            if (bpp == 8)
                row[x] = static_cast<uint8_t>(v);
            else if (bpp == 4)
                row[x >> 1] |= static_cast<uint8_t>(x & 1 ? v : v << 4);
            else
                row[x >> 3] |= static_cast<uint8_t>(v << (7 - (x & 7)));
        }
    }
    return b;
}

// A 24-bit bitmap drawing its pixels from Colors distinct colours.
std::unique_ptr<vcl::TBitmap> TrueColorBitmap(int W, int H, int Colors, unsigned Seed) {
    // Colors is only an upper limit on what ends up in the picture. A 1 x 1 bitmap holds one
    // colour whatever is asked for, so tests count the colours present instead of trusting this
    // argument.
    auto b = std::make_unique<vcl::TBitmap>(W, H, vcl::pf24bit);
    std::mt19937 rng(Seed);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            b->SetPixel(x, y, Distinct(static_cast<int>(rng() % static_cast<unsigned>(Colors))));
    return b;
}

// A smooth 24-bit picture with many colours, for the reducing imports.
std::unique_ptr<vcl::TBitmap> Photo(int W, int H) {
    // The divisors are held at 1 or more because a picture one pixel wide or high would otherwise
    // divide by zero. At such a size the coordinate is 0 and so is the channel. At width 827 red
    // runs from 0 at x = 0 to 255 at x = 826.
    auto b = std::make_unique<vcl::TBitmap>(W, H, vcl::pf24bit);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            b->SetPixel(x, y,
                        vcl::RGB(static_cast<uint8_t>(x * 255 / std::max(1, W - 1)),
                                 static_cast<uint8_t>(y * 255 / std::max(1, H - 1)),
                                 static_cast<uint8_t>((x * 7 + y * 13) & 0xFF)));
    return b;
}

// Reads an index from the raw row, independently of the frame's PixelAt, with the same packing
// that IndexedBitmap writes. In a 1-bit row X = 9 is bit 6 of byte 1; in a 4-bit row X = 3 is the
// low half of byte 1. Any other format is taken as one byte per pixel, so a 24-bit bitmap must not
// be passed.
int IndexAt(const vcl::TBitmap& B, int X, int Y) {
    const uint8_t* row = B.ScanLine(Y);
    switch (B.PixelFormat()) {
    case vcl::pf1bit:
        return (row[X >> 3] >> (7 - (X & 7))) & 1;
    case vcl::pf4bit:
        return (row[X >> 1] >> (X & 1 ? 0 : 4)) & 15;
    default:
        return row[X];
    }
}

// Drops the fourth byte of each palette entry, so that the result compares directly with the red,
// green, blue triplets of a frame's colour map.
std::vector<uint8_t> TableOf(const std::vector<vcl::TPaletteEntry>& Colors) {
    std::vector<uint8_t> t;
    for (const auto& e : Colors) t.insert(t.end(), {e.peRed, e.peGreen, e.peBlue});
    return t;
}

// Takes just the triplets in use: the storage may run past EntryCount, and those bytes are not
// part of the table.
std::vector<uint8_t> TableOf(const TGIFColorMap& Map) {
    return std::vector<uint8_t>(Map.Triplets.begin(), Map.Triplets.begin() + Map.EntryCount * 3);
}

// Writes the image, reads it with giflib and checks that giflib sees exactly
// the frame: its place and size, its pixels and the table they index. With
// Interlaced the table moves to the header so that the frame is written with
// interlaced rows.
void CheckWithGiflib(TGIFImage& Image, bool Interlaced) {
    // With Interlaced this changes the image: the frame loses its local table. Callers therefore
    // compare LocalColorMap with the source first and call this last.
    TGIFSubImage& frame = *Image.Frames->Frame(0);
    if (Interlaced) {
        // The table has to be copied to the header before the local one is reset, or the pixels
        // would have no colours left to index.
        Image.GlobalColorMap()->Assign(frame.LocalColorMap);
        frame.LocalColorMap->Reset();
        // Byte 9 of the descriptor is its packed flags, and 0x40 is the GIF interlace bit.
        frame.Descriptor[9] |= 0x40;
    }
    const std::vector<uint8_t> gif = Save(Image);
    const Decoded d = DecodeWithGiflib(gif);
    EXPECT_EQ(d.ImageCount, 1);
    // The frames checked here lie at (0, 0) and are alone in their image, so the screen must be
    // just as large as the frame.
    EXPECT_EQ(d.ScreenWidth, frame.Width());
    EXPECT_EQ(d.ScreenHeight, frame.Height());
    EXPECT_EQ(d.Left, 0);
    EXPECT_EQ(d.Top, 0);
    EXPECT_EQ(d.Width, frame.Width());
    EXPECT_EQ(d.Height, frame.Height());
    EXPECT_EQ(d.Interlaced, Interlaced);
    EXPECT_EQ(d.LocalTable, !Interlaced);
    // giflib's pixels are compared in normal row order, so a wrong row sequence in an interlaced
    // file shows up here even if every row is intact.
    EXPECT_EQ(d.Pixels, PixelsOf(frame));
    EXPECT_EQ(d.Table, WrittenTable(Interlaced ? static_cast<TGIFColorMap&>(*Image.GlobalColorMap())
                                               : static_cast<TGIFColorMap&>(*frame.LocalColorMap)));
}

struct Size {
    int W, H;
};
// Single rows and columns leave some interlace passes empty: with height 1 only the first pass has
// a row. Width 37 ends inside a byte at both packed depths, using 5 bits of the last byte at 1 bit
// and half of it at 4 bits.
const Size Sizes[] = {{1, 1}, {1, 23}, {23, 1}, {37, 41}};

}  // namespace

// Indexed sources are copied: the frame's table is the bitmap's colour table
// and its pixels are the bitmap's indices.
TEST(GIFImport, IndexedBitmapsDecodeAsTheyWere) {
    struct Depth {
        vcl::TPixelFormat Format;
        std::vector<int> Colors;
    };
    // The counts sit on and around powers of two, where the size of a written GIF table changes:
    // 128 colours fit a 7-bit table and 129 need 8 bits. A single colour is below the smallest GIF
    // table, which has two entries.
    const Depth depths[] = {
        {vcl::pf1bit, {1, 2}},
        {vcl::pf4bit, {1, 3, 9, 16}},
        {vcl::pf8bit, {1, 2, 5, 17, 128, 129, 200, 256}},
    };
    unsigned seed = 1;
    for (const Depth& depth : depths)
        for (int colors : depth.Colors)
            for (const Size& s : Sizes)
                for (bool interlaced : {false, true}) {
                    SCOPED_TRACE(::testing::Message()
                                 << "bits " << vcl::BitsPerPixel(depth.Format) << " colors " << colors << " size "
                                 << s.W << "x" << s.H << (interlaced ? " interlaced" : ""));
                    // A new seed for each run gives each one its own pixels, while a failing run
                    // stays repeatable.
                    auto source = IndexedBitmap(s.W, s.H, depth.Format, colors, ++seed);
                    TGIFImage image;
                    ASSERT_EQ(image.Add(source.get()), 0);
                    TGIFSubImage& frame = *image.Frames->Frame(0);
                    ASSERT_EQ(frame.Width(), s.W);
                    ASSERT_EQ(frame.Height(), s.H);
                    EXPECT_EQ(TableOf(*frame.LocalColorMap), TableOf(source->Colors()));
                    for (int y = 0; y < s.H; ++y)
                        for (int x = 0; x < s.W; ++x) ASSERT_EQ(frame.PixelAt(x, y), IndexAt(*source, x, y));
                    ASSERT_TRUE(frame.HasBitmap());
                    // The held bitmap keeps the source's depth; a 1-bit or 4-bit source is not
                    // widened to 8 bits.
                    EXPECT_EQ(frame.HeldBitmap->PixelFormat(), depth.Format);
                    CheckWithGiflib(image, interlaced);
                }
}

// Without reduction the table holds the distinct colours in the order they
// first occur, and every pixel the index of its colour.
TEST(GIFImport, TrueColorWithoutReductionDecodesExactly) {
    unsigned seed = 100;
    // The side of 300 needs the second byte of the descriptor's size fields, and 255 and 256
    // colours reach the limit of the table.
    for (int colors : {1, 2, 3, 8, 9, 100, 255, 256})
        for (const Size& s : {Size{1, 1}, Size{1, 300}, Size{300, 1}, Size{31, 29}})
            for (bool interlaced : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "colors " << colors << " size " << s.W << "x" << s.H
                                                  << (interlaced ? " interlaced" : ""));
                auto source = TrueColorBitmap(s.W, s.H, colors, ++seed);
                TGIFImage image;
                image.ReductionMethod = redNone;
                ASSERT_EQ(image.Add(source.get()), 0);
                TGIFSubImage& frame = *image.Frames->Frame(0);
                std::vector<vcl::TColor> order;
                for (int y = 0; y < s.H; ++y)
                    for (int x = 0; x < s.W; ++x) {
                        vcl::TColor c = source->GetPixel(x, y);
                        // This rebuilds the expected table independently by scanning rows from the
                        // top and left to right. The import must meet the colours in the same
                        // order for the index comparison below to hold.
                        if (std::find(order.begin(), order.end(), c) == order.end()) order.push_back(c);
                        ASSERT_EQ(frame.LocalColorMap->ColorAt(frame.PixelAt(x, y)), c);
                    }
                // Compared with the colours actually found, since the random source may hold fewer
                // than it was asked for. The assertion also stops the loop below from reading past
                // the table.
                ASSERT_EQ(frame.LocalColorMap->EntryCount, static_cast<int>(order.size()));
                for (size_t i = 0; i < order.size(); ++i)
                    EXPECT_EQ(frame.LocalColorMap->ColorAt(static_cast<int>(i)), order[i]);
                CheckWithGiflib(image, interlaced);
            }
}

// Every reduction: the frame holds the reduced bitmap, its 256-entry table
// and its indices.
TEST(GIFImport, ReducedTrueColorDecodesAsReduced) {
    const TReductionMethod methods[] = {redSystem20, redHalftone256, redGray4,   redBlackWhite,
                                        redGray256,  redWebCube,     redOptimal, redOptimalSystem};
    const TDitherMethod dithers[] = {dthNearest,           dthFloydSteinberg, dthStucki, dthSierra,
                                     dthJarvisJudiceNinke, dthStevensonArce,  dthBurkes};
    int k = 0;
    for (TReductionMethod method : methods)
        for (const Size& s : {Size{1, 1}, Size{1, 40}, Size{40, 1}, Size{45, 38}})
            for (bool interlaced : {false, true}) {
                // Each method has 8 runs, four sizes by two row orders, and there are 7 dithers,
                // so every method meets every dither. The first method starts at dither 0 and the
                // second, at k = 8, starts at dither 1.
                const TDitherMethod dither = dithers[k++ % 7];
                SCOPED_TRACE(::testing::Message() << "method " << int(method) << " dither " << int(dither) << " size "
                                                  << s.W << "x" << s.H << (interlaced ? " interlaced" : ""));
                auto source = Photo(s.W, s.H);
                TGIFImage image;
                image.ReductionMethod = method;
                image.DitherMethod = dither;
                // k has already been raised, so the first run gets 8 bits. Interlacing is the
                // innermost loop, so plain runs all use 8 bits and interlaced ones all use 3.
                image.QuantizeBits = k % 2 ? 8 : 3;
                ASSERT_EQ(image.Add(source.get()), 0);
                TGIFSubImage& frame = *image.Frames->Frame(0);
                ASSERT_TRUE(frame.HasBitmap());
                const vcl::TBitmap& held = *frame.HeldBitmap;
                ASSERT_EQ(held.PixelFormat(), vcl::pf8bit);
                // The table has 256 entries whatever the method, even for black and white or for a
                // picture of one pixel.
                EXPECT_EQ(frame.LocalColorMap->EntryCount, 256);
                EXPECT_EQ(TableOf(*frame.LocalColorMap), TableOf(held.Colors()));
                for (int y = 0; y < s.H; ++y)
                    for (int x = 0; x < s.W; ++x) ASSERT_EQ(frame.PixelAt(x, y), IndexAt(held, x, y));
                CheckWithGiflib(image, interlaced);
            }
}

TEST(GIFImport, PageSizedWebCube) {
    auto page = Photo(827, 1169);
    TGIFImage image;
    Notices notices;
    notices.Attach(image);
    ASSERT_EQ(image.Add(page.get()), 0);
    TGIFSubImage& frame = *image.Frames->Frame(0);
    EXPECT_EQ(frame.Left(), 0);
    EXPECT_EQ(frame.Top(), 0);
    EXPECT_EQ(frame.Width(), 827);
    EXPECT_EQ(frame.Height(), 1169);
    EXPECT_EQ(frame.LocalColorMap->EntryCount, 256);
    EXPECT_EQ(frame.Extensions->ItemCount(), 0);
    EXPECT_FALSE(frame.Transparent);
    EXPECT_EQ(image.Width(), 827);
    EXPECT_EQ(image.Height(), 1169);
    EXPECT_TRUE(notices.Messages.empty());
    const vcl::TBitmap& held = *frame.HeldBitmap;
    // Only the 827 pixel bytes are compared, because a bitmap row may be padded beyond its width.
    for (int y = 0; y < 1169; ++y) ASSERT_EQ(0, std::memcmp(frame.RowAt(y), held.ScanLine(y), 827)) << "row " << y;
    const std::vector<uint8_t> gif = Save(image);
    // The descriptor: at (0, 0), the page's size, a local table of 256 entries.
    const uint8_t descriptor[10] = {0x2C, 0, 0, 0, 0, 827 & 0xFF, 827 >> 8, 1169 & 0xFF, 1169 >> 8, 0x87};
    // The offset 13 is the 6-byte signature plus the 7-byte screen descriptor. Finding the frame's
    // descriptor right there also proves that neither a global table nor an extension block
    // precedes it. The size is asserted first so that the comparison cannot read past the data.
    ASSERT_GT(gif.size(), 13u + 10u);
    EXPECT_EQ(0, std::memcmp(gif.data() + 13, descriptor, 10));
    EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF87a");
    const Decoded d = DecodeWithGiflib(gif);
    EXPECT_EQ(d.Pixels, PixelsOf(frame));
}

// The bit order of the packed importers.
TEST(GIFImport, PackedRowsBitOrder) {
    struct Case {
        vcl::TPixelFormat Format;
        int Width;
        std::vector<uint8_t> RowBytes;  // the first bytes of row 0
        std::vector<uint8_t> Pixels;
    };
    // The leftmost pixel is in the highest bits. 0xA5 is 10100101 and gives the first eight
    // pixels, then the top two bits of 0x40 give 0 and 1. At 4 bits and width 3 the low half of
    // the second byte is padding: 0x12, 0x3F gives 1, 2, 3 and the F must not appear.
    const Case cases[] = {
        {vcl::pf1bit, 10, {0xA5, 0x40}, {1, 0, 1, 0, 0, 1, 0, 1, 0, 1}},
        {vcl::pf1bit, 10, {0x01, 0x80}, {0, 0, 0, 0, 0, 0, 0, 1, 1, 0}},
        {vcl::pf4bit, 3, {0x12, 0x3F}, {1, 2, 3}},
        {vcl::pf4bit, 3, {0xF0, 0x7A}, {15, 0, 7}},
    };
    for (const Case& c : cases) {
        vcl::TBitmap b(c.Width, 1, c.Format);
        uint8_t* row = b.ScanLine(0);
        std::fill(row, row + b.RowBytes(), 0);
        std::copy(c.RowBytes.begin(), c.RowBytes.end(), row);
        TGIFSubImage frame(nullptr);
        frame.Assign(&b);
        EXPECT_EQ(PixelsOf(frame), c.Pixels);
        // No colours are set on these bitmaps, so the counts come from the table that a new bitmap
        // of each depth carries.
        EXPECT_EQ(frame.LocalColorMap->EntryCount, c.Format == vcl::pf1bit ? 2 : 16);
    }
}

TEST(GIFImport, TrueColorTableLimits) {
    struct Case {
        int Colors;
        std::string Error;
    };
    // An index is one byte, so 256 colours are the most a table can hold, and the 257th must fail
    // rather than wrap round to index 0. That colour, Distinct(256), differs from the first only
    // by 1 in green, so a lookup that confused the two would hide the overflow.
    const Case cases[] = {{3, ""}, {256, ""}, {257, "Color table overflow"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Colors);
        vcl::TBitmap b(c.Colors, 2, vcl::pf24bit);
        for (int x = 0; x < c.Colors; ++x) {
            b.SetPixel(x, 0, Distinct(x));
            // The second row repeats the colours in reverse, so it must find existing entries and
            // add none. With 3 colours its indices are 2, 1, 0.
            b.SetPixel(c.Colors - 1 - x, 1, Distinct(x));
        }
        TGIFImage image;
        image.ReductionMethod = redNone;
        TGIFSubImage frame(&image);
        EXPECT_EQ(GIFErrorOf([&] { frame.Assign(&b); }), c.Error);
        if (c.Error.empty()) {
            ASSERT_EQ(frame.LocalColorMap->EntryCount, c.Colors);
            for (int x = 0; x < c.Colors; ++x) {
                EXPECT_EQ(frame.LocalColorMap->ColorAt(x), Distinct(x));
                EXPECT_EQ(frame.PixelAt(x, 0), x);
                EXPECT_EQ(frame.PixelAt(x, 1), c.Colors - 1 - x);
            }
        }
    }
}

// A reduction that gives nothing back (redCustom without a palette, a method
// or dither beyond the last) fails the import instead of reading rows that
// are not there; the image keeps no frame.
TEST(GIFImport, EmptyReductionIsAnError) {
    struct Case {
        // Plain bytes instead of the enumerations, so that a case can hold a value past the last
        // enumerator.
        uint8_t Method, Dither;
    };
    const Case cases[] = {{redCustom, dthNearest}, {10, dthNearest}, {redWebCube, 7}};
    for (const Case& c : cases) {
        auto source = Photo(5, 4);
        TGIFImage image;
        image.ReductionMethod = static_cast<TReductionMethod>(c.Method);
        image.DitherMethod = static_cast<TDitherMethod>(c.Dither);
        EXPECT_EQ(GIFErrorOf([&] { image.Add(source.get()); }), "Invalid image dimensions");
        EXPECT_EQ(image.Frames->ItemCount(), 0);
    }
}

TEST(GIFImport, TooWideForADescriptor) {
    // The descriptor stores the width in 16 bits, so 65535 is the largest possible and 65536 would
    // be written as 0.
    vcl::TBitmap b(65536, 1, vcl::pf8bit);
    TGIFSubImage frame(nullptr);
    EXPECT_EQ(GIFErrorOf([&] { frame.Assign(&b); }), "Invalid image dimensions");
}

TEST(GIFImport, AssignSelfNoneAndEmpty) {
    auto source = IndexedBitmap(4, 3, vcl::pf8bit, 5, 9);
    TGIFImage image;
    TGIFSubImage frame(&image);
    frame.Assign(source.get());
    // Moves the frame without changing its size, so that the later checks can show that Left and
    // Top survive an import.
    frame.SetBoundsRect(7, 9, 4, 3);
    const std::vector<uint8_t> pixels = PixelsOf(frame);
    // Assigning a frame to itself must leave it alone: clearing the target first would destroy the
    // source.
    frame.Assign(&frame);
    EXPECT_EQ(PixelsOf(frame), pixels);
    EXPECT_EQ(frame.LocalColorMap->EntryCount, 5);

    vcl::TBitmap empty;
    // An empty source drops the pixels, the table and the held bitmap but not the position. The
    // null source below does the same to the pixels and the position.
    frame.Assign(&empty);
    EXPECT_TRUE(frame.IsEmpty());
    EXPECT_EQ(frame.Left(), 7);
    EXPECT_EQ(frame.Top(), 9);
    EXPECT_EQ(frame.LocalColorMap->EntryCount, 0);
    EXPECT_FALSE(frame.HasBitmap());

    frame.Assign(source.get());
    frame.Assign(nullptr);
    EXPECT_TRUE(frame.IsEmpty());
    EXPECT_EQ(frame.Left(), 7);

    // The frame's own bitmap as the source.
    frame.Assign(source.get());
    // The source here is an object the frame itself holds, so the import must not free or clear it
    // before its pixels have been read.
    frame.Assign(frame.HeldBitmap);
    EXPECT_EQ(PixelsOf(frame), pixels);
}

TEST(GIFImport, OtherSourcesAreRefused) {
    TGIFSubImage frame(nullptr);
    vcl::TStringList list;
    EXPECT_THROW(frame.Assign(&list), vcl::EConvertError);
}

// A graphic that is not a bitmap but can give one, as a JPEG image gives
// the bitmap it holds; and one that cannot.
class TPictureGraphic : public vcl::TGraphic {
public:
    // The picture is borrowed, not owned: the caller keeps it alive for as long as the graphic is
    // used.
    explicit TPictureGraphic(vcl::TBitmap* Picture) : FPicture(Picture) {}
    // Without a picture the size is still 3 x 3, so the graphic does not look empty and its
    // failure has to come from the conversion.
    int Width() const override { return FPicture ? FPicture->Width() : 3; }
    int Height() const override { return FPicture ? FPicture->Height() : 3; }
    void LoadFromStream(vcl::TStream&) override {}
    void SaveToStream(vcl::TStream&) override {}

protected:
    // Only a bitmap target with a picture to give is served. Everything else goes to the base
    // class, which the null-picture case expects to end in EConvertError.
    void AssignTo(vcl::TPersistent* Dest) override {
        auto* b = dynamic_cast<vcl::TBitmap*>(Dest);
        if (b && FPicture) return b->Assign(FPicture);
        vcl::TGraphic::AssignTo(Dest);
    }

private:
    vcl::TBitmap* FPicture;
};

TEST(GIFImport, GraphicThroughABitmap) {
    auto source = TrueColorBitmap(9, 7, 6, 3);
    TPictureGraphic graphic(source.get());
    TGIFImage image;
    image.ReductionMethod = redNone;
    ASSERT_EQ(image.Add(&graphic), 0);
    TGIFSubImage& frame = *image.Frames->Frame(0);
    ASSERT_EQ(frame.Width(), 9);
    ASSERT_EQ(frame.Height(), 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(frame.LocalColorMap->ColorAt(frame.PixelAt(x, y)), source->GetPixel(x, y));
    CheckWithGiflib(image, false);

    TPictureGraphic blind(nullptr);
    TGIFSubImage other(nullptr);
    EXPECT_THROW(other.Assign(&blind), vcl::EConvertError);
}

TEST(GIFImport, ProgressEveryThirtyTwoRows) {
    auto source = IndexedBitmap(3, 70, vcl::pf8bit, 4, 2);
    TGIFImage image;
    TGIFSubImage frame(&image);
    std::vector<std::pair<int, int>> seen;
    image.OnProgress = [&](const void* sender, TProgressStage stage, uint8_t percent, bool, const vcl::TRect& r,
                           const std::string& text) {
        EXPECT_EQ(sender, &frame);
        EXPECT_EQ(text, "Converting...");
        EXPECT_EQ(r, vcl::Rect(0, 0, 0, 0));
        seen.push_back({stage, percent});
    };
    frame.Assign(source.get());
    // Each pair is a stage and a percentage: one start, a step at rows 0, 32 and 64 of 70, and one
    // end. The percentages are rounded, not cut off: 32 * 100 / 70 is 45.7 and gives 46, while 64
    // * 100 / 70 is 91.4 and gives 91.
    const std::vector<std::pair<int, int>> expected = {{0, 0}, {1, 0}, {1, 46}, {1, 91}, {2, 100}};
    EXPECT_EQ(seen, expected);

    // A failing import still ends its progress, at 0 %.
    seen.clear();
    vcl::TBitmap many(300, 1, vcl::pf24bit);
    for (int x = 0; x < 300; ++x) many.SetPixel(x, 0, Distinct(x));
    image.ReductionMethod = redNone;
    EXPECT_EQ(GIFErrorOf([&] { frame.Assign(&many); }), "Color table overflow");
    // Asserted because back() on an empty vector is undefined.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), (std::pair<int, int>{2, 0}));
}

// The transparent colour of a bitmap is the colour of its bottom-left pixel.
TEST(GIFImport, TransparentBitmap) {
    struct Case {
        const char* Name;
        int Colors;                    // entries of the 8-bit source's table
        std::vector<uint8_t> Indices;  // a 4 x 2 source, bottom-left is index 4
        bool Opaque;
    };
    // In the first case the bottom-left pixel has source index 4, which two pixels use. The
    // transparent index after compaction is also 4, but by coincidence: it is the new fifth entry,
    // placed after the four colours in use. In the second case all 256 entries are taken and there
    // is no room for another, so the frame stays opaque.
    const Case cases[] = {
        {"few colours", 8, {0, 1, 2, 4, 4, 1, 1, 1}, false},
        {"full table", 256, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<vcl::TBitmap> b;
        if (c.Colors == 256) {
            // 256 colours, every one used, so that compaction keeps them all.
            b = IndexedBitmap(16, 16, vcl::pf8bit, 256, 4);
            // The random pixels are overwritten because they would probably miss some entries, and
            // compaction would then free a place for the transparent colour.
            for (int i = 0; i < 256; ++i) b->ScanLine(i / 16)[i % 16] = static_cast<uint8_t>(i);
        } else {
            b = IndexedBitmap(4, 2, vcl::pf8bit, c.Colors, 4);
            for (int i = 0; i < 8; ++i) b->ScanLine(i / 4)[i % 4] = c.Indices[static_cast<size_t>(i)];
        }
        // The flag has to be set before the import, which is where the mask is made and applied.
        b->SetTransparent(true);
        TGIFImage image;
        ASSERT_EQ(image.Add(b.get()), 0);
        TGIFSubImage& frame = *image.Frames->Frame(0);
        if (c.Opaque) {
            EXPECT_FALSE(frame.Transparent);
            EXPECT_EQ(frame.Extensions->ItemCount(), 0);
            EXPECT_EQ(frame.LocalColorMap->EntryCount, 256);
            continue;
        }
        // Compaction: 1 (4 uses), 4 (2 uses), then 0 and 2 (1 use each), then black.
        ASSERT_TRUE(frame.Transparent);
        ASSERT_NE(frame.ControlExtension, nullptr);
        EXPECT_EQ(frame.Extensions->ItemCount(), 1);
        const int t = frame.ControlExtension->GetTransparentIndex();
        EXPECT_EQ(t, 4);
        EXPECT_EQ(frame.LocalColorMap->EntryCount, 5);
        EXPECT_EQ(frame.LocalColorMap->ColorAt(t), vcl::clBlack);
        for (int i = 0; i < 8; ++i) {
            const int x = i % 4, y = i / 4;
            const uint8_t src = c.Indices[static_cast<size_t>(i)];
            // The transparent pixels now point at the black entry, so only the others can still be
            // checked against their source colour.
            if (src == 4)
                EXPECT_EQ(frame.PixelAt(x, y), t);
            else
                EXPECT_EQ(frame.LocalColorMap->ColorAt(frame.PixelAt(x, y)), Distinct(src));
        }
        // giflib sees the control block, and the pixels as they are now.
        const Decoded d = DecodeWithGiflib(Save(image));
        EXPECT_EQ(d.Pixels, PixelsOf(frame));
    }
}

TEST(GIFImport, MaskWithoutSetPixels) {
    auto source = IndexedBitmap(3, 2, vcl::pf8bit, 6, 8);
    for (int i = 0; i < 6; ++i) source->ScanLine(i / 3)[i % 3] = static_cast<uint8_t>(i % 2 ? 5 : 2);
    TGIFSubImage frame(nullptr);
    frame.Assign(source.get());
    vcl::TBitmap mask(3, 2, vcl::pf1bit);
    // An all-black mask marks no pixel as transparent. The import still compacts the table, but
    // must not add an entry or a control block.
    mask.Fill(vcl::clBlack);
    ImportTransparencyMask(frame, mask);
    // Compacted (5 and 2 used three times each, the rest dropped), nothing appended.
    EXPECT_EQ(frame.LocalColorMap->EntryCount, 2);
    EXPECT_FALSE(frame.Transparent);
    EXPECT_EQ(frame.Extensions->ItemCount(), 0);
}

TEST(GIFImport, FrameCopy) {
    auto source = IndexedBitmap(5, 4, vcl::pf8bit, 7, 12);
    source->SetTransparent(true);
    TGIFImage image;
    ASSERT_EQ(image.Add(source.get()), 0);
    TGIFSubImage& original = *image.Frames->Frame(0);
    original.SetBoundsRect(2, 3, 5, 4);
    // A second import into the moved frame leaves a transparent frame at (2, 3), so the descriptor
    // comparison below also covers a position other than the origin.
    original.Assign(source.get());
    ASSERT_TRUE(original.Transparent);
    auto* comment = new TGIFCommentExtension(&original);
    comment->CommentLines->Add("hello");
    original.Extensions->AddItem(comment);

    TGIFImage other;
    TGIFSubImage copy(&other);
    copy.Assign(&original);
    EXPECT_EQ(copy.Descriptor, original.Descriptor);
    EXPECT_EQ(PixelsOf(copy), PixelsOf(original));
    EXPECT_EQ(TableOf(*copy.LocalColorMap), TableOf(*original.LocalColorMap));
    EXPECT_TRUE(copy.Transparent);
    // The two items are the control block made by the transparent import and the comment added
    // above.
    ASSERT_EQ(copy.Extensions->ItemCount(), 2);
    ASSERT_NE(copy.ControlExtension, nullptr);
    EXPECT_NE(copy.ControlExtension, original.ControlExtension);
    // The copied block must belong to the copy. A link back to the original would tie it to a
    // frame that may be destroyed first.
    EXPECT_EQ(copy.ControlExtension->OwnerFrame, &copy);
    EXPECT_EQ(copy.ControlExtension->GetTransparentIndex(), original.ControlExtension->GetTransparentIndex());
    ASSERT_TRUE(copy.HasBitmap());
    // The copy needs a bitmap of its own, or changing or destroying one frame would affect the
    // other.
    EXPECT_NE(copy.HeldBitmap, original.HeldBitmap);
    // The copy does not grow its own image's screen.
    EXPECT_EQ(other.Width(), 0);

    // An empty frame copies as empty.
    TGIFSubImage empty(nullptr);
    copy.Assign(&empty);
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_EQ(copy.Extensions->ItemCount(), 0);
    // ControlExtension points to an item of the list that has just been emptied, so it has to be
    // cleared together with the list.
    EXPECT_EQ(copy.ControlExtension, nullptr);
}

// A GIF image is a graphic as well: a frame takes the bitmap it gives.
TEST(GIFImport, GIFImageAsSource) {
    auto source = IndexedBitmap(6, 5, vcl::pf8bit, 12, 21);
    TGIFImage first;
    ASSERT_EQ(first.Add(source.get()), 0);
    TGIFImage second;
    ASSERT_EQ(second.Add(&first), 0);
    TGIFSubImage& frame = *second.Frames->Frame(0);
    // The indices match as well as the colours, so the route through a bitmap neither reorders nor
    // compacts the table.
    EXPECT_EQ(PixelsOf(frame), PixelsOf(*first.Frames->Frame(0)));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(frame.LocalColorMap->ColorAt(frame.PixelAt(x, y)), source->GetPixel(x, y));
    CheckWithGiflib(second, true);
}

// A frame read from a stream keeps its image data undecoded; its copy keeps
// the same data and writes the same blocks.
TEST(GIFImport, CopyOfAReadFrame) {
    auto source = IndexedBitmap(7, 6, vcl::pf4bit, 11, 30);
    TGIFImage first;
    ASSERT_EQ(first.Add(source.get()), 0);
    const std::vector<uint8_t> gif = Save(first);
    TGIFImage read;
    Load(read, gif);
    ASSERT_EQ(read.Frames->ItemCount(), 1);
    TGIFImage copy;
    auto* frame = new TGIFSubImage(&copy);
    frame->Assign(read.Frames->Frame(0));
    copy.Frames->AddItem(frame);
    // Copying a frame does not set the size of the image's screen, so it is set by hand here.
    // Otherwise the header would differ and the files could not match byte for byte.
    copy.SetWidth(7);
    copy.SetHeight(6);
    EXPECT_EQ(Save(copy), gif);
    EXPECT_EQ(DecodeWithGiflib(Save(copy)).Pixels, PixelsOf(*first.Frames->Frame(0)));
}

// Deep sources other than 24 bits: reduction reads them through a reader that
// converts them in place to 24 bits; without reduction they are only copied.
TEST(GIFImport, ThirtyTwoBitSource) {
    struct Case {
        TReductionMethod Method;
        vcl::TPixelFormat SourceAfter;
    };
    // The source bitmap belongs to the caller, so a reducing import leaves a lasting change in it:
    // its format is 24 bits afterwards. Code that needs the original depth must keep a copy.
    const Case cases[] = {{redWebCube, vcl::pf24bit}, {redNone, vcl::pf32bit}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Method));
        vcl::TBitmap b(5, 3, vcl::pf32bit);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) b.SetPixel(x, y, Distinct(x + y));
        TGIFImage image;
        image.ReductionMethod = c.Method;
        ASSERT_EQ(image.Add(&b), 0);
        EXPECT_EQ(b.PixelFormat(), c.SourceAfter);
        TGIFSubImage& frame = *image.Frames->Frame(0);
        if (c.Method == redNone) {
            // x + y runs from 0 to 4 + 2 = 6, which makes seven colours.
            EXPECT_EQ(frame.LocalColorMap->EntryCount, 7);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 5; ++x)
                    EXPECT_EQ(frame.LocalColorMap->ColorAt(frame.PixelAt(x, y)), Distinct(x + y));
        }
        CheckWithGiflib(image, false);
    }
}
