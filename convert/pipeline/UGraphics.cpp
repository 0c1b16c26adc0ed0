#include "UGraphics.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "paperlark/PageLimits.h"
#include "PipelineMessages.h"
#include "UGIFPage.h"
#include "UGlobal.h"
#include "resample.h"
#include "vcl/Dialogs.h"
#include "vcl/Jpeg.h"

using vcl::TBitmap;

int RotationAngle(uint16_t Caption) {
    // Tested in the order of the buttons "90", "180", "270"; anything else is "0".
    switch (Caption) {
    case 90:
        return 270;
    case 180:
        return 180;
    case 270:
        return 90;
    default:
        return 0;
    }
}

int32_t ScaledLength(uint16_t Percent, int32_t Length) {
    const long double factor = static_cast<long double>(Percent) / static_cast<long double>(100.0f);
    return static_cast<int32_t>(std::nearbyint(factor * Length));
}

// The rows are swapped whole, in place: the exact vertical mirror that a
// self-StretchBlt with a negative extent gives, without a second bitmap.
void FlipBitmapVertically(TBitmap* Bitmap) {
    if (!Bitmap || Bitmap->Height() < 2 || Bitmap->RowBytes() == 0) return;
    const size_t n = static_cast<size_t>(Bitmap->RowBytes());
    std::unique_ptr<uint8_t[]> tmp(new uint8_t[n]);
    for (int a = 0, b = Bitmap->Height() - 1; a < b; ++a, --b) {
        uint8_t* ra = Bitmap->ScanLine(a);
        uint8_t* rb = Bitmap->ScanLine(b);
        std::memcpy(tmp.get(), ra, n);
        std::memcpy(ra, rb, n);
        std::memcpy(rb, tmp.get(), n);
    }
}

// Each row is rolled with two block copies. A roll by N is the same as by
// N mod W, which also settles N wider than the bitmap.
void ShiftBitmapColumns(TBitmap* Bitmap, int N) {
    if (!Bitmap || N < 0) return;
    const int w = Bitmap->Width();
    if (w < 2) return;
    const int n = N % w;
    if (n == 0) return;
    const int bpp = vcl::BitsPerPixel(Bitmap->PixelFormat());
    if (bpp >= 8) {
        const size_t px = static_cast<size_t>(bpp / 8);
        const size_t tail = static_cast<size_t>(n) * px, head = static_cast<size_t>(w - n) * px;
        std::unique_ptr<uint8_t[]> tmp(new uint8_t[tail]);
        for (int y = 0; y < Bitmap->Height(); ++y) {
            uint8_t* row = Bitmap->ScanLine(y);
            std::memcpy(tmp.get(), row + head, tail);
            std::memmove(row + tail, row, head);
            std::memcpy(row, tmp.get(), tail);
        }
        return;
    }
    std::vector<int> idx(static_cast<size_t>(w));
    for (int y = 0; y < Bitmap->Height(); ++y) {
        uint8_t* row = Bitmap->ScanLine(y);
        for (int x = 0; x < w; ++x) idx[static_cast<size_t>(x)] = vcl::GetPackedPixel(row, ((x - n) % w + w) % w, bpp);
        for (int x = 0; x < w; ++x) vcl::SetPackedPixel(row, x, bpp, idx[static_cast<size_t>(x)]);
    }
}

TBitmap* RotateBitmap(TBitmap* Source, int Angle) {
    if (!Source || Angle == 0 || Source->PixelFormat() != vcl::pf24bit) return nullptr;
    const int q = (Angle / 90) % 4;  // truncating, remainder with the dividend's sign
    if (q < 0) return nullptr;
    const int w = Source->Width(), h = Source->Height();
    auto result = std::make_unique<TBitmap>();
    if (q == 0) {
        result->Assign(Source);
        return result.release();
    }
    const bool quarter = q == 1 || q == 3;
    result->SetPixelFormat(Source->PixelFormat());
    result->SetSize(quarter ? h : w, quarter ? w : h);
    // Destination rows are written in order; each reads one source column (or row, for 180).
    for (int yd = 0; yd < result->Height(); ++yd) {
        uint8_t* d = result->ScanLine(yd);
        if (q == 2) {
            const uint8_t* s = Source->ScanLine(h - 1 - yd);
            for (int xd = 0; xd < w; ++xd) std::memcpy(d + 3 * xd, s + 3 * (w - 1 - xd), 3);
            continue;
        }
        // q 1 (counter-clockwise): source (x, y) goes to (y, W-1-x), so row yd is source column W-1-yd.
        // q 3 (clockwise): source (x, y) goes to (H-1-y, x), so row yd is source column yd bottom up.
        const int sx = q == 1 ? w - 1 - yd : yd;
        for (int xd = 0; xd < h; ++xd) {
            const int sy = q == 1 ? xd : h - 1 - xd;
            std::memcpy(d + 3 * xd, Source->ScanLine(sy) + 3 * sx, 3);
        }
    }
    return result.release();
}

namespace {

// Scaling and smoothing: the work bitmap is replaced by the resampled page, or
// kept as it was when resampling fails (a message says so).
void ScaleAndSmooth(std::unique_ptr<TBitmap>& Work, uint16_t Percent, int32_t PageWidth, int32_t PageHeight) {
    try {
        int32_t w = Work->Width(), h = Work->Height();
        if (Percent != 100) {
            w = ScaledLength(Percent, PageWidth);
            h = ScaledLength(Percent, PageHeight);
        }
        // Every pixel of the destination is written by the resampler, so a
        // fresh bitmap of the final size stands for the resized copy.
        auto scaled = std::make_unique<TBitmap>(std::max(w, 0), std::max(h, 0), Work->PixelFormat());
        ResampleBitmap(Work.get(), scaled.get(), BellKernel, 1.5f);
        Work = std::move(scaled);
    } catch (const vcl::Exception&) {
        vcl::ShowMessage(pipelinemsg::ResizingError);
    } catch (const std::bad_alloc&) {
        vcl::ShowMessage(pipelinemsg::ResizingError);
    }
}

// The page file through one stream, its headers first: a page beyond the
// printer's largest paper was never made by it, and is refused before the
// page, its 24-bit copy and the output take their memory (a 54-byte file can
// declare half a gigabyte), with the error a page too large to load raises.
void LoadPage(const std::string& Path, TBitmap& Page) {
    vcl::TFileStream file(Path, vcl::fmOpenRead);
    int width = 0, height = 0;
    TBitmap::ReadDeclaredSize(file, width, height);
    if (!PageFitsLargestPaper(static_cast<uint64_t>(width), static_cast<uint64_t>(height)))
        throw vcl::EInvalidGraphic(vcl::msg::BitmapTooLarge);
    file.SetPosition(0);
    Page.LoadFromStream(file);
}

// The web name of a page file: base name, the page file's name from its second
// character up to its extension, and the image extension (f_3.bmp -> Base_3.jpg).
std::string WebImageName(const std::string& BaseText, const std::string& PageName, const char* Extension) {
    const std::string ext = vcl::ExtractFileExt(PageName);
    return vcl::ExtractFileName(BaseText) + vcl::Copy(PageName, 2, vcl::Pos(ext, PageName) - 2) + Extension;
}

}  // namespace

int32_t ConvertPageImage(const TImageOptions& Options, bool Save, const std::string& ImagesFolder,
                         std::string& FilePath, TBitmap* ResultBitmap, bool Smooth, int32_t& PageWidth,
                         int32_t& PageHeight) {
    if (!vcl::FileExists(FilePath)) return 0;
    auto work = std::make_unique<TBitmap>();
    vcl::TMemoryStream buffer;
    LoadPage(FilePath, *work);
    PageWidth = work->Width();
    PageHeight = work->Height();
    if (PageWidth < 1 || PageHeight < 1) return 0;

    work->SetPixelFormat(vcl::pf24bit);
    FlipBitmapVertically(work.get());
    ShiftBitmapColumns(work.get(), kPageColumnShift);

    if (int angle = RotationAngle(Options.Rotation)) {
        std::unique_ptr<TBitmap> rotated(RotateBitmap(work.get(), angle));
        if (rotated) {
            work = std::move(rotated);
            PageWidth = work->Width();
            PageHeight = work->Height();
        }
    }

    if (Smooth || Options.ScalePercent != 100) ScaleAndSmooth(work, Options.ScalePercent, PageWidth, PageHeight);

    // The name is worked out before encoding so that both roads take the same
    // one, but FilePath changes only once the image is encoded: an encoder
    // error leaves the caller's path as it was.
    std::string name, savePath;
    if (Save) {
        name = vcl::ExtractFileName(FilePath);
        if (name.size() > 2)
            savePath = ImagesFolder + WebImageName(Options.FileName, name, Options.UseJPEG ? ".jpg" : ".gif");
    }
    auto takeSavedName = [&] {
        if (Save) FilePath = savePath.empty() ? name : savePath;
    };

    int64_t size = 0;
    if (!Options.UseJPEG) {
        TGIFPage gif(Options);
        size = gif.Encode(*work, buffer);
        work.reset();
        takeSavedName();
        if (!savePath.empty()) gif.SaveToFile(savePath);
        if (ResultBitmap) gif.AssignTo(*ResultBitmap);
    } else {
        vcl::TJPEGImage jpeg;
        jpeg.SetGrayscale(Options.JPEGGrayscale);
        // The image keeps the bitmap it encodes; the work bitmap is not needed
        // after this, so it is handed over rather than copied.
        jpeg.AdoptBitmap(std::move(work));
        jpeg.SetCompressionQuality(Options.JPEGQuality);
        jpeg.SetProgressiveEncoding(Options.JPEGProgressive);
        jpeg.SaveToStream(buffer);
        size = buffer.Size();
        takeSavedName();
        // The buffer holds the bytes the image keeps: saving them is the image's own save.
        if (!savePath.empty()) SaveFileReplacing(savePath, buffer.Memory(), static_cast<size_t>(buffer.Size()));
        if (ResultBitmap) ResultBitmap->Assign(&jpeg);
    }
    return static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
}
