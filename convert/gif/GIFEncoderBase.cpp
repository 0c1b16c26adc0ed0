/*
 * Drives one frame through an encoder. EncodeFrame stores the arguments, writes the code size
 * byte, sets up the code and walk state and calls the derived Encode. Encode takes its pixels
 * through NextPixel or NextSpan and hands codes to EmitCode, which packs them low bits first into
 * bytes for FWriter. Both walks move the same FRow and FPass, so an encoder must keep to one of
 * them.
 */
#include "GIFEncoder.h"

#include <memory>

namespace {
// Interlaced rows are stored in four passes. With 10 rows the order is 0, 8, then 4, then 2, 6,
// then 1, 3, 5, 7, 9.
constexpr int32_t PassStep[4] = {8, 8, 4, 2};
constexpr int32_t PassStart[4] = {0, 4, 2, 1};
}  // namespace

void TGIFEncoder::EncodeFrame(vcl::TStream& Stream, uint8_t BitsPerPixel, int32_t Width, int32_t Height,
                              bool Interlaced, const uint8_t* Data, int32_t ColorCount) {
    FStream = &Stream;
    FWidth = Width;
    FHeight = Height;
    FInterlaced = Interlaced;
    FData = Data;
    FColorCount = ColorCount;
    // A GIF code size lies in 2..8; above 8 the special codes would pass the
    // 12-bit code space (and 1 shl 32 is undefined), while every byte value
    // still fits code size 8.
    FCodeSize = BitsPerPixel < 2 ? uint8_t(2) : BitsPerPixel > 8 ? uint8_t(8) : BitsPerPixel;

    FInitialCodeWidth = FCodeSize + 1;
    const uint8_t codeSize = FCodeSize;
    Stream.Write(&codeSize, 1);

    // For code size 2 the width starts at 3 bits, the highest code is 7, the clear code 4, the end
    // code 5 and the first free code 6.
    FCodeWidth = FInitialCodeWidth;
    FHighestCode = MaxCodeFor(FCodeWidth);
    FClearCode = static_cast<int16_t>(1 << FCodeSize);
    FEndCode = static_cast<int16_t>(FClearCode + 1);
    FFirstFreeCode = static_cast<int16_t>(FClearCode + 2);
    FBitBuffer = 0;
    FBitCount = 0;

    const bool empty = Data == nullptr || Width <= 0 || Height <= 0;
    // NextPixel counts this down to its next decision: the whole frame when rows lie in order, one
    // row when interlaced.
    FPixelsLeft = empty ? 0 : Interlaced ? int64_t(Width) : int64_t(Width) * Height;
    FRow = 0;
    FPass = 0;
    FSpanStarted = false;

    FWriter.emplace(Stream);
    try {
        if (!empty) Encode();
        EmitCode(FEndCode);
    } catch (...) {
        FWriter.reset();  // still writes the partial block; the terminator is not written
        throw;
    }
    FWriter->Close();
    FWriter.reset();
    const uint8_t terminator = 0;
    Stream.Write(&terminator, 1);
}

// At most 7 bits wait between calls, so a 12-bit code fits the 32-bit buffer. At width 3 the codes
// 4, 1, 5 build up 4, 12 and 332 (9 bits): 0x4C goes out at once, and as 5 is the end code the
// last bit follows as 0x01.
void TGIFEncoder::EmitCode(int32_t Code) {
    if (FBitCount > 0)
        FBitBuffer = (static_cast<uint32_t>(Code) << FBitCount) | (FBitBuffer & ((1u << FBitCount) - 1));
    else
        FBitBuffer = static_cast<uint32_t>(Code);
    FBitCount += FCodeWidth;
    while (FBitCount >= 8) {
        WriterByte(*FWriter, static_cast<uint8_t>(FBitBuffer));
        FBitBuffer >>= 8;
        FBitCount -= 8;
    }
    if (Code == FEndCode) {
        while (FBitCount > 0) {
            WriterByte(*FWriter, static_cast<uint8_t>(FBitBuffer));
            FBitBuffer >>= 8;
            FBitCount -= 8;
        }
        FBitCount = 0;
    }
}

void TGIFEncoder::EmitClear() {
    FClearFlag = true;
    EmitCode(FClearCode);
}

bool TGIFEncoder::NextPixel() {
    // Within a row FPixel is left alone, so the caller has to advance it itself.
    if (--FPixelsLeft > 0) return true;
    if (!FInterlaced) return false;
    FPixelsLeft = FWidth;
    FRow += PassStep[FPass];
    // A low frame can skip whole passes: with 1 row, rows 8, 4, 2 and 1 all fail and the walk
    // ends. FPass is then 4, past the tables, so an interlaced walk must stop at the first false.
    while (FRow >= FHeight) {
        if (++FPass > 3) return false;
        FRow = PassStart[FPass];
    }
    FPixel = FData + int64_t(FRow) * FWidth;
    return true;
}

bool TGIFEncoder::NextSpan(const uint8_t*& Begin, const uint8_t*& End) {
    if (FData == nullptr || FWidth <= 0 || FHeight <= 0) return false;
    if (!FInterlaced) {
        if (FSpanStarted) return false;
        FSpanStarted = true;
        Begin = FData;
        End = FData + int64_t(FWidth) * FHeight;
        return true;
    }
    if (!FSpanStarted) {
        FSpanStarted = true;
        FRow = 0;
        FPass = 0;
    } else {
        FRow += PassStep[FPass];
        while (FRow >= FHeight) {
            if (++FPass > 3) return false;
            FRow = PassStart[FPass];
        }
    }
    Begin = FData + int64_t(FRow) * FWidth;
    End = Begin + FWidth;
    return true;
}

size_t TGIFEncoder::FirstInvalidPixel(const uint8_t* Begin, const uint8_t* End) const {
    const size_t n = static_cast<size_t>(End - Begin);
    // With 256 or more colours no byte can be out of range, and the limit below would not fit in 8
    // bits.
    if (FColorCount >= 256) return n;
    const uint8_t limit = FColorCount <= 0 ? 0 : static_cast<uint8_t>(FColorCount);
    // Blocks of 64 whose maximum the compiler computes in vector registers;
    // only a block that holds a bad value is searched byte by byte.
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        uint8_t m = 0;
        for (size_t k = 0; k < 64; ++k) m = Begin[i + k] > m ? Begin[i + k] : m;
        if (m >= limit) break;
    }
    for (; i < n; ++i)
        if (Begin[i] >= limit) return i;
    return n;
}

void EncodeImageData(vcl::TStream& Stream, TGIFEncoding Encoding, uint8_t BitsPerPixel, int32_t Width, int32_t Height,
                     bool Interlaced, const uint8_t* Pixels, int32_t ColorCount) {
    // Any value other than encRunLength is written as LZW, which every
    // decoder reads best.
    std::unique_ptr<TGIFEncoder> encoder;
    if (Encoding == encRunLength)
        encoder = std::make_unique<TRLEEncoder>();
    else
        encoder = std::make_unique<TLZWEncoder>();
    encoder->EncodeFrame(Stream, BitsPerPixel, Width, Height, Interlaced, Pixels, ColorCount);
}
