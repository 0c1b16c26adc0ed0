// The GIF unit's process-wide state, its start-up and its shutdown.
#pragma once

#include <cstdint>

// The clipboard format that holds a complete GIF stream; 0 before start-up.
extern uint16_t GIFClipboardFormat;
// The screen shows at most 256 colours.
extern bool PaletteDisplay;
// Switches that nothing in the system changes: render each frame as it is
// read; optimise an image before the class library stores it.
extern bool RenderFramesOnLoad;
extern bool OptimizeBeforeWrite;

// Once per process, before any other use of the unit; a second call does nothing.
void InitializeGIFUnit();
// Once per process, after the last use; a second call does nothing.
void FinalizeGIFUnit();
