// CUPS raster input for the print host: the stream is outside input, so each
// page header is checked before anything is sized from it.
//
//   CheckRasterHeader(h, page, why)  true when h describes a page this
//       printer takes: 8 bits per colour, 24 per pixel, chunked RGB, 100 dpi,
//       sides 1..32767, cupsBytesPerLine = 3 x cupsWidth, a page size in
//       points that is a number in 0..kMaxPagePoints; else false with the
//       reason in *why. The enumerated fields are compared as the integers
//       the stream holds, never loaded as enums.
//   TPageStream  pages and rows of one stream of rendered pages:
//   TRasterReader  a CUPS raster stream (libcups underneath, reading
//       through the reader's own callback so that the end of the stream is
//       told apart from a header libcups refuses);
//   TPixmapReader  Ghostscript's ppmraw output, pages of 8-bit RGB at 100
//       dpi, each header described as the CUPS raster header of such a page
//       (its size in points taken from its size in dots).
#pragma once

#include <cups/raster.h>

#include <cstdint>
#include <string>
#include <vector>

// Far beyond any paper, well inside what an unsigned integer holds.
constexpr float kMaxPagePoints = 100000.0f;

bool CheckRasterHeader(const cups_page_header2_t& h, int page, std::string* why);

class TPageStream {
public:
    virtual ~TPageStream() = default;
    // False when the stream does not start as a stream of this kind.
    virtual bool Opened() const = 0;
    // The next page's header; false at the end of the stream or when the
    // header is refused (EndedCleanly tells which).
    virtual bool NextPage(cups_page_header2_t* h) = 0;
    // rows whole rows of the current page into rgb.
    virtual bool ReadRows(uint8_t* rgb, uint32_t rows) = 0;
    // Why the last header was refused, when it was not the stream's end.
    virtual std::string Refusal() const = 0;

    // After NextPage returned false: true when the stream simply ended there,
    // at a page boundary, with not one byte of a further header.
    bool EndedCleanly() const { return cleanEnd_; }
    // The stream's writer is done: a read has met the end of the input.
    bool AtEnd() const { return eof_; }
    uint64_t BytesRead() const { return bytes_; }
    // errno of a failed read, else 0.
    int ReadError() const { return error_; }

protected:
    bool eof_ = false;
    bool cleanEnd_ = false;
    int error_ = 0;
    uint64_t bytes_ = 0;
};

class TRasterReader final : public TPageStream {
public:
    explicit TRasterReader(int fd);
    ~TRasterReader() override;
    TRasterReader(const TRasterReader&) = delete;
    TRasterReader& operator=(const TRasterReader&) = delete;

    bool Opened() const override { return raster_ != nullptr; }
    bool NextPage(cups_page_header2_t* h) override;
    bool ReadRows(uint8_t* rgb, uint32_t rows) override;
    std::string Refusal() const override { return "libcups refuses the page header"; }

private:
    static ssize_t Read(void* context, unsigned char* buffer, size_t length);
    ssize_t Fill(unsigned char* buffer, size_t length);

    int fd_;
    cups_raster_t* raster_ = nullptr;
    uint32_t rowBytes_ = 0;
    bool compressed_ = false;
    unsigned char sync_[4] = {};
    // Bytes read from fd_ and not yet handed to libcups.
    std::vector<unsigned char> pending_;
    size_t pendingAt_ = 0, pendingEnd_ = 0;
};

class TPixmapReader final : public TPageStream {
public:
    explicit TPixmapReader(int fd);
    TPixmapReader(const TPixmapReader&) = delete;
    TPixmapReader& operator=(const TPixmapReader&) = delete;

    bool Opened() const override { return opened_; }
    bool NextPage(cups_page_header2_t* h) override;
    bool ReadRows(uint8_t* rgb, uint32_t rows) override;
    std::string Refusal() const override { return refusal_; }

private:
    // The next byte, or -1 at the end of the stream or on an error.
    int Byte();
    bool Read(uint8_t* into, size_t length);
    bool Number(uint32_t* value);

    int fd_;
    bool opened_ = false;
    bool keep_ = false;
    uint64_t rowBytes_ = 0, rowsLeft_ = 0;
    std::string refusal_;
    std::vector<uint8_t> buffer_;
    size_t at_ = 0, end_ = 0;
};
