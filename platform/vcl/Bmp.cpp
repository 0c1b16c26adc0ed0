// Reading and writing BMP streams. The reader is deliberately lenient in the
// ways the page files rely on (the file header's size and offset fields are
// ignored, rows start right after the colour table, a short file reads as
// black) and strict about everything that decides an allocation.
#include <algorithm>
#include <cstring>

#include "vcl/ByteOrder.h"
#include "vcl/Clipboard.h"
#include "vcl/Graphics.h"

namespace vcl {

namespace {

[[noreturn]] void Invalid() { throw EInvalidGraphic(msg::InvalidBitmap); }

// Reads up to n bytes; fewer only at the end of the data.
int64_t ReadSome(TStream& s, void* buf, int64_t n) {
    int64_t done = 0;
    while (done < n) {
        int64_t r = s.Read(static_cast<uint8_t*>(buf) + done, n - done);
        if (r <= 0) break;
        done += r;
    }
    return done;
}

}  // namespace

void TGraphic::LoadFromFile(const std::string& FileName) {
    TFileStream f(FileName, fmOpenRead);
    LoadFromStream(f);
}

void TGraphic::SaveToFile(const std::string& FileName) {
    TFileStream f(FileName, fmCreate);
    SaveToStream(f);
}

namespace {

// What the file and info headers declare, once they have passed every check
// that decides an allocation.
struct TBmpHeaders {
    int64_t width = 0, height = 0;  // height counts rows, whatever their order
    bool topDown = false, core = false;
    uint16_t bpp = 0;
    TPixelFormat pf = pf24bit;
    uint32_t clrUsed = 0;
};

// Reads the headers (and the masks after a 40-byte bit-field header); the
// stream is left where the colour table or the rows begin.
TBmpHeaders ReadHeaders(TStream& Stream) {
    TBmpHeaders h;
    uint8_t fh[14];
    if (ReadSome(Stream, fh, 14) != 14 || fh[0] != 'B' || fh[1] != 'M') Invalid();
    uint8_t ih[124] = {};
    if (ReadSome(Stream, ih, 4) != 4) Invalid();
    uint32_t headerSize = GetLE32(ih);
    h.core = headerSize == 12;
    if (!h.core && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 && headerSize != 124)
        Invalid();
    if (ReadSome(Stream, ih + 4, headerSize - 4) != static_cast<int64_t>(headerSize - 4)) Invalid();

    uint16_t planes;
    uint32_t compression = 0;
    if (h.core) {
        h.width = GetLE16(ih + 4);
        h.height = static_cast<int16_t>(GetLE16(ih + 6));
        planes = GetLE16(ih + 8);
        h.bpp = GetLE16(ih + 10);
    } else {
        h.width = static_cast<int32_t>(GetLE32(ih + 4));
        h.height = static_cast<int32_t>(GetLE32(ih + 8));
        planes = GetLE16(ih + 12);
        h.bpp = GetLE16(ih + 14);
        compression = GetLE32(ih + 16);
        h.clrUsed = GetLE32(ih + 32);
    }
    if (planes != 1) Invalid();
    switch (h.bpp) {
    case 1:
        h.pf = pf1bit;
        break;
    case 4:
        h.pf = pf4bit;
        break;
    case 8:
        h.pf = pf8bit;
        break;
    case 24:
        h.pf = pf24bit;
        break;
    case 32:
        h.pf = pf32bit;
        break;
    default:
        Invalid();
    }
    // Uncompressed only; 32-bit bitfields are accepted with the standard masks,
    // the one layout the pixels are kept in (blue, green, red, unused). A
    // 40-byte header is followed by its masks; every longer one holds them,
    // and they count there just the same.
    if (compression != 0 && !(compression == 3 && h.bpp == 32)) Invalid();
    if (compression == 3) {
        uint8_t following[12];
        const uint8_t* masks = ih + 40;
        if (headerSize == 40) {
            if (ReadSome(Stream, following, 12) != 12) Invalid();
            masks = following;
        }
        if (GetLE32(masks) != 0xFF0000 || GetLE32(masks + 4) != 0xFF00 || GetLE32(masks + 8) != 0xFF) Invalid();
    }
    h.topDown = h.height < 0;
    if (h.topDown) h.height = -h.height;
    if (h.width < 0 || h.width > 65535 || h.height > 65535) Invalid();
    if (BytesPerScanline(h.width, h.bpp) * h.height > TBitmap::MaxPixelBytes)
        throw EInvalidGraphic(msg::BitmapTooLarge);
    return h;
}

}  // namespace

void TBitmap::ReadDeclaredSize(TStream& Stream, int& Width, int& Height) {
    const TBmpHeaders h = ReadHeaders(Stream);
    Width = static_cast<int>(h.width);
    Height = static_cast<int>(h.height);
}

void TBitmap::LoadFromStream(TStream& Stream) {
    const TBmpHeaders h = ReadHeaders(Stream);
    const int64_t width = h.width, height = h.height;
    const uint16_t bpp = h.bpp;
    const uint32_t clrUsed = h.clrUsed;

    std::vector<TPaletteEntry> colors;
    if (bpp <= 8) {
        uint32_t n = clrUsed ? clrUsed : (1u << bpp);
        if (n > 256) Invalid();
        int entrySize = h.core ? 3 : 4;
        uint8_t table[256 * 4];
        if (ReadSome(Stream, table, n * entrySize) != static_cast<int64_t>(n * entrySize)) Invalid();
        for (uint32_t i = 0; i < n && i < (1u << bpp); ++i) {
            const uint8_t* e = table + i * entrySize;
            colors.push_back({e[2], e[1], e[0], 0});
        }
    } else if (clrUsed) {
        // A direct-colour file may still carry a colour table; its rows start after it.
        Stream.Seek(static_cast<int64_t>(clrUsed) * 4, TSeekOrigin::soCurrent);
    }

    Allocate(static_cast<int>(width), static_cast<int>(height), h.pf);
    FreePalette();
    FColors = std::move(colors);
    int64_t total = FRowBytes * height;
    ReadSome(Stream, FBits.data(), total);  // what the data lacks stays 0, black
    if (!h.topDown && FRowBytes > 0) {
        // Rows came bottom first; keep them top first.
        std::vector<uint8_t> tmp(static_cast<size_t>(FRowBytes));
        for (int64_t a = 0, b = height - 1; a < b; ++a, --b) {
            uint8_t* ra = FBits.data() + a * FRowBytes;
            uint8_t* rb = FBits.data() + b * FRowBytes;
            std::memcpy(tmp.data(), ra, tmp.size());
            std::memcpy(ra, rb, tmp.size());
            std::memcpy(rb, tmp.data(), tmp.size());
        }
    }
}

void TBitmap::SaveToStream(TStream& Stream) {
    int bpp = BitsPerPixel(FPixelFormat);
    bool indexed = bpp <= 8;
    uint32_t tableEntries = indexed ? (1u << bpp) : 0;
    uint32_t offBits = 14 + 40 + tableEntries * 4;
    uint64_t imageBytes = static_cast<uint64_t>(FRowBytes) * static_cast<uint64_t>(FHeight);
    std::vector<uint8_t> head(offBits, 0);
    head[0] = 'B';
    head[1] = 'M';
    PutLE32(&head[2], static_cast<uint32_t>(offBits + imageBytes));
    PutLE32(&head[10], offBits);
    PutLE32(&head[14], 40);
    PutLE32(&head[18], static_cast<uint32_t>(FWidth));
    PutLE32(&head[22], static_cast<uint32_t>(FHeight));
    PutLE16(&head[26], 1);
    PutLE16(&head[28], static_cast<uint32_t>(bpp));
    PutLE32(&head[34], static_cast<uint32_t>(imageBytes));
    PutLE32(&head[46], tableEntries);
    for (uint32_t i = 0; i < tableEntries && i < FColors.size(); ++i) {
        uint8_t* e = &head[54 + i * 4];
        e[0] = FColors[i].peBlue;
        e[1] = FColors[i].peGreen;
        e[2] = FColors[i].peRed;
    }
    Stream.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
    for (int y = FHeight - 1; y >= 0; --y)
        Stream.WriteBuffer(FBits.data() + static_cast<int64_t>(y) * FRowBytes, FRowBytes);
}

}  // namespace vcl

// ---- The clipboard form of graphics (vcl/Clipboard.h).

namespace vcl {

void TGraphic::LoadFromClipboardFormat(uint16_t, HGLOBAL, HPALETTE) {
    throw EInvalidGraphic(msg::UnknownClipboardFormat);
}

void TGraphic::SaveToClipboardFormat(uint16_t&, HGLOBAL&, HPALETTE&) {
    throw EInvalidGraphic(msg::UnknownClipboardFormat);
}

void TBitmap::LoadFromClipboardFormat(uint16_t Format, HGLOBAL Data, HPALETTE) {
    if (Format != CF_BITMAP || !Data) throw EInvalidGraphic(msg::UnknownClipboardFormat);
    // The block is another program's: read as a bitmap file is, from a copy.
    TMemoryStream stream;
    const void* bytes = GlobalLock(Data);
    try {
        stream.WriteBuffer(bytes, static_cast<int64_t>(GlobalSize(Data)));
    } catch (...) {
        GlobalUnlock(Data);
        throw;
    }
    GlobalUnlock(Data);
    stream.SetPosition(0);
    LoadFromStream(stream);
}

void TBitmap::SaveToClipboardFormat(uint16_t& Format, HGLOBAL& Data, HPALETTE& Palette) {
    TMemoryStream stream;
    SaveToStream(stream);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<uint64_t>(stream.Size()));
    if (!block) throw EOutOfMemory(msg::OutOfMemory);
    std::memcpy(GlobalLock(block), stream.Memory(), static_cast<size_t>(stream.Size()));
    GlobalUnlock(block);
    Format = CF_BITMAP;
    Data = block;
    Palette = FPalette || !FColors.empty() ? CopyPalette(GetPalette()) : nullptr;
}

}  // namespace vcl
