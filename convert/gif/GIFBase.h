// What every area of the GIF unit shares behind its public face: the one
// raising routine, the colour arithmetic and the stream routines.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "GIFImage.h"
#include "GIFMessages.h"
#include "vcl/Classes.h"
#include "vcl/Graphics.h"

[[noreturn]] void RaiseGIFError(const char* Msg);

// Bits per index for Count colours: 0 for none, else the least n >= 1 with 2^n >= Count.
inline int32_t BitsForColors(int32_t Count) {
    if (Count == 0) return 0;
    int32_t n = 1;
    int64_t cap = 2;
    while (cap < Count) {
        cap *= 2;
        ++n;
    }
    return n;
}

inline vcl::TPixelFormat BitmapPixelFormat(const vcl::TBitmap& Bitmap) { return Bitmap.PixelFormat(); }
inline void SetBitmapPixelFormat(vcl::TBitmap& Bitmap, vcl::TPixelFormat PixelFormat) {
    Bitmap.SetPixelFormat(PixelFormat);
}

// ---- Shared by the block model, the readers and the writers.

// ---- The small stream routines every block reader and writer uses.

// Writes one byte; the count written is not examined (header bytes go
// through here, and a short write there is the stream's own business).
void WriteByte(vcl::TStream& Stream, uint8_t B);
// Reads one byte; at the end of the data the answer is 0 and nothing is read.
uint8_t ReadByte(vcl::TStream& Stream);
// Reads one byte and tells whether there was one: the readers that must tell
// "the stream has ended" from a 0 byte use this form.
bool TryReadByte(vcl::TStream& Stream, uint8_t& B);
// Reads exactly Count bytes or raises "Premature end of data"; what was read stays in Buffer.
void ReadExact(vcl::TStream& Stream, void* Buffer, int64_t Count);
// Writes exactly Count bytes: a short write is the stream's write error.
void WriteExact(vcl::TStream& Stream, const void* Buffer, int64_t Count);
// Moves the stream by Delta bytes from where it stands.
void StepStream(vcl::TStream& Stream, int64_t Delta);

// The GIF data sub-block layout of comment and plain-text extensions.
void WriteTextBlocks(vcl::TStream& Stream, const vcl::TStringList& Lines);
// One line per sub-block. A list of more than MaxTextLines sub-blocks is
// refused ("Invalid GIF data"), so that a stream of tiny sub-blocks cannot
// make the list grow far beyond the stream.
void ReadTextBlocks(vcl::TStream& Stream, vcl::TStringList& Lines);
inline constexpr int MaxTextLines = 1 << 16;
