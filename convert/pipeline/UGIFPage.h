// The GIF road of the page image converter: the page's work bitmap reduced to
// the chosen palette and encoded as a one-frame GIF. One object per page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "UGraphics.h"
#include "vcl/Classes.h"
#include "vcl/Graphics.h"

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
