// The factory values that more than one record starts from: the settings a
// reset gives, the image options a caller leaves unset, and the GIF lists'
// choice when a stored item is out of range. One definition, so that a page
// converted before any settings are read looks as it does after a reset.
#pragma once

#include <cstdint>

inline constexpr uint8_t FactoryScalePercent = 100;
inline constexpr uint16_t FactoryRotation = 0;  // caption of the checked rotation button
inline constexpr bool FactoryUseJPEG = false;   // GIF
inline constexpr uint8_t FactoryJPEGQuality = 70;
inline constexpr bool FactoryJPEGProgressive = true;
inline constexpr bool FactoryJPEGGrayscale = false;
inline constexpr uint8_t FactoryGIFPalette = 5;    // the Netscape 216 colour palette
inline constexpr uint8_t FactoryGIFDithering = 0;  // nearest colour
inline constexpr const char* FactoryFileName = "Document.htm";
