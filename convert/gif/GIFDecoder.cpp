// The image-data decoder: a frame's LZW code size, data sub-blocks and
// terminator into its pixel buffer, interlaced rows put back in their places.
// Kept apart from the encoders so that the writer links without it.
#include <algorithm>
#include <cstring>

#include "GIFBase.h"
#include "GIFFrame.h"

namespace {

// Codes are at most 12 bits wide, which holds only for code sizes up to 11:
// a larger byte (corrupt data) would make the clear code's table set-up and
// the codes reach past the tables.
constexpr int32_t MaxCodeSize = 11;
constexpr int32_t TableSize = 4096;
// More than the longest string of well-formed data; a chain of entries that
// loops through two or more of them fills it, and that is the sign it loops.
constexpr int32_t StackSize = 8192;

constexpr int32_t OutOfData = -1;
constexpr int32_t EndOfData = -2;

// Decoding state of one frame's image data. Values are kept as their low 8
// bits: that is all a pixel keeps, and no value is ever used as a code.
class TDecoder {
public:
    TDecoder(TGIFSubImage& Frame, vcl::TStream& Stream, uint8_t CodeSize)
        : FFrame(Frame), FStream(Stream), FCodeSize(CodeSize), FClearCode(1 << CodeSize), FEndCode(FClearCode + 1) {
        for (int32_t c = 0; c < TableSize; ++c) {
            FPrefix[c] = 0;
            FSuffix[c] = c < FClearCode ? static_cast<uint8_t>(c) : 0;
        }
        StartTable();
    }

    int32_t ReadDecodedByte() {
        if (FTop > 0) return FStack[--FTop];
        return NextDecodedByte();
    }

    // Fills up to Count values into Out, Done counting them (also when an
    // error ends it); the first negative answer ends it and is kept in Stop.
    // Runs of the stack go out in one piece: the hot path.
    void Take(uint8_t* Out, int32_t Count, int32_t& Done) {
        while (Done < Count) {
            if (FTop == 0) {
                const int32_t v = NextDecodedByte();
                if (v < 0) {
                    Stop = v;
                    return;
                }
                Out[Done++] = static_cast<uint8_t>(v);
                continue;
            }
            const int32_t n = std::min(FTop, Count - Done);
            const uint8_t* top = FStack + FTop;
            for (int32_t i = 0; i < n; ++i) Out[Done + i] = *--top;
            FTop -= n;
            Done += n;
        }
    }

    // What is left of the image data up to its terminator. Codes after the
    // pixels (the end code, or data an encoder wrote beyond the frame) are
    // not the next block: the reader goes on where that block starts.
    void SkipRest() {
        while (!FTerminatorRead) {
            uint8_t size = 0;
            if (!TryReadByte(FStream, size)) return;
            if (size == 0) {
                FTerminatorRead = true;
                return;
            }
            StepStream(FStream, size);
        }
    }

    int32_t Stop = 0;

private:
    void StartTable() {
        FCodeWidth = FCodeSize + 1;
        FWidthLimit = 2 * FClearCode;
        FNextCode = FClearCode + 2;
    }

    // The next sub-block into the block buffer; false when there is none (the
    // terminator or the end of the stream).
    bool NextSubBlock() {
        if (FTerminatorRead) return false;
        uint8_t size = 0;
        if (!TryReadByte(FStream, size)) return false;
        if (size == 0) {
            FTerminatorRead = true;
            return false;
        }
        // A sub-block longer than the stream: what is there is that sub-block.
        const int64_t got = std::max<int64_t>(FStream.Read(FBlock, size), 0);
        if (got < size) FFrame.Notice(GIFWarning, gifmsg::OutOfData);
        FBlockPos = 0;
        FBlockLen = static_cast<int32_t>(got);
        return true;
    }

    // The next code of Width bits, least significant bit first; -1 when the
    // data ends first. A code may span any number of sub-blocks: 1-byte
    // sub-blocks are as legal as 255-byte ones.
    int32_t ReadCode(int32_t Width) {
        if (FBitCount < Width && !Refill(Width)) return OutOfData;
        const int32_t code = static_cast<int32_t>(FBits & ((1u << Width) - 1));
        FBits >>= Width;
        FBitCount -= Width;
        return code;
    }

    // Takes bytes into the bit buffer, as many as it holds, until it has the
    // Width bits of a code; false when the data ends first.
    bool Refill(int32_t Width) {
        const bool ended = FTerminatorRead;
        for (;;) {
            while (FBitCount <= 56 && FBlockPos < FBlockLen) {
                FBits |= static_cast<uint64_t>(FBlock[FBlockPos++]) << FBitCount;
                FBitCount += 8;
            }
            if (FBitCount >= Width) return true;
            if (!NextSubBlock()) {
                if (ended && FBitCount == 0) FFrame.Notice(GIFWarning, gifmsg::DecodeTooFewBits);
                return false;
            }
        }
    }

    void Push(uint8_t V) {
        if (FTop >= StackSize) RaiseGIFError(gifmsg::DecodeCircular);
        FStack[FTop++] = V;
    }

    int32_t NextDecodedByte() {
        if (FEnded) return EndOfData;
        // Decoding starts as after a clear code, without reading one.
        int32_t code = FClearCode;
        if (FFirstRequest)
            FFirstRequest = false;
        else
            code = ReadCode(FCodeWidth);
        if (code < 0) return code;
        if (code == FClearCode) {
            // Only entries added since the last clear differ from the fresh
            // table: a stream of clear codes costs no more than its bits.
            std::fill(FPrefix + FClearCode, FPrefix + FNextCode, 0);
            std::fill(FSuffix + FClearCode, FSuffix + FNextCode, 0);
            StartTable();
            FTop = 0;
            do code = ReadCode(FCodeWidth);
            while (code == FClearCode);
            if (code < 0) return code;
            FOldCode = code;
            FFirstValue = static_cast<uint8_t>(code);
            if (code != FEndCode) return FFirstValue;
        }
        if (code == FEndCode) {
            SkipRest();
            // Whatever bits the last sub-block has after the end code are no codes.
            FEnded = true;
            return EndOfData;
        }
        const int32_t in = code;
        if (code >= FNextCode) {
            // The string just decoded plus its own first value; corrupt codes
            // past the next entry are taken the same way.
            Push(FFirstValue);
            code = FOldCode;
        }
        // The stack is empty here; an entry that is its own prefix, like any
        // other loop of entries, fills it and is told by that.
        uint8_t* top = FStack + FTop;
        uint8_t* const full = FStack + StackSize - 1;
        while (code >= FClearCode) {
            if (top == full) {
                FTop = static_cast<int32_t>(top - FStack);
                RaiseGIFError(gifmsg::DecodeCircular);
            }
            *top++ = FSuffix[code];
            code = FPrefix[code];
        }
        FTop = static_cast<int32_t>(top - FStack);
        FFirstValue = FSuffix[code];
        Push(FFirstValue);
        if (FNextCode < TableSize) {
            FPrefix[FNextCode] = static_cast<uint16_t>(FOldCode);
            FSuffix[FNextCode] = FFirstValue;
            ++FNextCode;
            if (FNextCode >= FWidthLimit && FWidthLimit < TableSize) {
                FWidthLimit *= 2;
                ++FCodeWidth;
            }
        }
        FOldCode = in;
        return FStack[--FTop];
    }

    TGIFSubImage& FFrame;
    vcl::TStream& FStream;
    const int32_t FCodeSize, FClearCode, FEndCode;
    int32_t FCodeWidth = 0, FWidthLimit = 0, FNextCode = 0;
    int32_t FOldCode = 0;
    uint8_t FFirstValue = 0;
    bool FFirstRequest = true, FTerminatorRead = false, FEnded = false;
    uint64_t FBits = 0;
    int32_t FBitCount = 0;
    int32_t FBlockPos = 0, FBlockLen = 0;
    int32_t FTop = 0;
    uint16_t FPrefix[TableSize];
    uint8_t FSuffix[TableSize];
    uint8_t FStack[StackSize];
    uint8_t FBlock[255];
};

// Rows of an interlaced frame in stored order: 0, 8, 16, ...; 4, 12, ...;
// 2, 6, ...; 1, 3, ...; a pass without a row inside the frame is skipped.
// Visit(n, row) false ends it.
template <class F>
void ForInterlacedRows(int32_t Height, F Visit) {
    int32_t row = 0, pass = 0, step = 8;
    for (int32_t n = 0; n < Height; ++n) {
        if (!Visit(n, row)) return;
        row += step;
        while (row >= Height) {
            if (pass > 0) step /= 2;
            ++pass;
            row = step / 2;
        }
    }
}

// The values the data did not reach take Fill (the transparent index). Only
// those are written: the buffer comes zeroed, its memory untouched until
// written, and the data has written the rest already.
void FillUnreached(TGIFSubImage& Frame, uint8_t Fill, int32_t Rows, int32_t Done) {
    if (Fill == 0) return;
    const int32_t w = Frame.Width();
    uint8_t* pixels = Frame.Pixels.get();
    if (!Frame.IsInterlaced()) {
        std::memset(pixels + Done, Fill, static_cast<size_t>(Frame.PixelsSize - Done));
        return;
    }
    ForInterlacedRows(Frame.Height(), [&](int32_t n, int32_t row) {
        if (n < Rows) return true;
        const int32_t from = n == Rows ? Done : 0;
        std::memset(pixels + static_cast<size_t>(row) * static_cast<size_t>(w) + from, Fill,
                    static_cast<size_t>(w - from));
        return true;
    });
}

void DecodeRows(TDecoder& Decoder, TGIFSubImage& Frame, uint8_t Fill) {
    const int32_t w = Frame.Width();
    uint8_t* pixels = Frame.Pixels.get();
    int32_t rows = 0, done = 0;  // interlaced: whole rows, then values of the next
    try {
        if (!Frame.IsInterlaced()) {
            Decoder.Take(pixels, Frame.PixelsSize, done);
        } else {
            ForInterlacedRows(Frame.Height(), [&](int32_t, int32_t row) {
                Decoder.Take(pixels + static_cast<size_t>(row) * static_cast<size_t>(w), w, done);
                if (done < w) return false;
                ++rows;
                done = 0;
                return true;
            });
        }
    } catch (...) {
        FillUnreached(Frame, Fill, rows, done);
        throw;
    }
    FillUnreached(Frame, Fill, rows, done);
}

}  // namespace

void TGIFSubImage::ReadImageData(vcl::TStream& Stream) {
    HasRawImageData = false;
    RawImageData.clear();
    // Charged before the buffer is made: the bound is there so that it need not
    // be. A frame past the bound of one frame is refused as that, just below.
    const int64_t area = int64_t(Width()) * Height();
    if (area <= MaxPixelsSize) ChargePixels(OwnerImage, area);
    AllocPixels();
    const uint8_t fill = Transparent && ControlExtension ? ControlExtension->GetTransparentIndex() : 0;
    uint8_t codeSize = 0;
    if (!TryReadByte(Stream, codeSize)) {
        if (Pixels) FillUnreached(*this, fill, 0, 0);
        return;
    }
    TDecoder decoder(*this, Stream, std::min<uint8_t>(codeSize, MaxCodeSize));
    if (codeSize > MaxCodeSize) {
        if (Pixels) FillUnreached(*this, fill, 0, 0);
        Notice(GIFWarning, gifmsg::DecodeBadCodeSize);
        decoder.SkipRest();
        return;
    }
    try {
        if (Pixels) DecodeRows(decoder, *this, fill);
    } catch (...) {
        // The first error is the one the caller hears of: one more raised
        // while the decoder finishes (a notice handler that throws again)
        // goes no further.
        try {
            decoder.ReadDecodedByte();
        } catch (...) {}
        throw;
    }
    // One value more: in well-formed data that is the end code, which skips
    // the rest of the data through the terminator.
    try {
        decoder.ReadDecodedByte();
    } catch (const GIFException&) {
        // Corrupt data after a complete frame costs nothing of the frame.
    }
    decoder.SkipRest();
}
