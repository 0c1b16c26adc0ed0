#include "Raster.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

cups_page_header2_t Good() {
  cups_page_header2_t h;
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
      {"wrapping line length",
       [](cups_page_header2_t& h) { h.cupsWidth = 0x55555556u, h.cupsBytesPerLine = 2; }, false},
      {"300 dpi", [](cups_page_header2_t& h) { h.HWResolution[0] = h.HWResolution[1] = 300; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cups_page_header2_t h = Good();
    c.change(h);
    std::string why;
    EXPECT_EQ(CheckRasterHeader(h, 2, &why), c.ok);
    if (!c.ok) {
      EXPECT_EQ(why.rfind("raster page 2: ", 0), 0u) << why;
    }
  }
}

}  // namespace
