// Indexed test images for the image-data encoders, each for any number of
// colours and made from a seed, so that a case names the same image in every
// test that uses it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace pixelfixtures {

using Bytes = std::vector<uint8_t>;

inline Bytes Noise(int W, int H, int Colors, unsigned Seed) {
    std::mt19937 rng(Seed);
    Bytes p(static_cast<size_t>(W) * H);
    for (auto& v : p) v = static_cast<uint8_t>(rng() % static_cast<unsigned>(Colors));
    return p;
}

// Runs of random values and lengths MinRun..MaxRun.
inline Bytes Runs(int W, int H, int Colors, int MinRun, int MaxRun, unsigned Seed) {
    std::mt19937 rng(Seed);
    Bytes p(static_cast<size_t>(W) * H);
    size_t i = 0;
    while (i < p.size()) {
        const uint8_t v = static_cast<uint8_t>(rng() % static_cast<unsigned>(Colors));
        size_t n = static_cast<size_t>(MinRun) + rng() % static_cast<unsigned>(MaxRun - MinRun + 1);
        for (; n > 0 && i < p.size(); --n) p[i++] = v;
    }
    return p;
}

// White paper with dark strokes, as a printed page of text.
inline Bytes TextLike(int W, int H, int Colors, unsigned Seed) {
    std::mt19937 rng(Seed);
    Bytes p(static_cast<size_t>(W) * H, static_cast<uint8_t>(Colors - 1));
    for (int line = 10; line + 12 < H; line += 20)
        for (int x = 8; x < W - 8;) {
            const int word = 10 + static_cast<int>(rng() % 40);
            for (int k = 0; k < word && x < W - 8; ++k, ++x)
                for (int y = line; y < line + 12; ++y)
                    if (rng() % 3 == 0)
                        p[static_cast<size_t>(y) * W + x] = static_cast<uint8_t>(rng() % std::min(4, Colors));
            x += 6;
        }
    return p;
}

}  // namespace pixelfixtures
