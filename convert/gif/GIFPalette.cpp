#include "GIFPalette.h"

#include <vector>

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

} // namespace

vcl::HPALETTE MakeWebCubePalette() {
    std::vector<vcl::TPaletteEntry> v;
    v.reserve(216);
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                v.push_back({static_cast<uint8_t>(51 * r), static_cast<uint8_t>(51 * g), static_cast<uint8_t>(51 * b), 0});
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
    // finds. All distances first (vectorised), then the first minimum.
    int32_t best = 0;
    if (ColorCount > 0) {
        alignas(64) int16_t distance[256];
        const int16_t r = Red, g = Green, b = Blue;
        // Whole vectors of entries; the padding past ColorCount never wins.
        const int n = (ColorCount + 15) & ~15;
        for (int block = 0; block < n; block += 16)
            for (int i = block; i < block + 16; ++i) {
                int16_t dr = static_cast<int16_t>(FRed[i] - r), dg = static_cast<int16_t>(FGreen[i] - g),
                        db = static_cast<int16_t>(FBlue[i] - b);
                distance[i] = static_cast<int16_t>((dr < 0 ? -dr : dr) + (dg < 0 ? -dg : dg) + (db < 0 ? -db : db));
            }
        int16_t least = distance[0];
        for (int block = 0; block < n; block += 16)
            for (int i = block; i < block + 16; ++i) least = distance[i] < least ? distance[i] : least;
        while (distance[best] != least) ++best;
    }
    CellCache[Key] = static_cast<int16_t>(best);
    return best;
}
