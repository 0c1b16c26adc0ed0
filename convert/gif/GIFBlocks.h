// The block model of a GIF stream: items that know their image, lists that
// own their items, the header with the logical screen, the trailer, and the
// frame list with the block loop of the reader.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "GIFBase.h"
#include "GIFColorMap.h"
#include "vcl/Classes.h"

class TGIFImage;
class TGIFSubImage;
class TGIFList;

class TGIFItem : public vcl::TPersistent {
public:
    explicit TGIFItem(TGIFImage* Image) : OwnerImage(Image) {}
    ~TGIFItem() override = default;
    TGIFItem(const TGIFItem&) = delete;
    TGIFItem& operator=(const TGIFItem&) = delete;

    // Not owned; set once by the constructor.
    TGIFImage* const OwnerImage;
    // The list that holds the item, kept by the list itself, so that whether
    // a list holds an item is known without a scan of the list.
    const TGIFList* OwnerList = nullptr;

    virtual TGIFVersion VersionNeeded() const { return ver87a; }
    virtual void Notice(uint8_t Severity, const std::string& Message);
    virtual void SaveToStream(vcl::TStream& Stream) = 0;
    virtual void LoadFromStream(vcl::TStream& Stream) = 0;
    virtual void SaveToFile(const std::string& FileName);
    virtual void LoadFromFile(const std::string& FileName);
    const char* ClassName() const override { return "TGIFItem"; }
};

class TGIFList : public vcl::TPersistent {
public:
    explicit TGIFList(TGIFImage* Image) : OwnerImage(Image) {}
    ~TGIFList() override;
    TGIFList(const TGIFList&) = delete;
    TGIFList& operator=(const TGIFList&) = delete;

    TGIFImage* const OwnerImage;

    TGIFItem* ItemAt(int Index) const;  // outside the list: EListError
    int ItemCount() const { return static_cast<int>(ItemList.size()); }
    int AddItem(TGIFItem* Item);  // the list owns the item from now on
    void FreeItem(int Index);
    void FreeAll();
    // Takes the item out without freeing it; an item not in the list is ignored.
    void Unlink(TGIFItem* Item);
    bool Holds(const TGIFItem* Item) const { return Item && Item->OwnerList == this; }

    virtual void Notice(uint8_t Severity, const std::string& Message);
    virtual void SaveToStream(vcl::TStream& Stream);
    virtual void LoadFromStream(vcl::TStream& Stream, vcl::TPersistent* Parent) = 0;
    const char* ClassName() const override { return "TGIFList"; }

protected:
    std::vector<TGIFItem*> ItemList;  // owned, in stream order

private:
    TGIFItem* FFreeing = nullptr;
};

class TGIFHeader : public TGIFItem {
public:
    explicit TGIFHeader(TGIFImage* Image);
    ~TGIFHeader() override;

    // The logical screen descriptor exactly as in the stream: width and height
    // (16-bit little-endian), packed byte, background index, aspect ratio.
    std::array<uint8_t, 7> ScreenDescriptor{};
    TGIFGlobalColorMap* const GlobalMap;  // owned

    uint16_t ScreenWidth() const { return static_cast<uint16_t>(ScreenDescriptor[0] | (ScreenDescriptor[1] << 8)); }
    uint16_t ScreenHeight() const { return static_cast<uint16_t>(ScreenDescriptor[2] | (ScreenDescriptor[3] << 8)); }
    void SetScreenWidth(uint16_t W) {
        ScreenDescriptor[0] = W & 0xFF;
        ScreenDescriptor[1] = W >> 8;
    }
    void SetScreenHeight(uint16_t H) {
        ScreenDescriptor[2] = H & 0xFF;
        ScreenDescriptor[3] = H >> 8;
    }
    uint8_t Packed() const { return ScreenDescriptor[4]; }
    uint8_t BackgroundIndex() const { return ScreenDescriptor[5]; }
    uint8_t AspectRatio() const { return ScreenDescriptor[6]; }

    void Reset();
    void Assign(vcl::TPersistent* Source) override;
    void PreparePacked();
    TGIFVersion VersionNeeded() const override;
    vcl::TColor BackgroundColor();
    int32_t BitDepth() const { return GlobalMap->BitDepth(); }
    int32_t ColorResolution() const { return BitDepth() - 1; }
    void SaveToStream(vcl::TStream& Stream) override;
    void LoadFromStream(vcl::TStream& Stream) override;
    const char* ClassName() const override { return "TGIFHeader"; }
};

class TGIFTrailer : public TGIFItem {
public:
    explicit TGIFTrailer(TGIFImage* Image) : TGIFItem(Image) {}
    void SaveToStream(vcl::TStream& Stream) override;
    void LoadFromStream(vcl::TStream& Stream) override;
    const char* ClassName() const override { return "TGIFTrailer"; }
};

class TGIFImageList : public TGIFList {
public:
    explicit TGIFImageList(TGIFImage* Image) : TGIFList(Image) {}
    TGIFSubImage* Frame(int Index) const;
    void SaveToStream(vcl::TStream& Stream) override;
    void LoadFromStream(vcl::TStream& Stream, vcl::TPersistent* Parent) override;
    const char* ClassName() const override { return "TGIFImageList"; }
};

// Bounds of what one load may build, so that no stream makes the reader grow
// far beyond its own size: frames of one image, items of one list, and all
// objects one load creates (frames, extensions, text lines, data blocks).
inline constexpr int MaxFrames = 1 << 16;
inline constexpr int MaxListItems = 1 << 16;
inline constexpr int64_t MaxItemsPerLoad = 1 << 18;
// And the pixels of all its frames: 4,520 bytes can declare 300 frames of
// 4096 x 4096, 4.8 GB; a frame that large is still fine (MaxPixelsSize).
// A frame with a transparent index other than 0 writes that index into
// every pixel its data leaves out, so each frame's memory may be touched:
// the total is what the other readers take for one image, 256 MB.
inline constexpr int64_t MaxPixelsPerLoad = 1ll << 28;
// Counts the Count pixels of a frame against the image's load budget; "Invalid GIF data" past it.
void ChargePixels(TGIFImage* Image, int64_t Count);
// Counts Count objects against the image's load budget; "Invalid GIF data" past it.
void ChargeRead(TGIFImage* Image, int64_t Count);
// Percent done of a position in a stream, rounded as the system's multiply-divide does.
uint8_t StreamPercent(int64_t Done, int64_t Total);
