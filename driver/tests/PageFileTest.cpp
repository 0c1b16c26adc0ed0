/*
 * Checks how page files are named, opened, filled and finished. Raw 24-bit rows go in from byte 0
 * and the finished file has a 54-byte BMP header lying over the first of them, so it is as long as
 * its rows, or 54 bytes if they come to less. Some tests run that whole path through
 * WritePageFile; others open an EXTPDEV with OpenPageFile and hand bands to AppendBand, which
 * keeps its running totals in that structure. The expected bytes are built in memory and compared
 * with what is read back from disk.
 */
#include "PageFile.h"

#include <gtest/gtest.h>

#include "TestFiles.h"

#include <filesystem>
#include <vector>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The top byte is widened before its shift because 0x80 << 24 does not fit a signed int. The
// caller must know that at + 3 is inside the vector: operator[] does not check.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}
uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// i * 131 alone repeats every 256 bytes, so i >> 9 adds one more every 512 and a block that is
// repeated or misplaced shows up. With seed 0, v[0] and v[256] are both 0 but v[512] is 1.
std::vector<uint8_t> Pattern(size_t n, unsigned seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
    return v;
}

TEST(PageFile, WholePagesAreLaidOutAsTheDriverWritesThem) {
    // The sizes cover short last bands (7 rows by 3 leave 1, 1169 by 64 leave 17), a page in a
    // single band, and pages smaller than the header: 1x1 has 4 bytes of rows and 2x3 has 24.
    struct Case {
        int width, height, band;
    } cases[] = {{2, 3, 1}, {1, 1, 1}, {5, 7, 3}, {827, 1169, 64}, {850, 1100, 1100}, {18, 4, 2}};
    const std::string dir = testfiles::TempDir("pagefile");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " bands of " << c.band);
        const uint32_t rowBytes = RowBytes(c.width);
        const std::vector<uint8_t> rows = Pattern(size_t{rowBytes} * c.height, c.width);
        const std::string path = dir + "f_1.bmp";
        std::string error;
        ASSERT_TRUE(WritePageFile(path, c.width, c.height, rows.data(), c.band, &error)) << error;
        const std::vector<uint8_t> file = testfiles::ReadBytes(path);
        const size_t total = rows.size();
        // This has to stop the test on failure, since the checks below index up to byte 53 without
        // a bounds check.
        ASSERT_EQ(file.size(), std::max<size_t>(54, total));
        EXPECT_EQ(Get16(file, 0), 0x4D42);
        // The size field counts header plus rows although the two overlap on disk: a 1x1 page says
        // 58 in a file of 54 bytes.
        EXPECT_EQ(Get32(file, 2), 54 + total);
        EXPECT_EQ(Get32(file, 6), 0u);
        EXPECT_EQ(Get32(file, 10), 54u);
        EXPECT_EQ(Get32(file, 14), 40u);
        EXPECT_EQ(static_cast<int32_t>(Get32(file, 18)), c.width);
        EXPECT_EQ(static_cast<int32_t>(Get32(file, 22)), c.height);
        EXPECT_EQ(Get16(file, 26), 1);
        EXPECT_EQ(Get16(file, 28), 24);
        for (size_t at = 30; at < 54; at += 4) EXPECT_EQ(Get32(file, at), 0u) << at;
        // The first 54 row bytes are gone under the header, so the comparison starts after them. A
        // shorter page has no row bytes left to compare.
        if (total >= 54) {
            EXPECT_EQ(Get32(file, 2) - 54, file.size());
            EXPECT_TRUE(std::equal(rows.begin() + 54, rows.end(), file.begin() + 54));
        }
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

TEST(PageFile, BandsAreWrittenWholeWhateverTheirSize) {
    // Band sizes sit around the 16-bit limit: 65534, 65535 reached in two ways, 196596, an empty
    // band and a small one.
    struct Case {
        WORD widthBytes, height;
    } cases[] = {{32767, 2}, {65535, 1}, {13107, 5}, {65532, 3}, {4, 0}, {100, 1}};
    const std::string dir = testfiles::TempDir("pagefile");
    for (const Case& c : cases) {
        const uint32_t n = uint32_t{c.widthBytes} * c.height;
        SCOPED_TRACE(n);
        EXTPDEV x{};
        std::snprintf(x.szDIBFile, sizeof x.szDIBFile, "%sband.bmp", dir.c_str());
        ASSERT_NE(OpenPageFile(&x), HFILE_ERROR);
        std::vector<uint8_t> data = Pattern(n, c.height);
        BITMAP bm{};
        bm.bmWidth = static_cast<WORD>(c.widthBytes / 3);
        bm.bmHeight = c.height;
        bm.bmWidthBytes = c.widthBytes;
        bm.bmPlanes = 1;
        bm.bmBitsPixel = 24;
        bm.bmBits = data.data();
        EXPECT_EQ(AppendBand(&x, bm), kBandWritten);
        EXPECT_EQ(AppendBand(&x, bm), kBandWritten);
        // The unary plus makes a temporary copy, so the macro binds its reference to that and not
        // to the structure's field.
        EXPECT_EQ(+x.dwTotalBytes, 2 * n);
        EXPECT_EQ(+x.sHeight, 2 * c.height);
        // The field is a signed 16-bit value, so a row of 65535 bytes is stored as -1 and one of
        // 65532 as -4.
        EXPECT_EQ(+x.sWidthBytes, static_cast<SHORT>(c.widthBytes));
        EXPECT_EQ(+x.bBmpProps, 1);
        _lclose(x.hDIBFile);
        std::vector<uint8_t> file = testfiles::ReadBytes(x.szDIBFile);
        std::vector<uint8_t> expect = data;
        expect.insert(expect.end(), data.begin(), data.end());
        EXPECT_EQ(file, expect);
    }
}

// The observer gets no context argument, so it leaves the sizes here. The test clears the list
// before each case.
std::vector<WORD> gWrites;
void RecordWrite(HFILE, WORD n) { gWrites.push_back(n); }

TEST(PageFile, BandsGoOutInPiecesThatNeverReachTheErrorValue) {
    // A band goes out in pieces of at most 65534 bytes, because 65535 is -1 in 16 bits. The first
    // piece below 65534 ends the band, so an exact multiple ends with an empty piece: 65534 x 2
    // gives 65534, 65534, 0, while 65535 x 3 = 196605 leaves 3.
    struct Case {
        WORD widthBytes, height;
        std::vector<WORD> pieces;
    } cases[] = {{32767, 2, {65534, 0}},
                 {65535, 1, {65534, 1}},
                 {65534, 2, {65534, 65534, 0}},
                 {100, 3, {300}},
                 {65535, 3, {65534, 65534, 65534, 3}}};
    const std::string dir = testfiles::TempDir("pagefile");
    for (const Case& c : cases) {
        SCOPED_TRACE(uint32_t{c.widthBytes} * c.height);
        EXTPDEV x{};
        std::snprintf(x.szDIBFile, sizeof x.szDIBFile, "%spieces.bmp", dir.c_str());
        ASSERT_NE(OpenPageFile(&x), HFILE_ERROR);
        std::vector<uint8_t> data(size_t{c.widthBytes} * c.height, 0x5A);
        BITMAP bm{};
        bm.bmWidth = 1;
        bm.bmHeight = c.height;
        bm.bmWidthBytes = c.widthBytes;
        bm.bmBits = data.data();
        gWrites.clear();
        SetWriteObserver(RecordWrite);
        EXPECT_EQ(AppendBand(&x, bm), kBandWritten);
        // Removed again so that writes in later tests are not recorded. The check above is an
        // EXPECT, which does not return early, so this line is reached even when it fails.
        SetWriteObserver(nullptr);
        EXPECT_EQ(gWrites, c.pieces);
        _lclose(x.hDIBFile);
        EXPECT_EQ(testfiles::ReadBytes(x.szDIBFile).size(), data.size());
    }
}

TEST(PageFile, PagesBeyondTheSixteenBitSizesAreRefusedBeforeWriting) {
    // Width and accumulated height must each fit a signed 16-bit field: 32766 + 1 rows pass, while
    // 32767 + 1 and 32760 + 8 both come to 32768 and are refused.
    struct Case {
        SHORT rowsSoFar;
        WORD width, height;
        bool ok;
    } cases[] = {{0, 32767, 1, true},  {0, 32768, 1, false},  {32766, 1, 1, true},
                 {32767, 1, 1, false}, {32760, 10, 8, false}, {0, 10, 32767, true}};
    const std::string dir = testfiles::TempDir("pagefile");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rowsSoFar << " + " << c.height << " rows of " << c.width);
        EXTPDEV x{};
        std::snprintf(x.szDIBFile, sizeof x.szDIBFile, "%sbig.bmp", dir.c_str());
        ASSERT_NE(OpenPageFile(&x), HFILE_ERROR);
        // Poses as a page that already has bands, without writing thousands of rows.
        if (c.rowsSoFar) {
            x.bBmpProps = 1;
            x.sWidth = static_cast<SHORT>(c.width);
            x.sHeight = c.rowsSoFar;
        }
        std::vector<uint8_t> row(4);
        BITMAP bm{};
        bm.bmWidth = c.width;
        bm.bmHeight = c.height;
        bm.bmWidthBytes = 0;  // no data: only the sizes are at stake
        bm.bmBits = row.data();
        EXPECT_EQ(AppendBand(&x, bm), c.ok ? kBandWritten : kBandPageTooLarge);
        if (!c.ok) {
            // A refused band must not be counted.
            EXPECT_EQ(+x.sHeight, c.rowsSoFar);
        }
        _lclose(x.hDIBFile);
    }
}

TEST(PageFile, CreationTruncatesAndNeverFollowsALink) {
    const std::string dir = testfiles::TempDir("pagefile");
    const std::string target = dir + "precious";
    { std::ofstream(target) << "keep me"; }
    const std::string link = dir + "f_1.bmp";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXTPDEV x{};
    std::snprintf(x.szDIBFile, sizeof x.szDIBFile, "%s", link.c_str());
    EXPECT_EQ(OpenPageFile(&x), HFILE_ERROR);
    EXPECT_NE(+x.of.nErrCode, 0);
    EXPECT_EQ(testfiles::ReadBytes(target).size(), 7u);

    const std::string fifo = dir + "f_2.bmp";
    // Nothing reads this FIFO, so an ordinary blocking open for writing would hang the test here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::snprintf(x.szDIBFile, sizeof x.szDIBFile, "%s", fifo.c_str());
    EXPECT_EQ(OpenPageFile(&x), HFILE_ERROR);

    const std::string old = dir + "f_3.bmp";
    { std::ofstream(old) << std::string(1000, 'x'); }
    std::vector<uint8_t> rows(RowBytes(4) * 2, 0x11);
    std::string error;
    ASSERT_TRUE(WritePageFile(old, 4, 2, rows.data(), 1, &error)) << error;
    // The new page has 24 bytes of rows, so 54 bytes shows that nothing of the old 1000 remains.
    EXPECT_EQ(testfiles::ReadBytes(old).size(), 54u);
}

TEST(PageFile, NamesAreBoundedByTheirBuffer) {
    // "Temporary/f_", a one-digit page and ".bmp" take 17 characters. With a folder of 110 that is
    // 127, which leaves room for the terminator in 128 bytes; one more folder character or page
    // digit does not fit.
    struct Case {
        size_t folderLength;
        int page;
        bool fits;
    } cases[] = {{110, 1, true}, {111, 1, false}, {109, 12, true}, {110, 12, false}, {0, 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.folderLength << " " << c.page);
        std::string folder(c.folderLength, 'a');
        if (!folder.empty()) folder.back() = '/';
        char buf[128];
        // Filled with non-zero bytes so that the terminator, or the empty string after a refusal,
        // must come from the call itself.
        std::memset(buf, 'z', sizeof buf);
        EXPECT_EQ(FormatPageFileName(buf, sizeof buf, folder.c_str(), c.page), c.fits);
        if (c.fits) {
            EXPECT_EQ(std::string(buf), folder + "Temporary/f_" + std::to_string(c.page) + ".bmp");
        } else {
            EXPECT_EQ(buf[0], '\0');
        }
    }
}

}  // namespace
