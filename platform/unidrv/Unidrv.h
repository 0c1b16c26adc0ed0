// UNIDRV, the universal printer driver, as the minidriver and the print host
// see it: the device record, the minidriver's custom data, the escapes, and
// UNIDRV's entry points (exported by unidrv.so under the names below).
//
// UNIDRV reads the printer description from the minidriver module whose
// handle it is given (CUSTOMDATA's hMd at Enable, hInst or hMd in the device
// mode and capability calls): the module exports it by name, see
// paperlark/PrinterDescription.h. Enable fails for a module without one.
//
// The band protocol (Control with NEXTBAND): the first call of a page returns
// the first band's rectangle; each later call renders the band whose
// rectangle it returned last, hands it to the minidriver's dump callback
// (the band's BITMAP lies oBruteHdr bytes into the device record) and returns
// the next rectangle, or an empty one after the last band. A call returns 1,
// or SP_ERROR when the page's rows could not be read.
//
// The print host's side (the application's drawing, here a page source):
//   UnidrvCreateDevice() / UnidrvDestroyDevice(dv)   the device record
//   UnidrvStartPage(dv, src)   the next page's rows come from src; the page
//                              takes the size of the printer description's
//                              paper that matches src's size in points (in
//                              either orientation), else src's own; returns
//                              0, or -1 with UnidrvLastError(dv) set
//   UnidrvPaperFor(hMd, src, width, height)   the size in dots
//                              UnidrvStartPage gives a page from src on the
//                              printer of module hMd, so that the print host
//                              can refuse a page before anything is written;
//                              0, or -1 for a source outside 1..32767
//   UnidrvSetBandHeight(dv, rows)   rows per band, 1..32767 (default 64)
#pragma once

#include "unidrv/Win16.h"

#include <cstdint>

#define UNIDRV_API extern "C" __attribute__((visibility("default")))

constexpr WORD NEXTBAND = 3;
constexpr WORD ABORTDOC = 2;
constexpr WORD SETABORTPROC = 9;
constexpr WORD STARTDOC = 10;
constexpr WORD ENDDOC = 11;
constexpr SHORT SP_ERROR = -1;

// The start of UNIDRV's device record; the rest is UNIDRV's own.
struct PDEVICE {
    SHORT iType;
    SHORT oBruteHdr;
    HGLOBAL16 hMd;
    void* lpMd;
};

using FNDUMPPROC = SHORT (*)(PDEVICE* lpdv, POINT* lpptCursor, WORD fMode);

struct CUSTOMDATA {
    SHORT cbSize;
    HMODULE16 hMd;
    FNDUMPPROC fnOEMDump;
    void* fnOEMOutputChar;
};
constexpr SHORT kCustomDataSize = 12;

struct DOCINFO {
    SHORT cbSize;
    const char* lpszDocName;
    const char* lpszOutput;
    const char* lpszDatatype;
    DWORD fwType;
};

// Device capabilities the stand-in answers.
constexpr WORD DC_PAPERS = 2;
constexpr WORD DC_PAPERSIZE = 3;
constexpr WORD DC_PAPERNAMES = 16;

// Extended device mode requests.
constexpr WORD DM_UPDATE = 1;
constexpr WORD DM_COPY = 2;
constexpr WORD DM_PROMPT = 4;
constexpr WORD DM_MODIFY = 8;

// UNIDRV's entry points, one per minidriver entry point it serves.
UNIDRV_API SHORT UniBitBlt(PDEVICE* lpdv, SHORT DstxOrg, SHORT DstyOrg, void* lpSrcDev, SHORT SrcxOrg, SHORT SrcyOrg,
                           SHORT xExt, SHORT yExt, DWORD lRop, void* lpPBrush, void* lpDrawmode);
UNIDRV_API DWORD UniColorInfo(PDEVICE* lpdv, DWORD ColorIn, void* lpPhysBits);
UNIDRV_API SHORT UniControl(PDEVICE* lpdv, WORD function, void* lpInData, void* lpOutData);
UNIDRV_API void UniDisable(PDEVICE* lpdv);
UNIDRV_API SHORT UniEnable(PDEVICE* lpdv, WORD style, const char* lpModel, const char* lpPort, void* lpStuff,
                           CUSTOMDATA* lpCustom);
UNIDRV_API SHORT UniEnumDFonts(PDEVICE* lpdv, const char* lpFaceName, void* lpCallbackFunc, void* lpClientData);
UNIDRV_API SHORT UniEnumObj(PDEVICE* lpdv, WORD style, void* lpCallbackFunc, void* lpClientData);
UNIDRV_API SHORT UniOutput(PDEVICE* lpdv, WORD style, WORD count, void* lpPoints, void* lpPPen, void* lpPBrush,
                           void* lpDrawMode, void* lpCR);
UNIDRV_API DWORD UniPixel(PDEVICE* lpdv, SHORT x, SHORT y, DWORD Color, void* lpDrawMode);
UNIDRV_API DWORD UniRealizeObject(PDEVICE* lpdv, SHORT sStyle, void* lpInObj, void* lpOutObj, void* lpTextXForm);
UNIDRV_API SHORT UniDeviceMode(HWND16 hWnd, HMODULE16 hInst, const char* lpDevName, const char* lpPort);
UNIDRV_API DWORD UniExtTextOut(PDEVICE* lpdv, SHORT x, SHORT y, void* lpCR, const char* lpStr, SHORT count,
                               void* lpFont, void* lpDrawMode, void* lpXform, SHORT* lpWidths, void* lpOpaqRect,
                               WORD options);
UNIDRV_API SHORT UniGetCharWidth(PDEVICE* lpdv, SHORT* lpBuf, WORD chFirst, WORD chLast, void* lpFont, void* lpDrawMode,
                                 void* lpXForm);
UNIDRV_API SHORT UniDIBBlt(void* lpBmp, WORD style, WORD iStart, WORD sScans, void* lpDIBits, void* lpBMI,
                           void* lpDrawMode, void* lpConvInfo);
UNIDRV_API SHORT UniSetDIBitsToDevice(PDEVICE* lpdv, SHORT DstXOrg, SHORT DstYOrg, WORD StartScan, WORD NumScans,
                                      void* lpCR, void* lpDrawMode, void* lpDIBits, void* lpDIBHdr, void* lpConvInfo);
UNIDRV_API SHORT UniStretchBlt(PDEVICE* lpdv, SHORT DstxOrg, SHORT DstyOrg, SHORT DstXExt, SHORT DstYExt,
                               void* lpSrcDev, SHORT SrcxOrg, SHORT SrcyOrg, SHORT xExt, SHORT yExt, DWORD lRop,
                               void* lpPBrush, void* lpDrawmode, void* lpClip);
UNIDRV_API SHORT UniStretchDIB(PDEVICE* lpdv, WORD wMode, SHORT DstX, SHORT DstY, SHORT DstXE, SHORT DstYE, SHORT SrcX,
                               SHORT SrcY, SHORT SrcXE, SHORT SrcYE, void* lpBits, void* lpDIBHdr, void* lpConvInfo,
                               DWORD dwRop, void* lpbr, void* lpdm, void* lpClip);
UNIDRV_API SHORT UniDeviceSelectBitmap(PDEVICE* lpdv, void* lpPrevBmp, void* lpBmp, DWORD fFlags);
UNIDRV_API DWORD UniBitmapBits(PDEVICE* lpdv, DWORD fFlags, DWORD dwCount, void* lpBits);
UNIDRV_API SHORT UniExtDeviceMode(HWND16 hWnd, HMODULE16 hInst, DEVMODE* lpdmOut, const char* lpDevName,
                                  const char* lpPort, DEVMODE* lpdmIn, const char* lpProfile, WORD wMode);
UNIDRV_API DWORD UniDeviceCapabilities(const char* lpDevName, const char* lpPort, WORD wIndex, char* lpOutput,
                                       DEVMODE* lpdm, HMODULE16 hMd);
UNIDRV_API LONG UniAdvancedSetUpDialog(HWND16 hWnd, HMODULE16 hInstMiniDrv, DEVMODE* lpdmIn, DEVMODE* lpdmOut);
UNIDRV_API SHORT UniDevInstall(HWND16 hWnd, const char* lpDevName, const char* lpOldPort, const char* lpNewPort);
UNIDRV_API SHORT UniExtDeviceModePropSheet(HWND16 hWnd, HMODULE16 hInst, const char* lpDevName, const char* lpPort,
                                           DWORD dwReserved, void* lpfnAdd, LONG lParam);

// The print host's side.
struct PAGESOURCE {
    uint32_t width;        // pixels per row of the source
    uint32_t height;       // rows of the source
    uint32_t pointsWidth;  // the document's paper in points, 0 if unknown
    uint32_t pointsHeight;
    void* context;
    // Reads the next `rows` rows, width * 3 bytes each, R,G,B per pixel;
    // false on a stream error.
    bool (*ReadRows)(void* context, uint8_t* rgb, uint32_t rows);
};

UNIDRV_API PDEVICE* UnidrvCreateDevice();
UNIDRV_API void UnidrvDestroyDevice(PDEVICE* lpdv);
UNIDRV_API int UnidrvStartPage(PDEVICE* lpdv, const PAGESOURCE* source);
UNIDRV_API int UnidrvPaperFor(HMODULE16 hMd, const PAGESOURCE* source, uint32_t* width, uint32_t* height);
UNIDRV_API void UnidrvSetBandHeight(PDEVICE* lpdv, WORD rows);
UNIDRV_API const char* UnidrvLastError(PDEVICE* lpdv);
