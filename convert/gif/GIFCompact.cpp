// Colour-table compaction: entries sorted by how often pixels use them, the
// pixels renumbered, entries no pixel uses dropped.
#include <cstring>
#include <utility>
#include <vector>

#include "GIFColorMap.h"
#include "GIFFrame.h"

// Partitions around the middle entry's count, recurses into the left part and loops on the right.
// Counts 1, 5, 3 take pivot 5 and become 5, 1, 3; the right part then gives 5, 3, 1. Both scans
// stop at counts equal to the pivot and swap them, so ties can change places. R must not be below
// L, or the pivot is read from outside the range.
void SortByUseCount(TUsageHistogram& Histogram, int32_t L, int32_t R) {
    for (;;) {
        int32_t i = L, j = R;
        const int32_t pivot = Histogram[(static_cast<uint32_t>(L) + static_cast<uint32_t>(R)) >> 1].Count;
        do {
            while (Histogram[static_cast<size_t>(i)].Count > pivot) ++i;
            while (Histogram[static_cast<size_t>(j)].Count < pivot) --j;
            // Stepping both ends after a swap, even when i equals j, guarantees progress;
            // otherwise equal counts would loop forever.
            if (i <= j) {
                std::swap(Histogram[static_cast<size_t>(i)], Histogram[static_cast<size_t>(j)]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (L < j) SortByUseCount(Histogram, L, j);
        L = i;
        if (i >= R) return;
    }
}

bool TGIFColorMap::SortAndTrim() {
    // This also keeps the sort below from being called with R = -1 on an empty table.
    if (EntryCount <= 1) return false;
    if (!ServedFramesDecoded()) return false;
    SortedFlag = true;
    TUsageHistogram histogram{};
    // Each Index starts as the entry's own position, so after the sort histogram[p].Index tells
    // which old entry now belongs at p.
    CountUse(histogram);
    SortByUseCount(histogram, 0, EntryCount - 1);
    bool moved = false;
    for (int32_t p = 0; p < EntryCount && !moved; ++p) moved = histogram[static_cast<size_t>(p)].Index != p;
    if (!moved) return true;
    // A pixel beyond the table has no new place and keeps its value.
    TColorIndexMap map;
    // The identity comes first; the loop below then inverts the sorted order. Counts 1, 5, 3 sort
    // to old indices 1, 2, 0, so map sends 0 to 2, 1 to 0 and 2 to 1.
    for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>(i);
    for (int32_t p = 0; p < EntryCount; ++p)
        map[static_cast<size_t>(histogram[static_cast<size_t>(p)].Index)] = static_cast<uint8_t>(p);
    RemapPixels(map);
    // Entries are moved in place, so they are read from a copy; otherwise one could be overwritten
    // before it has been moved.
    const std::vector<uint8_t> old(Triplets.begin(), Triplets.begin() + static_cast<long>(EntryCount) * 3);
    for (int32_t o = 0; o < EntryCount; ++o)
        std::memcpy(&Triplets[static_cast<size_t>(map[static_cast<size_t>(o)]) * 3], &old[static_cast<size_t>(o) * 3],
                    3);
    int32_t used = EntryCount;
    // Counts only fall from here on, so the first zero ends the used entries: counts 4, 2, 0, 0
    // leave 2.
    for (int32_t p = 0; p < EntryCount; ++p)
        if (histogram[static_cast<size_t>(p)].Count == 0) {
            used = p;
            break;
        }
    EntryCount = used;
    TableChanged();
    return true;
}

namespace {

// Entries start at (0, own position); values past the table count for nothing.
void StartHistogram(TUsageHistogram& Histogram) {
    for (size_t i = 0; i < Histogram.size(); ++i) Histogram[i] = {0, static_cast<int32_t>(i)};
}

// Counts add to what is already there, which lets the global table sum several frames in one
// histogram.
void CountFrame(TUsageHistogram& Histogram, int32_t EntryCount, const TGIFSubImage& Frame) {
    if (!Frame.Pixels) return;
    const uint8_t* p = Frame.Pixels.get();
    for (int32_t i = 0; i < Frame.PixelsSize; ++i)
        if (p[i] < EntryCount) ++Histogram[p[i]].Count;
}

void RemapFrame(const TColorIndexMap& Map, TGIFSubImage& Frame) {
    if (Frame.Pixels) {
        uint8_t* p = Frame.Pixels.get();
        for (int32_t i = 0; i < Frame.PixelsSize; ++i) p[i] = Map[p[i]];
    }
    // Stored as it is: the setter turns an index past the table into 0, the
    // most used colour once sorted, while an index past the table is what
    // gifsicle gives a table that is full (two colours and a transparent
    // one under code size 2). It keeps its value, as its pixels do.
    if (Frame.Transparent && Frame.ControlExtension)
        Frame.ControlExtension->ControlBlock[4] = Map[Frame.ControlExtension->GetTransparentIndex()];
}

TGIFImage* ImageOf(const TGIFGlobalColorMap& Map) { return Map.OwnerHeader ? Map.OwnerHeader->OwnerImage : nullptr; }

// The frames without entries of their own, in list order.
template <class F>
void ForServedFrames(const TGIFGlobalColorMap& Map, F&& Each) {
    TGIFImage* image = ImageOf(Map);
    if (!image) return;
    for (int i = 0; i < image->Frames->ItemCount(); ++i) {
        TGIFSubImage* frame = image->Frames->Frame(i);
        // Compares addresses, not colours: a frame using a different table with equal entries is
        // not served by this one.
        if (frame->ActiveColorMap() == &Map) Each(*frame);
    }
}

bool Decoded(const TGIFSubImage& Frame) { return !Frame.HasRawImageData; }

}  // namespace

void TGIFGlobalColorMap::CountUse(TUsageHistogram& Histogram) {
    StartHistogram(Histogram);
    ForServedFrames(*this, [&](TGIFSubImage& f) { CountFrame(Histogram, EntryCount, f); });
}

void TGIFGlobalColorMap::RemapPixels(const TColorIndexMap& Map) {
    ForServedFrames(*this, [&](TGIFSubImage& f) { RemapFrame(Map, f); });
}

bool TGIFGlobalColorMap::Compact() {
    TGIFImage* image = ImageOf(*this);
    // With no frames every count would be 0 and nothing would justify an order, so the table is
    // left as it is.
    if (!image || image->Frames->ItemCount() == 0) return false;
    return SortAndTrim();
}

bool TGIFGlobalColorMap::ServedFramesDecoded() const {
    bool decoded = true;
    // One undecoded frame is enough to block the sort, since its indices would still refer to the
    // old order.
    ForServedFrames(*this, [&](TGIFSubImage& f) { decoded = decoded && Decoded(f); });
    return decoded;
}

void TGIFLocalColorMap::CountUse(TUsageHistogram& Histogram) {
    StartHistogram(Histogram);
    if (OwnerFrame) CountFrame(Histogram, EntryCount, *OwnerFrame);
}

void TGIFLocalColorMap::RemapPixels(const TColorIndexMap& Map) {
    if (OwnerFrame) RemapFrame(Map, *OwnerFrame);
}

bool TGIFLocalColorMap::Compact() { return SortAndTrim(); }

// Without an owner frame no pixels are waiting to be decoded, so the answer is true.
bool TGIFLocalColorMap::ServedFramesDecoded() const { return !OwnerFrame || Decoded(*OwnerFrame); }
