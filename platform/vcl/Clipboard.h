// Global memory blocks, clipboard formats and the clipboard: the calls the
// class library's graphics make of the system's clipboard. Headless: the
// desktop's clipboard comes in through a seam that the programs fill at
// start-up (platform/forms carries it over Qt's clipboard); without one the
// clipboard cannot be opened.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vcl/Graphics.h"

namespace vcl {

// ---- Global memory: movable blocks handed to the clipboard.
inline constexpr uint32_t GMEM_MOVEABLE = 0x0002, GMEM_ZEROINIT = 0x0040;
// Null when the block cannot be had (no more than MaxGlobalBytes).
HGLOBAL GlobalAlloc(uint32_t Flags, uint64_t Bytes);
void* GlobalLock(HGLOBAL Block);  // null for no block
bool GlobalUnlock(HGLOBAL Block);
uint64_t GlobalSize(HGLOBAL Block);  // 0 for no block
// Null on success, as the system answers.
HGLOBAL GlobalFree(HGLOBAL Block);
inline constexpr uint64_t MaxGlobalBytes = 1ull << 30;

// ---- Clipboard formats.
inline constexpr uint16_t CF_BITMAP = 2;
// Registered formats are numbered from here, as the system numbers them.
inline constexpr uint16_t FirstRegisteredFormat = 0xC000;
// The number of the format named Name: the same for the same name in any
// case for the life of the process, a new one for a new name; 0 for an
// empty name or when the range is used up.
uint16_t RegisterClipboardFormat(const std::string& Name);
// The registered name of Format; "" for a format that is not registered.
std::string GetClipboardFormatName(uint16_t Format);

// ---- The desktop's clipboard, as the programs bind it.
class IClipboardStore {
public:
    virtual ~IClipboardStore() = default;
    // The formats the clipboard holds now, in the order the desktop offers them.
    virtual std::vector<uint16_t> Formats() = 0;
    // The bytes of one format; false when the clipboard does not hold it.
    virtual bool Get(uint16_t Format, std::vector<uint8_t>& Data) = 0;
    // Makes these entries the clipboard's whole content; false when refused.
    virtual bool Put(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& Entries) = 0;
};
// The store is the caller's and must outlive its binding; null unbinds. A
// clipboard open at the time closes, and the blocks it gave are freed.
void SetClipboardStore(IClipboardStore* Store);

// The system calls. The clipboard is open between OpenClipboard and
// CloseClipboard, for one caller at a time; data is placed and read only
// while it is open. Entries placed while it is open become its whole
// content (a desktop clipboard takes its content in one piece).
bool OpenClipboard();  // false without a desktop clipboard or when already open
bool CloseClipboard();
bool EmptyClipboard();
// On success the block belongs to the clipboard and the result is Data;
// null (the block still the caller's) when the clipboard is not open, the
// format is 0 or the desktop refuses.
HGLOBAL SetClipboardData(uint16_t Format, HGLOBAL Data);
// A block owned by the clipboard until it is closed; null when the
// clipboard is not open or does not hold the format.
HGLOBAL GetClipboardData(uint16_t Format);
bool IsClipboardFormatAvailable(uint16_t Format);
// The formats on the clipboard in the desktop's order (empty when not open).
std::vector<uint16_t> ClipboardFormats();

// The class library's clipboard object. Open and Close nest; Open raises
// "Cannot open clipboard" when the system refuses.
class TClipboard : public TPersistent {
public:
    void Open();
    void Close();
    void Clear();
    bool HasFormat(uint16_t Format);
    HGLOBAL GetAsHandle(uint16_t Format);
    // Raises "Cannot store data on the clipboard" when refused (the block is freed).
    void SetAsHandle(uint16_t Format, HGLOBAL Value);
    // A graphic or a picture: what it saves in its clipboard format replaces
    // the clipboard's content. A palette it gives is not placed: the blocks
    // here carry their own colour tables.
    void Assign(TPersistent* Source) override;
    const char* ClassName() const override { return "TClipboard"; }

protected:
    // A picture takes the first format on the clipboard that a registered
    // graphic class reads; "Unsupported clipboard format" when there is none.
    void AssignTo(TPersistent* Dest) override;

private:
    int FOpenRefCount = 0;
};
TClipboard* Clipboard();

}  // namespace vcl
