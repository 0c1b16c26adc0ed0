#include "GIFEncoder.h"

#include <memory>

void EncodeImageData(vcl::TStream& Stream, TGIFEncoding Encoding, uint8_t BitsPerPixel, int32_t Width,
                     int32_t Height, bool Interlaced, const uint8_t* Pixels, int32_t ColorCount) {
    // encRunLength has no encoder of its own yet; like any value other than
    // encRunLength it is written as LZW, which every decoder reads.
    (void)Encoding;
    std::unique_ptr<TGIFEncoder> encoder = std::make_unique<TLZWEncoder>();
    encoder->EncodeFrame(Stream, BitsPerPixel, Width, Height, Interlaced, Pixels, ColorCount);
}
