#include "unidrv/Raster.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr size_t kPendingBytes = 1 << 16;
// libcups asks for a whole buffer of its own (64 KB or more) only to refill
// the buffer it decompresses from; every other read is exactly what it needs.
constexpr size_t kLibcupsRefill = 1 << 16;

bool Uncompressed(const unsigned char sync[4]) {
    // "RaSt" and "RaS3", either byte order: rows as they are, read straight
    // into their destination.
    static const char* const kPlain[] = {"RaSt", "tSaR", "RaS3", "3SaR"};
    for (const char* s : kPlain)
        if (std::memcmp(sync, s, 4) == 0) return true;
    return false;
}

// The raw integer the stream holds for an enumerated field: a value outside
// the enum's range must never be loaded as that enum.
template <typename E>
uint32_t RawValue(const E& field) {
    static_assert(sizeof(E) == sizeof(uint32_t));
    uint32_t v;
    std::memcpy(&v, &field, sizeof v);
    return v;
}

}  // namespace

TRasterReader::TRasterReader(int fd) : fd_(fd) {
    raster_ = cupsRasterOpenIO(Read, this, CUPS_RASTER_READ);
    if (raster_) compressed_ = !Uncompressed(sync_);
}

TRasterReader::~TRasterReader() {
    if (raster_) cupsRasterClose(raster_);
}

ssize_t TRasterReader::Read(void* context, unsigned char* buffer, size_t length) {
    return static_cast<TRasterReader*>(context)->Fill(buffer, length);
}

ssize_t TRasterReader::Fill(unsigned char* buffer, size_t length) {
    if (length == 0) return 0;
    // A compressed stream's reader keeps what it read ahead in a buffer we
    // cannot see: handing it one byte per refill keeps that buffer empty, so
    // that the bytes handed over are the bytes consumed, and a header refused
    // at the end of the input is known to have had no bytes at all.
    if (compressed_ && length >= kLibcupsRefill) length = 1;
    if (pendingAt_ == pendingEnd_) {
        if (eof_ || error_) return eof_ ? 0 : -1;
        const bool direct = length >= kPendingBytes;
        if (!direct && pending_.size() < kPendingBytes) pending_.resize(kPendingBytes);
        unsigned char* into = direct ? buffer : pending_.data();
        const size_t want = direct ? length : pending_.size();
        ssize_t n;
        for (;;) {
            n = read(fd_, into, want);
            if (n >= 0) break;
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd p{fd_, POLLIN, 0};
                poll(&p, 1, -1);
                continue;
            }
            error_ = errno;
            return -1;
        }
        if (n == 0) {
            eof_ = true;
            return 0;
        }
        if (direct) {
            if (bytes_ < 4) std::memcpy(sync_ + bytes_, buffer, std::min<size_t>(4 - bytes_, static_cast<size_t>(n)));
            bytes_ += static_cast<uint64_t>(n);
            return n;
        }
        pendingAt_ = 0;
        pendingEnd_ = static_cast<size_t>(n);
    }
    const size_t n = std::min(length, pendingEnd_ - pendingAt_);
    std::memcpy(buffer, pending_.data() + pendingAt_, n);
    pendingAt_ += n;
    if (bytes_ < 4) std::memcpy(sync_ + bytes_, buffer, std::min<size_t>(4 - bytes_, n));
    bytes_ += n;
    return static_cast<ssize_t>(n);
}

bool TRasterReader::NextPage(cups_page_header2_t* h) {
    cleanEnd_ = false;
    if (!raster_) return false;
    const uint64_t before = bytes_;
    if (cupsRasterReadHeader2(raster_, h)) {
        rowBytes_ = h->cupsBytesPerLine;
        return true;
    }
    // libcups says no alike at the end of the stream and for a header it
    // refuses, whole or cut short: only nothing more at all is the end.
    cleanEnd_ = eof_ && error_ == 0 && bytes_ == before;
    return false;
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
    if (RawValue(h.cupsColorOrder) != CUPS_ORDER_CHUNKED) return fail("colours not chunked");
    const uint32_t space = RawValue(h.cupsColorSpace);
    if (space != CUPS_CSPACE_RGB && space != CUPS_CSPACE_SRGB)
        return fail("colour space " + std::to_string(space) + " is not RGB");
    if (h.cupsWidth < 1 || h.cupsWidth > 32767 || h.cupsHeight < 1 || h.cupsHeight > 32767)
        return fail(std::to_string(h.cupsWidth) + " x " + std::to_string(h.cupsHeight) + " pixels is outside 1..32767");
    if (uint64_t{h.cupsBytesPerLine} != uint64_t{h.cupsWidth} * 3)
        return fail(std::to_string(h.cupsBytesPerLine) + " bytes per line for " + std::to_string(h.cupsWidth) +
                    " pixels");
    if (h.HWResolution[0] != 100 || h.HWResolution[1] != 100)
        return fail(std::to_string(h.HWResolution[0]) + " x " + std::to_string(h.HWResolution[1]) +
                    " dpi; the printer prints at 100 dpi");
    // The page size picks the paper and is turned into whole points: a value
    // no unsigned integer holds would make that conversion undefined.
    for (float side : h.cupsPageSize)
        if (!std::isfinite(side) || side < 0 || side > kMaxPagePoints)
            return fail("a page size of " + std::to_string(h.cupsPageSize[0]) + " x " +
                        std::to_string(h.cupsPageSize[1]) + " points is outside 0.." +
                        std::to_string(static_cast<int>(kMaxPagePoints)));
    return true;
}
