/*
 * Reduces the colours of a 24-bit bitmap to a limited palette with an octree. Each pixel walks
 * down from the root by one bit of red, green and blue per level and adds itself to a leaf;
 * whenever the leaves outnumber the limit, the deepest inner nodes are folded into leaves until
 * they fit. The palette is then read off as the average colour of each leaf, so FillQuads has to
 * come after Scan. Nodes are indices into three parallel arrays, with freed indices reused, and
 * two shortcuts, a prefix memo and the last colour, must be dropped when a fold makes them stale.
 */
#include "GIFOctree.h"

#include <algorithm>
#include <new>

#include "vcl/SysUtils.h"

// A limit of at least 1 can always be met, since folding ends at a single leaf. A depth above 8
// would make the bit shift in InsertColor negative.
TColorQuantizer::TColorQuantizer(int32_t Limit, int32_t Depth)
    : ColorLimit(std::clamp(Limit, 1, 256)), DepthBits(std::clamp(Depth, 1, 8)) {
    ReducibleHeads.fill(-1);
    FPrefixNode.fill(-1);
}

int32_t TColorQuantizer::NewNode(int32_t Level) {
    int32_t n;
    if (!FFree.empty()) {
        n = FFree.back();
        FFree.pop_back();
        // A reused slot still carries the sums, links and leaf mark of its former node, so all
        // three arrays are reset.
        FNodes[static_cast<size_t>(n)] = TOctreeNode{};
        FLinks[static_cast<size_t>(n)] = TOctreeLinks{};
        FLeaf[static_cast<size_t>(n)] = 0;
    } else {
        try {
            FNodes.emplace_back();
            FLinks.emplace_back();
            FLeaf.push_back(0);
        } catch (const std::bad_alloc&) {
            throw vcl::EOutOfMemory(vcl::msg::OutOfMemory);
        }
        n = static_cast<int32_t>(FNodes.size() - 1);
    }
    // Nodes at full depth are leaves from the start. Any other node joins the list of its level,
    // newest first, where Collapse finds it.
    if (Level == DepthBits) {
        FLeaf[static_cast<size_t>(n)] = 1;
        ++LeafTotal;
    } else {
        FNodes[static_cast<size_t>(n)].NextReducible = ReducibleHeads[static_cast<size_t>(Level)];
        ReducibleHeads[static_cast<size_t>(Level)] = n;
    }
    return n;
}

void TColorQuantizer::FreeNode(int32_t Node) {
    // Folded children are leaves; nothing below them to free.
    FFree.push_back(Node);
}

void TColorQuantizer::InsertColor(uint8_t Red, uint8_t Green, uint8_t Blue) {
    // The walk starts at the memorised node of the colour's top four bits when
    // there is one: the nodes above it only change by folding, which clears the memo.
    const bool memo = DepthBits > MemoLevel;
    // Four bits of each channel make a 12-bit index: red 200, green 100, blue 50 give 12, 6, 3 and
    // so 12 * 256 + 6 * 16 + 3 = 3171.
    const uint32_t prefix = static_cast<uint32_t>(Red >> 4) << 8 | static_cast<uint32_t>(Green >> 4) << 4 | (Blue >> 4);
    int32_t n, level;
    if (memo && FPrefixNode[prefix] >= 0) {
        n = FPrefixNode[prefix];
        level = MemoLevel;
    } else {
        if (TreeRoot < 0) TreeRoot = NewNode(0);
        n = TreeRoot;
        level = 0;
    }
    for (;; ++level) {
        // Noted before the leaf test, so a node folded at exactly this level is memorised too; it
        // keeps its index and stays valid.
        if (memo && level == MemoLevel) FPrefixNode[prefix] = n;
        if (FLeaf[static_cast<size_t>(n)]) {
            TOctreeNode& node = FNodes[static_cast<size_t>(n)];
            ++node.HitCount;
            node.SumRed += Red;
            node.SumGreen += Green;
            node.SumBlue += Blue;
            FLastLeaf = n;
            return;
        }
        // Level 0 takes the top bit. For red 200, green 100, blue 50 the first three children are
        // 4 (bits 1, 0, 0), 6 (1, 1, 0) and 3 (0, 1, 1).
        int shift = 7 - level;
        int child = (((Red >> shift) & 1) << 2) | (((Green >> shift) & 1) << 1) | ((Blue >> shift) & 1);
        int32_t next = FLinks[static_cast<size_t>(n)].Children[child];
        if (next < 0) {
            next = NewNode(level + 1);  // may move the arena
            FLinks[static_cast<size_t>(n)].Children[child] = next;
        }
        n = next;
    }
}

bool TColorQuantizer::Collapse() {
    // The deepest level with inner nodes is folded first: an inner child would stand in a deeper
    // list, so all children of the node found are leaves and their sums can simply be added up.
    int32_t level = DepthBits - 1;
    while (level > 0 && ReducibleHeads[static_cast<size_t>(level)] < 0) --level;
    int32_t n = ReducibleHeads[static_cast<size_t>(level)];
    if (n < 0) return false;  // only a single leaf is left: nothing to fold
    TOctreeNode& node = FNodes[static_cast<size_t>(n)];
    ReducibleHeads[static_cast<size_t>(level)] = node.NextReducible;
    node.NextReducible = -1;
    int32_t children = 0;
    for (int32_t& c : FLinks[static_cast<size_t>(n)].Children) {
        if (c < 0) continue;
        const TOctreeNode& child = FNodes[static_cast<size_t>(c)];
        node.HitCount += child.HitCount;
        node.SumRed += child.SumRed;
        node.SumGreen += child.SumGreen;
        node.SumBlue += child.SumBlue;
        FreeNode(c);
        c = -1;
        ++children;
    }
    FLeaf[static_cast<size_t>(n)] = 1;
    // A node with one child leaves the total as it was, while one with three lowers it by two;
    // hence the loop in AddColor.
    LeafTotal = LeafTotal - children + 1;
    // No 24-bit colour has this value, so the next pixel takes the full walk. FLastLeaf may just
    // have been freed.
    FLastColor = 0xFFFFFFFFu;
    // Folding above the memo's level frees nodes the memo may point to.
    if (level < MemoLevel) FPrefixNode.fill(-1);
    return true;
}

void TColorQuantizer::AddColor(uint8_t Red, uint8_t Green, uint8_t Blue) {
    uint32_t color = static_cast<uint32_t>(Red) << 16 | static_cast<uint32_t>(Green) << 8 | Blue;
    if (color == FLastColor) {
        // Same colour as the last pixel and no fold since: the same leaf, and
        // the leaf count cannot have grown.
        TOctreeNode& leaf = FNodes[static_cast<size_t>(FLastLeaf)];
        ++leaf.HitCount;
        leaf.SumRed += Red;
        leaf.SumGreen += Green;
        leaf.SumBlue += Blue;
        return;
    }
    InsertColor(Red, Green, Blue);
    // Set before folding, because Collapse has to be able to invalidate it; the other way round, a
    // stale leaf would look current.
    FLastColor = color;
    while (LeafTotal > ColorLimit && Collapse()) {}
}

bool TColorQuantizer::Scan(TDIB& Reader) {
    vcl::TBitmap& bitmap = Reader.HostBitmap;
    // Rows are read as three bytes a pixel; any other layout would be read past its end.
    if (bitmap.PixelFormat() != vcl::pf24bit) RaiseGIFError(gifmsg::UnsupportedBitmap);
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* row = Reader.ScanLine(y);
        int32_t width = bitmap.Width();
        // The bytes of a pixel lie in the order blue, green, red.
        for (int32_t x = 0; x < width; ++x, row += 3) AddColor(row[2], row[1], row[0]);
    }
    return true;
}

void TColorQuantizer::CollectLeaves(int32_t Node, TRGBQuad* Quads, int32_t& Index) const {
    const TOctreeNode& node = FNodes[static_cast<size_t>(Node)];
    if (FLeaf[static_cast<size_t>(Node)]) {
        // Index goes on counting past 256 without writing, which keeps the array in bounds;
        // FillQuads cuts the count back. The averages are rounded down: reds 10 and 11 give 21 / 2
        // = 10.
        if (Index < 256 && node.HitCount > 0) {
            TRGBQuad& q = Quads[Index];
            q.rgbBlue = static_cast<uint8_t>(node.SumBlue / node.HitCount);
            q.rgbGreen = static_cast<uint8_t>(node.SumGreen / node.HitCount);
            q.rgbRed = static_cast<uint8_t>(node.SumRed / node.HitCount);
            q.rgbReserved = 0;
        }
        ++Index;
        return;
    }
    for (int32_t c : FLinks[static_cast<size_t>(Node)].Children)
        if (c >= 0) CollectLeaves(c, Quads, Index);
}

int32_t TColorQuantizer::FillQuads(TRGBQuad* Quads) {
    int32_t index = 0;
    if (TreeRoot >= 0) CollectLeaves(TreeRoot, Quads, index);
    return std::min(index, 256);
}

vcl::HPALETTE MakeQuantizedPalette(TDIB& Reader, int32_t Colors, int32_t DepthBits, bool WithSystemColors) {
    // The entry arrays hold 256: a larger count would run past them.
    Colors = std::clamp(Colors, 1, 256);
    std::array<vcl::TPaletteEntry, 256> entries{};
    std::array<TRGBQuad, 256> quads{};
    int32_t count = Colors;
    int32_t first = 0;
    if (WithSystemColors) {
        std::array<vcl::TPaletteEntry, 20> system{};
        vcl::GetPaletteEntries(vcl::GetStockDefaultPalette(), 0, 20, system.data());
        for (int i = 0; i < 10; ++i) {
            entries[static_cast<size_t>(i)] = system[static_cast<size_t>(i)];
            entries[static_cast<size_t>(246 + i)] = system[static_cast<size_t>(10 + i)];
        }
        // The system colours take entries 0 to 9 and 246 to 255, leaving 236 from entry 10 on for
        // the image, whatever count the caller asked for.
        Colors = 236;
        first = 10;
        count = 256;
    }
    {
        TColorQuantizer quantizer(Colors, DepthBits);
        quantizer.Scan(Reader);
        quantizer.FillQuads(quads.data());
    }
    // Copies all entries asked for, even if the image gave fewer leaves; the rest stay black from
    // the zeroed array.
    for (int32_t i = 0; i < Colors; ++i) {
        const TRGBQuad& q = quads[static_cast<size_t>(i)];
        entries[static_cast<size_t>(first + i)] = {q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
    }
    return vcl::CreatePalette(entries.data(), count);
}

vcl::HPALETTE MakeQuantizedSystemPalette(vcl::TBitmap& Bitmap, int32_t Colors, int32_t DepthBits,
                                         bool WithSystemColors) {
    // Asks for 24 bits per pixel, the one format Scan accepts.
    TDIBReader reader(Bitmap, vcl::pf24bit);
    return MakeQuantizedPalette(reader, Colors, DepthBits, WithSystemColors);
}
