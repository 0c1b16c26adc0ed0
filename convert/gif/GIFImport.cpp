// Filling a frame from another object: a frame copy, a bitmap import (with
// colour reduction of deep bitmaps and the four row importers), the import
// of other graphics through a bitmap (icons and metafiles with their
// transparency masks) and the graphic of a picture container.
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "GIFDIB.h"
#include "GIFFrame.h"
#include "vcl/Canvas.h"
#include "vcl/Icon.h"
#include "vcl/Metafile.h"
#include "vcl/Picture.h"
#include "win32/MulDiv.h"

namespace {

const vcl::TRect NoRect = vcl::Rect(0, 0, 0, 0);

void Report(TGIFSubImage& Frame, TProgressStage Stage, uint8_t Percent, bool RedrawNow) {
    if (Frame.OwnerImage)
        Frame.OwnerImage->Progress(&Frame, Stage, Percent, RedrawNow, NoRect, gifmsg::ProgressConverting);
}

// Every 32 rows, so that a handler does not slow a large page down.
void ReportRow(TGIFSubImage& Frame, int32_t Y) {
    if (Y % 32 == 0) Report(Frame, psRunning, static_cast<uint8_t>(MulDiv(Y, 100, Frame.Height())), false);
}

// The three values the row importers share while one bitmap is imported.
struct TImport {
    TGIFSubImage& Frame;
    TDIBReader& Reader;
    uint8_t* Dest;  // the start of the frame's pixels
    int32_t Width, Height;
};

void ImportRows8(const TImport& In) {
    // Our bitmaps are always device-independent, so the colour table is the bitmap's own.
    In.Frame.LocalColorMap->LoadFromDIBColors(In.Reader.HostBitmap);
    for (int32_t y = 0; y < In.Height; ++y) {
        ReportRow(In.Frame, y);
        std::memcpy(In.Dest + static_cast<size_t>(y) * In.Width, In.Reader.ScanLine(y), static_cast<size_t>(In.Width));
    }
}

void ImportRows4(const TImport& In) {
    In.Frame.LocalColorMap->LoadFromPalette(In.Reader.HostBitmap.GetPalette());
    for (int32_t y = 0; y < In.Height; ++y) {
        ReportRow(In.Frame, y);
        const uint8_t* src = In.Reader.ScanLine(y);
        uint8_t* dst = In.Dest + static_cast<size_t>(y) * In.Width;
        for (int32_t x = 0; x < In.Width; ++x) dst[x] = static_cast<uint8_t>(vcl::GetPixel4(src, x));
    }
}

void ImportRows1(const TImport& In) {
    In.Frame.LocalColorMap->LoadFromPalette(In.Reader.HostBitmap.GetPalette());
    for (int32_t y = 0; y < In.Height; ++y) {
        ReportRow(In.Frame, y);
        const uint8_t* src = In.Reader.ScanLine(y);
        uint8_t* dst = In.Dest + static_cast<size_t>(y) * In.Width;
        for (int32_t x = 0; x < In.Width; ++x) dst[x] = static_cast<uint8_t>(vcl::GetPixel1(src, x));
    }
}

// The table lists the distinct colours in the order they first occur. The
// eight most recent colours are remembered so that runs of one colour do not
// search the table for every pixel.
void ImportRows24(const TImport& In) {
    TGIFLocalColorMap& map = *In.Frame.LocalColorMap;
    struct TSlot {
        uint32_t Color = 0;
        int32_t Index = -1;
    } cache[8];
    int last = 0;
    for (int32_t y = 0; y < In.Height; ++y) {
        ReportRow(In.Frame, y);
        const uint8_t* src = In.Reader.ScanLine(y);
        uint8_t* dst = In.Dest + static_cast<size_t>(y) * In.Width;
        for (int32_t x = 0; x < In.Width; ++x, src += 3) {
            // Blue, green, red as they lie in the row; the table is put right after the last row.
            uint32_t color = src[0] | (src[1] << 8) | (src[2] << 16);
            int32_t index = -1;
            int slot = last;
            do {
                if (cache[slot].Index < 0) break;
                if (cache[slot].Color == color) {
                    index = cache[slot].Index;
                    last = slot;
                    break;
                }
                slot = (slot + 7) & 7;
            } while (slot != last);
            if (index < 0) {
                index = map.AddColorOnce(static_cast<vcl::TColor>(color));
                last = (last + 1) & 7;
                cache[last] = {color, index};
            }
            dst[x] = static_cast<uint8_t>(index);
        }
    }
    for (int32_t i = 0; i < map.EntryCount; ++i)
        std::swap(map.Triplets[size_t(i) * 3], map.Triplets[size_t(i) * 3 + 2]);
}

// The mask a transparent bitmap stands for: set where a pixel has the
// bitmap's transparent colour, which is the colour of its bottom-left pixel
// (the class library's automatic transparent colour). One bit per pixel,
// black and white, as a monochrome mask bitmap.
std::unique_ptr<vcl::TBitmap> BitmapMask(const vcl::TBitmap& Bitmap) {
    auto mask = std::make_unique<vcl::TBitmap>(Bitmap.Width(), Bitmap.Height(), vcl::pf1bit);
    mask->SetColors({{0, 0, 0, 0}, {255, 255, 255, 0}});
    const vcl::TColor key = Bitmap.GetPixel(0, Bitmap.Height() - 1);
    for (int32_t y = 0; y < Bitmap.Height(); ++y) {
        uint8_t* row = mask->ScanLine(y);
        std::memset(row, 0, static_cast<size_t>(mask->RowBytes()));
        for (int32_t x = 0; x < Bitmap.Width(); ++x)
            if (Bitmap.GetPixel(x, y) == key) vcl::SetPixel1(row, x, 1);
    }
    return mask;
}

// The mask handle of the other platform is a bitmap of its own here; the
// temporary that wrapped it is not needed.
void ImportMaskHandle(TGIFSubImage& Frame, vcl::TBitmap* Mask) {
    if (Mask) ImportTransparencyMask(Frame, *Mask);
}

// The system hands out copies of an icon's bitmaps; the import converts the
// one it reads in place, which must not be the icon's own.
void ImportIconMask(TGIFSubImage& Frame, const vcl::TIcon& Icon) {
    vcl::TIconInfo info;
    if (!vcl::GetIconInfo(Icon, info) || !info.hbmMask) return;
    vcl::TBitmap mask;
    mask.Assign(const_cast<vcl::TBitmap*>(info.hbmMask));
    ImportMaskHandle(Frame, &mask);
}

void DrawGraphicOn24BitBitmap(vcl::TBitmap& Bitmap, vcl::TGraphic& Graphic) {
    Bitmap.SetHeight(Graphic.Height());
    Bitmap.SetWidth(Graphic.Width());
    Bitmap.SetPixelFormat(vcl::pf24bit);
    Bitmap.Canvas()->Draw(0, 0, &Graphic);
}

void DrawGraphicOnColor(vcl::TBitmap& Bitmap, vcl::TColor Color, vcl::TGraphic& Graphic) {
    Bitmap.SetWidth(Graphic.Width());
    Bitmap.SetHeight(Graphic.Height());
    Bitmap.SetPixelFormat(vcl::pf24bit);
    vcl::TCanvas& canvas = *Bitmap.Canvas();
    canvas.Brush.Color = Color;
    canvas.Brush.Style = vcl::bsSolid;
    canvas.FillRect(canvas.ClipRect());
    canvas.Draw(0, 0, &Graphic);
}

// Drawn on white and on black, a pixel the metafile paints comes out the
// same both times; where the background shows through the two differ, and
// their exclusive or is not black.
void ImportMetafileMask(TGIFSubImage& Frame, vcl::TMetafile& Metafile) {
    vcl::TBitmap onWhite, onBlack;
    DrawGraphicOnColor(onWhite, vcl::clWhite, Metafile);
    DrawGraphicOnColor(onBlack, vcl::clBlack, Metafile);
    onWhite.Canvas()->CopyMode = vcl::SRCINVERT;
    onWhite.Canvas()->Draw(0, 0, &onBlack);
    ImportTransparencyMask(Frame, onWhite);
}

// A graphic of this layer that gives no bitmap cannot draw itself either
// (the base graphic draws nothing): the second way is a copy through a
// bitmap of its own, whose failure passes on.
void AssignThroughCopy(vcl::TBitmap& Bitmap, vcl::TGraphic& Graphic) {
    Bitmap.SetHeight(Graphic.Height());
    Bitmap.SetWidth(Graphic.Width());
    Bitmap.SetPixelFormat(vcl::pf24bit);
    vcl::TBitmap drawn;
    drawn.Assign(&Graphic);
    drawn.SetPixelFormat(vcl::pf24bit);
    if (drawn.Width() > 0 && drawn.Height() > 0)
        vcl::StretchBlt(Bitmap, 0, 0, drawn.Width(), drawn.Height(), drawn, 0, 0, drawn.Width(), drawn.Height());
}

void CopyFrame(TGIFSubImage& Frame, TGIFSubImage& Source) {
    Frame.Reset();
    // Image data read but not decoded is content as much as pixels are.
    if (Source.IsEmpty() && !Source.HasRawImageData) return;
    // Position and size as they stand: the copy neither grows a screen nor warns.
    Frame.Descriptor = Source.Descriptor;
    Frame.Transparent = Source.Transparent;
    Frame.AllocPixels();
    if (Frame.Pixels && Source.Pixels)
        std::memcpy(Frame.Pixels.get(), Source.Pixels.get(),
                    static_cast<size_t>(std::min(Frame.PixelsSize, Source.PixelsSize)));
    Frame.HasRawImageData = Source.HasRawImageData;
    Frame.RawCodeSize = Source.RawCodeSize;
    Frame.RawImageData = Source.RawImageData;
    Frame.LocalColorMap->Assign(Source.LocalColorMap);
    if (Source.Extensions->ItemCount() > 0) {
        // Written and read back, so that the copy owns extension objects of its
        // own, linked to it and setting its transparency.
        vcl::TMemoryStream stream;
        Source.Extensions->SaveToStream(stream);
        stream.SetPosition(0);
        Frame.Extensions->LoadFromStream(stream, &Frame);
    }
    // A frame that holds a bitmap gives that bitmap as its own; nothing is rendered.
    if (Source.HasBitmap()) {
        Frame.RecreateBitmap();
        Frame.HeldBitmap->Assign(Source.HeldBitmap);
    }
}

void ImportRows(TGIFSubImage& Frame, vcl::TPixelFormat Format) {
    TDIBReader reader(*Frame.HeldBitmap, Format);
    TImport in{Frame, reader, Frame.Pixels.get(), Frame.Width(), Frame.Height()};
    switch (Format) {
    case vcl::pf1bit:
        return ImportRows1(in);
    case vcl::pf4bit:
        return ImportRows4(in);
    case vcl::pf8bit:
        return ImportRows8(in);
    default:
        return ImportRows24(in);
    }
}

void ImportBitmap(TGIFSubImage& Frame, vcl::TBitmap& Bitmap) {
    // The frame's own bitmap goes with the reset; it is kept alive for the import.
    std::unique_ptr<vcl::TBitmap> own;
    if (&Bitmap == Frame.HeldBitmap) {
        own.reset(Frame.HeldBitmap);
        Frame.HeldBitmap = nullptr;
    }
    // Any other bitmap of the image (its screen bitmap) goes as soon as the
    // frame grows the screen: the import reads a copy.
    vcl::TBitmap* source = &Bitmap;
    std::unique_ptr<vcl::TBitmap> copy;
    if (!own && Frame.OwnerImage && Frame.OwnerImage->OwnsBitmap(&Bitmap)) {
        copy = std::make_unique<vcl::TBitmap>();
        copy->Assign(&Bitmap);
        source = copy.get();
    }
    vcl::TBitmap& Source = *source;
    Frame.Reset();
    // The palette made from the old table goes with it. The reset empties the
    // table without a change notice; the notices of the table filled below
    // would otherwise drop that palette, and with it, as stale, the bitmap
    // the rows are being read from.
    Frame.SetFramePalette(nullptr);
    if (Source.Empty()) return;
    // The descriptor holds 16-bit sizes; a larger bitmap is refused, not cut.
    if (Source.Width() > 0xFFFF || Source.Height() > 0xFFFF) RaiseGIFError(gifmsg::InvalidBitmapSize);
    Frame.SetBound(3, static_cast<uint16_t>(Source.Width()));
    Frame.SetBound(4, static_cast<uint16_t>(Source.Height()));
    vcl::TPixelFormat format = Source.PixelFormat();
    if (format == vcl::pf1bit || format == vcl::pf4bit || format == vcl::pf8bit) {
        Frame.RecreateBitmap();
        Frame.HeldBitmap->Assign(&Source);
    } else {
        TGIFImage* image = Frame.OwnerImage;
        std::unique_ptr<vcl::TBitmap> reduced =
            ReduceBitmapColors(Source, image ? image->ReductionMethod : redWebCube,
                               image ? image->DitherMethod : dthNearest, image ? image->QuantizeBits : 8, nullptr);
        // An unknown method or an empty custom palette gives an empty bitmap;
        // its rows must not be read as the frame's.
        if (!reduced || reduced->Width() != Frame.Width() || reduced->Height() != Frame.Height())
            RaiseGIFError(gifmsg::InvalidBitmapSize);
        Frame.HeldBitmap = reduced.release();
        format = Frame.HeldBitmap->PixelFormat();
    }
    Frame.AllocPixels();
    Report(Frame, psStarting, 0, false);
    try {
        if (format != vcl::pf1bit && format != vcl::pf4bit && format != vcl::pf8bit) format = vcl::pf24bit;
        ImportRows(Frame, format);
        if (Source.Transparent()) {
            std::unique_ptr<vcl::TBitmap> mask = BitmapMask(Source);
            ImportMaskHandle(Frame, mask.get());
        }
    } catch (...) {
        Report(Frame, psEnding, 0, Frame.OwnerImage && Frame.OwnerImage->PaletteModified);
        throw;
    }
    Report(Frame, psEnding, 100, Frame.OwnerImage && Frame.OwnerImage->PaletteModified);
}

// Icons and metafiles are drawn, and bring their masks; every other graphic
// reaches the frame as the bitmap it gives.
void ImportGraphic(TGIFSubImage& Frame, vcl::TGraphic& Source) {
    Frame.Reset();
    if (Source.Empty()) return;
    auto* icon = dynamic_cast<vcl::TIcon*>(&Source);
    auto* metafile = dynamic_cast<vcl::TMetafile*>(&Source);
    vcl::TBitmap bitmap;
    if (icon || metafile) {
        try {
            DrawGraphicOn24BitBitmap(bitmap, Source);
        } catch (...) {
            bitmap.Assign(&Source);
        }
    } else {
        try {
            bitmap.Assign(&Source);
        } catch (...) {
            AssignThroughCopy(bitmap, Source);
        }
    }
    ImportBitmap(Frame, bitmap);
    if (icon) ImportIconMask(Frame, *icon);
    if (metafile) ImportMetafileMask(Frame, *metafile);
}

}  // namespace

// Turns a mask of the frame's size into a transparent colour: the table is
// compacted to make room, and every pixel where the mask is not zero takes a
// new black entry. A full table leaves the frame opaque.
void ImportTransparencyMask(TGIFSubImage& Frame, vcl::TBitmap& Mask) {
    Frame.LocalColorMap->Compact();
    int32_t count = Frame.LocalColorMap->EntryCount;
    if (count == 0 || count == 256) return;
    if (Mask.Width() != Frame.Width() || Mask.Height() != Frame.Height()) RaiseGIFError(gifmsg::InvalidBitmapSize);
    int32_t t = Frame.LocalColorMap->AppendColor(vcl::clBlack);
    bool any = false;
    {
        TDIBReader reader(Mask, vcl::pf8bit);
        for (int32_t y = 0; y < Frame.Height(); ++y) {
            const uint8_t* m = reader.ScanLine(y);
            uint8_t* row = Frame.RowAt(y);
            for (int32_t x = 0; x < Frame.Width(); ++x)
                if (m[x]) {
                    row[x] = static_cast<uint8_t>(t);
                    any = true;
                }
        }
    }
    if (!any) {
        Frame.LocalColorMap->RemoveColor(t);
        return;
    }
    auto gce = std::make_unique<TGIFGraphicControlExtension>(&Frame);
    gce->SetTransparentFlag(true);
    gce->SetTransparentIndex(static_cast<uint8_t>(t));
    Frame.Extensions->AddItem(gce.get());
    gce.release();
}

void TGIFSubImage::Assign(vcl::TPersistent* Source) {
    if (Source == this) return;
    if (!Source) {
        Reset();
        return;
    }
    if (auto* frame = dynamic_cast<TGIFSubImage*>(Source)) return CopyFrame(*this, *frame);
    if (auto* bitmap = dynamic_cast<vcl::TBitmap*>(Source)) return ImportBitmap(*this, *bitmap);
    if (auto* graphic = dynamic_cast<vcl::TGraphic*>(Source)) return ImportGraphic(*this, *graphic);
    if (auto* picture = dynamic_cast<vcl::TPicture*>(Source)) return Assign(picture->Graphic());
    TGIFItem::Assign(Source);
}
