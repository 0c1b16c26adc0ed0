// GIF files read back by independent decoders for the image and rendering
// tests: giflib in process, and ImageMagick's convert as a separate program.
// Header only: only the programs that include it need giflib.
#pragma once

#include "TestProcess.h"

#include <gif_lib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace imagepeers {

// One frame's colours as a decoder sees them: R, G, B per pixel, rows top first.
struct TDecoded {
    bool Ok = false;
    std::string Error;
    int ScreenWidth = 0, ScreenHeight = 0, Frames = 0;
    int Width = 0, Height = 0;
    int LocalColors = 0;  // entries of the first frame's local table, 0 when it has none
    bool Interlaced = false;
    std::vector<uint8_t> Rgb;
};

inline TDecoded DecodeWithGiflib(const std::string& Path) {
    TDecoded d;
    int err = 0;
    GifFileType* gif = DGifOpenFileName(Path.c_str(), &err);
    if (!gif) {
        d.Error = GifErrorString(err) ? GifErrorString(err) : "open failed";
        return d;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        d.Error = GifErrorString(gif->Error) ? GifErrorString(gif->Error) : "slurp failed";
        DGifCloseFile(gif, &err);
        return d;
    }
    d.ScreenWidth = gif->SWidth;
    d.ScreenHeight = gif->SHeight;
    d.Frames = gif->ImageCount;
    if (gif->ImageCount >= 1) {
        const SavedImage& f = gif->SavedImages[0];
        d.Width = f.ImageDesc.Width;
        d.Height = f.ImageDesc.Height;
        d.Interlaced = f.ImageDesc.Interlace;
        const ColorMapObject* map = f.ImageDesc.ColorMap ? f.ImageDesc.ColorMap : gif->SColorMap;
        d.LocalColors = f.ImageDesc.ColorMap ? f.ImageDesc.ColorMap->ColorCount : 0;
        const size_t n = static_cast<size_t>(d.Width) * static_cast<size_t>(d.Height);
        d.Rgb.resize(3 * n);
        for (size_t i = 0; i < n && map; ++i) {
            const int index = f.RasterBits[i];
            if (index >= map->ColorCount) continue;
            d.Rgb[3 * i] = map->Colors[index].Red;
            d.Rgb[3 * i + 1] = map->Colors[index].Green;
            d.Rgb[3 * i + 2] = map->Colors[index].Blue;
        }
        d.Ok = map != nullptr;
        if (!map) d.Error = "no colour table";
    }
    DGifCloseFile(gif, &err);
    return d;
}

using testfiles::RunForOutput;

// ImageMagick's reading of the file's first frame as raw 8-bit R, G, B.
inline std::vector<uint8_t> DecodeWithImageMagick(const std::string& Path) {
    const std::string out = RunForOutput({"convert", Path + "[0]", "-depth", "8", "rgb:-"});
    return std::vector<uint8_t>(out.begin(), out.end());
}

} // namespace imagepeers
