// giflib (libgif-dev) as the independent reader and reference encoder that
// the GIF tests and benchmarks check ours against, and ImageMagick's convert
// as a second reader run as a program.
#pragma once

#include <gif_lib.h>  // GIF_OK, for SlurpResult

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testfiles {

// What giflib finds in a GIF: the screen, the first image, every extension.
struct TGiflibImage {
    bool Opened = false;          // giflib accepted the header
    int SlurpResult = GIF_ERROR;  // GIF_OK when the whole stream read
    bool Ok = false;              // read, with an image and a colour table for it
    std::string Error;
    int ScreenWidth = 0, ScreenHeight = 0, ImageCount = 0;
    // The first image.
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool Interlaced = false;
    bool LocalTable = false;
    int LocalColors = 0;          // entries of its local table, 0 when it has none
    std::vector<uint8_t> Pixels;  // indices, rows in display order
    std::vector<uint8_t> Table;   // red, green, blue of every entry of the table it uses
    std::vector<uint8_t> Rgb;     // its colours, R, G, B per pixel, rows top first
    // The extensions of the whole stream, in order.
    std::vector<std::string> Comments;          // the sub-blocks of each comment, joined
    std::vector<std::string> Texts;             // the same for plain-text extensions
    std::vector<std::string> AppIdents;         // the 11 identifier bytes of each application extension
    std::vector<int> LoopCounts;                // from each NETSCAPE2.0 loop sub-block
    std::vector<std::vector<uint8_t>> AppData;  // each application extension's data sub-blocks, joined
    std::vector<int> ControlBlocks;             // byte count of each graphic control extension
};

TGiflibImage DecodeWithGiflib(const std::vector<uint8_t>& Gif);
TGiflibImage DecodeWithGiflib(const std::string& Path);

// Every image of a GIF as giflib's DGifSlurp reads it: place, flags and the
// indices, rows in display order. Slurped is false (and Error says why) when
// giflib refuses the stream.
struct TGiflibFrame {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool Interlaced = false;
    int LocalColors = 0;
    std::vector<uint8_t> Pixels;
};
struct TGiflibFrames {
    bool Slurped = false;
    std::string Error;
    int ScreenWidth = 0, ScreenHeight = 0;
    std::vector<TGiflibFrame> Frames;
};
TGiflibFrames SlurpWithGiflib(const std::vector<uint8_t>& Gif);

// ImageMagick's reading of the file's first frame as raw 8-bit R, G, B.
std::vector<uint8_t> DecodeWithImageMagick(const std::string& Path);

// Bits of the smallest power-of-two table that holds Count colours; at least 1.
int TableBits(int Count);
// Rows in the order they are sent: plain, or the four interlace passes.
std::vector<int> RowOrder(int Height, bool Interlaced);

struct GiflibSink {
    std::vector<uint8_t> Bytes;
};

// giflib's encoder over the pixels: a whole GIF into Sink; the result is
// where the image data section (code size byte, sub-blocks, terminator)
// begins; it ends before the last byte, the trailer. Sink and Row are reused
// so that a benchmark does not time allocation. Throws when giflib fails.
size_t GiflibEncode(const uint8_t* Pixels, int Width, int Height, bool Interlaced, int ColorCount, GiflibSink& Sink,
                    std::vector<uint8_t>& Row);
std::vector<uint8_t> GiflibImageData(const uint8_t* Pixels, int Width, int Height, bool Interlaced, int ColorCount,
                                     GiflibSink& Sink, std::vector<uint8_t>& Row);
std::vector<uint8_t> GiflibImageData(const uint8_t* Pixels, int Width, int Height, bool Interlaced, int ColorCount);

// The smallest GIF around a block of image data: header, logical screen, a
// global or a local table of grey ramps, one image descriptor, the data, trailer.
std::vector<uint8_t> WrapInGif(const std::vector<uint8_t>& ImageData, int Width, int Height, int ColorCount,
                               bool LocalTable, bool Interlaced);

// The indices of the first image, rows in display order, as giflib's decoder
// reads them. Throws when giflib fails.
std::vector<uint8_t> GiflibDecode(const std::vector<uint8_t>& Gif, int& Width, int& Height);

}  // namespace testfiles
