// Octree colour quantiser: builds a palette made for the image at hand. Every
// pixel colour is filed into a tree of depth DepthBits whose branches follow
// the bits of red, green and blue from the top bit down; whenever the tree holds
// more leaves than allowed, the deepest, most recently made inner node is
// folded into one averaged colour. The folding order decides the palette, so it
// is kept exactly: deepest level first, newest node first, pixel counts aside.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "GIFBase.h"
#include "GIFDIB.h"

struct TRGBQuad {
    uint8_t rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
};

// Nodes live in the quantiser's arena and refer to each other by index (-1 for
// none). What every pixel's walk reads (the leaf flag and the children) is kept
// apart from the sums, so that the walk stays within a few cache lines.
struct TOctreeNode {
    // 64-bit: a page's worth of one colour overflows 32-bit signed sums.
    int64_t HitCount = 0;
    int64_t SumRed = 0, SumGreen = 0, SumBlue = 0;
    int32_t NextReducible = -1;
};
struct TOctreeLinks {
    // Child i covers the colours whose bits at this level are red i div 4,
    // green (i div 2) mod 2, blue i mod 2.
    int32_t Children[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

class TColorQuantizer {
public:
    // ColorLimit is kept within 1..256 and DepthBits within 1..8.
    TColorQuantizer(int32_t ColorLimit, int32_t DepthBits);

    // Adds every pixel of a 24-bit bitmap, rows from the top, pixels from the left.
    bool Scan(TDIB& Reader);
    // Files one colour and folds until the leaf limit holds again.
    void AddColor(uint8_t Red, uint8_t Green, uint8_t Blue);
    // Leaf colours (sums divided by counts, fractions dropped) in tree order from
    // index 0; returns how many were written (at most 256).
    int32_t FillQuads(TRGBQuad* Quads);

    int32_t LeafTotal = 0;
    int32_t ColorLimit;
    int32_t DepthBits;

private:
    int32_t NewNode(int32_t Level);
    void FreeNode(int32_t Node);
    void InsertColor(uint8_t Red, uint8_t Green, uint8_t Blue);
    bool Collapse();  // false when there is no inner node left
    void CollectLeaves(int32_t Node, TRGBQuad* Quads, int32_t& Index) const;

    std::vector<TOctreeNode> FNodes;
    std::vector<TOctreeLinks> FLinks;
    std::vector<uint8_t> FLeaf;  // the node holds a colour
    std::vector<int32_t> FFree;
    int32_t TreeRoot = -1;
    std::array<int32_t, 8> ReducibleHeads;
    // The node of level MemoLevel for each combination of the channels' top
    // four bits, or -1; valid until a fold above that level.
    static constexpr int32_t MemoLevel = 4;
    std::array<int32_t, 4096> FPrefixNode;
    // The leaf the last colour went to; valid until the next fold.
    uint32_t FLastColor = 0xFFFFFFFFu;
    int32_t FLastLeaf = -1;
};

// A palette of Colors entries (1..256, kept in range) for the 24-bit bitmap
// behind Reader; with WithSystemColors, 256 entries: the default palette's
// 0-9, then 236 quantised colours, then its 10-19. Entries past the leaves are black.
vcl::HPALETTE MakeQuantizedPalette(TDIB& Reader, int32_t Colors, int32_t DepthBits, bool WithSystemColors);
// The same for a bitmap, which is converted in place to 24 bits per pixel first.
vcl::HPALETTE MakeQuantizedSystemPalette(vcl::TBitmap& Bitmap, int32_t Colors, int32_t DepthBits,
                                         bool WithSystemColors);
