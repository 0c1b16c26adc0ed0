#include "resample.h"

#include <cmath>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "PipelineMessages.h"
#include "vcl/Dialogs.h"

using vcl::TBitmap;

namespace {

using ext = long double;  // the 64-bit-mantissa intermediates
constexpr ext kPi = 3.14159265358979323846264338327950288L;

// |x| by negating a negative argument (so -0 stays -0; the kernels don't mind).
inline float Abs(float x) { return x < 0 ? -x : x; }

}  // namespace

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
    if (j < 0)
        j = -j;
    else if (j >= n)
        j = 2 * static_cast<int64_t>(n) - 1 - j;
    if (j < 0) j = 0;
    if (j >= n) j = n - 1;
    return static_cast<int32_t>(j);
}

}  // namespace

std::vector<TSampleWeightList> BuildWeightLists(int DestLength, int SourceLength, float Scale, TKernelFunc Filter,
                                                float Support) {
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

// ---- The passes.
//
// Every list is padded to the same number of taps with zero weights, so that
// the inner loops run over taps first and over pixels second (independent
// sums side by side). A zero tap changes no sum: in every form below it adds
// an exact 0 to a value that is then stored unchanged.
//
// Three forms give the same bytes as the defining arithmetic (each channel sum
// a float, each step formed in extended precision and rounded to float):
//
// Integer. When every weight is m / 2^k with integer m, and 255 times the sum
// of |m| over any list stays below 2^24, every partial sum is a multiple of
// 2^-k below 2^24 * 2^-k: exactly representable as a float, so no step ever
// rounds and the float sum is exactly V / 2^k for the integer sum V. The
// program's Bell smoothing (1/8, 6/8, 1/8) and exact halving take this form.
//
// Double. For a list of positive weights whose smallest is at least 1/8192 of
// their sum, each step adds two non-negative values each of which (when not
// 0) is at least 2^-21 of the result; then the exact result spans at most 53
// bits (24 of a float, 32 of byte times float weight, less the gap), so it is
// a double, and rounding it once to float is all that either precision does.
//
// Extended. Every other list: the defining arithmetic itself, in long double.
struct TPass {
    int taps = 0;                // per list, after padding
    std::vector<int32_t> index;  // [list * taps + t]
    std::vector<float> weight;
    std::vector<uint8_t> extended;  // per list: needs the long double form
    bool integer = false;
    int shift = 0;
    std::vector<int32_t> multiplier;
    int32_t lowest = 0, highest = 0;  // the integer sums' range
    std::vector<uint8_t> clamp;       // byte of V at [V - lowest]
};

constexpr int kMaxShift = 20;
// The clamp table stays small enough to live in cache; wider ranges compute.
constexpr int32_t kMaxClampTable = 1 << 20;

// V / 2^shift to a byte as ClampChannel does for the equal float sum.
uint8_t ClampScaled(int32_t v, int shift) {
    if (v > (255 << shift)) return 255;
    if (v < 0) return 0;
    int32_t q = v >> shift;
    if (shift > 0) {
        int32_t r = v & ((1 << shift) - 1), half = 1 << (shift - 1);
        if (r > half || (r == half && (q & 1))) ++q;
    }
    return static_cast<uint8_t>(q);
}

// ClampChannel without a library call: for 0 <= s <= 255, adding and taking
// away 2^23 in float rounds s to an integer, halves to even.
inline uint8_t ClampFast(float s) {
    if (s > 255) return 255;
    if (s < 0) return 0;
    return static_cast<uint8_t>((s + 8388608.0f) - 8388608.0f);
}

void ChooseInteger(TPass& p, size_t lists) {
    for (int k = 0; k <= kMaxShift; ++k) {
        bool dyadic = true;
        for (float w : p.weight) {
            double m = std::ldexp(static_cast<double>(w), k);
            if (m != std::trunc(m) || std::fabs(m) >= (1 << 22)) {
                dyadic = false;
                break;
            }
        }
        if (!dyadic) continue;
        int64_t lo = 0, hi = 0;
        for (size_t i = 0; i < lists; ++i) {
            int64_t pos = 0, neg = 0;
            for (int t = 0; t < p.taps; ++t) {
                auto m =
                    static_cast<int64_t>(std::ldexp(static_cast<double>(p.weight[i * size_t(p.taps) + size_t(t)]), k));
                (m > 0 ? pos : neg) += m;
            }
            if (255 * (pos - neg) >= (1 << 24)) return;  // a larger k only makes the sums larger
            lo = std::min(lo, 255 * neg);
            hi = std::max(hi, 255 * pos);
        }
        p.integer = true;
        p.shift = k;
        p.lowest = static_cast<int32_t>(lo);
        p.highest = static_cast<int32_t>(hi);
        p.multiplier.reserve(p.weight.size());
        for (float w : p.weight) p.multiplier.push_back(static_cast<int32_t>(std::ldexp(static_cast<double>(w), k)));
        if (hi - lo < kMaxClampTable) {
            p.clamp.resize(static_cast<size_t>(hi - lo + 1));
            for (int64_t v = lo; v <= hi; ++v)
                p.clamp[static_cast<size_t>(v - lo)] = ClampScaled(static_cast<int32_t>(v), k);
        }
        return;
    }
}

TPass MakePass(const std::vector<TSampleWeightList>& lists) {
    TPass p;
    for (const auto& l : lists) p.taps = std::max(p.taps, l.Count);
    const size_t n = lists.size(), taps = static_cast<size_t>(p.taps);
    p.index.assign(n * taps, 0);
    p.weight.assign(n * taps, 0.0f);
    p.extended.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        const auto& l = lists[i];
        float lowest = 0;
        long double total = 0;
        bool positive = true;
        for (size_t t = 0; t < l.Weights.size(); ++t) {
            p.index[i * taps + t] = l.Weights[t].Pixel;
            p.weight[i * taps + t] = l.Weights[t].Weight;
            const float w = l.Weights[t].Weight;
            positive = positive && w > 0;
            lowest = t == 0 ? w : std::min(lowest, w);
            total += w;
        }
        if (!l.Weights.empty() && (!positive || static_cast<long double>(lowest) * 8192 < total)) p.extended[i] = 1;
        // Padding taps repeat the first index: a valid read, weight 0.
        for (size_t t = l.Weights.size(); t < taps; ++t)
            p.index[i * taps + t] = l.Weights.empty() ? 0 : l.Weights[0].Pixel;
    }
    ChooseInteger(p, n);
    return p;
}

inline uint8_t ClampInteger(const TPass& p, int32_t v) {
    return p.clamp.empty() ? ClampScaled(v, p.shift) : p.clamp[static_cast<size_t>(v - p.lowest)];
}

// Non-negative integer sums that stay below 2^16 even with the rounding
// added fit 16-bit lanes, twice as many per vector as 32-bit ones.
inline bool Narrow(const TPass& p) { return p.integer && p.lowest >= 0 && p.highest + (1 << p.shift) <= 0xFFFF; }

// V / 2^shift rounded half to even and capped at 255, for narrow sums:
// adding half - 1 and the quotient's lowest bit before shifting rounds a
// half up exactly when the quotient is odd.
void RoundNarrow(const uint16_t* acc, uint8_t* out, size_t n, int shift) {
    // With no shift the sums are the bytes themselves: nothing to round.
    const auto bias = static_cast<uint16_t>(shift ? (1 << (shift - 1)) - 1 : 0);
    const uint16_t odd = shift ? 1 : 0;
    size_t x = 0;
#if defined(__SSE2__)
    const __m128i count = _mm_cvtsi32_si128(shift), one = _mm_set1_epi16(static_cast<short>(odd)),
                  b = _mm_set1_epi16(static_cast<short>(bias));
    const __m128i cap = _mm_set1_epi16(255);
    auto quotient = [&](__m128i v) {
        __m128i q =
            _mm_srl_epi16(_mm_add_epi16(_mm_add_epi16(v, b), _mm_and_si128(_mm_srl_epi16(v, count), one)), count);
        return _mm_sub_epi16(q, _mm_subs_epu16(q, cap));  // min(q, 255), then packing is exact
    };
    for (; x + 16 <= n; x += 16) {
        __m128i lo = quotient(_mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + x)));
        __m128i hi = quotient(_mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + x + 8)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; x < n; ++x) {
        const uint16_t v = acc[x];
        const auto q = static_cast<uint16_t>(static_cast<uint16_t>(v + bias + ((v >> shift) & odd)) >> shift);
        out[x] = static_cast<uint8_t>(q > 255 ? 255 : q);
    }
}

// acc[x] += in[x] * m over 16-bit sums that cannot overflow (see Narrow).
void AccumulateNarrow(uint16_t* acc, const uint8_t* in, size_t n, uint16_t m) {
    size_t x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), mul = _mm_set1_epi16(static_cast<short>(m));
    for (; x + 16 <= n; x += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        __m128i* a = reinterpret_cast<__m128i*>(acc + x);
        __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(bytes, zero), mul);
        __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(bytes, zero), mul);
        _mm_storeu_si128(a, _mm_add_epi16(_mm_loadu_si128(a), lo));
        _mm_storeu_si128(a + 1, _mm_add_epi16(_mm_loadu_si128(a + 1), hi));
    }
#endif
    for (; x < n; ++x) acc[x] = static_cast<uint16_t>(acc[x] + in[x] * m);
}

// acc[x] = float(acc[x] + in[x] * w) with the sum formed in double (exact
// where the double form is used, see above); IEEE double in vector lanes
// rounds exactly as the scalar form does.
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// Eight lanes at a time where the processor has them; the same IEEE double
// operations as below, so the same results.
__attribute__((target("avx2"))) size_t AccumulateDoubleAvx2(float* acc, const uint8_t* in, size_t n, float w) {
    const __m256d wd = _mm256_set1_pd(static_cast<double>(w));
    size_t x = 0;
    for (; x + 8 <= n; x += 8) {
        int64_t eight;
        std::memcpy(&eight, in + x, 8);
        __m256i ints = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(eight));
        __m256 sums = _mm256_loadu_ps(acc + x);
        __m256d s0 = _mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(sums)),
                                   _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(ints)), wd));
        __m256d s1 = _mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(sums, 1)),
                                   _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(ints, 1)), wd));
        _mm256_storeu_ps(acc + x, _mm256_set_m128(_mm256_cvtpd_ps(s1), _mm256_cvtpd_ps(s0)));
    }
    return x;
}
// Asked at start-up; the processor's features are read first, as a static initialiser may run before libgcc's.
const bool kHaveAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#endif

void AccumulateDouble(float* acc, const uint8_t* in, size_t n, float w) {
    size_t x = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (kHaveAvx2) x = AccumulateDoubleAvx2(acc, in, n, w);
#endif
#if defined(__SSE2__)
    const __m128d wd = _mm_set1_pd(static_cast<double>(w));
    const __m128i zero = _mm_setzero_si128();
    for (; x + 4 <= n; x += 4) {
        int32_t four;
        std::memcpy(&four, in + x, 4);
        __m128i ints = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero), zero);
        __m128 sums = _mm_loadu_ps(acc + x);
        __m128d s0 = _mm_add_pd(_mm_cvtps_pd(sums), _mm_mul_pd(_mm_cvtepi32_pd(ints), wd));
        __m128d s1 = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(sums, sums)),
                                _mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(ints, 8)), wd));
        _mm_storeu_ps(acc + x, _mm_movelh_ps(_mm_cvtpd_ps(s0), _mm_cvtpd_ps(s1)));
    }
#endif
    for (; x < n; ++x)
        acc[x] = static_cast<float>(static_cast<double>(acc[x]) + static_cast<double>(in[x]) * static_cast<double>(w));
}

// The lists i = lo..hi that read pixels i + d[t] with the same multipliers:
// the middle of a row when the sizes are equal. Empty (lo > hi) otherwise.
struct TStencil {
    int lo = 1, hi = 0;
    std::vector<int32_t> delta, multiplier;
};

TStencil FindStencil(const TPass& p, int lists) {
    TStencil st;
    if (!Narrow(p) || lists < 3 || p.taps == 0) return st;
    const size_t taps = static_cast<size_t>(p.taps);
    const int mid = lists / 2;
    for (size_t t = 0; t < taps; ++t) {
        st.delta.push_back(p.index[size_t(mid) * taps + t] - mid);
        st.multiplier.push_back(p.multiplier[size_t(mid) * taps + t]);
    }
    auto matches = [&](int i) {
        for (size_t t = 0; t < taps; ++t)
            if (p.index[size_t(i) * taps + t] != i + st.delta[t] ||
                p.multiplier[size_t(i) * taps + t] != st.multiplier[t])
                return false;
        return true;
    };
    st.lo = st.hi = mid;
    while (st.lo > 0 && matches(st.lo - 1)) --st.lo;
    while (st.hi + 1 < lists && matches(st.hi + 1)) ++st.hi;
    return st;
}

// One channel step of the defining arithmetic.
inline float StepExtended(float sum, uint8_t byte, float weight) {
    return static_cast<float>(sum + static_cast<long double>(byte) * static_cast<long double>(weight));
}
// The same step where the proof above shows double is exact.
inline float StepDouble(float sum, uint8_t byte, float weight) {
    return static_cast<float>(static_cast<double>(sum) + static_cast<double>(byte) * static_cast<double>(weight));
}

// acc[x] = float(acc[x] + in[x] * w[x]): the double form with one weight per
// element, for the row pass, whose neighbouring sums belong to different lists.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) size_t AccumulateDoubleEachAvx2(float* acc, const uint8_t* in, const float* w,
                                                                size_t n) {
    size_t x = 0;
    for (; x + 8 <= n; x += 8) {
        int64_t eight;
        std::memcpy(&eight, in + x, 8);
        __m256i ints = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(eight));
        __m256 sums = _mm256_loadu_ps(acc + x), ws = _mm256_loadu_ps(w + x);
        __m256d s0 = _mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(sums)),
                                   _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(ints)),
                                                 _mm256_cvtps_pd(_mm256_castps256_ps128(ws))));
        __m256d s1 = _mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(sums, 1)),
                                   _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(ints, 1)),
                                                 _mm256_cvtps_pd(_mm256_extractf128_ps(ws, 1))));
        _mm256_storeu_ps(acc + x, _mm256_set_m128(_mm256_cvtpd_ps(s1), _mm256_cvtpd_ps(s0)));
    }
    return x;
}
#endif

void AccumulateDoubleEach(float* acc, const uint8_t* in, const float* w, size_t n) {
    size_t x = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (kHaveAvx2) x = AccumulateDoubleEachAvx2(acc, in, w, n);
#endif
    for (; x < n; ++x) acc[x] = StepDouble(acc[x], in[x], w[x]);
}

// ClampFast over a row: the clamp first, then the same 2^23 rounding in lanes.
void ClampRow(const float* acc, uint8_t* out, size_t n) {
    size_t x = 0;
#if defined(__SSE2__)
    const __m128 lo = _mm_setzero_ps(), hi = _mm_set1_ps(255.0f), magic = _mm_set1_ps(8388608.0f);
    auto bytes = [&](const float* a) {
        __m128 v = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(a), lo), hi);
        return _mm_cvttps_epi32(_mm_sub_ps(_mm_add_ps(v, magic), magic));
    };
    for (; x + 16 <= n; x += 16) {
        __m128i a = _mm_packs_epi32(bytes(acc + x), bytes(acc + x + 4));
        __m128i b = _mm_packs_epi32(bytes(acc + x + 8), bytes(acc + x + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(a, b));
    }
#endif
    for (; x < n; ++x) out[x] = ClampFast(acc[x]);
}

// One destination pixel of the row pass in integer form; the sums stay in registers.
inline void IntegerPixel(const uint8_t* row, const int32_t* off, const TPass& p, size_t i, uint8_t* out) {
    const size_t taps = static_cast<size_t>(p.taps);
    const int32_t* o = off + i * taps;
    const int32_t* m = p.multiplier.data() + i * taps;
    int32_t b = 0, g = 0, r = 0;
    for (size_t t = 0; t < taps; ++t) {
        const uint8_t* px = row + o[t];
        b += px[0] * m[t];
        g += px[1] * m[t];
        r += px[2] * m[t];
    }
    out[3 * i] = ClampInteger(p, b);
    out[3 * i + 1] = ClampInteger(p, g);
    out[3 * i + 2] = ClampInteger(p, r);
}

// The rows of the source into the rows of the intermediate. Scratch holds one
// sum per channel of a destination row.
struct TRowScratch {
    std::vector<float> fsum;
    std::vector<uint8_t> gathered;  // one tap's bytes of a whole row
    std::vector<float> weights;     // [t * n + x]: the weight of element x at tap t
    std::vector<int32_t> offset;    // byte offsets of the taps, [list * taps + t]
};

void RowPass(const TBitmap& src, uint8_t* inter, int64_t interStride, int dw, const TPass& p) {
    const int sh = src.Height();
    const size_t n = static_cast<size_t>(dw) * 3, taps = static_cast<size_t>(p.taps);
    TRowScratch s;
    s.offset.resize(p.index.size());
    for (size_t k = 0; k < p.index.size(); ++k) s.offset[k] = 3 * p.index[k];
    if (!p.integer) {
        s.fsum.resize(n);
        s.gathered.resize(n);
        s.weights.resize(taps * n);
        for (size_t t = 0; t < taps; ++t)
            for (size_t i = 0; i < static_cast<size_t>(dw); ++i)
                for (size_t c = 0; c < 3; ++c) s.weights[t * n + 3 * i + c] = p.weight[i * taps + t];
    }
    const int32_t* off = s.offset.data();
    const TStencil st = FindStencil(p, dw);
    std::vector<uint16_t> nsum(st.lo <= st.hi ? size_t(st.hi - st.lo + 1) * 3 : 0);
    for (int y = 0; y < sh; ++y) {
        const uint8_t* row = src.ScanLine(y);
        uint8_t* out = inter + y * interStride;
        if (!nsum.empty()) {
            // The middle of the row as a plain byte stencil, vectorised; the
            // edges, where the mirror breaks the pattern, as the lists say.
            uint16_t* acc = nsum.data();
            const size_t m = nsum.size();
            std::fill(nsum.begin(), nsum.end(), 0);
            for (size_t t = 0; t < taps; ++t)
                AccumulateNarrow(acc, row + 3 * (st.lo + st.delta[t]), m, static_cast<uint16_t>(st.multiplier[t]));
            RoundNarrow(acc, out + 3 * st.lo, m, p.shift);
            for (int i = 0; i < st.lo; ++i) IntegerPixel(row, off, p, size_t(i), out);
            for (int i = st.hi + 1; i < dw; ++i) IntegerPixel(row, off, p, size_t(i), out);
            continue;
        }
        if (p.integer) {
            for (size_t i = 0; i < static_cast<size_t>(dw); ++i) IntegerPixel(row, off, p, i, out);
            continue;
        }
        float* acc = s.fsum.data();
        const float* wt = p.weight.data();
        std::fill(s.fsum.begin(), s.fsum.end(), 0.0f);
        // Tap by tap: the tap's bytes of every pixel gathered into one row,
        // then summed in lanes with each element's own weight.
        for (size_t t = 0; t < taps; ++t) {
            uint8_t* g = s.gathered.data();
            for (size_t i = 0; i < static_cast<size_t>(dw); ++i) {
                const uint8_t* px = row + off[i * taps + t];
                g[3 * i] = px[0];
                g[3 * i + 1] = px[1];
                g[3 * i + 2] = px[2];
            }
            AccumulateDoubleEach(acc, g, s.weights.data() + t * n, n);
        }
        for (size_t i = 0; i < static_cast<size_t>(dw); ++i) {
            if (!p.extended[i]) continue;
            float b = 0, g = 0, r = 0;
            for (size_t t = 0; t < taps; ++t) {
                const uint8_t* px = row + off[i * taps + t];
                const float w = wt[i * taps + t];
                b = StepExtended(b, px[0], w);
                g = StepExtended(g, px[1], w);
                r = StepExtended(r, px[2], w);
            }
            acc[3 * i] = b;
            acc[3 * i + 1] = g;
            acc[3 * i + 2] = r;
        }
        ClampRow(acc, out, n);
    }
}

// Along the columns: every channel of every pixel is its own sum, so the taps
// are taken one intermediate row at a time (in list order for each pixel)
// and the rows are read whole and in order, never column by column.
void ColumnPass(const uint8_t* inter, int64_t interStride, int dw, TBitmap& dst, const TPass& p) {
    const int dh = dst.Height();
    const size_t n = static_cast<size_t>(dw) * 3, taps = static_cast<size_t>(p.taps);
    const bool narrow = Narrow(p);
    std::vector<uint16_t> nsum(narrow ? n : 0);
    std::vector<int32_t> isum(p.integer && !narrow ? n : 0);
    std::vector<float> fsum(p.integer ? 0 : n);
    for (int i = 0; i < dh; ++i) {
        const size_t l = static_cast<size_t>(i);
        uint8_t* out = dst.ScanLine(i);
        if (narrow) {
            uint16_t* acc = nsum.data();
            std::fill(nsum.begin(), nsum.end(), 0);
            for (size_t t = 0; t < taps; ++t)
                AccumulateNarrow(acc, inter + p.index[l * taps + t] * interStride, n,
                                 static_cast<uint16_t>(p.multiplier[l * taps + t]));
            RoundNarrow(acc, out, n, p.shift);
        } else if (p.integer) {
            int32_t* acc = isum.data();
            std::fill(isum.begin(), isum.end(), 0);
            for (size_t t = 0; t < taps; ++t) {
                const uint8_t* s = inter + p.index[l * taps + t] * interStride;
                const int32_t m = p.multiplier[l * taps + t];
                for (size_t x = 0; x < n; ++x) acc[x] += s[x] * m;
            }
            for (size_t x = 0; x < n; ++x) out[x] = ClampInteger(p, acc[x]);
        } else {
            float* acc = fsum.data();
            std::fill(fsum.begin(), fsum.end(), 0.0f);
            for (size_t t = 0; t < taps; ++t) {
                const uint8_t* s = inter + p.index[l * taps + t] * interStride;
                const float w = p.weight[l * taps + t];
                if (p.extended[l]) {
                    for (size_t x = 0; x < n; ++x) acc[x] = StepExtended(acc[x], s[x], w);
                } else {
                    AccumulateDouble(acc, s, n, w);
                }
            }
            ClampRow(acc, out, n);
        }
    }
}

}  // namespace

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
    RowPass(*Source, inter.get(), interStride, dw, MakePass(BuildWeightLists(dw, sw, xscale, Filter, Support)));
    ColumnPass(inter.get(), interStride, dw, *Dest, MakePass(BuildWeightLists(dh, sh, yscale, Filter, Support)));
}
