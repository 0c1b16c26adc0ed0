// The metafile graphic: a vector picture in this platform's form, an SVG
// document. Parsing and drawing SVG is the desktop's (Qt SVG): the programs
// bind a renderer at start-up, so that this layer stays without Qt.
#pragma once

#include <cstdint>
#include <vector>

#include "vcl/Graphics.h"

namespace vcl {

class IVectorRenderer {
public:
    virtual ~IVectorRenderer() = default;
    // The picture's own size in pixels; false when Data is no picture the
    // renderer can draw.
    virtual bool Measure(const std::vector<uint8_t>& Data, int& Width, int& Height) = 0;
    // Draws the picture scaled into R on a 24-bit bitmap, touching nothing
    // outside Clip.
    virtual void Render(const std::vector<uint8_t>& Data, TBitmap& Target, const TRect& R, const TRect& Clip) = 0;
};
// The renderer is the caller's and must outlive its binding; null unbinds.
void SetVectorRenderer(IVectorRenderer* Renderer);
IVectorRenderer* VectorRenderer();

class TMetafile : public TGraphic {
public:
    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }
    // The rest of the stream is the document. "Metafile is not valid" when
    // the renderer cannot draw it, "Bitmap image is too large" when its size
    // could not be drawn on a bitmap; without a renderer no metafile loads.
    // The metafile is left as it was on failure.
    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) override;
    void Assign(TPersistent* Source) override;
    // Where the picture paints nothing the destination shows through.
    void Draw(TCanvas& Canvas, const TRect& Rect) override;
    const char* ClassName() const override { return "TMetafile"; }
    const std::vector<uint8_t>& Data() const { return FData; }

    static constexpr int64_t MaxFileBytes = 64 << 20;

private:
    std::vector<uint8_t> FData;
    int FWidth = 0, FHeight = 0;
};

}  // namespace vcl
