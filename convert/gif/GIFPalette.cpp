#include "GIFPalette.h"

#include <cstdlib>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vcl/SysUtils.h"

namespace {

vcl::HPALETTE GreyPalette(std::initializer_list<uint8_t> levels) {
    std::vector<vcl::TPaletteEntry> v;
    for (uint8_t y : levels) v.push_back({y, y, y, vcl::PC_NOCOLLAPSE});
    return vcl::CreatePalette(v.data(), static_cast<int>(v.size()));
}

// There is no screen here; a non-null stand-in keeps the shape of the
// device-context handling, so a missing one would still fail the same way.
using HDC = uintptr_t;
HDC GetScreenDC() { return 1; }
void ReleaseScreenDC(HDC) {}

HDC CheckScreenHandle(HDC Handle) {
    if (Handle == 0) throw vcl::EOutOfResources(vcl::msg::OutOfResources);
    return Handle;
}

}  // namespace

vcl::HPALETTE MakeWebCubePalette() {
    std::vector<vcl::TPaletteEntry> v;
    v.reserve(216);
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                v.push_back(
                    {static_cast<uint8_t>(51 * r), static_cast<uint8_t>(51 * g), static_cast<uint8_t>(51 * b), 0});
    return vcl::CreatePalette(v.data(), static_cast<int>(v.size()));
}

vcl::HPALETTE MakeGray256Palette() {
    std::vector<vcl::TPaletteEntry> v(256);
    for (int i = 0; i < 256; ++i) {
        auto y = static_cast<uint8_t>(i);
        v[static_cast<size_t>(i)] = {y, y, y, vcl::PC_NOCOLLAPSE};
    }
    return vcl::CreatePalette(v.data(), 256);
}

vcl::HPALETTE MakeBlackWhitePalette() { return GreyPalette({0x00, 0xFF}); }

vcl::HPALETTE MakeGray4Palette() { return GreyPalette({0x00, 0x80, 0xC0, 0xFF}); }

vcl::HPALETTE MakeHalftonePalette() {
    HDC dc = CheckScreenHandle(GetScreenDC());
    struct Release {
        HDC dc;
        ~Release() { ReleaseScreenDC(dc); }
    } release{dc};
    return vcl::CreateHalftonePalette();
}

TFastColorLookup::TFastColorLookup(vcl::HPALETTE Palette) : TColorLookup(Palette) {
    ColorCount = vcl::GetPaletteEntries(Palette, 0, 256, EntryCopy.data());
    CellCache.fill(-1);
    for (int i = 0; i < 256; ++i) {
        const auto& e = EntryCopy[static_cast<size_t>(i)];
        bool used = i < ColorCount;
        FRed[i] = used ? e.peRed : 10000;
        FGreen[i] = used ? e.peGreen : 10000;
        FBlue[i] = used ? e.peBlue : 10000;
    }
    // Seeded in ascending order: a cell holding several palette colours answers the lowest index.
    for (int32_t i = 0; i < ColorCount; ++i) {
        const auto& e = EntryCopy[static_cast<size_t>(i)];
        uint32_t key = CellKey(e.peRed, e.peGreen, e.peBlue);
        if (CellCache[key] < 0) CellCache[key] = static_cast<int16_t>(i);
    }
}

int32_t TFastColorLookup::Search(uint32_t Key, uint8_t Red, uint8_t Green, uint8_t Blue) {
    // The nearest entry by the sum of absolute differences, the lowest index on
    // a tie: what a scan from entry 0 keeping only strictly smaller distances
    // finds. Here: every distance and their least first, then the first entry
    // at that distance. Only whole vectors of used entries are searched; the
    // padding past ColorCount is far away and never wins.
    int32_t best = 0;
    const int n = (ColorCount + 15) & ~15;
#if defined(__SSE2__)
    if (n > 0) {
        alignas(16) int16_t distance[256];
        const __m128i r = _mm_set1_epi16(Red), g = _mm_set1_epi16(Green), b = _mm_set1_epi16(Blue);
        const __m128i zero = _mm_setzero_si128();
        __m128i least = _mm_set1_epi16(0x7FFF);
        auto absdiff = [&](const int16_t* p, __m128i v) {
            __m128i d = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(p)), v);
            return _mm_max_epi16(d, _mm_sub_epi16(zero, d));
        };
        for (int i = 0; i < n; i += 8) {
            __m128i d =
                _mm_add_epi16(_mm_add_epi16(absdiff(FRed + i, r), absdiff(FGreen + i, g)), absdiff(FBlue + i, b));
            _mm_store_si128(reinterpret_cast<__m128i*>(distance + i), d);
            least = _mm_min_epi16(least, d);
        }
        least = _mm_min_epi16(least, _mm_shuffle_epi32(least, 0x4E));
        least = _mm_min_epi16(least, _mm_shuffle_epi32(least, 0xB1));
        least = _mm_min_epi16(least, _mm_shufflelo_epi16(_mm_shufflehi_epi16(least, 0xB1), 0xB1));
        for (int i = 0; i < n; i += 8) {
            int mask = _mm_movemask_epi8(
                _mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(distance + i)), least));
            if (mask) {
                best = i + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
                break;
            }
        }
    }
#else
    int32_t bestDistance = 0x30000;
    for (int i = 0; i < n; ++i) {
        int32_t d = std::abs(FRed[i] - Red) + std::abs(FGreen[i] - Green) + std::abs(FBlue[i] - Blue);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
#endif
    CellCache[Key] = static_cast<int16_t>(best);
    return best;
}
