#include "GIFFrame.h"

#include "win32/MulDiv.h"

void SignalPainterStop(TGIFPainter* Painter) {
    // Painters are started only by drawing an animated image on a canvas,
    // which nothing here does; there is never one to signal.
    (void)Painter;
}

void TGIFImage::StopPainters() {
    // No painter is ever started (see SignalPainterStop); the one a draw
    // would leave behind is all there could be.
    if (BitmapPainter) SignalPainterStop(BitmapPainter);
}

vcl::TRect ScaledRect(const TGIFSubImage& Frame, const vcl::TRect& Rect) {
    const TGIFImage* image = Frame.OwnerImage;
    int32_t sw = image ? image->Width() : Frame.Width();
    int32_t sh = image ? image->Height() : Frame.Height();
    int32_t w = Rect.Right - Rect.Left, h = Rect.Bottom - Rect.Top;
    return vcl::Rect(Rect.Left + MulDiv(Frame.Left(), w, sw), Rect.Top + MulDiv(Frame.Top(), h, sh),
                     Rect.Left + MulDiv(Frame.Left() + Frame.Width(), w, sw),
                     Rect.Top + MulDiv(Frame.Top() + Frame.Height(), h, sh));
}

void DrawFrame(TGIFSubImage& Frame, vcl::TBitmap& Target, const vcl::TRect& Rect) {
    vcl::TBitmap* bitmap = Frame.GetBitmap();
    if (!bitmap || bitmap->Width() == 0 || bitmap->Height() == 0) return;
    const vcl::TRect r = ScaledRect(Frame, Rect);
    const vcl::TBitmap* source = bitmap;
    vcl::TBitmap matched;
    // Indices mean nothing under another colour table: the frame's colours
    // are matched to the target's, as a palette device would. StretchBlt
    // does that itself for a source of another pixel format.
    if (bitmap->PixelFormat() == Target.PixelFormat() && Target.PixelFormat() <= vcl::pf8bit &&
        bitmap->Colors() != Target.Colors()) {
        matched.Assign(bitmap);
        matched.SetPixelFormat(vcl::pf24bit);
        matched.SetColors(Target.Colors());
        matched.SetPixelFormat(Target.PixelFormat());
        source = &matched;
    }
    vcl::StretchBlt(Target, r.Left, r.Top, r.Width(), r.Height(), *source, 0, 0, source->Width(), source->Height());
}
