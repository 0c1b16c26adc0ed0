// What every area of the GIF unit shares: the exception, the one raising
// routine, the enumerations and the row arithmetic. Included by GIFImage.h.
#pragma once

#include <cstdint>

#include "GIFMessages.h"
#include "vcl/Graphics.h"

class GIFException : public vcl::EInvalidGraphic {
public:
    explicit GIFException(const std::string& msg) : vcl::EInvalidGraphic(msg) {}
};

[[noreturn]] void RaiseGIFError(const char* Msg);

enum TReductionMethod : uint8_t {
    redNone = 0,
    redSystem20 = 1,
    redHalftone256 = 2,
    redGray4 = 3,
    redBlackWhite = 4,
    redGray256 = 5,
    redWebCube = 6,
    redOptimal = 7,
    redOptimalSystem = 8,
    redCustom = 9,
};

enum TDitherMethod : uint8_t {
    dthNearest = 0,
    dthFloydSteinberg = 1,
    dthStucki = 2,
    dthSierra = 3,
    dthJarvisJudiceNinke = 4,
    dthStevensonArce = 5,
    dthBurkes = 6,
};

enum TGIFEncoding : uint8_t { encLZW = 0, encRunLength = 1 };

// Bytes of one bitmap row; Alignment in bits, a power of two (always 32 here).
inline int32_t RowBytes(int32_t Width, int32_t BitsPerPixel, int32_t Alignment) {
    return static_cast<int32_t>(
        ((static_cast<uint32_t>(Width) * static_cast<uint32_t>(BitsPerPixel) + static_cast<uint32_t>(Alignment) - 1) &
         ~(static_cast<uint32_t>(Alignment) - 1)) >> 3);
}

// Bits per index for Count colours: 0 for none, else the least n >= 1 with 2^n >= Count.
inline int32_t BitsForColors(int32_t Count) {
    if (Count <= 0) return 0;
    int32_t n = 1;
    int64_t cap = 2;
    while (cap < Count) {
        cap *= 2;
        ++n;
    }
    return n;
}

inline vcl::TPixelFormat BitmapPixelFormat(const vcl::TBitmap& Bitmap) { return Bitmap.PixelFormat(); }
inline void SetBitmapPixelFormat(vcl::TBitmap& Bitmap, vcl::TPixelFormat PixelFormat) { Bitmap.SetPixelFormat(PixelFormat); }
