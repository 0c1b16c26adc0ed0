/*
 * Exports the entry points through which the print subsystem drives the module, and passes most
 * calls straight to the UNIDRV function of the same role. ENABLE gives a device its zero-filled
 * job record and hooks FNDUMP into UNIDRV; CONTROL and FNDUMP then reach that record through
 * lpdv->lpMd until DISABLE frees it. A few entry points answer with a constant instead of calling
 * UNIDRV, and EXTDEVICEMODE adjusts UNIDRV's answer before returning it. The print-to-file dialog
 * at the end keeps its target record in a module-wide pointer between messages.
 */
#include "minidriv.h"

#include "PageFile.h"

// Must stay the name GetModuleHandle knows this module by: ENABLE and DEVICECAPABILITIES both pass
// UNIDRV the handle found through it.
const char* const rgchModuleName = "LARKBMP";

SHORT DEVBITBLT(PDEVICE* lpdv, SHORT DstxOrg, SHORT DstyOrg, void* lpSrcDev, SHORT SrcxOrg, SHORT SrcyOrg, SHORT xExt,
                SHORT yExt, DWORD lRop, void* lpPBrush, void* lpDrawmode) {
    return UniBitBlt(lpdv, DstxOrg, DstyOrg, lpSrcDev, SrcxOrg, SrcyOrg, xExt, yExt, lRop, lpPBrush, lpDrawmode);
}

DWORD COLORINFO(PDEVICE* lpdv, DWORD ColorIn, void* lpPhysBits) { return UniColorInfo(lpdv, ColorIn, lpPhysBits); }

// Lets UNIDRV set the device up first and adds the job record only when that succeeded and style
// is 0. With style 1 and an answer of 5, the 5 goes straight back and lpdv->hMd is not touched.
SHORT ENABLE(PDEVICE* lpdv, WORD style, const char* lpModel, const char* lpPort, void* lpStuff) {
    CUSTOMDATA cd{};
    cd.cbSize = kCustomDataSize;
    cd.hMd = GetModuleHandle(rgchModuleName);
    // UNIDRV calls this back with the band bitmaps. Without it no rows would be appended to the
    // page file.
    cd.fnOEMDump = FNDUMP;
    cd.fnOEMOutputChar = nullptr;
    SHORT result = UniEnable(lpdv, style, lpModel, lpPort, lpStuff, &cd);
    if (result == 0 || style != 0) return result;
    // The size is that of JOBRECORD, not EXTPDEV, because CONTROL and FNDUMP cast lpMd to the
    // larger type. Zero filling matters as well: STARTDOC first closes a page marked open, so a
    // stray bFileOpen would close a descriptor the driver never opened.
    HGLOBAL16 h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(JOBRECORD));
    if (!h) return 0;
    lpdv->hMd = h;
    // The block stays locked until DISABLE, since lpMd is used as a plain pointer in between.
    lpdv->lpMd = GlobalLock(h);
    return result;
}

// Undoes ENABLE in reverse: page file, job record, then UNIDRV. A device that never got a record
// has hMd at 0 and goes directly to UniDisable.
void DISABLE(PDEVICE* lpdv) {
    if (lpdv->hMd) {
        // A page still open here would otherwise keep its descriptor for the
        // life of the process that printed.
        auto* x = static_cast<EXTPDEV*>(lpdv->lpMd);
        if (x && x->bFileOpen) {
            _lclose(x->hDIBFile);
            x->bFileOpen = 0;
        }
        GlobalUnlock(lpdv->hMd);
        GlobalFree(lpdv->hMd);
        // With both fields cleared, a later CONTROL or FNDUMP sees no record and a repeated
        // DISABLE does not free the block twice.
        lpdv->hMd = 0;
        lpdv->lpMd = nullptr;
    }
    UniDisable(lpdv);
}

SHORT ENUMDFONTS(PDEVICE* lpdv, const char* lpFaceName, void* lpCallbackFunc, void* lpClientData) {
    return UniEnumDFonts(lpdv, lpFaceName, lpCallbackFunc, lpClientData);
}

SHORT ENUMOBJ(PDEVICE* lpdv, WORD style, void* lpCallbackFunc, void* lpClientData) {
    return UniEnumObj(lpdv, style, lpCallbackFunc, lpClientData);
}

SHORT OUTPUT(PDEVICE* lpdv, WORD style, WORD count, void* lpPoints, void* lpPPen, void* lpPBrush, void* lpDrawMode,
             void* lpCR) {
    return UniOutput(lpdv, style, count, lpPoints, lpPPen, lpPBrush, lpDrawMode, lpCR);
}

DWORD PIXEL(PDEVICE* lpdv, SHORT x, SHORT y, DWORD Color, void* lpDrawMode) {
    return UniPixel(lpdv, x, y, Color, lpDrawMode);
}

DWORD REALIZEOBJECT(PDEVICE* lpdv, SHORT sStyle, void* lpInObj, void* lpOutObj, void* lpTextXForm) {
    return UniRealizeObject(lpdv, sStyle, lpInObj, lpOutObj, lpTextXForm);
}

// Draws nothing and answers 0; text that arrives through DEVEXTTEXTOUT is what gets handed to
// UNIDRV.
DWORD STRBLT(PDEVICE* lpdv, SHORT x, SHORT y, void* lpCR, const char* lpStr, SHORT count, void* lpFont,
             void* lpDrawMode, void* lpXform) {
    return 0;
}

SHORT SCANLR(PDEVICE* lpdv, SHORT x, SHORT y, DWORD Color, WORD DirStyle) { return 0; }

SHORT DEVICEMODE(HWND16 hWnd, HMODULE16 hInst, const char* lpDevName, const char* lpPort) {
    return UniDeviceMode(hWnd, hInst, lpDevName, lpPort);
}

DWORD DEVEXTTEXTOUT(PDEVICE* lpdv, SHORT x, SHORT y, void* lpCR, const char* lpStr, SHORT count, void* lpFont,
                    void* lpDrawMode, void* lpXform, SHORT* lpWidths, void* lpOpaqRect, WORD options) {
    return UniExtTextOut(lpdv, x, y, lpCR, lpStr, count, lpFont, lpDrawMode, lpXform, lpWidths, lpOpaqRect, options);
}

SHORT DEVGETCHARWIDTH(PDEVICE* lpdv, SHORT* lpBuf, WORD chFirst, WORD chLast, void* lpFont, void* lpDrawMode,
                      void* lpXForm) {
    return UniGetCharWidth(lpdv, lpBuf, chFirst, chLast, lpFont, lpDrawMode, lpXForm);
}

SHORT DEVICEBITMAP(PDEVICE* lpdv, WORD command, void* lpBitMap, void* lpBits) { return 0; }

SHORT FASTBORDER(void* lpRect, WORD width, WORD depth, DWORD lRop, PDEVICE* lpdv, void* lpPBrush, void* lpDrawmode,
                 void* lpCR) {
    return 0;
}

SHORT SETATTRIBUTE(PDEVICE* lpdv, WORD statenum, WORD index, WORD attribute) { return 0; }

SHORT DIBBLT(void* lpBmp, WORD style, WORD iStart, WORD sScans, void* lpDIBits, void* lpBMI, void* lpDrawMode,
             void* lpConvInfo) {
    return UniDIBBlt(lpBmp, style, iStart, sScans, lpDIBits, lpBMI, lpDrawMode, lpConvInfo);
}

SHORT CREATEDIBITMAP() { return 0; }

SHORT SETDIBITSTODEVICE(PDEVICE* lpdv, SHORT DstXOrg, SHORT DstYOrg, WORD StartScan, WORD NumScans, void* lpCR,
                        void* lpDrawMode, void* lpDIBits, void* lpDIBHdr, void* lpConvInfo) {
    return UniSetDIBitsToDevice(lpdv, DstXOrg, DstYOrg, StartScan, NumScans, lpCR, lpDrawMode, lpDIBits, lpDIBHdr,
                                lpConvInfo);
}

SHORT WEP(SHORT fExitWindows) { return 1; }

SHORT DEVSTRETCHBLT(PDEVICE* lpdv, SHORT DstxOrg, SHORT DstyOrg, SHORT DstXExt, SHORT DstYExt, void* lpSrcDev,
                    SHORT SrcxOrg, SHORT SrcyOrg, SHORT xExt, SHORT yExt, DWORD lRop, void* lpPBrush, void* lpDrawmode,
                    void* lpClip) {
    return UniStretchBlt(lpdv, DstxOrg, DstyOrg, DstXExt, DstYExt, lpSrcDev, SrcxOrg, SrcyOrg, xExt, yExt, lRop,
                         lpPBrush, lpDrawmode, lpClip);
}

SHORT STRETCHDIB(PDEVICE* lpdv, WORD wMode, SHORT DstX, SHORT DstY, SHORT DstXE, SHORT DstYE, SHORT SrcX, SHORT SrcY,
                 SHORT SrcXE, SHORT SrcYE, void* lpBits, void* lpDIBHdr, void* lpConvInfo, DWORD dwRop, void* lpbr,
                 void* lpdm, void* lpClip) {
    return UniStretchDIB(lpdv, wMode, DstX, DstY, DstXE, DstYE, SrcX, SrcY, SrcXE, SrcYE, lpBits, lpDIBHdr, lpConvInfo,
                         dwRop, lpbr, lpdm, lpClip);
}

SHORT DEVICESELECTBITMAP(PDEVICE* lpdv, void* lpPrevBmp, void* lpBmp, DWORD fFlags) {
    return UniDeviceSelectBitmap(lpdv, lpPrevBmp, lpBmp, fFlags);
}

DWORD BITMAPBITS(PDEVICE* lpdv, DWORD fFlags, DWORD dwCount, void* lpBits) {
    return UniBitmapBits(lpdv, fFlags, dwCount, lpBits);
}

// UNIDRV fills lpdmOut first and the colour is set afterwards, so its own choice cannot overwrite
// it. After a cancel, with mode 0 or without an output structure, nothing is changed.
SHORT EXTDEVICEMODE(HWND16 hWnd, HMODULE16 hInst, DEVMODE* lpdmOut, const char* lpDevName, const char* lpPort,
                    DEVMODE* lpdmIn, const char* lpProfile, WORD wMode) {
    SHORT result = UniExtDeviceMode(hWnd, hInst, lpdmOut, lpDevName, lpPort, lpdmIn, lpProfile, wMode);
    // Every caller is to see the printer in colour, whatever it asked for.
    if (result == IDOK && wMode != 0 && lpdmOut) lpdmOut->dmColor = DMCOLOR_COLOR;
    return result;
}

DWORD DEVICECAPABILITIES(const char* lpDevName, const char* lpPort, WORD wIndex, char* lpOutput, DEVMODE* lpdm) {
    return UniDeviceCapabilities(lpDevName, lpPort, wIndex, lpOutput, lpdm, GetModuleHandle(rgchModuleName));
}

LONG ADVANCEDSETUPDIALOG(HWND16 hWnd, HMODULE16 hInstMiniDrv, DEVMODE* lpdmIn, DEVMODE* lpdmOut) {
    return UniAdvancedSetUpDialog(hWnd, hInstMiniDrv, lpdmIn, lpdmOut);
}

SHORT DEVINSTALL(HWND16 hWnd, const char* lpDevName, const char* lpOldPort, const char* lpNewPort) {
    return UniDevInstall(hWnd, lpDevName, lpOldPort, lpNewPort);
}

SHORT EXTDEVICEMODEPROPSHEET(HWND16 hWnd, HMODULE16 hInst, const char* lpDevName, const char* lpPort, DWORD dwReserved,
                             void* lpfnAdd, LONG lParam) {
    return UniExtDeviceModePropSheet(hWnd, hInst, lpDevName, lpPort, dwReserved, lpfnAdd, lParam);
}

SHORT LibMain(HMODULE16 hInstance, WORD wDataSeg, WORD cbHeapSize, const char* lpszCmdLine) { return 1; }

namespace {
// Set by WM_INITDIALOG and read when OK is pressed. There is one pointer for the whole module, so
// two dialogs open at once would share the last record set.
EXTPDEV* lpXPDV = nullptr;

constexpr DWORD WS_POPUP = 0x80000000, WS_CAPTION = 0x00C00000, WS_SYSMENU = 0x00080000, WS_VISIBLE = 0x10000000,
                WS_CHILD = 0x40000000, WS_TABSTOP = 0x00010000, WS_BORDER = 0x00800000;
// DS_MODALFRAME and ES_AUTOHSCROLL have the same value without clashing, because the low style
// bits are read according to the window's class.
constexpr DWORD DS_MODALFRAME = 0x80, ES_AUTOHSCROLL = 0x80, BS_PUSHBUTTON = 0, BS_DEFPUSHBUTTON = 1, SS_LEFT = 0;
constexpr DWORD kItem = WS_CHILD | WS_VISIBLE;
}  // namespace

// Item 100 is the edit field FILEDLGPROC reads, and the buttons carry the IDOK and IDCANCEL it
// tests for, so these ids must change together with it.
const DIALOGTEMPLATE kFileDlg = {
    "FILEDLG",
    "Print To File",
    97,
    60,
    200,
    52,
    "MS Sans Serif",
    8,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    {
        {101, "STATIC", "&Output File Name:", 8, 6, 63, 10, kItem | SS_LEFT},
        {100, "EDIT", "", 9, 18, 140, 12, kItem | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
        {IDOK, "BUTTON", "OK", 160, 6, 35, 14, kItem | WS_TABSTOP | BS_DEFPUSHBUTTON},
        {IDCANCEL, "BUTTON", "Cancel", 160, 25, 35, 14, kItem | WS_TABSTOP | BS_PUSHBUTTON},
    },
};

// Answers 1 for the messages it has acted on, except that Cancel closes the dialog and still
// answers 0.
SHORT FILEDLGPROC(HWND16 hwnd, WORD message, WORD wParam, intptr_t lParam) {
    switch (message) {
    case WM_INITDIALOG:
        // The caller passes the job record as the dialog's creation parameter; it must outlive the
        // dialog.
        lpXPDV = reinterpret_cast<EXTPDEV*>(lParam);
        return 1;
    case WM_COMMAND:
        if (wParam == IDOK) {
            // The size includes the terminator, so a longer name is cut to fit szDIBFile.
            if (lpXPDV) GetDlgItemText(hwnd, 100, lpXPDV->szDIBFile, sizeof lpXPDV->szDIBFile);
            EndDialog(hwnd, 1);
            return 1;
        }
        if (wParam == IDCANCEL) {
            // Ends with 0 where OK ends with 1, and leaves szDIBFile as it was.
            EndDialog(hwnd, 0);
            return 0;
        }
        return 0;
    default:
        return 0;
    }
}
