// JPEG files read back by an independent decoder (djpeg, from
// libjpeg-turbo-progs) rather than by our code.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "TestProcess.h"

namespace testfiles {

struct TDecodedJpeg {
    int Width = 0, Height = 0, Components = 0;  // 0 components: djpeg failed
    std::vector<uint8_t> Pixels;                // R,G,B or grey, rows top first
};

// Runs djpeg (no shell) on the file and reads its PNM output.
inline TDecodedJpeg DecodeJpegFile(const std::string& Path) {
    TTempFolder dir("pl-djpeg");
    const std::string out = dir.File("out.pnm");
    const TRunResult r = RunProgram({"djpeg", "-pnm", "-outfile", out, Path});
    if (!r.Started || r.ExitCode != 0) return {};
    std::ifstream f(out, std::ios::binary);
    TDecodedJpeg d;
    std::string magic;
    int maxval = 0;
    f >> magic >> d.Width >> d.Height >> maxval;
    f.get();
    int comps = magic == "P5" ? 1 : magic == "P6" ? 3 : 0;
    d.Pixels.resize(static_cast<size_t>(d.Width) * static_cast<size_t>(d.Height) * static_cast<size_t>(comps));
    f.read(reinterpret_cast<char*>(d.Pixels.data()), static_cast<std::streamsize>(d.Pixels.size()));
    if (f && maxval == 255) d.Components = comps;
    return d;
}

inline TDecodedJpeg DecodeJpegBytes(const std::vector<uint8_t>& Bytes) {
    TTempFolder dir("pl-djpeg");
    WriteBytes(dir.File("in.jpg"), Bytes);
    return DecodeJpegFile(dir.Path() + "in.jpg");
}

// The start-of-frame marker: 0xC0 baseline, 0xC2 progressive, 0 when none is found.
inline int JpegFrameMarker(const std::vector<uint8_t>& j) {
    size_t p = 2;
    while (p + 4 <= j.size() && j[p] == 0xFF) {
        int m = j[p + 1];
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) return m;
        p += 2 + (static_cast<size_t>(j[p + 2]) << 8 | j[p + 3]);
    }
    return 0;
}

}  // namespace testfiles
