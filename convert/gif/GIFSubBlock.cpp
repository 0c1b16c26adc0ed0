#include "GIFSubBlock.h"

#include <algorithm>

#include "GIFMessages.h"

namespace {
[[noreturn]] void InvalidStreamOperation() { throw vcl::Exception(gifmsg::InvalidStream); }
}  // namespace

int64_t TGIFStream::Read(void*, int64_t) { InvalidStreamOperation(); }
int64_t TGIFStream::Write(const void*, int64_t) { InvalidStreamOperation(); }
int64_t TGIFStream::Seek(int64_t, vcl::TSeekOrigin) { InvalidStreamOperation(); }
void TGIFStream::SetSize(int64_t) { InvalidStreamOperation(); }
int64_t TGIFStream::Size() { InvalidStreamOperation(); }

TGIFWriter::~TGIFWriter() {
    try {
        Close();
    } catch (...) {
        // See the declaration: the error already on its way wins.
    }
}

int64_t TGIFWriter::Write(const void* Buffer, int64_t Count) {
    FPending = true;
    const auto* src = static_cast<const uint8_t*>(Buffer);
    int64_t left = Count;
    while (left > 0) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(Room(), left));
        std::memcpy(FBuffer + FFillIndex, src, static_cast<size_t>(n));
        FFillIndex += n;
        src += n;
        left -= n;
        if (FFillIndex == 256) FlushBlock();
    }
    return Count;
}

void TGIFWriter::FlushBlock() {
    FBuffer[0] = static_cast<uint8_t>(FFillIndex - 1);
    const int32_t n = FFillIndex;
    // Empty the block before writing, so that a failing target cannot make a
    // later Close write the same block a second time.
    FFillIndex = 1;
    FPending = false;
    FStream->WriteBuffer(FBuffer, n);
}

void TGIFWriter::Close() {
    if (FFillIndex > 1) FlushBlock();
}
