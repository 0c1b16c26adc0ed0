// Rows and packed pixels of device-independent bitmaps: the one place that
// knows how 1- and 4-bit indices sit in a byte and how long a row is.
#pragma once

#include <cstdint>

namespace vcl {

// Bytes of one row padded to a multiple of 4, as device-independent bitmaps keep them.
inline int64_t BytesPerScanline(int64_t width, int bitsPerPixel) { return ((width * bitsPerPixel + 31) / 32) * 4; }

// The leftmost pixel is the most significant bit (1 bit) or the high nibble
// (4 bits) of its byte, as bitmaps store them.
inline int GetPixel1(const uint8_t* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline int GetPixel4(const uint8_t* row, int x) { return (row[x >> 1] >> (x & 1 ? 0 : 4)) & 15; }
// Only the low bit or nibble of index is stored; the pixel's neighbours in the byte stay.
inline void SetPixel1(uint8_t* row, int x, int index) {
    const uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
    row[x >> 3] = static_cast<uint8_t>(index & 1 ? row[x >> 3] | m : row[x >> 3] & ~m);
}
inline void SetPixel4(uint8_t* row, int x, int index) {
    uint8_t& d = row[x >> 1];
    d = x & 1 ? static_cast<uint8_t>((d & 0xF0) | (index & 15))
              : static_cast<uint8_t>((d & 0x0F) | ((index & 15) << 4));
}
// A packed index at 1 or 4 bits per pixel (any other depth counts as 1).
inline int GetPackedPixel(const uint8_t* row, int x, int bitsPerPixel) {
    return bitsPerPixel == 4 ? GetPixel4(row, x) : GetPixel1(row, x);
}
inline void SetPackedPixel(uint8_t* row, int x, int bitsPerPixel, int index) {
    if (bitsPerPixel == 4)
        SetPixel4(row, x, index);
    else
        SetPixel1(row, x, index);
}

}  // namespace vcl
