/*
 * Converts a bitmap to 8-bit palette indices by picking three parts: the reduction method selects
 * a palette and a lookup that finds colours in it, and the dither method selects a kernel. Rows
 * then pass from the reader through the ditherer to the writer, top to bottom. In that path kernel
 * and lookup are template arguments, so both are fixed before the first pixel; CreateDitherer
 * makes the same choice of dither method for callers holding a lookup by base pointer. An unknown
 * method raises nothing: it leaves the result empty or the ditherer null.
 */
#include "GIFBase.h"

#include <algorithm>
#include <new>

#include "GIFDIB.h"
#include "GIFDither.h"
#include "GIFOctree.h"
#include "GIFPalette.h"
#include "vcl/SysUtils.h"

namespace {

// Releases the palette on every way out of Reduce, exceptions included, so the handle it holds
// must never be the caller's own.
struct TPaletteHolder {
    vcl::HPALETTE Handle = nullptr;
    ~TPaletteHolder() {
        if (Handle) vcl::DeleteObject(Handle);  // no effect on the shared default palette
    }
};

struct TRun {
    TDIBReader& Reader;
    vcl::TBitmap& Result;
    vcl::HPALETTE Palette;
    const TReductionProgress& Progress;
};

// One ditherer serves the whole bitmap, because error diffusion carries rounding errors into the
// rows below; rows must be handed over in order, none skipped.
template <class K, class L>
void DitherAllRows(const TRun& run, L& lookup) {
    vcl::TBitmap& source = run.Reader.HostBitmap;
    int32_t width = source.Width();
    TFastDitherer<K, L> ditherer(width, lookup);
    TDIBWriter writer(run.Result, vcl::pf8bit, width, source.Height(), run.Palette);
    for (int32_t row = 0; row < source.Height(); ++row) {
        // The row about to start equals the rows done: a bitmap of 70 rows reports 0, 32 and 64
        // here, and 70 after the loop.
        if (run.Progress && row % 32 == 0) run.Progress(row, source.Height());
        ditherer.DitherRow(run.Reader.ScanLine(row), writer.ScanLine(row));
    }
    writer.Close();
    if (run.Progress) run.Progress(source.Height(), source.Height());
}

template <class L>
void DitherWith(const TRun& run, L& lookup, TDitherMethod dither) {
    switch (dither) {
    case dthNearest:
        return DitherAllRows<TNearestKernel>(run, lookup);
    case dthFloydSteinberg:
        return DitherAllRows<TFloydSteinbergKernel>(run, lookup);
    case dthStucki:
        return DitherAllRows<TStuckiKernel>(run, lookup);
    case dthSierra:
        return DitherAllRows<TSierraKernel>(run, lookup);
    case dthJarvisJudiceNinke:
        return DitherAllRows<TJarvisJudiceNinkeKernel>(run, lookup);
    case dthStevensonArce:
        return DitherAllRows<TStevensonArceKernel>(run, lookup);
    case dthBurkes:
        return DitherAllRows<TBurkesKernel>(run, lookup);
    }
    // An unknown dither method makes no ditherer: the result stays empty.
}

vcl::HPALETTE MakePalette(TReductionMethod method, TDIBReader& reader, vcl::TBitmap& source, int32_t bits,
                          vcl::HPALETTE custom) {
    switch (method) {
    case redSystem20:
        return GetDefaultPalette();
    case redHalftone256:
        return MakeHalftonePalette();
    case redGray4:
        return MakeGray4Palette();
    case redBlackWhite:
        return MakeBlackWhitePalette();
    case redGray256:
        return MakeGray256Palette();
    case redWebCube:
        return MakeWebCubePalette();
    // Past 8 bits the quantiser's 256-entry arrays would overrun.
    case redOptimal:
        // A bits value of 0 becomes 1 and asks for 2 colours; 12 becomes 8 and asks for 256.
        return MakeQuantizedPalette(reader, 1 << std::clamp(bits, 1, 8), 8, false);
    case redOptimalSystem:
        return MakeQuantizedSystemPalette(source, 256, 8, true);
    case redCustom:
        // A copy, since Reduce deletes whatever is returned here.
        return vcl::CopyPalette(custom);
    default:
        return nullptr;
    }
}

void Reduce(vcl::TBitmap& source, vcl::TBitmap& result, TReductionMethod method, TDitherMethod dither, int32_t bits,
            vcl::HPALETTE custom, const TReductionProgress& progress) {
    TDIBReader reader(source, vcl::pf24bit);
    TPaletteHolder palette;
    palette.Handle = MakePalette(method, reader, source, bits, custom);
    if (!palette.Handle) return;
    TRun run{reader, result, palette.Handle, progress};
    switch (method) {
    case redBlackWhite: {
        TMonochromeLookup lookup(palette.Handle);
        return DitherWith(run, lookup, dither);
    }
    case redGray256: {
        TGrayScaleLookup lookup(palette.Handle);
        return DitherWith(run, lookup, dither);
    }
    // The index is computed, not searched, so it relies on the palette's order: (200, 100, 50) has
    // levels 3, 2 and 1, giving 108 + 12 + 1 = 121.
    case redWebCube: {
        TNetscapeColorLookup lookup(palette.Handle);
        return DitherWith(run, lookup, dither);
    }
    default: {
        // On the heap because the lookup's cell cache alone takes 64 KB.
        auto lookup = std::make_unique<TFastColorLookup>(palette.Handle);
        // Without entries a search would still answer index 0, which this palette does not have.
        if (lookup->ColorCount == 0) return;
        return DitherWith(run, *lookup, dither);
    }
    }
}

}  // namespace

std::unique_ptr<vcl::TBitmap> ReduceBitmapColors(vcl::TBitmap& Bitmap, TReductionMethod Method, TDitherMethod Dither,
                                                 int32_t Bits, vcl::HPALETTE CustomPalette,
                                                 const TReductionProgress& Progress) {
    auto result = std::make_unique<vcl::TBitmap>();
    if (Method == redNone) {
        result->Assign(&Bitmap);
        // Only the copy changes format.
        result->SetPixelFormat(vcl::pf24bit);
        return result;
    }
    try {
        Reduce(Bitmap, *result, Method, Dither, Bits, CustomPalette, Progress);
    } catch (const std::bad_alloc&) {
        throw vcl::EOutOfMemory(vcl::msg::OutOfMemory);
    }
    return result;
}

std::unique_ptr<TDitherEngine> CreateDitherer(TDitherMethod Method, int32_t Width, TColorLookup* Lookup) {
    switch (Method) {
    case dthNearest:
        return std::make_unique<TDitherEngine>(Width, Lookup);
    case dthFloydSteinberg:
        return std::make_unique<TFloydSteinbergDitherer>(Width, Lookup);
    case dthStucki:
        return std::make_unique<TStuckiDitherer>(Width, Lookup);
    case dthSierra:
        return std::make_unique<TSierraDitherer>(Width, Lookup);
    case dthJarvisJudiceNinke:
        return std::make_unique<TJaJuNiDitherer>(Width, Lookup);
    case dthStevensonArce:
        return std::make_unique<TSteveArcheDitherer>(Width, Lookup);
    case dthBurkes:
        return std::make_unique<TBurkesDitherer>(Width, Lookup);
    }
    return nullptr;
}
