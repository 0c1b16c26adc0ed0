/*
 * Runs the raster header check and the two page readers over tables of cases. The header cases
 * each start from one header that passes and change it; the reader cases write a stream to a file,
 * read it back page by page, and then compare the number of pages and the way the stream ended.
 * Each page a reader returns goes through the same header check before its rows are read into a
 * buffer sized for the test's own small pages.
 */
#include "unidrv/Raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "TestFiles.h"

namespace {

// Stores a number that no enumerator has. Casting such a number to the enumeration can be
// undefined, so its bytes are copied in, much as a header read from a stream would receive them.
template <typename E>
void SetRaw(E* field, uint32_t value) {
    static_assert(sizeof(E) == sizeof value);
    std::memcpy(field, &value, sizeof value);
}

// The fields agree with one another: 850 pixels of three bytes make lines of 2550 bytes. A case
// that changes the width therefore changes cupsBytesPerLine with it, or the line length alone
// would be reason enough to refuse the header.
cups_page_header2_t Good() {
    cups_page_header2_t h;
    // What is not set below stays zero, cupsPageSize included, so the first case also shows that a
    // page size of 0 x 0 passes.
    std::memset(&h, 0, sizeof h);
    h.cupsBitsPerColor = 8;
    h.cupsBitsPerPixel = 24;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.cupsColorSpace = CUPS_CSPACE_RGB;
    h.cupsWidth = 850;
    h.cupsHeight = 1100;
    h.cupsBytesPerLine = 850 * 3;
    h.HWResolution[0] = h.HWResolution[1] = 100;
    return h;
}

// In the wrapping case three times 0x55555556 is 2^32 + 2, which in 32 bits is 2, the very line
// length given; a product taken in 32 bits would find the two equal. Both limits are inclusive: a
// width of 32767 passes and 32768 does not, and kMaxPagePoints itself passes.
TEST(Raster, PageHeadersAreCheckedBeforeAnythingIsSizedFromThem) {
    struct Case {
        const char* name;
        void (*change)(cups_page_header2_t&);
        bool ok;
    } cases[] = {
        {"as gs writes it", [](cups_page_header2_t&) {}, true},
        {"sRGB", [](cups_page_header2_t& h) { h.cupsColorSpace = CUPS_CSPACE_SRGB; }, true},
        {"16 bits per colour", [](cups_page_header2_t& h) { h.cupsBitsPerColor = 16; }, false},
        {"32 bits per pixel", [](cups_page_header2_t& h) { h.cupsBitsPerPixel = 32; }, false},
        {"banded", [](cups_page_header2_t& h) { h.cupsColorOrder = CUPS_ORDER_BANDED; }, false},
        {"CMYK", [](cups_page_header2_t& h) { h.cupsColorSpace = CUPS_CSPACE_CMYK; }, false},
        {"grey", [](cups_page_header2_t& h) { h.cupsColorSpace = CUPS_CSPACE_K; }, false},
        {"no width", [](cups_page_header2_t& h) { h.cupsWidth = 0, h.cupsBytesPerLine = 0; }, false},
        {"no height", [](cups_page_header2_t& h) { h.cupsHeight = 0; }, false},
        {"widest", [](cups_page_header2_t& h) { h.cupsWidth = 32767, h.cupsBytesPerLine = 32767 * 3; }, true},
        {"too wide", [](cups_page_header2_t& h) { h.cupsWidth = 32768, h.cupsBytesPerLine = 32768 * 3; }, false},
        {"too tall", [](cups_page_header2_t& h) { h.cupsHeight = 32768; }, false},
        {"huge", [](cups_page_header2_t& h) { h.cupsWidth = 0x80000000u, h.cupsBytesPerLine = 0x80000000u; }, false},
        {"short lines", [](cups_page_header2_t& h) { h.cupsBytesPerLine = 850 * 3 - 1; }, false},
        {"padded lines", [](cups_page_header2_t& h) { h.cupsBytesPerLine = 852 * 3; }, false},
        {"wrapping line length", [](cups_page_header2_t& h) { h.cupsWidth = 0x55555556u, h.cupsBytesPerLine = 2; },
         false},
        {"300 dpi", [](cups_page_header2_t& h) { h.HWResolution[0] = h.HWResolution[1] = 300; }, false},
        {"page size in points", [](cups_page_header2_t& h) { h.cupsPageSize[0] = 612, h.cupsPageSize[1] = 792; }, true},
        {"largest page size", [](cups_page_header2_t& h) { h.cupsPageSize[1] = kMaxPagePoints; }, true},
        {"page size beyond an unsigned", [](cups_page_header2_t& h) { h.cupsPageSize[0] = 1e30f; }, false},
        {"page size past the largest", [](cups_page_header2_t& h) { h.cupsPageSize[1] = kMaxPagePoints * 1.01f; },
         false},
        {"infinite page size", [](cups_page_header2_t& h) { h.cupsPageSize[1] = INFINITY; }, false},
        {"page size not a number", [](cups_page_header2_t& h) { h.cupsPageSize[0] = NAN; }, false},
        {"negative page size", [](cups_page_header2_t& h) { h.cupsPageSize[0] = -612; }, false},
        // Values no enumerator has, as a stream can hold them.
        {"colour order out of range", [](cups_page_header2_t& h) { SetRaw(&h.cupsColorOrder, 0x7FFFFFFF); }, false},
        {"colour space out of range", [](cups_page_header2_t& h) { SetRaw(&h.cupsColorSpace, 0xFFFFFFFF); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh header for each case, so that no change carries over into the next one.
        cups_page_header2_t h = Good();
        c.change(h);
        std::string why;
        // The 2 is the page number, which the message checked below has to repeat.
        EXPECT_EQ(CheckRasterHeader(h, 2, &why), c.ok);
        if (!c.ok) {
            // Searching backwards from position 0 can match only at the very start, so this tests
            // for a prefix.
            EXPECT_EQ(why.rfind("raster page 2: ", 0), 0u) << why;
        }
    }
}

// A stream of `pages` small pages as libcups writes it, then `tail`.
std::string Stream(cups_mode_t mode, int pages, const std::string& tail, const std::string& dir) {
    // The name is joined without a separator, so dir has to end in a slash. Each call overwrites
    // the same file; callers keep the returned bytes, not the path.
    const std::string path = dir + "stream.ras";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    cups_raster_t* r = cupsRasterOpen(fd, mode);
    EXPECT_NE(r, nullptr);
    for (int p = 0; p < pages; ++p) {
        cups_page_header2_t h = Good();
        // Ten pixels of three bytes give 30 bytes a line, and four lines give 120 bytes a page,
        // the size of the buffer the reader test uses.
        h.cupsWidth = 10, h.cupsHeight = 4, h.cupsBytesPerLine = 30;
        EXPECT_EQ(cupsRasterWriteHeader2(r, &h), 1u);
        for (int y = 0; y < 4; ++y) {
            unsigned char row[30];
            // The value depends on page, row and column, so rows taken from the wrong place show
            // up. The last byte of the first row is 1 on the first page and 51 on the second, as
            // 29 % 7 is 1.
            for (int i = 0; i < 30; ++i) row[i] = static_cast<unsigned char>(p * 50 + y * 9 + (i % 7) * (y + 1));
            EXPECT_EQ(cupsRasterWritePixels(r, row, 30), 30u);
        }
    }
    // Closing the raster stream leaves the descriptor open, so that is closed separately, and the
    // file is read back only after both.
    cupsRasterClose(r);
    close(fd);
    return testfiles::ReadText(path) + tail;
}

// libcups refuses a header alike at the end and in damaged input: the reader
// tells the end at a page boundary from everything else, whether libcups
// reads the stream straight or through its own buffer.
TEST(Raster, OnlyTheStreamsEndAtAPageBoundaryIsItsEnd) {
    const std::string dir = testfiles::TempDir("raster");
    // The two-page stream starts with the bytes of the one-page stream, so what follows that
    // length is the second page's header. Its first 100 bytes are a header cut short.
    const std::string header2 =
        Stream(CUPS_RASTER_WRITE, 2, "", dir).substr(Stream(CUPS_RASTER_WRITE, 1, "", dir).size(), 100);
    struct Case {
        const char* name;
        int pages;
        std::string tail;
        int pagesRead;
        // These differ when data runs out inside a header: the 12 bytes of "Page 2 of 2" are used
        // up, so atEnd holds but clean does not. The 1800 bytes of 'x' are more than a whole
        // header, so it is refused with data still left.
        bool clean, atEnd;
    } cases[] = {
        {"two pages", 2, "", 2, true, true},
        {"no page", 0, "", 0, true, true},
        {"text after the last page", 2, "Page 2 of 2\n", 2, false, true},
        {"a header cut short", 2, header2, 2, false, true},
        {"one byte more", 1, std::string(1, '\0'), 1, false, true},
        {"a header libcups refuses", 1, std::string(1800, 'x'), 1, false, false},
    };
    for (cups_mode_t mode : {CUPS_RASTER_WRITE, CUPS_RASTER_WRITE_COMPRESSED}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (mode == CUPS_RASTER_WRITE ? "" : ", compressed"));
            testfiles::WriteText(dir + "in.ras", Stream(mode, c.pages, c.tail, dir));
            int fd = open((dir + "in.ras").c_str(), O_RDONLY | O_CLOEXEC);
            TRasterReader reader(fd);
            ASSERT_TRUE(reader.Opened());
            int pages = 0;
            cups_page_header2_t h;
            while (reader.NextPage(&h)) {
                ++pages;
                std::string why;
                EXPECT_TRUE(CheckRasterHeader(h, pages, &why)) << why;
                uint8_t rows[120];
                // Stops the test on failure, since the next line would otherwise read bytes that
                // were never filled.
                ASSERT_TRUE(reader.ReadRows(rows, 4));
                EXPECT_EQ(rows[29], static_cast<uint8_t>((pages - 1) * 50 + (29 % 7)));
            }
            EXPECT_EQ(pages, c.pagesRead);
            EXPECT_EQ(reader.EndedCleanly(), c.clean);
            EXPECT_EQ(reader.AtEnd(), c.atEnd);
            close(fd);
        }
    }
}

// Ghostscript's ppmraw pages: each header is checked before a row is read,
// and only the stream's end at a page boundary is its end.
TEST(Pixmap, PageHeadersAreCheckedAndOnlyTheStreamsEndIsItsEnd) {
    const std::string dir = testfiles::TempDir("pixmap");
    // Two by three pixels of three bytes each, hence 18 bytes of data after the header.
    const std::string page =
        "P6\n# Image generated by GPL Ghostscript (device=ppmraw)\n2 3\n255\n" + std::string(18, 'r');
    struct Case {
        const char* name;
        std::string stream;
        // An empty stream does not open here, and so does not end cleanly either. A raster stream
        // without pages does both, because libcups writes its sync word on opening.
        bool opened;
        int pagesRead;
        bool clean;
        // The exact message, empty when no header was refused. A width of 40000 can be read and is
        // reported with its size, while 99999999999 gets the general message about the header.
        std::string refusal;
    } cases[] = {
        {"two pages", page + page, true, 2, true, ""},
        {"no page", "", false, 0, false, ""},
        {"not a pixmap", "%!PS\n", false, 0, false, ""},
        {"16 bits per colour", "P6 2 3 65535\n" + std::string(36, 'r'), true, 0, false,
         "65536 levels per colour, not 256"},
        {"no width", "P6\n0 3\n255\n", true, 0, false, "0 x 3 pixels is outside 1..32767"},
        {"too wide", "P6\n40000 1\n255\n", true, 0, false, "40000 x 1 pixels is outside 1..32767"},
        {"a number beyond any page", "P6\n99999999999 1\n255\n", true, 0, false,
         "Ghostscript's page header is not one of 8-bit RGB"},
        {"a header cut short", page + "P6\n2 3", true, 1, false, "the stream ends inside the page header"},
        {"text after the last page", page + "Page 2 of 2\n", true, 1, false,
         "Ghostscript's page header is not one of 8-bit RGB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testfiles::WriteText(dir + "in.ppm", c.stream);
        int fd = open((dir + "in.ppm").c_str(), O_RDONLY | O_CLOEXEC);
        TPixmapReader reader(fd);
        // Not an assertion that stops the test: a reader that did not open must still return no
        // page and report no clean end.
        EXPECT_EQ(reader.Opened(), c.opened);
        int pages = 0;
        cups_page_header2_t h;
        while (reader.NextPage(&h)) {
            ++pages;
            std::string why;
            EXPECT_TRUE(CheckRasterHeader(h, pages, &why)) << why;
            EXPECT_EQ(h.cupsWidth, 2u);
            EXPECT_EQ(h.cupsHeight, 3u);
            uint8_t rows[18];
            ASSERT_TRUE(reader.ReadRows(rows, 3));
            EXPECT_EQ(rows[17], 'r');
            // The page has only three rows. In the two-page case a fourth would take the first
            // bytes of the next page's header.
            EXPECT_FALSE(reader.ReadRows(rows, 1));
        }
        EXPECT_EQ(pages, c.pagesRead);
        EXPECT_EQ(reader.EndedCleanly(), c.clean);
        EXPECT_EQ(reader.Refusal(), c.refusal);
        close(fd);
    }
}

}  // namespace
