/*
 * Keeps a GIF image as a header with the global colour table plus a list of frames, and moves it
 * between streams, the clipboard and other graphics. Content enters through Assign, LoadFromStream
 * or the clipboard, which empty the image with Reset before they fill it. A bitmap and a palette
 * are cached for showing the image; changes to the size or the frame list drop the bitmap and then
 * call Changed. RenderLock guards the palette and ownership lookups, because painter threads use
 * the same caches. Handles and bitmaps have one owner each, so whatever the image already holds is
 * copied before it is taken in again.
 */
#include "GIFImage.h"

#include <algorithm>
#include <memory>

#include "GIFBase.h"
#include "GIFFrame.h"
#include "GIFPalette.h"
#include "vcl/Clipboard.h"
#include "win32/MulDiv.h"

TGIFImage::TGIFImage() : Frames(new TGIFImageList(this)), Header(new TGIFHeader(this)) { InitEmpty(); }

bool TGIFImage::Empty() const { return Frames->ItemCount() == 0; }
int TGIFImage::Width() const { return Header->ScreenWidth(); }
int TGIFImage::Height() const { return Header->ScreenHeight(); }
TGIFGlobalColorMap* TGIFImage::GlobalColorMap() const { return Header->GlobalMap; }
vcl::TColor TGIFImage::BackgroundColor() { return Header->BackgroundColor(); }

// Reset works through both Frames and Header, so it has to run before either is deleted.
TGIFImage::~TGIFImage() {
    StopPainters();
    Reset();
    delete Frames;
    delete Header;
    // The header's table has just told the image to drop its palette; a last
    // one made after that is freed here.
    if (CachedPalette) vcl::DeleteObject(CachedPalette);
    CachedPalette = nullptr;
}

// Painters stop first because they use the frames and caches freed below. The bitmap goes before
// the palette, so SetPalette finds no bitmap to compare with and sends no change of its own.
void TGIFImage::Reset() {
    StopPainters();
    ReleaseBitmap();
    Frames->FreeAll();
    GlobalColorMap()->Reset();
    Header->SetScreenHeight(0);
    Header->SetScreenWidth(0);
    Header->PreparePacked();
    SetPalette(nullptr);
    // LoadFromStream begins with Reset, so both counters start from 0 for each load.
    ReadCharge = 0;
    ReadPixels = 0;
}

// The frames are checked before anything changes, so a refused width leaves the image as it was. A
// frame with Left 10 and Width 50 needs 60: 59 raises, 60 passes.
void TGIFImage::SetWidth(int Value) {
    for (int i = 0; i < Frames->ItemCount(); ++i) {
        TGIFSubImage* f = Frames->Frame(i);
        // Both values are 16-bit, so their sum can reach 131070 and has to be taken as int.
        if (Value < int(f->Left()) + f->Width()) RaiseGIFError(gifmsg::BadWidth);
    }
    // Setting the present width again keeps the cached bitmap and tells nobody.
    if (Value != Width()) {
        Header->SetScreenWidth(static_cast<uint16_t>(Value));
        ReleaseBitmap();
        Changed(this);
    }
}

// The same rule as for the width, with Top + Height as the lower limit for each frame.
void TGIFImage::SetHeight(int Value) {
    for (int i = 0; i < Frames->ItemCount(); ++i) {
        TGIFSubImage* f = Frames->Frame(i);
        if (Value < int(f->Top()) + f->Height()) RaiseGIFError(gifmsg::BadHeight);
    }
    if (Value != Height()) {
        Header->SetScreenHeight(static_cast<uint16_t>(Value));
        ReleaseBitmap();
        Changed(this);
    }
}

// Sources are tried in a fixed order: the cached bitmap, the cached palette, the web cube when
// dithering, the global table, then the first frame. The result is null only when nothing gives a
// palette. The caller must not delete the handle, since it stays with its holder.
vcl::HPALETTE TGIFImage::GetPalette() const {
    // A painter's thread asks it too (a frame without a table of its own):
    // without the lock, its lookup would look like this one's re-entry.
    const std::lock_guard<vcl::TRecursiveLock> lock(RenderLock);
    auto* self = const_cast<TGIFImage*>(this);
    // A first frame without a table asks the image in turn: a second entry
    // means neither has colours to make a palette from.
    if (self->PaletteLookupActive) RaiseGIFError(gifmsg::NoColorTable);
    self->PaletteLookupActive = true;
    // Clears the flag on each way out, exceptions included; a flag left set would make later
    // lookups raise. Being declared after the lock, it is destroyed while the lock is still held.
    struct Guard {
        TGIFImage* img;
        ~Guard() { img->PaletteLookupActive = false; }
    } guard{self};
    if (CachedBitmap && CachedBitmap->GetPalette()) return CachedBitmap->GetPalette();
    if (CachedPalette) return CachedPalette;
    // Asked before the global table, so a dithered image gets the web cube even when it has global
    // colours.
    if (ShouldDither()) {
        CachedPalette = MakeWebCubePalette();
        return CachedPalette;
    }
    if (GlobalColorMap()->EntryCount > 0) {
        CachedPalette = GlobalColorMap()->MakePalette();
        return CachedPalette;
    }
    // This handle belongs to the frame and is not stored in CachedPalette, which would give it a
    // second owner.
    if (Frames->ItemCount() > 0) return Frames->Frame(0)->FramePalette();
    return nullptr;
}

// Takes Palette over, and null just drops the cached one. Passing the handle already cached does
// nothing, as it would otherwise be deleted while still in use.
void TGIFImage::SetPalette(vcl::HPALETTE Palette) {
    const std::lock_guard<vcl::TRecursiveLock> lock(RenderLock);
    if (Palette == CachedPalette) return;
    // Compared with the handle as given, not with the copy made below. If the caller passes the
    // cached bitmap's own palette, the bitmap still matches and stays, while the image keeps a
    // copy.
    bool stale = CachedBitmap && CachedBitmap->GetPalette() != Palette;
    // A handle held elsewhere in the image would be deleted twice.
    vcl::HPALETTE own = Palette && OwnsPalette(Palette) ? vcl::CopyPalette(Palette) : Palette;
    if (CachedPalette) vcl::DeleteObject(CachedPalette);
    CachedPalette = own;
    if (stale) {
        ReleaseBitmap();
        PaletteModified = true;
        Changed(this);
    }
}

// Searches by handle value through the image's caches and those of each frame. SetPalette calls it
// with RenderLock already held, which works because the lock is recursive.
bool TGIFImage::OwnsPalette(vcl::HPALETTE Palette) const {
    if (!Palette) return false;
    const std::lock_guard<vcl::TRecursiveLock> lock(RenderLock);
    // A bitmap makes its handle when first asked; one made here cannot be
    // the handle looked for, and the bitmap frees it as its own.
    auto of = [Palette](const vcl::TBitmap* b) { return b && b->GetPalette() == Palette; };
    if (Palette == CachedPalette || of(CachedBitmap)) return true;
    for (int i = 0; i < Frames->ItemCount(); ++i) {
        const TGIFSubImage* f = Frames->Frame(i);
        if (f->CachedPalette == Palette || of(f->HeldBitmap) || of(f->TransparencyMask)) return true;
    }
    return false;
}

// Compares addresses, not content: an equal bitmap held elsewhere is not owned. Assign uses this
// to decide whether its source would vanish with Reset.
bool TGIFImage::OwnsBitmap(const vcl::TBitmap* Bitmap) const {
    if (!Bitmap) return false;
    const std::lock_guard<vcl::TRecursiveLock> lock(RenderLock);
    if (Bitmap == CachedBitmap) return true;
    for (int i = 0; i < Frames->ItemCount(); ++i) {
        const TGIFSubImage* f = Frames->Frame(i);
        if (Bitmap == f->HeldBitmap || Bitmap == f->TransparencyMask) return true;
    }
    return false;
}

TGIFVersion TGIFImage::VersionNeeded() const {
    TGIFVersion v = verUnknown;
    // Relies on the enum values rising with the version; once ver89a is reached the remaining
    // frames cannot raise the result. Without frames it stays verUnknown.
    for (int i = 0; i < Frames->ItemCount() && v < ver89a; ++i) v = std::max(v, Frames->Frame(i)->VersionNeeded());
    return v;
}

// The largest value among header and frames: a header at 3 with frames at 7 and 1 gives 7.
int32_t TGIFImage::ColorResolution() const {
    int32_t r = Header->ColorResolution();
    for (int i = 0; i < Frames->ItemCount(); ++i) r = std::max(r, Frames->Frame(i)->ColorResolution());
    return r;
}

int32_t TGIFImage::BitDepth() const {
    int32_t b = Header->BitDepth();
    for (int i = 0; i < Frames->ItemCount(); ++i) b = std::max(b, Frames->Frame(i)->BitDepth());
    return b;
}

// A frame passed in belongs to the image once it is added; if the check refuses it, it stays the
// caller's. Any other graphic is imported into a new frame and remains the caller's. Returns the
// position in the list.
int TGIFImage::Add(vcl::TPersistent* Source) {
    TGIFSubImage* frame = dynamic_cast<TGIFSubImage*>(Source);
    if (frame) {
        // A frame has one owner. One made for another image, or one this image
        // already holds, would be freed twice and would report to the wrong image.
        if (frame->OwnerImage != this || frame->OwnerList) RaiseGIFError(gifmsg::UnsupportedClass);
    } else {
        // A null Source fails both casts and ends here as an unsupported class.
        if (!dynamic_cast<vcl::TGraphic*>(Source)) RaiseGIFError(gifmsg::UnsupportedClass);
        frame = new TGIFSubImage(this);
        // The new frame is in no list yet, so a failed import has to free it here.
        try {
            frame->Assign(Source);
        } catch (...) {
            delete frame;
            throw;
        }
    }
    int index = Frames->AddItem(frame);
    ReleaseBitmap();
    Changed(this);
    return index;
}

// Null empties the image, another GIF image is copied frame by frame, and anything else becomes a
// single frame.
void TGIFImage::Assign(vcl::TPersistent* Source) {
    if (Source == this) return;
    if (!Source) {
        Reset();
        return;
    }
    if (auto* gif = dynamic_cast<TGIFImage*>(Source)) {
        AssignImage(*gif);
        return;
    }
    // A part of this image goes with the reset: the import reads a copy.
    std::unique_ptr<vcl::TPersistent> copy;
    auto held = [this](const TGIFSubImage* f) {
        for (int i = 0; i < Frames->ItemCount(); ++i)
            if (Frames->ItemAt(i) == f) return true;
        return false;
    };
    if (auto* part = dynamic_cast<TGIFSubImage*>(Source); part && held(part)) {
        // Made for this image but not added to its list, so the Reset below does not free it.
        auto frame = std::make_unique<TGIFSubImage>(this);
        frame->Assign(part);
        copy = std::move(frame);
    } else if (auto* bitmap = dynamic_cast<vcl::TBitmap*>(Source); bitmap && OwnsBitmap(bitmap)) {
        auto b = std::make_unique<vcl::TBitmap>();
        b->Assign(bitmap);
        copy = std::move(b);
    }
    // From here Source points into copy, which therefore has to live until the function ends.
    if (copy) Source = copy.get();
    // The old content is gone from here on; a failed import does not bring it back.
    Reset();
    auto* frame = new TGIFSubImage(this);
    try {
        frame->Assign(Source);
        Add(frame);
    } catch (const vcl::EConvertError&) {
        // A frame freed on its own leaves the frame list first.
        delete frame;
        // The source may still know how to assign itself to an image.
        vcl::TGraphic::Assign(Source);
    } catch (...) {
        delete frame;
        throw;
    }
}

void TGIFImage::AssignImage(TGIFImage& Source) {
    Reset();
    // The copy reports through the source's handlers, and through none afterwards.
    OnProgress = Source.OnProgress;
    OnNotice = Source.OnNotice;
    // Declared outside the try block, so it runs after the psEnding calls below and the borrowed
    // handlers still receive them, on failure too.
    struct TDetach {
        TGIFImage* Image;
        ~TDetach() {
            Image->OnProgress = nullptr;
            Image->OnNotice = nullptr;
        }
    } detach{this};
    const vcl::TRect none = vcl::Rect(0, 0, 0, 0);
    Progress(this, psStarting, 0, false, none, gifmsg::ProgressCopying);
    try {
        // The header brings the global colour table, so that is in place before the first frame is
        // copied.
        Header->Assign(Source.Header);
        PainterPriority = Source.PainterPriority;
        BackdropColor = Source.BackdropColor;
        RenderFlags = Source.RenderFlags;
        ReductionMethod = Source.ReductionMethod;
        DitherMethod = Source.DitherMethod;
        const int count = Source.Frames->ItemCount();
        for (int i = 0; i < count; ++i) {
            auto* frame = new TGIFSubImage(this);
            try {
                frame->Assign(Source.Frames->Frame(i));
                Add(frame);
            } catch (...) {
                delete frame;
                throw;
            }
            // MulDiv rounds to the nearest whole number: three frames report 33, 67 and 100. The
            // loop body does not run for a count of 0, so there is no division by zero.
            Progress(this, psRunning, static_cast<uint8_t>(MulDiv(i + 1, 100, count)), false, none,
                     gifmsg::ProgressCopying);
        }
    } catch (...) {
        Progress(this, psEnding, 0, false, none, gifmsg::ProgressCopying);
        throw;
    }
    Progress(this, psEnding, 100, false, none, gifmsg::ProgressCopying);
}

// A bitmap receives a copy of the rendered image, which stays cached here; other targets are left
// to the base class.
void TGIFImage::AssignTo(vcl::TPersistent* Dest) {
    if (auto* bitmap = dynamic_cast<vcl::TBitmap*>(Dest)) {
        if (vcl::TBitmap* screen = GetBitmap()) {
            bitmap->Assign(screen);
        } else {
            // An image without frames gives an empty bitmap.
            vcl::TBitmap empty;
            bitmap->Assign(&empty);
        }
        return;
    }
    vcl::TGraphic::AssignTo(Dest);
}

// A failure is reported as an ending at 0 percent and passed on; bytes already written stay in the
// stream.
void TGIFImage::SaveToStream(vcl::TStream& Stream) {
    const vcl::TRect none = vcl::Rect(0, 0, 0, 0);
    Progress(this, psStarting, 0, false, none, gifmsg::ProgressSaving);
    try {
        Header->SaveToStream(Stream);
        Frames->SaveToStream(Stream);
        TGIFTrailer trailer(this);
        trailer.SaveToStream(Stream);
    } catch (...) {
        Progress(this, psEnding, 0, true, none, gifmsg::ProgressSaving);
        throw;
    }
    Progress(this, psEnding, 100, true, none, gifmsg::ProgressSaving);
}

void TGIFImage::LoadFromStream(vcl::TStream& Stream) {
    const vcl::TRect none = vcl::Rect(0, 0, 0, 0);
    Progress(this, psStarting, 0, false, none, gifmsg::ProgressLoading);
    int64_t start = 0;
    try {
        Reset();
        // The image may begin in the middle of a larger stream, so the position is remembered
        // instead of assuming 0.
        start = Stream.Position();
        try {
            Header->LoadFromStream(Stream);
            Frames->LoadFromStream(Stream, this);
            TGIFTrailer trailer(this);
            trailer.LoadFromStream(Stream);
        } catch (...) {
            // Puts the stream back where the image began before the outer handler reports the
            // ending, so handlers and callers both find it there.
            Stream.SetPosition(start);
            throw;
        }
    } catch (...) {
        Progress(this, psEnding, 0, true, none, gifmsg::ProgressLoading);
        throw;
    }
    Progress(this, psEnding, 100, true, none, gifmsg::ProgressLoading);
}

void TGIFImage::Notice(const void* Sender, uint8_t Severity, const std::string& Message) {
    if (OnNotice) OnNotice(Sender, Severity, Message);
}

void TGIFImage::Progress(const void* Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow,
                         const vcl::TRect& R, const std::string& Msg) {
    // Called directly, so an exception from the handler reaches the running operation: thrown
    // during AssignImage's loop, it ends the copy.
    if (OnProgress) OnProgress(Sender, Stage, PercentDone, RedrawNow, R, Msg);
}

void TGIFImage::Changed(const void* Sender) {
    if (OnChange) OnChange(Sender);
}

// ---- The clipboard. The caller has the clipboard open, as the class
// library's clipboard object does.

namespace {
// The bitmap handed out for the caller would be lost with a failure that
// follows: nobody else knows of it.
void DropBitmapData(vcl::HGLOBAL& Data, vcl::HPALETTE& Palette) {
    vcl::GlobalFree(Data);
    if (Palette) vcl::DeleteObject(Palette);
    // The caller's variables are cleared as well, so that the freed handles cannot be used or
    // freed again.
    Data = nullptr;
    Palette = nullptr;
}
}  // namespace

// A null Data means the block is fetched from the clipboard. Unsupported formats and missing data
// raise before the image is touched.
void TGIFImage::LoadFromClipboardFormat(uint16_t Format, vcl::HGLOBAL Data, vcl::HPALETTE Palette) {
    if (!Data) Data = vcl::GetClipboardData(Format);
    if (Data && Format == GIFClipboardFormat && Format != 0) {
        vcl::TMemoryStream stream;
        const void* bytes = vcl::GlobalLock(Data);
        // Unlocks the block when the branch is left, also when the load throws.
        struct TUnlock {
            vcl::HGLOBAL Block;
            ~TUnlock() { vcl::GlobalUnlock(Block); }
        } unlock{Data};
        stream.WriteBuffer(bytes, static_cast<int64_t>(vcl::GlobalSize(Data)));
        // Writing left the position at the end, where the load would find nothing.
        stream.SetPosition(0);
        LoadFromStream(stream);
    } else if (Data && Format == vcl::CF_BITMAP) {
        vcl::TBitmap bitmap;
        bitmap.LoadFromClipboardFormat(Format, Data, Palette);
        Assign(&bitmap);
    } else {
        RaiseGIFError(gifmsg::UnsupportedClipboard);
    }
}

// Offers the image twice: the bitmap goes back through the parameters, while the GIF data is put
// on the clipboard here. An empty image leaves the parameters untouched.
void TGIFImage::SaveToClipboardFormat(uint16_t& Format, vcl::HGLOBAL& Data, vcl::HPALETTE& Palette) {
    if (Empty()) return;
    GetBitmap()->SaveToClipboardFormat(Format, Data, Palette);
    vcl::TMemoryStream stream;
    try {
        SaveToStream(stream);
    } catch (...) {
        DropBitmapData(Data, Palette);
        throw;
    }
    stream.SetPosition(0);
    // The clipboard requires a moveable block. If none can be had, the caller still gets the
    // bitmap.
    vcl::HGLOBAL block = vcl::GlobalAlloc(vcl::GMEM_MOVEABLE, static_cast<uint64_t>(stream.Size()));
    if (!block) return;
    try {
        void* bytes = vcl::GlobalLock(block);
        // Its scope ends with the try block, so the block is unlocked before it is freed in the
        // handler or given to the clipboard.
        struct TUnlock {
            vcl::HGLOBAL Block;
            ~TUnlock() { vcl::GlobalUnlock(Block); }
        } unlock{block};
        stream.ReadBuffer(bytes, stream.Size());
    } catch (...) {
        vcl::GlobalFree(block);
        DropBitmapData(Data, Palette);
        throw;
    }
    // On success the system owns the block and it must not be freed here; on failure it is still
    // ours.
    if (!vcl::SetClipboardData(GIFClipboardFormat, block)) {
        vcl::GlobalFree(block);
        DropBitmapData(Data, Palette);
        RaiseGIFError(gifmsg::ClipboardFailed);
    }
}
