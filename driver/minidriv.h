// The driver module's entry points, exported by name from paperlrk.so as the
// print subsystem calls them. Most hand their arguments unchanged to UNIDRV's
// entry point of the same role; the driver's own work is in Control and
// fnDump (larkbmp.cpp).
#pragma once

#include "paperlark/ExtPDev.h"
#include "unidrv/Unidrv.h"

#define DRIVER_API extern "C" __attribute__((visibility("default")))

DRIVER_API SHORT DEVBITBLT(PDEVICE* lpdv, SHORT DstxOrg, SHORT DstyOrg, void* lpSrcDev, SHORT SrcxOrg, SHORT SrcyOrg,
                           SHORT xExt, SHORT yExt, DWORD lRop, void* lpPBrush, void* lpDrawmode);
DRIVER_API DWORD COLORINFO(PDEVICE* lpdv, DWORD ColorIn, void* lpPhysBits);
DRIVER_API SHORT CONTROL(PDEVICE* lpdv, WORD function, void* lpInData, void* lpOutData);
DRIVER_API void DISABLE(PDEVICE* lpdv);
DRIVER_API SHORT ENABLE(PDEVICE* lpdv, WORD style, const char* lpModel, const char* lpPort, void* lpStuff);
DRIVER_API SHORT ENUMDFONTS(PDEVICE* lpdv, const char* lpFaceName, void* lpCallbackFunc, void* lpClientData);
DRIVER_API SHORT ENUMOBJ(PDEVICE* lpdv, WORD style, void* lpCallbackFunc, void* lpClientData);
DRIVER_API SHORT OUTPUT(PDEVICE* lpdv, WORD style, WORD count, void* lpPoints, void* lpPPen, void* lpPBrush,
                        void* lpDrawMode, void* lpCR);
DRIVER_API DWORD PIXEL(PDEVICE* lpdv, SHORT x, SHORT y, DWORD Color, void* lpDrawMode);
DRIVER_API DWORD REALIZEOBJECT(PDEVICE* lpdv, SHORT sStyle, void* lpInObj, void* lpOutObj, void* lpTextXForm);
DRIVER_API DWORD STRBLT(PDEVICE* lpdv, SHORT x, SHORT y, void* lpCR, const char* lpStr, SHORT count, void* lpFont,
                        void* lpDrawMode, void* lpXform);
DRIVER_API SHORT SCANLR(PDEVICE* lpdv, SHORT x, SHORT y, DWORD Color, WORD DirStyle);
DRIVER_API SHORT DEVICEMODE(HWND16 hWnd, HMODULE16 hInst, const char* lpDevName, const char* lpPort);
DRIVER_API DWORD DEVEXTTEXTOUT(PDEVICE* lpdv, SHORT x, SHORT y, void* lpCR, const char* lpStr, SHORT count,
                               void* lpFont, void* lpDrawMode, void* lpXform, SHORT* lpWidths, void* lpOpaqRect,
                               WORD options);
DRIVER_API SHORT DEVGETCHARWIDTH(PDEVICE* lpdv, SHORT* lpBuf, WORD chFirst, WORD chLast, void* lpFont, void* lpDrawMode,
                                 void* lpXForm);
DRIVER_API SHORT DEVICEBITMAP(PDEVICE* lpdv, WORD command, void* lpBitMap, void* lpBits);
DRIVER_API SHORT FASTBORDER(void* lpRect, WORD width, WORD depth, DWORD lRop, PDEVICE* lpdv, void* lpPBrush,
                            void* lpDrawmode, void* lpCR);
DRIVER_API SHORT SETATTRIBUTE(PDEVICE* lpdv, WORD statenum, WORD index, WORD attribute);
DRIVER_API SHORT DIBBLT(void* lpBmp, WORD style, WORD iStart, WORD sScans, void* lpDIBits, void* lpBMI,
                        void* lpDrawMode, void* lpConvInfo);
DRIVER_API SHORT CREATEDIBITMAP();
DRIVER_API SHORT SETDIBITSTODEVICE(PDEVICE* lpdv, SHORT DstXOrg, SHORT DstYOrg, WORD StartScan, WORD NumScans,
                                   void* lpCR, void* lpDrawMode, void* lpDIBits, void* lpDIBHdr, void* lpConvInfo);
DRIVER_API SHORT WEP(SHORT fExitWindows);
DRIVER_API SHORT DEVSTRETCHBLT(PDEVICE* lpdv, SHORT DstxOrg, SHORT DstyOrg, SHORT DstXExt, SHORT DstYExt,
                               void* lpSrcDev, SHORT SrcxOrg, SHORT SrcyOrg, SHORT xExt, SHORT yExt, DWORD lRop,
                               void* lpPBrush, void* lpDrawmode, void* lpClip);
DRIVER_API SHORT STRETCHDIB(PDEVICE* lpdv, WORD wMode, SHORT DstX, SHORT DstY, SHORT DstXE, SHORT DstYE, SHORT SrcX,
                            SHORT SrcY, SHORT SrcXE, SHORT SrcYE, void* lpBits, void* lpDIBHdr, void* lpConvInfo,
                            DWORD dwRop, void* lpbr, void* lpdm, void* lpClip);
DRIVER_API SHORT DEVICESELECTBITMAP(PDEVICE* lpdv, void* lpPrevBmp, void* lpBmp, DWORD fFlags);
DRIVER_API DWORD BITMAPBITS(PDEVICE* lpdv, DWORD fFlags, DWORD dwCount, void* lpBits);
DRIVER_API SHORT EXTDEVICEMODE(HWND16 hWnd, HMODULE16 hInst, DEVMODE* lpdmOut, const char* lpDevName,
                               const char* lpPort, DEVMODE* lpdmIn, const char* lpProfile, WORD wMode);
DRIVER_API DWORD DEVICECAPABILITIES(const char* lpDevName, const char* lpPort, WORD wIndex, char* lpOutput,
                                    DEVMODE* lpdm);
DRIVER_API LONG ADVANCEDSETUPDIALOG(HWND16 hWnd, HMODULE16 hInstMiniDrv, DEVMODE* lpdmIn, DEVMODE* lpdmOut);
DRIVER_API SHORT DEVINSTALL(HWND16 hWnd, const char* lpDevName, const char* lpOldPort, const char* lpNewPort);
DRIVER_API SHORT EXTDEVICEMODEPROPSHEET(HWND16 hWnd, HMODULE16 hInst, const char* lpDevName, const char* lpPort,
                                        DWORD dwReserved, void* lpfnAdd, LONG lParam);
DRIVER_API SHORT FNDUMP(PDEVICE* lpdv, POINT* lpptCursor, WORD fMode);
DRIVER_API SHORT FILEDLGPROC(HWND16 hwnd, WORD message, WORD wParam, intptr_t lParam);
// Run when the module is loaded; the module needs no initialisation.
DRIVER_API SHORT LibMain(HMODULE16 hInstance, WORD wDataSeg, WORD cbHeapSize, const char* lpszCmdLine);

// The print-to-file dialog FILEDLGPROC serves, as the module's resource
// describes it (dialog units). Nothing in the driver opens it.
struct DIALOGITEM {
    WORD id;
    const char* className;
    const char* text;
    SHORT x, y, cx, cy;
    DWORD style;
};
struct DIALOGTEMPLATE {
    const char* name;
    const char* caption;
    SHORT x, y, cx, cy;
    const char* font;
    WORD pointSize;
    DWORD style;
    DIALOGITEM items[4];
};
extern const DIALOGTEMPLATE kFileDlg;

// The module's name, wherever its handle is needed; exported, since the
// module names itself by it (GetModuleHandle finds the module so).
DRIVER_API const char* const rgchModuleName;

// What the driver keeps per device context beyond the job record. The job
// record stays first and exactly 288 bytes, since config.so reads it.
struct JOBRECORD {
    EXTPDEV xpdv;
    SHORT bPageFailed;  // a BandResult other than kBandWritten, for this page
    SHORT bDocFailed;   // a page of this document failed: no more pages, no converter
    int nWriteErrno;
};

// The driver's messages, all in one place.
namespace drivermsg {
constexpr const char* kPathCaption = "Path:";
constexpr const char* kPathText = "An error has occured and you will need to reinstall Paperlark!";
constexpr const char* kCaption = "Paperlark";
}  // namespace drivermsg
