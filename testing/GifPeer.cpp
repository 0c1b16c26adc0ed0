/*
 * Runs giflib on byte vectors in memory, decoding and encoding, and assembles small GIFs by hand.
 * giflib reaches our data through callbacks that find their TSource or GiflibSink in UserData, the
 * pointer given at open. The decoders copy what they want out of the GifFileType before
 * DGifCloseFile frees it, and report trouble in Error; GiflibEncode and GiflibDecode throw
 * instead. GiflibEncode returns the offset of the image data, GiflibImageData cuts that section
 * out, and WrapInGif can put such a section into a new GIF.
 */
#include "GifPeer.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "TestFiles.h"
#include "TestProcess.h"

namespace testfiles {

namespace {

// A read position over borrowed bytes: the vector must outlive the open GIF file. Read is static
// because giflib takes a plain function pointer.
struct TSource {
    const std::vector<uint8_t>* Bytes;
    size_t Pos = 0;
    static int Read(GifFileType* File, GifByteType* Data, int Len) {
        auto* src = static_cast<TSource*>(File->UserData);
        // Pos never passes the size, so the subtraction cannot wrap. Near the end giflib gets
        // fewer bytes than it asked for, then 0, which it takes as a read error.
        const size_t n = std::min(static_cast<size_t>(Len), src->Bytes->size() - src->Pos);
        std::memcpy(Data, src->Bytes->data() + src->Pos, n);
        src->Pos += n;
        return static_cast<int>(n);
    }
};

int WriteToSink(GifFileType* File, const GifByteType* Data, int Len) {
    auto* sink = static_cast<GiflibSink*>(File->UserData);
    sink->Bytes.insert(sink->Bytes.end(), Data, Data + Len);
    return Len;
}

// GifErrorString gives null for a code it does not know, and a std::string must not be built from
// null.
std::string ErrorText(int Code, const char* Otherwise) {
    const char* e = GifErrorString(Code);
    return e ? e : Otherwise;
}

// giflib stores an extension as a run of blocks: the first carries the function code, the rest
// CONTINUE_EXT_FUNC_CODE. Results are appended to v, so calls must follow stream order.
void CollectExtensions(TGiflibImage& v, const ExtensionBlock* blocks, int count) {
    int current = -1;  // the function of the extension the continuation blocks belong to
    for (int i = 0; i < count; ++i) {
        const ExtensionBlock& b = blocks[i];
        std::string bytes(reinterpret_cast<const char*>(b.Bytes), static_cast<size_t>(b.ByteCount));
        if (b.Function != CONTINUE_EXT_FUNC_CODE) current = b.Function;
        switch (current) {
        case COMMENT_EXT_FUNC_CODE:
            // back() has an entry to extend here, since current takes this code only from a block
            // that has just pushed one.
            if (b.Function == COMMENT_EXT_FUNC_CODE)
                v.Comments.push_back(bytes);
            else
                v.Comments.back() += bytes;
            break;
        case PLAINTEXT_EXT_FUNC_CODE:
            // The first block of a plain-text extension holds its grid and colours, not text, so
            // the entry starts empty.
            if (b.Function == PLAINTEXT_EXT_FUNC_CODE)
                v.Texts.push_back("");
            else
                v.Texts.back() += bytes;
            break;
        case GRAPHICS_EXT_FUNC_CODE:
            v.ControlBlocks.push_back(b.ByteCount);
            break;
        case APPLICATION_EXT_FUNC_CODE:
            if (b.Function == APPLICATION_EXT_FUNC_CODE) {
                v.AppIdents.push_back(bytes);
                v.AppData.emplace_back();
            } else {
                v.AppData.back().insert(v.AppData.back().end(), b.Bytes, b.Bytes + b.ByteCount);
                // The loop sub-block is 1, then the count with its low byte first: 1, 5, 0 means
                // 5.
                if (v.AppIdents.back() == "NETSCAPE2.0" && b.ByteCount >= 3 && b.Bytes[0] == 1)
                    v.LoopCounts.push_back(b.Bytes[1] | (b.Bytes[2] << 8));
            }
            break;
        default:
            break;
        }
    }
}

// GIF stores 16-bit numbers low byte first: 300 (0x012C) becomes 2C 01.
void Put16(std::vector<uint8_t>& Out, int V) {
    Out.push_back(static_cast<uint8_t>(V & 0xFF));
    Out.push_back(static_cast<uint8_t>((V >> 8) & 0xFF));
}

// One image as giflib read it: its place, size, table size and indices.
TGiflibFrame FrameOf(const SavedImage& Image) {
    TGiflibFrame f;
    f.Left = Image.ImageDesc.Left;
    f.Top = Image.ImageDesc.Top;
    f.Width = Image.ImageDesc.Width;
    f.Height = Image.ImageDesc.Height;
    f.Interlaced = Image.ImageDesc.Interlace;
    f.LocalColors = Image.ImageDesc.ColorMap ? Image.ImageDesc.ColorMap->ColorCount : 0;
    // RasterBits has one byte per pixel and belongs to giflib, hence the copy. Call this only
    // after DGifSlurp succeeded; it has by then put interlaced rows in display order.
    f.Pixels.assign(Image.RasterBits, Image.RasterBits + static_cast<size_t>(f.Width) * static_cast<size_t>(f.Height));
    return f;
}

}  // namespace

TGiflibImage DecodeWithGiflib(const std::vector<uint8_t>& Gif) {
    TGiflibImage d;
    TSource src{&Gif};
    int err = 0;
    GifFileType* gif = DGifOpen(&src, &TSource::Read, &err);
    if (!gif) {
        d.Error = ErrorText(err, "open failed");
        return d;
    }
    d.Opened = true;
    d.SlurpResult = DGifSlurp(gif);
    if (d.SlurpResult != GIF_OK) d.Error = ErrorText(gif->Error, "slurp failed");
    d.ScreenWidth = gif->SWidth;
    d.ScreenHeight = gif->SHeight;
    d.ImageCount = gif->ImageCount;
    for (int i = 0; i < gif->ImageCount; ++i)
        CollectExtensions(d, gif->SavedImages[i].ExtensionBlocks, gif->SavedImages[i].ExtensionBlockCount);
    // giflib keeps the extensions that follow the last image on the file itself, so they are
    // collected last.
    CollectExtensions(d, gif->ExtensionBlocks, gif->ExtensionBlockCount);
    if (d.SlurpResult == GIF_OK && gif->ImageCount >= 1) {
        const SavedImage& image = gif->SavedImages[0];
        TGiflibFrame f = FrameOf(image);
        d.Left = f.Left;
        d.Top = f.Top;
        d.Width = f.Width;
        d.Height = f.Height;
        d.Interlaced = f.Interlaced;
        d.LocalTable = image.ImageDesc.ColorMap != nullptr;
        d.LocalColors = f.LocalColors;
        d.Pixels = std::move(f.Pixels);
        const size_t n = d.Pixels.size();
        // A local table takes precedence over the global one.
        const ColorMapObject* map = d.LocalTable ? image.ImageDesc.ColorMap : gif->SColorMap;
        if (map) {
            for (int i = 0; i < map->ColorCount; ++i) {
                d.Table.push_back(map->Colors[i].Red);
                d.Table.push_back(map->Colors[i].Green);
                d.Table.push_back(map->Colors[i].Blue);
            }
            d.Rgb.resize(3 * n);
            for (size_t i = 0; i < n; ++i) {
                const int index = d.Pixels[i];
                // An index beyond the table leaves its pixel at the zeros from resize, which is
                // black.
                if (index >= map->ColorCount) continue;
                d.Rgb[3 * i] = map->Colors[index].Red;
                d.Rgb[3 * i + 1] = map->Colors[index].Green;
                d.Rgb[3 * i + 2] = map->Colors[index].Blue;
            }
            d.Ok = true;
        } else {
            d.Error = "no colour table";
        }
    } else if (d.SlurpResult == GIF_OK) {
        d.Error = "no image";
    }
    DGifCloseFile(gif, &err);
    return d;
}

TGiflibFrames SlurpWithGiflib(const std::vector<uint8_t>& Gif) {
    TGiflibFrames d;
    TSource src{&Gif};
    int err = 0;
    GifFileType* gif = DGifOpen(&src, &TSource::Read, &err);
    if (!gif) {
        d.Error = ErrorText(err, "open failed");
        return d;
    }
    d.Slurped = DGifSlurp(gif) == GIF_OK;
    if (!d.Slurped) d.Error = ErrorText(gif->Error, "slurp failed");
    d.ScreenWidth = gif->SWidth;
    d.ScreenHeight = gif->SHeight;
    // After a failed slurp the frames are skipped, as their pixels may not have been filled in.
    for (int i = 0; d.Slurped && i < gif->ImageCount; ++i) {
        d.Frames.push_back(FrameOf(gif->SavedImages[i]));
    }
    DGifCloseFile(gif, &err);
    return d;
}

TGiflibImage DecodeWithGiflib(const std::string& Path) {
    if (!std::filesystem::exists(Path)) {
        TGiflibImage d;
        d.Error = "no file " + Path;
        return d;
    }
    return DecodeWithGiflib(ReadBytes(Path));
}

std::vector<uint8_t> DecodeWithImageMagick(const std::string& Path) {
    // "[0]" limits convert to the first frame; the raw output has no header, so further frames
    // would simply run on after it.
    const std::string out = RunForOutput({"convert", Path + "[0]", "-depth", "8", "rgb:-"});
    return std::vector<uint8_t>(out.begin(), out.end());
}

// A Count of 5 gives 3, because 4 entries are too few and 8 suffice; 1 and 2 both give 1.
int TableBits(int Count) {
    int bits = 1;
    while ((1 << bits) < Count) ++bits;
    return bits;
}

std::vector<int> RowOrder(int Height, bool Interlaced) {
    std::vector<int> rows;
    if (!Interlaced) {
        for (int y = 0; y < Height; ++y) rows.push_back(y);
        return rows;
    }
    // Ten rows go out as 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
    const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < Height; y += step[pass]) rows.push_back(y);
    return rows;
}

size_t GiflibEncode(const uint8_t* Pixels, int Width, int Height, bool Interlaced, int ColorCount, GiflibSink& Sink,
                    std::vector<uint8_t>& Row) {
    Sink.Bytes.clear();
    int error = 0;
    GifFileType* gif = EGifOpen(&Sink, &WriteToSink, &error);
    if (!gif) throw std::runtime_error("EGifOpen failed");
    // giflib accepts only power-of-two tables. The colours are left unset, since just the indices
    // matter for the image data.
    ColorMapObject* map = GifMakeMapObject(1 << TableBits(ColorCount), nullptr);
    bool ok = map && EGifPutScreenDesc(gif, Width, Height, 8, 0, map) == GIF_OK;
    // The image data begins after the 10-byte descriptor; giflib writes the
    // code size byte with the descriptor.
    const size_t start = Sink.Bytes.size() + 10;
    ok = ok && EGifPutImageDesc(gif, 0, 0, Width, Height, Interlaced, nullptr) == GIF_OK;
    Row.resize(static_cast<size_t>(Width));
    if (ok) {
        // The interlace flag only marks the descriptor; giflib codes lines in the order given, so
        // we do the reordering.
        for (int y : RowOrder(Height, Interlaced)) {
            // EGifPutLine masks the line in place, so it gets a copy.
            std::memcpy(Row.data(), Pixels + static_cast<size_t>(y) * Width, Row.size());
            if (EGifPutLine(gif, Row.data(), Width) != GIF_OK) {
                ok = false;
                break;
            }
        }
    }
    GifFreeMapObject(map);
    // Closing writes the trailer, so its failure counts too. It also runs after an earlier error,
    // to release the handle before the throw.
    if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
    if (!ok) throw std::runtime_error("giflib encoding failed");
    return start;
}

std::vector<uint8_t> GiflibImageData(const uint8_t* Pixels, int Width, int Height, bool Interlaced, int ColorCount,
                                     GiflibSink& Sink, std::vector<uint8_t>& Row) {
    const size_t start = GiflibEncode(Pixels, Width, Height, Interlaced, ColorCount, Sink, Row);
    // Drops the trailer byte; the terminator of the sub-blocks stays.
    return std::vector<uint8_t>(Sink.Bytes.begin() + static_cast<long>(start), Sink.Bytes.end() - 1);
}

std::vector<uint8_t> GiflibImageData(const uint8_t* Pixels, int Width, int Height, bool Interlaced, int ColorCount) {
    GiflibSink sink;
    std::vector<uint8_t> row;
    return GiflibImageData(Pixels, Width, Height, Interlaced, ColorCount, sink, row);
}

std::vector<uint8_t> WrapInGif(const std::vector<uint8_t>& ImageData, int Width, int Height, int ColorCount,
                               bool LocalTable, bool Interlaced) {
    const int bits = TableBits(ColorCount);
    std::vector<uint8_t> table;
    // An even ramp from black to white: with 2 bits, the greys 0, 85, 170, 255. TableBits is at
    // least 1, so the divisor is never 0.
    for (int i = 0; i < (1 << bits); ++i)
        for (int k = 0; k < 3; ++k) table.push_back(static_cast<uint8_t>(i * 255 / ((1 << bits) - 1)));
    std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(gif, Width);
    Put16(gif, Height);
    // The top bit announces a global table and the low three hold bits - 1: 4 colours give 0xF1.
    // ColorCount may therefore be at most 256.
    gif.push_back(LocalTable ? uint8_t(0x70) : static_cast<uint8_t>(0xF0 | (bits - 1)));
    gif.push_back(0);
    gif.push_back(0);
    if (!LocalTable) gif.insert(gif.end(), table.begin(), table.end());
    gif.push_back(0x2C);
    Put16(gif, 0);
    Put16(gif, 0);
    Put16(gif, Width);
    Put16(gif, Height);
    // The same size coding for a local table, plus 0x40 for interlace: 4 colours, interlaced, give
    // 0xC1.
    gif.push_back(static_cast<uint8_t>((LocalTable ? 0x80 | (bits - 1) : 0) | (Interlaced ? 0x40 : 0)));
    if (LocalTable) gif.insert(gif.end(), table.begin(), table.end());
    // ImageData must bring its own code size byte and terminator, and its rows already in sending
    // order.
    gif.insert(gif.end(), ImageData.begin(), ImageData.end());
    gif.push_back(0x3B);
    return gif;
}

std::vector<uint8_t> GiflibDecode(const std::vector<uint8_t>& Gif, int& Width, int& Height) {
    const TGiflibImage d = DecodeWithGiflib(Gif);
    if (!d.Opened) throw std::runtime_error("DGifOpen failed: " + d.Error);
    // Ok is not consulted, so an image without a colour table still yields its indices. Width and
    // Height stay untouched when this throws.
    if (d.SlurpResult != GIF_OK || d.ImageCount < 1) throw std::runtime_error("DGifSlurp failed: " + d.Error);
    Width = d.Width;
    Height = d.Height;
    return d.Pixels;
}

}  // namespace testfiles
