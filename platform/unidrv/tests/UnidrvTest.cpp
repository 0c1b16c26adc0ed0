/*
 * Drives UNIDRV through its device calls and checks the bands it hands to the minidriver. A
 * synthetic page in memory serves as the source, read through a callback; a finished band reaches
 * RecordDump, which copies it into the global gDumps for the test to compare pixel by pixel. The
 * fixture enables a fresh device per test and clears gDumps. A page runs as band height,
 * UnidrvStartPage, then repeated NEXTBAND until an empty rectangle, an error or ABORTDOC ends it.
 */
#include "unidrv/Unidrv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace {

// UNIDRV reads its printer's description from the minidriver module, so the
// tests load the driver module as the print host does and hand its handle.
HMODULE16 DriverModule() {
    // Static, so the module is loaded once per test process and stays loaded; GetModuleHandle can
    // then find it by its module name.
    static void* module = dlopen(PAPERLARK_BINARY_DIR "/Paperlark/Driver/paperlrk.so", RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(module, nullptr) << dlerror();
    return GetModuleHandle("LARKBMP");
}

// Compare against bits, which is the band's own copy; bm.bmBits still points at the driver's
// memory.
struct Dumped {
    BITMAP bm;
    std::vector<uint8_t> bits;
};
std::vector<Dumped> gDumps;

// oBruteHdr is a byte offset from the start of the PDEVICE to the band's BITMAP, hence the char
// pointer arithmetic. Row padding is copied too.
SHORT RecordDump(PDEVICE* lpdv, POINT*, WORD) {
    const BITMAP* bm = reinterpret_cast<const BITMAP*>(reinterpret_cast<const char*>(lpdv) + lpdv->oBruteHdr);
    const auto* p = static_cast<const uint8_t*>(bm->bmBits);
    gDumps.push_back({*bm, std::vector<uint8_t>(p, p + size_t{bm->bmWidthBytes} * bm->bmHeight)});
    return 1;
}

struct MemorySource {
    uint32_t width, height;
    std::vector<uint8_t> rgb;
    uint32_t rowsRead = 0;
    uint32_t failAfter = UINT32_MAX;
};

// Delivers the requested rows entirely or not at all, and moves the cursor on success only. With
// failAfter 50 and 45 rows read, a request for 10 is refused, as 55 exceeds 50.
bool ReadMemory(void* context, uint8_t* out, uint32_t rows) {
    auto* s = static_cast<MemorySource*>(context);
    if (s->rowsRead + rows > s->failAfter || s->rowsRead + rows > s->height) return false;
    std::memcpy(out, s->rgb.data() + size_t{s->rowsRead} * s->width * 3, size_t{rows} * s->width * 3);
    s->rowsRead += rows;
    return true;
}

// The sum wraps at 256: x 40 in row 0 with c 0 gives 280, stored as 24.
uint8_t Sample(uint32_t x, uint32_t y, int c) { return static_cast<uint8_t>(x * 7 + y * 3 + c * 85); }

MemorySource MakeSource(uint32_t w, uint32_t h) {
    MemorySource s{w, h, std::vector<uint8_t>(size_t{w} * h * 3)};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) s.rgb[(size_t{y} * w + x) * 3 + c] = Sample(x, y, c);
    return s;
}

class Unidrv : public testing::Test {
protected:
    void SetUp() override {
        gDumps.clear();
        dv = UnidrvCreateDevice();
        CUSTOMDATA cd{kCustomDataSize, DriverModule(), RecordDump, nullptr};
        ASSERT_EQ(UniEnable(dv, 0, "Paperlark Driver", "LPT1:", nullptr, &cd), 1);
    }
    void TearDown() override {
        UniDisable(dv);
        UnidrvDestroyDevice(dv);
    }
    // The result keeps the address of m but copies its width and height, so m must stay in place
    // while the page is read, and a changed size needs a new PAGESOURCE.
    PAGESOURCE Source(MemorySource* m, uint32_t ptsW, uint32_t ptsH) {
        return PAGESOURCE{m->width, m->height, ptsW, ptsH, m, ReadMemory};
    }
    PDEVICE* dv = nullptr;
};

// A known paper size sets the page from the printer's description, whichever way round it lies;
// otherwise the page takes the source's size. A4 rendered 826 columns wide thus gets a page of
// 827, and its last column must come out white.
TEST_F(Unidrv, PagesArriveBandByBandAtThePrinterDescriptionsSize) {
    struct Case {
        const char* name;
        uint32_t srcW, srcH, ptsW, ptsH;
        WORD band;
        int pageW, pageH;
    } cases[] = {
        {"A4 as gs renders it", 826, 1169, 595, 842, 64, 827, 1169},
        {"Letter", 850, 1100, 612, 792, 100, 850, 1100},
        {"A4 landscape", 1169, 826, 842, 595, 500, 1169, 827},
        {"Envelope DL", 433, 866, 312, 624, 1000, 433, 866},
        {"no such paper", 300, 200, 216, 144, 7, 300, 200},
        {"no paper size given", 10, 5, 0, 0, 64, 10, 5},
        {"a row more than the paper", 827, 1170, 595, 842, 1169, 827, 1169},
        {"one row per band", 3, 4, 0, 0, 1, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gDumps.clear();
        MemorySource m = MakeSource(c.srcW, c.srcH);
        PAGESOURCE src = Source(&m, c.ptsW, c.ptsH);
        UnidrvSetBandHeight(dv, c.band);
        ASSERT_EQ(UnidrvStartPage(dv, &src), 0) << UnidrvLastError(dv);
        std::vector<RECT> rects;
        for (int guard = 0; guard < 10000; ++guard) {
            RECT r{1, 1, 1, 1};
            ASSERT_EQ(UniControl(dv, NEXTBAND, nullptr, &r), 1);
            rects.push_back(r);
            if (r.right <= r.left || r.bottom <= r.top) break;
        }
        // Rounded up: 1169 rows in bands of 64 make 19, the last with 17 rows. The closing empty
        // rectangle adds one to rects but no dump.
        const int bands = (c.pageH + c.band - 1) / c.band;
        ASSERT_EQ(rects.size(), size_t(bands + 1));
        ASSERT_EQ(gDumps.size(), size_t(bands));
        // Holds even for a source of 1170 rows on a page of 1169: the surplus row is read and
        // dropped.
        EXPECT_EQ(m.rowsRead, c.srcH);
        // Rows are padded to four bytes: 827 * 3 = 2481 becomes 2484, and the three extra bytes
        // must be zero.
        const uint32_t rowBytes = (c.pageW * 3 + 3) & ~3;
        int top = 0;
        for (int b = 0; b < bands; ++b) {
            const RECT& r = rects[b];
            const BITMAP& bm = gDumps[b].bm;
            EXPECT_EQ(r.left, 0);
            EXPECT_EQ(r.top, top);
            EXPECT_EQ(r.right, c.pageW);
            EXPECT_EQ(r.bottom, std::min(top + c.band, c.pageH));
            EXPECT_EQ(bm.bmWidth, c.pageW);
            EXPECT_EQ(bm.bmHeight, r.bottom - r.top);
            EXPECT_EQ(bm.bmWidthBytes, rowBytes);
            EXPECT_EQ(bm.bmBitsPixel, 24);
            EXPECT_EQ(bm.bmPlanes, 1);
            for (int row = 0; row < bm.bmHeight; ++row) {
                const uint32_t y = top + row;
                const uint8_t* p = gDumps[b].bits.data() + static_cast<size_t>(row) * rowBytes;
                for (uint32_t x = 0; x < uint32_t(c.pageW); ++x) {
                    const bool inside = x < c.srcW && y < c.srcH;
                    for (int k = 0; k < 3; ++k) {
                        // The source is RGB and the bitmap BGR, so byte k is channel 2 - k; beyond
                        // the source the page is white.
                        const uint8_t want = inside ? Sample(x, y, 2 - k) : 0xFF;
                        if (p[x * 3 + k] != want) {
                            ADD_FAILURE() << "pixel " << x << "," << y << " byte " << k;
                            return;
                        }
                    }
                }
                for (uint32_t i = c.pageW * 3; i < rowBytes; ++i) EXPECT_EQ(p[i], 0);
            }
            top = r.bottom;
        }
    }
}

TEST_F(Unidrv, AStreamErrorFailsTheBandAndNoEmptyRectangleFollows) {
    struct Case {
        uint32_t failAfter;
        uint32_t srcH;
    } cases[] = {{0, 100}, {50, 100}, {99, 100}, {100, 101}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failAfter);
        MemorySource m = MakeSource(20, c.srcH);
        m.failAfter = c.failAfter;
        PAGESOURCE src = Source(&m, 0, c.srcH == 101 ? 0 : 0);
        UnidrvSetBandHeight(dv, 10);
        if (c.srcH == 101) {
            // The paper (Letter, 1100 rows) ends before the source: the rest of the
            // source still has to be read, and fails.
            m = MakeSource(850, 1101);
            m.failAfter = 1100;
            src = Source(&m, 612, 792);
            UnidrvSetBandHeight(dv, 1100);
        }
        ASSERT_EQ(UnidrvStartPage(dv, &src), 0);
        SHORT last = 1;
        for (int guard = 0; guard < 1000 && last > 0; ++guard) {
            RECT r{};
            last = UniControl(dv, NEXTBAND, nullptr, &r);
            // An empty rectangle would announce a complete page; breaking here leaves last
            // positive, so the check below fails.
            if (last > 0 && (r.right <= r.left || r.bottom <= r.top)) break;
        }
        EXPECT_EQ(last, SP_ERROR);
        EXPECT_NE(std::string(UnidrvLastError(dv)), "");
    }
}

// Row length decides the widest page: 21844 * 3 = 65532 fits in 16 bits, while 21845 * 3 = 65535
// rounds up to 65536. The sources hold no pixels, so starting a page must not read any.
TEST_F(Unidrv, PagesBeyondWhatABandCanHoldAreRefused) {
    struct Case {
        uint32_t w, h;
        bool ok;
    } cases[] = {{0, 10, false},   {10, 0, false},    {32768, 1, false}, {1, 32768, false},
                 {21844, 1, true}, {21845, 1, false}, {1, 32767, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        MemorySource m{c.w, c.h, {}};
        PAGESOURCE src = Source(&m, 0, 0);
        EXPECT_EQ(UnidrvStartPage(dv, &src), c.ok ? 0 : -1);
    }
    RECT r{};
    // The last case left a page open; aborting it makes the NEXTBAND below arrive with no page.
    UniControl(dv, ABORTDOC, nullptr, nullptr);
    EXPECT_EQ(UniControl(dv, NEXTBAND, nullptr, &r), SP_ERROR);  // no page
}

// What the print host checks against the largest paper before it writes
// anything is the size UnidrvStartPage gives the page.
TEST_F(Unidrv, ThePaperForAPageIsTheSizeItIsRenderedAt) {
    struct Case {
        uint32_t srcW, srcH, ptsW, ptsH;
        int result;
        uint32_t w, h;
    } cases[] = {{826, 1169, 595, 842, 0, 827, 1169},
                 {1169, 826, 842, 595, 0, 1169, 827},
                 {300, 200, 216, 144, 0, 300, 200},
                 {21839, 32764, 15724, 23590, 0, 21839, 32764},
                 {0, 10, 0, 0, -1, 0, 0},
                 {32768, 10, 0, 0, -1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.srcW << "x" << c.srcH);
        MemorySource m{c.srcW, c.srcH, {}};
        PAGESOURCE src = Source(&m, c.ptsW, c.ptsH);
        uint32_t w = 0, h = 0;
        ASSERT_EQ(UnidrvPaperFor(DriverModule(), &src, &w, &h), c.result);
        if (c.result != 0) continue;
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        if (c.srcW * 3 > 0xFFFF) continue;
        ASSERT_EQ(UnidrvStartPage(dv, &src), 0);
        // The source has no pixels, so the test asks for the first rectangle alone, whose right
        // edge is the page width, and then aborts.
        RECT r{};
        ASSERT_EQ(UniControl(dv, NEXTBAND, nullptr, &r), 1);
        EXPECT_EQ(uint32_t(r.right), c.w);
        UniControl(dv, ABORTDOC, nullptr, nullptr);
    }
}

// The papers UNIDRV reports are the driver module's, in its order.
TEST(PrinterDescription, TheCapabilitiesAreTheModulesPapers) {
    const int16_t ids[] = {9, 1, 5, 7, 20, 27, 28, 29, 256};
    WORD got[9];
    // DC_PAPERS fills an array of 16-bit ids and returns their count, so got needs room for the
    // whole list.
    EXPECT_EQ(UniDeviceCapabilities("Paperlark Driver", "LPT1:", DC_PAPERS, reinterpret_cast<char*>(got), nullptr,
                                    DriverModule()),
              9u);
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(got[i], static_cast<WORD>(ids[i]));
}

}  // namespace
