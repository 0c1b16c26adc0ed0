// The icon graphic: one image of an icon file (.ico), its colour image and
// its AND mask, drawn as the system draws icons.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vcl/Graphics.h"

namespace vcl {

class TIcon : public TGraphic {
public:
    TIcon();
    ~TIcon() override;

    int Width() const override { return FColor ? FColor->Width() : 0; }
    int Height() const override { return FColor ? FColor->Height() : 0; }
    // An icon file; of its images the largest uncompressed one is taken
    // (PNG-compressed images are passed over). "Icon image is not valid"
    // for anything else; the icon is then left as it was.
    void LoadFromStream(TStream& Stream) override;
    // The file the icon was read from, as it was read.
    void SaveToStream(TStream& Stream) override;
    void Assign(TPersistent* Source) override;
    // Where the mask is set the destination shows through, changed only by
    // the colour image's XOR; elsewhere the colour image covers it. An image
    // with an alpha channel is blended by it instead, as the system draws such icons.
    void Draw(TCanvas& Canvas, const TRect& Rect) override;
    const char* ClassName() const override { return "TIcon"; }

    // The colour image (24 bits) and the mask (1 bit, colours black and
    // white, 1 where the icon is transparent), of the icon's size; null when empty.
    const TBitmap* ColorBitmap() const { return FColor.get(); }
    const TBitmap* MaskBitmap() const { return FMask.get(); }
    // Per pixel, rows top first; empty when the image has no alpha channel.
    const std::vector<uint8_t>& Alpha() const { return FAlpha; }

    // Icon files larger than this are refused before they are read.
    static constexpr int64_t MaxFileBytes = 16 << 20;

private:
    std::unique_ptr<TBitmap> FColor, FMask;
    std::vector<uint8_t> FAlpha;
    std::vector<uint8_t> FFile;
};

// What the system tells of an icon: its colour and mask bitmaps, which stay
// the icon's. False for an empty icon.
struct TIconInfo {
    bool fIcon = true;
    const TBitmap* hbmMask = nullptr;
    const TBitmap* hbmColor = nullptr;
};
bool GetIconInfo(const TIcon& Icon, TIconInfo& Info);

}  // namespace vcl
