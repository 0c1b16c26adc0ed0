// Frame rendering: a frame's pixels to an 8-bit bitmap carrying the frame
// palette, plain or dithered to the web cube, with the transparency mask
// beside it; and the image's bitmap of the logical screen.
#include <cstring>
#include <memory>
#include <vector>

#include "GIFDIB.h"
#include "GIFDither.h"
#include "GIFFrame.h"
#include "GIFPainter.h"
#include "GIFPalette.h"
#include "win32/MulDiv.h"

bool TGIFImage::ShouldDither() const {
    if (!(RenderFlags & rfDither)) return false;
    if (RenderFlags & rfDitherOnPalette) return PaletteDisplay;
    return true;
}

namespace {

const vcl::TRect NoRect = vcl::Rect(0, 0, 0, 0);

// The handler runs without the render lock: one that hands work to the main
// thread (as a painter's handler does) would otherwise wait there for a main
// thread that waits for the lock. Whatever the render has not published yet
// is its own, so the gap leaves it consistent.
void Report(TGIFSubImage& Frame, TProgressStage Stage, uint8_t Percent, bool Redraw) {
    if (!Frame.OwnerImage) return;
    const vcl::TLetGo letGo(Frame.OwnerImage->RenderLock);
    Frame.OwnerImage->Progress(&Frame, Stage, Percent, Redraw, NoRect, gifmsg::ProgressRendering);
}

// The mask as the monochrome bitmap call takes it: rows top first, each
// padded to whole 16-bit words, the leftmost pixel in a byte's top bit, 1 for
// a transparent pixel.
class TMaskBits {
public:
    TMaskBits(int32_t Width, int32_t Height)
        : FStride((static_cast<size_t>(Width) + 15) / 16 * 2), FBits(FStride * static_cast<size_t>(Height), 0) {}
    void Set(int32_t X, int32_t Y) {
        FBits[static_cast<size_t>(Y) * FStride + static_cast<size_t>(X) / 8] |= static_cast<uint8_t>(0x80u >> (X & 7));
        FAny = true;
    }
    bool Any() const { return FAny; }
    // A 1-bit bitmap of the mask (black 0 opaque, white 1 transparent).
    vcl::TBitmap* MakeBitmap(int32_t Width, int32_t Height) const {
        auto mask = std::make_unique<vcl::TBitmap>(Width, Height, vcl::pf1bit);
        for (int32_t y = 0; y < Height; ++y)
            std::memcpy(mask->ScanLine(y), FBits.data() + static_cast<size_t>(y) * FStride, FStride);
        return mask.release();
    }

private:
    size_t FStride;
    std::vector<uint8_t> FBits;
    bool FAny = false;
};

// What both renderers share around their rows.
struct TRenderRun {
    TGIFSubImage& Frame;
    vcl::TBitmap& Bitmap;
    bool MaskWanted = false;
    uint8_t TransparentIndex = 0;
};

// Colour of index I in the active table; an index past its end, or an empty
// table, reads as black.
struct TColorSource {
    const TGIFColorMap* Map;
    void At(uint8_t I, uint8_t& R, uint8_t& G, uint8_t& B) const {
        if (I < Map->EntryCount) {
            const uint8_t* t = Map->Triplets.data() + 3 * static_cast<size_t>(I);
            R = t[0];
            G = t[1];
            B = t[2];
        } else {
            R = G = B = 0;
        }
    }
};

// Sizes come from the stream: a few bytes can declare a bitmap of gigabytes.
void CheckBitmapArea(int64_t Width, int64_t Height) {
    if (Width * Height > TGIFSubImage::MaxPixelsSize) RaiseGIFError(gifmsg::InvalidBitmapSize);
}

template <class FillRows>
vcl::TBitmap* Render(TGIFSubImage& Frame, vcl::HPALETTE Palette, FillRows Fill) {
    const int32_t w = Frame.Width(), h = Frame.Height();
    CheckBitmapArea(w, h);
    auto bitmap = std::make_unique<vcl::TBitmap>();
    if (static_cast<uint32_t>(w) * static_cast<uint32_t>(h) > LargeFramePixels) bitmap->SetPixelFormat(vcl::pf1bit);
    if (Frame.IsEmpty()) {
        bitmap->SetWidth(w);
        bitmap->SetHeight(h);
        if (Palette) bitmap->SetPalette(vcl::CopyPalette(Palette));
        return bitmap.release();
    }
    TDIBWriter writer(*bitmap, vcl::pf8bit, w, h, Palette);
    // The palette is read here, under the lock: another thread may replace
    // the frame's palette while a progress handler runs.
    writer.ScanLine(0);
    TRenderRun run{Frame, *bitmap};
    run.MaskWanted = Frame.MaskNeeded && Frame.Transparent && Frame.ControlExtension;
    std::unique_ptr<TMaskBits> mask;
    if (run.MaskWanted) {
        run.TransparentIndex = Frame.ControlExtension->GetTransparentIndex();
        mask = std::make_unique<TMaskBits>(w, h);
    }
    Fill(run, writer, mask.get());
    // A render on another thread that published meanwhile made its own mask
    // (the mask stays wanted until one is published): this one goes unused.
    if (!Frame.HeldBitmap) {
        Frame.MaskNeeded = false;
        if (mask && mask->Any()) {
            delete Frame.TransparencyMask;
            Frame.TransparencyMask = mask->MakeBitmap(w, h);
        }
    }
    writer.Close();
    return bitmap.release();
}

}  // namespace

vcl::TBitmap* TGIFSubImage::RenderPlain() {
    return Render(*this, FramePalette(), [](TRenderRun& run, TDIBWriter& writer, TMaskBits* mask) {
        TGIFSubImage& f = run.Frame;
        const int32_t w = f.Width(), h = f.Height();
        for (int32_t y = 0; y < h; ++y) {
            if (y % 32 == 0) Report(f, psRunning, static_cast<uint8_t>(MulDiv(y, 100, h)), false);
            const uint8_t* row = f.Pixels.get() + static_cast<size_t>(y) * static_cast<size_t>(w);
            std::memcpy(writer.ScanLine(y), row, static_cast<size_t>(w));
            if (!mask) continue;
            for (int32_t x = 0; x < w; ++x)
                if (row[x] == run.TransparentIndex) mask->Set(x, y);
        }
    });
}

vcl::TBitmap* TGIFSubImage::RenderDithered() {
    // The indices written are the cube's, so the cube is the colour table,
    // whatever palette the frame may have cached from before it rendered
    // dithered.
    struct TCube {
        vcl::HPALETTE Handle = MakeWebCubePalette();
        ~TCube() { vcl::DeleteObject(Handle); }
    } cube;
    return Render(*this, cube.Handle, [&cube](TRenderRun& run, TDIBWriter& writer, TMaskBits* mask) {
        TGIFSubImage& f = run.Frame;
        const int32_t w = f.Width(), h = f.Height();
        const TColorSource colors{f.ActiveColorMap()};
        TNetscapeColorLookup lookup(cube.Handle);
        TFloydSteinbergDitherer ditherer(w, &lookup);
        uint8_t fill = 0;
        if (mask) {
            // The cube's own entry for the transparent colour, so that an
            // opaque draw still shows that colour there. (Counting up from the
            // levels by rounded thirds and adding one lands beside the colour,
            // and past the cube's last entry for white.)
            uint8_t r, g, b, mr, mg, mb;
            colors.At(run.TransparentIndex, r, g, b);
            fill = TNetscapeColorLookup::Match(r, g, b, mr, mg, mb);
        }
        for (int32_t y = 0; y < h; ++y) {
            if (y % 32 == 0) Report(f, psRunning, static_cast<uint8_t>(MulDiv(y, 100, h)), false);
            const uint8_t* row = f.Pixels.get() + static_cast<size_t>(y) * static_cast<size_t>(w);
            uint8_t* line = writer.ScanLine(y);
            if (mask) std::memset(line, fill, static_cast<size_t>(w));
            while (ditherer.CurrentColumn >= 0 && ditherer.CurrentColumn < w) {
                const int32_t x = ditherer.CurrentColumn;
                uint8_t r, g, b, mr, mg, mb;
                if (mask && row[x] == run.TransparentIndex) {
                    mask->Set(x, y);
                    // A transparent pixel takes no part in the diffusion, but
                    // its error cell moves on with the column: otherwise every
                    // later pixel of the row would read and spread the errors
                    // of a column behind it.
                    ditherer.StepColumn();
                    ditherer.Position += ditherer.ScanStep;
                    continue;
                }
                colors.At(row[x], r, g, b);
                line[x] = ditherer.DitherPixel(r, g, b, mr, mg, mb);
            }
            ditherer.NextRow();
        }
    });
}

vcl::TBitmap* TGIFSubImage::GetBitmap() {
    // A painter renders its next frame on its own thread: two renders of one
    // frame at once would each publish a bitmap and a mask.
    const TCacheLock lock(*this);
    if (HeldBitmap) return HeldBitmap;
    if (IsEmpty()) return nullptr;
    auto finish = [this](uint8_t Percent) {
        const bool modified = OwnerImage && OwnerImage->PaletteModified;
        Report(*this, psEnding, Percent, modified);
        if (!modified) return;
        const vcl::TLetGo letGo(OwnerImage->RenderLock);
        OwnerImage->Changed(this);
    };
    // A cancelled render is no error, wherever the handler cancels: in the
    // start report, between rows or in the end report. The caller gets what
    // exists (nothing when rendering did not finish) and the next call starts
    // afresh.
    try {
        Report(*this, psStarting, 0, false);
        try {
            vcl::TBitmap* made = OwnerImage && OwnerImage->ShouldDither() ? RenderDithered() : RenderPlain();
            // The lock went for each progress report: another thread may
            // have published its own render of this frame meanwhile.
            if (HeldBitmap)
                delete made;
            else
                HeldBitmap = made;
        } catch (...) {
            finish(0);
            throw;
        }
        finish(100);
    } catch (const vcl::EAbort&) {}
    return HeldBitmap;
}

bool TGIFSubImage::MaskReady() {
    const TCacheLock lock(*this);
    if (MaskNeeded && Transparent) {
        ReleaseBitmap();
        GetBitmap();
    }
    return TransparencyMask != nullptr;
}

namespace {

// An empty screen bitmap: the image palette (as an 8-bit table when there
// is one), then its height and width.
void ShapeScreen(TGIFImage& Image, vcl::TBitmap& Bitmap) {
    CheckBitmapArea(Image.Width(), Image.Height());
    if (vcl::HPALETTE palette = Image.GetPalette()) {
        Bitmap.SetPixelFormat(vcl::pf8bit);
        Bitmap.SetPalette(vcl::CopyPalette(palette));
    }
    Bitmap.SetHeight(Image.Height());
    Bitmap.SetWidth(Image.Width());
}

}  // namespace

vcl::TBitmap* TGIFImage::GetBitmap() {
    const std::lock_guard<vcl::TRecursiveLock> lock(RenderLock);
    if (Empty()) return nullptr;
    if (CachedBitmap) return CachedBitmap;
    TGIFSubImage* first = Frames->Frame(0);
    // Built aside and published whole: a failure leaves no half-made cache.
    // Its canvas has no change handler: only the screen bitmap a painter
    // composes into notifies (ScreenBitmap).
    auto bitmap = std::make_unique<vcl::TBitmap>();
    if (first->Width() == Width() && first->Height() == Height()) {
        // A copy; the frame keeps its own. An empty frame leaves it empty.
        if (vcl::TBitmap* own = first->GetBitmap()) bitmap->Assign(own);
    } else {
        ShapeScreen(*this, *bitmap);
        // The rest of the screen is left as the new bitmap has it.
        vcl::TCanvas* canvas = bitmap->Canvas();
        first->Draw(*canvas, canvas->ClipRect(), false, false);
    }
    CachedBitmap = bitmap.release();
    return CachedBitmap;
}

vcl::TBitmap* TGIFImage::ScreenBitmap() {
    const std::lock_guard<vcl::TRecursiveLock> lock(RenderLock);
    if (CachedBitmap) return CachedBitmap;
    auto bitmap = std::make_unique<vcl::TBitmap>();
    ShapeScreen(*this, *bitmap);
    // The painter composes into it: each change tells whoever shows the
    // image to draw it again.
    bitmap->Canvas()->OnChange = [this] { Changed(this); };
    CachedBitmap = bitmap.release();
    return CachedBitmap;
}

void TGIFImage::ReleaseBitmap() {
    // A painter's thread reads the screen bitmap's palette (GetPalette).
    const std::lock_guard<vcl::TRecursiveLock> lock(RenderLock);
    if (BitmapPainter) SignalPainterStop(BitmapPainter);
    delete CachedBitmap;
    CachedBitmap = nullptr;
}
