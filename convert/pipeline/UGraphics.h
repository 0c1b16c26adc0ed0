// The page image converter: one captured page bitmap file to a web image.
#pragma once

#include <cstdint>
#include <string>

#include "UFactory.h"
#include "vcl/Graphics.h"

// The image options as the main window's controls hold them at the moment of
// the call. The window fills a fresh record for every page, so a change made
// while a run pumps events applies from the next page on.
struct TImageOptions {
    uint16_t ScalePercent = FactoryScalePercent;  // PercentageUpDown position
    // Caption of the checked rotation button: 0, 90, 180 or 270 (clockwise as the
    // user sees it). Anything else counts as "0", as no button would be checked.
    uint16_t Rotation = FactoryRotation;
    bool UseJPEG = FactoryUseJPEG;  // JPEGRadioButton checked; otherwise GIFRadioButton
    uint8_t JPEGQuality = FactoryJPEGQuality;
    bool JPEGProgressive = FactoryJPEGProgressive;
    bool JPEGGrayscale = FactoryJPEGGrayscale;
    // Item indices of GIFPaletteComboBox and GIFDitheringComboBox; -1 when the list has no selection.
    int GIFPalette = FactoryGIFPalette;
    int GIFDithering = FactoryGIFDithering;
    std::string FileName = FactoryFileName;  // FilenameEdit text
};

// The driver's page file and its undoing are one format: the rows are
// flipped and the columns rolled this far right. Neither may change alone.
inline constexpr int kPageColumnShift = 17;

// The counter-clockwise angle for RotateBitmap from the caption of the
// checked rotation button ("90" is a clockwise quarter turn, so 270).
int RotationAngle(uint16_t Caption);
// Round(Percent / 100 x Length), in extended precision, halves to even.
int32_t ScaledLength(uint16_t Percent, int32_t Length);

// Rows mirrored in place (row y takes row H-1-y).
void FlipBitmapVertically(vcl::TBitmap* Bitmap);
// Columns rolled N places to the right: column x takes column (x - N) mod W.
void ShiftBitmapColumns(vcl::TBitmap* Bitmap, int N);
// A new bitmap (the caller's) turned counter-clockwise by Angle degrees in
// quarter turns, or null (no source, angle 0, not 24-bit, negative turn count).
vcl::TBitmap* RotateBitmap(vcl::TBitmap* Source, int Angle);

// Converts the page file at FilePath into its web image. Returns the encoded
// size in bytes, 0 when the file is missing, has no pixels or nothing was
// encoded. With Save, writes the image to ImagesFolder + web name and returns
// that path in FilePath. ResultBitmap, when given, receives the picture as
// encoded. PageWidth/PageHeight: the page size after rotation, before scaling.
int32_t ConvertPageImage(const TImageOptions& Options, bool Save, const std::string& ImagesFolder,
                         std::string& FilePath, vcl::TBitmap* ResultBitmap, bool Smooth, int32_t& PageWidth,
                         int32_t& PageHeight);
