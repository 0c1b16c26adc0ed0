/*
 * Writes a page's pixel rows band by band from offset 0, then lays the headers over the first 54
 * bytes. EXTPDEV carries the state between the calls: the open handle, the sizes taken from the
 * first band, and the running height and byte count that end up in the header. The calls therefore
 * run in the order open, append, header, close, as WritePageFile does for a page held in memory.
 */
#include "PageFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "vcl/ByteOrder.h"

using vcl::PutLE16;
using vcl::PutLE32;

bool FormatPageFileName(char* buf, size_t size, const char* folder, int page) {
    if (!buf || size == 0) return false;
    int n = std::snprintf(buf, size, "%sTemporary/f_%d.bmp", folder ? folder : "", page);
    // n leaves out the NUL, so n equal to size is already too long: a 19-character path needs a
    // size of 20.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        buf[0] = '\0';
        return false;
    }
    return true;
}

HFILE OpenPageFile(EXTPDEV* x) {
    x->hDIBFile = OpenFile(x->szDIBFile, &x->of, OF_CREATE | OF_WRITE);
    return x->hDIBFile;
}

BandResult AppendBand(EXTPDEV* x, const BITMAP& bm) {
    const uint32_t n = static_cast<uint32_t>(bm.bmWidthBytes) * bm.bmHeight;
    // sWidth and sHeight are 16-bit and signed: a page beyond 32767 would come
    // out with a negative size in its header, so it is refused before writing.
    const int32_t height = (x->bBmpProps ? x->sHeight : 0) + static_cast<int32_t>(bm.bmHeight);
    const uint64_t total = (x->bBmpProps ? uint64_t{x->dwTotalBytes} : 0) + n;
    if ((!x->bBmpProps && bm.bmWidth > 0x7FFF) || height > 0x7FFF || total > 0xFFFFFFFFu) return kBandPageTooLarge;

    if (!x->bBmpProps) {
        x->sHeight = 0;
        x->sWidth = static_cast<SHORT>(bm.bmWidth);
        x->sWidthBytes = static_cast<SHORT>(bm.bmWidthBytes);
        x->cBPP = bm.bmBitsPixel;
        x->cPlanes = bm.bmPlanes;
        x->bBmpProps = 1;
    }
    // Only added to, not reset here: it must be 0 when a page's first band arrives.
    x->dwTotalBytes += n;

    bool ok = true;
    const uint8_t* src = static_cast<const uint8_t*>(bm.bmBits);
    // The write stands before "&& ok", so later pieces are still tried after a failed one. 100000
    // bytes go out as 65534 and then 34466.
    for (uint32_t i = 0; i < n / kWritePiece; ++i, src += kWritePiece)
        ok = _lwrite(x->hDIBFile, src, static_cast<WORD>(kWritePiece)) == kWritePiece && ok;
    const WORD rest = static_cast<WORD>(n % kWritePiece);
    ok = _lwrite(x->hDIBFile, src, rest) == rest && ok;

    x->sHeight = static_cast<SHORT>(x->sHeight + bm.bmHeight);
    return ok ? kBandWritten : kBandWriteFailed;
}

void BuildDibHeader(const EXTPDEV* x, uint8_t out[54]) {
    std::memset(out, 0, 54);
    PutLE16(out + 0, 0x4D42);
    // Counts headers and data in full although they overlap in the file: 1000 data bytes give
    // 1054.
    PutLE32(out + 2, uint32_t{x->wHdrSize} + x->dwTotalBytes);
    PutLE32(out + 10, x->wHdrSize);
    PutLE32(out + 14, 40);
    PutLE32(out + 18, static_cast<uint32_t>(static_cast<int32_t>(x->sWidth)));
    PutLE32(out + 22, static_cast<uint32_t>(static_cast<int32_t>(x->sHeight)));
    PutLE16(out + 26, x->cPlanes);
    PutLE16(out + 28, x->cBPP);
}

// Call this after the last band: it leaves the file position just past the headers, where a
// further band would overwrite pixel rows. wHdrSize is set first because BuildDibHeader reads it.
WORD WriteDibHdr(EXTPDEV* x) {
    x->wHdrSize = kDibHeaderSize;
    uint8_t hdr[54];
    BuildDibHeader(x, hdr);
    if (_llseek(x->hDIBFile, 0, SEEK_SET) != 0) return 0;
    WORD written = 0;
    WORD r = _lwrite(x->hDIBFile, hdr, 14);
    if (r == 14) written = static_cast<WORD>(written + r);
    r = _lwrite(x->hDIBFile, hdr + 14, 40);
    if (r == 40) written = static_cast<WORD>(written + r);
    return written;
}

bool WritePageFile(const std::string& path, int width, int height, const uint8_t* rows, int bandHeight,
                   std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (width < 1 || width > 0x7FFF || height < 1 || height > 0x7FFF || bandHeight < 1)
        return fail("page size out of range");
    const uint32_t rowBytes = RowBytes(static_cast<uint32_t>(width));
    // The band's row length is a 16-bit field: 21844 pixels take 65532 bytes and pass, 21845 take
    // 65536 and are refused.
    if (rowBytes > 0xFFFF) return fail("page row too long for a band");
    EXTPDEV x{};
    if (std::snprintf(x.szDIBFile, sizeof x.szDIBFile, "%s", path.c_str()) >= static_cast<int>(sizeof x.szDIBFile))
        return fail("page file path too long: " + path);
    if (OpenPageFile(&x) == HFILE_ERROR) return fail("cannot create " + path + ": " + std::strerror(x.of.nErrCode));
    x.bFileOpen = 1;
    bool ok = true;
    for (int top = 0; top < height && ok; top += bandHeight) {
        BITMAP bm{};
        bm.bmWidth = static_cast<WORD>(width);
        // The last band takes what is left: 150 rows in bands of 64 go as 64, 64 and 22.
        bm.bmHeight = static_cast<WORD>(std::min(bandHeight, height - top));
        bm.bmWidthBytes = static_cast<WORD>(rowBytes);
        bm.bmPlanes = 1;
        bm.bmBitsPixel = 24;
        bm.bmBits = const_cast<uint8_t*>(rows + static_cast<size_t>(top) * rowBytes);
        ok = AppendBand(&x, bm) == kBandWritten;
    }
    ok = ok && WriteDibHdr(&x) == kDibHeaderSize;
    // Closed first and combined with ok second, so the handle is released after a failed write
    // too.
    ok = _lclose(x.hDIBFile) == 0 && ok;
    if (!ok) return fail("cannot write " + path);
    return true;
}
