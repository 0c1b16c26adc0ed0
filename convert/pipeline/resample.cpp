#include "resample.h"

#include <cmath>
#include <memory>

#include "PipelineMessages.h"
#include "vcl/Dialogs.h"

using vcl::TBitmap;

namespace {

using ext = long double;  // the 64-bit-mantissa intermediates
constexpr ext kPi = 3.14159265358979323846264338327950288L;

// |x| by negating a negative argument (so -0 stays -0; the kernels don't mind).
inline float Abs(float x) { return x < 0 ? -x : x; }

} // namespace

float SincValue(float x) {
    if (x == 0) return 1;
    ext px = kPi * x;
    return static_cast<float>(std::sin(px) / px);
}

float BoxKernel(float x) { return x > -0.5f && x <= 0.5f ? 1.0f : 0.0f; }

float TriangleKernel(float x) {
    float a = Abs(x);
    return a < 1 ? static_cast<float>(1.0L - a) : 0.0f;
}

float HermiteKernel(float x) {
    float a = Abs(x);
    if (a >= 1) return 0;
    ext ea = a;
    return static_cast<float>((2.0L * ea - 3.0L) * (ea * ea) + 1.0L);
}

float BellKernel(float x) {
    float a = Abs(x);
    if (a < 0.5f) return static_cast<float>(0.75L - static_cast<ext>(a) * a);
    if (a < 1.5f) {
        float u = static_cast<float>(a - 1.5L);
        return static_cast<float>(0.5L * u * u);
    }
    return 0;
}

float BSplineKernel(float x) {
    float a = Abs(x);
    if (a < 1) {
        float t = static_cast<float>(static_cast<ext>(a) * a);
        return static_cast<float>(0.5L * t * a - t + 2.0L / 3.0L);
    }
    if (a < 2) {
        float u = static_cast<float>(2.0L - a);
        return static_cast<float>(static_cast<ext>(u) * u * (1.0L / 6.0L) * u);
    }
    return 0;
}

float Lanczos3Kernel(float x) {
    float a = Abs(x);
    if (a >= 3) return 0;
    float third = static_cast<float>(a / 3.0L);
    return static_cast<float>(static_cast<ext>(SincValue(a)) * SincValue(third));
}

float MitchellKernel(float x) {
    float a = Abs(x);
    float t = static_cast<float>(static_cast<ext>(a) * a);
    if (a < 1) {
        float bracket = static_cast<float>(7.0L * a * t - 12.0L * t + 16.0L / 3.0L);
        return static_cast<float>(bracket / 6.0L);
    }
    if (a < 2) {
        float bracket = static_cast<float>(-7.0L / 3.0L * a * t + 12.0L * t - 20.0L * a + 32.0L / 3.0L);
        return static_cast<float>(bracket / 6.0L);
    }
    return 0;
}

const std::array<TKernelEntry, 7> KernelTable = {{
    {"Box", BoxKernel, 0.5f},
    {"Triangle", TriangleKernel, 1.0f},
    {"Hermite", HermiteKernel, 1.0f},
    {"Bell", BellKernel, 1.5f},
    {"B-Spline", BSplineKernel, 2.0f},
    {"Lanczos3", Lanczos3Kernel, 3.0f},
    {"Mitchell", MitchellKernel, 2.0f},
}};

float PassScale(int DestLength, int SourceLength) {
    if (SourceLength == 1) return static_cast<float>(static_cast<ext>(DestLength) / SourceLength);
    return static_cast<float>(static_cast<ext>(DestLength - 1) / (SourceLength - 1));
}

namespace {

// Reflection about the first pixel at the left (-1 -> 1) and about the outer
// edge of the last pixel at the right (N -> N-1). A window reaching more than
// one source length past an edge would still be outside: clamp it, so that no
// read ever leaves the bitmap.
int32_t MirrorIndex(int64_t j, int32_t n) {
    if (j < 0) j = -j;
    else if (j >= n) j = 2 * static_cast<int64_t>(n) - 1 - j;
    if (j < 0) j = 0;
    if (j >= n) j = n - 1;
    return static_cast<int32_t>(j);
}

} // namespace

std::vector<TSampleWeightList> BuildWeightLists(int DestLength, int SourceLength, float Scale,
                                                TKernelFunc Filter, float Support) {
    std::vector<TSampleWeightList> lists(static_cast<size_t>(DestLength));
    const bool shrinking = Scale < 1;
    const float width = shrinking ? static_cast<float>(static_cast<ext>(Support) / Scale) : Support;
    const float fscale = shrinking ? static_cast<float>(1.0L / Scale) : 1.0f;
    const size_t capacity = static_cast<size_t>(std::trunc(2.0L * width + 1.0L));
    for (int i = 0; i < DestLength; ++i) {
        TSampleWeightList& list = lists[static_cast<size_t>(i)];
        list.Weights.reserve(capacity);
        const float center = static_cast<float>(static_cast<ext>(i) / Scale);
        const auto left = static_cast<int64_t>(std::floor(static_cast<ext>(center) - width));
        const auto right = static_cast<int64_t>(std::ceil(static_cast<ext>(center) + width));
        for (int64_t j = left; j <= right; ++j) {
            float weight;
            if (shrinking) {
                float arg = static_cast<float>((static_cast<ext>(center) - j) / fscale);
                weight = static_cast<float>(static_cast<ext>(Filter(arg)) / fscale);
            } else {
                weight = Filter(static_cast<float>(static_cast<ext>(center) - j));
            }
            if (weight == 0) continue;
            list.Weights.push_back({MirrorIndex(j, SourceLength), weight});
        }
        list.Count = static_cast<int32_t>(list.Weights.size());
    }
    return lists;
}

uint8_t ClampChannel(float Sum) {
    if (Sum > 255) return 255;
    if (Sum < 0) return 0;
    return static_cast<uint8_t>(std::nearbyint(Sum));
}

namespace {

// The weights of one pass, flattened for the inner loops.
//
// When every weight is m / 2^k with a small integer m and 255 times the sum
// of |m| over any list stays below 2^24, every partial channel sum is an
// integer multiple of 2^-k below 2^24 * 2^-k: exactly representable as a
// float, so neither the extended sum nor its rounding to float ever rounds.
// The float sums are then exactly V / 2^k for the integer sum V, and integer
// arithmetic gives the same bytes. This holds for the program's Bell smoothing
// (1/8, 6/8, 1/8) and for exact halving, the common cases.
struct TPassWeights {
    std::vector<int32_t> start;  // list i's taps are start[i] .. start[i+1]-1
    std::vector<int32_t> index;
    std::vector<float> weight;
    bool integer = false;
    int shift = 0;
    std::vector<int32_t> multiplier;  // weight * 2^shift when integer
};

constexpr int kMaxShift = 20;

TPassWeights Flatten(const std::vector<TSampleWeightList>& lists) {
    TPassWeights p;
    p.start.reserve(lists.size() + 1);
    p.start.push_back(0);
    for (const auto& l : lists) {
        for (const auto& w : l.Weights) {
            p.index.push_back(w.Pixel);
            p.weight.push_back(w.Weight);
        }
        p.start.push_back(static_cast<int32_t>(p.index.size()));
    }
    for (int k = 0; k <= kMaxShift; ++k) {
        bool ok = true;
        for (float w : p.weight) {
            double m = std::ldexp(static_cast<double>(w), k);
            if (m != std::trunc(m) || std::fabs(m) >= (1 << 22)) { ok = false; break; }
        }
        if (!ok) continue;
        for (size_t i = 0; ok && i + 1 < p.start.size(); ++i) {
            double total = 0;
            for (int32_t t = p.start[i]; t < p.start[i + 1]; ++t)
                total += std::fabs(std::ldexp(static_cast<double>(p.weight[static_cast<size_t>(t)]), k));
            if (255.0 * total >= 16777216.0) ok = false;
        }
        if (!ok) break;  // a larger k only makes the sums larger
        p.integer = true;
        p.shift = k;
        p.multiplier.reserve(p.weight.size());
        for (float w : p.weight) p.multiplier.push_back(static_cast<int32_t>(std::ldexp(static_cast<double>(w), k)));
        break;
    }
    return p;
}

// V / 2^shift to a byte as ClampChannel does for the equal float sum.
inline uint8_t ClampScaled(int32_t v, int shift) {
    if (v > (255 << shift)) return 255;
    if (v < 0) return 0;
    int32_t q = v >> shift;
    if (shift > 0) {
        int32_t r = v & ((1 << shift) - 1), half = 1 << (shift - 1);
        if (r > half || (r == half && (q & 1))) ++q;
    }
    return static_cast<uint8_t>(q);
}

// One channel sum step: the float sum plus byte times weight, formed in
// extended precision and rounded to float when stored.
inline float Accumulate(float sum, uint8_t byte, ext weight) {
    return static_cast<float>(sum + static_cast<ext>(byte) * weight);
}

// Along the rows: source rows (width sw) into intermediate rows (width dw).
void RowPass(const TBitmap& src, uint8_t* inter, int64_t interStride, int dw, const TPassWeights& p) {
    const int sh = src.Height();
    for (int y = 0; y < sh; ++y) {
        const uint8_t* s = src.ScanLine(y);
        uint8_t* d = inter + y * interStride;
        for (int i = 0; i < dw; ++i, d += 3) {
            const int32_t t0 = p.start[static_cast<size_t>(i)], t1 = p.start[static_cast<size_t>(i) + 1];
            if (p.integer) {
                int32_t b = 0, g = 0, r = 0;
                for (int32_t t = t0; t < t1; ++t) {
                    const uint8_t* px = s + 3 * static_cast<int64_t>(p.index[static_cast<size_t>(t)]);
                    const int32_t m = p.multiplier[static_cast<size_t>(t)];
                    b += px[0] * m;
                    g += px[1] * m;
                    r += px[2] * m;
                }
                d[0] = ClampScaled(b, p.shift);
                d[1] = ClampScaled(g, p.shift);
                d[2] = ClampScaled(r, p.shift);
            } else {
                float b = 0, g = 0, r = 0;
                for (int32_t t = t0; t < t1; ++t) {
                    const uint8_t* px = s + 3 * static_cast<int64_t>(p.index[static_cast<size_t>(t)]);
                    const ext w = p.weight[static_cast<size_t>(t)];
                    b = Accumulate(b, px[0], w);
                    g = Accumulate(g, px[1], w);
                    r = Accumulate(r, px[2], w);
                }
                d[0] = ClampChannel(b);
                d[1] = ClampChannel(g);
                d[2] = ClampChannel(r);
            }
        }
    }
}

// Along the columns: intermediate rows into destination rows. Every channel of
// every pixel is its own sum, so the taps can be taken row by row (in list
// order for each pixel) while the rows are read whole, which keeps the reads
// sequential.
void ColumnPass(const uint8_t* inter, int64_t interStride, int dw, TBitmap& dst, const TPassWeights& p) {
    const int dh = dst.Height();
    const size_t n = static_cast<size_t>(dw) * 3;
    std::vector<float> fsum(p.integer ? 0 : n);
    std::vector<int32_t> isum(p.integer ? n : 0);
    for (int i = 0; i < dh; ++i) {
        const int32_t t0 = p.start[static_cast<size_t>(i)], t1 = p.start[static_cast<size_t>(i) + 1];
        uint8_t* d = dst.ScanLine(i);
        if (p.integer) {
            std::fill(isum.begin(), isum.end(), 0);
            for (int32_t t = t0; t < t1; ++t) {
                const uint8_t* s = inter + p.index[static_cast<size_t>(t)] * interStride;
                const int32_t m = p.multiplier[static_cast<size_t>(t)];
                int32_t* acc = isum.data();
                for (size_t x = 0; x < n; ++x) acc[x] += s[x] * m;
            }
            for (size_t x = 0; x < n; ++x) d[x] = ClampScaled(isum[x], p.shift);
        } else {
            std::fill(fsum.begin(), fsum.end(), 0.0f);
            for (int32_t t = t0; t < t1; ++t) {
                const uint8_t* s = inter + p.index[static_cast<size_t>(t)] * interStride;
                const ext w = p.weight[static_cast<size_t>(t)];
                float* acc = fsum.data();
                for (size_t x = 0; x < n; ++x) acc[x] = Accumulate(acc[x], s[x], w);
            }
            for (size_t x = 0; x < n; ++x) d[x] = ClampChannel(fsum[x]);
        }
    }
}

} // namespace

void ResampleBitmap(TBitmap* Source, TBitmap* Dest, TKernelFunc Filter, float Support) {
    if (!Source || Source->Width() < 1 || Source->Height() < 1) {
        vcl::ShowMessage(pipelinemsg::SourceBitmapIncorrect);
        return;
    }
    const int sw = Source->Width(), sh = Source->Height();
    const int dw = Dest ? Dest->Width() : 0, dh = Dest ? Dest->Height() : 0;
    // Both would be run-time errors of the arithmetic (no rows to address, a
    // scale of 0 to divide by); say so before anything is touched.
    if (dw < 1 || dh < 1) throw EResampleError(vcl::Format(pipelinemsg::EmptyDestination, dw, dh));
    if (dw == 1 && sw > 1) throw EResampleError(vcl::Format(pipelinemsg::SingleSampleFromLonger, sw));
    if (dh == 1 && sh > 1) throw EResampleError(vcl::Format(pipelinemsg::SingleSampleFromLonger, sh));

    const float xscale = PassScale(dw, sw);
    const float yscale = PassScale(dh, sh);
    Source->SetPixelFormat(vcl::pf24bit);
    Dest->SetPixelFormat(Source->PixelFormat());

    // The intermediate is only ever written whole before it is read.
    const int64_t interStride = static_cast<int64_t>(dw) * 3;
    if (interStride * sh > TBitmap::MaxPixelBytes) throw vcl::EOutOfResources(vcl::msg::BitmapTooLarge);
    std::unique_ptr<uint8_t[]> inter(new uint8_t[static_cast<size_t>(interStride * sh)]);
    {
        TPassWeights columns = Flatten(BuildWeightLists(dw, sw, xscale, Filter, Support));
        RowPass(*Source, inter.get(), interStride, dw, columns);
    }
    TPassWeights rows = Flatten(BuildWeightLists(dh, sh, yscale, Filter, Support));
    ColumnPass(inter.get(), interStride, dw, *Dest, rows);
}
