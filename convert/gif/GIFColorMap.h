// GIF colour tables in memory: the global table of the header and the local
// table of a frame.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "GIFBase.h"
#include "vcl/Classes.h"
#include "vcl/Graphics.h"

class TGIFHeader;
class TGIFSubImage;

// How often each entry of a table is used, and where it stood before sorting.
struct TUsageCount {
    int32_t Count = 0;
    int32_t Index = 0;
};
using TUsageHistogram = std::array<TUsageCount, 256>;
// Former index to new index.
using TColorIndexMap = std::array<uint8_t, 256>;

// Sorts entries L..R by count, highest first. Ties end where this quicksort
// leaves them; the written order of a compacted table depends on it, so no
// other sort may stand in for it.
void SortByUseCount(TUsageHistogram& Histogram, int32_t L, int32_t R);

// Never made itself: only the global and the local forms exist, which differ
// in whom they tell about notices and changes.
class TGIFColorMap : public vcl::TPersistent {
public:
    TGIFColorMap() = default;
    ~TGIFColorMap() override = default;
    TGIFColorMap(const TGIFColorMap&) = delete;
    TGIFColorMap& operator=(const TGIFColorMap&) = delete;

    // Entry i is bytes 3i..3i+2, red, green, blue: the order of a GIF colour table.
    std::vector<uint8_t> Triplets;
    int32_t EntryCount = 0;
    int32_t EntryCapacity = 0;
    // Set only by the optimiser's sort; every change of the entries clears it.
    bool SortedFlag = false;

    void Assign(vcl::TPersistent* Source) override;
    virtual void Notice(uint8_t Severity, const std::string& Message) = 0;
    // Compaction. CountUse fills entries 0..EntryCount-1 from the pixels the
    // table serves; RemapPixels renumbers those pixels and their frames'
    // transparent indices; Compact sorts and trims when there is anything to serve.
    virtual void CountUse(TUsageHistogram& Histogram) = 0;
    virtual void RemapPixels(const TColorIndexMap& Map) = 0;
    virtual bool Compact() = 0;
    // The change notice: drops the display palette cached from the entries.
    virtual void TableChanged() = 0;
    // Sorts the entries by use, most used first, renumbers the pixels and
    // drops the entries no pixel uses; marks the table sorted. False, and no
    // change, for fewer than 2 entries or while a frame it serves holds image
    // data that was read but not decoded (its indices cannot be renumbered).
    bool SortAndTrim();

    void Reset();
    void Reserve(int32_t Needed);
    int32_t AppendColor(vcl::TColor Color);
    int32_t AddColorOnce(vcl::TColor Color);
    int32_t FindColor(vcl::TColor Color) const;
    void RemoveColor(int32_t Index);
    vcl::TColor ColorAt(int32_t Index);
    int32_t BitDepth() const { return BitsForColors(EntryCount); }

    void WriteTable(vcl::TStream& Stream) const;
    void ReadTable(vcl::TStream& Stream, int32_t Count);

    void LoadFromPalette(vcl::HPALETTE Palette);
    // Count quads in the blue, green, red, reserved order of a bitmap colour table.
    void LoadFromQuads(const uint8_t* Quads, int32_t Count);
    // The colour table of an indexed bitmap; a bitmap of more than 8 bits has none.
    void LoadFromDIBColors(const vcl::TBitmap& Bitmap);
    // The caller owns the palette; an empty table gives none.
    vcl::HPALETTE MakePalette() const;

    const char* ClassName() const override { return "TGIFColorMap"; }

protected:
    // Whether every frame the table serves has its pixels to renumber.
    virtual bool ServedFramesDecoded() const = 0;
};

struct TGIFTriplet {
    uint8_t Red = 0, Green = 0, Blue = 0;
};
// The top byte (system colour codes) is ignored, not translated.
inline TGIFTriplet ColorToTriplet(vcl::TColor Color) {
    return {vcl::GetRValue(Color), vcl::GetGValue(Color), vcl::GetBValue(Color)};
}
inline vcl::TColor TripletToColor(const TGIFTriplet& T) { return vcl::RGB(T.Red, T.Green, T.Blue); }

class TGIFGlobalColorMap : public TGIFColorMap {
public:
    explicit TGIFGlobalColorMap(TGIFHeader* Header) : OwnerHeader(Header) {}
    ~TGIFGlobalColorMap() override;
    TGIFHeader* const OwnerHeader;
    void Notice(uint8_t Severity, const std::string& Message) override;
    void CountUse(TUsageHistogram& Histogram) override;
    void RemapPixels(const TColorIndexMap& Map) override;
    bool Compact() override;
    void TableChanged() override;
    const char* ClassName() const override { return "TGIFGlobalColorMap"; }

protected:
    bool ServedFramesDecoded() const override;
};

class TGIFLocalColorMap : public TGIFColorMap {
public:
    explicit TGIFLocalColorMap(TGIFSubImage* Frame) : OwnerFrame(Frame) {}
    ~TGIFLocalColorMap() override;
    TGIFSubImage* const OwnerFrame;
    void Notice(uint8_t Severity, const std::string& Message) override;
    void CountUse(TUsageHistogram& Histogram) override;
    void RemapPixels(const TColorIndexMap& Map) override;
    bool Compact() override;
    void TableChanged() override;
    const char* ClassName() const override { return "TGIFLocalColorMap"; }

protected:
    bool ServedFramesDecoded() const override;
};
