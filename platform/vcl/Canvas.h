// The software canvas of a bitmap: the drawing operations the programs ask of
// a device context (fill, stretch copy, masked copy), clipped to a clip
// rectangle, with a change notification. Headless: the GUI only ever shows
// finished bitmaps.
#pragma once

#include <cstdint>
#include <functional>

#include "vcl/Graphics.h"

namespace vcl {

// Stands for a device context: a number that names one live canvas. It is
// never reused, so a handle kept past its canvas's end is known to be stale
// instead of naming some later canvas.
using HDC = uint64_t;
// Whether the canvas this handle named still exists.
bool IsCanvasHandle(HDC Handle);

enum TBrushStyle : uint8_t { bsSolid, bsClear };
struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
};

// The one nearest-neighbour mapping of every stretch here: destination pixel
// k (0-based from the destination's origin) of an extent of DestExtent reads
// source pixel Origin + floor((2k + 1) * SrcExtent / (2 * DestExtent)), the
// source pixel under the destination pixel's centre. Equal extents copy 1:1.
inline int StretchSource(int k, int Origin, int SrcExtent, int DestExtent) {
    return Origin + static_cast<int>((2LL * k + 1) * SrcExtent / (2LL * DestExtent));
}

class TCanvas {
public:
    explicit TCanvas(TBitmap& Target);
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TBitmap& Bitmap() const { return FTarget; }
    HDC Handle() const { return FHandle; }

    TBrush Brush;
    uint32_t CopyMode = SRCCOPY;
    // Runs after every operation that changed pixels.
    std::function<void()> OnChange;
    void Changed();

    // The whole bitmap unless narrowed; always within the bitmap as it is now.
    TRect ClipRect() const;
    void SetClipRect(const TRect& R);
    void ResetClip() { FClipped = false; }

    // Fills R (within the clip) with the brush colour; a clear brush fills nothing.
    void FillRect(const TRect& R);
    // Copies Src's SrcRect of Source into Dest, stretched by StretchSource.
    // Empty or inverted rectangles copy nothing; so does a copy mode other
    // than SRCCOPY, the only one the system uses.
    void CopyRect(const TRect& Dest, const TCanvas& Source, const TRect& SrcRect);
    // Draws the graphic stretched into R (a bitmap is copied whole, or with
    // CopyMode SRCINVERT onto a 24- or 32-bit canvas combined with it by
    // exclusive or).
    void StretchDraw(const TRect& R, TGraphic* Graphic);
    void Draw(int X, int Y, TGraphic* Graphic);

private:
    TBitmap& FTarget;
    const HDC FHandle;
    bool FClipped = false;
    TRect FClip;
};

// Copies SrcW x SrcH of Src at (SrcX, SrcY), stretched to DstW x DstH at
// (DstX, DstY) on Dst, except where the 1-bit Mask (read at (MaskX, MaskY),
// stretched alike) holds 1: there the destination keeps its pixel. Clipped
// to Dst's clip rectangle; colours are matched to the destination's colour
// table when it has one. Always true.
bool StretchBlitTransparent(TCanvas& Dst, int DstX, int DstY, int DstW, int DstH, const TBitmap& Src, int SrcX,
                            int SrcY, int SrcW, int SrcH, const TBitmap& Mask, int MaskX, int MaskY);

// Copies between bitmaps with the canvas's mapping, clipped to Clip on Dst;
// Mask as above, or none. What CopyRect and StretchBlitTransparent share.
void StretchCopy(TBitmap& Dst, const TRect& Clip, int DstX, int DstY, int DstW, int DstH, const TBitmap& Src, int SrcX,
                 int SrcY, int SrcW, int SrcH, const TBitmap* Mask, int MaskX, int MaskY);

}  // namespace vcl
