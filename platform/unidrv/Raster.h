// CUPS raster input for the print host: the stream is outside input, so each
// page header is checked before anything is sized from it.
//
//   CheckRasterHeader(h, page, why)  true when h describes a page this
//       printer takes: 8 bits per colour, 24 per pixel, chunked RGB, 100 dpi,
//       sides 1..32767, cupsBytesPerLine = 3 x cupsWidth; else false with the
//       reason in *why.
//   TRasterReader  pages and rows of one stream (libcups underneath).
#pragma once

#include <cups/raster.h>

#include <cstdint>
#include <string>

bool CheckRasterHeader(const cups_page_header2_t& h, int page, std::string* why);

class TRasterReader {
public:
  explicit TRasterReader(int fd);
  ~TRasterReader();
  TRasterReader(const TRasterReader&) = delete;
  TRasterReader& operator=(const TRasterReader&) = delete;

  // False when the stream does not start as CUPS raster.
  bool Opened() const { return raster_ != nullptr; }
  // The next page's header; false at the end of the stream.
  bool NextPage(cups_page_header2_t* h);
  // rows whole rows of the current page into rgb.
  bool ReadRows(uint8_t* rgb, uint32_t rows);

private:
  cups_raster_t* raster_;
  uint32_t rowBytes_ = 0;
};
