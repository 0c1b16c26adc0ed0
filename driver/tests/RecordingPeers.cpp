/*
 * Plays the part of UNIDRV and the companion library: the entry points log their arguments in one
 * shared Recorder and mostly return results a test has scripted there. UniEnable keeps the
 * driver's callbacks, and UniControl with NEXTBAND later uses them to hand scripted bands back to
 * the driver. A test therefore resets the recorder, scripts its pages, prepares the device with
 * InitDevice and enables it before asking for bands.
 */
#include "RecordingPeers.h"

#include "Config.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

Recorder gRec;

// Arguments are taken by value so that string literals decay to const char*, which FormatArg
// prints as text.
template <typename... A>
void Log(const char* name, A... args) {
    gRec.log.push_back(Format(name, args...));
}

void SetBandRect(RECT* r, int top, const ScriptBand& b) {
    r->left = 0;
    r->top = static_cast<SHORT>(top);
    // Pages beyond the 16-bit sizes are what some tests are about: the
    // rectangle stays non-empty for them.
    r->right = static_cast<SHORT>(std::min(int{b.width}, 0x7FFF));
    // Consecutive bands share an edge, as bottom is top plus height; top 30000 and height 5000
    // give 35000, held at 32767 instead of turning negative.
    r->bottom = static_cast<SHORT>(std::min(top + b.height, 0x7FFF));
}

// Adds the heights of the bands before n, so heights 100, 100, 50 put band 2 at 200; n may not
// exceed the number of bands.
int TopOf(const std::vector<ScriptBand>& bands, size_t n) {
    int top = 0;
    for (size_t i = 0; i < n; ++i) top += bands[i].height;
    return top;
}

// The first call on a page only announces band 0; each later call dumps the band announced before
// it and announces the next. Two bands thus take three calls: rectangle 0, dump 0 with rectangle
// 1, dump 1 with the empty rectangle.
SHORT NextBand(PDEVICE* lpdv, RECT* out) {
    Recorder& r = gRec;
    // Once the script is used up, further calls give the same answer and change nothing.
    if (r.page >= r.pages.size()) {
        *out = RECT{0, 0, 0, 0};
        return r.lastBandResult;
    }
    const std::vector<ScriptBand>& bands = r.pages[r.page];
    if (!r.inPage) {
        r.inPage = true;
        r.band = 0;
        // A page without bands is over in this one call, with no dump.
        if (bands.empty()) {
            *out = RECT{0, 0, 0, 0};
            r.inPage = false;
            ++r.page;
            return r.lastBandResult;
        }
        SetBandRect(out, 0, bands[0]);
        return 1;
    }
    const ScriptBand& b = bands[r.band];
    // Widening to size_t first keeps a large stride times height from overflowing int. Resizing
    // can move the buffer, so bmBits is set again for each band.
    r.bits.resize(size_t{b.widthBytes} * b.height);
    // The pattern varies with page, band and offset, so stale or misplaced bytes show up. Its
    // shift term separates offsets 256 apart: on page 0, band 0, offset 0 gives 0 and offset 256
    // gives 1.
    for (size_t i = 0; i < r.bits.size(); ++i) r.bits[i] = BandByte(r.page, r.band, i);
    // The header is found by its byte offset from the device record, which InitDevice must have
    // set.
    BITMAP* bm = reinterpret_cast<BITMAP*>(reinterpret_cast<char*>(lpdv) + lpdv->oBruteHdr);
    bm->bmWidth = b.width;
    bm->bmHeight = b.height;
    bm->bmWidthBytes = b.widthBytes;
    bm->bmPlanes = 1;
    bm->bmBitsPixel = 24;
    bm->bmBits = r.bits.data();
    // Logged before the callback, so whatever the driver calls while dumping appears after this
    // entry.
    gRec.log.push_back("dump");
    POINT pt{0, 0};
    r.custom.fnOEMDump(lpdv, &pt, 0);
    ++r.band;
    // The call that dumps the last band also closes the page; the next call opens the following
    // one.
    if (r.band == bands.size()) {
        *out = RECT{0, 0, 0, 0};
        r.inPage = false;
        ++r.page;
        return r.lastBandResult;
    }
    SetBandRect(out, TopOf(bands, r.band), bands[r.band]);
    return 1;
}

}  // namespace

Recorder& Rec() { return gRec; }
// Also drops the stored callbacks and the band bits, so a device must be enabled again before it
// can dump.
void ResetRecorder() { gRec = Recorder{}; }

void InitDevice(TestDevice* d) {
    *d = TestDevice{};
    d->pdev.iType = 1;
    // The offset counts from the start of TestDevice, which is also the address of pdev, its first
    // member.
    d->pdev.oBruteHdr = static_cast<SHORT>(offsetof(TestDevice, band));
}

SHORT ConfigStartDoc() {
    Log("ConfigStartDoc");
    // Set after logging, since building the log entry could itself change errno.
    errno = gRec.startDocErrno;
    return gRec.startDocResult;
}

SHORT ConfigGetPath(char* lpPath) {
    Log("ConfigGetPath");
    // Longer paths are cut to kConfigPathSize including the terminating zero, so the caller's
    // buffer needs that many bytes.
    std::snprintf(lpPath, kConfigPathSize, "%s", gRec.installPath.c_str());
    return 1;
}

SHORT ConfigPageDone(EXTPDEV* x) {
    Log("ConfigPageDone", x->szDIBFile, x->iPageNum);
    // Stores a copy, so later changes the driver makes to its record do not alter what the test
    // sees.
    gRec.pagesDone.push_back(*x);
    return 1;
}

SHORT UniControl(PDEVICE* lpdv, WORD function, void* lpInData, void* lpOutData) {
    switch (function) {
    case NEXTBAND:
        Log("UniControl", "NEXTBAND");
        return NextBand(lpdv, static_cast<RECT*>(lpOutData));
    case STARTDOC: {
        // The DOCINFO arrives through lpOutData and is read for the log, so it must not be null.
        const auto* di = static_cast<const DOCINFO*>(lpOutData);
        Log("UniControl", "STARTDOC", lpInData, di->cbSize, di->lpszDocName, di->lpszOutput, di->lpszDatatype,
            di->fwType);
        return 1;
    }
    case ENDDOC:
        Log("UniControl", "ENDDOC");
        return 1;
    case ABORTDOC:
        Log("UniControl", "ABORTDOC");
        return 1;
    case SETABORTPROC:
        Log("UniControl", "SETABORTPROC", lpInData, lpOutData);
        return 1;
    default:
        Log("UniControl", function, lpInData, lpOutData);
        // Functions without a case return passResult, 7 by default, which a test can tell from the
        // 1 of the handled ones.
        return gRec.passResult;
    }
}

SHORT UniEnable(PDEVICE* lpdv, WORD style, const char* lpModel, const char* lpPort, void* lpStuff,
                CUSTOMDATA* lpCustom) {
    Log("UniEnable", lpdv, style, lpModel, lpPort, lpStuff);
    // Copied even when enableResult is scripted as a failure; lpCustom must point to a valid
    // record.
    gRec.custom = *lpCustom;
    return gRec.enableResult;
}

void UniDisable(PDEVICE* lpdv) { Log("UniDisable", lpdv); }

SHORT UniExtDeviceMode(HWND16 hWnd, HMODULE16 hInst, DEVMODE* lpdmOut, const char* lpDevName, const char* lpPort,
                       DEVMODE* lpdmIn, const char* lpProfile, WORD wMode) {
    Log("UniExtDeviceMode", hWnd, hInst, lpdmOut, lpDevName, lpPort, lpdmIn, lpProfile, wMode);
    return gRec.extDeviceModeResult;
}

DWORD UniDeviceCapabilities(const char* lpDevName, const char* lpPort, WORD wIndex, char* lpOutput, DEVMODE* lpdm,
                            HMODULE16 hMd) {
    Log("UniDeviceCapabilities", lpDevName, lpPort, wIndex, lpOutput, lpdm, hMd);
    return 9;
}

// Expands to two statements ending in a return, so it has to be the whole body of a function. A
// null void pointer is logged as "null0", a null string as "null".
#define PASS(name, ...)      \
    Log(#name, __VA_ARGS__); \
    return gRec.passResult

SHORT UniBitBlt(PDEVICE* a, SHORT b, SHORT c, void* d, SHORT e, SHORT f, SHORT g, SHORT h, DWORD i, void* j, void* k) {
    PASS(UniBitBlt, a, b, c, d, e, f, g, h, i, j, k);
}
DWORD UniColorInfo(PDEVICE* a, DWORD b, void* c) { PASS(UniColorInfo, a, b, c); }
SHORT UniEnumDFonts(PDEVICE* a, const char* b, void* c, void* d) { PASS(UniEnumDFonts, a, b, c, d); }
SHORT UniEnumObj(PDEVICE* a, WORD b, void* c, void* d) { PASS(UniEnumObj, a, b, c, d); }
SHORT UniOutput(PDEVICE* a, WORD b, WORD c, void* d, void* e, void* f, void* g, void* h) {
    PASS(UniOutput, a, b, c, d, e, f, g, h);
}
DWORD UniPixel(PDEVICE* a, SHORT b, SHORT c, DWORD d, void* e) { PASS(UniPixel, a, b, c, d, e); }
DWORD UniRealizeObject(PDEVICE* a, SHORT b, void* c, void* d, void* e) { PASS(UniRealizeObject, a, b, c, d, e); }
SHORT UniDeviceMode(HWND16 a, HMODULE16 b, const char* c, const char* d) { PASS(UniDeviceMode, a, b, c, d); }
// The const char* argument is logged up to its zero byte, so tests must pass terminated text.
DWORD UniExtTextOut(PDEVICE* a, SHORT b, SHORT c, void* d, const char* e, SHORT f, void* g, void* h, void* i, SHORT* j,
                    void* k, WORD l) {
    PASS(UniExtTextOut, a, b, c, d, e, f, g, h, i, j, k, l);
}
// Pointer arguments are logged as addresses only; the caller's buffers are neither read nor
// filled.
SHORT UniGetCharWidth(PDEVICE* a, SHORT* b, WORD c, WORD d, void* e, void* f, void* g) {
    PASS(UniGetCharWidth, a, b, c, d, e, f, g);
}
SHORT UniDIBBlt(void* a, WORD b, WORD c, WORD d, void* e, void* f, void* g, void* h) {
    PASS(UniDIBBlt, a, b, c, d, e, f, g, h);
}
SHORT UniSetDIBitsToDevice(PDEVICE* a, SHORT b, SHORT c, WORD d, WORD e, void* f, void* g, void* h, void* i, void* j) {
    PASS(UniSetDIBitsToDevice, a, b, c, d, e, f, g, h, i, j);
}
SHORT UniStretchBlt(PDEVICE* a, SHORT b, SHORT c, SHORT d, SHORT e, void* f, SHORT g, SHORT h, SHORT i, SHORT j,
                    DWORD k, void* l, void* m, void* n) {
    PASS(UniStretchBlt, a, b, c, d, e, f, g, h, i, j, k, l, m, n);
}
SHORT UniStretchDIB(PDEVICE* a, WORD b, SHORT c, SHORT d, SHORT e, SHORT f, SHORT g, SHORT h, SHORT i, SHORT j, void* k,
                    void* l, void* m, DWORD n, void* o, void* p, void* q) {
    PASS(UniStretchDIB, a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q);
}
SHORT UniDeviceSelectBitmap(PDEVICE* a, void* b, void* c, DWORD d) { PASS(UniDeviceSelectBitmap, a, b, c, d); }
DWORD UniBitmapBits(PDEVICE* a, DWORD b, DWORD c, void* d) { PASS(UniBitmapBits, a, b, c, d); }
LONG UniAdvancedSetUpDialog(HWND16 a, HMODULE16 b, DEVMODE* c, DEVMODE* d) { PASS(UniAdvancedSetUpDialog, a, b, c, d); }
SHORT UniDevInstall(HWND16 a, const char* b, const char* c, const char* d) { PASS(UniDevInstall, a, b, c, d); }
SHORT UniExtDeviceModePropSheet(HWND16 a, HMODULE16 b, const char* c, const char* d, DWORD e, void* f, LONG g) {
    PASS(UniExtDeviceModePropSheet, a, b, c, d, e, f, g);
}
