// The optimiser: colour tables compacted, frames cropped and merged with the
// frame underneath, blocks that change nothing removed, so that the image is
// written smaller and still shows the same frames.
#include <algorithm>
#include <array>
#include <cstring>

#include "GIFBase.h"
#include "GIFFrame.h"
#include "GIFImage.h"
#include "win32/MulDiv.h"

namespace {

void PutDescriptorWord(std::array<uint8_t, 10>& D, size_t At, uint16_t V) {
    D[At] = static_cast<uint8_t>(V & 0xFF);
    D[At + 1] = static_cast<uint8_t>(V >> 8);
}

// Pixels this code may index by the descriptor's width and height.
bool HasWholePixels(const TGIFSubImage& Frame) {
    return !Frame.IsEmpty() && int64_t(Frame.PixelsSize) == int64_t(Frame.Width()) * Frame.Height();
}

bool Intersect(const vcl::TRect& A, const vcl::TRect& B, vcl::TRect& R) {
    R = vcl::Rect(std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
                  std::min(A.Bottom, B.Bottom));
    return R.Left < R.Right && R.Top < R.Bottom;
}

uint8_t DisposalOf(const TGIFSubImage& Frame) {
    return Frame.ControlExtension ? Frame.ControlExtension->DisposalMethod() : 0;
}

// Which values the frame's pixels hold.
std::array<bool, 256> ValuesUsed(const TGIFSubImage& Frame) {
    std::array<bool, 256> used{};
    const uint8_t* p = Frame.Pixels.get();
    for (int32_t i = 0; p && i < Frame.PixelsSize; ++i) used[p[i]] = true;
    return used;
}

bool SameColor(const TGIFColorMap& A, uint8_t IndexA, const TGIFColorMap& B, uint8_t IndexB) {
    return std::memcmp(&A.Triplets[size_t(IndexA) * 3], &B.Triplets[size_t(IndexB) * 3], 3) == 0;
}

bool ContainsOtherByte(const uint8_t* Buffer, uint8_t Value, uint32_t Count) {
    for (uint32_t i = 0; i < Count; ++i)
        if (Buffer[i] != Value) return true;
    return false;
}

}  // namespace

bool ContainsByte(const uint8_t* Buffer, uint8_t Value, uint32_t Count) {
    return Count != 0 && std::memchr(Buffer, Value, Count) != nullptr;
}

void TGIFSubImage::CropToContent() {
    if (!HasWholePixels(*this) || !Transparent || !ControlExtension) return;
    const uint8_t t = ControlExtension->GetTransparentIndex();
    const int32_t w = Width();
    const uint8_t* px = Pixels.get();
    auto at = [&](int32_t x, int32_t y) { return px[size_t(y) * size_t(w) + size_t(x)]; };
    auto columnClear = [&](int32_t x, int32_t top, int32_t bottom) {
        for (int32_t y = top; y <= bottom; ++y)
            if (at(x, y) != t) return false;
        return true;
    };
    auto rowClear = [&](int32_t y, int32_t left, int32_t right) {
        for (int32_t x = left; x <= right; ++x)
            if (at(x, y) != t) return false;
        return true;
    };
    int32_t left = 0, right = w - 1, top = 0, bottom = int32_t(Height()) - 1;
    while (left <= right && columnClear(left, top, bottom)) ++left;
    while (left <= right && columnClear(right, top, bottom)) --right;
    if (left <= right) {
        while (top <= bottom && rowClear(top, left, right)) ++top;
        while (top <= bottom && rowClear(bottom, left, right)) --bottom;
    }
    if (left > right || top > bottom) {
        Reset();
        return;
    }
    const int32_t nw = right - left + 1, nh = bottom - top + 1;
    TPixelBuffer cropped = NewPixelBuffer(size_t(nw) * size_t(nh));
    for (int32_t y = 0; y < nh; ++y)
        std::memcpy(cropped.get() + size_t(y) * size_t(nw), px + size_t(y + top) * size_t(w) + size_t(left),
                    size_t(nw));
    FreePixels();
    Pixels = std::move(cropped);
    PixelsSize = nw * nh;
    // Written directly: the new place lies inside the old one, so the screen
    // needs no check, and SetBoundsRect would drop the new pixels.
    PutDescriptorWord(Descriptor, 1, static_cast<uint16_t>(Left() + left));
    PutDescriptorWord(Descriptor, 3, static_cast<uint16_t>(Top() + top));
    PutDescriptorWord(Descriptor, 5, static_cast<uint16_t>(nw));
    PutDescriptorWord(Descriptor, 7, static_cast<uint16_t>(nh));
    ReleaseBitmap();
    ReleaseMask();
}

bool TGIFSubImage::RoomInColorMap() const {
    if (LocalColorMap->EntryCount > 0) return LocalColorMap->EntryCount < 256;
    if (OwnerImage && OwnerImage->GlobalColorMap()->EntryCount > 0)
        return OwnerImage->GlobalColorMap()->EntryCount < 256;
    return false;
}

namespace {

bool SharesGlobalTransparency(const TGIFSubImage& Frame) {
    return Frame.Transparent && Frame.ControlExtension && Frame.LocalColorMap->EntryCount == 0;
}

}  // namespace

TSharedTransparency::TSharedTransparency(const TGIFImage& Image) {
    FirstFrame.fill(-1);
    for (int i = Image.Frames->ItemCount() - 1; i >= 0; --i) Note(*Image.Frames->Frame(i), i);
}

void TSharedTransparency::Note(const TGIFSubImage& Frame, int32_t Position) {
    if (!SharesGlobalTransparency(Frame)) return;
    int32_t& first = FirstFrame[Frame.ControlExtension->GetTransparentIndex()];
    if (first < 0 || Position < first) first = Position;
}

uint8_t TGIFSubImage::FindTransparentIndex(const TSharedTransparency* Shared) {
    if (LocalColorMap->EntryCount > 0) return static_cast<uint8_t>(LocalColorMap->AppendColor(0));
    TGIFGlobalColorMap* global = OwnerImage ? OwnerImage->GlobalColorMap() : nullptr;
    if (!global) RaiseGIFError(gifmsg::NoColorTable);
    // Frames on the global table can share one transparent colour, but only
    // one that this frame does not show: its pixels of that value would vanish.
    const std::array<bool, 256> used = ValuesUsed(*this);
    auto usable = [&](uint8_t t) { return t < global->EntryCount && !used[t]; };
    if (Shared) {
        // The frame asking is not transparent, so it is none of those noted.
        int32_t best = -1, index = -1;
        for (int v = 0; v < 256; ++v) {
            const int32_t first = Shared->FirstFrame[size_t(v)];
            if (first >= 0 && usable(static_cast<uint8_t>(v)) && (best < 0 || first < best)) {
                best = first;
                index = v;
            }
        }
        if (index >= 0) return static_cast<uint8_t>(index);
    } else {
        for (int i = 0; i < OwnerImage->Frames->ItemCount(); ++i) {
            const TGIFSubImage* other = OwnerImage->Frames->Frame(i);
            if (other == this || !SharesGlobalTransparency(*other)) continue;
            const uint8_t t = other->ControlExtension->GetTransparentIndex();
            if (usable(t)) return t;
        }
    }
    return static_cast<uint8_t>(global->AppendColor(0));
}

void TGIFSubImage::MergeInto(TGIFSubImage* Previous, const TSharedTransparency* Shared) {
    if (!HasWholePixels(*this) || !Previous || !HasWholePixels(*Previous)) return;
    const uint8_t below = DisposalOf(*Previous);
    if (below == 2 || below == 3) return;
    vcl::TRect r;
    if (!Intersect(Previous->BoundsRect(), BoundsRect(), r)) return;
    const TGIFColorMap& map = *ActiveColorMap();
    const TGIFColorMap& previousMap = *Previous->ActiveColorMap();
    const bool wasTransparent = Transparent && ControlExtension;
    bool haveIndex = wasTransparent;
    uint8_t t = wasTransparent ? ControlExtension->GetTransparentIndex() : 0;
    if (!wasTransparent) {
        if (!RoomInColorMap()) return;
        // A value past the table would become the new entry and change what it shows.
        const std::array<bool, 256> used = ValuesUsed(*this);
        for (int v = map.EntryCount; v < 256; ++v)
            if (used[size_t(v)]) return;
    }
    const bool previousTransparent = Previous->Transparent && Previous->ControlExtension;
    const uint8_t pt = previousTransparent ? Previous->ControlExtension->GetTransparentIndex() : 0;
    const int32_t w = Width(), pw = Previous->Width();
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
        uint8_t* row = Pixels.get() + size_t(y - Top()) * size_t(w);
        const uint8_t* previousRow = Previous->Pixels.get() + size_t(y - Previous->Top()) * size_t(pw);
        for (int32_t x = r.Left; x < r.Right; ++x) {
            uint8_t& s = row[x - Left()];
            const uint8_t p = previousRow[x - Previous->Left()];
            if (haveIndex && s == t) continue;
            if (previousTransparent && p == pt) continue;
            // A value past its table shows no colour of it to compare.
            if (s >= map.EntryCount || p >= previousMap.EntryCount) continue;
            if (!((&map == &previousMap && s == p) || SameColor(map, s, previousMap, p))) continue;
            if (!haveIndex) {
                t = FindTransparentIndex(Shared);
                haveIndex = true;
            }
            s = t;
        }
    }
    if (!wasTransparent && haveIndex) {
        if (!ControlExtension) Extensions->AddItem(new TGIFGraphicControlExtension(this));
        ControlExtension->SetTransparentFlag(true);
        ControlExtension->SetTransparentIndex(t);
    }
    ReleaseBitmap();
    ReleaseMask();
}

namespace {

// The running progress report of one optimisation.
struct TOptimizeProgress {
    TGIFImage& Image;
    int32_t Done = 0;
    const int32_t Total;
    TOptimizeProgress(TGIFImage& I, int32_t T) : Image(I), Total(T) {}
    void Report(TProgressStage Stage, uint8_t Percent) {
        Image.Progress(&Image, Stage, Percent, false, vcl::Rect(0, 0, 0, 0), gifmsg::ProgressOptimizing);
    }
    void Running() { Report(psRunning, static_cast<uint8_t>(MulDiv(Done, 100, Total))); }
};

void CompactColorMaps(TGIFImage& Image, TOptimizeProgress& Progress) {
    if (Image.GlobalColorMap()->EntryCount > 0) Image.GlobalColorMap()->Compact();
    for (int i = 0; i < Image.Frames->ItemCount(); ++i) {
        ++Progress.Done;
        TGIFSubImage* frame = Image.Frames->Frame(i);
        if (frame->LocalColorMap->EntryCount > 0) {
            frame->LocalColorMap->Compact();
            Progress.Running();
        }
    }
}

void DropUnusedTransparency(TGIFImage& Image, TOptimizeProgress& Progress) {
    for (int i = 0; i < Image.Frames->ItemCount(); ++i) {
        ++Progress.Done;
        TGIFSubImage* frame = Image.Frames->Frame(i);
        // Pixels kept as read are not known to lack the index.
        if (frame->HasRawImageData || !frame->Transparent || !frame->ControlExtension) continue;
        const uint8_t t = frame->ControlExtension->GetTransparentIndex();
        if (ContainsByte(frame->Pixels.get(), t, static_cast<uint32_t>(frame->PixelsSize))) continue;
        frame->ControlExtension->SetTransparentFlag(false);
        Progress.Running();
    }
}

// A frame's disposal is needless when the next frame paints over every pixel
// of it. Not when the next frame restores what was there before it: that
// would bring back the pixels the disposal had removed.
void DropNeedlessDisposal(TGIFImage& Image, TOptimizeProgress& Progress) {
    for (int i = 0; i + 1 < Image.Frames->ItemCount(); ++i) {
        ++Progress.Done;
        TGIFSubImage* frame = Image.Frames->Frame(i);
        TGIFSubImage* next = Image.Frames->Frame(i + 1);
        const uint8_t disposal = DisposalOf(*frame);
        if ((disposal != 2 && disposal != 3) || next->Transparent) continue;
        vcl::TRect r;
        if (!Intersect(frame->BoundsRect(), next->BoundsRect(), r)) continue;
        if (r == frame->BoundsRect() && DisposalOf(*next) != 3) frame->ControlExtension->SetDisposalMethod(0);
        Progress.Running();
    }
}

void MergeFrames(TGIFImage& Image, TOptimizeProgress& Progress) {
    TSharedTransparency shared(Image);
    for (int k = Image.Frames->ItemCount() - 1; k >= 1; --k) {
        ++Progress.Done;
        // Frames that restore what was before them leave the one before them showing.
        int j = k - 1;
        while (j > 0 && DisposalOf(*Image.Frames->Frame(j)) == 3) --j;
        TGIFSubImage* frame = Image.Frames->Frame(k);
        frame->MergeInto(Image.Frames->Frame(j), &shared);
        // It may have become transparent: frames before it may share its colour.
        shared.Note(*frame, k);
        Progress.Running();
    }
}

void CropFrames(TGIFImage& Image, TOptimizeProgress& Progress) {
    for (int k = Image.Frames->ItemCount() - 1; k >= 0; --k) {
        ++Progress.Done;
        TGIFSubImage* frame = Image.Frames->Frame(k);
        if (frame->IsEmpty() || !frame->Transparent || !frame->ControlExtension) continue;
        // Restoring the background clears the frame's whole rectangle, the
        // transparent border too: a smaller rectangle would leave pixels the
        // next frame is meant to be drawn without.
        if (DisposalOf(*frame) == 2) continue;
        // A frame that shows nothing of its own still shows the screen as the
        // frame before left it: it can go only where that frame leaves its
        // pixels, and never when it is the first.
        const uint8_t t = frame->ControlExtension->GetTransparentIndex();
        const bool vanishes = !ContainsOtherByte(frame->Pixels.get(), t, static_cast<uint32_t>(frame->PixelsSize));
        TGIFSubImage* before = k > 0 ? Image.Frames->Frame(k - 1) : nullptr;
        if (vanishes && (!before || DisposalOf(*before) == 2 || DisposalOf(*before) == 3)) continue;
        const uint16_t delay = frame->ControlExtension->DelayTime();
        frame->CropToContent();
        if (frame->IsEmpty()) {
            // The time the frame was shown goes to the one before it, which
            // keeps its delay in its control extension, transparent or not.
            if (!before->ControlExtension && delay != 0)
                before->Extensions->AddItem(new TGIFGraphicControlExtension(before));
            if (before->ControlExtension)
                before->ControlExtension->SetDelayTime(
                    static_cast<uint16_t>(before->ControlExtension->DelayTime() + delay));
            Image.Frames->FreeItem(k);
        }
        Progress.Running();
    }
}

bool Removable(const TGIFExtension& E, int FrameIndex, int FrameCount) {
    if (dynamic_cast<const TGIFCommentExtension*>(&E) || dynamic_cast<const TGIFTextExtension*>(&E) ||
        dynamic_cast<const TGIFUnknownAppExtension*>(&E))
        return true;
    // The loop count is read from the first frame only, and means nothing without animation.
    return dynamic_cast<const TGIFAppExtNSLoop*>(&E) && (FrameIndex > 0 || FrameCount == 1);
}

void RemoveNeedlessBlocks(TGIFImage& Image, TOptimizeProgress& Progress) {
    for (int k = Image.Frames->ItemCount() - 1; k >= 0; --k) {
        TGIFSubImage* frame = Image.Frames->Frame(k);
        const int count = Image.Frames->ItemCount();
        for (int e = frame->Extensions->ItemCount() - 1; e >= 0; --e)
            if (Removable(*frame->Extensions->ItemAt(e), k, count)) frame->Extensions->FreeItem(e);
        if (TGIFGraphicControlExtension* c = frame->ControlExtension) {
            const bool single = count == 1;
            if ((c->DelayTime() == 0 || single) && !c->IsTransparent() && !c->WaitsForInput() &&
                (c->DisposalMethod() < 2 || single))
                delete c;
        }
        // A frame kept as read holds its pixels, even though they are not decoded.
        if (frame->IsEmpty() && !frame->HasRawImageData && frame->Extensions->ItemCount() == 0) delete frame;
    }
    Progress.Running();
}

}  // namespace

void TGIFImage::Optimize(TOptimizeOptions Options, TReductionMethod ReductionMethod) {
    if (Empty()) return;
    StopPainters();
    const int32_t frames = Frames->ItemCount();
    TOptimizeProgress progress(*this, 6 * frames);
    progress.Report(psStarting, 0);
    try {
        if (Options & optCompactColorMaps) CompactColorMaps(*this, progress);
        if (Options & optCleanup) {
            DropUnusedTransparency(*this, progress);
            DropNeedlessDisposal(*this, progress);
        } else {
            progress.Done += 2 * frames;
        }
        if (Options & optMergeFrames)
            MergeFrames(*this, progress);
        else
            progress.Done += frames;
        if (Options & optCropFrames)
            CropFrames(*this, progress);
        else
            progress.Done += frames;
        progress.Done += frames;
        if (Options & optCleanup)
            RemoveNeedlessBlocks(*this, progress);
        else if ((Options & optReduceColors) && ReductionMethod == redCustom)
            RaiseGIFError(gifmsg::BadReduction);
        // No colour reduction is done here in any case.
    } catch (...) {
        progress.Report(psEnding, 0);
        throw;
    }
    progress.Report(psEnding, 100);
    // Frames and their pixels changed: the screen bitmap shows the old ones.
    ReleaseBitmap();
}

void TGIFImage::WriteData(vcl::TStream& Stream) {
    if (OptimizeBeforeWrite) Optimize(AllOptimizeOptions, redNone);
    vcl::TGraphic::WriteData(Stream);
}
