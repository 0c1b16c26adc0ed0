/*
 * Reads binary PPM pages that follow one another on a descriptor and presents each as a CUPS page
 * header followed by rows of RGB bytes. The constructor peeks at the magic, NextPage parses and
 * checks one header, and ReadRows then hands out that page's pixels. Headers go byte by byte
 * through a buffer, while pixels take what is left in it and then come straight from the
 * descriptor. Both paths share the buffer positions and the end and error marks, so a page's rows
 * must be read in full before NextPage is called again.
 */
#include "unidrv/Raster.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr size_t kBufferBytes = 1 << 16;
// Header fields are a few digits; anything longer is not Ghostscript's.
constexpr int kMaxDigits = 9;
constexpr uint32_t kDotsPerInch = 100;

bool Blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The header libcups would give a page of these pixels as the host asks
// Ghostscript for it: 8-bit chunked RGB at 100 dpi.
void DescribePage(uint32_t width, uint32_t height, cups_page_header2_t* h) {
    std::memset(h, 0, sizeof *h);
    h->cupsWidth = width;
    h->cupsHeight = height;
    h->cupsBitsPerColor = 8;
    h->cupsBitsPerPixel = 24;
    h->cupsBytesPerLine = width * 3;
    h->cupsColorOrder = CUPS_ORDER_CHUNKED;
    h->cupsColorSpace = CUPS_CSPACE_RGB;
    h->HWResolution[0] = h->HWResolution[1] = kDotsPerInch;
    // Points are 1/72 inch: 850 dots at 100 dpi give 612. The whole-number size below rounds to
    // the nearest, so 827 dots, or 595.44 points, become 595.
    h->cupsPageSize[0] = static_cast<float>(width) * 72.0f / kDotsPerInch;
    h->cupsPageSize[1] = static_cast<float>(height) * 72.0f / kDotsPerInch;
    h->PageSize[0] = static_cast<unsigned>(h->cupsPageSize[0] + 0.5f);
    h->PageSize[1] = static_cast<unsigned>(h->cupsPageSize[1] + 0.5f);
}

}  // namespace

TPixmapReader::TPixmapReader(int fd) : fd_(fd), buffer_(kBufferBytes) {
    // The first two bytes tell the stream; they stay to be read as the first
    // page's header.
    keep_ = true;
    const int p = Byte();
    const int six = p >= 0 ? Byte() : -1;
    keep_ = false;
    opened_ = p == 'P' && six == '6';
    at_ = 0;
    bytes_ = 0;
}

// Gives the next byte, or -1 at the end of the stream or on a read error; both are remembered, so
// no further read is tried.
int TPixmapReader::Byte() {
    if (at_ == end_) {
        if (eof_ || error_) return -1;
        // The constructor's look at the magic must not lose what it read.
        if (!keep_) at_ = end_ = 0;
        for (;;) {
            // Appends at end_: while keep_ is set, a pipe that delivers P and 6 in separate reads
            // still leaves both in the buffer.
            const ssize_t n = read(fd_, buffer_.data() + end_, buffer_.size() - end_);
            if (n > 0) {
                end_ += static_cast<size_t>(n);
                break;
            }
            if (n == 0) {
                eof_ = true;
                return -1;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd pf{fd_, POLLIN, 0};
                poll(&pf, 1, -1);
                continue;
            }
            error_ = errno;
            return -1;
        }
    }
    ++bytes_;
    return buffer_[at_++];
}

// Drains what header parsing read ahead before touching the descriptor, else the page's first
// pixels would be lost. On false, the target may be partly filled.
bool TPixmapReader::Read(uint8_t* into, size_t length) {
    const size_t kept = std::min(length, end_ - at_);
    std::memcpy(into, buffer_.data() + at_, kept);
    at_ += kept;
    bytes_ += kept;
    size_t have = kept;
    if (at_ == end_) at_ = end_ = 0;
    while (have < length) {
        if (eof_ || error_) return false;
        const ssize_t n = read(fd_, into + have, length - have);
        if (n > 0) {
            have += static_cast<size_t>(n);
            bytes_ += static_cast<uint64_t>(n);
        } else if (n == 0) {
            eof_ = true;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd pf{fd_, POLLIN, 0};
            poll(&pf, 1, -1);
        } else if (errno != EINTR) {
            error_ = errno;
        }
    }
    return true;
}

// A decimal header field after blanks and "#" comments, and the one blank
// that ends it.
bool TPixmapReader::Number(uint32_t* value) {
    int c = Byte();
    for (;;) {
        if (c == '#') {
            while (c >= 0 && c != '\n' && c != '\r') c = Byte();
        } else if (!Blank(c)) {
            break;
        }
        c = Byte();
    }
    uint64_t v = 0;
    int digits = 0;
    for (; c >= '0' && c <= '9'; c = Byte()) {
        // Nine digits stay below 2^32, so the narrowing cast below loses nothing.
        if (++digits > kMaxDigits) return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    *value = static_cast<uint32_t>(v);
    // The ending blank is already consumed, so after the last field the next byte is the first
    // pixel, whatever its value.
    return digits > 0 && Blank(c);
}

bool TPixmapReader::NextPage(cups_page_header2_t* h) {
    cleanEnd_ = false;
    refusal_.clear();
    if (!opened_) return false;
    const uint64_t before = bytes_;
    const int p = Byte();
    if (p < 0) {
        // The stream may end only before a header's first byte; a read error there is no clean
        // end.
        cleanEnd_ = eof_ && error_ == 0 && bytes_ == before;
        if (!cleanEnd_) refusal_ = "the stream ends inside the page header";
        return false;
    }
    uint32_t width = 0, height = 0, maxValue = 0;
    if (p != 'P' || Byte() != '6' || !Number(&width) || !Number(&height) || !Number(&maxValue)) {
        refusal_ =
            eof_ ? "the stream ends inside the page header" : "Ghostscript's page header is not one of 8-bit RGB";
        return false;
    }
    if (maxValue != 255) {
        refusal_ = std::to_string(maxValue + 1) + " levels per colour, not 256";
        return false;
    }
    // Sized only once the header is checked, as a raster page is.
    DescribePage(width, height, h);
    std::string why;
    if (!CheckRasterHeader(*h, 1, &why)) {
        refusal_ = std::to_string(width) + " x " + std::to_string(height) + " pixels is outside 1..32767";
        return false;
    }
    rowBytes_ = uint64_t{width} * 3;
    rowsLeft_ = height;
    return true;
}

bool TPixmapReader::ReadRows(uint8_t* rgb, uint32_t rows) {
    // Reading past the page's last row would swallow the next page's header.
    if (rows > rowsLeft_) return false;
    rowsLeft_ -= rows;
    return Read(rgb, rowBytes_ * rows);
}
