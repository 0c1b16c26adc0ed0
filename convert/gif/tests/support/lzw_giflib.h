// giflib as the peer of the LZW tests and benchmark: its own encoder writing
// image data to memory, its decoder reading a GIF from memory, and the
// smallest GIF around a block of image data. Header only: only the programs
// that include it need giflib.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace lzwtest {

// Bits of the smallest power-of-two table that holds Count colours; at least 1.
inline int TableBits(int Count) {
    int bits = 1;
    while ((1 << bits) < Count) ++bits;
    return bits;
}

// Rows in the order they are sent: plain, or the four interlace passes.
inline std::vector<int> RowOrder(int Height, bool Interlaced) {
    std::vector<int> rows;
    if (!Interlaced) {
        for (int y = 0; y < Height; ++y) rows.push_back(y);
        return rows;
    }
    const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < Height; y += step[pass]) rows.push_back(y);
    return rows;
}

struct GiflibSink {
    std::vector<uint8_t> Bytes;
    static int Write(GifFileType* File, const GifByteType* Data, int Len) {
        auto* sink = static_cast<GiflibSink*>(File->UserData);
        sink->Bytes.insert(sink->Bytes.end(), Data, Data + Len);
        return Len;
    }
};

// giflib's encoder over the same pixels: a whole GIF into Sink; the result
// is where the image data section (code size byte, sub-blocks, terminator)
// begins; it ends before the last byte, the trailer. Sink and Row are reused
// so that the benchmark does not time allocation.
inline size_t GiflibEncode(const uint8_t* Pixels, int Width, int Height, bool Interlaced, int ColorCount,
                           GiflibSink& Sink, std::vector<uint8_t>& Row) {
    Sink.Bytes.clear();
    int error = 0;
    GifFileType* gif = EGifOpen(&Sink, &GiflibSink::Write, &error);
    if (!gif) throw std::runtime_error("EGifOpen failed");
    ColorMapObject* map = GifMakeMapObject(1 << TableBits(ColorCount), nullptr);
    bool ok = map && EGifPutScreenDesc(gif, Width, Height, 8, 0, map) == GIF_OK;
    // The image data begins after the 10-byte descriptor; giflib writes the
    // code size byte with the descriptor.
    const size_t start = Sink.Bytes.size() + 10;
    ok = ok && EGifPutImageDesc(gif, 0, 0, Width, Height, Interlaced, nullptr) == GIF_OK;
    Row.resize(static_cast<size_t>(Width));
    if (ok) {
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
    if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
    if (!ok) throw std::runtime_error("giflib encoding failed");
    return start;
}

inline std::vector<uint8_t> GiflibImageData(const uint8_t* Pixels, int Width, int Height, bool Interlaced,
                                            int ColorCount, GiflibSink& Sink, std::vector<uint8_t>& Row) {
    const size_t start = GiflibEncode(Pixels, Width, Height, Interlaced, ColorCount, Sink, Row);
    return std::vector<uint8_t>(Sink.Bytes.begin() + static_cast<long>(start), Sink.Bytes.end() - 1);
}

inline std::vector<uint8_t> GiflibImageData(const uint8_t* Pixels, int Width, int Height, bool Interlaced,
                                            int ColorCount) {
    GiflibSink sink;
    std::vector<uint8_t> row;
    return GiflibImageData(Pixels, Width, Height, Interlaced, ColorCount, sink, row);
}

inline void Put16(std::vector<uint8_t>& Out, int V) {
    Out.push_back(static_cast<uint8_t>(V & 0xFF));
    Out.push_back(static_cast<uint8_t>((V >> 8) & 0xFF));
}

// The smallest GIF around our image data: header, logical screen, a global
// or a local table of grey ramps, one image descriptor, the data, trailer.
inline std::vector<uint8_t> WrapInGif(const std::vector<uint8_t>& ImageData, int Width, int Height, int ColorCount,
                                      bool LocalTable, bool Interlaced) {
    const int bits = TableBits(ColorCount);
    std::vector<uint8_t> table;
    for (int i = 0; i < (1 << bits); ++i)
        for (int k = 0; k < 3; ++k) table.push_back(static_cast<uint8_t>(i * 255 / ((1 << bits) - 1)));
    std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(gif, Width);
    Put16(gif, Height);
    gif.push_back(LocalTable ? uint8_t(0x70) : static_cast<uint8_t>(0xF0 | (bits - 1)));
    gif.push_back(0);
    gif.push_back(0);
    if (!LocalTable) gif.insert(gif.end(), table.begin(), table.end());
    gif.push_back(0x2C);
    Put16(gif, 0);
    Put16(gif, 0);
    Put16(gif, Width);
    Put16(gif, Height);
    gif.push_back(static_cast<uint8_t>((LocalTable ? 0x80 | (bits - 1) : 0) | (Interlaced ? 0x40 : 0)));
    if (LocalTable) gif.insert(gif.end(), table.begin(), table.end());
    gif.insert(gif.end(), ImageData.begin(), ImageData.end());
    gif.push_back(0x3B);
    return gif;
}

struct GiflibSource {
    const std::vector<uint8_t>* Bytes;
    size_t Pos = 0;
    static int Read(GifFileType* File, GifByteType* Data, int Len) {
        auto* src = static_cast<GiflibSource*>(File->UserData);
        const size_t n = std::min(static_cast<size_t>(Len), src->Bytes->size() - src->Pos);
        std::memcpy(Data, src->Bytes->data() + src->Pos, n);
        src->Pos += n;
        return static_cast<int>(n);
    }
};

// The pixels of the first image, rows in display order (giflib undoes the
// interlacing), as giflib's decoder reads them. Throws when giflib fails.
inline std::vector<uint8_t> GiflibDecode(const std::vector<uint8_t>& Gif, int& Width, int& Height) {
    GiflibSource src{&Gif};
    int error = 0;
    GifFileType* gif = DGifOpen(&src, &GiflibSource::Read, &error);
    if (!gif) throw std::runtime_error("DGifOpen failed");
    if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
        const int e = gif->Error;
        DGifCloseFile(gif, &error);
        throw std::runtime_error("DGifSlurp failed: " + std::to_string(e));
    }
    const SavedImage& image = gif->SavedImages[0];
    Width = image.ImageDesc.Width;
    Height = image.ImageDesc.Height;
    std::vector<uint8_t> pixels(image.RasterBits, image.RasterBits + static_cast<size_t>(Width) * Height);
    DGifCloseFile(gif, &error);
    return pixels;
}

} // namespace lzwtest
