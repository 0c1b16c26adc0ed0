/*
 * Reads one image out of an icon file, keeps it as bitmaps and paints it onto a canvas pixel by
 * pixel. Loading copies the rest of the stream, lists the usable directory entries, picks one, and
 * splits it into a colour bitmap, a mask and, for some 32-bit images, alpha bytes. Drawing chooses
 * between alpha blending and the mask by whether the alpha bytes are empty. The raw file is kept
 * beside the decoded image, so saving writes those bytes back and encodes nothing.
 */
#include "vcl/Icon.h"

#include <algorithm>
#include <cstring>

#include "vcl/ByteOrder.h"
#include "vcl/Canvas.h"

namespace vcl {

namespace {

[[noreturn]] void InvalidIcon() { throw EInvalidGraphic(msg::InvalidIcon); }

struct TEntry {
    int64_t Offset = 0, Size = 0;
    int64_t Width = 0, Height = 0;
    uint16_t Bpp = 0;
};

// The usable images of the directory: uncompressed DIBs that lie wholly
// inside the file, with their own header's size and depth.
std::vector<TEntry> ReadDirectory(const std::vector<uint8_t>& F) {
    if (F.size() < 6 || GetLE16(F.data()) != 0 || GetLE16(F.data() + 2) != 1) InvalidIcon();
    const int count = GetLE16(F.data() + 4);
    // The directory is 16 bytes per image after a 6-byte header, so 3 images need 54 bytes;
    // checking this first keeps the loop's reads inside the file.
    if (6 + int64_t(count) * 16 > int64_t(F.size())) InvalidIcon();
    std::vector<TEntry> entries;
    for (int i = 0; i < count; ++i) {
        const uint8_t* d = F.data() + 6 + i * 16;
        TEntry e;
        e.Size = GetLE32(d + 8);
        e.Offset = GetLE32(d + 12);
        // An unusable entry is skipped rather than refused, so one odd image does not spoil the
        // others. The 40-byte minimum covers the header read next.
        if (e.Offset < 0 || e.Size < 40 || e.Offset + e.Size > int64_t(F.size())) continue;
        const uint8_t* h = F.data() + e.Offset;
        if (GetLE32(h) != 40 || GetLE16(h + 12) != 1 || GetLE32(h + 16) != 0) continue;  // PNG, or compressed
        e.Width = static_cast<int32_t>(GetLE32(h + 4));
        e.Height = static_cast<int32_t>(GetLE32(h + 8)) / 2;  // colour rows, then mask rows
        e.Bpp = GetLE16(h + 14);
        // Rows stored top first have a negative height and are dropped here too: -64 halves to
        // -32.
        if (e.Width <= 0 || e.Height <= 0 || e.Width > 1024 || e.Height > 1024) continue;
        if (e.Bpp != 1 && e.Bpp != 4 && e.Bpp != 8 && e.Bpp != 24 && e.Bpp != 32) continue;
        entries.push_back(e);
    }
    return entries;
}

// Colour table length in entries, not bytes. A stored count of 0 or one too large for the depth
// means the full table: at 4 bits, 0 and 300 both give 16, while 10 stays 10.
int64_t TableEntries(const uint8_t* Header, uint16_t Bpp) {
    if (Bpp > 8) return 0;
    const int64_t used = GetLE32(Header + 32);
    return used == 0 || used > (1 << Bpp) ? (1 << Bpp) : used;
}

}  // namespace

TIcon::TIcon() = default;
TIcon::~TIcon() = default;

void TIcon::LoadFromStream(TStream& Stream) {
    const int64_t size = Stream.Size() - Stream.Position();
    if (size <= 0 || size > MaxFileBytes) InvalidIcon();
    std::vector<uint8_t> file(static_cast<size_t>(size));
    Stream.ReadBuffer(file.data(), size);
    std::vector<TEntry> entries = ReadDirectory(file);
    if (entries.empty()) InvalidIcon();
    // Area decides first and depth breaks ties: 48x48 at 8 bits (2304 pixels) beats 32x32 at 32
    // bits (1024).
    const TEntry& e = *std::max_element(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) {
        return a.Width * a.Height != b.Width * b.Height ? a.Width * a.Height < b.Width * b.Height : a.Bpp < b.Bpp;
    });
    const uint8_t* h = file.data() + e.Offset;
    const int64_t table = TableEntries(h, e.Bpp) * 4;
    const int64_t colorRows = BytesPerScanline(e.Width, e.Bpp) * e.Height;
    const int64_t maskRow = BytesPerScanline(e.Width, 1);
    // Header, table, colour rows and mask must fit in the entry, as the copies below rely on it.
    // 32x32 at 4 bits needs 40 + 64 + 512 + 128 = 744 bytes.
    if (40 + table + colorRows + maskRow * e.Height > e.Size) InvalidIcon();

    // The colour image is a bitmap file of its own once its header says the
    // height of the colour rows alone; the bitmap reader checks the rest.
    TMemoryStream bmp;
    // 14 bytes of file header plus the 40-byte image header; the height field at 8 in the latter
    // therefore lands at 22.
    std::vector<uint8_t> head(54, 0);
    head[0] = 'B';
    head[1] = 'M';
    PutLE32(head.data() + 2, static_cast<uint32_t>(54 + table + colorRows));
    PutLE32(head.data() + 10, static_cast<uint32_t>(54 + table));
    std::memcpy(head.data() + 14, h, 40);
    PutLE32(head.data() + 22, static_cast<uint32_t>(e.Height));
    bmp.WriteBuffer(head.data(), 54);
    bmp.WriteBuffer(h + 40, table + colorRows);
    bmp.SetPosition(0);
    auto color = std::make_unique<TBitmap>();
    color->LoadFromStream(bmp);
    color->SetPixelFormat(pf24bit);

    const int w = static_cast<int>(e.Width), ht = static_cast<int>(e.Height);
    auto mask = std::make_unique<TBitmap>(w, ht, pf1bit);
    mask->SetColors({{0, 0, 0, 0}, {255, 255, 255, 0}});
    const uint8_t* maskBits = h + 40 + table + colorRows;
    for (int y = 0; y < ht; ++y)  // bottom-up, as the colour rows
        std::memcpy(mask->ScanLine(ht - 1 - y), maskBits + y * maskRow, static_cast<size_t>(maskRow));
    std::vector<uint8_t> alpha;
    if (e.Bpp == 32) {
        // Alpha comes from the file's own bytes because the colour bitmap is now 24-bit. Rows of
        // 4-byte pixels need no padding, hence the plain index.
        alpha.resize(static_cast<size_t>(w) * ht);
        const uint8_t* rows = h + 40;
        for (int y = 0; y < ht; ++y)
            for (int x = 0; x < w; ++x) alpha[size_t(ht - 1 - y) * w + x] = rows[(int64_t(y) * w + x) * 4 + 3];
        // An icon of 32 bits whose alpha is all zero predates alpha: its mask rules.
        if (std::all_of(alpha.begin(), alpha.end(), [](uint8_t a) { return a == 0; })) alpha.clear();
    }
    // Members change only after every step that can throw, so a failed load keeps the old picture.
    FColor = std::move(color);
    FMask = std::move(mask);
    FAlpha = std::move(alpha);
    FFile = std::move(file);
}

void TIcon::SaveToStream(TStream& Stream) {
    if (!FFile.empty()) Stream.WriteBuffer(FFile.data(), static_cast<int64_t>(FFile.size()));
}

void TIcon::Assign(TPersistent* Source) {
    if (Source == this) return;
    if (auto* icon = dynamic_cast<TIcon*>(Source)) {
        auto copy = [](const std::unique_ptr<TBitmap>& b) {
            std::unique_ptr<TBitmap> c;
            if (b) {
                c = std::make_unique<TBitmap>();
                c->Assign(b.get());
            }
            return c;
        };
        FColor = copy(icon->FColor);
        FMask = copy(icon->FMask);
        FAlpha = icon->FAlpha;
        FFile = icon->FFile;
        return;
    }
    TGraphic::Assign(Source);
}

void TIcon::Draw(TCanvas& Canvas, const TRect& R) {
    if (Empty() || R.Width() <= 0 || R.Height() <= 0) return;
    TBitmap& dst = Canvas.Bitmap();
    const TRect clip = Canvas.ClipRect();
    const int x0 = std::max(R.Left, clip.Left), x1 = std::min(R.Right, clip.Right);
    const int y0 = std::max(R.Top, clip.Top), y1 = std::min(R.Bottom, clip.Bottom);
    for (int y = y0; y < y1; ++y) {
        // Measured from R's edge, not the clip's, so clipping cuts the picture without shifting
        // it.
        const int sy = StretchSource(y - R.Top, 0, Height(), R.Height());
        for (int x = x0; x < x1; ++x) {
            const int sx = StretchSource(x - R.Left, 0, Width(), R.Width());
            const TColor c = FColor->GetPixel(sx, sy);
            const TColor under = dst.GetPixel(x, y);
            if (!FAlpha.empty()) {
                const int a = FAlpha[size_t(sy) * Width() + sx];
                // Adding 127 rounds to nearest: s 200 over d 100 at a 128 gives 38427 / 255 = 150.
                // Alpha 255 yields s exactly, 0 yields d.
                auto mix = [a](int s, int d) { return static_cast<uint8_t>((s * a + d * (255 - a) + 127) / 255); };
                dst.SetPixel(x, y,
                             RGB(mix(GetRValue(c), GetRValue(under)), mix(GetGValue(c), GetGValue(under)),
                                 mix(GetBValue(c), GetBValue(under))));
            } else if (GetPixel1(FMask->ScanLine(sy), sx)) {
                // Black in the colour image leaves the destination as it is; white inverts it,
                // 0x123456 becoming 0xEDCBA9.
                dst.SetPixel(x, y, under ^ c);
            } else {
                dst.SetPixel(x, y, c);
            }
        }
    }
    Canvas.Changed();
}

// Info is untouched when the result is false. The pointers are borrowed and dangle once the icon
// is reloaded, assigned to or destroyed.
bool GetIconInfo(const TIcon& Icon, TIconInfo& Info) {
    if (Icon.Empty()) return false;
    Info.fIcon = true;
    Info.hbmMask = Icon.MaskBitmap();
    Info.hbmColor = Icon.ColorBitmap();
    return true;
}

}  // namespace vcl
