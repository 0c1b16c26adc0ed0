// The base of the image-data encoders: the arguments of one frame, the code
// sizes and special codes, the bit packer and the pixel walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "GIFSubBlock.h"

// (1 shl Bits) - 1 in 16-bit arithmetic.
inline int16_t MaxCodeFor(int32_t Bits) { return static_cast<int16_t>((1 << Bits) - 1); }

class TGIFEncoder {
public:
    TGIFEncoder() = default;
    virtual ~TGIFEncoder() = default;
    TGIFEncoder(const TGIFEncoder&) = delete;
    TGIFEncoder& operator=(const TGIFEncoder&) = delete;

    // Writes the complete image-data section of one frame: the code size byte,
    // the codes in sub-blocks and the zero terminator. Data holds Width x
    // Height indices, rows top first, unpadded; it is only read. An empty
    // frame (no data or a dimension below 1) gets data holding only the end
    // code. One encoder object serves one frame.
    void EncodeFrame(vcl::TStream& Stream, uint8_t BitsPerPixel, int32_t Width, int32_t Height, bool Interlaced,
                     const uint8_t* Data, int32_t ColorCount);

protected:
    virtual void EmitCode(int32_t Code);
    virtual void EmitClear();
    virtual void Encode() = 0;

    // Moves the walk on by one pixel; false when every pixel has been taken.
    // At a row change of the interlaced walk it points FPixel at the new row.
    bool NextPixel();
    // The walk by whole stretches: the first call gives the first contiguous
    // stretch of pixels in walk order (the whole frame, or the first row when
    // interlaced), each further call the next one; false at the end.
    // Encoders whose inner loop runs over spans use this instead of NextPixel.
    bool NextSpan(const uint8_t*& Begin, const uint8_t*& End);
    // Index of the first pixel of [Begin, End) at or above the colour count,
    // or End - Begin when all are valid.
    size_t FirstInvalidPixel(const uint8_t* Begin, const uint8_t* End) const;

    // Every field starts at zero: the empty-frame path sends the end code
    // without Encode having set anything up.
    int32_t FColorCount = 0;
    uint8_t FCodeSize = 0;
    vcl::TStream* FStream = nullptr;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    bool FInterlaced = false;
    const uint8_t* FData = nullptr;
    std::optional<TGIFWriter> FWriter;
    uint32_t FBitBuffer = 0;
    int32_t FBitCount = 0;
    bool FClearFlag = false;
    int32_t FCodeWidth = 0;
    int32_t FInitialCodeWidth = 0;
    int16_t FHighestCode = 0;
    int16_t FClearCode = 0;
    int16_t FEndCode = 0;
    int16_t FFirstFreeCode = 0;
    const uint8_t* FPixel = nullptr;
    int64_t FPixelsLeft = 0;  // 64 bits: Width x Height of a large frame passes 2^31
    int32_t FRow = 0;
    int32_t FPass = 0;
    bool FSpanStarted = false;
};
