// What every area of the GIF unit shares: the exception, the one raising
// routine, the enumerations and the row arithmetic. Included by GIFImage.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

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
    if (Count == 0) return 0;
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

// ---- Shared by the block model, the readers and the writers.

// Versions compare by their number; verUnknown is an image that has no frame to decide it.
enum TGIFVersion : uint8_t { verUnknown = 0, ver87a = 1, ver89a = 2 };

// Every notice of the unit is a warning of this level.
inline constexpr uint8_t GIFWarning = 1;

// Sender is the object that noticed the problem: an item, a list, a colour
// table or a stream. It is only handed on, never used as a pointer here.
using TGIFNoticeEvent = std::function<void(const void* Sender, uint8_t Severity, const std::string& Message)>;

// The class library's graphic progress notification, which the headless
// graphic base does not carry.
enum TProgressStage : uint8_t { psStarting = 0, psRunning = 1, psEnding = 2 };
using TProgressEvent = std::function<void(const void* Sender, TProgressStage Stage, uint8_t PercentDone,
                                          bool RedrawNow, const vcl::TRect& R, const std::string& Msg)>;

// The system's multiply-divide: a * b / c in 64 bits, halves rounded away from
// zero, -1 for a zero divisor.
inline int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0) return -1;
    int64_t p = static_cast<int64_t>(a) * b;
    bool neg = (p < 0) != (c < 0);
    uint64_t ap = static_cast<uint64_t>(p < 0 ? -p : p);
    uint64_t ac = static_cast<uint64_t>(c < 0 ? -static_cast<int64_t>(c) : c);
    uint64_t q = (ap + ac / 2) / ac;
    int64_t r = neg ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
    if (r > INT32_MAX || r < INT32_MIN) return -1;
    return static_cast<int32_t>(r);
}

// A zero handle from a graphics call is the class library's resource error,
// carrying the system's text for the last error when there is one.
[[noreturn]] void RaiseLastGdiError();
template <typename H>
inline H CheckGdiHandle(H Handle) {
    if (!Handle) RaiseLastGdiError();
    return Handle;
}
