/*
 * Paints on bitmaps: fills, stretched copies, masked copies and exclusive-or drawing, all kept
 * within the canvas's clip rectangle. Fills write the pixels directly, while the copies meet in
 * StretchCopy, which converts between pixel formats and picks a source pixel for each destination
 * pixel. StretchCopy reports nothing itself; the canvas's own operations call Changed() after it.
 * Each canvas also holds a handle in a locked registry from construction to destruction, so a
 * handle can be tested without touching the canvas.
 */
#include "vcl/Canvas.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace vcl {

namespace {

// Live canvases by handle. Painters ask from the main thread, but a canvas
// may end on any thread that frees its bitmap.
struct THandleRegistry {
    // Guards both the set and the counter below.
    std::mutex Lock;
    std::unordered_set<HDC> Live;
    HDC Next = 1;
};
// Built on first use, which the language makes safe between threads and which also serves canvases
// created during static initialisation.
THandleRegistry& Handles() {
    static THandleRegistry r;
    return r;
}

HDC NewHandle() {
    THandleRegistry& r = Handles();
    std::lock_guard<std::mutex> lock(r.Lock);
    // Numbers come from a counter and are not given back, so the handle of a canvas that has ended
    // does not come to mean a newer one.
    HDC h = r.Next++;
    r.Live.insert(h);
    return h;
}

bool IsIndexedFormat(TPixelFormat pf) { return pf == pf1bit || pf == pf4bit || pf == pf8bit; }

// Rectangles that do not meet give an empty result, not a negative one: 0..10 and 20..30 give Left
// 20 and Right 10, which is raised to 20. Callers test for a width or height of 0.
TRect Intersect(const TRect& a, const TRect& b) {
    TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
    if (r.Right < r.Left) r.Right = r.Left;
    if (r.Bottom < r.Top) r.Bottom = r.Top;
    return r;
}

// 1 where a mask pixel keeps the destination: the set bit of a monochrome
// mask, or any colour but black in a mask of another format.
bool MaskSet(const TBitmap& Mask, int x, int y) {
    // Outside the mask nothing is kept, so the source pixel is drawn there.
    if (x < 0 || y < 0 || x >= Mask.Width() || y >= Mask.Height()) return false;
    if (Mask.PixelFormat() == pf1bit) return GetPixel1(Mask.ScanLine(y), x);
    return Mask.GetPixel(x, y) != clBlack;
}

// SRCINVERT: the destination's bytes exclusive-or the source's, stretched
// and converted to the destination's format first. Direct formats only, as
// the masks built this way are 24-bit.
void InvertDraw(TCanvas& Canvas, const TRect& R, const TBitmap& Source) {
    TBitmap& dst = Canvas.Bitmap();
    const TPixelFormat pf = dst.PixelFormat();
    if (pf != pf24bit && pf != pf32bit) return;
    const TRect area = Intersect(Canvas.ClipRect(), R);
    if (area.Width() <= 0 || area.Height() <= 0) return;
    // As large as the whole of R even when little of it is visible, so that clipping does not
    // alter the stretch. Being a separate bitmap, it also lets a bitmap be drawn onto itself
    // without reading bytes already changed.
    TBitmap src(R.Width(), R.Height(), pf);
    StretchCopy(src, TRect{0, 0, src.Width(), src.Height()}, 0, 0, R.Width(), R.Height(), Source, 0, 0, Source.Width(),
                Source.Height(), nullptr, 0, 0);
    const int bytes = BitsPerPixel(pf) / 8;
    for (int y = area.Top; y < area.Bottom; ++y) {
        uint8_t* d = dst.ScanLine(y) + area.Left * bytes;
        // Skips what was clipped off at the left and top: with R.Left at -5 and area.Left at 0, a
        // 24-bit row starts 15 bytes in.
        const uint8_t* s = src.ScanLine(y - R.Top) + (area.Left - R.Left) * bytes;
        // Drawing the same source a second time restores the destination, as 0xF0 ^ 0xFF is 0x0F
        // and 0x0F ^ 0xFF is 0xF0 again.
        for (int i = 0; i < area.Width() * bytes; ++i) d[i] ^= s[i];
    }
    Canvas.Changed();
}

}  // namespace

// The answer is true for the moment of asking; once the lock is released, another thread may end
// the canvas.
bool IsCanvasHandle(HDC Handle) {
    THandleRegistry& r = Handles();
    std::lock_guard<std::mutex> lock(r.Lock);
    return r.Live.count(Handle) != 0;
}

TCanvas::TCanvas(TBitmap& Target) : FTarget(Target), FHandle(NewHandle()) {}

TCanvas::~TCanvas() {
    THandleRegistry& r = Handles();
    std::lock_guard<std::mutex> lock(r.Lock);
    r.Live.erase(FHandle);
}

void TCanvas::Changed() {
    if (OnChange) OnChange();
}

// The stored rectangle is cut to the bitmap's size on each call, not when it is set, so it stays
// within bounds after the bitmap changes size.
TRect TCanvas::ClipRect() const {
    const TRect whole{0, 0, FTarget.Width(), FTarget.Height()};
    return FClipped ? Intersect(FClip, whole) : whole;
}

void TCanvas::SetClipRect(const TRect& R) {
    FClip = R;
    FClipped = true;
}

void TCanvas::FillRect(const TRect& R) {
    if (Brush.Style == bsClear) return;
    const TRect r = Intersect(R, ClipRect());
    if (r.Width() <= 0 || r.Height() <= 0) return;
    const TPixelFormat pf = FTarget.PixelFormat();
    if (pf == pf24bit || pf == pf32bit) {
        const int bytes = pf == pf24bit ? 3 : 4;
        // Pixels are stored blue, green, red; a 24-bit pixel takes the first three bytes, and a
        // 32-bit one also the 0.
        const uint8_t px[4] = {GetBValue(Brush.Color), GetGValue(Brush.Color), GetRValue(Brush.Color), 0};
        for (int y = r.Top; y < r.Bottom; ++y) {
            uint8_t* row = FTarget.ScanLine(y);
            for (int x = r.Left; x < r.Right; ++x) std::memcpy(row + x * bytes, px, static_cast<size_t>(bytes));
        }
    } else {
        // The nearest entry of the table, as SetPixel finds it, once for the whole area.
        FTarget.SetPixel(r.Left, r.Top, Brush.Color);
        const int bpp = BitsPerPixel(pf);
        const uint8_t* first = FTarget.ScanLine(r.Top);
        // Reads back the index SetPixel has just stored in the corner pixel, so this has to come
        // after that call and before the area is filled.
        const int index = bpp == 8 ? first[r.Left] : GetPackedPixel(first, r.Left, bpp);
        for (int y = r.Top; y < r.Bottom; ++y) {
            uint8_t* row = FTarget.ScanLine(y);
            // Pixels of one or four bits share their bytes with neighbours that may lie outside
            // the area, so they are set one by one.
            if (bpp == 8)
                std::memset(row + r.Left, index, static_cast<size_t>(r.Width()));
            else
                for (int x = r.Left; x < r.Right; ++x) SetPackedPixel(row, x, bpp, index);
        }
    }
    Changed();
}

void TCanvas::CopyRect(const TRect& Dest, const TCanvas& Source, const TRect& SrcRect) {
    // Any mode but a plain copy draws nothing and reports no change.
    if (CopyMode != SRCCOPY) return;
    if (Dest.Width() <= 0 || Dest.Height() <= 0 || SrcRect.Width() <= 0 || SrcRect.Height() <= 0) return;
    // Only this canvas's clip applies; the source is read from its bitmap whatever clip its own
    // canvas has.
    StretchCopy(FTarget, ClipRect(), Dest.Left, Dest.Top, Dest.Width(), Dest.Height(), Source.Bitmap(), SrcRect.Left,
                SrcRect.Top, SrcRect.Width(), SrcRect.Height(), nullptr, 0, 0);
    Changed();
}

void TCanvas::StretchDraw(const TRect& R, TGraphic* Graphic) {
    if (Graphic) Graphic->Draw(*this, R);
}

void TCanvas::Draw(int X, int Y, TGraphic* Graphic) {
    if (Graphic) Graphic->Draw(*this, Rect(X, Y, X + Graphic->Width(), Y + Graphic->Height()));
}

// A graphic without drawing of its own leaves the canvas as it is and reports no change.
void TGraphic::Draw(TCanvas&, const TRect&) {}

TCanvas* TBitmap::Canvas() {
    // Made on first request and kept, so settings such as the clip rectangle last from one call to
    // the next.
    if (!FCanvas) FCanvas = new TCanvas(*this);
    return FCanvas;
}

void TBitmap::Draw(TCanvas& Canvas, const TRect& R) {
    if (R.Width() <= 0 || R.Height() <= 0 || Empty()) return;
    // Every other mode is drawn as a plain copy, unlike CopyRect, which does nothing for them.
    if (Canvas.CopyMode == SRCINVERT) return InvertDraw(Canvas, R, *this);
    StretchCopy(Canvas.Bitmap(), Canvas.ClipRect(), R.Left, R.Top, R.Width(), R.Height(), *this, 0, 0, Width(),
                Height(), nullptr, 0, 0);
    Canvas.Changed();
}

// Where the mask is set the destination stays as it is. SrcW and SrcH also give the extent of the
// mask, so mask and source are stretched alike. The result is true even when clipping leaves
// nothing to draw.
bool StretchBlitTransparent(TCanvas& Dst, int DstX, int DstY, int DstW, int DstH, const TBitmap& Src, int SrcX,
                            int SrcY, int SrcW, int SrcH, const TBitmap& Mask, int MaskX, int MaskY) {
    StretchCopy(Dst.Bitmap(), Dst.ClipRect(), DstX, DstY, DstW, DstH, Src, SrcX, SrcY, SrcW, SrcH, &Mask, MaskX, MaskY);
    return true;
}

// Goes through the visible destination pixels and fetches one source pixel for each, without
// blending. Pixels whose source lies outside the source bitmap keep what they had.
void StretchCopy(TBitmap& Dst, const TRect& Clip, int DstX, int DstY, int DstW, int DstH, const TBitmap& Src, int SrcX,
                 int SrcY, int SrcW, int SrcH, const TBitmap* Mask, int MaskX, int MaskY) {
    if (DstW <= 0 || DstH <= 0 || SrcW <= 0 || SrcH <= 0) return;
    const TRect area =
        Intersect(Intersect(Clip, TRect{0, 0, Dst.Width(), Dst.Height()}), TRect{DstX, DstY, DstX + DstW, DstY + DstH});
    if (area.Width() <= 0 || area.Height() <= 0) return;
    const TPixelFormat pf = Dst.PixelFormat();
    const int bpp = BitsPerPixel(pf);
    const bool direct = pf == pf24bit || pf == pf32bit;

    // Indexed pixels onto a direct bitmap go through one table of their
    // colours; any other pair is converted whole to the destination's format
    // and colour table first, as StretchBlt does, so that indices always
    // mean the destination's colours.
    const TBitmap* src = &Src;
    // Declared out here because src may point to it until the last row is copied.
    TBitmap converted;
    std::array<uint8_t, 256 * 4> lookup{};
    const bool viaLookup = direct && IsIndexedFormat(Src.PixelFormat());
    if (viaLookup) {
        const auto& colors = Src.Colors();
        // All 256 slots are filled, so an 8-bit index beyond a short colour table still finds an
        // entry. Each takes four bytes in pixel order: index 5 starts at byte 20.
        for (size_t i = 0; i < 256; ++i) {
            const TPaletteEntry e = i < colors.size() ? colors[i] : TPaletteEntry{};
            lookup[i * 4] = e.peBlue;
            lookup[i * 4 + 1] = e.peGreen;
            lookup[i * 4 + 2] = e.peRed;
        }
    } else if (&Src == &Dst || Src.PixelFormat() != pf || (!direct && Src.Colors() != Dst.Colors())) {
        // A bitmap copied onto itself is read from this copy, so rows already written are not read
        // again as source.
        converted.Assign(const_cast<TBitmap*>(&Src));
        // The pixels become true colours before the table is replaced. Replacing it under the old
        // indices would change the picture's colours instead of finding the nearest indices for
        // them.
        if (!direct && Src.Colors() != Dst.Colors()) {
            converted.SetPixelFormat(pf24bit);
            converted.SetColors(Dst.Colors());
        }
        converted.SetPixelFormat(pf);
        src = &converted;
    }
    const int srcBpp = BitsPerPixel(src->PixelFormat());
    // This is 0 for one and four bits a pixel, so it may be used only where bpp is at least 8.
    const int bytes = bpp / 8;
    // The source column of every destination column, once per copy instead
    // of a division per pixel; -1 where it falls outside the source.
    const int columns = area.Width();
    std::vector<int> sxs(static_cast<size_t>(columns)), mxs;
    for (int i = 0; i < columns; ++i) {
        // Counted from DstX, not from the clipped edge, so a partly hidden copy shows the same
        // pixels as a whole one.
        const int sx = StretchSource(area.Left + i - DstX, SrcX, SrcW, DstW);
        sxs[static_cast<size_t>(i)] = sx >= 0 && sx < src->Width() ? sx : -1;
    }
    const bool monoMask = Mask && Mask->PixelFormat() == pf1bit;
    if (Mask) {
        mxs.resize(static_cast<size_t>(columns));
        for (int i = 0; i < columns; ++i)
            mxs[static_cast<size_t>(i)] = StretchSource(area.Left + i - DstX, MaskX, SrcW, DstW);
    }
    // Whole runs of bytes where nothing is stretched, masked or looked up.
    const bool rowCopy = !Mask && !viaLookup && bpp >= 8 && DstW == SrcW;
    for (int ty = area.Top; ty < area.Bottom; ++ty) {
        const int k = ty - DstY;
        const int sy = StretchSource(k, SrcY, SrcH, DstH);
        if (sy < 0 || sy >= src->Height()) continue;
        uint8_t* drow = Dst.ScanLine(ty);
        const uint8_t* srow = src->ScanLine(sy);
        if (rowCopy) {
            // Trims the columns without a source at both ends; those between are consecutive
            // because nothing is stretched. With SrcX at -2, ten columns and a source five wide,
            // i0 becomes 2 and i1 becomes 7, and five pixels are copied.
            int i0 = 0, i1 = columns;
            while (i0 < i1 && sxs[static_cast<size_t>(i0)] < 0) ++i0;
            while (i1 > i0 && sxs[static_cast<size_t>(i1 - 1)] < 0) --i1;
            if (i1 > i0)
                std::memmove(drow + (area.Left + i0) * bytes, srow + sxs[static_cast<size_t>(i0)] * bytes,
                             static_cast<size_t>(i1 - i0) * bytes);
            continue;
        }
        const int my = StretchSource(k, MaskY, SrcH, DstH);
        // A mask row that does not exist gives null, and the row is then drawn unmasked, as
        // MaskSet decides for other formats.
        const uint8_t* mrow = monoMask && my >= 0 && my < Mask->Height() ? Mask->ScanLine(my) : nullptr;
        for (int i = 0; i < columns; ++i) {
            const int sx = sxs[static_cast<size_t>(i)];
            if (sx < 0) continue;
            if (Mask) {
                const int mx = mxs[static_cast<size_t>(i)];
                if (monoMask ? mrow && mx >= 0 && mx < Mask->Width() && GetPixel1(mrow, mx) : MaskSet(*Mask, mx, my))
                    continue;
            }
            const int tx = area.Left + i;
            if (viaLookup) {
                const int index = srcBpp == 8 ? srow[sx] : GetPackedPixel(srow, sx, srcBpp);
                std::memcpy(drow + tx * bytes, lookup.data() + index * 4, static_cast<size_t>(bytes));
            } else if (bpp >= 8) {
                std::memcpy(drow + tx * bytes, srow + sx * bytes, static_cast<size_t>(bytes));
            } else {
                // Both bitmaps now have the same format and colour table, so the index can be
                // copied as it is.
                SetPackedPixel(drow, tx, bpp, GetPackedPixel(srow, sx, bpp));
            }
        }
    }
}

}  // namespace vcl
