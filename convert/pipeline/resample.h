// The filtered bitmap resampler: scales a 24-bit bitmap to the size of a
// destination bitmap with a separable filter (rows, then columns), or smooths
// it when both have the same size.
//
// The arithmetic is single precision with extended intermediates: every scale,
// centre, kernel argument, weight and channel sum is rounded to float when it
// is stored, while the products and sums forming it are taken in long double
// (64-bit mantissa on x86-64). Results are bit-exact to that arithmetic.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "vcl/Graphics.h"

using TKernelFunc = float (*)(float x);

struct TKernelEntry {
    const char* Name;
    TKernelFunc Kernel;
    float Support;  // half-width beyond which the kernel is 0
};

float SincValue(float x);
float BoxKernel(float x);
float TriangleKernel(float x);
float HermiteKernel(float x);
float BellKernel(float x);
float BSplineKernel(float x);
float Lanczos3Kernel(float x);
float MitchellKernel(float x);

// Box, Triangle, Hermite, Bell, B-Spline, Lanczos3, Mitchell, in that order.
extern const std::array<TKernelEntry, 7> KernelTable;

// One contribution to a destination sample.
struct TSampleWeight {
    int32_t Pixel;  // source index, always inside the source
    float Weight;
};

// The contributions of one destination column (or row), in summing order.
struct TSampleWeightList {
    int32_t Count = 0;
    std::vector<TSampleWeight> Weights;
};

// Resampling the given sizes is impossible (a destination side of 0, or of 1
// from a longer source). Nothing has been written to the destination.
class EResampleError : public vcl::Exception {
public:
    explicit EResampleError(const std::string& msg) : vcl::Exception(msg) {}
};

// The scale of one pass: corner-aligned, Dest/Source when the source has one sample.
float PassScale(int DestLength, int SourceLength);

// The weight lists of one pass, one per destination sample. Indices that the
// mirror rule leaves outside the source are clamped into it.
std::vector<TSampleWeightList> BuildWeightLists(int DestLength, int SourceLength, float Scale, TKernelFunc Filter,
                                                float Support);

// A channel sum to its byte: above 255 is 255, below 0 is 0, else rounded half to even.
uint8_t ClampChannel(float Sum);

// Fills Dest, at the size it already has, with the filtered Source. Source is
// converted to 24 bits in place and Dest takes its pixel format. A source
// without pixels shows "Error: the source bitmap is incorrect." and leaves
// Dest untouched; impossible sizes raise EResampleError.
void ResampleBitmap(vcl::TBitmap* Source, vcl::TBitmap* Dest, TKernelFunc Filter, float Support);
