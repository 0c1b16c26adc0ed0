// Raster classes: pixel formats, palettes and the bitmap. Headless: nothing
// here knows of a screen; the programs wrap finished bitmaps to show them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vcl/Classes.h"
#include "vcl/PixelAccess.h"

namespace vcl {

// 0x00BBGGRR, as the class library's colours. Negative values are system colours (unused here).
using TColor = int32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;
// The system colour of window backgrounds; the headless layer's windows are white.
inline constexpr TColor clWindow = static_cast<TColor>(0x80000005);
// A system colour (negative) as the RGB it stands for; any other colour as it is.
inline constexpr TColor ColorToRGB(TColor c) { return c < 0 ? (c == clWindow ? 0xFFFFFF : 0x000000) : c; }
inline constexpr uint8_t GetRValue(TColor c) { return static_cast<uint8_t>(c); }
inline constexpr uint8_t GetGValue(TColor c) { return static_cast<uint8_t>(c >> 8); }
inline constexpr uint8_t GetBValue(TColor c) { return static_cast<uint8_t>(c >> 16); }
inline constexpr TColor RGB(uint8_t r, uint8_t g, uint8_t b) { return r | (g << 8) | (b << 16); }

struct TPoint {
    int32_t X = 0, Y = 0;
};
struct TRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
    bool operator==(const TRect&) const = default;
};
inline TRect Rect(int32_t l, int32_t t, int32_t r, int32_t b) { return {l, t, r, b}; }

// ---- Palettes: the graphics layer's logical palette objects, by handle.

struct TPaletteEntry {
    uint8_t peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
    bool operator==(const TPaletteEntry&) const = default;
};
inline constexpr uint8_t PC_RESERVED = 1, PC_EXPLICIT = 2, PC_NOCOLLAPSE = 4;

struct TLogPalette {
    uint16_t palVersion = 0x300;
    std::vector<TPaletteEntry> palPalEntry;  // its size is palNumEntries
};

struct TPaletteObject;
using HPALETTE = TPaletteObject*;  // null is "no palette"

HPALETTE CreatePalette(const TLogPalette& lp);
HPALETTE CreatePalette(const TPaletteEntry* entries, int count);
// Returns the number of entries copied (0 for no palette or a start past the end).
int GetPaletteEntries(HPALETTE pal, int start, int count, TPaletteEntry* out);
int GetPaletteEntryCount(HPALETTE pal);  // what GetObject reports for a palette
// Releasing the stock palette does nothing, as on the original platform.
bool DeleteObject(HPALETTE pal);
HPALETTE CopyPalette(HPALETTE pal);

// A movable global memory block (vcl/Clipboard.h); null is "no block".
struct TGlobalBlock;
using HGLOBAL = TGlobalBlock*;
// The system's 20 reserved colours: entries 0-9 and the last ten of the halftone palette.
HPALETTE GetStockDefaultPalette();
// The screen's 256-colour halftone palette: the 20 reserved colours at 0-9 and
// 246-255, a 6x6x6 cube (levels 0, 51, ..., 255; red slowest) at 10-225 and 20
// greys between the cube's levels at 226-245.
HPALETTE CreateHalftonePalette();
std::vector<TPaletteEntry> DefaultPaletteEntries();
std::vector<TPaletteEntry> HalftonePaletteEntries();

// A zero handle from a graphics call is the class library's resource error,
// carrying the system's text for the last error when there is one.
[[noreturn]] void RaiseLastGdiError();
template <typename H>
inline H CheckGdiHandle(H Handle) {
    if (!Handle) RaiseLastGdiError();
    return Handle;
}

// ---- Pixel formats, numbered as the class library numbers them.
enum TPixelFormat : uint8_t { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
int BitsPerPixel(TPixelFormat pf);

class TCanvas;

// Base of every picture kind (bitmap, JPEG, GIF).
class TGraphic : public TPersistent {
public:
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetWidth(int) {}
    virtual void SetHeight(int) {}
    virtual bool Empty() const { return Width() == 0 || Height() == 0; }
    virtual void LoadFromStream(TStream& Stream) = 0;
    virtual void SaveToStream(TStream& Stream) = 0;
    virtual void LoadFromFile(const std::string& FileName);
    // Creates or overwrites the file; a failed write raises.
    virtual void SaveToFile(const std::string& FileName);
    // The graphic stored inside a larger stream (the class library's filer):
    // its own stream form unless a graphic says otherwise.
    virtual void WriteData(TStream& Stream) { SaveToStream(Stream); }
    virtual HPALETTE GetPalette() const { return nullptr; }
    virtual void SetPalette(HPALETTE) {}
    virtual bool Transparent() const { return FTransparent; }
    virtual void SetTransparent(bool v) { FTransparent = v; }
    // What the canvas's StretchDraw calls: the picture drawn into Rect. A
    // graphic that cannot draw itself draws nothing.
    virtual void Draw(TCanvas& Canvas, const TRect& Rect);
    // The graphic as clipboard data of its format (vcl/Clipboard.h), and
    // back. A graphic without a clipboard form raises "Unsupported clipboard format".
    virtual void LoadFromClipboardFormat(uint16_t Format, HGLOBAL Data, HPALETTE Palette);
    virtual void SaveToClipboardFormat(uint16_t& Format, HGLOBAL& Data, HPALETTE& Palette);
    const char* ClassName() const override { return "TGraphic"; }

private:
    bool FTransparent = false;
};

// A device-independent bitmap kept in memory, rows top first, each row padded
// to 4 bytes. Indexed formats carry a colour table of up to 256 entries.
class TBitmap : public TGraphic {
public:
    TBitmap() = default;
    TBitmap(int width, int height, TPixelFormat pf);
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }
    void SetWidth(int w) override { SetSize(w, FHeight); }
    void SetHeight(int h) override { SetSize(FWidth, h); }
    // Keeps the overlapping top-left part; new pixels are white.
    void SetSize(int w, int h);

    TPixelFormat PixelFormat() const { return FPixelFormat; }
    // Converts the pixels; setting the format the bitmap has changes nothing.
    void SetPixelFormat(TPixelFormat pf);

    // Row r counted from the top; raises "Scan line index out of range" outside 0..Height-1.
    uint8_t* ScanLine(int Row);
    const uint8_t* ScanLine(int Row) const;
    int64_t RowBytes() const { return FRowBytes; }
    uint8_t* Bits() { return FBits.data(); }

    // The colour table of an indexed bitmap (as palette entries, flags 0).
    const std::vector<TPaletteEntry>& Colors() const { return FColors; }
    void SetColors(const std::vector<TPaletteEntry>& colors);
    // The palette handle belongs to the bitmap. Setting a palette hands the
    // handle over: the bitmap takes its colours as its colour table and frees it later.
    HPALETTE GetPalette() const override;
    void SetPalette(HPALETTE pal) override;
    // Gives the palette handle away; the bitmap keeps its colour table.
    HPALETTE ReleasePalette();

    // The pixel at (x, y) as 0x00BBGGRR; outside the bitmap it is black.
    TColor GetPixel(int x, int y) const;
    void SetPixel(int x, int y, TColor c);
    void Fill(TColor c);

    void Assign(TPersistent* Source) override;
    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) override;
    // CF_BITMAP: a block holding the bitmap as a BMP stream, its colour
    // table with it; Palette is a copy of the bitmap's palette (the caller's),
    // or null. Loading reads such a block, bounded as LoadFromStream is;
    // any other format or no block raises "Unsupported clipboard format".
    void LoadFromClipboardFormat(uint16_t Format, HGLOBAL Data, HPALETTE Palette) override;
    void SaveToClipboardFormat(uint16_t& Format, HGLOBAL& Data, HPALETTE& Palette) override;
    const char* ClassName() const override { return "TBitmap"; }
    // The bitmap's canvas (vcl/Canvas.h), made on first use and owned by the bitmap.
    TCanvas* Canvas();
    // The whole bitmap stretched into Rect on Canvas.
    void Draw(TCanvas& Canvas, const TRect& Rect) override;
    // The size a BMP stream's headers declare (Height counts the rows, in
    // either order), checked and refused exactly as LoadFromStream would
    // before it allocates; the stream is left after the headers.
    static void ReadDeclaredSize(TStream& Stream, int& Width, int& Height);

    // Loading refuses bitmaps whose pixels would take more than this.
    static constexpr int64_t MaxPixelBytes = 512ll << 20;

protected:
    void AssignTo(TPersistent* Dest) override;

private:
    void Allocate(int w, int h, TPixelFormat pf);
    int NearestColor(uint8_t r, uint8_t g, uint8_t b) const;
    void FreePalette() const;

    int FWidth = 0, FHeight = 0;
    TPixelFormat FPixelFormat = pf24bit;
    int64_t FRowBytes = 0;
    std::vector<uint8_t> FBits;
    std::vector<TPaletteEntry> FColors;
    mutable HPALETTE FPalette = nullptr;
    TCanvas* FCanvas = nullptr;  // owned
};

// Copies a rectangle between bitmaps of the same pixel format with nearest-
// neighbour sampling (the mapping of StretchSource in vcl/Canvas.h). A negative destination extent mirrors: the extent runs
// from the origin pixel backwards, so (0, H-1, W, -H) from (0, 0, W, H) is an
// exact vertical mirror. The source may be the destination itself.
enum : uint32_t { SRCCOPY = 0x00CC0020, SRCINVERT = 0x00660046 };
bool StretchBlt(TBitmap& Dest, int dx, int dy, int dw, int dh, const TBitmap& Src, int sx, int sy, int sw, int sh,
                uint32_t rop = SRCCOPY);

}  // namespace vcl
