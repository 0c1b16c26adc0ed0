// The DIB reader and writer: header and colour table, row layout, bottom-up
// storage, range checks, and the hand-over to the bitmap.
#include <gtest/gtest.h>

#include <cstring>

#include "GIFColorReduction.h"
#include "GIFImage.h"
#include "support/color_fixtures.h"
#include "vcl/SysUtils.h"

namespace {

// The top byte is cast before the shift: as an int, a byte of 0x80 or more moved by 24 would run
// into the sign bit.
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

std::vector<uint8_t> StreamOf(const TDIBWriter& w) {
    vcl::TMemoryStream s;
    w.WriteTo(s);
    return s.Bytes();
}

TEST(DIBWriter, HeaderAndColourTable) {
    std::vector<color_test::TRGB> twenty;
    for (int i = 0; i < 20; ++i)
        twenty.push_back({static_cast<uint8_t>(i * 10), static_cast<uint8_t>(i + 1), static_cast<uint8_t>(255 - i)});
    vcl::HPALETTE pal20 = color_test::PaletteOf(twenty);
    vcl::HPALETTE empty = vcl::CreatePalette(nullptr, 0);
    vcl::HPALETTE big = vcl::CreateHalftonePalette();
    struct Row {
        const char* name;
        vcl::HPALETTE palette;
        int important;
    } rows[] = {{"20 entries", pal20, 20}, {"null", nullptr, 0}, {"no entries", empty, 0}, {"256 entries", big, 256}};
    for (const auto& row : rows) {
        // The bitmap is declared before the writer and so outlives it, which matters because the
        // writer's destructor stores its image there.
        vcl::TBitmap host;
        TDIBWriter w(host, vcl::pf8bit, 3, 2, row.palette);
        // The image is made by the first ScanLine call, so one has to come before anything is
        // written out.
        w.ScanLine(0);
        auto s = StreamOf(w);
        // 14 bytes of file header, then 1064 for the 40-byte info header and 256 entries of 4
        // bytes, then two rows of 3 pixels padded to 4 bytes. The pixels thus start at 14 + 1064 =
        // 1078.
        ASSERT_EQ(s.size(), 14u + 1064u + 2u * 4u) << row.name;
        EXPECT_EQ(s[0], 'B');
        EXPECT_EQ(s[1], 'M');
        EXPECT_EQ(U32(&s[2]), s.size());
        EXPECT_EQ(U32(&s[6]), 0u);
        EXPECT_EQ(U32(&s[10]), 1078u);
        const uint8_t* h = &s[14];
        EXPECT_EQ(U32(h), 40u);
        EXPECT_EQ(U32(h + 4), 3u);
        EXPECT_EQ(U32(h + 8), 2u);
        EXPECT_EQ(U16(h + 12), 1);
        EXPECT_EQ(U16(h + 14), 8);
        // These four fields are compression, image size and the two resolutions. Zero compression
        // means plain rows, and for those the size may be left at zero.
        for (int off = 16; off < 32; off += 4) EXPECT_EQ(U32(h + off), 0u) << row.name << " offset " << off;
        // The used count is 256 for every palette because the table is written in full; the
        // important count tells how many entries came from the palette.
        EXPECT_EQ(U32(h + 32), 256u);
        EXPECT_EQ(U32(h + 36), static_cast<uint32_t>(row.important)) << row.name;
        auto entries = color_test::EntriesOf(row.palette);
        for (int i = 0; i < 256; ++i) {
            const uint8_t* q = h + 40 + 4 * i;
            // Table entries are stored as blue, green, red and a zero byte, and those past the
            // palette's end must be black.
            uint8_t want[4] = {0, 0, 0, 0};
            if (i < row.important) {
                want[0] = entries[static_cast<size_t>(i)].peBlue;
                want[1] = entries[static_cast<size_t>(i)].peGreen;
                want[2] = entries[static_cast<size_t>(i)].peRed;
            }
            EXPECT_EQ(std::memcmp(q, want, 4), 0) << row.name << " entry " << i;
        }
    }
    vcl::DeleteObject(pal20);
    vcl::DeleteObject(empty);
    vcl::DeleteObject(big);
}

TEST(DIBWriter, RowsArePaddedAndStoredBottomUp) {
    struct Row {
        vcl::TPixelFormat format;
        // Rows are padded to a multiple of 4 bytes: five pixels take 5 bytes, stored as 8, or 15,
        // stored as 16. The 24-bit image has no colour table, so its info is the bare 40-byte
        // header.
        int rowBytes, bytesPerPixel, infoSize;
    } rows[] = {{vcl::pf8bit, 8, 1, 1064}, {vcl::pf24bit, 16, 3, 40}};
    for (const auto& row : rows) {
        vcl::TBitmap host;
        {
            TDIBWriter w(host, row.format, 5, 3, vcl::GetStockDefaultPalette());
            for (int y = 0; y < 3; ++y) {
                uint8_t* p = w.ScanLine(y);
                // Row 0 is the last row in memory.
                EXPECT_EQ(p, w.Pixels() + (2 - y) * row.rowBytes);
                std::memset(p, 0x11 * (y + 1), static_cast<size_t>(5 * row.bytesPerPixel));
            }
            EXPECT_EQ(w.InfoSize(), row.infoSize);
            EXPECT_EQ(w.PixelSize(), 3 * row.rowBytes);
            auto s = StreamOf(w);
            size_t pixels = 14 + static_cast<size_t>(row.infoSize);
            EXPECT_EQ(U32(&s[10]), pixels);
            for (int stored = 0; stored < 3; ++stored)
                for (int i = 0; i < row.rowBytes; ++i) {
                    // Stored row 0 is image row 2, filled with 0x33, and stored row 2 is image row
                    // 0 with 0x11. The padding, which the loop above never wrote, must be zero.
                    uint8_t want = i < 5 * row.bytesPerPixel ? static_cast<uint8_t>(0x11 * (3 - stored)) : 0;
                    EXPECT_EQ(s[pixels + static_cast<size_t>(stored * row.rowBytes + i)], want);
                }
            w.Close();
        }
        ASSERT_EQ(host.Width(), 5);
        ASSERT_EQ(host.Height(), 3);
        EXPECT_EQ(host.PixelFormat(), row.format);
        for (int y = 0; y < 3; ++y) EXPECT_EQ(host.ScanLine(y)[4 * row.bytesPerPixel - 1], 0x11 * (y + 1));
        if (row.format == vcl::pf8bit) {
            EXPECT_EQ(host.Colors().size(), 256u);
        }
    }
}

TEST(DIBWriter, ScanLineRangeIsChecked) {
    vcl::TBitmap host;
    TDIBWriter w(host, vcl::pf8bit, 4, 3, nullptr);
    // The large values catch a range check made after the multiplication: with rows of 4 bytes, (1
    // << 30) * 4 wraps to 0 in 32 bits.
    for (int row : {-1, 3, 1 << 30, -(1 << 30)}) {
        try {
            w.ScanLine(row);
            ADD_FAILURE() << "row " << row;
        } catch (const vcl::EInvalidGraphicOperation& e) {
            EXPECT_STREQ(e.what(), "Scan line index out of range");
        }
    }
    EXPECT_EQ(w.ScanLine(2), w.Pixels());
}

TEST(DIBWriter, RefusedArguments) {
    // The pf4bit row of 0 x 0 breaks both rules and expects the format message, so the format has
    // to be checked before the size.
    struct Row {
        vcl::TPixelFormat format;
        int w, h;
        const char* message;
    } rows[] = {
        {vcl::pf1bit, 4, 4, "Unsupported PixelFormat"},    {vcl::pf4bit, 0, 0, "Unsupported PixelFormat"},
        {vcl::pf32bit, 4, 4, "Unsupported PixelFormat"},   {vcl::pf8bit, 0, 4, "Invalid image dimensions"},
        {vcl::pf8bit, 4, 0, "Invalid image dimensions"},   {vcl::pf24bit, -1, 4, "Invalid image dimensions"},
        {vcl::pf24bit, 4, -7, "Invalid image dimensions"},
    };
    for (const auto& row : rows) {
        vcl::TBitmap host;
        try {
            TDIBWriter w(host, row.format, row.w, row.h, nullptr);
            ADD_FAILURE() << row.message;
        } catch (const GIFException& e) {
            EXPECT_STREQ(e.what(), row.message);
        }
    }
}

TEST(DIBWriter, SizesThatCannotBeAllocated) {
    // Two rows are too large in bytes: 40000 rows of 120000 bytes make 4.8 billion, and the last
    // one would overflow 32-bit arithmetic. The other two need little memory but exceed 65535, the
    // most a GIF's 16-bit sizes can hold.
    struct Row {
        vcl::TPixelFormat format;
        int w, h;
    } rows[] = {{vcl::pf24bit, 40000, 40000},
                {vcl::pf8bit, 65536, 1},
                {vcl::pf8bit, 1, 65536},
                {vcl::pf24bit, 0x7FFFFFFF, 0x7FFFFFFF}};
    for (const auto& row : rows) {
        vcl::TBitmap host(2, 2, vcl::pf24bit);
        // Construction stands outside the try, so it must succeed even for these sizes. The
        // refusal comes with the first ScanLine and leaves null pointers, and Close then has
        // nothing to store in the bitmap.
        TDIBWriter w(host, row.format, row.w, row.h, nullptr);
        try {
            w.ScanLine(0);
            ADD_FAILURE() << row.w << "x" << row.h;
        } catch (const vcl::EOutOfMemory& e) {
            EXPECT_STREQ(e.what(), "Failed to allocate memory for GIF DIB");
        }
        EXPECT_EQ(w.Pixels(), nullptr);
        EXPECT_EQ(w.Info(), nullptr);
        w.Close();
        EXPECT_EQ(host.Width(), 2);
    }
}

TEST(DIBWriter, WithoutRowsTheBitmapStaysAsItWas) {
    // The writer below differs from this bitmap in size and format, so a destructor that stored an
    // image without any row having been asked for would show.
    vcl::TBitmap host(3, 2, vcl::pf24bit);
    host.Fill(vcl::RGB(1, 2, 3));
    { TDIBWriter w(host, vcl::pf8bit, 10, 10, nullptr); }
    EXPECT_EQ(host.Width(), 3);
    EXPECT_EQ(host.PixelFormat(), vcl::pf24bit);
    EXPECT_EQ(host.GetPixel(2, 1), vcl::RGB(1, 2, 3));
}

TEST(DIBWriter, DestroyedWriterStoresItsImage) {
    vcl::TBitmap host;
    {
        TDIBWriter w(host, vcl::pf8bit, 2, 2, vcl::GetStockDefaultPalette());
        // No Close follows: leaving the scope must store the image. Index 19 is the last of the
        // stock palette's 20 entries, white.
        w.ScanLine(1)[1] = 19;
    }
    ASSERT_EQ(host.Width(), 2);
    EXPECT_EQ(host.ScanLine(1)[1], 19);
    EXPECT_EQ(host.GetPixel(1, 1), vcl::RGB(255, 255, 255));
}

TEST(DIBReader, ConvertsTheBitmapInPlace) {
    struct Row {
        vcl::TPixelFormat from, to;
    } rows[] = {{vcl::pf1bit, vcl::pf24bit},
                {vcl::pf8bit, vcl::pf24bit},
                {vcl::pf24bit, vcl::pf24bit},
                {vcl::pf24bit, vcl::pf8bit},
                {vcl::pf4bit, vcl::pf4bit}};
    for (const auto& row : rows) {
        vcl::TBitmap b(9, 3, row.from);
        b.SetPixel(8, 2, vcl::clBlack);
        {
            TDIBReader r(b, row.to);
            EXPECT_EQ(r.HostFormat, row.to);
            // Equal pointers mean the reader hands out the bitmap's own rows and not a copy, which
            // is why the bitmap keeps the new format after the reader is gone.
            EXPECT_EQ(r.ScanLine(0), b.ScanLine(0));
            EXPECT_EQ(r.ScanLine(2), b.ScanLine(2));
            EXPECT_THROW(r.ScanLine(3), vcl::EInvalidGraphicOperation);
        }
        EXPECT_EQ(b.PixelFormat(), row.to);
        EXPECT_EQ(b.GetPixel(8, 2), vcl::clBlack);
    }
}

TEST(DIBWriter, PaletteEntriesToQuads) {
    vcl::TPaletteEntry e[3] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    // The change happens in place: red and blue trade places and the flags byte becomes zero, so
    // {1, 2, 3, 4} turns into 3, 2, 1, 0.
    PaletteEntriesToQuads(e, 3);
    const auto* b = reinterpret_cast<const uint8_t*>(e);
    const uint8_t want[12] = {3, 2, 1, 0, 7, 6, 5, 0, 11, 10, 9, 0};
    EXPECT_EQ(std::memcmp(b, want, 12), 0);
}

}  // namespace
