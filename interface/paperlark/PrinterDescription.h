// The printer description's layout: what the driver module holds for UNIDRV
// and what UNIDRV reads to decide the size of each page it renders. The
// module exports its description by name (kPrinterDescriptionSymbol, with C
// linkage), as the real module carried it in its resources, so that UNIDRV
// finds it through the module handle it is given and links none of it.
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

inline constexpr const char* kPrinterDescriptionSymbol = "kPrinterDescription";

// Device dots per inch of the one resolution (100).
constexpr int DescriptionDpi(const PrinterDescription& d) {
    return d.masterUnitsX / (d.resolution.textScaleX << d.resolution.graphicsScale);
}

// A paper's size in device dots.
constexpr int PaperDotsX(const PrinterDescription& d, const PaperSize& p) {
    return p.masterX / (d.resolution.textScaleX << d.resolution.graphicsScale);
}

constexpr int PaperDotsY(const PrinterDescription& d, const PaperSize& p) {
    return p.masterY / (d.resolution.textScaleY << d.resolution.graphicsScale);
}
