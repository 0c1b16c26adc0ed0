// The JPEG picture class over libjpeg: compression only. It keeps its own copy
// of the bitmap it was handed and the compressed bytes of its last compression.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vcl/Graphics.h"

namespace vcl {

// libjpeg's failures, carrying libjpeg's own message text.
class EJPEG : public EInvalidGraphic {
public:
    explicit EJPEG(const std::string& msg) : EInvalidGraphic(msg) {}
};

namespace jpegmsg {
inline constexpr const char* NoDecoding = "JPEG images cannot be read, only written";
}  // namespace jpegmsg

class TJPEGImage : public TGraphic {
public:
    TJPEGImage();
    ~TJPEGImage() override;
    TJPEGImage(const TJPEGImage&) = delete;
    TJPEGImage& operator=(const TJPEGImage&) = delete;

    int Width() const override;
    int Height() const override;

    // Changing the switch discards the picture held (bitmap and bytes).
    bool Grayscale() const { return FGrayscale; }
    void SetGrayscale(bool Value);
    // 0..100; libjpeg takes 0 as 1. Changing it discards the compressed bytes only.
    uint8_t CompressionQuality() const { return FQuality; }
    void SetCompressionQuality(uint8_t Value);
    bool ProgressiveEncoding() const { return FProgressive; }
    void SetProgressiveEncoding(bool Value);

    // From a bitmap: keeps a 24-bit copy of it; any compressed bytes are dropped.
    void Assign(TPersistent* Source) override;
    // Takes the bitmap itself instead of a copy, for callers done with it.
    void AdoptBitmap(std::unique_ptr<TBitmap> Bitmap);
    // Compresses the kept bitmap now, unless the bytes are current.
    void Compress();
    // Writes the compressed bytes, compressing first when there are none.
    void SaveToStream(TStream& Stream) override;
    // The system never decodes a JPEG: raises EInvalidGraphicOperation.
    void LoadFromStream(TStream& Stream) override;

    const std::vector<uint8_t>& Data() const { return FData; }
    const TBitmap* Bitmap() const { return FBitmap.get(); }
    const char* ClassName() const override { return "TJPEGImage"; }

protected:
    // To a bitmap: the kept copy of the bitmap as it was handed over.
    void AssignTo(TPersistent* Dest) override;

private:
    std::unique_ptr<TBitmap> FBitmap;
    std::vector<uint8_t> FData;
    bool FGrayscale = false;
    uint8_t FQuality = 90;
    bool FProgressive = false;
};

}  // namespace vcl
