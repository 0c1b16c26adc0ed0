// The fixed palettes and the colour lookups that answer, for one RGB colour,
// the palette index standing for it and that entry's colour.
#pragma once

#include <array>
#include <cstdint>

#include "GIFBase.h"

// Each returns a new palette that the caller releases with DeleteObject.
vcl::HPALETTE MakeWebCubePalette();     // 216 entries, 36r + 6g + b, levels 51 apart
vcl::HPALETTE MakeGray256Palette();     // 256 greys, PC_NOCOLLAPSE
vcl::HPALETTE MakeBlackWhitePalette();  // black, white, PC_NOCOLLAPSE
vcl::HPALETTE MakeGray4Palette();       // greys 0, 128, 192, 255, PC_NOCOLLAPSE
vcl::HPALETTE MakeHalftonePalette();    // the screen's halftone palette (raises EOutOfResources without a screen)
// The system's shared 20-colour palette; releasing it has no effect.
inline vcl::HPALETTE GetDefaultPalette() { return vcl::GetStockDefaultPalette(); }

// Hot loops call the final classes' static or inline Match directly (see
// TFastDitherer); MatchColor is the same answer through the virtual slot.
class TColorLookup {
public:
    explicit TColorLookup(vcl::HPALETTE /*Palette*/) {}
    virtual ~TColorLookup() = default;
    TColorLookup(const TColorLookup&) = delete;
    TColorLookup& operator=(const TColorLookup&) = delete;

    virtual uint8_t MatchColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& OutRed, uint8_t& OutGreen,
                               uint8_t& OutBlue) = 0;

    int32_t ColorCount = 0;
};

// Any palette: nearest entry by the sum of absolute channel differences, lowest
// index on a tie, cached per 15-bit colour cell. The cache decides the answers:
// a colour gets whatever was found for the first colour of its cell (or the
// palette colour seeded there), even where another entry is nearer.
class TFastColorLookup final : public TColorLookup {
public:
    explicit TFastColorLookup(vcl::HPALETTE Palette);

    uint8_t MatchColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& OutRed, uint8_t& OutGreen,
                       uint8_t& OutBlue) override {
        return Match(Red, Green, Blue, OutRed, OutGreen, OutBlue);
    }

    static uint32_t CellKey(uint32_t Red, uint32_t Green, uint32_t Blue) {
        return (Blue >> 3) * 1024 + (Green >> 3) * 32 + (Red >> 3);
    }
    uint8_t Match(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& OutRed, uint8_t& OutGreen, uint8_t& OutBlue) {
        uint32_t key = CellKey(Red, Green, Blue);
        int32_t index = CellCache[key];
        if (index < 0) index = Search(key, Red, Green, Blue);
        const vcl::TPaletteEntry& e = EntryCopy[static_cast<uint32_t>(index)];
        OutRed = e.peRed;
        OutGreen = e.peGreen;
        OutBlue = e.peBlue;
        return static_cast<uint8_t>(index);
    }
    int16_t Cell(uint32_t Key) const { return CellCache[Key & 0x7FFF]; }

private:
    int32_t Search(uint32_t Key, uint8_t Red, uint8_t Green, uint8_t Blue);

    std::array<vcl::TPaletteEntry, 256> EntryCopy{};
    std::array<int16_t, 32768> CellCache;
    // The entries once more, a channel per array, for a search the compiler can
    // vectorise; unused slots are far away so that they never win.
    alignas(64) int16_t FRed[256], FGreen[256], FBlue[256];
};

// Levels for the web cube: (v + 3) div 51, deliberately not the nearest level.
struct TWebCubeLevels {
    uint8_t Level[256];
    uint8_t Value[256];     // the level's colour value, 51 times the level
    uint8_t Index[256][3];  // per channel, level times 36, 6 and 1
    constexpr TWebCubeLevels() : Level(), Value(), Index() {
        for (int v = 0; v < 256; ++v) {
            Level[v] = static_cast<uint8_t>((v + 3) / 51);
            Value[v] = static_cast<uint8_t>(51 * Level[v]);
            Index[v][0] = static_cast<uint8_t>(36 * Level[v]);
            Index[v][1] = static_cast<uint8_t>(6 * Level[v]);
            Index[v][2] = Level[v];
        }
    }
};
inline constexpr TWebCubeLevels WebCubeLevels{};

class TNetscapeColorLookup final : public TColorLookup {
public:
    explicit TNetscapeColorLookup(vcl::HPALETTE Palette) : TColorLookup(Palette) { ColorCount = 216; }
    uint8_t MatchColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& OutRed, uint8_t& OutGreen,
                       uint8_t& OutBlue) override {
        return Match(Red, Green, Blue, OutRed, OutGreen, OutBlue);
    }
    static uint8_t Match(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& OutRed, uint8_t& OutGreen,
                         uint8_t& OutBlue) {
        const auto& t = WebCubeLevels;
        OutRed = t.Value[Red];
        OutGreen = t.Value[Green];
        OutBlue = t.Value[Blue];
        return static_cast<uint8_t>(t.Index[Red][0] + t.Index[Green][1] + t.Index[Blue][2]);
    }
};

class TGrayScaleLookup final : public TColorLookup {
public:
    explicit TGrayScaleLookup(vcl::HPALETTE Palette) : TColorLookup(Palette) { ColorCount = 256; }
    uint8_t MatchColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& OutRed, uint8_t& OutGreen,
                       uint8_t& OutBlue) override {
        return Match(Red, Green, Blue, OutRed, OutGreen, OutBlue);
    }
    static uint8_t Match(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& OutRed, uint8_t& OutGreen,
                         uint8_t& OutBlue) {
        auto y = static_cast<uint8_t>((77u * Red + 150u * Green + 29u * Blue) >> 8);
        OutRed = OutGreen = OutBlue = y;
        return y;
    }
};

class TMonochromeLookup final : public TColorLookup {
public:
    explicit TMonochromeLookup(vcl::HPALETTE Palette) : TColorLookup(Palette) { ColorCount = 2; }
    uint8_t MatchColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& OutRed, uint8_t& OutGreen,
                       uint8_t& OutBlue) override {
        return Match(Red, Green, Blue, OutRed, OutGreen, OutBlue);
    }
    static uint8_t Match(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& OutRed, uint8_t& OutGreen,
                         uint8_t& OutBlue) {
        uint32_t s = 77u * Red + 150u * Green + 29u * Blue;
        uint8_t white = s > 127u * 256u;
        OutRed = OutGreen = OutBlue = static_cast<uint8_t>(white ? 255 : 0);
        return white;
    }
};
