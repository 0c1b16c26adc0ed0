// Page files for the converter's tests, written by the driver's own page file
// writer, and the pixel that the page file mapping says each realigned pixel is.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "JpegProbe.h"
#include "PageFile.h"
#include "vcl/Graphics.h"

namespace testsupport {

struct TPage {
    int width, height;
    std::vector<uint8_t> rows;  // as the driver receives them: top first, B,G,R, padded
};

inline std::string WritePage(const testfiles::TTempFolder& dir, const std::string& name, const TPage& p,
                             int band = 64) {
    std::string path = dir.Path() + name, error;
    if (!WritePageFile(path, p.width, p.height, p.rows.data(), band, &error)) ADD_FAILURE() << error;
    return path;
}

// What the realigned pixel (x, y) must be: the bytes at file offset
// 54 + y*D + 3*((x-17) mod W), black past the end of the file.
inline vcl::TColor MappedPixel(const std::vector<uint8_t>& file, int w, int x, int y) {
    const int64_t d = RowBytes(uint32_t(w));
    const int64_t off = 54 + y * d + 3 * (((x - 17) % w + w) % w);
    auto at = [&](int64_t o) { return o < int64_t(file.size()) ? file[size_t(o)] : uint8_t(0); };
    return vcl::RGB(at(off + 2), at(off + 1), at(off));
}

}  // namespace testsupport
