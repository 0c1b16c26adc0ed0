// Colour reduction: a bitmap of any depth to a new 8-bit bitmap of palette
// indices, by reduction method (palette and lookup) and dither method.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "GIFBase.h"

// Called before every 32nd row and once after the last, with the rows done so
// far and the rows in all; for the owner's progress notification.
using TReductionProgress = std::function<void(int32_t RowsDone, int32_t RowsTotal)>;

// The new bitmap belongs to the caller. redNone gives a 24-bit copy and leaves
// the source alone; every other method converts the source in place to 24 bits
// and gives an 8-bit bitmap of the source's size whose colour table holds 256
// entries, the palette's first and the rest black. A method above redCustom, a
// dither method above dthBurkes or a palette without entries gives an empty
// bitmap (width and height 0): callers must check its size. Bits (the
// 2^Bits colours of redOptimal) is kept within 1..8; CustomPalette is used by
// redCustom only and stays the caller's.
std::unique_ptr<vcl::TBitmap> ReduceBitmapColors(vcl::TBitmap& Bitmap, TReductionMethod Method,
                                                 TDitherMethod Dither, int32_t Bits, vcl::HPALETTE CustomPalette,
                                                 const TReductionProgress& Progress = nullptr);
