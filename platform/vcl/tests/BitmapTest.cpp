/*
 * Checks bitmap loading, saving, conversion and stretching, together with the palette and
 * packed-pixel helpers beneath them. Most loading tests build a BMP file byte by byte in memory,
 * pass it through a memory stream and compare pixels or the exception raised. Most tests run a
 * table of cases in a loop, with a trace naming the case that failed. The bit-field test also
 * writes its files to disk and has Pillow read them, so the expected colours do not rest on this
 * library's reader alone. That test therefore needs Python with Pillow installed.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "TestFiles.h"
#include "TestProcess.h"
#include "vcl/Graphics.h"

using namespace vcl;

namespace {

// Stores the low 16 bits of x, low byte first as BMP fields are. It overwrites in place, so v must
// already reach past at + 1.
void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    Put16(v, at, x);
    Put16(v, at + 2, x >> 16);
}

// A BMP header with the given fields; the caller appends table and rows.
std::vector<uint8_t> Header(int32_t w, int32_t h, uint16_t bpp, uint32_t clrUsed = 0, uint16_t planes = 1,
                            uint32_t compression = 0) {
    // 14 bytes of file header and 40 of info header. Fields not set below stay zero.
    std::vector<uint8_t> v(54, 0);
    v[0] = 'B';
    v[1] = 'M';
    Put32(v, 2, 0xDEADBEEF);  // size and offset are ignored by the reader
    Put32(v, 10, 0x12345);
    Put32(v, 14, 40);
    Put32(v, 18, uint32_t(w));
    Put32(v, 22, uint32_t(h));
    Put16(v, 26, planes);
    Put16(v, 28, bpp);
    Put32(v, 30, compression);
    Put32(v, 46, clrUsed);
    return v;
}

// Rewinds before loading, since writing leaves the stream at its end. What LoadFromStream throws
// passes through to the test.
void Load(TBitmap& b, const std::vector<uint8_t>& bytes) {
    TMemoryStream m;
    m.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    m.SetPosition(0);
    b.LoadFromStream(m);
}

}  // namespace

TEST(Bitmap, BottomUp24BitRowsStartAfterHeaderAndShortFileReadsBlack) {
    // 2x3 at 24 bits: rows of 8 bytes (6 + 2 padding); only 1.5 rows present.
    auto v = Header(2, 3, 24);
    // Bytes 1 to 8 are the whole first stored row, 7 and 8 being its padding; 9 to 12 are the
    // first half of the second row.
    for (int i = 0; i < 12; ++i) v.push_back(uint8_t(i + 1));
    TBitmap b;
    Load(b, v);
    ASSERT_EQ(b.Width(), 2);
    ASSERT_EQ(b.Height(), 3);
    EXPECT_EQ(b.PixelFormat(), pf24bit);
    // First stored row is the bottom row.
    const uint8_t* bottom = b.ScanLine(2);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(bottom[i], i + 1);
    const uint8_t* mid = b.ScanLine(1);
    EXPECT_EQ(mid[0], 9);
    EXPECT_EQ(mid[3], 12);
    EXPECT_EQ(mid[4], 0);  // past the end of the file
    const uint8_t* top = b.ScanLine(0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(top[i], 0);
}

TEST(Bitmap, DirectColourRowsStartAfterAnyColourTable) {
    struct Case {
        uint16_t bpp;
        uint32_t clrUsed;
    };
    // The last case claims 0x40000000 entries of 4 bytes, which is 2^32 bytes and would wrap to 0
    // in 32-bit arithmetic. The pixel would then be read straight after the header and come out
    // coloured instead of black.
    const Case cases[] = {{24, 0}, {24, 2}, {32, 1}, {24, 0x40000000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clrUsed);
        auto v = Header(1, -1, c.bpp, c.clrUsed);
        // The 0xEE filler shows up in the pixel if the reader takes the table for row data. At
        // most 16 entries are written, so the huge claim stays unfulfilled.
        for (uint32_t i = 0; i < c.clrUsed && i < 16; ++i)
            for (int k = 0; k < 4; ++k) v.push_back(0xEE);
        // Blue 3, green 2, red 1; the last byte is row padding at 24 bits and the pixel's fourth
        // byte at 32.
        for (uint8_t x : {3, 2, 1, 0}) v.push_back(x);
        TBitmap b;
        Load(b, v);
        // A table that the file claims but does not hold leaves nothing for the rows: black.
        EXPECT_EQ(b.GetPixel(0, 0), c.clrUsed > 16 ? clBlack : RGB(1, 2, 3));
    }
}

TEST(Bitmap, TopDownAndIndexedFormatsLoadWithTheirColourTables) {
    struct Case {
        uint16_t bpp;
        uint32_t clrUsed;
        std::vector<uint8_t> row;
        int expectIndex1;
    };
    // Each row puts index 1 in the second pixel: byte 1 at 8 bits, the low nibble of 0x21 at 4
    // bits, and the second-highest bit of 0x40 at 1 bit.
    const Case cases[] = {
        {8, 3, {2, 1, 0, 0}, 1},
        {4, 0, {0x21, 0, 0, 0}, 1},
        {1, 2, {0x40, 0, 0, 0}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bpp);
        auto v = Header(2, -1, c.bpp, c.clrUsed);
        // A colour count of 0 stands for a full table, so the 4-bit case has to supply 16 entries.
        uint32_t n = c.clrUsed ? c.clrUsed : (1u << c.bpp);
        for (uint32_t i = 0; i < n; ++i) {
            v.push_back(uint8_t(10 * i));  // blue
            v.push_back(uint8_t(20 * i));  // green
            v.push_back(uint8_t(30 * i));  // red
            v.push_back(0);
        }
        v.insert(v.end(), c.row.begin(), c.row.end());
        TBitmap b;
        Load(b, v);
        EXPECT_EQ(b.PixelFormat(), c.bpp == 8 ? pf8bit : c.bpp == 4 ? pf4bit : pf1bit);
        // Entry 1 was written as blue 10, green 20, red 30, so swapped channels would show here.
        EXPECT_EQ(b.GetPixel(1, 0), RGB(30, 20, 10));
        EXPECT_EQ(int(b.Colors().size()), std::min<int>(int(n), 1 << c.bpp));
    }
}

TEST(Bitmap, RejectsWhatItCannotReadWithoutAllocating) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The headers below start from a plausible one and spoil a single property each, so a case
    // fails if its own check is missing.
    auto noBM = Header(2, 2, 24);
    noBM[0] = 'X';
    auto planes2 = Header(2, 2, 24, 0, 2);
    auto rle = Header(2, 2, 8, 0, 1, 1);
    // Its rows would take 196608 bytes each, nearly 13 GB in all, so the size has to be refused
    // from the header before memory is requested.
    auto huge = Header(65535, 65535, 24);
    auto negWidth = Header(-5, 2, 24);
    auto bpp16 = Header(2, 2, 16);
    // 8-bit indices reach 256 entries, so 257 is one too many.
    auto tooManyColours = Header(2, 2, 8, 257);
    // Promises 256 entries, 1024 bytes, but the file ends right after the header. Missing rows
    // read as black, whereas a missing table is an error.
    auto truncatedTable = Header(2, 2, 8, 256);
    const Case cases[] = {
        {"empty", {}},
        {"no BM", noBM},
        {"two planes", planes2},
        {"RLE", rle},
        {"huge", huge},
        {"negative width", negWidth},
        {"16 bit", bpp16},
        {"colour count", tooManyColours},
        {"truncated table", truncatedTable},
        {"truncated header", std::vector<uint8_t>(noBM.begin(), noBM.begin() + 30)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap b;
        EXPECT_THROW(Load(b, c.bytes), EInvalidGraphic);
    }
}

namespace {

// Masks over a pixel's four bytes read as a little-endian number: blue is the first byte stored,
// red the third.
constexpr uint32_t kRedMask = 0xFF0000, kGreenMask = 0xFF00, kBlueMask = 0xFF, kAlphaMask = 0xFF000000;

// A 2 x 2 picture in a BMP with an info header of HeaderSize bytes. The
// colour masks go inside a header of 52 bytes or more and right after a
// 40-byte one (there only with bit-field compression). Each pixel is stored
// as the masks say, so every such file means the same four colours.
std::vector<uint8_t> MaskedBmp(uint32_t headerSize, uint16_t bpp, uint32_t compression, uint32_t red, uint32_t blue,
                               uint32_t alpha, const TColor (&colours)[4]) {
    const bool bitfields = compression == 3;
    const bool masksAfter = headerSize == 40 && bitfields;
    // The three masks start at offset 54 whether they sit inside a longer header or follow the
    // 40-byte one, so the same writes below serve both layouts. Only the 40-byte form needs 12
    // extra bytes.
    std::vector<uint8_t> v(14 + headerSize + (masksAfter ? 12 : 0), 0);
    v[0] = 'B';
    v[1] = 'M';
    Put32(v, 10, uint32_t(v.size()));
    Put32(v, 14, headerSize);
    Put32(v, 18, 2);
    Put32(v, 22, 2);
    Put16(v, 26, 1);
    Put16(v, 28, bpp);
    Put32(v, 30, compression);
    if (headerSize >= 52 || masksAfter) {
        Put32(v, 54, red);
        Put32(v, 58, kGreenMask);
        Put32(v, 62, blue);
    }
    // Offset 66 is byte 52 of the info header, so the alpha field exists only from a 56-byte
    // header on.
    if (headerSize >= 56) Put32(v, 66, alpha);
    if (headerSize >= 108) Put32(v, 70, 0x73524742);  // "sRGB"
    // Masks only mean something with bit fields; otherwise a pixel is blue, green, red.
    const bool redLow = bitfields && red == kBlueMask;
    for (int y : {1, 0}) {  // bottom row first
        for (int x = 0; x < 2; ++x) {
            const TColor c = colours[y * 2 + x];
            v.push_back(redLow ? GetRValue(c) : GetBValue(c));
            v.push_back(GetGValue(c));
            v.push_back(redLow ? GetBValue(c) : GetRValue(c));
            if (bpp == 32) v.push_back(0xFF);
        }
        // Two 24-bit pixels take 6 bytes; two more bring the row to a multiple of 4.
        if (bpp == 24) v.insert(v.end(), 2, 0);
    }
    return v;
}

// Pillow's reading of a BMP file as R,G,B rows top first; empty when it refuses the file
// (it reads neither 52- and 56-byte headers nor swapped masks without an alpha mask).
std::string PillowRgb(const std::string& path) {
    // The -I switch isolates Python from environment variables and the user's own packages. The
    // pixels go out through the binary buffer, so no text conversion alters them.
    return testfiles::RunForOutput({"/usr/bin/python3", "-I", "-c",
                                    "import sys\nfrom PIL import Image\n"
                                    "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGB').tobytes())",
                                    path});
}

}  // namespace

TEST(Bitmap, BitfieldMasksAreCheckedWhateverTheHeaderSize) {
    const TColor colours[4] = {RGB(200, 30, 5), RGB(10, 220, 40), RGB(1, 2, 250), RGB(90, 60, 30)};
    struct Case {
        uint32_t headerSize;
        uint16_t bpp;
        uint32_t compression, red, blue, alpha;
        bool loads, pillowReads;
    };
    // loads is what this library must do and pillowReads whether Pillow can confirm the colours.
    // They differ both ways: swapped masks with an alpha mask are readable to Pillow but refused
    // here, and a 52-byte header loads here but not in Pillow.
    const Case cases[] = {
        {40, 24, 0, 0, 0, 0, true, true},
        {40, 32, 0, 0, 0, 0, true, true},
        {40, 32, 3, kRedMask, kBlueMask, 0, true, true},
        {40, 32, 3, kBlueMask, kRedMask, 0, false, false},
        {52, 32, 3, kRedMask, kBlueMask, 0, true, false},
        {52, 32, 3, kBlueMask, kRedMask, 0, false, false},
        {56, 32, 3, kBlueMask, kRedMask, kAlphaMask, false, false},
        {108, 24, 0, 0, 0, 0, true, true},
        {108, 32, 3, kRedMask, kBlueMask, 0, true, true},
        {108, 32, 3, kRedMask, kBlueMask, kAlphaMask, true, true},
        {108, 32, 3, kBlueMask, kRedMask, kAlphaMask, false, true},
        {108, 32, 3, kBlueMask, kRedMask, 0, false, false},
        {124, 24, 0, 0, 0, 0, true, true},
        {124, 32, 3, kRedMask, kBlueMask, 0, true, true},
        {124, 32, 3, kRedMask, kBlueMask, kAlphaMask, true, true},
        {124, 32, 3, kBlueMask, kRedMask, kAlphaMask, false, true},
        // Without bit fields the mask fields are not read: rows are blue, green, red.
        {124, 32, 0, kBlueMask, kRedMask, kAlphaMask, true, true},
    };
    const std::string dir = testfiles::TempDir("bmpmasks");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.headerSize << "-byte header, " << c.bpp << " bits, compression "
                                        << c.compression << ", red mask " << std::hex << c.red);
        const auto bytes = MaskedBmp(c.headerSize, c.bpp, c.compression, c.red, c.blue, c.alpha, colours);
        const std::string path = dir + "masks.bmp";
        testfiles::WriteText(path, std::string(bytes.begin(), bytes.end()));
        // The independent reading shows what the file means: the same four colours in every case.
        if (c.pillowReads) {
            const std::string pillow = PillowRgb(path);
            // Four pixels of three bytes. This is an ASSERT because the loop below indexes all 12.
            ASSERT_EQ(pillow.size(), 12u);
            // The casts matter where char is signed: a red of 200 would otherwise arrive as a
            // negative number.
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(RGB(uint8_t(pillow[3 * i]), uint8_t(pillow[3 * i + 1]), uint8_t(pillow[3 * i + 2])),
                          colours[i])
                    << "Pillow, pixel " << i;
        }
        TBitmap b;
        if (!c.loads) {
            // Written out instead of EXPECT_THROW because the message is checked as well as the
            // type. A load that succeeds is reported with its first pixel, which shows whether the
            // channels were swapped.
            try {
                Load(b, bytes);
                ADD_FAILURE() << "loaded, pixel 0 " << std::hex << b.GetPixel(0, 0);
            } catch (const EInvalidGraphic& e) {
                EXPECT_STREQ(e.what(), "Bitmap image is not valid");
            }
            continue;
        }
        Load(b, bytes);
        ASSERT_EQ(b.Width(), 2);
        ASSERT_EQ(b.Height(), 2);
        // colours is listed top row first, so index 3 is pixel (1, 1), although the file stores
        // the bottom row first.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(b.GetPixel(i % 2, i / 2), colours[i]) << "pixel " << i;
    }
}

TEST(Bitmap, DeclaredSizeIsReadFromTheHeadersAlone) {
    struct Case {
        std::vector<uint8_t> bytes;
        int w, h;
    };
    // None of these files holds any rows, and the third would need about 537 million bytes of
    // them, so the size has to come from the header. A negative height marks top-down rows and is
    // reported as 7.
    const Case cases[] = {{Header(3, 7, 24), 3, 7},
                          {Header(3, -7, 24), 3, 7},
                          {Header(13377, 13377, 24), 13377, 13377},
                          {Header(2, 2, 8, 256), 2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        TMemoryStream m;
        m.WriteBuffer(c.bytes.data(), int64_t(c.bytes.size()));
        m.SetPosition(0);
        // Starting from -1 shows that both values were really written.
        int w = -1, h = -1;
        TBitmap::ReadDeclaredSize(m, w, h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(m.Position(), 54);  // the colour table, if any, is not read
    }
    auto noBM = Header(2, 2, 24);
    noBM[0] = 'X';
    // A bad signature, a width of 65536 and two planes are refused here too, and the width output
    // must stay untouched when that happens.
    for (const auto& bytes : {noBM, Header(65536, 1, 24), Header(2, 2, 24, 0, 2)}) {
        TMemoryStream m;
        m.WriteBuffer(bytes.data(), int64_t(bytes.size()));
        m.SetPosition(0);
        int w = -1, h = -1;
        EXPECT_THROW(TBitmap::ReadDeclaredSize(m, w, h), EInvalidGraphic);
        EXPECT_EQ(w, -1);
    }
}

TEST(Bitmap, ZeroSizedBitmapLoadsEmpty) {
    TBitmap b;
    // No rows exist at zero width, yet this is no error: the height is kept and the bitmap counts
    // as empty.
    Load(b, Header(0, 5, 24));
    EXPECT_EQ(b.Width(), 0);
    EXPECT_EQ(b.Height(), 5);
    EXPECT_TRUE(b.Empty());
}

TEST(Bitmap, SaveLoadRoundTripEveryFormat) {
    struct Case {
        TPixelFormat made, kept;
    };
    // made is the format asked for and kept the one the bitmap really uses: the 15-bit, 16-bit and
    // device formats are held at 24 bits from construction on.
    const Case cases[] = {
        {pf1bit, pf1bit},   {pf4bit, pf4bit},   {pf8bit, pf8bit},   {pf24bit, pf24bit},
        {pf32bit, pf32bit}, {pf16bit, pf24bit}, {pf15bit, pf24bit}, {pfDevice, pf24bit},
    };
    for (const auto& c : cases) {
        TPixelFormat pf = c.kept;
        SCOPED_TRACE(int(c.made));
        // A width of 7 leaves part of the last byte unused at 1 and 4 bits and forces row padding
        // in the other formats except 32 bits.
        TBitmap a(7, 5, c.made);
        ASSERT_EQ(a.PixelFormat(), pf);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) a.SetPixel(x, y, (x + y) % 2 ? clWhite : clBlack);
        a.SetPixel(3, 2, RGB(255, 0, 0));
        TMemoryStream m;
        a.SaveToStream(m);
        m.SetPosition(0);
        TBitmap b;
        b.LoadFromStream(m);
        EXPECT_EQ(b.PixelFormat(), pf);
        // Compares with what a holds, not with the colours set, because an indexed format may have
        // replaced the red with another entry of its table.
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) EXPECT_EQ(b.GetPixel(x, y), a.GetPixel(x, y)) << x << "," << y;
    }
}

TEST(Bitmap, PixelFormatConversionKeepsColours) {
    TBitmap b(4, 2, pf24bit);
    const TColor colours[] = {clBlack, clWhite, RGB(255, 0, 0), RGB(0, 0, 255)};
    for (int x = 0; x < 4; ++x) b.SetPixel(x, 0, colours[x]);
    b.SetPixelFormat(pf8bit);  // the halftone table holds all four
    EXPECT_EQ(b.Colors().size(), 256u);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(b.GetPixel(x, 0), colours[x]);
    b.SetPixelFormat(pf24bit);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(b.GetPixel(x, 0), colours[x]);
    // Only black and white are checked after this step; the red and blue pixels are left out of
    // the comparison.
    b.SetPixelFormat(pf1bit);
    EXPECT_EQ(b.GetPixel(1, 0), clWhite);
    EXPECT_EQ(b.GetPixel(0, 0), clBlack);
}

TEST(Bitmap, ScanLineIsRangeChecked) {
    TBitmap b(3, 2, pf24bit);
    EXPECT_NO_THROW(b.ScanLine(1));
    EXPECT_THROW(b.ScanLine(2), EInvalidGraphicOperation);
    EXPECT_THROW(b.ScanLine(-1), EInvalidGraphicOperation);
    try {
        b.ScanLine(5);
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Scan line index out of range");
    }
    // Three 24-bit pixels take 9 bytes, padded to 12.
    EXPECT_EQ(b.RowBytes(), 12);
}

TEST(Bitmap, SetSizeKeepsTopLeftAndFillsWhite) {
    TBitmap b(2, 2, pf24bit);
    b.Fill(RGB(1, 2, 3));
    // Grows one way and shrinks the other: pixel (1, 0) survives from the old area, and column 2
    // is new.
    b.SetSize(3, 1);
    EXPECT_EQ(b.GetPixel(1, 0), RGB(1, 2, 3));
    EXPECT_EQ(b.GetPixel(2, 0), clWhite);
}

TEST(Bitmap, RefusedSizeOrFormatLeavesTheBitmapAsItWas) {
    struct Case {
        const char* name;
        TPixelFormat pf;
        int w, h;
        bool resize;
    };
    const Case cases[] = {
        {"size", pf24bit, 3, 2, true},
        {"format", pf1bit, 12000, 12000, false},  // 18 MB of 1-bit pixels would need 576 MB at 32 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap b(c.w, c.h, c.pf);
        // A black pixel beside untouched white ones shows afterwards whether the old contents
        // survived the refusal.
        b.SetPixel(1, 1, clBlack);  // on a new bitmap's white
        // 20000 x 10000 at 24 bits would need 600 million bytes.
        if (c.resize)
            EXPECT_THROW(b.SetSize(20000, 10000), EOutOfResources);
        else
            EXPECT_THROW(b.SetPixelFormat(pf32bit), EOutOfResources);
        EXPECT_EQ(b.Width(), c.w);
        EXPECT_EQ(b.Height(), c.h);
        EXPECT_EQ(b.PixelFormat(), c.pf);
        EXPECT_EQ(b.GetPixel(1, 1), clBlack);
        EXPECT_EQ(b.GetPixel(0, 0), clWhite);
        b.ScanLine(c.h - 1)[b.RowBytes() - 1] = 0;  // rows still there to write
    }
}

TEST(Bitmap, StretchBltOntoItselfWithNegativeHeightIsAnExactMirror) {
    struct Case {
        TPixelFormat pf;
        int h;
        bool repeatedColours;
    };
    const Case cases[] = {
        {pf24bit, 1, false}, {pf24bit, 2, false}, {pf24bit, 5, false}, {pf32bit, 5, false}, {pf8bit, 4, false},
        {pf4bit, 3, false},  {pf1bit, 5, false},  {pf4bit, 4, true},   {pf1bit, 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.pf) << " h=" << c.h << (c.repeatedColours ? " repeated" : ""));
        const int w = 11, h = c.h;
        TBitmap b(w, h, c.pf);
        // Makes all table entries the same colour. Matching by colour would then collapse
        // different indices into one, so only a copy of the indices themselves passes.
        if (c.repeatedColours) b.SetColors(std::vector<TPaletteEntry>(size_t(1) << BitsPerPixel(c.pf)));
        // Every byte of every row distinct from its mirror row's (padding included).
        std::vector<std::vector<uint8_t>> rows;
        for (int y = 0; y < h; ++y) {
            uint8_t* r = b.ScanLine(y);
            // Rows y and y' differ by 37 * (y - y') in every byte, which for up to 5 rows is at
            // most 148 and so does not wrap to equal values.
            for (int64_t i = 0; i < b.RowBytes(); ++i) r[i] = uint8_t(37 * y + 11 * i + 5);
            rows.emplace_back(r, r + b.RowBytes());
        }
        // Starting at the bottom row with height -h sends source row 0 to row h - 1. Source and
        // target are the same bitmap, so a row written before its mirror row was read would spoil
        // the result; the copies in rows hold the expected bits.
        ASSERT_TRUE(StretchBlt(b, 0, h - 1, w, -h, b, 0, 0, w, h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // A pixel's own bits: its index, or its colour bytes.
                int bpp = BitsPerPixel(c.pf);
                // Reads the stored bits directly, because GetPixel would return the same colour
                // for every index when the table repeats. Padding is not compared.
                auto bits = [&](const uint8_t* r) {
                    if (bpp == 1) return uint32_t((r[x >> 3] >> (7 - (x & 7))) & 1);
                    if (bpp == 4) return uint32_t((r[x >> 1] >> (x & 1 ? 0 : 4)) & 15);
                    uint32_t v = 0;
                    for (int k = 0; k < bpp / 8; ++k) v = v << 8 | r[x * bpp / 8 + k];
                    return v;
                };
                EXPECT_EQ(bits(b.ScanLine(y)), bits(rows[size_t(h - 1 - y)].data())) << x << "," << y;
            }
    }
}

TEST(Bitmap, StretchBltIntoAnIndexedBitmapUsesItsColourTable) {
    // Blue is entry 1 here and entry 0 in the 1-bit source below, so copying raw indices would
    // give red in that case.
    const std::vector<TPaletteEntry> redBlue = {{255, 0, 0, 0}, {0, 0, 255, 0}};
    struct Case {
        const char* name;
        TPixelFormat srcPf;
        TPixelFormat dstPf;
    };
    const Case cases[] = {
        {"24 to 8", pf24bit, pf8bit}, {"8 to 8", pf8bit, pf8bit}, {"24 to 4", pf24bit, pf4bit},
        {"8 to 1", pf8bit, pf1bit},   {"4 to 8", pf4bit, pf8bit}, {"1 to 1", pf1bit, pf1bit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap src(2, 1, c.srcPf);  // default tables hold pure blue and black
        src.SetPixel(0, 0, RGB(0, 0, 255));
        src.SetPixel(1, 0, clBlack);
        // Gives the 1-bit source a table with blue in it; the assertion below confirms that pixel
        // 0 now shows it.
        if (c.srcPf == pf1bit) src.SetColors({{0, 0, 255, 0}, {255, 255, 255, 0}});
        ASSERT_EQ(src.GetPixel(0, 0), RGB(0, 0, 255));
        TBitmap dst(2, 1, c.dstPf);
        dst.SetColors(redBlue);
        // Starts all red, so a pixel the stretch does not reach is noticed.
        dst.Fill(RGB(255, 0, 0));
        // One source pixel is spread over two target pixels, so the black neighbour must not bleed
        // in.
        ASSERT_TRUE(StretchBlt(dst, 0, 0, 2, 1, src, 0, 0, 1, 1));
        EXPECT_EQ(dst.GetPixel(0, 0), RGB(0, 0, 255));
        EXPECT_EQ(dst.GetPixel(1, 0), RGB(0, 0, 255));
    }
}

TEST(Bitmap, PaletteHandleBelongsToTheBitmap) {
    TPaletteEntry e[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    // Must not be deleted by the test once SetPalette has taken it.
    HPALETTE p = CreatePalette(e, 2);
    TBitmap b(1, 1, pf8bit);
    b.SetPalette(p);  // handed over; freed with the bitmap
    EXPECT_EQ(b.GetPalette(), p);
    // The bitmap's table now has the palette's two entries, fewer than 8-bit indices could
    // address.
    ASSERT_EQ(b.Colors().size(), 2u);
    EXPECT_EQ(b.Colors()[1], (TPaletteEntry{4, 5, 6, 0}));
    TPaletteEntry out[4];
    // Asks for four entries and gets the two that exist; a null handle gives none.
    EXPECT_EQ(GetPaletteEntries(b.GetPalette(), 0, 4, out), 2);
    EXPECT_EQ(GetPaletteEntries(nullptr, 0, 4, out), 0);
    EXPECT_EQ(GetPaletteEntryCount(GetStockDefaultPalette()), 20);
    EXPECT_TRUE(DeleteObject(GetStockDefaultPalette()));  // stock: no effect
    EXPECT_EQ(GetPaletteEntryCount(GetStockDefaultPalette()), 20);
}

TEST(Palette, HalftoneHoldsReservedColoursCubeAndGreys) {
    auto h = HalftonePaletteEntries();
    auto d = DefaultPaletteEntries();
    ASSERT_EQ(h.size(), 256u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(h[size_t(i)], d[size_t(i)]);
        EXPECT_EQ(h[size_t(246 + i)], d[size_t(10 + i)]);
    }
    // The cube starts with its own black, so that colour appears twice in the palette, at 0 and at
    // 10.
    EXPECT_EQ(h[10], (TPaletteEntry{0, 0, 0, 0}));
    EXPECT_EQ(h[10 + 36 * 5 + 6 * 2 + 1], (TPaletteEntry{255, 102, 51, 0}));
    for (int i = 226; i < 246; ++i) {
        EXPECT_EQ(h[size_t(i)].peRed, h[size_t(i)].peBlue);
        // The cube's greys are the multiples of 51, so a remainder of 0 would mean a duplicate.
        EXPECT_NE(h[size_t(i)].peRed % 51, 0);
    }
}

TEST(Graphics, CheckGdiHandle) {
    int dummy = 0;
    EXPECT_EQ(CheckGdiHandle(&dummy), &dummy);
    const struct {
        int err;
        std::string text;
    } rows[] = {{0, "Out of system resources"}, {ENOMEM, strerror(ENOMEM)}};
    for (const auto& r : rows) {
        // The failure text is taken from errno, so it is set right before the call. With 0 there
        // is no system text and the general message is used.
        errno = r.err;
        try {
            CheckGdiHandle(static_cast<HPALETTE>(nullptr));
            ADD_FAILURE() << "no error raised";
        } catch (const EOutOfResources& e) {
            EXPECT_EQ(std::string(e.what()), r.text);
        }
    }
}

TEST(PixelAccess, BytesPerScanline) {
    const struct {
        int w, bpp, bytes;
    } rows[] = {{1, 1, 4}, {3, 8, 4}, {5, 24, 16}, {827, 8, 828}, {827, 24, 2484}, {0, 8, 0}, {33, 1, 8}, {9, 4, 8}};
    for (const auto& r : rows) EXPECT_EQ(BytesPerScanline(r.w, r.bpp), r.bytes) << r.w << "x" << r.bpp;
}

// The leftmost pixel sits in the high bits of its byte; writing a pixel
// leaves its neighbours in the byte alone and keeps only the index's low bits.
TEST(PixelAccess, PackedPixelsSitHighBitsFirst) {
    // Pixel 9 at 1 bit is bit 6 of the second byte, 0x40. Index 2 has a low bit of 0, so writing
    // it at pixel 3 clears 0x10 and 0xFF becomes 0xEF. Index 0x1C at 4 bits keeps only 0xC.
    const struct {
        int bpp, x, index;
        uint8_t before[2], after[2];
    } rows[] = {
        {1, 0, 1, {0x00, 0x00}, {0x80, 0x00}},    {1, 7, 1, {0x00, 0x00}, {0x01, 0x00}},
        {1, 9, 1, {0x00, 0x00}, {0x00, 0x40}},    {1, 0, 0, {0xFF, 0xFF}, {0x7F, 0xFF}},
        {1, 3, 2, {0xFF, 0xFF}, {0xEF, 0xFF}},    {4, 0, 0xA, {0x00, 0x00}, {0xA0, 0x00}},
        {4, 1, 0xA, {0x00, 0x00}, {0x0A, 0x00}},  {4, 2, 0x5, {0xFF, 0xFF}, {0xFF, 0x5F}},
        {4, 3, 0x1C, {0x00, 0x00}, {0x00, 0x0C}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.bpp << " bits, x " << r.x << ", index " << r.index);
        uint8_t row[2] = {r.before[0], r.before[1]};
        SetPackedPixel(row, r.x, r.bpp, r.index);
        EXPECT_EQ(row[0], r.after[0]);
        EXPECT_EQ(row[1], r.after[1]);
        // Reading back gives the index cut to its depth: 0x1C at 4 bits comes back as 12.
        EXPECT_EQ(GetPackedPixel(row, r.x, r.bpp), r.index & ((1 << r.bpp) - 1));
        EXPECT_EQ(r.bpp == 4 ? GetPixel4(row, r.x) : GetPixel1(row, r.x), r.index & ((1 << r.bpp) - 1));
    }
}
