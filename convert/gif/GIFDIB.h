// Row access to bitmaps for colour reduction, quantising, frame import and
// rendering: a reader over an existing bitmap and a writer that builds a new
// device-independent bitmap row by row.
#pragma once

#include <cstdint>
#include <memory>

#include "GIFBase.h"

class TDIB {
public:
    TDIB(vcl::TBitmap& Bitmap, vcl::TPixelFormat PixelFormat) : HostBitmap(Bitmap), HostFormat(PixelFormat) {}
    virtual ~TDIB() = default;
    TDIB(const TDIB&) = delete;
    TDIB& operator=(const TDIB&) = delete;

    // Row 0 is the top row, whatever the storage order.
    virtual uint8_t* ScanLine(int32_t Row) = 0;

    vcl::TBitmap& HostBitmap;
    vcl::TPixelFormat HostFormat;
};

// Converts the bitmap in place to the requested format (it stays converted)
// and hands out the bitmap's own rows.
class TDIBReader final : public TDIB {
public:
    TDIBReader(vcl::TBitmap& Bitmap, vcl::TPixelFormat PixelFormat);
    // Range-checked by the bitmap: "Scan line index out of range".
    uint8_t* ScanLine(int32_t Row) override { return HostBitmap.ScanLine(Row); }
};

// Builds an 8-bit (with a 256-entry colour table) or 24-bit DIB and loads it
// into the host bitmap when closed. Rows are zero-filled and stay valid until
// the writer goes.
class TDIBWriter final : public TDIB {
public:
    // PixelFormat pf8bit or pf24bit, else "Unsupported PixelFormat"; Width or
    // Height not above 0: "Invalid image dimensions". The palette is read at the
    // first ScanLine, so it must live until then.
    TDIBWriter(vcl::TBitmap& Bitmap, vcl::TPixelFormat PixelFormat, int32_t Width, int32_t Height,
               vcl::HPALETTE Palette);
    // Stores the image when Close was not called and no exception is unwinding.
    // A failure to load there cannot be reported, which is why callers Close.
    ~TDIBWriter() override;

    uint8_t* ScanLine(int32_t Row) override;
    // Hands the finished image to the host bitmap (when any row was asked for)
    // and frees the DIB. Loading errors pass on; the DIB is freed either way.
    void Close();

    void MakeDIB();
    void DropDIB();
    void EnsureDIB() {
        if (!PixelBlock) MakeDIB();
    }
    void StoreIntoBitmap();
    // Writes the complete BMP file image (file header, info block, pixels).
    void WriteTo(vcl::TStream& Stream) const;

    const uint8_t* Info() const { return InfoBlock.get(); }
    int32_t InfoSize() const { return InfoBlockSize; }
    const uint8_t* Pixels() const { return PixelBlock.get(); }
    int64_t PixelSize() const { return PixelBlockSize; }
    int32_t Stride() const { return FRowBytes; }

private:
    struct FreeDeleter {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t[]> InfoBlock;
    std::unique_ptr<uint8_t, FreeDeleter> PixelBlock;
    int32_t InfoBlockSize = 0;
    int64_t PixelBlockSize = 0;
    vcl::HPALETTE SourcePalette;
    int32_t ImageHeight;
    int32_t ImageWidth;
    int32_t FRowBytes = 0;
    int FUncaught;
    bool FClosed = false;
};

// Palette entries (red, green, blue, flags) to colour-table quads (blue, green,
// red, 0), in place.
void PaletteEntriesToQuads(void* Entries, int32_t Count);
