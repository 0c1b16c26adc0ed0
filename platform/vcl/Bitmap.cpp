/*
 * Implements an in-memory bitmap with its colour table, format conversion and a stretching block
 * copy. Pixels lie in one block, FBits, top row first and FRowBytes apart; 24- and 32-bit rows
 * hold blue, green, red bytes, while the 1-, 4- and 8-bit formats hold indices into FColors.
 * FPalette is a handle built from FColors on demand and dropped when the table changes. Size and
 * format changes go through Allocate, which replaces the block, so pointers from ScanLine do not
 * survive them. StretchBlt first brings the source into the destination's format and table, then
 * copies runs or single pixels.
 */
#include <algorithm>
#include <cstring>

#include "vcl/Canvas.h"
#include "vcl/Graphics.h"

namespace vcl {

int BitsPerPixel(TPixelFormat pf) {
    switch (pf) {
    case pf1bit:
        return 1;
    case pf4bit:
        return 4;
    case pf8bit:
        return 8;
    case pf15bit:
    case pf16bit:
        return 16;
    case pf32bit:
        return 32;
    default:
        return 24;
    }
}

static std::vector<TPaletteEntry> DefaultColorsFor(TPixelFormat pf) {
    switch (pf) {
    case pf1bit:
        return {{0, 0, 0, 0}, {255, 255, 255, 0}};
    case pf4bit: {
        static const uint8_t vga[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                           {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
                                           {192, 192, 192}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                           {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
        std::vector<TPaletteEntry> v;
        for (const auto& c : vga) v.push_back({c[0], c[1], c[2], 0});
        return v;
    }
    case pf8bit:
        return HalftonePaletteEntries();
    default:
        return {};
    }
}

static bool IsIndexed(TPixelFormat pf) { return pf == pf1bit || pf == pf4bit || pf == pf8bit; }

static void StoreIndex(uint8_t* row, int x, int bpp, int index) {
    if (bpp == 8) {
        row[x] = static_cast<uint8_t>(index);
    } else {
        SetPackedPixel(row, x, bpp, index);
    }
}

TBitmap::TBitmap(int width, int height, TPixelFormat pf) {
    // Only the formats the pixel routines know; the others are kept as 24 bits, as SetPixelFormat does.
    if (pf == pfDevice || pf == pfCustom || pf == pf15bit || pf == pf16bit) pf = pf24bit;
    // The format and its colours must be in place before SetSize, which sizes the rows by the
    // format and fills them with the table entry nearest to white.
    FPixelFormat = pf;
    FColors = DefaultColorsFor(pf);
    SetSize(width, height);
}

TBitmap::~TBitmap() {
    delete FCanvas;
    FreePalette();
}

void TBitmap::FreePalette() const {
    if (FPalette) DeleteObject(FPalette);
    FPalette = nullptr;
}

// Checks and allocates before it touches a field, so a throw leaves the fields as they were. The
// new block is zeroed; carrying old pixels over is the caller's task.
void TBitmap::Allocate(int w, int h, TPixelFormat pf) {
    if (w < 0 || h < 0) throw EInvalidGraphic(msg::InvalidBitmap);
    int64_t rb = BytesPerScanline(w, BitsPerPixel(pf));
    if (rb * h > MaxPixelBytes) throw EOutOfResources(msg::BitmapTooLarge);
    std::vector<uint8_t> bits(static_cast<size_t>(rb * h), 0);
    FWidth = w;
    FHeight = h;
    FPixelFormat = pf;
    FRowBytes = rb;
    FBits = std::move(bits);
}

void TBitmap::SetSize(int w, int h) {
    if (w < 0) w = 0;
    if (h < 0) h = 0;
    if (w == FWidth && h == FHeight && !FBits.empty()) return;
    std::vector<uint8_t> old = std::move(FBits);
    int ow = FWidth, oh = FHeight;
    int64_t orb = FRowBytes;
    try {
        Allocate(w, h, FPixelFormat);
    } catch (...) {
        FBits = std::move(old);  // a refused size leaves the bitmap as it was
        throw;
    }
    if (w == 0 || h == 0) return;
    // White goes down first and the kept rectangle over it: from 4 by 4 to 6 by 3, columns 4 and 5
    // stay white and the fourth row is lost.
    Fill(clWhite);
    int bpp = BitsPerPixel(FPixelFormat);
    int cw = std::min(w, ow), ch = std::min(h, oh);
    if (cw <= 0 || ch <= 0) return;
    if (bpp >= 8) {
        size_t n = static_cast<size_t>(cw) * static_cast<size_t>(bpp / 8);
        for (int y = 0; y < ch; ++y) std::memcpy(FBits.data() + y * FRowBytes, old.data() + y * orb, n);
    } else {
        // Packed pixels can share a byte with new white ones, which a copy of whole bytes would
        // overwrite: going from 3 to 8 one-bit pixels, pixels 3 to 7 lie in the same byte as the
        // kept ones.
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                const uint8_t* src = old.data() + y * orb;
                SetPackedPixel(FBits.data() + y * FRowBytes, x, bpp, GetPackedPixel(src, x, bpp));
            }
    }
}

uint8_t* TBitmap::ScanLine(int Row) {
    if (Row < 0 || Row >= FHeight) throw EInvalidGraphicOperation(msg::ScanLine);
    return FBits.data() + static_cast<int64_t>(Row) * FRowBytes;
}

const uint8_t* TBitmap::ScanLine(int Row) const { return const_cast<TBitmap*>(this)->ScanLine(Row); }

// Pixels keep their indices, so a new table recolours the picture. A table too long for an indexed
// format is cut, to 16 entries for pf4bit; a short one is kept, and indices beyond it read as
// black.
void TBitmap::SetColors(const std::vector<TPaletteEntry>& colors) {
    FColors = colors;
    if (IsIndexed(FPixelFormat) && FColors.size() > (1u << BitsPerPixel(FPixelFormat)))
        FColors.resize(1u << BitsPerPixel(FPixelFormat));
    FreePalette();
}

// The bitmap keeps ownership of the handle, which is deleted at the next table change;
// ReleasePalette is the way to take it over. Without colours no handle is created.
HPALETTE TBitmap::GetPalette() const {
    if (!FPalette && !FColors.empty()) FPalette = CreatePalette(FColors.data(), static_cast<int>(FColors.size()));
    return FPalette;
}

// Takes ownership of pal. The early return matters because SetColors frees FPalette and would
// delete the very handle being set; for the same reason the new handle is stored after that call.
void TBitmap::SetPalette(HPALETTE pal) {
    if (pal == FPalette) return;
    std::vector<TPaletteEntry> colors(static_cast<size_t>(GetPaletteEntryCount(pal)));
    GetPaletteEntries(pal, 0, static_cast<int>(colors.size()), colors.data());
    for (auto& c : colors) c.peFlags = 0;
    SetColors(colors);
    FPalette = pal;
}

HPALETTE TBitmap::ReleasePalette() {
    HPALETTE p = GetPalette();
    FPalette = nullptr;
    return p;
}

// Picks the least squared distance; on a tie the lower index wins, and an empty table gives 0. The
// largest distance, 3 * 255 * 255 = 195075, is below the start value, so the first entry is taken
// before others compete.
int TBitmap::NearestColor(uint8_t r, uint8_t g, uint8_t b) const {
    int best = 0;
    int bestD = 1 << 30;
    for (size_t i = 0; i < FColors.size(); ++i) {
        int dr = FColors[i].peRed - r, dg = FColors[i].peGreen - g, db = FColors[i].peBlue - b;
        int d = dr * dr + dg * dg + db * db;
        if (d < bestD) {
            bestD = d;
            best = static_cast<int>(i);
            if (d == 0) break;
        }
    }
    return best;
}

TColor TBitmap::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return clBlack;
    const uint8_t* row = FBits.data() + static_cast<int64_t>(y) * FRowBytes;
    int index;
    switch (FPixelFormat) {
    case pf1bit:
        index = GetPixel1(row, x);
        break;
    case pf4bit:
        index = GetPixel4(row, x);
        break;
    case pf8bit:
        index = row[x];
        break;
    case pf32bit:
        return RGB(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
    default:
        return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    }
    if (static_cast<size_t>(index) >= FColors.size()) return clBlack;
    const auto& e = FColors[static_cast<size_t>(index)];
    return RGB(e.peRed, e.peGreen, e.peBlue);
}

void TBitmap::SetPixel(int x, int y, TColor c) {
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return;
    uint8_t* row = FBits.data() + static_cast<int64_t>(y) * FRowBytes;
    uint8_t r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
    switch (FPixelFormat) {
    case pf1bit:
        SetPixel1(row, x, NearestColor(r, g, b));
        break;
    case pf4bit:
        SetPixel4(row, x, NearestColor(r, g, b));
        break;
    case pf8bit:
        row[x] = static_cast<uint8_t>(NearestColor(r, g, b));
        break;
    case pf32bit:
        row[4 * x] = b;
        row[4 * x + 1] = g;
        row[4 * x + 2] = r;
        row[4 * x + 3] = 0;
        break;
    default:
        row[3 * x] = b;
        row[3 * x + 1] = g;
        row[3 * x + 2] = r;
        break;
    }
}

void TBitmap::Fill(TColor c) {
    // The direct formats below write the first row without bounds checks, so an empty bitmap must
    // stop here.
    if (FWidth == 0 || FHeight == 0) return;
    uint8_t r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
    if (FPixelFormat == pf24bit || FPixelFormat == pf32bit) {
        int bpp = FPixelFormat == pf24bit ? 3 : 4;
        uint8_t* row0 = FBits.data();
        for (int x = 0; x < FWidth; ++x) {
            row0[bpp * x] = b;
            row0[bpp * x + 1] = g;
            row0[bpp * x + 2] = r;
            if (bpp == 4) row0[4 * x + 3] = 0;
        }
        for (int y = 1; y < FHeight; ++y)
            std::memcpy(FBits.data() + y * FRowBytes, row0, static_cast<size_t>(FRowBytes));
        return;
    }
    for (int x = 0; x < FWidth; ++x) SetPixel(x, 0, c);
    for (int y = 1; y < FHeight; ++y)
        std::memcpy(FBits.data() + y * FRowBytes, FBits.data(), static_cast<size_t>(FRowBytes));
}

void TBitmap::SetPixelFormat(TPixelFormat pf) {
    if (pf == pfDevice || pf == pfCustom || pf == pf15bit || pf == pf16bit) pf = pf24bit;
    if (pf == FPixelFormat) return;
    // src takes over the old block, format and table so that GetPixel can decode old pixels while
    // the new block is written. It gets no palette handle, so its destructor leaves FPalette
    // alone.
    TBitmap src;
    src.FWidth = FWidth;
    src.FHeight = FHeight;
    src.FPixelFormat = FPixelFormat;
    src.FRowBytes = FRowBytes;
    src.FBits = std::move(FBits);
    src.FColors = FColors;
    try {
        Allocate(src.FWidth, src.FHeight, pf);
    } catch (...) {
        FBits = std::move(src.FBits);  // a refused conversion leaves the bitmap as it was
        FPixelFormat = src.FPixelFormat;
        throw;
    }
    FreePalette();
    if (IsIndexed(pf)) {
        // An indexed target keeps the colour table when it fits, else takes the format's defaults.
        if (FColors.empty() || FColors.size() > (1u << BitsPerPixel(pf))) FColors = DefaultColorsFor(pf);
    } else {
        FColors.clear();
    }
    // With an unchanged table, as from 1 to 4 bits, indices move as they are, and entries with
    // equal colours stay distinct.
    bool sameTable = IsIndexed(src.FPixelFormat) && IsIndexed(pf) && FColors == src.FColors;
    // Direct-mapped memo of exact colours, so that reducing a photo does not
    // search the table once per pixel.
    std::vector<uint32_t> memoKey(65536, 0xFFFFFFFFu);
    std::vector<uint8_t> memoIndex(65536, 0);
    int bppSrc = BitsPerPixel(src.FPixelFormat);
    int bppDst = BitsPerPixel(pf);
    for (int y = 0; y < FHeight; ++y) {
        uint8_t* row = FBits.data() + y * FRowBytes;
        const uint8_t* srow = src.FBits.data() + y * src.FRowBytes;
        for (int x = 0; x < FWidth; ++x) {
            if (sameTable) {
                int index = bppSrc == 8 ? srow[x] : GetPackedPixel(srow, x, bppSrc);
                StoreIndex(row, x, bppDst, index);
                continue;
            }
            TColor c = src.GetPixel(x, y);
            uint8_t r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
            switch (pf) {
            case pf24bit:
                row[3 * x] = b;
                row[3 * x + 1] = g;
                row[3 * x + 2] = r;
                break;
            case pf32bit:
                row[4 * x] = b;
                row[4 * x + 1] = g;
                row[4 * x + 2] = r;
                row[4 * x + 3] = 0;
                break;
            default: {
                auto key = static_cast<uint32_t>(c) & 0xFFFFFF;
                // The product wraps at 32 bits and its top 16 pick the slot: key 1 gives 40503.
                // Colours sharing a slot evict each other, which costs a new search but gives no
                // wrong index, as the full key is compared. The initial 0xFFFFFFFF matches no
                // 24-bit key.
                size_t slot = (key * 2654435761u) >> 16;
                if (memoKey[slot] != key) {
                    memoKey[slot] = key;
                    memoIndex[slot] = static_cast<uint8_t>(NearestColor(r, g, b));
                }
                StoreIndex(row, x, bppDst, memoIndex[slot]);
                break;
            }
            }
        }
    }
}

void TBitmap::Assign(TPersistent* Source) {
    if (Source == this) return;
    if (auto* b = dynamic_cast<TBitmap*>(Source)) {
        // The handle is not copied: this bitmap builds its own from the copied colours, so the two
        // do not end up deleting the same one.
        FreePalette();
        FWidth = b->FWidth;
        FHeight = b->FHeight;
        FPixelFormat = b->FPixelFormat;
        FRowBytes = b->FRowBytes;
        FBits = b->FBits;
        FColors = b->FColors;
        SetTransparent(b->Transparent());
        return;
    }
    TGraphic::Assign(Source);
}

void TBitmap::AssignTo(TPersistent* Dest) { TGraphic::AssignTo(Dest); }

// ---- StretchBlt

bool StretchBlt(TBitmap& Dest, int dx, int dy, int dw, int dh, const TBitmap& Src, int sx, int sy, int sw, int sh,
                uint32_t rop) {
    // A negative dw or dh mirrors the picture, but source extents must be positive. A refusal
    // returns before anything is drawn.
    if (rop != SRCCOPY || dw == 0 || dh == 0 || sw <= 0 || sh <= 0) return false;
    const TBitmap* src = &Src;
    TBitmap copy;
    bool remap =
        Src.PixelFormat() != Dest.PixelFormat() || (IsIndexed(Dest.PixelFormat()) && Src.Colors() != Dest.Colors());
    // Copying within one bitmap also works from a copy, as rows already written could otherwise be
    // read as source.
    if (&Dest == &Src || remap) {
        copy.Assign(const_cast<TBitmap*>(&Src));
        if (remap && IsIndexed(Dest.PixelFormat())) {
            // Indices are only meaningful in the destination's own colour table.
            copy.SetPixelFormat(pf24bit);
            // The order matters: at 24 bits the pixels are real colours, so the new table does not
            // recolour them. The conversion below then keeps that table, unless it is empty, and
            // maps pixels to their nearest entries.
            copy.SetColors(Dest.Colors());
        }
        copy.SetPixelFormat(Dest.PixelFormat());
        src = &copy;
    }
    int bpp = BitsPerPixel(Dest.PixelFormat());
    // Packed pixels between the same colour tables move as indices, so that a
    // table with repeated colours comes through unchanged.
    bool sameTable = bpp < 8 && src->Colors() == Dest.Colors();
    int aw = dw < 0 ? -dw : dw, ah = dh < 0 ? -dh : dh;
    int stepX = dw < 0 ? -1 : 1, stepY = dh < 0 ? -1 : 1;
    for (int k = 0; k < ah; ++k) {
        // With dh negative the walk starts at dy and goes up, and likewise for columns: dx 10 and
        // dw -3 write columns 10, 9 and 8.
        int ty = dy + stepY * k;
        int syy = StretchSource(k, sy, sh, ah);
        if (ty < 0 || ty >= Dest.Height() || syy < 0 || syy >= src->Height()) continue;
        uint8_t* drow = Dest.ScanLine(ty);
        const uint8_t* srow = src->ScanLine(syy);
        // Unscaled, unmirrored width copies a row's visible run in one go; the rows themselves may
        // still be scaled or flipped.
        if (bpp >= 8 && stepX > 0 && aw == sw) {
            int bytes = bpp / 8;
            int x0 = std::max(0, dx), x1 = std::min(Dest.Width(), dx + aw);
            int s0 = sx + (x0 - dx);
            // A source start left of the bitmap moves the destination start right by the same
            // amount. In a wide enough destination, dx -2, sx -5 and aw 10 give x0 0, x1 8 and s0
            // -3, then x0 3 and s0 0, so at most five pixels are copied.
            if (s0 < 0) {
                x0 -= s0;
                s0 = 0;
            }
            if (s0 + (x1 - x0) > src->Width()) x1 = x0 + (src->Width() - s0);
            if (x1 > x0) std::memmove(drow + x0 * bytes, srow + s0 * bytes, static_cast<size_t>(x1 - x0) * bytes);
            continue;
        }
        for (int j = 0; j < aw; ++j) {
            int tx = dx + stepX * j;
            int sxx = StretchSource(j, sx, sw, aw);
            // Pixels outside either bitmap are skipped one by one, so clipping does not change the
            // scale.
            if (tx < 0 || tx >= Dest.Width() || sxx < 0 || sxx >= src->Width()) continue;
            if (bpp >= 8) {
                int bytes = bpp / 8;
                std::memcpy(drow + tx * bytes, srow + sxx * bytes, static_cast<size_t>(bytes));
            } else if (sameTable) {
                int index = GetPackedPixel(srow, sxx, bpp);
                StoreIndex(drow, tx, bpp, index);
            } else {
                Dest.SetPixel(tx, ty, src->GetPixel(sxx, syy));
            }
        }
    }
    return true;
}

}  // namespace vcl
