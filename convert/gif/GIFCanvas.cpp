#include "GIFFrame.h"
#include "GIFPainter.h"
#include "win32/MulDiv.h"

namespace {

// The logical screen a frame is placed on; a frame of no image is its own screen.
void ScreenOf(const TGIFSubImage& Frame, int32_t& Width, int32_t& Height) {
    const TGIFImage* image = Frame.OwnerImage;
    Width = image ? image->Width() : Frame.Width();
    Height = image ? image->Height() : Frame.Height();
}

// Tiles of StepX x StepY from (X0, Y0) while they start inside Rect, columns
// outermost. A zero step would never leave its first tile: nothing is tiled.
template <class F>
void ForEachTile(int32_t X0, int32_t Y0, int32_t StepX, int32_t StepY, const vcl::TRect& Rect, F Body) {
    if (StepX <= 0 || StepY <= 0) return;
    for (int64_t x = X0; x < Rect.Right; x += StepX)
        for (int64_t y = Y0; y < Rect.Bottom; y += StepY) Body(static_cast<int32_t>(x), static_cast<int32_t>(y));
}

}  // namespace

vcl::TRect ScaledRect(const TGIFSubImage& Frame, const vcl::TRect& Rect) {
    int32_t sw, sh;
    ScreenOf(Frame, sw, sh);
    int32_t w = Rect.Right - Rect.Left, h = Rect.Bottom - Rect.Top;
    return vcl::Rect(Rect.Left + MulDiv(Frame.Left(), w, sw), Rect.Top + MulDiv(Frame.Top(), h, sh),
                     Rect.Left + MulDiv(Frame.Left() + Frame.Width(), w, sw),
                     Rect.Top + MulDiv(Frame.Top() + Frame.Height(), h, sh));
}

void TGIFSubImage::Draw(vcl::TCanvas& Canvas, const vcl::TRect& Rect, bool DrawTransparent, bool Tile) {
    if (Tile)
        StretchDraw(Canvas, Rect, DrawTransparent, true);
    else
        StretchDraw(Canvas, ScaledRect(*this, Rect), DrawTransparent, false);
}

void TGIFSubImage::StretchDraw(vcl::TCanvas& Canvas, const vcl::TRect& Rect, bool DrawTransparent, bool Tile) {
    // The bitmap and mask stay as they are while they are drawn.
    const TCacheLock lock(*this);
    int32_t sw, sh;
    ScreenOf(*this, sw, sh);
    const int32_t w = Width(), h = Height();
    // The mask first: making it renders the frame once more.
    if (DrawTransparent && Transparent && MaskReady()) {
        vcl::TBitmap* bitmap = GetBitmap();
        if (!bitmap || !TransparencyMask) return;
        const vcl::TBitmap& mask = *TransparencyMask;
        if (Tile) {
            ForEachTile(Rect.Left + Left(), Rect.Top + Top(), sw, sh, Rect, [&](int32_t x, int32_t y) {
                vcl::StretchBlitTransparent(Canvas, x, y, w, h, *bitmap, 0, 0, w, h, mask, 0, 0);
            });
        } else {
            vcl::StretchBlitTransparent(Canvas, Rect.Left, Rect.Top, Rect.Width(), Rect.Height(), *bitmap, 0, 0, w, h,
                                        mask, 0, 0);
        }
        Canvas.Changed();
        return;
    }
    vcl::TBitmap* bitmap = GetBitmap();
    if (!bitmap) return;
    if (Tile) {
        ForEachTile(Rect.Left + Left(), Rect.Top + Top(), sw, sh, Rect,
                    [&](int32_t x, int32_t y) { Canvas.StretchDraw(vcl::Rect(x, y, x + w, y + h), bitmap); });
    } else {
        Canvas.StretchDraw(Rect, bitmap);
    }
}

void TGIFImage::DrawTiledOrStretched(vcl::TCanvas& Canvas, const vcl::TRect& Rect, vcl::TBitmap* Bitmap) {
    if (!Bitmap) return;
    if (!(RenderFlags & rfTile)) {
        Canvas.StretchDraw(Rect, Bitmap);
        return;
    }
    const int32_t sw = Width(), sh = Height();
    ForEachTile(Rect.Left, Rect.Top, sw, sh, Rect,
                [&](int32_t x, int32_t y) { Canvas.StretchDraw(vcl::Rect(x, y, x + sw, y + sh), Bitmap); });
}

void TGIFImage::Draw(vcl::TCanvas& Canvas, const vcl::TRect& Rect) {
    if (Drawing || Empty()) return;
    // A handler run by this draw may free the image: from then on nothing
    // here touches it.
    const std::weak_ptr<const int> life = FLife;
    Drawing = true;
    struct TDrawing {
        TGIFImage* Image;
        const std::weak_ptr<const int>& Life;
        ~TDrawing() {
            if (!Life.expired()) Image->Drawing = false;
        }
    } drawing{this, life};

    if (Frames->ItemCount() == 1 || !(RenderFlags & rfAnimate)) {
        Frames->Frame(0)->Draw(Canvas, Rect, RenderFlags & rfTransparent, RenderFlags & rfTile);
        return;
    }
    if (CachedBitmap && !(RenderFlags & rfUnbuffered)) {
        DrawTiledOrStretched(Canvas, Rect, GetBitmap());
        return;
    }
    if (BitmapPainter && BitmapPainter->Canvas == &Canvas && BitmapPainter->Rect == Rect) return;
    WaitForPainter();
    if (life.expired()) return;
    vcl::TCanvas* target = &Canvas;
    vcl::TRect targetRect = Rect;
    if (!(RenderFlags & rfUnbuffered)) {
        // The animation is composed over what the caller's canvas shows.
        target = ScreenBitmap()->Canvas();
        targetRect = target->ClipRect();
        target->CopyRect(targetRect, Canvas, Rect);
    }
    StartPainter(&BitmapPainter, target, targetRect, RenderFlags);
    if (life.expired() || !BitmapPainter) return;  // an inline painter has played the whole animation
    ResumePainter(BitmapPainter);
    if (RenderFlags & rfUnbuffered) return;
    // The first frame is painted on the main thread: serve the painter's
    // calls until it is there. A quit request stays for the application.
    while (BitmapPainter && !BitmapPainter->Terminated() && !BitmapPainter->Drawn) {
        if (vcl::QuitPosted()) return;
        ServePainters(*this);
        if (life.expired()) return;
    }
    DrawTiledOrStretched(Canvas, Rect, GetBitmap());
}
