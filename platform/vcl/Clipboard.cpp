#include "vcl/Clipboard.h"

#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "vcl/Picture.h"

namespace vcl {

struct TGlobalBlock {
    std::vector<uint8_t> Bytes;
    int Locks = 0;
};

HGLOBAL GlobalAlloc(uint32_t Flags, uint64_t Bytes) {
    if (Bytes > MaxGlobalBytes) return nullptr;
    (void)Flags;  // every block here is movable and zero-filled
    try {
        auto block = std::make_unique<TGlobalBlock>();
        block->Bytes.resize(static_cast<size_t>(Bytes));
        return block.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* GlobalLock(HGLOBAL Block) {
    if (!Block) return nullptr;
    ++Block->Locks;
    return Block->Bytes.data();
}

bool GlobalUnlock(HGLOBAL Block) {
    if (!Block || Block->Locks == 0) return false;
    return --Block->Locks > 0;
}

uint64_t GlobalSize(HGLOBAL Block) { return Block ? Block->Bytes.size() : 0; }

HGLOBAL GlobalFree(HGLOBAL Block) {
    delete Block;
    return nullptr;
}

namespace {

struct TFormatRegistry {
    std::mutex Lock;
    std::vector<std::string> Names;  // index i is format FirstRegisteredFormat + i
};
TFormatRegistry& Formats() {
    static TFormatRegistry r;
    return r;
}

// The clipboard's state between OpenClipboard and CloseClipboard: what this
// process placed (owned until the content changes again) and the blocks it
// was given to read (owned until the clipboard closes).
struct TClipboardState {
    IClipboardStore* Store = nullptr;
    bool Open = false;
    std::map<uint16_t, HGLOBAL> Placed;
    std::vector<HGLOBAL> Fetched;
};
TClipboardState& State() {
    static TClipboardState s;
    return s;
}

void FreePlaced(TClipboardState& s) {
    for (auto& [format, block] : s.Placed) GlobalFree(block);
    s.Placed.clear();
}

void FreeFetched(TClipboardState& s) {
    for (HGLOBAL block : s.Fetched) GlobalFree(block);
    s.Fetched.clear();
}

// Open, and with a desktop to talk to: a store unbound while the clipboard
// was open has closed it, but the calls are guarded all the same.
bool Usable(const TClipboardState& s) { return s.Open && s.Store; }

}  // namespace

uint16_t RegisterClipboardFormat(const std::string& Name) {
    if (Name.empty()) return 0;
    TFormatRegistry& r = Formats();
    std::lock_guard<std::mutex> lock(r.Lock);
    for (size_t i = 0; i < r.Names.size(); ++i)
        if (SameText(r.Names[i], Name)) return static_cast<uint16_t>(FirstRegisteredFormat + i);
    if (r.Names.size() >= 0x10000u - FirstRegisteredFormat) return 0;
    r.Names.push_back(Name);
    return static_cast<uint16_t>(FirstRegisteredFormat + r.Names.size() - 1);
}

std::string GetClipboardFormatName(uint16_t Format) {
    TFormatRegistry& r = Formats();
    std::lock_guard<std::mutex> lock(r.Lock);
    if (Format < FirstRegisteredFormat || size_t(Format - FirstRegisteredFormat) >= r.Names.size()) return {};
    return r.Names[Format - FirstRegisteredFormat];
}

void SetClipboardStore(IClipboardStore* Store) {
    TClipboardState& s = State();
    // What was read from the old desktop's clipboard, and the blocks placed
    // on it, are no longer this one's: the clipboard closes with its desktop.
    s.Open = false;
    FreeFetched(s);
    FreePlaced(s);
    s.Store = Store;
}

bool OpenClipboard() {
    TClipboardState& s = State();
    if (!s.Store || s.Open) return false;
    s.Open = true;
    return true;
}

bool CloseClipboard() {
    TClipboardState& s = State();
    if (!s.Open) return false;
    s.Open = false;
    FreeFetched(s);
    return true;
}

bool EmptyClipboard() {
    TClipboardState& s = State();
    if (!Usable(s)) return false;
    FreePlaced(s);
    return s.Store->Put({});
}

HGLOBAL SetClipboardData(uint16_t Format, HGLOBAL Data) {
    TClipboardState& s = State();
    if (!Usable(s) || Format == 0 || !Data) return nullptr;
    // The desktop takes the whole content at once: the new entry goes with
    // the ones placed since the clipboard was last emptied.
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> entries;
    for (const auto& [format, block] : s.Placed)
        if (format != Format) entries.emplace_back(format, block->Bytes);
    entries.emplace_back(Format, Data->Bytes);
    if (!s.Store->Put(entries)) return nullptr;
    auto old = s.Placed.find(Format);
    if (old != s.Placed.end() && old->second != Data) GlobalFree(old->second);
    s.Placed[Format] = Data;
    return Data;
}

HGLOBAL GetClipboardData(uint16_t Format) {
    TClipboardState& s = State();
    if (!Usable(s) || Format == 0) return nullptr;
    std::vector<uint8_t> bytes;
    if (!s.Store->Get(Format, bytes) || bytes.size() > MaxGlobalBytes) return nullptr;
    auto* block = new TGlobalBlock{std::move(bytes), 0};
    s.Fetched.push_back(block);
    return block;
}

std::vector<uint16_t> ClipboardFormats() {
    TClipboardState& s = State();
    if (!Usable(s)) return {};
    return s.Store->Formats();
}

bool IsClipboardFormatAvailable(uint16_t Format) {
    TClipboardState& s = State();
    if (!s.Store || Format == 0) return false;
    for (uint16_t f : s.Store->Formats())
        if (f == Format) return true;
    return false;
}

// ---- TClipboard

namespace {
struct TKeepOpen {
    TClipboard& C;
    explicit TKeepOpen(TClipboard& Clipboard) : C(Clipboard) { C.Open(); }
    ~TKeepOpen() { C.Close(); }
    TKeepOpen(const TKeepOpen&) = delete;
    TKeepOpen& operator=(const TKeepOpen&) = delete;
};
}  // namespace

void TClipboard::Open() {
    if (FOpenRefCount == 0 && !OpenClipboard()) throw Exception(msg::CannotOpenClipboard);
    ++FOpenRefCount;
}

void TClipboard::Close() {
    if (FOpenRefCount == 0) return;
    if (--FOpenRefCount == 0) CloseClipboard();
}

void TClipboard::Clear() {
    TKeepOpen open(*this);
    EmptyClipboard();
}

bool TClipboard::HasFormat(uint16_t Format) { return IsClipboardFormatAvailable(Format); }

HGLOBAL TClipboard::GetAsHandle(uint16_t Format) {
    TKeepOpen open(*this);
    return GetClipboardData(Format);
}

void TClipboard::SetAsHandle(uint16_t Format, HGLOBAL Value) {
    TKeepOpen open(*this);
    if (!SetClipboardData(Format, Value)) {
        GlobalFree(Value);
        throw Exception(msg::ClipboardRefused);
    }
}

void TClipboard::Assign(TPersistent* Source) {
    TGraphic* graphic = dynamic_cast<TGraphic*>(Source);
    if (auto* picture = dynamic_cast<TPicture*>(Source)) graphic = picture->Graphic();
    if (!graphic) return TPersistent::Assign(Source);
    TKeepOpen open(*this);
    EmptyClipboard();
    uint16_t format = 0;
    HGLOBAL data = nullptr;
    HPALETTE palette = nullptr;
    try {
        graphic->SaveToClipboardFormat(format, data, palette);
    } catch (...) {
        if (palette) DeleteObject(palette);
        throw;
    }
    if (palette) DeleteObject(palette);
    // A graphic that placed its own entries (a GIF places its stream) has
    // handed back the one left for the caller; an empty one gives none.
    if (data) SetAsHandle(format, data);
}

void TClipboard::AssignTo(TPersistent* Dest) {
    auto* picture = dynamic_cast<TPicture*>(Dest);
    if (!picture) return TPersistent::AssignTo(Dest);
    TKeepOpen open(*this);
    for (uint16_t format : ClipboardFormats()) {
        if (!TPicture::SupportsClipboardFormat(format)) continue;
        picture->LoadFromClipboardFormat(format, GetClipboardData(format), nullptr);
        return;
    }
    throw EInvalidGraphic(msg::UnknownClipboardFormat);
}

TClipboard* Clipboard() {
    static TClipboard clipboard;
    return &clipboard;
}

}  // namespace vcl
