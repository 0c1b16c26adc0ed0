#include "GIFFrame.h"

#include <algorithm>
#include <cstring>

#include "GIFEncoder.h"
#include "GIFPalette.h"
#include "GIFBase.h"

static void PutWord(std::array<uint8_t, 10>& D, size_t At, uint16_t V) {
    D[At] = static_cast<uint8_t>(V & 0xFF);
    D[At + 1] = static_cast<uint8_t>(V >> 8);
}

TGIFSubImage::TGIFSubImage(TGIFImage* Image)
    : TGIFItem(Image), LocalColorMap(new TGIFLocalColorMap(this)), Extensions(new TGIFExtensionList(Image)) {}

// Unlinking comes first so that the image's list no longer holds a frame being torn down. Reset
// still uses Extensions and LocalColorMap, so both are deleted after it; the cached palette, which
// Reset does not delete itself, goes last.
TGIFSubImage::~TGIFSubImage() {
    if (OwnerImage) OwnerImage->Frames->Unlink(this);
    Reset();
    delete Extensions;
    delete LocalColorMap;
    if (CachedPalette) vcl::DeleteObject(CachedPalette);
    CachedPalette = nullptr;
}

// Left, Top and the packed byte keep their values; only the size is cleared.
void TGIFSubImage::Reset() {
    Extensions->FreeAll();
    LocalColorMap->Reset();
    FreePixels();
    // Set directly: emptying a frame must not grow the logical screen to its
    // left or top edge, and it runs from the destructor, which must not fail
    // on a screen that frames read from a stream already exceed.
    PutWord(Descriptor, 7, 0);
    PutWord(Descriptor, 5, 0);
    Transparent = false;
    // The extension it pointed to was owned by Extensions and went with FreeAll above.
    ControlExtension = nullptr;
    HasRawImageData = false;
    RawCodeSize = 0;
    RawImageData.clear();
    RawImageData.shrink_to_fit();
    ReleaseBitmap();
    ReleaseMask();
}

// Looks at decoded pixels only: a frame that holds nothing but raw image data counts as empty,
// which is why SaveToStream tests HasRawImageData as well.
bool TGIFSubImage::IsEmpty() const { return !(Pixels && PixelsSize != 0 && Height() != 0 && Width() != 0); }

// Indexes 1 to 4 map to descriptor offsets 1, 3, 5 and 7, low byte first. Index 3 reads bytes 5
// and 6, so 0x40, 0x01 gives a width of 320. Any other index gives 0.
uint16_t TGIFSubImage::GetBound(int Index) const {
    if (Index < 1 || Index > 4) return 0;
    size_t at = static_cast<size_t>(1 + (Index - 1) * 2);
    return static_cast<uint16_t>(Descriptor[at] | (Descriptor[at + 1] << 8));
}

void TGIFSubImage::SetBound(int Index, uint16_t Value) {
    if (Index < 1 || Index > 4) return;
    uint16_t b[4] = {Left(), Top(), Width(), Height()};
    b[Index - 1] = Value;
    SetBoundsRect(b[0], b[1], b[2], b[3]);
}

vcl::TRect TGIFSubImage::BoundsRect() const { return vcl::Rect(Left(), Top(), Left() + Width(), Top() + Height()); }

void TGIFSubImage::SetBoundsRect(uint16_t NewLeft, uint16_t NewTop, uint16_t NewWidth, uint16_t NewHeight) {
    // The logical screen is 16-bit as well: a frame reaching past it could
    // only be recorded with a screen size that wrapped round.
    if (OwnerImage && (int32_t(NewLeft) + NewWidth > 0xFFFF || int32_t(NewTop) + NewHeight > 0xFFFF))
        RaiseGIFError(gifmsg::InvalidBitmapSize);
    bool sizeChanged = NewWidth != Width() || NewHeight != Height();
    // The descriptor must be written before AllocPixels, which takes its size from Width() and
    // Height(), and before the screen grows, since SetWidth and SetHeight check the new value
    // against the frames in the list.
    PutWord(Descriptor, 1, NewLeft);
    PutWord(Descriptor, 3, NewTop);
    PutWord(Descriptor, 5, NewWidth);
    PutWord(Descriptor, 7, NewHeight);
    if (sizeChanged) {
        ReleaseBitmap();
        ReleaseMask();
        FreePixels();
        AllocPixels();
    }
    if (!OwnerImage) return;
    // The logical screen only grows here; a screen of 0 (a new image) grows silently.
    bool exceeded = false;
    // A frame at left 10 with width 100 needs a screen 110 wide: a screen of 80 grows to 110 with
    // a warning, one of 200 stays as it is.
    int32_t right = int32_t(NewLeft) + NewWidth, bottom = int32_t(NewTop) + NewHeight;
    if (OwnerImage->Width() < right) {
        if (OwnerImage->Width() >= 1) {
            Notice(GIFWarning, gifmsg::BadWidth);
            exceeded = true;
        }
        OwnerImage->SetWidth(right);
    }
    if (OwnerImage->Height() < bottom) {
        if (OwnerImage->Height() >= 1) {
            Notice(GIFWarning, gifmsg::BadHeight);
            exceeded = true;
        }
        OwnerImage->SetHeight(bottom);
    }
    if (exceeded) Notice(GIFWarning, gifmsg::ScreenSizeExceeded);
}

void TGIFSubImage::AllocPixels() {
    FreePixels();
    int64_t size = int64_t(Width()) * Height();
    if (size == 0) return;
    if (size > MaxPixelsSize) RaiseGIFError(gifmsg::InvalidBitmapSize);
    Pixels = NewPixelBuffer(static_cast<size_t>(size));
    PixelsSize = static_cast<int32_t>(size);
}

TPixelBuffer NewPixelBuffer(size_t Size) {
    TPixelBuffer buffer(static_cast<uint8_t*>(std::calloc(Size == 0 ? 1 : Size, 1)));
    if (!buffer) RaiseGIFError(gifmsg::InvalidBitmapSize);
    return buffer;
}

void TGIFSubImage::FreePixels() {
    Pixels.reset();
    PixelsSize = 0;
}

void TGIFSubImage::EnsurePixels() {
    if (!Pixels) AllocPixels();
    // AllocPixels returns quietly for a zero area, so that case is turned into an error here.
    if (PixelsSize == 0) RaiseGIFError(gifmsg::EmptyImage);
}

uint8_t* TGIFSubImage::RowAt(int32_t Y) {
    if (Y < 0 || Y > int32_t(Height()) - 1) RaiseGIFError(gifmsg::BadPixelCoordinates);
    EnsurePixels();
    return Pixels.get() + static_cast<size_t>(Y) * Width();
}

uint8_t TGIFSubImage::PixelAt(int32_t X, int32_t Y) {
    // RowAt checks Y only; an X past the width would otherwise read from the next row.
    if (X < 0 || X > int32_t(Width()) - 1) RaiseGIFError(gifmsg::BadPixelCoordinates);
    return RowAt(Y)[X];
}

// A local table wins over the global one. When both are empty the answer is the empty local table,
// so callers never get null.
TGIFColorMap* TGIFSubImage::ActiveColorMap() const {
    if (LocalColorMap->EntryCount > 0) return LocalColorMap;
    if (OwnerImage && OwnerImage->GlobalColorMap()->EntryCount > 0) return OwnerImage->GlobalColorMap();
    return LocalColorMap;
}

TGIFVersion TGIFSubImage::VersionNeeded() const {
    TGIFVersion v = LocalColorMap->SortedFlag ? ver89a : TGIFItem::VersionNeeded();
    for (int i = 0; i < Extensions->ItemCount() && v < ver89a; ++i)
        v = std::max(v, Extensions->ItemAt(i)->VersionNeeded());
    return v;
}

void TGIFSubImage::PreparePacked() {
    if (LocalColorMap->EntryCount > 0) {
        // Interlacing is not carried over: the writer always writes rows in plain order.
        uint8_t p = LocalColorMap->SortedFlag ? 0xA0 : 0x80;
        // The low three bits hold the depth less one, which LoadFromStream turns back into a count
        // with 2 << n: an unsorted table of depth 4 gives 0x83, read as 16 entries.
        Descriptor[9] = static_cast<uint8_t>(p | (ColorResolution() & 7));
    } else {
        // Clears the table flag, the sorted flag and the size bits, but keeps the interlace bit
        // 0x40, which WriteImageData then passes to the encoder.
        Descriptor[9] &= 0x58;
    }
}

vcl::HPALETTE TGIFSubImage::FramePalette() {
    const TCacheLock lock(*this);
    if (HeldBitmap && HeldBitmap->GetPalette()) return HeldBitmap->GetPalette();
    if (CachedPalette) return CachedPalette;
    if (OwnerImage && OwnerImage->ShouldDither()) {
        CachedPalette = MakeWebCubePalette();
        return CachedPalette;
    }
    if (LocalColorMap->EntryCount == 0) return OwnerImage ? OwnerImage->GetPalette() : nullptr;
    CachedPalette = LocalColorMap->MakePalette();
    return CachedPalette;
}

void TGIFSubImage::SetFramePalette(vcl::HPALETTE Palette) {
    const TCacheLock lock(*this);
    if (Palette == CachedPalette) return;
    bool stale = HeldBitmap && HeldBitmap->GetPalette() != Palette;
    // A handle held elsewhere (the frame's bitmap, the image or another
    // frame, as FramePalette may hand out) would be deleted twice.
    const bool heldElsewhere =
        Palette && (OwnerImage ? OwnerImage->OwnsPalette(Palette)
                               : (HeldBitmap && HeldBitmap->GetPalette() == Palette) ||
                                     (TransparencyMask && TransparencyMask->GetPalette() == Palette));
    vcl::HPALETTE own = heldElsewhere ? vcl::CopyPalette(Palette) : Palette;
    if (CachedPalette) vcl::DeleteObject(CachedPalette);
    CachedPalette = own;
    if (stale) {
        ReleaseBitmap();
        if (OwnerImage) {
            OwnerImage->PaletteModified = true;
            OwnerImage->Changed(this);
        }
    }
}

void TGIFSubImage::RecreateBitmap() {
    const TCacheLock lock(*this);
    ReleaseBitmap();
    HeldBitmap = new vcl::TBitmap;
}

void TGIFSubImage::ReleaseBitmap() {
    const TCacheLock lock(*this);
    delete HeldBitmap;
    HeldBitmap = nullptr;
}

void TGIFSubImage::ReleaseMask() {
    const TCacheLock lock(*this);
    delete TransparencyMask;
    TransparencyMask = nullptr;
    MaskNeeded = true;
}

void TGIFSubImage::AssignTo(vcl::TPersistent* Dest) {
    if (auto* bitmap = dynamic_cast<vcl::TBitmap*>(Dest)) {
        vcl::TBitmap* own = GetBitmap();
        if (own)
            bitmap->Assign(own);
        else
            bitmap->SetSize(0, 0);
        return;
    }
    TGIFItem::AssignTo(Dest);
}

void TGIFSubImage::SaveToStream(vcl::TStream& Stream) {
    Extensions->SaveToStream(Stream);
    if (IsEmpty() && !HasRawImageData) return;
    const bool interlaced = IsInterlaced();
    PreparePacked();
    const int32_t tableBits = LocalColorMap->EntryCount > 0 ? WrittenTableBits(*LocalColorMap, this) : 0;
    if (tableBits > 0) Descriptor[9] = static_cast<uint8_t>((Descriptor[9] & ~7) | ((tableBits - 1) & 7));
    // Image data kept as read is still in its interlaced row order: written
    // without the flag, its rows would come out shuffled.
    if (HasRawImageData && interlaced) Descriptor[9] |= 0x40;
    // The separator is written as the format has it, whatever byte the descriptor was read from.
    std::array<uint8_t, 10> d = Descriptor;
    d[0] = 0x2C;
    Stream.Write(d.data(), 10);
    WriteTableFilledTo(Stream, *LocalColorMap, tableBits);
    WriteImageData(Stream);
}

void TGIFSubImage::LoadFromStream(vcl::TStream& Stream) {
    Reset();
    Extensions->LoadFromStream(Stream, this);
    uint8_t b = 0;
    // Looks one byte ahead and steps back. At the end of the stream, a trailer or a zero byte, the
    // frame keeps just its extensions, and the byte is left for the next reader.
    if (!TryReadByte(Stream, b)) return;
    StepStream(Stream, -1);
    if (b == ';' || b == 0) return;
    ReadExact(Stream, Descriptor.data(), 10);
    if (Height() == 0 || Width() == 0) {
        // Set directly: the frame takes the screen's size without growing it.
        uint16_t w = OwnerImage ? static_cast<uint16_t>(OwnerImage->Width()) : 0;
        uint16_t h = OwnerImage ? static_cast<uint16_t>(OwnerImage->Height()) : 0;
        PutWord(Descriptor, 7, h);
        PutWord(Descriptor, 5, w);
        Notice(GIFWarning, gifmsg::ScreenSizeExceeded);
    }
    if (Packed() & 0x80) {
        // The size bits 0 to 7 give 2 to 256 entries.
        int32_t count = 2 << (Packed() & 7);
        if (count < 2 || count > 256) RaiseGIFError(gifmsg::ImageBadColorSize);
        LocalColorMap->ReadTable(Stream, count);
    }
    ReadImageData(Stream);
    if (RenderFramesOnLoad) GetBitmap();
}

int32_t TGIFSubImage::ValueBits() const {
    if (!Pixels || PixelsSize == 0) return 0;
    return BitsForColors(int32_t{*std::max_element(Pixels.get(), Pixels.get() + PixelsSize)} + 1);
}

// Pixel values past the table are the frame's own, as read (gifsicle gives a
// full two-colour table the transparent index 2) or as set. They are written
// as they are, under a code size that holds them, and the table as written
// is filled up with black to a size that holds them too: refusing them would
// leave a file that was read unwritable, and ImageMagick refuses a file with
// an opaque value past its table.
int32_t WrittenTableBits(const TGIFColorMap& Map, const TGIFSubImage* Frame) {
    const int32_t bits = Map.BitDepth();
    return bits >= 8 || !Frame ? bits : std::max(bits, Frame->ValueBits());
}

void WriteTableFilledTo(vcl::TStream& Stream, const TGIFColorMap& Map, int32_t Bits) {
    Map.WriteTable(Stream);
    static const uint8_t black[3] = {0, 0, 0};
    for (int32_t i = 1 << Map.BitDepth(); i < (1 << Bits); ++i) WriteExact(Stream, black, 3);
}

void TGIFSubImage::WriteImageData(vcl::TStream& Stream) {
    if (!HasRawImageData) {
        int32_t colors, bits;
        if (LocalColorMap->EntryCount > 0) {
            colors = LocalColorMap->EntryCount;
            bits = LocalColorMap->BitDepth();
        } else {
            bits = OwnerImage ? OwnerImage->BitDepth() : 0;
            colors = 1 << bits;
        }
        // The values past the table go as they are (see WrittenTableBits).
        if (colors < 256 && Pixels && PixelsSize > 0 &&
            *std::max_element(Pixels.get(), Pixels.get() + PixelsSize) >= colors) {
            bits = std::max(bits, ValueBits());
            colors = 1 << bits;
        }
        EncodeImageData(Stream, OwnerImage ? OwnerImage->Encoding : encLZW, static_cast<uint8_t>(bits), Width(),
                        Height(), IsInterlaced(), Pixels.get(), colors);
        return;
    }
    // Data read from a stream and not decoded goes back as it came.
    WriteByte(Stream, RawCodeSize);
    size_t pos = 0;
    while (pos < RawImageData.size()) {
        size_t n = std::min<size_t>(255, RawImageData.size() - pos);
        WriteByte(Stream, static_cast<uint8_t>(n));
        WriteExact(Stream, RawImageData.data() + pos, static_cast<int64_t>(n));
        pos += n;
    }
    WriteByte(Stream, 0);
}
