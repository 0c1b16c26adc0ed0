// Seed streams of the reader's fuzz tests: small GIFs that use every block
// kind the reader knows, each one well formed.
#pragma once

#include <vector>

#include "support/blocks_support.h"

namespace blocks {

inline std::vector<Bytes> SeedStreams() {
    const Bytes netscape = S("NETSCAPE2.0");
    // Four colours of three bytes, matching the 0x91 in the third stream, whose low three bits of
    // 1 mean 2 << 1 entries. Change the two together.
    const Bytes globalTable = B({0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
    // The streams grow from a bare one-pixel image to looping, comments and an interlaced frame,
    // then plain text, then other application blocks with stray zero bytes between images, and
    // last junk before a lower-case signature and a frame of no area. Length bytes are written by
    // hand, such as 11 before NETSCAPE2.0, so edited text needs its count adjusted.
    return {
        Header89(1, 1) + OnePixelImage() + B({';'}),
        Header89(4, 4) + B({'!', 0xFF, 11}) + netscape + B({3, 1, 3, 0, 5, 2, 0, 16, 0, 0, 0}) +
            B({'!', 0xF9, 4, 0x09, 10, 0, 1, 0}) + OnePixelImage() + B({'!', 0xFE, 3, 'a', 'b', 'c', 2, 'd', 'e', 0}) +
            B({0x2C, 1, 0, 1, 0, 1, 0, 1, 0, 0x40, 2, 2, 0x44, 0x01, 0}) + B({'!', 0xFE, 1, 'z', 0, ';'}),
        S("GIF89a") + B({2, 0, 2, 0, 0x91, 0, 0}) + globalTable +
            B({'!', 0x01, 12, 0, 0, 0, 0, 2, 0, 2, 0, 1, 1, 1, 0, 4, 't', 'e', 'x', 't', 0}) +
            B({0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0x00, 2, 3, 0x84, 0x8F, 0x05, 0, ';'}),
        Header89(3, 3) + B({'!', 0xFF, 11}) + S("XMP DataXMP") + B({4, 1, 2, 3, 4, 1, 9, 0}) + B({'!', 0xFF, 10}) +
            S("ABCDEFGHIJ") + B({3, 'x', 'y', 'z', 0}) + B({'!', 0xFF, 11}) + S("ANIMEXTS1.0") + B({3, 1, 0, 0, 0}) +
            OnePixelImage() + B({0, 0}) + OnePixelImage() + B({';'}),
        B({1, 2, 3, 4}) + S("gif87a") + B({1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 9, 9, 9}) +
            B({0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0x44, 0x01, 0, ';'}),
    };
}

}  // namespace blocks
