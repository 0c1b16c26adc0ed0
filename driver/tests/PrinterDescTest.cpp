/*
 * Pins the constant printer description to literal values: strings, identifiers, resolution and
 * colour depth, then the paper table in its exact order. Paper sizes are checked as dots returned
 * by PaperDotsX and PaperDotsY, so 850 by 1100 dots at 100 dots per inch is 8.5 by 11 inches.
 */
#include "PrinterDesc.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {

TEST(PrinterDescription, PaperSizesAtOneHundredDotsPerInch) {
    const PrinterDescription& d = kPrinterDescription;
    EXPECT_EQ(DescriptionDpi(d), 100);
    EXPECT_STREQ(d.strings[0].text, "Paperlark Driver");
    EXPECT_EQ(d.strings[1].id, 257);
    EXPECT_STREQ(d.strings[1].text, "%d dots per inch");
    EXPECT_EQ(d.magic, 0x7F00);
    EXPECT_EQ(d.version, 0x032E);
    EXPECT_EQ(d.model.fRaster, 0x069B);
    EXPECT_EQ(d.resolution.dumpFlags, 0x0140);
    EXPECT_EQ(d.colorBitsPerPixel, 24);
    struct Case {
        int16_t id;
        int w, h;
    } cases[] = {{9, 827, 1169}, {1, 850, 1100}, {5, 850, 1400},   {7, 725, 1050}, {20, 413, 950},
                 {27, 433, 866}, {28, 638, 902}, {29, 1276, 1803}, {256, 0, 0}};
    // This must be ASSERT, not EXPECT: the loop indexes both arrays by the length of cases and
    // would run past a shorter paper table.
    ASSERT_EQ(std::size(d.papers), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(d.papers[i].sizeId, cases[i].id);
        EXPECT_EQ(PaperDotsX(d, d.papers[i]), cases[i].w);
        EXPECT_EQ(PaperDotsY(d, d.papers[i]), cases[i].h);
    }
}

}  // namespace
