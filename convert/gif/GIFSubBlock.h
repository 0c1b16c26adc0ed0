// The sub-block writer: a write-only stream that packs an encoder's bytes into
// GIF data sub-blocks (a size byte of 1 to 255, then that many bytes).
#pragma once

#include <cstdint>
#include <cstring>

#include "vcl/Classes.h"

// Base of the sub-block streams. Reading, seeking and sizing make no sense on
// a stream that only ever hands finished blocks on, so all of them raise; the
// base's Write raises too, only TGIFWriter accepts bytes.
class TGIFStream : public vcl::TStream {
public:
    explicit TGIFStream(vcl::TStream& Stream) : FStream(&Stream) {}
    TGIFStream(const TGIFStream&) = delete;
    TGIFStream& operator=(const TGIFStream&) = delete;

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, vcl::TSeekOrigin Origin) override;
    void SetSize(int64_t NewSize) override;
    int64_t Size() override;

protected:
    vcl::TStream* FStream;      // the target; not owned
    uint8_t FBuffer[256] = {};  // [0] takes the size byte when the block goes out
    int32_t FFillIndex = 1;     // next free byte; 1 empty, 256 full
};

class TGIFWriter final : public TGIFStream {
public:
    explicit TGIFWriter(vcl::TStream& Stream) : TGIFStream(Stream) {}
    // Flushes a partial block like Close, but never throws: a destructor may
    // run while another error is already passing, and that error is the one
    // the caller should see. Call Close on the normal path.
    ~TGIFWriter() override;

    int64_t Write(const void* Buffer, int64_t Count) override;
    void FlushBlock();
    // Writes a partial block that holds data. An empty block is never written:
    // the zero-length terminator belongs to the image data, not to the writer.
    void Close();

    bool Pending() const { return FPending; }

    // The byte path of the encoders: inline, so that packing codes costs no
    // virtual call per byte.
    void PutByte(uint8_t Value) {
        FPending = true;
        FBuffer[FFillIndex++] = Value;
        if (FFillIndex == 256) FlushBlock();
    }
    // Room left in the current block before it is written.
    int32_t Room() const { return 256 - FFillIndex; }
    // Appends N <= Room() bytes; a block that becomes full is written at once.
    void PutBytes(const uint8_t* Bytes, int32_t N) {
        FPending = true;
        std::memcpy(FBuffer + FFillIndex, Bytes, static_cast<size_t>(N));
        FFillIndex += N;
        if (FFillIndex == 256) FlushBlock();
    }

private:
    bool FPending = false;
};

inline void WriterByte(TGIFWriter& Writer, uint8_t Value) { Writer.PutByte(Value); }
