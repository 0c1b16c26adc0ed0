/*
 * Moves bytes between a stream and the GIF code and turns failed exact reads into a GIFException.
 * Single-byte reads answer 0 or false at the end of the data, while ReadExact raises. On top of
 * these, text is stored as length-prefixed pieces closed by a zero length.
 */
#include "GIFBase.h"

#include <algorithm>

void RaiseGIFError(const char* Msg) { throw GIFException(Msg); }

void WriteByte(vcl::TStream& Stream, uint8_t B) { Stream.Write(&B, 1); }

uint8_t ReadByte(vcl::TStream& Stream) {
    uint8_t b = 0;
    if (Stream.Read(&b, 1) != 1) return 0;
    return b;
}

bool TryReadByte(vcl::TStream& Stream, uint8_t& B) {
    uint8_t b = 0;
    if (Stream.Read(&b, 1) != 1) return false;
    B = b;
    return true;
}

void ReadExact(vcl::TStream& Stream, void* Buffer, int64_t Count) {
    if (Count <= 0) return;
    if (Stream.Read(Buffer, Count) != Count) RaiseGIFError(gifmsg::OutOfData);
}

void WriteExact(vcl::TStream& Stream, const void* Buffer, int64_t Count) { Stream.WriteBuffer(Buffer, Count); }

void StepStream(vcl::TStream& Stream, int64_t Delta) {
    if (Delta != 0) Stream.Seek(Delta, vcl::TSeekOrigin::soCurrent);
}

void WriteTextBlocks(vcl::TStream& Stream, const vcl::TStringList& Lines) {
    for (const std::string& line : Lines.Items()) {
        size_t pos = 0;
        while (pos < line.size()) {
            // The length has to fit in one byte, so a line of 600 characters goes out as pieces of
            // 255, 255 and 90 and comes back as three lines.
            size_t n = std::min<size_t>(255, line.size() - pos);
            WriteByte(Stream, static_cast<uint8_t>(n));
            Stream.Write(line.data() + pos, static_cast<int64_t>(n));
            pos += n;
        }
    }
    WriteByte(Stream, 0);
}

void ReadTextBlocks(vcl::TStream& Stream, vcl::TStringList& Lines) {
    Lines.Clear();
    // A piece has at most 255 bytes, which leaves room for the NUL.
    char buf[256];
    uint8_t size = 0;
    while (TryReadByte(Stream, size) && size != 0) {
        if (Lines.Count() >= MaxTextLines) RaiseGIFError(gifmsg::InvalidData);
        ReadExact(Stream, buf, size);
        buf[size] = '\0';
        // A NUL inside a sub-block ends its text, as the block was a C string to its writer.
        Lines.Add(std::string(buf, std::find(buf, buf + size, '\0')));
    }
}
