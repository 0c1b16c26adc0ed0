// Error-diffusion ditherers. Each pixel asks a colour lookup for its index and
// spreads the difference between the wanted and the obtained colour onto
// pixels not yet visited; rows run in serpentine order (even rows left to
// right, odd rows right to left).
//
// Two faces over one arithmetic: the TDitherEngine classes answer one pixel
// per virtual call, for callers that walk pixels themselves; TFastDitherer is
// the same diffusion templated over kernel and lookup for whole rows, which is
// what colour reduction runs on every pixel of a page. Both use DiffusePixel,
// so their results cannot drift apart.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "GIFBase.h"
#include "GIFPalette.h"

struct TKernelTap {
    int8_t Row;      // 0 is the row being dithered
    int8_t Offset;   // columns ahead in the scan direction; negative behind
    int16_t Weight;  // in units of 1/Divisor
};

// Kernel: Divisor (errors are kept in units of 1/Divisor), Half (the rounding
// term), Margin (cells on each side that catch shares falling off the image),
// Rows (error rows per channel) and the taps. The weights add up to Divisor.
struct TFloydSteinbergKernel {
    static constexpr int Divisor = 16, Half = 8, Margin = 1, Rows = 2;
    static constexpr TKernelTap Taps[] = {{0, 1, 7}, {1, -1, 3}, {1, 0, 5}, {1, 1, 1}};
};
struct TStuckiKernel {
    static constexpr int Divisor = 42, Half = 21, Margin = 2, Rows = 3;
    static constexpr TKernelTap Taps[] = {{0, 1, 8}, {0, 2, 4},  {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4},
                                          {1, 2, 2}, {2, -2, 1}, {2, -1, 2}, {2, 0, 4},  {2, 1, 2}, {2, 2, 1}};
};
struct TSierraKernel {
    static constexpr int Divisor = 32, Half = 16, Margin = 2, Rows = 3;
    static constexpr TKernelTap Taps[] = {{0, 1, 5}, {0, 2, 3}, {1, -2, 2}, {1, -1, 4}, {1, 0, 5},
                                          {1, 1, 4}, {1, 2, 2}, {2, -1, 2}, {2, 0, 3},  {2, 1, 2}};
};
struct TJarvisJudiceNinkeKernel {
    static constexpr int Divisor = 48, Half = 24, Margin = 2, Rows = 3;
    static constexpr TKernelTap Taps[] = {{0, 1, 7}, {0, 2, 5},  {1, -2, 3}, {1, -1, 5}, {1, 0, 7}, {1, 1, 5},
                                          {1, 2, 3}, {2, -2, 1}, {2, -1, 3}, {2, 0, 5},  {2, 1, 3}, {2, 2, 1}};
};
struct TStevensonArceKernel {
    static constexpr int Divisor = 200, Half = 100, Margin = 3, Rows = 4;
    static constexpr TKernelTap Taps[] = {{0, 2, 32}, {1, -3, 12}, {1, -1, 26}, {1, 1, 30},  {1, 3, 16}, {2, -2, 12},
                                          {2, 0, 26}, {2, 2, 12},  {3, -3, 5},  {3, -1, 12}, {3, 1, 12}, {3, 3, 5}};
};
struct TBurkesKernel {
    static constexpr int Divisor = 32, Half = 16, Margin = 2, Rows = 2;
    static constexpr TKernelTap Taps[] = {{0, 1, 8}, {0, 2, 4}, {1, -2, 2}, {1, -1, 4},
                                          {1, 0, 8}, {1, 1, 4}, {1, 2, 2}};
};

// One error cell per column holds red, green, blue (and a spare lane, so that a
// share is one vector add).
using TErrorCell = int32_t __attribute__((vector_size(16)));

// The error rows of one ditherer: Rows rows of RowWidth + 2 Margin cells,
// column x in cell x + Margin. Row 0 is the row being dithered.
template <class K>
class TErrorRows {
public:
    explicit TErrorRows(int32_t Width) {
        int64_t cells = static_cast<int64_t>(Width < 0 ? 0 : Width) + 2 * K::Margin;
        if (cells > (int64_t{1} << 26)) throw vcl::EOutOfMemory(vcl::msg::OutOfMemory);
        FCells = static_cast<size_t>(cells);
        try {
            FStore.assign(FCells * K::Rows, TErrorCell{0, 0, 0, 0});
        } catch (const std::bad_alloc&) {
            throw vcl::EOutOfMemory(vcl::msg::OutOfMemory);
        }
        for (int r = 0; r < K::Rows; ++r) FRow[r] = FStore.data() + static_cast<size_t>(r) * FCells;
    }
    TErrorCell* const* Rows() const { return FRow; }
    // Row 0's errors have all been used: zero it and make it the last row.
    void Rotate() {
        TErrorCell* used = FRow[0];
        for (size_t i = 0; i < FCells; ++i) used[i] = TErrorCell{0, 0, 0, 0};
        for (int r = 0; r + 1 < K::Rows; ++r) FRow[r] = FRow[r + 1];
        FRow[K::Rows - 1] = used;
    }

private:
    std::vector<TErrorCell> FStore;
    size_t FCells = 0;
    TErrorCell* FRow[K::Rows];
};

namespace dither_detail {
inline int32_t Clamp255(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

template <class K, int S, size_t... I>
inline void Spread(TErrorCell* const* rows, int32_t cell, TErrorCell e, std::index_sequence<I...>) {
    ((rows[K::Taps[I].Row][cell + K::Taps[I].Offset * S] += e * static_cast<int32_t>(K::Taps[I].Weight)), ...);
}

// Only the taps on later rows; the row-0 ones travel in registers (see TFastDitherer).
template <class K, int S, size_t I>
inline void SpreadLaterTap(TErrorCell* const* rows, int32_t cell, TErrorCell e) {
    if constexpr (K::Taps[I].Row > 0)
        rows[K::Taps[I].Row][cell + K::Taps[I].Offset * S] += e * static_cast<int32_t>(K::Taps[I].Weight);
}
template <class K, int S, size_t... I>
inline void SpreadLater(TErrorCell* const* rows, int32_t cell, TErrorCell e, std::index_sequence<I...>) {
    (SpreadLaterTap<K, S, I>(rows, cell, e), ...);
}

// The weight a kernel sends k columns ahead in the row being dithered.
template <class K>
constexpr int32_t RowZeroWeight(int k) {
    int32_t w = 0;
    for (const auto& t : K::Taps)
        if (t.Row == 0) {
            if (t.Offset == k) w += t.Weight;
            // Only shares one or two ahead can travel in the two running sums.
            if (t.Offset < 1 || t.Offset > 2) throw "row-0 taps must lie one or two columns ahead";
        }
    return w;
}
}  // namespace dither_detail

// Dithers the pixel in cell Cell (its column + Margin) with scan step S.
// Errors divide with truncation toward zero (-1 / 16 = 0, -17 / 16 = -1), not
// flooring: the answers depend on it.
template <class K, int S, class L>
inline uint8_t DiffusePixel(TErrorCell* const* Rows, int32_t Cell, L& Lookup, uint8_t Red, uint8_t Green, uint8_t Blue,
                            uint8_t& OutRed, uint8_t& OutGreen, uint8_t& OutBlue) {
    using dither_detail::Clamp255;
    const TErrorCell a = Rows[0][Cell];
    int32_t vr = Clamp255(Red + (a[0] + K::Half) / K::Divisor);
    int32_t vg = Clamp255(Green + (a[1] + K::Half) / K::Divisor);
    int32_t vb = Clamp255(Blue + (a[2] + K::Half) / K::Divisor);
    uint8_t index = Lookup.Match(static_cast<uint8_t>(vr), static_cast<uint8_t>(vg), static_cast<uint8_t>(vb), OutRed,
                                 OutGreen, OutBlue);
    int32_t er = vr - OutRed, eg = vg - OutGreen, eb = vb - OutBlue;
    if ((er | eg | eb) != 0)
        dither_detail::Spread<K, S>(Rows, Cell, TErrorCell{er, eg, eb, 0},
                                    std::make_index_sequence<std::size(K::Taps)>{});
    return index;
}

// Lets the per-pixel classes call any lookup through its virtual slot.
struct TVirtualMatch {
    TColorLookup* Lookup;
    uint8_t Match(uint8_t r, uint8_t g, uint8_t b, uint8_t& orr, uint8_t& og, uint8_t& ob) {
        return Lookup->MatchColor(r, g, b, orr, og, ob);
    }
};

// ---- The per-pixel classes.

class TDitherEngine {
public:
    TDitherEngine(int32_t Width, TColorLookup* Lookup) : Matcher(Lookup), RowWidth(Width) {}
    virtual ~TDitherEngine() = default;
    TDitherEngine(const TDitherEngine&) = delete;
    TDitherEngine& operator=(const TDitherEngine&) = delete;

    // The index for the pixel at CurrentColumn; moves CurrentColumn by ScanStep.
    virtual uint8_t DitherPixel(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& OutRed, uint8_t& OutGreen,
                                uint8_t& OutBlue) {
        uint8_t index = Matcher->MatchColor(Red, Green, Blue, OutRed, OutGreen, OutBlue);
        StepColumn();
        return index;
    }
    virtual void NextRow() {
        ScanStep = -ScanStep;
        CurrentColumn = ScanStep > 0 ? 0 : RowWidth - 1;
    }
    // Moves CurrentColumn only; error positions stay where they are.
    void StepColumn() { CurrentColumn += ScanStep; }

    int32_t ScanStep = 1;
    int32_t CurrentColumn = 0;
    TColorLookup* Matcher;  // not owned
    int32_t RowWidth;
};

template <class K>
class TKernelDitherer : public TDitherEngine {
public:
    using Kernel = K;
    TKernelDitherer(int32_t Width, TColorLookup* Lookup) : TDitherEngine(Width, Lookup), FErrors(Width) {}

    uint8_t DitherPixel(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& OutRed, uint8_t& OutGreen,
                        uint8_t& OutBlue) override {
        TVirtualMatch m{Matcher};
        uint8_t index;
        if (Position < K::Margin || Position >= RowWidth + K::Margin)
            // Past the row's ends (a caller that kept going): no error cells to
            // read or write there, only the colour's own match.
            index = m.Match(Red, Green, Blue, OutRed, OutGreen, OutBlue);
        else if (ScanStep > 0)
            index = DiffusePixel<K, 1>(FErrors.Rows(), Position, m, Red, Green, Blue, OutRed, OutGreen, OutBlue);
        else
            index = DiffusePixel<K, -1>(FErrors.Rows(), Position, m, Red, Green, Blue, OutRed, OutGreen, OutBlue);
        StepColumn();
        Position += ScanStep;
        return index;
    }
    void NextRow() override {
        FErrors.Rotate();
        TDitherEngine::NextRow();
        Position = ScanStep > 0 ? K::Margin : RowWidth - 1 + K::Margin;
    }

    // The cell of the current column in every error row (all rows move together).
    int32_t Position = K::Margin;

private:
    TErrorRows<K> FErrors;
};

class TFloydSteinbergDitherer final : public TKernelDitherer<TFloydSteinbergKernel> {
    using TKernelDitherer::TKernelDitherer;
};
class TStuckiDitherer final : public TKernelDitherer<TStuckiKernel> {
    using TKernelDitherer::TKernelDitherer;
};
class TSierraDitherer final : public TKernelDitherer<TSierraKernel> {
    using TKernelDitherer::TKernelDitherer;
};
class TJaJuNiDitherer final : public TKernelDitherer<TJarvisJudiceNinkeKernel> {
    using TKernelDitherer::TKernelDitherer;
};
class TSteveArcheDitherer final : public TKernelDitherer<TStevensonArceKernel> {
    using TKernelDitherer::TKernelDitherer;
};
class TBurkesDitherer final : public TKernelDitherer<TBurkesKernel> {
    using TKernelDitherer::TKernelDitherer;
};

// The ditherer for a method, or null for a value above dthBurkes.
std::unique_ptr<TDitherEngine> CreateDitherer(TDitherMethod Method, int32_t Width, TColorLookup* Lookup);

// ---- Whole rows, templated over kernel and lookup.

// No diffusion: each pixel gets the lookup's answer for its own colour. The
// rows still run in serpentine order: the fast lookup's cell cache answers with
// what it found for the first colour of a cell, so the order can change results.
struct TNearestKernel {};

template <class K, class L>
class TFastDitherer {
public:
    TFastDitherer(int32_t Width, L& Lookup) : FLookup(Lookup), FWidth(Width), FErrors(Width) {}

    // Dithers one row of blue-green-red pixels into palette indices, in this
    // row's direction, and prepares the next row.
    void DitherRow(const uint8_t* Source, uint8_t* Dest) {
        if (FForward)
            Run<1>(Source, Dest, 0);
        else
            Run<-1>(Source, Dest, FWidth - 1);
        FErrors.Rotate();
        FForward = !FForward;
    }

private:
    // The shares for the next one and two pixels of this row are carried in
    // registers instead of memory: the next pixel's colour waits on them, and a
    // store and reload would sit on that chain for every pixel. The sums are the
    // same integers, so the results are those of DiffusePixel.
    template <int S>
    void Run(const uint8_t* Source, uint8_t* Dest, int32_t x) {
        using dither_detail::Clamp255;
        constexpr int32_t w1 = dither_detail::RowZeroWeight<K>(1), w2 = dither_detail::RowZeroWeight<K>(2);
        TErrorCell* const* rows = FErrors.Rows();
        // Scalar carries: the three channels then run as independent chains.
        int32_t c1r = 0, c1g = 0, c1b = 0, c2r = 0, c2g = 0, c2b = 0;
        for (int32_t n = 0; n < FWidth; ++n, x += S) {
            const int32_t cell = x + K::Margin;
            const uint8_t* p = Source + 3 * x;
            const TErrorCell& a = rows[0][cell];
            int32_t vr = Clamp255(p[2] + (a[0] + c1r + K::Half) / K::Divisor);
            int32_t vg = Clamp255(p[1] + (a[1] + c1g + K::Half) / K::Divisor);
            int32_t vb = Clamp255(p[0] + (a[2] + c1b + K::Half) / K::Divisor);
            uint8_t mr, mg, mb;
            Dest[x] =
                FLookup.Match(static_cast<uint8_t>(vr), static_cast<uint8_t>(vg), static_cast<uint8_t>(vb), mr, mg, mb);
            const int32_t er = vr - mr, eg = vg - mg, eb = vb - mb;
            c1r = c2r + er * w1;
            c1g = c2g + eg * w1;
            c1b = c2b + eb * w1;
            c2r = er * w2;
            c2g = eg * w2;
            c2b = eb * w2;
            if ((er | eg | eb) != 0)
                dither_detail::SpreadLater<K, S>(rows, cell, TErrorCell{er, eg, eb, 0},
                                                 std::make_index_sequence<std::size(K::Taps)>{});
        }
    }

    L& FLookup;
    int32_t FWidth;
    bool FForward = true;
    TErrorRows<K> FErrors;
};

template <class L>
class TFastDitherer<TNearestKernel, L> {
public:
    TFastDitherer(int32_t Width, L& Lookup) : FLookup(Lookup), FWidth(Width) {}
    void DitherRow(const uint8_t* Source, uint8_t* Dest) {
        uint8_t r, g, b;
        if (FForward) {
            for (int32_t x = 0; x < FWidth; ++x)
                Dest[x] = FLookup.Match(Source[3 * x + 2], Source[3 * x + 1], Source[3 * x], r, g, b);
        } else {
            for (int32_t x = FWidth - 1; x >= 0; --x)
                Dest[x] = FLookup.Match(Source[3 * x + 2], Source[3 * x + 1], Source[3 * x], r, g, b);
        }
        FForward = !FForward;
    }

private:
    L& FLookup;
    int32_t FWidth;
    bool FForward = true;
};
