// pagefixture IN.ppm OUT.bmp [BAND_ROWS]
//
// Makes a page file from a rendered page (binary PPM, e.g. Ghostscript's
// ppmraw at 100 dpi) exactly as the printer driver writes it: the rows in
// bands of BAND_ROWS (default 64) through the driver's own page file writer.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "PageFile.h"

// The next header number of a PNM file, past white space and # comments.
static long HeaderNumber(std::istream& in) {
    for (;;) {
        int c = in.peek();
        if (c == '#') {
            std::string comment;
            std::getline(in, comment);
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            in.get();
        } else {
            break;
        }
    }
    long v = -1;
    in >> v;
    return v;
}

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: pagefixture IN.ppm OUT.bmp [BAND_ROWS]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string magic;
    in >> magic;
    long w = HeaderNumber(in), h = HeaderNumber(in), maxval = HeaderNumber(in);
    in.get();
    if (!in || magic != "P6" || maxval != 255 || w < 1 || h < 1 || w > 0x7FFF || h > 0x7FFF) {
        std::fprintf(stderr, "pagefixture: %s is not an 8-bit binary PPM of a sensible size\n", argv[1]);
        return 1;
    }
    const size_t d = RowBytes(static_cast<uint32_t>(w));
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * 3), rows(d * static_cast<size_t>(h), 0);
    for (long y = 0; y < h; ++y) {
        if (!in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()))) {
            std::fprintf(stderr, "pagefixture: %s is short\n", argv[1]);
            return 1;
        }
        uint8_t* row = &rows[static_cast<size_t>(y) * d];
        for (long x = 0; x < w; ++x) {  // the bands hold blue, green, red
            row[3 * x] = rgb[3 * x + 2];
            row[3 * x + 1] = rgb[3 * x + 1];
            row[3 * x + 2] = rgb[3 * x];
        }
    }
    int band = argc == 4 ? std::atoi(argv[3]) : 64;
    std::string error;
    if (!WritePageFile(argv[2], static_cast<int>(w), static_cast<int>(h), rows.data(), band < 1 ? 64 : band, &error)) {
        std::fprintf(stderr, "pagefixture: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
