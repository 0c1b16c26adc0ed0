// The GIF road of the page image converter: the page's work bitmap reduced to
// the chosen palette and encoded as a one-frame GIF. One object per page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "UGraphics.h"
#include "vcl/Classes.h"
#include "vcl/Graphics.h"

// The lists of the "GIF Options" tab, in item order: GIFPaletteComboBox
// (item i reduces with the image's reduction method i + 1) and
// GIFDitheringComboBox (item i dithers with the image's dither method i).
struct TGIFListItem {
    const char* Caption;
    uint8_t Method;
};
inline constexpr TGIFListItem GIFPaletteItems[] = {
    {"Reduce to the Windows 20 color system palette", 1},
    {"Reduce to the Windows 256 color halftone palette", 2},
    {"Reduce to the Windows 4 grayscale colors", 3},
    {"Reduce to a black/white monochrome palette", 4},
    {"Reduce to a uniform 256 shade grayscale palette", 5},
    {"Reduce to the Netscape 216 color palette", 6},
    {"Reduce to optimal color palette", 7},
    {"Reduce to optimal 256 color Windows palette", 8},
};
inline constexpr TGIFListItem GIFDitheringItems[] = {
    {"Nearest color matching without error correction", 0},
    {"Floyd Steinberg Error Diffusion dithering", 1},
    {"Stucki Error Diffusion dithering", 2},
    {"Sierra Error Diffusion dithering", 3},
    {"Jarvis, Judice & Ninke Error Diffusion dithering", 4},
    {"Stevenson & Arche Error Diffusion dithering", 5},
    {"Burkes Error Diffusion dithering", 6},
};
class TGIFPage {
public:
    // The image, with the palette and dithering of the options set before any
    // picture is handed over (the reduction happens while it is assigned).
    explicit TGIFPage(const TImageOptions& Options);
    ~TGIFPage();
    TGIFPage(const TGIFPage&) = delete;
    TGIFPage& operator=(const TGIFPage&) = delete;

    // Reduces Work (24-bit) into the image's one frame and writes the whole
    // GIF into Buffer; returns the number of bytes written.
    int64_t Encode(vcl::TBitmap& Work, vcl::TMemoryStream& Buffer);
    // Writes the image to a file: the bytes Encode wrote, which a second
    // encoding would repeat exactly.
    void SaveToFile(const std::string& Path);
    // The frame's colour-reduced 8-bit bitmap with its colour table.
    void AssignTo(vcl::TBitmap& Result);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
