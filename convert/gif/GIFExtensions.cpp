/*
 * Reads, holds and writes the extension blocks that stand before a frame's image data.
 * TGIFExtensionList::LoadFromStream drives the reading: FindExtensionClass peeks at the label, and
 * for application blocks at the identifier, to pick a class descriptor. The descriptor's Create
 * builds the object, which then reads its block again from the introducer. Two registries map
 * labels and application identifiers to descriptors. Each extension links back to its frame, and
 * the frame's linked graphic control extension also keeps the frame's Transparent flag in step.
 */
#include "GIFExtensions.h"

#include <algorithm>
#include <cstring>

#include "GIFFrame.h"
#include "GIFBase.h"

// ---- Class descriptors

bool TGIFExtensionClass::InheritsFrom(TGIFExtensionClassRef Other) const {
    // The walk starts at the class itself, so a class counts as inheriting from itself.
    for (TGIFExtensionClassRef c = this; c; c = c->Base)
        if (c == Other) return true;
    return false;
}

TGIFAppIdentifier MakeAppIdentifier(const char* Text) {
    TGIFAppIdentifier id{};
    // Longer text is cut and shorter text keeps zero bytes at its end; no terminator is stored,
    // since identifiers are compared as whole arrays.
    size_t n = std::min<size_t>(std::strlen(Text), id.size());
    std::memcpy(id.data(), Text, n);
    return id;
}

// Returning the class itself is what ends the resolve loop in FindExtensionClass; no bytes are
// read.
static TGIFExtensionClassRef ResolveSelf(TGIFExtensionClassRef Self, vcl::TStream&) { return Self; }

// Gives each descriptor a plain function pointer that builds its class. TGIFExtension has null in
// this place, and the extension loop refuses a class that cannot be created.
template <typename T>
static TGIFExtension* MakeExtension(TGIFSubImage* Frame) {
    return new T(Frame);
}

static TGIFExtensionClassRef ResolveApplication(TGIFExtensionClassRef Self, vcl::TStream& Stream);

const TGIFExtensionClass TGIFExtension::ClassInfo = {"TGIFExtension", nullptr, nullptr, ResolveSelf};
const TGIFExtensionClass TGIFGraphicControlExtension::ClassInfo = {
    "TGIFGraphicControlExtension", &TGIFExtension::ClassInfo, MakeExtension<TGIFGraphicControlExtension>, ResolveSelf};
const TGIFExtensionClass TGIFTextExtension::ClassInfo = {"TGIFTextExtension", &TGIFExtension::ClassInfo,
                                                         MakeExtension<TGIFTextExtension>, ResolveSelf};
const TGIFExtensionClass TGIFCommentExtension::ClassInfo = {"TGIFCommentExtension", &TGIFExtension::ClassInfo,
                                                            MakeExtension<TGIFCommentExtension>, ResolveSelf};
const TGIFExtensionClass TGIFApplicationExtension::ClassInfo = {
    "TGIFApplicationExtension", &TGIFExtension::ClassInfo, MakeExtension<TGIFApplicationExtension>, ResolveApplication};
const TGIFExtensionClass TGIFUnknownAppExtension::ClassInfo = {
    "TGIFUnknownAppExtension", &TGIFApplicationExtension::ClassInfo, MakeExtension<TGIFUnknownAppExtension>,
    ResolveApplication};
const TGIFExtensionClass TGIFAppExtNSLoop::ClassInfo = {"TGIFAppExtNSLoop", &TGIFApplicationExtension::ClassInfo,
                                                        MakeExtension<TGIFAppExtNSLoop>, ResolveApplication};

// ---- Registries

TExtensionList::TExtensionList() {
    Register(0x01, &TGIFTextExtension::ClassInfo);
    Register(0xF9, &TGIFGraphicControlExtension::ClassInfo);
    Register(0xFE, &TGIFCommentExtension::ClassInfo);
    Register(0xFF, &TGIFApplicationExtension::ClassInfo);
}

void TExtensionList::Register(uint8_t Label, TGIFExtensionClassRef Class) { FEntries.push_back({Class, Label}); }

TGIFExtensionClassRef TExtensionList::FindLabel(uint8_t Label) const {
    // Searched from the newest entry back, so a later registration for the same label overrides a
    // built-in one without removing it.
    for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it)
        if (it->Label == Label) return it->Class;
    return nullptr;
}

TAppExtensionList::TAppExtensionList() {
    Register(MakeAppIdentifier("NETSCAPE2.0"), &TGIFAppExtNSLoop::ClassInfo);
    Register(MakeAppIdentifier("ANIMEXTS1.0"), &TGIFAppExtNSLoop::ClassInfo);
}

void TAppExtensionList::Register(const TGIFAppIdentifier& Ident, TGIFExtensionClassRef Class) {
    FEntries.push_back({Class, Ident});
}

TGIFExtensionClassRef TAppExtensionList::FindIdent(const TGIFAppIdentifier& Ident) const {
    // As with labels, the newest registration of an identifier wins.
    for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it)
        if (it->Ident == Ident) return it->Class;
    return nullptr;
}

// The slot is separate from ExtensionRegistry so that FreeExtensionRegistries can empty it without
// first creating a registry.
static std::unique_ptr<TExtensionList>& ExtensionRegistrySlot() {
    static std::unique_ptr<TExtensionList> registry;
    return registry;
}

static std::unique_ptr<TAppExtensionList>& AppExtensionRegistrySlot() {
    static std::unique_ptr<TAppExtensionList> registry;
    return registry;
}

TExtensionList& ExtensionRegistry() {
    auto& slot = ExtensionRegistrySlot();
    if (!slot) slot = std::make_unique<TExtensionList>();
    return *slot;
}

TAppExtensionList& AppExtensionRegistry() {
    auto& slot = AppExtensionRegistrySlot();
    if (!slot) slot = std::make_unique<TAppExtensionList>();
    return *slot;
}

// References taken from the registries earlier are dead after this. The next use builds a new
// registry that holds just the built-in classes; other registrations have to be made again.
void FreeExtensionRegistries() {
    ExtensionRegistrySlot().reset();
    AppExtensionRegistrySlot().reset();
}

// ---- Finding the class of a block

// Reads up to Count bytes; tells whether all of them came.
static bool ReadAll(vcl::TStream& Stream, void* Buffer, int64_t Count) {
    return Count <= 0 || Stream.Read(Buffer, Count) == Count;
}

// Expects the stream at the size byte of the identifier block. A 10-byte identifier goes straight
// to the unknown class, an 11-byte one is looked up, and an unregistered one is unknown too. For
// other sizes, or an 11-byte identifier cut short, the position is put back and Self is returned,
// which leaves the refusal to the loading code.
static TGIFExtensionClassRef ResolveApplication(TGIFExtensionClassRef Self, vcl::TStream& Stream) {
    int64_t start = Stream.Position();
    uint8_t size = 0;
    if (!TryReadByte(Stream, size)) return nullptr;
    TGIFAppIdentifier ident{};
    if (size == 10) return ReadAll(Stream, ident.data(), 10) ? &TGIFUnknownAppExtension::ClassInfo : nullptr;
    if (size == 11 && ReadAll(Stream, ident.data(), 11)) {
        TGIFExtensionClassRef c = AppExtensionRegistry().FindIdent(ident);
        return c ? c : &TGIFUnknownAppExtension::ClassInfo;
    }
    Stream.SetPosition(start);
    return Self;
}

// Expects the stream just past the '!' and leaves it there, whatever the resolvers read. Null
// means that there was no label byte, no class for it, or a resolver that ran out of data.
TGIFExtensionClassRef FindExtensionClass(vcl::TStream& Stream) {
    int64_t start = Stream.Position();
    uint8_t label = 0;
    if (!TryReadByte(Stream, label)) return nullptr;
    TGIFExtensionClassRef c = ExtensionRegistry().FindLabel(label);
    // Each step may name a more specific class and reads on from where the last one stopped. For a
    // NETSCAPE2.0 block, 0xFF gives TGIFApplicationExtension and the identifier gives
    // TGIFAppExtNSLoop; the next step meets the sub-block size 3, puts it back and returns the
    // same class, which ends the loop. The step limit stops resolvers that never settle.
    for (int step = 0; c && step < MaxResolveSteps; ++step) {
        TGIFExtensionClassRef next = c->ResolveClass(c, Stream);
        if (next == c) break;
        c = next;
    }
    Stream.SetPosition(start);
    return c;
}

uint8_t ReadIntroducer(vcl::TStream& Stream) {
    uint8_t b[2];
    ReadExact(Stream, b, 2);
    if (b[0] != '!') RaiseGIFError(gifmsg::BadExtensionLabel);
    return b[1];
}

// ---- TGIFExtension

TGIFExtension::TGIFExtension(TGIFSubImage* Frame) : TGIFItem(Frame ? Frame->OwnerImage : nullptr), OwnerFrame(Frame) {}

TGIFExtension::~TGIFExtension() {
    // The frame's list must not keep a pointer to a deleted extension, whoever deletes it.
    if (OwnerFrame) OwnerFrame->Extensions->Unlink(this);
}

void TGIFExtension::SaveToStream(vcl::TStream& Stream) {
    // Derived classes call this first and then write their own block after the introducer and
    // label.
    WriteByte(Stream, '!');
    WriteByte(Stream, GetLabel());
}

void TGIFExtension::LoadFromStream(vcl::TStream& Stream) {
    if (ReadIntroducer(Stream) != GetLabel()) RaiseGIFError(gifmsg::BadExtensionInstance);
}

// ---- The extension loop of a frame

void TGIFExtensionList::LoadFromStream(vcl::TStream& Stream, vcl::TPersistent* Parent) {
    auto* frame = dynamic_cast<TGIFSubImage*>(Parent);
    if (!frame) RaiseGIFError(gifmsg::UnsupportedClass);
    uint8_t b = 0;
    // A stream that ends here or after a complete extension ends the list quietly, with nothing to
    // step back over.
    if (!TryReadByte(Stream, b)) return;
    while (b != ',' && b != ';') {
        if (b != '!') {
            Notice(GIFWarning, gifmsg::BadExtensionLabel);
            break;
        }
        TGIFExtensionClassRef c = FindExtensionClass(Stream);
        if (!c || !c->Create) RaiseGIFError(gifmsg::UnknownExtension);
        // FindExtensionClass left the stream at the label; one step back puts it on the '!', which
        // the extension's own LoadFromStream reads and checks again.
        StepStream(Stream, -1);
        if (ItemCount() >= MaxListItems) RaiseGIFError(gifmsg::InvalidData);
        ChargeRead(OwnerImage, 1);
        TGIFExtension* ext = c->Create(frame);
        try {
            ext->LoadFromStream(Stream);
        } catch (...) {
            // The extension is not in the list yet, so nobody else would free it. Its destructor
            // also undoes the link a graphic control extension made to the frame.
            delete ext;
            throw;
        }
        AddItem(ext);
        if (!TryReadByte(Stream, b)) return;
    }
    // Gives back the byte that ended the loop, so the caller sees the ',' or ';' or the unexpected
    // byte itself.
    StepStream(Stream, -1);
}

// ---- TGIFGraphicControlExtension

TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage* Frame) : TGIFExtension(Frame) {
    // The first control extension of a frame takes the link; later ones leave it as it is.
    if (Frame && !Frame->ControlExtension) Frame->ControlExtension = this;
}

// Only the control extension the frame links to speaks for the frame's
// transparency: a second one in the same frame is kept and written, but must
// not leave the frame transparent once the linked one is gone.
bool TGIFGraphicControlExtension::IsFrameControl() const { return OwnerFrame && OwnerFrame->ControlExtension == this; }

TGIFGraphicControlExtension::~TGIFGraphicControlExtension() {
    // This must happen here, before the base destructor runs, or the frame would keep a pointer to
    // a dead object.
    if (IsFrameControl()) {
        OwnerFrame->Transparent = false;
        OwnerFrame->ControlExtension = nullptr;
    }
}

void TGIFGraphicControlExtension::SetTransparentFlag(bool Flag) {
    if (IsFrameControl()) OwnerFrame->Transparent = Flag;
    // Bit 0 of the packed flags says whether the transparent index is in use; the other bits are
    // kept.
    ControlBlock[1] = static_cast<uint8_t>(Flag ? (ControlBlock[1] | 0x01) : (ControlBlock[1] & ~0x01));
}

void TGIFGraphicControlExtension::SetTransparentIndex(uint8_t Index) {
    TGIFColorMap* map = OwnerFrame ? OwnerFrame->ActiveColorMap() : nullptr;
    // The check needs a table with entries; without one the index is stored unchecked. With 4
    // entries, index 7 brings a warning and 0 is stored.
    if (map && map->EntryCount > 0 && Index >= map->EntryCount) {
        Notice(GIFWarning, gifmsg::BadColorIndex);
        Index = 0;
    }
    ControlBlock[4] = Index;
}

void TGIFGraphicControlExtension::SaveToStream(vcl::TStream& Stream) {
    TGIFExtension::SaveToStream(Stream);
    // Always the block of the format: size 4, the four fields, the terminator.
    const uint8_t block[6] = {4, ControlBlock[1], ControlBlock[2], ControlBlock[3], ControlBlock[4], 0};
    Stream.Write(block, 6);
}

// Skips data sub-blocks up to and past the block terminator; false when the stream ends first.
static bool SkipSubBlocks(vcl::TStream& Stream) {
    // A sub-block's size is one byte, so 255 bytes hold the largest one.
    uint8_t buf[255];
    uint8_t size = 0;
    for (;;) {
        if (!TryReadByte(Stream, size)) return false;
        if (size == 0) return true;
        if (!ReadAll(Stream, buf, size)) return false;
    }
}

void TGIFGraphicControlExtension::LoadFromStream(vcl::TStream& Stream) {
    TGIFExtension::LoadFromStream(Stream);
    // The block is read by the size it declares: writers that give it another
    // size than 4 still put the four fields first. Whatever follows them is
    // skipped up to the terminator, so the next block is found where it is.
    bool complete = false;
    uint8_t size = 0;
    if (TryReadByte(Stream, size)) {
        ControlBlock[0] = size;
        uint8_t fields[4];
        // With a declared size of 6, four bytes go to the fields and two are read away as rest.
        // With size 2 just ControlBlock[1] and [2] are replaced and the others keep their values.
        int64_t want = std::min<int64_t>(size, 4);
        int64_t got = want > 0 ? Stream.Read(fields, want) : 0;
        std::copy_n(fields, got, ControlBlock.begin() + 1);
        if (got == want) {
            uint8_t rest[255];
            complete = ReadAll(Stream, rest, size - want) && SkipSubBlocks(Stream);
        }
    }
    if (!complete) {
        // A cut-off block is a warning, not an error: the fields that did arrive stay, but the
        // frame is not marked transparent from them.
        Notice(GIFWarning, gifmsg::OutOfData);
        return;
    }
    ControlBlock[5] = 0;
    // The flag came in through the raw bytes, not through SetTransparentFlag, so the frame has to
    // be told here.
    if (IsTransparent() && IsFrameControl()) OwnerFrame->Transparent = true;
}

// ---- TGIFTextExtension

TGIFTextExtension::TGIFTextExtension(TGIFSubImage* Frame) : TGIFExtension(Frame), TextLines(new vcl::TStringList) {}

// The list is created in the constructor and owned by the extension.
TGIFTextExtension::~TGIFTextExtension() { delete TextLines; }

void TGIFTextExtension::SaveToStream(vcl::TStream& Stream) {
    TGIFExtension::SaveToStream(Stream);
    // The 13 bytes begin with the block's own size byte, so no separate size is written.
    Stream.Write(TextBlock.data(), 13);
    WriteTextBlocks(Stream, *TextLines);
}

void TGIFTextExtension::LoadFromStream(vcl::TStream& Stream) {
    TGIFExtension::LoadFromStream(Stream);
    ReadExact(Stream, TextBlock.data(), 13);
    ReadTextBlocks(Stream, *TextLines);
    // The number of lines is known only after the text has been read, so the charge comes last.
    ChargeRead(OwnerImage, TextLines->Count());
}

// ---- TGIFCommentExtension

TGIFCommentExtension::TGIFCommentExtension(TGIFSubImage* Frame)
    : TGIFExtension(Frame), CommentLines(new vcl::TStringList) {}

TGIFCommentExtension::~TGIFCommentExtension() { delete CommentLines; }

void TGIFCommentExtension::SaveToStream(vcl::TStream& Stream) {
    TGIFExtension::SaveToStream(Stream);
    WriteTextBlocks(Stream, *CommentLines);
}

void TGIFCommentExtension::LoadFromStream(vcl::TStream& Stream) {
    TGIFExtension::LoadFromStream(Stream);
    ReadTextBlocks(Stream, *CommentLines);
    ChargeRead(OwnerImage, CommentLines->Count());
}

// ---- TGIFApplicationExtension

void TGIFApplicationExtension::SaveToStream(vcl::TStream& Stream) {
    TGIFExtension::SaveToStream(Stream);
    // A short identifier block that, completed by the byte after it, spells a
    // registered identifier goes back in its short form: written as an
    // 11-byte identifier, the next reader would hand its data to that
    // identifier's class, which may refuse it.
    if (ShortIdentifierBlock && ExtensionClass() == &TGIFUnknownAppExtension::ClassInfo &&
        AppExtensionRegistry().FindIdent(AppIdentifier)) {
        // Example: the identifier NETSCAPE2. followed by a sub-block of 48 bytes. 48 is the
        // character code of '0', so the eleven bytes together spell NETSCAPE2.0.
        WriteByte(Stream, 10);
        Stream.Write(AppIdentifier.data(), 10);
    } else {
        WriteByte(Stream, 11);
        Stream.Write(AppIdentifier.data(), 11);
    }
    // SaveData is the derived class's part and must also write the zero that ends the block.
    SaveData(Stream);
}

void TGIFApplicationExtension::LoadFromStream(vcl::TStream& Stream) {
    TGIFExtension::LoadFromStream(Stream);
    uint8_t size = ReadByte(Stream);
    if (size < 11 && size != 10) RaiseGIFError(gifmsg::BadAppExtBlockSize);
    // Eleven bytes are read whatever the size, and the step below corrects the position: back 1
    // for size 10, none for 11, forward 2 for 13. LoadData so starts at the first data sub-block.
    ReadExact(Stream, AppIdentifier.data(), 11);
    // A 10-byte block's identifier so takes the byte after the block as its eleventh.
    StepStream(Stream, static_cast<int64_t>(size) - 11);
    ShortIdentifierBlock = size == 10;
    LoadData(Stream);
}

// An empty data part keeps a block of this class a valid GIF block when written.
void TGIFApplicationExtension::SaveData(vcl::TStream& Stream) { WriteByte(Stream, 0); }

// Reached only for a block whose identifier block is longer than 11 bytes:
// no class knows how its data continues, so the block is refused.
void TGIFApplicationExtension::LoadData(vcl::TStream&) { RaiseGIFError(gifmsg::BadAppExtBlockSize); }

// ---- TGIFBlock

void TGIFBlock::SaveToStream(vcl::TStream& Stream) const {
    WriteByte(Stream, BlockLength);
    // BlockBytes must hold at least BlockLength bytes, or this reads past its end.
    Stream.Write(BlockBytes.data(), BlockLength);
}

void TGIFBlock::LoadFromStream(vcl::TStream& Stream) {
    // The size byte has already been read by the caller, which passed it to the constructor.
    BlockBytes.assign(BlockLength, 0);
    ReadExact(Stream, BlockBytes.data(), BlockLength);
}

// ---- TGIFUnknownAppExtension

TGIFUnknownAppExtension::~TGIFUnknownAppExtension() { FreeBlocks(); }

void TGIFUnknownAppExtension::FreeBlocks() {
    for (TGIFBlock* b : DataBlocks) delete b;
    DataBlocks.clear();
}

void TGIFUnknownAppExtension::SaveData(vcl::TStream& Stream) {
    // Sub-blocks are written with the same division they were read with, since the meaning of the
    // data is not known.
    for (const TGIFBlock* b : DataBlocks) b->SaveToStream(Stream);
    WriteByte(Stream, 0);
}

void TGIFUnknownAppExtension::LoadData(vcl::TStream& Stream) {
    // Loading replaces what the object held; without this a second load would append to the old
    // blocks.
    FreeBlocks();
    uint8_t size = 0;
    // The end of the stream between two sub-blocks counts as the end of the data, like the zero
    // terminator.
    while (TryReadByte(Stream, size) && size != 0) {
        if (static_cast<int>(DataBlocks.size()) >= MaxDataBlocks) RaiseGIFError(gifmsg::InvalidData);
        ChargeRead(OwnerImage, 1);
        auto* block = new TGIFBlock(size);
        try {
            block->LoadFromStream(Stream);
        } catch (...) {
            delete block;
            throw;
        }
        // The list owns the block only from here on; until then the handler above has to delete
        // it.
        DataBlocks.push_back(block);
    }
}

// ---- TGIFAppExtNSLoop

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage* Frame) : TGIFApplicationExtension(Frame) {
    // The default for a newly made extension. Loading overwrites it, so a block read as
    // ANIMEXTS1.0 is written under that name again.
    AppIdentifier = MakeAppIdentifier("NETSCAPE2.0");
}

void TGIFAppExtNSLoop::SaveData(vcl::TStream& Stream) {
    // Size 3, id 1 and the count, low byte first: a LoopCount of 1000 (0x03E8) gives 3, 1, 0xE8,
    // 0x03.
    const uint8_t loop[4] = {3, 1, static_cast<uint8_t>(LoopCount & 0xFF), static_cast<uint8_t>(LoopCount >> 8)};
    Stream.Write(loop, 4);
    // Zero means no buffer sub-block, so a stored length of zero is not written back.
    if (BufferLength != 0) {
        const uint8_t buffer[6] = {5,
                                   2,
                                   static_cast<uint8_t>(BufferLength),
                                   static_cast<uint8_t>(BufferLength >> 8),
                                   static_cast<uint8_t>(BufferLength >> 16),
                                   static_cast<uint8_t>(BufferLength >> 24)};
        Stream.Write(buffer, 6);
    }
    WriteByte(Stream, 0);
}

void TGIFAppExtNSLoop::LoadData(vcl::TStream& Stream) {
    for (;;) {
        uint8_t n = ReadByte(Stream);
        if (n == 0) return;
        uint8_t id = ReadByte(Stream);
        // The id byte counts towards the sub-block's size. What is left after the known fields is
        // skipped at the end of the round, so longer sub-blocks and unknown ids do not upset the
        // reading.
        int64_t remaining = static_cast<int64_t>(n) - 1;
        // Only the low three bits select the kind, so an id of 0x41 is read as a loop count too.
        // If a kind occurs twice, the last one stays.
        if ((id & 7) == 1) {
            // Checked before reading, so the count is never taken from bytes of the next
            // sub-block.
            if (remaining < 2) RaiseGIFError(gifmsg::InvalidData);
            uint8_t b[2];
            ReadExact(Stream, b, 2);
            LoopCount = static_cast<uint16_t>(b[0] | (b[1] << 8));
            remaining -= 2;
        } else if ((id & 7) == 2) {
            if (remaining < 4) RaiseGIFError(gifmsg::InvalidData);
            uint8_t b[4];
            ReadExact(Stream, b, 4);
            // Each byte is widened before its shift; as an int, a high byte of 0x80 or more would
            // be shifted into the sign bit.
            BufferLength = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
            remaining -= 4;
        }
        if (remaining > 0) StepStream(Stream, remaining);
    }
}
