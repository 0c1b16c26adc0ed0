// The printer description the driver module holds for UNIDRV: its strings
// and the characterisation entries, as data. UNIDRV reads the paper sizes
// from here to decide the size of each page it renders.
#pragma once

#include <cstdint>

struct PrinterString {
  uint16_t id;
  const char* text;
};

struct ModelData {
  uint16_t nameString;
  uint16_t fGeneral;
  uint16_t fText;
  uint16_t fLText;
  uint16_t fRaster;
  uint16_t fCurves, fLines, fPolygonals, fClip;
  int16_t leftMargin;
  int16_t maxPhysWidth;
  int16_t maxPageX, maxPageY;
  int16_t minPageX, minPageY;
  uint16_t defaultFont;
  uint16_t lookAhead;
  int16_t maxFontsPerPage;
  uint16_t cartridgeSlots;
  uint16_t portraitFontFirst, portraitFontLast;
  uint16_t landscapeFontFirst, landscapeFontLast;
  uint16_t resolution;
  uint16_t paperSizeFirst, paperSizeLast;
  uint16_t paperSource;
  uint16_t textQuality;
  uint16_t color;
};

struct Resolution {
  uint16_t nameString;
  uint16_t textScaleX, textScaleY;  // master units per device dot
  uint16_t graphicsScale;           // a further shift of the text scale
  uint16_t dumpFlags;
  uint16_t pins, pinsPerPass;
  uint16_t spotDiameter;
};

struct PaperSize {
  const char* name;
  int16_t sizeId;
  int16_t masterX, masterY;  // 0 for the user-defined size
  int16_t marginTop, marginBottom, marginLeft, marginRight;
  int16_t landMarginTop, landMarginBottom, landMarginLeft, landMarginRight;
  int16_t cursorOriginX, cursorOriginY;
};

struct DeviceFont {
  const char* name;
  bool fixedPitch;
  uint16_t points;
  uint16_t dpiX, dpiY;
  uint16_t height, avgWidth, maxWidth, weight;
  uint8_t firstChar, lastChar;
};

struct PrinterDescription {
  PrinterString strings[2];
  uint16_t magic;
  uint16_t version;
  uint16_t masterUnitsX, masterUnitsY;  // per inch
  ModelData model;
  Resolution resolution;
  PaperSize papers[9];
  uint16_t paperSourceId;
  uint16_t textQualityId;
  uint16_t maxCopies;
  uint16_t cursorMoveFlags;
  uint16_t fontSimulations;
  uint8_t colorPlanes, colorBitsPerPixel;
  DeviceFont font;
};

extern const PrinterDescription kPrinterDescription;

// Device dots per inch of the one resolution (100).
int DescriptionDpi(const PrinterDescription& d);
// A paper's size in device dots.
int PaperDotsX(const PrinterDescription& d, const PaperSize& p);
int PaperDotsY(const PrinterDescription& d, const PaperSize& p);
