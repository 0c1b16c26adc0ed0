// Small fixtures for the colour-reduction tests: bitmaps made from a pixel
// function, palette contents, and the independent Python model of the ditherers.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vcl/Graphics.h"

namespace color_test {

using TRGB = std::array<uint8_t, 3>;  // red, green, blue
using TPixelFunction = std::function<TRGB(int x, int y)>;

std::unique_ptr<vcl::TBitmap> MakeRGBBitmap(int Width, int Height, const TPixelFunction& Pixel);
std::vector<vcl::TPaletteEntry> EntriesOf(vcl::HPALETTE Palette);
vcl::HPALETTE PaletteOf(const std::vector<TRGB>& Colors);
// The 8x5 fixture: gradients and saturated corners so that errors clamp.
TRGB FixturePixel(int x, int y);
// Indices of an 8-bit bitmap, rows from the top.
std::vector<int> IndicesOf(vcl::TBitmap& Bitmap);

// One case for the model: a fixture, a lookup name ("mono", "gray", "web",
// "fast") and for "fast" the palette; the model answers the indices of every
// dither method 0..6, rows from the top.
struct TModelCase {
    std::string Lookup;
    int Width = 0, Height = 0;
    std::vector<TRGB> Pixels;
    std::vector<TRGB> Palette;
};
// Runs tests/support/color_dither_model.py with /usr/bin/python3; result[c][d] are
// the indices of case c under dither d. Empty (and the test failed) when Python cannot run it.
std::vector<std::array<std::vector<int>, 7>> RunDitherModel(const std::vector<TModelCase>& Cases);

}  // namespace color_test
