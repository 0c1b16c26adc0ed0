/*
 * Byte, exact-count and sub-block routines for the block readers and writers, and the one-time
 * registration of the GIF class with pictures and the clipboard. At the end of the data ReadByte
 * and TryReadByte return quietly, while ReadExact raises through RaiseGIFError. InitializeGIFUnit
 * and FinalizeGIFUnit share a state that only moves forward, so a finished unit is not started
 * again.
 */
#include "GIFBase.h"

#include <algorithm>

#include "GIFExtensions.h"
#include "vcl/Clipboard.h"
#include "vcl/Picture.h"
#include "vcl/Screen.h"

void RaiseGIFError(const char* Msg) { throw GIFException(Msg); }

void WriteByte(vcl::TStream& Stream, uint8_t B) { Stream.Write(&B, 1); }

uint8_t ReadByte(vcl::TStream& Stream) {
    uint8_t b = 0;
    if (Stream.Read(&b, 1) != 1) return 0;
    return b;
}

bool TryReadByte(vcl::TStream& Stream, uint8_t& B) {
    uint8_t b = 0;
    if (Stream.Read(&b, 1) != 1) return false;
    // B changes only after a successful read; at the end of the data the caller's value stays.
    B = b;
    return true;
}

void ReadExact(vcl::TStream& Stream, void* Buffer, int64_t Count) {
    // A zero or negative Count returns before the stream or Buffer is touched.
    if (Count <= 0) return;
    if (Stream.Read(Buffer, Count) != Count) RaiseGIFError(gifmsg::OutOfData);
}

void WriteExact(vcl::TStream& Stream, const void* Buffer, int64_t Count) { Stream.WriteBuffer(Buffer, Count); }

void StepStream(vcl::TStream& Stream, int64_t Delta) {
    if (Delta != 0) Stream.Seek(Delta, vcl::TSeekOrigin::soCurrent);
}

void WriteTextBlocks(vcl::TStream& Stream, const vcl::TStringList& Lines) {
    for (const std::string& line : Lines.Items()) {
        size_t pos = 0;
        while (pos < line.size()) {
            // The length is one byte, so a line of 600 characters goes out as 255, 255 and 90 and
            // reads back as three lines. An empty line writes nothing, as a zero length would end
            // the list.
            size_t n = std::min<size_t>(255, line.size() - pos);
            WriteByte(Stream, static_cast<uint8_t>(n));
            Stream.Write(line.data() + pos, static_cast<int64_t>(n));
            pos += n;
        }
    }
    WriteByte(Stream, 0);
}

void ReadTextBlocks(vcl::TStream& Stream, vcl::TStringList& Lines) {
    Lines.Clear();
    // The longest sub-block is 255 bytes, which leaves one for the NUL.
    char buf[256];
    uint8_t size = 0;
    while (TryReadByte(Stream, size) && size != 0) {
        // Tested before the add: 65,536 lines are accepted and the next sub-block raises.
        if (Lines.Count() >= MaxTextLines) RaiseGIFError(gifmsg::InvalidData);
        ReadExact(Stream, buf, size);
        buf[size] = '\0';
        // A NUL inside a sub-block ends its text, as the block was a C string to its writer.
        Lines.Add(std::string(buf, std::find(buf, buf + size, '\0')));
    }
}

// ---- The unit's process-wide state.
uint16_t GIFClipboardFormat = 0;
bool PaletteDisplay = false;
bool RenderFramesOnLoad = false;
bool OptimizeBeforeWrite = false;

namespace {
enum class TUnitState { NotStarted, Started, Finished };
TUnitState UnitState = TUnitState::NotStarted;
}  // namespace

void InitializeGIFUnit() {
    if (UnitState != TUnitState::NotStarted) return;
    UnitState = TUnitState::Started;
    vcl::TPicture::RegisterFileFormat("gif", gifmsg::ImageDescription, vcl::GraphicClassOf<TGIFImage>());
    GIFClipboardFormat = vcl::RegisterClipboardFormat(gifmsg::ImageDescription);
    vcl::TPicture::RegisterClipboardFormat(GIFClipboardFormat, vcl::GraphicClassOf<TGIFImage>());
    // A screen that cannot tell counts as one of no colours, which is a palette display.
    PaletteDisplay = vcl::GetScreenDeviceCaps(vcl::BITSPIXEL) * vcl::GetScreenDeviceCaps(vcl::PLANES) <= 8;
    // The idle thread of the original has no duty; none is created.
}

void FinalizeGIFUnit() {
    if (UnitState != TUnitState::Started) return;
    UnitState = TUnitState::Finished;
    FreeExtensionRegistries();
    vcl::TPicture::UnregisterGraphicClass(vcl::GraphicClassOf<TGIFImage>());
}
