// The page bitmap file, writer's side: the driver's own code, also used by
// other modules' tests to make page files exactly as the driver does.
//
// A page file is a BMP whose pixel rows (top row first, as the bands hold
// them) are written from offset 0, after which the 54 bytes of file and info
// header are written at offset 0 over the first 54 data bytes. The converter
// undoes this when it reads the file back; the two sides are one format.
//
//   FormatPageFileName(buf, size, folder, page)
//       "<folder>Temporary/f_<page>.bmp" into buf; false (buf untouched past
//       its first byte) when it doesn't fit in size bytes with the NUL.
//   OpenPageFile(x)       creates/truncates x->szDIBFile (O_NOFOLLOW,
//                         O_CLOEXEC, mode 0600) into x->hDIBFile, x->of;
//                         returns the handle or HFILE_ERROR.
//   AppendBand(x, bm)     one band: the page's first band (x->bBmpProps 0)
//                         records sWidth, sWidthBytes, cBPP, cPlanes and
//                         zeroes sHeight; appends bmWidthBytes x bmHeight
//                         bytes from bm.bmBits in pieces of at most 65534
//                         bytes; adds to dwTotalBytes and sHeight. Returns
//                         kBandWritten, or why the band was not written in
//                         full (a page too large for the 16-bit sizes is
//                         refused before anything is written).
//   WriteDibHdr(x)        sets wHdrSize to 54, writes the 14 + 40 header bytes
//                         at offset 0; returns the bytes written (54).
//   BuildDibHeader(x, out) the 54 header bytes WriteDibHdr would write.
//   WritePageFile(path, width, height, rows, bandHeight, error)
//       a whole page: rows holds height rows top first, each of
//       RowBytes(width) bytes (B,G,R per pixel, padded to 4 bytes); bands of
//       bandHeight rows are appended as the driver receives them, then the
//       headers. false with a message in *error on failure.
#pragma once

#include "paperlark/ExtPDev.h"

#include <cstdint>
#include <string>

enum BandResult {
    kBandWritten = 0,
    kBandWriteFailed,   // a write to the page file failed or was short
    kBandPageTooLarge,  // rows or columns beyond 32767, or data beyond 4 GB
};

bool FormatPageFileName(char* buf, size_t size, const char* folder, int page);
HFILE OpenPageFile(EXTPDEV* x);
BandResult AppendBand(EXTPDEV* x, const BITMAP& bm);
WORD WriteDibHdr(EXTPDEV* x);
void BuildDibHeader(const EXTPDEV* x, uint8_t out[54]);

inline uint32_t RowBytes(uint32_t width) { return (width * 3u + 3u) & ~3u; }

bool WritePageFile(const std::string& path, int width, int height, const uint8_t* rows, int bandHeight,
                   std::string* error);

// The largest piece one _lwrite takes: 0xFFFF is its error value.
constexpr uint32_t kWritePiece = 65534;
constexpr WORD kDibHeaderSize = 54;
