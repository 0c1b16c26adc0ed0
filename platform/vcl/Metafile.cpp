/*
 * Keeps a vector picture as its raw document bytes plus the size measured at load, and leaves all
 * parsing and drawing to one process-wide renderer pointer. Loading measures through that pointer
 * and drawing renders through it, so it has to be bound before either. Saving and copying work on
 * the stored bytes and size and need no renderer.
 */
#include "vcl/Metafile.h"

#include <algorithm>

#include "vcl/Canvas.h"

namespace vcl {

namespace {
IVectorRenderer* Renderer = nullptr;
}  // namespace

void SetVectorRenderer(IVectorRenderer* R) { Renderer = R; }
IVectorRenderer* VectorRenderer() { return Renderer; }

void TMetafile::LoadFromStream(TStream& Stream) {
    if (!Renderer) throw EInvalidGraphic(msg::NoVectorRenderer);
    const int64_t size = Stream.Size() - Stream.Position();
    // Checked before the buffer is allocated; exactly 64 MiB (67108864 bytes) still passes.
    if (size <= 0 || size > MaxFileBytes) throw EInvalidGraphic(msg::InvalidMetafile);
    std::vector<uint8_t> data(static_cast<size_t>(size));
    Stream.ReadBuffer(data.data(), size);
    int w = 0, h = 0;
    if (!Renderer->Measure(data, w, h) || w <= 0 || h <= 0) throw EInvalidGraphic(msg::InvalidMetafile);
    // It is drawn on a 24-bit bitmap of its size: the same bounds as a bitmap read from a file.
    if (w > 65535 || h > 65535 || BytesPerScanline(w, 24) * h > TBitmap::MaxPixelBytes)
        throw EInvalidGraphic(msg::BitmapTooLarge);
    // The fields change past the last check that can throw, which keeps bytes and size in step.
    FData = std::move(data);
    FWidth = w;
    FHeight = h;
}

void TMetafile::SaveToStream(TStream& Stream) {
    if (!FData.empty()) Stream.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

void TMetafile::Assign(TPersistent* Source) {
    if (Source == this) return;
    if (auto* m = dynamic_cast<TMetafile*>(Source)) {
        FData = m->FData;
        FWidth = m->FWidth;
        FHeight = m->FHeight;
        return;
    }
    TGraphic::Assign(Source);
}

void TMetafile::Draw(TCanvas& Canvas, const TRect& R) {
    if (Empty() || R.Width() <= 0 || R.Height() <= 0) return;
    if (!Renderer) throw EInvalidGraphic(msg::NoVectorRenderer);
    TBitmap& dst = Canvas.Bitmap();
    const TRect clip = Canvas.ClipRect();
    const TRect area{std::max(R.Left, clip.Left), std::max(R.Top, clip.Top), std::min(R.Right, clip.Right),
                     std::min(R.Bottom, clip.Bottom)};
    if (area.Width() <= 0 || area.Height() <= 0) return;
    if (dst.PixelFormat() == pf24bit) {
        Renderer->Render(FData, dst, R, area);
    } else {
        // The renderer draws on 24 bits: the area goes there and back, its
        // colours matched to the destination's on the way back.
        TBitmap work(area.Width(), area.Height(), pf24bit);
        // The destination's pixels go in first: where the picture paints nothing, the copy back
        // returns them unchanged.
        StretchCopy(work, TRect{0, 0, work.Width(), work.Height()}, 0, 0, area.Width(), area.Height(), dst, area.Left,
                    area.Top, area.Width(), area.Height(), nullptr, 0, 0);
        // R in work's coordinates, still at full size so that the scale holds: R from 10 to 110
        // with area starting at 30 becomes -20 to 80.
        const TRect shifted{R.Left - area.Left, R.Top - area.Top, R.Right - area.Left, R.Bottom - area.Top};
        Renderer->Render(FData, work, shifted, TRect{0, 0, work.Width(), work.Height()});
        StretchCopy(dst, area, area.Left, area.Top, area.Width(), area.Height(), work, 0, 0, work.Width(),
                    work.Height(), nullptr, 0, 0);
    }
    Canvas.Changed();
}

}  // namespace vcl
