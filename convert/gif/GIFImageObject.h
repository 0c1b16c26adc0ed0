// The GIF graphic: header, frames, the settings that steer import and
// encoding, the notice handler and the caches.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "GIFBase.h"
#include "GIFBlocks.h"
#include "GIFFrame.h"
#include "GIFUnit.h"
#include "vcl/Graphics.h"

using TGIFNotifyEvent = std::function<void(const void* Sender)>;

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
    mutable vcl::HPALETTE CachedPalette = nullptr;  // owned
    // The animation painters and their list join here.
    uint16_t RenderFlags = 0x060F;
    TReductionMethod ReductionMethod = redWebCube;
    int32_t QuantizeBits = 8;
    TDitherMethod DitherMethod = dthNearest;
    TGIFEncoding Encoding = encLZW;
    TGIFNoticeEvent OnNotice;
    vcl::TBitmap* CachedBitmap = nullptr;  // owned
    uint8_t PainterPriority = 3;
    int32_t SpeedPercent = 100;
    vcl::TColor BackdropColor = vcl::clNone;

    // The class library's graphic state that the headless base does not carry.
    TProgressEvent OnProgress;
    TGIFNotifyEvent OnChange;
    bool PaletteModified = false;

    // Objects one load has built so far, against MaxItemsPerLoad.
    int64_t ReadCharge = 0;

    void Reset();
    void InitEmpty() { Reset(); }
    bool Empty() const override { return Frames->ItemCount() == 0; }
    int Width() const override { return Header->ScreenWidth(); }
    int Height() const override { return Header->ScreenHeight(); }
    void SetWidth(int Value) override;
    void SetHeight(int Value) override;
    vcl::HPALETTE GetPalette() const override;
    void SetPalette(vcl::HPALETTE Palette) override;
    TGIFGlobalColorMap* GlobalColorMap() const { return Header->GlobalMap; }
    TGIFVersion VersionNeeded() const;
    int32_t ColorResolution() const;
    int32_t BitDepth() const;
    vcl::TColor BackgroundColor() { return Header->BackgroundColor(); }
    // Appends a frame; importing a graphic into a new frame attaches here too.
    int Add(vcl::TPersistent* Source);
    void Assign(vcl::TPersistent* Source) override;

    void SaveToStream(vcl::TStream& Stream) override;
    void LoadFromStream(vcl::TStream& Stream) override;

    virtual void Notice(const void* Sender, uint8_t Severity, const std::string& Message);
    void Progress(const void* Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow,
                  const vcl::TRect& R, const std::string& Msg);
    void Changed(const void* Sender);
    void ReleaseBitmap();
    // Whether frames render dithered; decided by the render flags once rendering is linked in.
    bool ShouldDither() const { return false; }

    const char* ClassName() const override { return "TGIFImage"; }
};
