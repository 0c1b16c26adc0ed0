/*
 * Holds up to 256 colours as packed red, green, blue bytes, fills them from a stream, a palette, a
 * bitmap or another map, and gives them back as lookups, a stream table or a display palette.
 * Loaders empty the table with Reset, make room with Reserve and set EntryCount once the bytes are
 * in place. Entries from EntryCount up to EntryCapacity are spare room and hold no colours. Edits
 * such as AppendColor and RemoveColor end in TableChanged, through which the global form clears
 * the image's palette and the local form that of its frame.
 */
#include "GIFColorMap.h"

#include <algorithm>
#include <cstring>

#include "GIFBlocks.h"
#include "GIFFrame.h"
#include "GIFBase.h"

// Clearing alone would keep the memory, so shrink_to_fit asks for its release. No change notice is
// sent from here; the destructors, for example, send it themselves afterwards.
void TGIFColorMap::Reset() {
    Triplets.clear();
    Triplets.shrink_to_fit();
    EntryCount = 0;
    EntryCapacity = 0;
    SortedFlag = false;
}

// Capacity is 16 at first, then a multiple of 32 up to 256: 17 entries give 32, 33 give 64. It
// never shrinks here, and the entries already present keep their values.
void TGIFColorMap::Reserve(int32_t Needed) {
    if (Needed < EntryCapacity) return;
    int32_t cap = Needed <= 16 ? 16 : ((Needed + 31) / 32) * 32;
    cap = std::min(cap, 256);
    EntryCapacity = cap;
    Triplets.resize(static_cast<size_t>(cap) * 3);
}

int32_t TGIFColorMap::AppendColor(vcl::TColor Color) {
    if (EntryCount >= 256) RaiseGIFError(gifmsg::TooManyColors);
    if (EntryCount >= EntryCapacity) Reserve(EntryCount + 1);
    TGIFTriplet t = ColorToTriplet(Color);
    // Taken only after Reserve, which may move the array and leave an earlier pointer dangling.
    uint8_t* p = &Triplets[static_cast<size_t>(EntryCount) * 3];
    p[0] = t.Red;
    p[1] = t.Green;
    p[2] = t.Blue;
    int32_t index = EntryCount++;
    SortedFlag = false;
    TableChanged();
    return index;
}

int32_t TGIFColorMap::AddColorOnce(vcl::TColor Color) {
    int32_t index = FindColor(Color);
    return index >= 0 ? index : AppendColor(Color);
}

// Only an exact match of all three components counts; -1 means none. With equal colours at 2 and
// 7, a sorted table answers 2 and an unsorted one 7.
int32_t TGIFColorMap::FindColor(vcl::TColor Color) const {
    TGIFTriplet t = ColorToTriplet(Color);
    auto match = [&](int32_t i) {
        const uint8_t* p = &Triplets[static_cast<size_t>(i) * 3];
        return p[0] == t.Red && p[1] == t.Green && p[2] == t.Blue;
    };
    // A sorted table has its most important entry first; otherwise the latest entry wins.
    if (SortedFlag) {
        for (int32_t i = 0; i < EntryCount; ++i)
            if (match(i)) return i;
    } else {
        for (int32_t i = EntryCount - 1; i >= 0; --i)
            if (match(i)) return i;
    }
    return -1;
}

void TGIFColorMap::RemoveColor(int32_t Index) {
    if (Index < 0 || Index >= EntryCount) RaiseGIFError(gifmsg::BadColorIndex);
    --EntryCount;
    // With 5 entries and Index 1, the count is now 4 and entries 2 to 4, 9 bytes, slide down to 1
    // to 3. Removing the last entry moves nothing. Pixels are not renumbered here, so indices
    // above Index now mean a different colour.
    if (Index < EntryCount) {
        uint8_t* base = Triplets.data();
        std::memmove(base + static_cast<size_t>(Index) * 3, base + static_cast<size_t>(Index + 1) * 3,
                     static_cast<size_t>(EntryCount - Index) * 3);
    }
    SortedFlag = false;
    TableChanged();
}

vcl::TColor TGIFColorMap::ColorAt(int32_t Index) {
    if (Index < 0 || Index >= EntryCount) {
        // A bad index is reported first and then answered with entry 0, so drawing can go on. Only
        // an empty table, which has no entry 0, raises an error.
        Notice(GIFWarning, gifmsg::BadColorIndex);
        if (EntryCount == 0) RaiseGIFError(gifmsg::EmptyColorMap);
        Index = 0;
    }
    const uint8_t* p = &Triplets[static_cast<size_t>(Index) * 3];
    return TripletToColor({p[0], p[1], p[2]});
}

void TGIFColorMap::WriteTable(vcl::TStream& Stream) const {
    // An empty table writes no bytes at all, not even the black filling.
    if (EntryCount == 0) return;
    WriteExact(Stream, Triplets.data(), static_cast<int64_t>(EntryCount) * 3);
    // The table's size field can only say powers of two, so the rest is filled with black.
    static const uint8_t zero[3] = {0, 0, 0};
    for (int32_t i = EntryCount; i < (1 << BitDepth()); ++i) WriteExact(Stream, zero, 3);
}

void TGIFColorMap::ReadTable(vcl::TStream& Stream, int32_t Count) {
    Reset();
    Count = std::clamp(Count, 0, 256);
    Reserve(Count);
    try {
        ReadExact(Stream, Triplets.data(), static_cast<int64_t>(Count) * 3);
    } catch (...) {
        // A short read may have filled part of the array; the caller gets the error and an empty
        // table, not half of one.
        Reset();
        throw;
    }
    EntryCount = Count;
}

void TGIFColorMap::LoadFromPalette(vcl::HPALETTE Palette) {
    Reset();
    vcl::TPaletteEntry entries[256];
    int n = vcl::GetPaletteEntries(Palette, 0, 256, entries);
    if (n <= 0) return;
    Reserve(n);
    for (int i = 0; i < n; ++i) {
        Triplets[static_cast<size_t>(i) * 3] = entries[i].peRed;
        Triplets[static_cast<size_t>(i) * 3 + 1] = entries[i].peGreen;
        Triplets[static_cast<size_t>(i) * 3 + 2] = entries[i].peBlue;
    }
    EntryCount = n;
    TableChanged();
}

void TGIFColorMap::LoadFromQuads(const uint8_t* Quads, int32_t Count) {
    Reset();
    if (Count <= 0 || !Quads) return;
    Count = std::min(Count, 256);
    Reserve(Count);
    for (int32_t i = 0; i < Count; ++i) {
        const uint8_t* q = Quads + static_cast<size_t>(i) * 4;
        Triplets[static_cast<size_t>(i) * 3] = q[2];
        Triplets[static_cast<size_t>(i) * 3 + 1] = q[1];
        Triplets[static_cast<size_t>(i) * 3 + 2] = q[0];
    }
    EntryCount = Count;
    TableChanged();
}

void TGIFColorMap::LoadFromDIBColors(const vcl::TBitmap& Bitmap) {
    Reset();
    std::vector<uint8_t> quads(256 * 4);
    int32_t n = 0;
    if (vcl::BitsPerPixel(Bitmap.PixelFormat()) <= 8) {
        for (const vcl::TPaletteEntry& e : Bitmap.Colors()) {
            if (n == 256) break;
            uint8_t* q = &quads[static_cast<size_t>(n) * 4];
            q[0] = e.peBlue;
            q[1] = e.peGreen;
            q[2] = e.peRed;
            q[3] = 0;
            ++n;
        }
    }
    LoadFromQuads(quads.data(), n);
    // LoadFromQuads returns before its own notice when there are no quads, as for a bitmap of more
    // than 8 bits, so the emptied table is announced here.
    TableChanged();
}

vcl::HPALETTE TGIFColorMap::MakePalette() const {
    if (EntryCount == 0) return nullptr;
    vcl::TLogPalette lp;
    lp.palVersion = 0x300;
    lp.palPalEntry.resize(static_cast<size_t>(EntryCount));
    for (int32_t i = 0; i < EntryCount; ++i) {
        const uint8_t* p = &Triplets[static_cast<size_t>(i) * 3];
        // Every entry keeps a slot of its own instead of merging with an equal system colour.
        lp.palPalEntry[static_cast<size_t>(i)] = {p[0], p[1], p[2], vcl::PC_NOCOLLAPSE};
    }
    return vcl::CreatePalette(lp);
}

void TGIFColorMap::Assign(vcl::TPersistent* Source) {
    if (auto* src = dynamic_cast<TGIFColorMap*>(Source)) {
        // Assigning a map to itself must stop here, because Reset would wipe the source before it
        // is copied.
        if (src == this) return;
        Reset();
        EntryCapacity = src->EntryCapacity;
        EntryCount = src->EntryCount;
        SortedFlag = src->SortedFlag;
        // The spare room is copied in size only and zeroed; just the source's live entries follow.
        Triplets.assign(static_cast<size_t>(EntryCapacity) * 3, 0);
        std::copy_n(src->Triplets.begin(), static_cast<size_t>(EntryCount) * 3, Triplets.begin());
        TableChanged();
        return;
    }
    vcl::TPersistent::Assign(Source);
}

// ---- The two owners' forms. A destructor runs the change notice itself:
// from the base's destructor the owner's form would no longer be reached.

TGIFGlobalColorMap::~TGIFGlobalColorMap() {
    Reset();
    TableChanged();
}

void TGIFGlobalColorMap::Notice(uint8_t Severity, const std::string& Message) {
    // A map without a header, or whose header has no image, has nobody to tell, and the message is
    // dropped.
    if (OwnerHeader && OwnerHeader->OwnerImage) OwnerHeader->OwnerImage->Notice(this, Severity, Message);
}

void TGIFGlobalColorMap::TableChanged() {
    if (OwnerHeader && OwnerHeader->OwnerImage) OwnerHeader->OwnerImage->SetPalette(nullptr);
}

TGIFLocalColorMap::~TGIFLocalColorMap() {
    Reset();
    TableChanged();
}

void TGIFLocalColorMap::Notice(uint8_t Severity, const std::string& Message) {
    if (OwnerFrame && OwnerFrame->OwnerImage) OwnerFrame->OwnerImage->Notice(this, Severity, Message);
}

void TGIFLocalColorMap::TableChanged() {
    if (OwnerFrame) OwnerFrame->SetFramePalette(nullptr);
}
