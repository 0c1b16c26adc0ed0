#include <bitset>
#include <memory>

#include "GIFFrame.h"
#include "GIFPainter.h"

uint8_t EffectiveDisposal(const TGIFSubImage& Frame) {
    // The frame's own control extension (the first it has) is the one that
    // counts, for its disposal as for its delay and transparency.
    return Frame.ControlExtension ? Frame.ControlExtension->DisposalMethod() : 1;
}

namespace {

std::unique_ptr<vcl::TBitmap> NewBuffer(const vcl::TRect& Rect) {
    auto buffer = std::make_unique<vcl::TBitmap>();
    buffer->SetHeight(Rect.Height());
    buffer->SetWidth(Rect.Width());
    buffer->Canvas()->CopyMode = vcl::SRCCOPY;
    return buffer;
}

}  // namespace

void TGIFPainter::PrepareBuffers() {
    if (Image->BackdropColor != vcl::clNone)
        BackgroundColor = vcl::ColorToRGB(Image->BackdropColor);
    else if (Image->GlobalColorMap()->EntryCount > 0)
        BackgroundColor = Image->BackgroundColor();
    else
        BackgroundColor = vcl::ColorToRGB(vcl::clWindow);

    std::bitset<8> disposals;
    for (int i = 0; i < Image->Frames->ItemCount(); ++i) {
        const TGIFSubImage* frame = Image->Frames->Frame(i);
        if (frame->ControlExtension) disposals.set(EffectiveDisposal(*frame));
    }
    if (Flags & rfClearFirstFrame) disposals.set(2);

    if (disposals[2] && (Flags & rfTransparent)) {
        BackdropBuffer = NewBuffer(Rect);
        BackdropBuffer->Canvas()->CopyRect(BackdropBuffer->Canvas()->ClipRect(), *Canvas, Rect);
    }
    if (disposals[2] || disposals[3]) {
        BackgroundBuffer = NewBuffer(Rect);
        BackgroundBuffer->Canvas()->Brush.Color = BackgroundColor;
        BackgroundBuffer->Canvas()->CopyRect(BackgroundBuffer->Canvas()->ClipRect(), *Canvas, Rect);
        PreviousBuffer = NewBuffer(Rect);
        PreviousBuffer->Canvas()->Brush.Color = BackgroundColor;
    }
}

void TGIFPainter::DrawCurrent() {
    // The undefined methods name no way of showing a frame: it is not shown.
    if (Disposal < 4) Image->Frames->Frame(CurrentFrame)->Draw(*Canvas, Rect, Flags & rfTransparent, Flags & rfTile);
    Drawn = true;
}

void TGIFPainter::PaintFrame() {
    if ((Flags & rfCheckCanvas) && !vcl::IsCanvasHandle(CanvasHandle)) {
        Terminate();
        return;
    }
    const bool clearFirst = (Flags & rfClearFirstFrame) && CurrentFrame == 0;
    vcl::TCanvas* background = BackgroundBuffer->Canvas();
    // Where the frame is drawn; none for an undefined method, or for a
    // restore to the picture before it when that one's own method said
    // nothing of what to keep.
    vcl::TCanvas* target = background;
    vcl::TRect where = background->ClipRect();
    bool copyToTarget = true, restoreAfter = false, copyBackground = false;
    if (Disposal == 2) {
        restoreAfter = true;
    } else if (Disposal == 3 && (PreviousDisposal == 2 || PreviousDisposal == 3)) {
        // Drawn on a copy of the picture, which BackgroundBuffer keeps as it was.
        target = PreviousBuffer->Canvas();
        where = target->ClipRect();
        copyBackground = true;
    } else if (Disposal == 3 && PreviousDisposal < 2) {
        // Shown on the target only: the next frame's copy of the buffer removes it.
        target = Canvas;
        where = Rect;
        copyToTarget = false;
    } else if (Disposal >= 3) {
        target = nullptr;
        copyToTarget = false;
    }
    if (clearFirst) RestoreBackground();
    if (target) {
        if (copyBackground) target->CopyRect(where, *background, background->ClipRect());
        Image->Frames->Frame(CurrentFrame)->Draw(*target, where, Flags & rfTransparent, Flags & rfTile);
    }
    if (copyToTarget) {
        Canvas->CopyMode = vcl::SRCCOPY;
        Canvas->CopyRect(Rect, *target, where);
    }
    if (restoreAfter) RestoreBackground();
    Drawn = true;
}

void TGIFPainter::RestoreBackground() {
    TGIFSubImage* frame = Image->Frames->Frame(CurrentFrame);
    vcl::TCanvas* background = BackgroundBuffer->Canvas();
    const int32_t sw = Image->Width(), sh = Image->Height();
    const int32_t w = frame->Width(), h = frame->Height();
    auto eachTile = [&](auto Body) {
        // A zero step would never leave its first tile.
        if (sw <= 0 || sh <= 0) return;
        for (int64_t x = int64_t{Rect.Left} + frame->Left(); x < Rect.Right; x += sw)
            for (int64_t y = int64_t{Rect.Top} + frame->Top(); y < Rect.Bottom; y += sh)
                Body(vcl::Rect(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x) + w,
                               static_cast<int32_t>(y) + h));
    };
    // What showed through the frame's transparent pixels comes back; without
    // a saved backdrop (none is made for an opaque start) the area is filled.
    if ((Flags & rfTransparent) && BackdropBuffer) {
        vcl::TCanvas* backdrop = BackdropBuffer->Canvas();
        if (Flags & rfTile) {
            eachTile([&](const vcl::TRect& t) { background->CopyRect(t, *backdrop, t); });
        } else {
            const vcl::TRect t = ScaledRect(*frame, background->ClipRect());
            background->CopyRect(t, *backdrop, t);
        }
        return;
    }
    if ((Flags & rfTile) && w != sw && h != sh) {
        // The image's own backdrop colour; while it names none the fill
        // keeps the background colour of construction.
        if (Image->BackdropColor != vcl::clNone) background->Brush.Color = Image->BackdropColor;
        eachTile([&](const vcl::TRect& t) { background->FillRect(t); });
    } else {
        background->FillRect(ScaledRect(*frame, Rect));
    }
}
