#include "Raster.h"

TRasterReader::TRasterReader(int fd) : raster_(cupsRasterOpen(fd, CUPS_RASTER_READ)) {}

TRasterReader::~TRasterReader() {
  if (raster_) cupsRasterClose(raster_);
}

bool TRasterReader::NextPage(cups_page_header2_t* h) {
  if (!raster_ || !cupsRasterReadHeader2(raster_, h)) return false;
  rowBytes_ = h->cupsBytesPerLine;
  return true;
}

bool TRasterReader::ReadRows(uint8_t* rgb, uint32_t rows) {
  const uint64_t want = uint64_t{rowBytes_} * rows;
  if (!raster_ || want > 0xFFFFFFFFu) return false;
  return want == 0 || cupsRasterReadPixels(raster_, rgb, static_cast<unsigned>(want)) == want;
}

bool CheckRasterHeader(const cups_page_header2_t& h, int page, std::string* why) {
  auto fail = [&](const std::string& what) {
    if (why) *why = "raster page " + std::to_string(page) + ": " + what;
    return false;
  };
  if (h.cupsBitsPerColor != 8) return fail(std::to_string(h.cupsBitsPerColor) + " bits per colour, not 8");
  if (h.cupsBitsPerPixel != 24) return fail(std::to_string(h.cupsBitsPerPixel) + " bits per pixel, not 24");
  if (h.cupsColorOrder != CUPS_ORDER_CHUNKED) return fail("colours not chunked");
  if (h.cupsColorSpace != CUPS_CSPACE_RGB && h.cupsColorSpace != CUPS_CSPACE_SRGB)
    return fail("colour space " + std::to_string(h.cupsColorSpace) + " is not RGB");
  if (h.cupsWidth < 1 || h.cupsWidth > 32767 || h.cupsHeight < 1 || h.cupsHeight > 32767)
    return fail(std::to_string(h.cupsWidth) + " x " + std::to_string(h.cupsHeight) +
                " pixels is outside 1..32767");
  if (uint64_t{h.cupsBytesPerLine} != uint64_t{h.cupsWidth} * 3)
    return fail(std::to_string(h.cupsBytesPerLine) + " bytes per line for " + std::to_string(h.cupsWidth) +
                " pixels");
  if (h.HWResolution[0] != 100 || h.HWResolution[1] != 100)
    return fail(std::to_string(h.HWResolution[0]) + " x " + std::to_string(h.HWResolution[1]) +
                " dpi; the printer prints at 100 dpi");
  return true;
}
