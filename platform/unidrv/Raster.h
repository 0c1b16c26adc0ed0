// CUPS raster input for the print host: the stream is outside input, so each
// page header is checked before anything is sized from it.
//
//   CheckRasterHeader(h, page, why)  true when h describes a page this
//       printer takes: 8 bits per colour, 24 per pixel, chunked RGB, 100 dpi,
//       sides 1..32767, cupsBytesPerLine = 3 x cupsWidth, a page size in
//       points that is a number in 0..kMaxPagePoints; else false with the
//       reason in *why. The enumerated fields are compared as the integers
//       the stream holds, never loaded as enums.
//   TRasterReader  pages and rows of one stream (libcups underneath, reading
//       through the reader's own callback so that the end of the stream is
//       told apart from a header libcups refuses).
#pragma once

#include <cups/raster.h>

#include <cstdint>
#include <string>
#include <vector>

// Far beyond any paper, well inside what an unsigned integer holds.
constexpr float kMaxPagePoints = 100000.0f;

bool CheckRasterHeader(const cups_page_header2_t& h, int page, std::string* why);

class TRasterReader {
public:
    explicit TRasterReader(int fd);
    ~TRasterReader();
    TRasterReader(const TRasterReader&) = delete;
    TRasterReader& operator=(const TRasterReader&) = delete;

    // False when the stream does not start as CUPS raster.
    bool Opened() const { return raster_ != nullptr; }
    // The next page's header; false at the end of the stream or when libcups
    // refuses the header (EndedCleanly tells which).
    bool NextPage(cups_page_header2_t* h);
    // rows whole rows of the current page into rgb.
    bool ReadRows(uint8_t* rgb, uint32_t rows);

    // After NextPage returned false: true when the stream simply ended there,
    // at a page boundary, with not one byte of a further header.
    bool EndedCleanly() const { return cleanEnd_; }
    // The stream's writer is done: a read has met the end of the input.
    bool AtEnd() const { return eof_; }
    uint64_t BytesRead() const { return bytes_; }
    // errno of a failed read, else 0.
    int ReadError() const { return error_; }

private:
    static ssize_t Read(void* context, unsigned char* buffer, size_t length);
    ssize_t Fill(unsigned char* buffer, size_t length);

    int fd_;
    cups_raster_t* raster_ = nullptr;
    uint32_t rowBytes_ = 0;
    bool compressed_ = false;
    bool eof_ = false;
    bool cleanEnd_ = false;
    int error_ = 0;
    uint64_t bytes_ = 0;
    unsigned char sync_[4] = {};
    // Bytes read from fd_ and not yet handed to libcups.
    std::vector<unsigned char> pending_;
    size_t pendingAt_ = 0, pendingEnd_ = 0;
};
