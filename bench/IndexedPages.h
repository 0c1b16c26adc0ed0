// Indexed A4 pages for the GIF benchmarks: what a colour-reduced printed
// page looks like to the encoder and the decoder. The same seeds give the
// same pixels in every benchmark, so their figures compare.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace benchpages {

using Bytes = std::vector<uint8_t>;
inline constexpr int W = 827, H = 1169;

// Black text on white paper with grey glyph edges, as a colour-reduced page.
inline Bytes TextPage() {
    std::mt19937 rng(1);
    Bytes p(size_t(W) * H, 255);
    for (int line = 60; line + 14 < H - 60; line += 22) {
        if (rng() % 9 == 0) continue;
        int x = 70;
        const int end = W - 70 - int(rng() % 200);
        while (x < end) {
            const int word = 3 + int(rng() % 8);
            for (int c = 0; c < word && x + 7 < end; ++c, x += 7) {
                const uint32_t glyph = rng();
                for (int gy = 0; gy < 10; ++gy)
                    for (int gx = 0; gx < 6; ++gx) {
                        if (!((glyph >> ((gy * 3 + gx) % 32)) & 1)) continue;
                        p[size_t(line + gy) * W + x + gx] = gx == 0 || gx == 5 ? uint8_t(128 + rng() % 64) : 0;
                    }
            }
            x += 7;
        }
    }
    return p;
}

// A smooth colour field of Width x Height, shifted by Phase, Floyd-Steinberg
// dithered into the 6x6x6 cube.
inline Bytes Dithered(int Width, int Height, int Phase) {
    std::vector<float> err(size_t(Width + 2) * 2 * 3, 0.0f);
    Bytes p(size_t(Width) * Height);
    for (int y = 0; y < Height; ++y) {
        float* cur = &err[size_t(y & 1) * (Width + 2) * 3];
        float* nxt = &err[size_t((y + 1) & 1) * (Width + 2) * 3];
        std::fill(nxt, nxt + (Width + 2) * 3, 0.0f);
        for (int x = 0; x < Width; ++x) {
            const float src[3] = {127.5f + 127.5f * std::sin((x + Phase) * 0.011f + y * 0.004f),
                                  127.5f + 127.5f * std::sin(y * 0.009f + 1.0f + Phase * 0.05f),
                                  127.5f + 127.5f * std::cos((x + y - Phase) * 0.006f)};
            int idx = 0;
            for (int c = 0; c < 3; ++c) {
                const float v = src[c] + cur[(x + 1) * 3 + c];
                const int q = std::clamp(int(std::lround(v / 51.0f)), 0, 5);
                const float e = v - q * 51.0f;
                cur[(x + 2) * 3 + c] += e * 7 / 16;
                nxt[x * 3 + c] += e * 3 / 16;
                nxt[(x + 1) * 3 + c] += e * 5 / 16;
                nxt[(x + 2) * 3 + c] += e * 1 / 16;
                idx = idx * 6 + q;
            }
            p[size_t(y) * Width + x] = uint8_t(idx);
        }
    }
    return p;
}

// Random indices: every code a miss.
inline Bytes NoisePage() {
    std::mt19937 rng(3);
    Bytes p(size_t(W) * H);
    for (auto& v : p) v = uint8_t(rng());
    return p;
}

}  // namespace benchpages
