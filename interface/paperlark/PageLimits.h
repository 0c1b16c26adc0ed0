// The largest page the printer takes, in device dots at 100 dpi, upright or
// turned: its description's largest named paper (Envelope C3, 3828 x 5409
// master units at 300 per inch: 1276 x 1803 dots) or a user-defined size up
// to the description's maximum page (5000 x 5000 master units, 16.67 inches
// square: 1667 dots a side, a part of a dot counting as one), whichever is
// larger, side for side. The print host refuses a larger page before it
// writes anything, and the converter's page loader refuses a page file that
// declares one before it allocates: a page beyond it is never a page this
// printer made.
#pragma once

#include <cstdint>

inline constexpr uint32_t kLargestPageShortSide = 1667;
inline constexpr uint32_t kLargestPageLongSide = 1803;

// True when a page of width x height dots fits the largest page either way.
constexpr bool PageFitsLargestPaper(uint64_t width, uint64_t height) {
    const uint64_t shortSide = width < height ? width : height;
    const uint64_t longSide = width < height ? height : width;
    return shortSide <= kLargestPageShortSide && longSide <= kLargestPageLongSide;
}
