/*
 * Builds a complete BMP image in memory and has the host bitmap load it, so the bitmap is not
 * touched while rows are being filled. The first ScanLine call allocates the info and pixel
 * blocks; Close, or the destructor if Close was not called, sends them through WriteTo into a
 * memory stream that the bitmap then loads. If no row was requested there is no pixel block, and
 * the bitmap keeps its old content.
 */
#include "GIFDIB.h"

#include <cstdlib>
#include <cstring>
#include <exception>

#include "vcl/ByteOrder.h"
#include "vcl/Classes.h"
#include "vcl/SysUtils.h"

namespace {

using vcl::PutLE16;
using vcl::PutLE32;

constexpr int32_t HeaderSize = 40;
constexpr int32_t FileHeaderSize = 14;

}  // namespace

TDIBReader::TDIBReader(vcl::TBitmap& Bitmap, vcl::TPixelFormat PixelFormat) : TDIB(Bitmap, PixelFormat) {
    SetBitmapPixelFormat(Bitmap, PixelFormat);
}

void TDIBWriter::FreeDeleter::operator()(uint8_t* p) const { std::free(p); }

TDIBWriter::TDIBWriter(vcl::TBitmap& Bitmap, vcl::TPixelFormat PixelFormat, int32_t Width, int32_t Height,
                       vcl::HPALETTE Palette)
    : TDIB(Bitmap, PixelFormat),
      SourcePalette(Palette),
      ImageHeight(Height),
      ImageWidth(Width),
      FUncaught(std::uncaught_exceptions()) {
    if (PixelFormat != vcl::pf8bit && PixelFormat != vcl::pf24bit) RaiseGIFError(gifmsg::UnsupportedBitmap);
    // Negative sizes would turn into huge unsigned row products further on.
    if (Width <= 0 || Height <= 0) RaiseGIFError(gifmsg::InvalidBitmapSize);
}

TDIBWriter::~TDIBWriter() {
    // Compared with the count taken at construction rather than with zero, so a writer created
    // while another exception is already unwinding still stores its image.
    if (!FClosed && std::uncaught_exceptions() == FUncaught) {
        // Destructors are noexcept by default: an exception leaving this one would end the
        // program.
        try {
            StoreIntoBitmap();
        } catch (...) {}
    }
    DropDIB();
}

void TDIBWriter::Close() {
    // Set before the load, so that the destructor does not try a failed load a second time.
    FClosed = true;
    struct Dropper {
        TDIBWriter* w;
        ~Dropper() { w->DropDIB(); }
    } drop{this};
    StoreIntoBitmap();
}

void TDIBWriter::DropDIB() {
    InfoBlock.reset();
    PixelBlock.reset();
}

void TDIBWriter::MakeDIB() {
    DropDIB();
    try {
        bool indexed = HostFormat == vcl::pf8bit;
        int32_t bpp = indexed ? 8 : 24;
        InfoBlockSize = indexed ? HeaderSize + 256 * 4 : HeaderSize;
        InfoBlock.reset(new uint8_t[static_cast<size_t>(InfoBlockSize)]());
        uint8_t* h = InfoBlock.get();
        PutLE32(h + 0, HeaderSize);
        PutLE32(h + 4, static_cast<uint32_t>(ImageWidth));
        // A positive height declares the rows bottom-up, which the row flip in ScanLine depends
        // on.
        PutLE32(h + 8, static_cast<uint32_t>(ImageHeight));
        PutLE16(h + 12, 1);
        PutLE16(h + 14, static_cast<uint32_t>(bpp));
        if (indexed) {
            int32_t n = 0;
            int32_t count = vcl::GetPaletteEntryCount(SourcePalette);
            if (SourcePalette && count > 0) {
                // The cap keeps the entries inside the 256 quads reserved behind the header: a
                // palette of 300 gives n = 256.
                n = count > 256 ? 256 : count;
                auto* table = reinterpret_cast<vcl::TPaletteEntry*>(h + HeaderSize);
                n = vcl::GetPaletteEntries(SourcePalette, 0, n, table);
                PaletteEntriesToQuads(table, n);
            }
            // Entries n..255 are already zero.
            PutLE32(h + 32, 256);
            // The colours actually read count as the important ones, while the table keeps its
            // full 256 entries.
            PutLE32(h + 36, static_cast<uint32_t>(n));
        }
        // No image that the bitmap class could not load back.
        // Sides first, so that the 64-bit product below cannot overflow either.
        if (ImageWidth > 65535 || ImageHeight > 65535) throw vcl::EOutOfMemory(gifmsg::OutOfMemDIB);
        int64_t rowBytes = vcl::BytesPerScanline(ImageWidth, bpp);
        int64_t size = rowBytes * static_cast<int64_t>(ImageHeight);
        if (size > vcl::TBitmap::MaxPixelBytes) throw vcl::EOutOfMemory(gifmsg::OutOfMemDIB);
        PixelBlock.reset(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1)));
        if (!PixelBlock) throw vcl::EOutOfMemory(gifmsg::OutOfMemDIB);
        FRowBytes = static_cast<int32_t>(rowBytes);
        PixelBlockSize = size;
    } catch (...) {
        // The info block exists before the size checks, so a refused size has to release it too.
        DropDIB();
        throw;
    }
}

uint8_t* TDIBWriter::ScanLine(int32_t Row) {
    EnsureDIB();
    if (Row < 0 || Row >= ImageHeight) throw vcl::EInvalidGraphicOperation(vcl::msg::ScanLine);
    // With a height of 10, row 0 is stored row 9 and row 9 starts the pixel block.
    int64_t stored = static_cast<int64_t>(ImageHeight) - 1 - Row;
    return PixelBlock.get() + stored * FRowBytes;
}

void TDIBWriter::WriteTo(vcl::TStream& Stream) const {
    if (!PixelBlock) return;
    int64_t total = FileHeaderSize + InfoBlockSize + PixelBlockSize;
    uint8_t fh[FileHeaderSize] = {};
    fh[0] = 'B';
    fh[1] = 'M';
    PutLE32(fh + 2, static_cast<uint32_t>(total));
    // Offset of the first pixel: 14 + 40 = 54 for 24-bit, 14 + 1064 = 1078 with the colour table.
    PutLE32(fh + 10, static_cast<uint32_t>(FileHeaderSize + InfoBlockSize));
    Stream.WriteBuffer(fh, FileHeaderSize);
    Stream.WriteBuffer(InfoBlock.get(), InfoBlockSize);
    Stream.WriteBuffer(PixelBlock.get(), PixelBlockSize);
}

void TDIBWriter::StoreIntoBitmap() {
    if (!PixelBlock) return;
    vcl::TMemoryStream stream;
    stream.SetSize(FileHeaderSize + InfoBlockSize + PixelBlockSize);
    WriteTo(stream);
    stream.SetPosition(0);
    HostBitmap.LoadFromStream(stream);
}

void PaletteEntriesToQuads(void* Entries, int32_t Count) {
    auto* p = static_cast<uint8_t*>(Entries);
    for (int32_t i = Count - 1; i >= 0; --i) {
        uint8_t* e = p + static_cast<ptrdiff_t>(i) * 4;
        // Source and result share the same four bytes, so the colours are read before any is
        // overwritten: 10, 20, 30 becomes 30, 20, 10, 0.
        uint8_t r = e[0], g = e[1], b = e[2];
        e[0] = b;
        e[1] = g;
        e[2] = r;
        e[3] = 0;
    }
}
