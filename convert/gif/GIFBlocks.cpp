/*
 * Reads and writes the header, frame list and trailer of a GIF stream, and gives lists the
 * ownership of their items. On load the frame list looks at one byte to tell a frame from the end,
 * then steps back so that the block's own reader sees that byte again. The load budgets are
 * counters in the image, cleared when the frame list starts to read. On save the header looks
 * through the frames before it writes, because the size of the global table depends on them.
 */
#include "GIFBlocks.h"

#include <algorithm>

#include "GIFFrame.h"
#include "GIFBase.h"
#include "win32/MulDiv.h"

// ---- TGIFItem

void TGIFItem::Notice(uint8_t Severity, const std::string& Message) {
    // Without an owning image the notice is dropped.
    if (OwnerImage) OwnerImage->Notice(this, Severity, Message);
}

void TGIFItem::SaveToFile(const std::string& FileName) {
    vcl::TFileStream f(FileName, vcl::fmCreate);
    SaveToStream(f);
}

void TGIFItem::LoadFromFile(const std::string& FileName) {
    vcl::TFileStream f(FileName, vcl::fmOpenRead);
    LoadFromStream(f);
}

// ---- TGIFList

TGIFList::~TGIFList() { FreeAll(); }

TGIFItem* TGIFList::ItemAt(int Index) const {
    if (Index < 0 || Index >= ItemCount()) throw vcl::EListError(vcl::Format(vcl::msg::ListIndexError, Index));
    return ItemList[static_cast<size_t>(Index)];
}

int TGIFList::AddItem(TGIFItem* Item) {
    // Item must not be null and must be in no other list, since each list deletes what it holds.
    ItemList.push_back(Item);
    Item->OwnerList = this;
    return ItemCount() - 1;
}

void TGIFList::FreeItem(int Index) {
    TGIFItem* item = ItemAt(Index);
    // The item leaves the vector and loses its OwnerList before the delete, and FFreeing names it
    // meanwhile. An Unlink called while it is destroyed then finds nothing to do, and the vector
    // is not changed twice.
    ItemList.erase(ItemList.begin() + Index);
    item->OwnerList = nullptr;
    FFreeing = item;
    delete item;
    FFreeing = nullptr;
}

// From the back, so that a list of many items is freed in linear time: the
// items do not depend on each other's order of destruction.
void TGIFList::FreeAll() {
    while (!ItemList.empty()) FreeItem(ItemCount() - 1);
}

void TGIFList::Unlink(TGIFItem* Item) {
    // The item being freed by the list has already left it.
    if (Item == FFreeing || !Holds(Item)) return;
    auto it = std::find(ItemList.begin(), ItemList.end(), Item);
    if (it != ItemList.end()) ItemList.erase(it);
    Item->OwnerList = nullptr;
}

void TGIFList::Notice(uint8_t Severity, const std::string& Message) {
    if (OwnerImage) OwnerImage->Notice(this, Severity, Message);
}

void TGIFList::SaveToStream(vcl::TStream& Stream) {
    for (TGIFItem* item : ItemList) item->SaveToStream(Stream);
}

// ---- Load bounds

void ChargeRead(TGIFImage* Image, int64_t Count) {
    if (!Image) return;
    // The charge is added before the test: a total of exactly 262,144 passes, one more raises.
    Image->ReadCharge += Count;
    if (Image->ReadCharge > MaxItemsPerLoad) RaiseGIFError(gifmsg::InvalidData);
}

void ChargePixels(TGIFImage* Image, int64_t Count) {
    if (!Image) return;
    // Sixteen charges of 4096 x 4096 come to exactly the limit of 268,435,456 and pass; a
    // seventeenth raises.
    Image->ReadPixels += Count;
    if (Image->ReadPixels > MaxPixelsPerLoad) RaiseGIFError(gifmsg::InvalidData);
}

uint8_t StreamPercent(int64_t Done, int64_t Total) {
    if (Total <= 0) return 0;
    // Keeps the result within 0 to 100, so that it fits the byte even when the position lies past
    // Total.
    Done = std::clamp<int64_t>(Done, 0, Total);
    // Half of Total is added to round to the nearest percent: 1 of 8 gives (100 + 4) / 8 = 13.
    return static_cast<uint8_t>((Done * 100 + Total / 2) / Total);
}

// ---- TGIFHeader

TGIFHeader::TGIFHeader(TGIFImage* Image) : TGIFItem(Image), GlobalMap(new TGIFGlobalColorMap(this)) { Reset(); }

TGIFHeader::~TGIFHeader() { delete GlobalMap; }

void TGIFHeader::Reset() {
    GlobalMap->Reset();
    ScreenDescriptor.fill(0);
}

void TGIFHeader::Assign(vcl::TPersistent* Source) {
    if (auto* h = dynamic_cast<TGIFHeader*>(Source)) {
        if (h == this) return;
        GlobalMap->Assign(h->GlobalMap);
        ScreenDescriptor = h->ScreenDescriptor;
        return;
    }
    // A colour map alone also clears the screen size, background index and aspect ratio, as Reset
    // runs first.
    if (auto* map = dynamic_cast<TGIFColorMap*>(Source)) {
        Reset();
        GlobalMap->Assign(map);
        return;
    }
    vcl::TPersistent::Assign(Source);
}

void TGIFHeader::PreparePacked() {
    int32_t b = OwnerImage ? OwnerImage->BitDepth() : BitDepth();
    int32_t r = OwnerImage ? OwnerImage->ColorResolution() : ColorResolution();
    uint8_t packed = 0;
    // The low three bits hold the depth less one. A sorted table of depth 8 with a colour
    // resolution of 7 gives 0x80 | 0x08 | 7 | 0x70 = 0xFF.
    if (GlobalMap->EntryCount > 0) {
        packed = 0x80;
        if (GlobalMap->SortedFlag) packed |= 0x08;
        packed |= static_cast<uint8_t>((BitDepth() - 1) & 7);
    } else {
        // No table follows; the size field still tells the depth of the frames' tables.
        packed = static_cast<uint8_t>((b - 1) & 7);
    }
    packed |= static_cast<uint8_t>((r * 16) & 0x70);
    ScreenDescriptor[4] = packed;
}

TGIFVersion TGIFHeader::VersionNeeded() const {
    return (GlobalMap->SortedFlag || AspectRatio() != 0) ? ver89a : ver87a;
}

vcl::TColor TGIFHeader::BackgroundColor() { return GlobalMap->ColorAt(BackgroundIndex()); }

void TGIFHeader::SaveToStream(vcl::TStream& Stream) {
    TGIFVersion version = OwnerImage ? OwnerImage->VersionNeeded() : verUnknown;
    // Raised before the first byte goes out, so a refused save writes nothing.
    if (version == verUnknown) RaiseGIFError(gifmsg::BadVersion);
    // The sort flag and the aspect ratio exist only from 89a on: a header that
    // uses them must not be labelled 87a, whatever the frames need.
    version = std::max(version, VersionNeeded());
    // Must run before the tests of bit 0x80 below, which read the packed byte it stores.
    PreparePacked();
    static const char sig87[] = "GIF87a";
    static const char sig89[] = "GIF89a";
    Stream.Write(version == ver89a ? sig89 : sig87, 6);
    // The frames on the global table may hold values past it (see WrittenTableBits).
    int32_t tableBits = GlobalMap->BitDepth();
    if (OwnerImage && (Packed() & 0x80))
        for (int i = 0; i < OwnerImage->Frames->ItemCount(); ++i) {
            const TGIFSubImage* frame = OwnerImage->Frames->Frame(i);
            if (frame->ActiveColorMap() == GlobalMap)
                tableBits = std::max(tableBits, WrittenTableBits(*GlobalMap, frame));
        }
    // The size field must agree with the table written after it, or a reader would lose its place:
    // 5 bits are stored as 4, which LoadFromStream turns into 2 << 4 = 32 entries.
    if (Packed() & 0x80) ScreenDescriptor[4] = static_cast<uint8_t>((Packed() & ~7) | ((tableBits - 1) & 7));
    Stream.Write(ScreenDescriptor.data(), 7);
    if (Packed() & 0x80) WriteTableFilledTo(Stream, *GlobalMap, tableBits);
}

static bool IsGIFSignature(const uint8_t* b) {
    // Only three letters are compared, in upper or lower case; the version digits are not
    // examined.
    return vcl::UpperCase(std::string(reinterpret_cast<const char*>(b), 3)) == "GIF";
}

void TGIFHeader::LoadFromStream(vcl::TStream& Stream) {
    // The header may begin anywhere in the stream, so the second attempt counts from here and not
    // from position 0.
    int64_t start = Stream.Position();
    uint8_t sig[6];
    ReadExact(Stream, sig, 6);
    if (!IsGIFSignature(sig)) {
        // A GIF behind a four-byte prefix is accepted as well.
        Stream.SetPosition(start + 4);
        ReadExact(Stream, sig, 6);
        if (!IsGIFSignature(sig)) RaiseGIFError(gifmsg::BadSignature);
    }
    ReadExact(Stream, ScreenDescriptor.data(), 7);
    if (Packed() & 0x80) {
        // The three bits give 2 entries for 0 and up to 256 for 7.
        int32_t count = 2 << (Packed() & 7);
        if (count < 2 || count > 256) RaiseGIFError(gifmsg::ScreenBadColorSize);
        GlobalMap->ReadTable(Stream, count);
    } else {
        // Clears the colours a previous load may have left.
        GlobalMap->Reset();
    }
}

// ---- TGIFTrailer

void TGIFTrailer::SaveToStream(vcl::TStream& Stream) { WriteByte(Stream, ';'); }

void TGIFTrailer::LoadFromStream(vcl::TStream& Stream) {
    uint8_t b = 0;
    // A stream that ends without a trailer passes silently; a wrong byte is consumed and only
    // warned about.
    if (TryReadByte(Stream, b) && b != ';') Notice(GIFWarning, gifmsg::BadTrailer);
}

// ---- TGIFImageList

TGIFSubImage* TGIFImageList::Frame(int Index) const { return static_cast<TGIFSubImage*>(ItemAt(Index)); }

void TGIFImageList::SaveToStream(vcl::TStream& Stream) {
    int count = ItemCount();
    for (int i = 0; i < count; ++i) {
        Frame(i)->SaveToStream(Stream);
        // Told after the frame is written: the second of four reports 50 percent.
        if (OwnerImage)
            OwnerImage->Progress(this, psRunning, static_cast<uint8_t>(MulDiv(i + 1, 100, count)), false,
                                 vcl::Rect(0, 0, 0, 0), gifmsg::ProgressSaving);
    }
}

// Reads the next block's first byte, skipping the zero bytes some writers put between blocks.
static bool NextBlockByte(vcl::TStream& Stream, uint8_t& B) {
    while (TryReadByte(Stream, B))
        if (B != 0) return true;
    return false;
}

void TGIFImageList::LoadFromStream(vcl::TStream& Stream, vcl::TPersistent* Parent) {
    auto* image = dynamic_cast<TGIFImage*>(Parent);
    if (!image) RaiseGIFError(gifmsg::UnsupportedClass);
    // The budgets hold for one load, so an image read again starts from zero.
    image->ReadCharge = 0;
    image->ReadPixels = 0;
    uint8_t b = 0;
    if (!NextBlockByte(Stream, b)) return;
    while (b != ';') {
        // An extension ('!') opens a frame just as an image descriptor (',') does, so both go to
        // the frame's reader.
        if (b != '!' && b != ',') {
            Notice(GIFWarning, gifmsg::BadBlock);
            // The unknown byte is put back for whoever reads next, and the frames read so far are
            // kept.
            StepStream(Stream, -1);
            return;
        }
        StepStream(Stream, -1);
        // Both limits are tested before the frame is created, so a refusal leaves nothing to free.
        if (ItemCount() >= MaxFrames) RaiseGIFError(gifmsg::InvalidData);
        ChargeRead(image, 1);
        auto* frame = new TGIFSubImage(image);
        try {
            frame->LoadFromStream(Stream);
        } catch (...) {
            // No list owns the frame until AddItem, so a failed read must free it here; earlier
            // frames stay in the list.
            delete frame;
            throw;
        }
        AddItem(frame);
        image->Progress(this, psRunning, StreamPercent(Stream.Position(), Stream.Size()), RenderFramesOnLoad,
                        vcl::Rect(0, 0, 0, 0), gifmsg::ProgressLoading);
        // Data that ends without ';' ends the list normally, with no notice.
        if (!NextBlockByte(Stream, b)) return;
    }
    // Puts the ';' back, so that the trailer can read it as its own byte.
    StepStream(Stream, -1);
}
