// GIF89a extension blocks, their list in a frame, and the two registries that
// pick the class reading a block: by label and by application identifier.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GIFBlocks.h"
#include "vcl/Classes.h"

class TGIFSubImage;
class TGIFExtension;
struct TGIFExtensionClass;

// A class of extension, as a value: what the original class references and
// their class-level operations (the virtual constructor, the resolution of
// the class that should read a block) become.
using TGIFExtensionClassRef = const TGIFExtensionClass*;

struct TGIFExtensionClass {
    const char* Name;
    TGIFExtensionClassRef Base;  // none for the root
    // Makes an extension of this class for a frame; none for the abstract root.
    TGIFExtension* (*Create)(TGIFSubImage* Frame);
    // Given the stream after the label, answers the class that should read the
    // block; the answer may read from the stream.
    TGIFExtensionClassRef (*ResolveClass)(TGIFExtensionClassRef Self, vcl::TStream& Stream);
    bool InheritsFrom(TGIFExtensionClassRef Other) const;
};

// The 8-byte application identifier and the 3-byte authentication code, as one.
using TGIFAppIdentifier = std::array<uint8_t, 11>;
TGIFAppIdentifier MakeAppIdentifier(const char* Text);  // the first 11 characters

class TGIFExtension : public TGIFItem {
public:
    explicit TGIFExtension(TGIFSubImage* Frame);
    ~TGIFExtension() override;

    TGIFSubImage* const OwnerFrame;  // not owned

    static const TGIFExtensionClass ClassInfo;
    virtual TGIFExtensionClassRef ExtensionClass() const { return &ClassInfo; }

    TGIFVersion VersionNeeded() const override { return ver89a; }
    // The introducer and the label; every class writes and reads its body after these.
    void SaveToStream(vcl::TStream& Stream) override;
    void LoadFromStream(vcl::TStream& Stream) override;
    virtual uint8_t GetLabel() const = 0;
    const char* ClassName() const override { return "TGIFExtension"; }
};

class TGIFGraphicControlExtension : public TGIFExtension {
public:
    explicit TGIFGraphicControlExtension(TGIFSubImage* Frame);
    ~TGIFGraphicControlExtension() override;

    // Stream layout: block size, packed byte, delay (16-bit little-endian),
    // transparent index, terminator.
    std::array<uint8_t, 6> ControlBlock{4, 0, 0, 0, 0, 0};

    static const TGIFExtensionClass ClassInfo;
    TGIFExtensionClassRef ExtensionClass() const override { return &ClassInfo; }
    uint8_t GetLabel() const override { return 0xF9; }

    bool IsTransparent() const { return ControlBlock[1] & 0x01; }
    void SetTransparentFlag(bool Flag);
    uint8_t GetTransparentIndex() const { return ControlBlock[4]; }
    void SetTransparentIndex(uint8_t Index);
    uint16_t DelayTime() const { return static_cast<uint16_t>(ControlBlock[2] | (ControlBlock[3] << 8)); }
    void SetDelayTime(uint16_t Delay) {
        ControlBlock[2] = Delay & 0xFF;
        ControlBlock[3] = Delay >> 8;
    }
    bool WaitsForInput() const { return ControlBlock[1] & 0x02; }
    uint8_t DisposalMethod() const { return (ControlBlock[1] >> 2) & 7; }
    void SetDisposalMethod(uint8_t Method) {
        ControlBlock[1] = static_cast<uint8_t>((ControlBlock[1] & 0xE3) | ((Method * 4) & 0x1C));
    }
    // True when this is the control extension the frame links to.
    bool IsFrameControl() const;

    void SaveToStream(vcl::TStream& Stream) override;
    void LoadFromStream(vcl::TStream& Stream) override;
    const char* ClassName() const override { return "TGIFGraphicControlExtension"; }
};

class TGIFTextExtension : public TGIFExtension {
public:
    explicit TGIFTextExtension(TGIFSubImage* Frame);
    ~TGIFTextExtension() override;

    vcl::TStringList* const TextLines;  // owned
    // Stream layout: block size 12, grid left, top, width, height (16-bit
    // little-endian each), cell width, cell height, foreground, background.
    std::array<uint8_t, 13> TextBlock{12};

    static const TGIFExtensionClass ClassInfo;
    TGIFExtensionClassRef ExtensionClass() const override { return &ClassInfo; }
    uint8_t GetLabel() const override { return 0x01; }
    void SaveToStream(vcl::TStream& Stream) override;
    void LoadFromStream(vcl::TStream& Stream) override;
    const char* ClassName() const override { return "TGIFTextExtension"; }
};

class TGIFCommentExtension : public TGIFExtension {
public:
    explicit TGIFCommentExtension(TGIFSubImage* Frame);
    ~TGIFCommentExtension() override;

    vcl::TStringList* const CommentLines;  // owned

    static const TGIFExtensionClass ClassInfo;
    TGIFExtensionClassRef ExtensionClass() const override { return &ClassInfo; }
    uint8_t GetLabel() const override { return 0xFE; }
    void SaveToStream(vcl::TStream& Stream) override;
    void LoadFromStream(vcl::TStream& Stream) override;
    const char* ClassName() const override { return "TGIFCommentExtension"; }
};

class TGIFApplicationExtension : public TGIFExtension {
public:
    explicit TGIFApplicationExtension(TGIFSubImage* Frame) : TGIFExtension(Frame) {}

    TGIFAppIdentifier AppIdentifier{};
    // The block was read with the short identifier block of 10 bytes, whose
    // eleventh identifier byte is the first byte of the data that follows.
    bool ShortIdentifierBlock = false;

    static const TGIFExtensionClass ClassInfo;
    TGIFExtensionClassRef ExtensionClass() const override { return &ClassInfo; }
    uint8_t GetLabel() const override { return 0xFF; }
    void SaveToStream(vcl::TStream& Stream) override;
    void LoadFromStream(vcl::TStream& Stream) override;
    // The data sub-blocks after the identifier. This class itself only stands
    // for blocks that no class can read: it writes no data and reads none.
    virtual void SaveData(vcl::TStream& Stream);
    virtual void LoadData(vcl::TStream& Stream);
    const char* ClassName() const override { return "TGIFApplicationExtension"; }
};

// One data sub-block of an application extension, held as it came.
class TGIFBlock {
public:
    explicit TGIFBlock(uint8_t Length) : BlockLength(Length), BlockBytes(Length, 0) {}
    uint8_t BlockLength;
    std::vector<uint8_t> BlockBytes;
    void SaveToStream(vcl::TStream& Stream) const;
    void LoadFromStream(vcl::TStream& Stream);
};

class TGIFUnknownAppExtension : public TGIFApplicationExtension {
public:
    explicit TGIFUnknownAppExtension(TGIFSubImage* Frame) : TGIFApplicationExtension(Frame) {}
    ~TGIFUnknownAppExtension() override;

    std::vector<TGIFBlock*> DataBlocks;  // owned, in stream order

    static const TGIFExtensionClass ClassInfo;
    TGIFExtensionClassRef ExtensionClass() const override { return &ClassInfo; }
    void SaveData(vcl::TStream& Stream) override;
    void LoadData(vcl::TStream& Stream) override;
    const char* ClassName() const override { return "TGIFUnknownAppExtension"; }

private:
    void FreeBlocks();
};

// The looping extension of NETSCAPE2.0 (and ANIMEXTS1.0).
class TGIFAppExtNSLoop : public TGIFApplicationExtension {
public:
    explicit TGIFAppExtNSLoop(TGIFSubImage* Frame);

    uint16_t LoopCount = 0;
    uint32_t BufferLength = 0;

    static const TGIFExtensionClass ClassInfo;
    TGIFExtensionClassRef ExtensionClass() const override { return &ClassInfo; }
    void SaveData(vcl::TStream& Stream) override;
    void LoadData(vcl::TStream& Stream) override;
    const char* ClassName() const override { return "TGIFAppExtNSLoop"; }
};

class TGIFExtensionList : public TGIFList {
public:
    explicit TGIFExtensionList(TGIFImage* Image) : TGIFList(Image) {}
    TGIFExtension* ItemAt(int Index) const { return static_cast<TGIFExtension*>(TGIFList::ItemAt(Index)); }
    void LoadFromStream(vcl::TStream& Stream, vcl::TPersistent* Parent) override;
    const char* ClassName() const override { return "TGIFExtensionList"; }
};

// ---- Registries

class TExtensionList {
public:
    TExtensionList();
    void Register(uint8_t Label, TGIFExtensionClassRef Class);
    TGIFExtensionClassRef FindLabel(uint8_t Label) const;  // the latest registration wins

private:
    struct Entry {
        TGIFExtensionClassRef Class;
        uint8_t Label;
    };
    std::vector<Entry> FEntries;
};

class TAppExtensionList {
public:
    TAppExtensionList();
    void Register(const TGIFAppIdentifier& Ident, TGIFExtensionClassRef Class);
    TGIFExtensionClassRef FindIdent(const TGIFAppIdentifier& Ident) const;  // the latest registration wins

private:
    struct Entry {
        TGIFExtensionClassRef Class;
        TGIFAppIdentifier Ident;
    };
    std::vector<Entry> FEntries;
};

// Made on first use, freed by the unit's shutdown.
TExtensionList& ExtensionRegistry();
TAppExtensionList& AppExtensionRegistry();
void FreeExtensionRegistries();

// Reads exactly two bytes; the first must be "!". Answers the label.
uint8_t ReadIntroducer(vcl::TStream& Stream);
// With the stream after an introducer "!": the class for the block that
// follows, or none. The stream stands where it stood afterwards.
TGIFExtensionClassRef FindExtensionClass(vcl::TStream& Stream);
// A class may hand the question on to another; a few steps settle every real
// block, and the bound keeps a crafted stream from walking its whole length.
inline constexpr int MaxResolveSteps = 4;
// Data blocks of one application extension.
inline constexpr int MaxDataBlocks = 1 << 16;
