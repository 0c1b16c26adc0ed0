#include "GIFUnit.h"

#include "GIFExtensions.h"

uint16_t GIFClipboardFormat = 0;
bool PaletteDisplay = false;
bool RenderFramesOnLoad = false;
bool OptimizeBeforeWrite = false;

namespace {
enum class TUnitState { NotStarted, Started, Finished };
TUnitState UnitState = TUnitState::NotStarted;
// The first number of the range the system hands out to registered clipboard
// formats; the headless layer has no clipboard registry to ask.
constexpr uint16_t FirstRegisteredClipboardFormat = 0xC000;
}  // namespace

void InitializeGIFUnit() {
    if (UnitState != TUnitState::NotStarted) return;
    UnitState = TUnitState::Started;
    // There is no picture container to register with: the programs create
    // TGIFImage themselves, and the converter never picks a graphic class by
    // file extension or clipboard format.
    GIFClipboardFormat = FirstRegisteredClipboardFormat;
    // Pictures are shown through Qt on true-colour screens, never through a
    // palette, so the headless layer reports no palette display.
    PaletteDisplay = false;
    // The idle thread of the original has no duty; none is created.
}

void FinalizeGIFUnit() {
    if (UnitState != TUnitState::Started) return;
    UnitState = TUnitState::Finished;
    FreeExtensionRegistries();
}
