// Logical palette objects of the graphics layer, and the two palettes the
// platform itself supplies (the 20 reserved colours and the halftone palette).
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "vcl/Graphics.h"
#include "vcl/SysUtils.h"

namespace vcl {

// The graphics layer reports its failures through errno; a call that failed
// without setting it gets the class library's general text.
void RaiseLastGdiError() {
    // Copied before anything else runs, because strerror_r or the string work below could change
    // errno.
    int code = errno;
    if (code != 0) {
        char buf[256] = {};
        const char* text = strerror_r(code, buf, sizeof buf);
        std::string msg(text ? text : "");
        if (msg.size() > 255) msg.resize(255);
        if (!msg.empty()) throw EOutOfResources(msg);
    }
    throw EOutOfResources(msg::OutOfResources);
}

// The object behind an HPALETTE. The stock flag marks the shared static palette, which must not be
// passed to delete.
struct TPaletteObject {
    std::vector<TPaletteEntry> entries;
    bool stock = false;
};

HPALETTE CreatePalette(const TPaletteEntry* entries, int count) {
    // A null entries pointer is accepted only with a count of 0, which makes an empty palette.
    // Refused arguments give a null handle, not an exception.
    if (count < 0 || count > 65535 || (count > 0 && !entries)) return nullptr;
    auto* p = new TPaletteObject;
    p->entries.assign(entries, entries + count);
    return p;
}

HPALETTE CreatePalette(const TLogPalette& lp) {
    return CreatePalette(lp.palPalEntry.data(), static_cast<int>(lp.palPalEntry.size()));
}

int GetPaletteEntries(HPALETTE pal, int start, int count, TPaletteEntry* out) {
    if (!pal || start < 0 || count <= 0) return 0;
    int n = static_cast<int>(pal->entries.size());
    if (start >= n) return 0;
    // Clamps to what is left: asking for 4 entries from start 0 of a 2-entry palette copies and
    // returns 2. With a null out, only the count is computed.
    int m = std::min(count, n - start);
    if (out) std::copy_n(pal->entries.begin() + start, m, out);
    return m;
}

int GetPaletteEntryCount(HPALETTE pal) { return pal ? static_cast<int>(pal->entries.size()) : 0; }

bool DeleteObject(HPALETTE pal) {
    if (!pal) return false;
    // The stock palette has static storage, so it is left alone, yet the call still reports
    // success.
    if (!pal->stock) delete pal;
    return true;
}

// The copy goes through CreatePalette, so it is not stock even when its source is, and its holder
// has to delete it.
HPALETTE CopyPalette(HPALETTE pal) {
    if (!pal) return nullptr;
    return CreatePalette(pal->entries.data(), static_cast<int>(pal->entries.size()));
}

std::vector<TPaletteEntry> DefaultPaletteEntries() {
    static const uint8_t rgb[20][3] = {
        {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
        {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
        {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
        {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
    };
    std::vector<TPaletteEntry> v;
    for (const auto& c : rgb) v.push_back({c[0], c[1], c[2], 0});
    return v;
}

HPALETTE GetStockDefaultPalette() {
    // Built on the first call; later calls return the same handle.
    static TPaletteObject stock{DefaultPaletteEntries(), true};
    return &stock;
}

std::vector<TPaletteEntry> HalftonePaletteEntries() {
    std::vector<TPaletteEntry> v(256);
    auto def = DefaultPaletteEntries();
    // The first ten reserved colours take slots 0 to 9 and the last ten take 246 to 255, leaving
    // 10 to 245 for the cube and the greys.
    for (int i = 0; i < 10; ++i) {
        v[static_cast<size_t>(i)] = def[static_cast<size_t>(i)];
        v[static_cast<size_t>(246 + i)] = def[static_cast<size_t>(10 + i)];
    }
    // The 6 x 6 x 6 cube fills slots 10 to 225 with blue varying fastest. For r=5, g=2, b=1 the
    // slot is 10+180+12+1 = 203, holding (255, 102, 51).
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                v[static_cast<size_t>(10 + 36 * r + 6 * g + b)] = {
                    static_cast<uint8_t>(51 * r), static_cast<uint8_t>(51 * g), static_cast<uint8_t>(51 * b), 0};
    // Greys that fall between the cube's own grey levels.
    for (int i = 1; i <= 20; ++i) {
        // Divides 0..255 into 21 steps and leaves out both ends: i=1 gives 12 in slot 226, i=20
        // gives 243 in slot 245.
        auto y = static_cast<uint8_t>(std::lround(255.0 * i / 21.0));
        v[static_cast<size_t>(225 + i)] = {y, y, y, 0};
    }
    return v;
}

HPALETTE CreateHalftonePalette() {
    auto v = HalftonePaletteEntries();
    return CreatePalette(v.data(), static_cast<int>(v.size()));
}

}  // namespace vcl
