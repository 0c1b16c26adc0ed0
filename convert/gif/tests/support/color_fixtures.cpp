/*
 * Turns colour triples into 24-bit bitmaps and palettes, reads indices and palette entries back as
 * plain vectors, and gets reference dithering results from a Python process. RunDitherModel sends
 * its cases as one text of numbers and parses the reply in the same order, so both sides must
 * agree on the sequence. Nothing is shared between calls.
 */
#include "color_fixtures.h"

#include <sstream>

#include "PythonModel.h"

namespace color_test {

std::unique_ptr<vcl::TBitmap> MakeRGBBitmap(int Width, int Height, const TPixelFunction& Pixel) {
    auto b = std::make_unique<vcl::TBitmap>(Width, Height, vcl::pf24bit);
    for (int y = 0; y < Height; ++y) {
        uint8_t* row = b->ScanLine(y);
        for (int x = 0; x < Width; ++x) {
            TRGB c = Pixel(x, y);
            // Rows of a pf24bit bitmap store blue first, while TRGB starts with red.
            row[3 * x] = c[2];
            row[3 * x + 1] = c[1];
            row[3 * x + 2] = c[0];
        }
    }
    return b;
}

std::vector<vcl::TPaletteEntry> EntriesOf(vcl::HPALETTE Palette) {
    std::vector<vcl::TPaletteEntry> v(static_cast<size_t>(vcl::GetPaletteEntryCount(Palette)));
    if (!v.empty()) vcl::GetPaletteEntries(Palette, 0, static_cast<int>(v.size()), v.data());
    return v;
}

vcl::HPALETTE PaletteOf(const std::vector<TRGB>& Colors) {
    std::vector<vcl::TPaletteEntry> v;
    for (const auto& c : Colors) v.push_back({c[0], c[1], c[2], 0});
    return vcl::CreatePalette(v.data(), static_cast<int>(v.size()));
}

TRGB FixturePixel(int x, int y) {
    auto r = static_cast<uint8_t>((x * 37 + y * 91) % 256);
    auto g = static_cast<uint8_t>((x * 53 + y * 17 + 100) % 256);
    auto b = static_cast<uint8_t>((x + y) % 3 == 0 ? 255 : (x * y * 29) % 256);
    // The two overrides put pure white and pure black in opposite corners of the 8x5 fixture.
    // Elsewhere the formulas hold: (1, 2) gives 219, 187 and, as 1 + 2 divides by 3, blue 255.
    if (x == 0 && y == 0) return {255, 255, 255};
    if (x == 7 && y == 4) return {0, 0, 0};
    return {r, g, b};
}

std::vector<int> IndicesOf(vcl::TBitmap& Bitmap) {
    std::vector<int> v;
    for (int y = 0; y < Bitmap.Height(); ++y) {
        const uint8_t* row = Bitmap.ScanLine(y);
        for (int x = 0; x < Bitmap.Width(); ++x) v.push_back(row[x]);
    }
    return v;
}

std::vector<std::array<std::vector<int>, 7>> RunDitherModel(const std::vector<TModelCase>& Cases) {
    std::ostringstream in;
    in << Cases.size() << "\n";
    for (const auto& c : Cases) {
        in << c.Lookup << " " << c.Width << " " << c.Height << " " << c.Palette.size() << "\n";
        // Without the int casts the stream would print uint8_t values as characters.
        for (const auto& p : c.Palette) in << int(p[0]) << " " << int(p[1]) << " " << int(p[2]) << "\n";
        for (const auto& p : c.Pixels) in << int(p[0]) << " " << int(p[1]) << " " << int(p[2]) << "\n";
    }
    const auto out = testfiles::RunPythonModel("convert/gif/tests/support/color_dither_model.py", in.str());
    std::vector<std::array<std::vector<int>, 7>> result;
    if (!out) return result;
    std::istringstream f(*out);
    for (size_t c = 0; c < Cases.size(); ++c) {
        std::array<std::vector<int>, 7> answers;
        for (auto& a : answers) {
            a.resize(static_cast<size_t>(Cases[c].Width * Cases[c].Height));
            for (int& v : a) f >> v;
        }
        result.push_back(answers);
    }
    // A failed extraction stays recorded in the stream, so one test after the loops catches a
    // short or non-numeric reply. Callers get all cases or none.
    if (!f) result.clear();
    return result;
}

}  // namespace color_test
