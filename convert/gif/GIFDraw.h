// Drawing frames and the animation painter, as far as the image object and
// its rendering need them. The system never draws or animates its GIF
// images, and the headless layer has no canvas: frames are drawn onto
// bitmaps, and no painter is ever started.
#pragma once

#include "GIFBase.h"

class TGIFImage;
class TGIFSubImage;
class TGIFPainter;

// Asks a painter to stop and returns at once; a null painter is nothing to stop.
void SignalPainterStop(TGIFPainter* Painter);

// The frame's place on the logical screen mapped into Rect, which stands for
// the whole screen.
vcl::TRect ScaledRect(const TGIFSubImage& Frame, const vcl::TRect& Rect);
// Draws the frame's bitmap opaque and untiled at its scaled place in Rect on
// Target; colours are matched to Target's colour table when it has one.
void DrawFrame(TGIFSubImage& Frame, vcl::TBitmap& Target, const vcl::TRect& Rect);
