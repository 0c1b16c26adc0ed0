// One frame of a GIF image: its image descriptor, local colour table,
// extensions, pixels and the caches used for showing it.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "GIFBlocks.h"
#include "GIFColorMap.h"
#include "GIFExtensions.h"
#include "vcl/Graphics.h"

struct TSharedTransparency;

// Pixel buffers come zeroed from the system: pages that the image data never
// fills (a frame that declares millions of pixels and brings none) are never
// touched.
struct TPixelsFree {
    void operator()(uint8_t* P) const { std::free(P); }
};
using TPixelBuffer = std::unique_ptr<uint8_t[], TPixelsFree>;
// Size bytes, all 0; a GIF error when the system has none to give.
TPixelBuffer NewPixelBuffer(size_t Size);

class TGIFSubImage : public TGIFItem {
public:
    explicit TGIFSubImage(TGIFImage* Image);
    ~TGIFSubImage() override;

    vcl::TBitmap* HeldBitmap = nullptr;        // owned
    vcl::TBitmap* TransparencyMask = nullptr;  // owned; a monochrome bitmap made by rendering
    bool MaskNeeded = true;
    vcl::HPALETTE CachedPalette = nullptr;  // owned, never shared (see SetFramePalette)
    // One colour index per pixel, rows top first, no row padding.
    TPixelBuffer Pixels;
    int32_t PixelsSize = 0;
    TGIFLocalColorMap* const LocalColorMap;  // owned
    // The image descriptor exactly as stored: separator, left, top, width,
    // height (16-bit little-endian each), packed byte.
    std::array<uint8_t, 10> Descriptor{0x2C};
    TGIFExtensionList* const Extensions;  // owned
    bool Transparent = false;
    TGIFGraphicControlExtension* ControlExtension = nullptr;  // owned by Extensions

    // The image data as it was read: the LZW code size and the data of the
    // sub-blocks joined. It is what the frame writes back as long as nothing
    // decodes it into Pixels.
    bool HasRawImageData = false;
    uint8_t RawCodeSize = 0;
    std::vector<uint8_t> RawImageData;

    uint16_t Left() const { return GetBound(1); }
    uint16_t Top() const { return GetBound(2); }
    uint16_t Width() const { return GetBound(3); }
    uint16_t Height() const { return GetBound(4); }
    uint8_t Packed() const { return Descriptor[9]; }
    uint16_t GetBound(int Index) const;
    void SetBound(int Index, uint16_t Value);
    vcl::TRect BoundsRect() const;
    void SetBoundsRect(uint16_t NewLeft, uint16_t NewTop, uint16_t NewWidth, uint16_t NewHeight);

    void Reset();
    bool IsEmpty() const;
    void AllocPixels();
    void FreePixels();
    void EnsurePixels();
    uint8_t* RowAt(int32_t Y);
    uint8_t PixelAt(int32_t X, int32_t Y);

    TGIFColorMap* ActiveColorMap() const;
    bool IsInterlaced() const { return Descriptor[9] & 0x40; }
    TGIFVersion VersionNeeded() const override;
    int32_t BitDepth() const { return LocalColorMap->BitDepth(); }
    int32_t ColorResolution() const { return BitDepth() - 1; }
    void PreparePacked();

    // The frame's palette. The handle stays with whoever holds it (the
    // frame, its bitmap or the image): the caller does not delete it, and it
    // lasts only until the frame's colours or bitmap change.
    vcl::HPALETTE FramePalette();
    // Takes Palette over: the frame deletes it later. A handle already held
    // in the image (as FramePalette or the image's GetPalette hand out) is
    // copied instead, so that no handle gets two owners.
    void SetFramePalette(vcl::HPALETTE Palette);
    bool HasBitmap() const { return HeldBitmap != nullptr; }
    void RecreateBitmap();
    void ReleaseBitmap();
    void ReleaseMask();

    void SaveToStream(vcl::TStream& Stream) override;
    void LoadFromStream(vcl::TStream& Stream) override;
    // The image-data encoder and decoder of the frame.
    void WriteImageData(vcl::TStream& Stream);
    void ReadImageData(vcl::TStream& Stream);
    // Bits of the smallest table that holds every pixel value; 0 without pixels.
    int32_t ValueBits() const;
    // Replaces the frame's content: a copy of another frame, an import of a
    // bitmap (deep bitmaps reduced with the image's settings) or of any other
    // graphic through a bitmap; none empties the frame. Anything else is asked
    // to assign itself and otherwise fails with EConvertError. Only Left and
    // Top survive an import.
    void Assign(vcl::TPersistent* Source) override;

    // Rendering
    // The held bitmap, rendered from the pixels on first use; owned by the
    // frame; null for an empty frame.
    vcl::TBitmap* GetBitmap();
    // New 8-bit bitmaps of the frame (the caller's): the pixels as they are,
    // or dithered to the web cube. Both make the transparency mask when one
    // is wanted.
    vcl::TBitmap* RenderPlain();
    vcl::TBitmap* RenderDithered();
    // Renders once more when a transparent frame's mask is still to be made;
    // whether the frame has a mask.
    bool MaskReady();

    // Drawing on a canvas. Rect stands for the whole logical screen: the
    // frame goes to its scaled place in it, or with Tile is repeated at its
    // natural size every screen width and height from Rect's corner.
    // DrawTransparent draws through the mask when the frame has one.
    void Draw(vcl::TCanvas& Canvas, const vcl::TRect& Rect, bool DrawTransparent, bool Tile);
    // The frame's bitmap into Rect itself, or tiled from its corner.
    void StretchDraw(vcl::TCanvas& Canvas, const vcl::TRect& Rect, bool DrawTransparent, bool Tile);

    // Optimising (see TGIFImage::Optimize)
    // A transparent frame shrinks to the box of its opaque pixels; one of
    // transparent pixels only becomes empty.
    void CropToContent();
    // Pixels that show the colour Previous shows at the same place on the
    // screen become transparent; an opaque frame gains a transparent colour
    // for that when its table has room.
    // Shared, when given, stands for the other frames' transparent indices
    // (see FindTransparentIndex).
    void MergeInto(TGIFSubImage* Previous, const TSharedTransparency* Shared = nullptr);
    // Whether the frame's active table can take one more colour.
    bool RoomInColorMap() const;
    // A colour index the frame can use as its transparent colour: a new black
    // entry, or the transparent index of another frame on the global table
    // when this frame does not show that index.
    uint8_t FindTransparentIndex(const TSharedTransparency* Shared = nullptr);

    const char* ClassName() const override { return "TGIFSubImage"; }

    // The area of a frame, and of the screen and of every bitmap made from a
    // stream's sizes, is bounded before anything is allocated: a few bytes of
    // a stream can declare 65535 x 65535 (4 GB). The bound is of the area,
    // not the sides: 128 M pixels, the area ImageMagick's policy here allows
    // (it takes sides up to 16384, but not both at once), so that what the
    // other readers decode within reasonable memory loads here too; one load
    // as a whole is bounded as well (MaxPixelsPerLoad).
    static constexpr int64_t MaxPixelsSize = 1ll << 27;
    // Raw image data kept per frame.
    static constexpr int64_t MaxRawImageData = 1ll << 28;

protected:
    // A bitmap takes a copy of the frame's bitmap (an empty frame gives an
    // empty bitmap); anything else fails with EConvertError.
    void AssignTo(vcl::TPersistent* Dest) override;
};

// For each colour index, the list position of the first transparent frame on
// the global table with that transparent index (-1: none), so that the frames
// of one optimisation find a shared transparent colour without each scanning
// all frames.
struct TSharedTransparency {
    std::array<int32_t, 256> FirstFrame;
    explicit TSharedTransparency(const TGIFImage& Image);
    void Note(const TGIFSubImage& Frame, int32_t Position);
};

// Holds the render lock of the frame's image for a scope: the frame's caches
// are shared with painter threads. A frame of no image has no painters.
class TCacheLock {
public:
    explicit TCacheLock(const TGIFSubImage& Frame) : FLock(Frame.OwnerImage ? &Frame.OwnerImage->RenderLock : nullptr) {
        if (FLock) FLock->lock();
    }
    ~TCacheLock() {
        if (FLock) FLock->unlock();
    }
    TCacheLock(const TCacheLock&) = delete;
    TCacheLock& operator=(const TCacheLock&) = delete;

private:
    vcl::TRecursiveLock* FLock;
};

// Bits of Map as written for the pixels of Frame (none: Map's own): a value
// past the table widens it, filled up with black.
int32_t WrittenTableBits(const TGIFColorMap& Map, const TGIFSubImage* Frame);
void WriteTableFilledTo(vcl::TStream& Stream, const TGIFColorMap& Map, int32_t Bits);

// Whether one of the first Count bytes of Buffer is Value.
bool ContainsByte(const uint8_t* Buffer, uint8_t Value, uint32_t Count);

// Turns a mask of the frame's size into the frame's transparent colour: the
// local table is compacted, and where the mask's byte at 8 bits per pixel is
// not zero the pixel takes a new black entry, announced by a new graphic
// control extension. A table that compacts to 0 or 256 entries leaves the
// frame opaque; a mask with nothing set leaves only the compaction. The mask
// is converted in place to 8 bits per pixel.
void ImportTransparencyMask(TGIFSubImage& Frame, vcl::TBitmap& Mask);

// ---- Drawing frames on a canvas.

// The frame's place on the logical screen mapped into Rect, which stands for
// the whole screen.
vcl::TRect ScaledRect(const TGIFSubImage& Frame, const vcl::TRect& Rect);
