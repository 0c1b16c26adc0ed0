#include "PrinterDesc.h"

#include "paperlark/PageLimits.h"

namespace {

constexpr PaperSize Paper(const char* name, int16_t id, int16_t x, int16_t y) {
    return PaperSize{name, id, x, y, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

}  // namespace

constexpr PrinterDescription kPrinterDescription = {
    {{1, "Paperlark Driver"}, {257, "%d dots per inch"}},
    0x7F00,
    0x032E,
    300,
    300,
    {
        1,       // model name: string 1
        0x0041,  // fGeneral
        0x2000,  // fText: raster fonts
        0x2000,  // fLText
        0x069B,  // fRaster: bit blocks, banding, 64 KB bitmaps, GDI 2.0, DIBs, DIB to device, big fonts
        0,      0,    0,    0,
        0,     // left margin
        5000,  // maximum physical width
        5000,   5000, 1500, 1500,
        1,   // default font
        0,   // no look-ahead
        -1,  // no limit of fonts per page
        0,   // no cartridge slots
        1,      1,    1,    1,
        1,          // resolution
        1,      9,  // paper sizes
        1,          // paper source
        1,          // text quality
        1,          // colour
    },
    {257, 3, 3, 0, 0x0140, 1, 1, 1},
    {
        Paper("A4", 9, 2481, 3507),
        Paper("Letter", 1, 2550, 3300),
        Paper("Legal", 5, 2550, 4200),
        Paper("Executive", 7, 2175, 3150),
        Paper("Envelope #10", 20, 1239, 2850),
        Paper("Envelope DL", 27, 1299, 2598),
        Paper("Envelope C5", 28, 1914, 2706),
        Paper("Envelope C3", 29, 3828, 5409),
        Paper("User Defined", 256, 0, 0),
    },
    1,
    1,
    1,
    0,
    0,
    1,
    24,
    {"Roman 10cpi", true, 10, 720, 720, 100, 72, 72, 400, 32, 255},
};

namespace {

// The print host and the converter's page loader refuse pages beyond one
// shared limit: this description's largest named paper or its largest
// user-defined page (rounded up to whole dots), whichever is larger, side for
// side. A paper or maximum added or changed here must move that limit with it.
constexpr uint32_t Larger(uint32_t a, uint32_t b) { return a > b ? a : b; }
constexpr uint32_t Smaller(uint32_t a, uint32_t b) { return a < b ? a : b; }

constexpr bool LargestPageIsThePageLimit(const PrinterDescription& d) {
    const int perDotX = d.resolution.textScaleX << d.resolution.graphicsScale;
    const int perDotY = d.resolution.textScaleY << d.resolution.graphicsScale;
    uint32_t shortest = 0, longest = 0;
    for (const PaperSize& p : d.papers) {
        const uint32_t x = static_cast<uint32_t>(p.masterX / perDotX), y = static_cast<uint32_t>(p.masterY / perDotY);
        shortest = Larger(shortest, Smaller(x, y));
        longest = Larger(longest, Larger(x, y));
    }
    const uint32_t userX = static_cast<uint32_t>((d.model.maxPageX + perDotX - 1) / perDotX);
    const uint32_t userY = static_cast<uint32_t>((d.model.maxPageY + perDotY - 1) / perDotY);
    shortest = Larger(shortest, Smaller(userX, userY));
    longest = Larger(longest, Larger(userX, userY));
    return shortest == kLargestPageShortSide && longest == kLargestPageLongSide;
}
static_assert(LargestPageIsThePageLimit(kPrinterDescription));

}  // namespace
