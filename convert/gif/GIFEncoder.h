// Image-data encoding: sub-block writer, LZW string table and encoders.
//
// A frame writes its image data through EncodeImageData. The frame's own
// method is a thin adaptor that works out the table in use and hands over
// its pixels:
//
//   void TGIFSubImage::WriteImageData(vcl::TStream& Stream) {
//       int32_t colors, bits;
//       if (LocalColorMap has entries) { colors = its EntryCount; bits = its BitDepth; }
//       else { bits = the owning image's BitDepth; colors = 1 << bits; }
//       a pixel value at or past colors widens bits to hold it, colors = 1 << bits;
//       EncodeImageData(Stream, the owning image's Encoding, bits, Width, Height,
//                       IsInterlaced(), Pixels, colors);
//   }
#pragma once

#include "GIFBase.h"
#include "GIFEncoderBase.h"
#include "GIFLZW.h"
#include "GIFLZWTable.h"
#include "GIFRLE.h"
#include "GIFSubBlock.h"

// Writes one frame's image data (code size byte, codes in sub-blocks, zero
// terminator) to Stream with the encoder that Encoding selects. Pixels holds
// Width x Height colour indices, row 0 first, rows unpadded; ColorCount is the
// number of entries of the table in use and BitsPerPixel its bit depth.
// A pixel at or above ColorCount raises "Color not in color table"; the
// stream then keeps what was written before it, without the terminator.
void EncodeImageData(vcl::TStream& Stream, TGIFEncoding Encoding, uint8_t BitsPerPixel, int32_t Width, int32_t Height,
                     bool Interlaced, const uint8_t* Pixels, int32_t ColorCount);
