// The GIF graphic: header, frames, the settings that steer import and
// encoding, the notice handler and the caches.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "GIFBase.h"
#include "GIFBlocks.h"
#include "GIFDraw.h"
#include "GIFFrame.h"
#include "GIFUnit.h"
#include "vcl/Graphics.h"

using TGIFNotifyEvent = std::function<void(const void* Sender)>;

// The bits of TGIFImage::RenderFlags.
enum : uint16_t {
    rfThreaded = 0x0001,
    rfTransparent = 0x0002,
    rfAnimate = 0x0004,
    rfLoop = 0x0008,
    rfLoopForever = 0x0010,
    rfCheckCanvas = 0x0020,
    rfUnbuffered = 0x0040,
    rfClearFirstFrame = 0x0080,
    rfTile = 0x0100,
    rfDither = 0x0200,
    rfDitherOnPalette = 0x0400,
};
// Frames of more pixels than this render into a bitmap first switched to 1 bit per pixel.
inline constexpr uint32_t LargeFramePixels = 500000;

class TGIFImage : public vcl::TGraphic {
public:
    TGIFImage();
    ~TGIFImage() override;
    TGIFImage(const TGIFImage&) = delete;
    TGIFImage& operator=(const TGIFImage&) = delete;

    bool Drawing = false;
    bool PaletteLookupActive = false;
    TGIFImageList* const Frames;  // owned
    TGIFHeader* const Header;     // owned
    // Owned, never shared: each palette handle in the image has one owner
    // (this field, a frame's CachedPalette, or the bitmap it belongs to).
    mutable vcl::HPALETTE CachedPalette = nullptr;
    // The painter list of the animation painters is not kept: no painter is
    // ever started (GIFDraw.h).
    uint16_t RenderFlags = rfThreaded | rfTransparent | rfAnimate | rfLoop | rfDither | rfDitherOnPalette;
    TReductionMethod ReductionMethod = redWebCube;
    int32_t QuantizeBits = 8;
    TDitherMethod DitherMethod = dthNearest;
    TGIFEncoding Encoding = encLZW;
    TGIFNoticeEvent OnNotice;
    vcl::TBitmap* CachedBitmap = nullptr;  // owned
    TGIFPainter* BitmapPainter = nullptr;  // not owned
    uint8_t PainterPriority = 3;
    int32_t SpeedPercent = 100;
    vcl::TColor BackdropColor = vcl::clNone;
    TGIFNotifyEvent OnAnimationStart, OnBeforeFrame, OnAfterFrame, OnPassStart, OnAnimationEnd;

    // The class library's graphic state that the headless base does not carry.
    TProgressEvent OnProgress;
    TGIFNotifyEvent OnChange;
    bool PaletteModified = false;

    // Objects one load has built so far, against MaxItemsPerLoad.
    int64_t ReadCharge = 0;

    void Reset();
    void InitEmpty() { Reset(); }
    bool Empty() const override { return Frames->ItemCount() == 0; }
    bool Equals(const vcl::TGraphic* Other) const { return Other == this; }
    int Width() const override { return Header->ScreenWidth(); }
    int Height() const override { return Header->ScreenHeight(); }
    void SetWidth(int Value) override;
    void SetHeight(int Value) override;
    // The image's palette. The handle stays with whoever holds it here (the
    // image, the screen bitmap, a frame or a frame's bitmap): the caller does
    // not delete it, and it lasts only until the image's colours, bitmaps or
    // frames change.
    vcl::HPALETTE GetPalette() const override;
    // Takes Palette over, as a bitmap does on SetPalette: the image deletes it
    // later. A handle the image already holds somewhere (as GetPalette hands
    // out) is copied instead, so that no handle gets two owners.
    void SetPalette(vcl::HPALETTE Palette) override;
    // Whether the handle or bitmap is held by the image or one of its frames
    // (palettes cached, the screen bitmap, the frames' bitmaps and masks).
    bool OwnsPalette(vcl::HPALETTE Palette) const;
    bool OwnsBitmap(const vcl::TBitmap* Bitmap) const;
    TGIFGlobalColorMap* GlobalColorMap() const { return Header->GlobalMap; }
    TGIFVersion VersionNeeded() const;
    int32_t ColorResolution() const;
    int32_t BitDepth() const;
    vcl::TColor BackgroundColor() { return Header->BackgroundColor(); }
    // Appends a frame: S itself when it is a frame, else a new frame importing the graphic S.
    int Add(vcl::TPersistent* Source);
    // Copies another image, or replaces the frames by one importing Source. A
    // source that is a part of this image (one of its frames, its screen
    // bitmap, a frame's bitmap) gives what the same content from elsewhere
    // gives: the image resets first, so such a source is copied before.
    void Assign(vcl::TPersistent* Source) override;

    void SaveToStream(vcl::TStream& Stream) override;
    void LoadFromStream(vcl::TStream& Stream) override;

    virtual void Notice(const void* Sender, uint8_t Severity, const std::string& Message);
    void Progress(const void* Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow,
                  const vcl::TRect& R, const std::string& Msg);
    void Changed(const void* Sender);

    // Rendering: the bitmap of the logical screen, made on first use and
    // owned by the image (null for an image without frames). It lasts until
    // the image changes; a caller that wants to keep it assigns a copy.
    vcl::TBitmap* GetBitmap();
    // The cached bitmap, or a new empty one of the screen's size with the image palette.
    vcl::TBitmap* ScreenBitmap();
    void ReleaseBitmap();
    // Whether frames render dithered to the web cube.
    bool ShouldDither() const;

    // Asks every painter of the image to stop.
    void StopPainters();

    const char* ClassName() const override { return "TGIFImage"; }

protected:
    // A bitmap takes a copy of the screen bitmap; anything else is the class library's error.
    void AssignTo(vcl::TPersistent* Dest) override;

private:
    void AssignImage(TGIFImage& Source);
};
