// The small stream routines every block reader and writer of the GIF unit uses.
#pragma once

#include <cstdint>

#include "GIFBase.h"
#include "vcl/Classes.h"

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
