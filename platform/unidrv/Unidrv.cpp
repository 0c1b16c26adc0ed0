/*
 * Converts a page source's R,G,B rows into padded B,G,R bands and passes them, one at a time, to a
 * minidriver's dump callback. UniEnable first stores the callback and printer description in the
 * device state; UnidrvStartPage then picks the paper size and allocates the buffers. Repeated
 * NEXTBAND calls to UniControl walk down the page, pulling rows from the source strictly in order,
 * so the count of rows read must survive from one call to the next. The device mode and capability
 * queries need no device and answer from the module's printer description, while the drawing entry
 * points return fixed or passed-through values.
 */
#include "unidrv/Unidrv.h"

#include "paperlark/PrinterDescription.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr WORD kDefaultBandHeight = 64;
// A band never takes more than this, whatever band height was asked for.
constexpr size_t kMaxBandBytes = size_t{64} << 20;

struct UnidrvDevice;

// What the minidriver sees: the device record with the band's BITMAP at
// oBruteHdr. Kept standard-layout so that the record's address is the head's.
struct DeviceHead {
    // Must stay the first member: callers hold a PDEVICE pointer, and Device() casts it straight
    // back to DeviceHead.
    PDEVICE pdev;
    BITMAP band;
    UnidrvDevice* state;
};

// Working state that lasts between entry point calls; the minidriver gets only the head, which
// points here.
struct UnidrvDevice {
    DeviceHead* head = nullptr;
    CUSTOMDATA custom{};
    const PrinterDescription* desc = nullptr;  // the minidriver module's
    bool enabled = false;
    // With havePage alone set, a page is ready but no rectangle has gone out; with inPage set too,
    // a rectangle is outstanding and the next call renders it. EndPage clears both.
    bool havePage = false;
    bool inPage = false;
    PAGESOURCE src{};
    // Size of the output page in dots, which may be larger or smaller than the source in either
    // direction.
    int paperW = 0, paperH = 0;
    WORD bandHeight = kDefaultBandHeight;
    int bandRows = 0;  // rows per band for this page
    int bandTop = 0;   // first row of the band whose rectangle went out last
    // Counts across bands, so it decides where white rows begin and how many rows are left to
    // drain.
    uint32_t srcRowsRead = 0;
    std::vector<uint8_t> bits;
    // Holds one chunk of source rows; RenderBand and DrainSource work out the chunk's row count
    // from this buffer's size, so resizing it changes how much they read at a time.
    std::vector<uint8_t> srcRows;
    std::string error;
    std::string output;
};

UnidrvDevice* Device(PDEVICE* lpdv) { return reinterpret_cast<DeviceHead*>(lpdv)->state; }

// Rounds the row up to a multiple of four bytes: 826 pixels need 2478 bytes and take 2480, 827
// need 2481 and take 2484.
uint32_t BandRowBytes(int width) { return (static_cast<uint32_t>(width) * 3u + 3u) & ~3u; }

// A null rectangle is ignored, so a NEXTBAND call without one still advances the page. The
// narrowing casts hold because UnidrvStartPage limits both paper sides to 32767.
void SetRect(RECT* r, int left, int top, int right, int bottom) {
    if (!r) return;
    r->left = static_cast<SHORT>(left);
    r->top = static_cast<SHORT>(top);
    r->right = static_cast<SHORT>(right);
    r->bottom = static_cast<SHORT>(bottom);
}

// The printer description a minidriver module holds, as the real UNIDRV
// read it from the module's resources.
const PrinterDescription* DescriptionOf(HMODULE16 hMd) {
    return static_cast<const PrinterDescription*>(GetProcAddress(hMd, kPrinterDescriptionSymbol));
}

// The printer description's paper of the document's size, in either
// orientation: gs rounds A4 to 826 dots where the printer has 827.
void PaperFor(const PrinterDescription* printer, const PAGESOURCE& s, int* width, int* height) {
    *width = static_cast<int>(s.width);
    *height = static_cast<int>(s.height);
    // Without a description or a known size in points there is nothing to match, and the source's
    // own pixel size set above stands.
    if (!printer || s.pointsWidth == 0 || s.pointsHeight == 0) return;
    const PrinterDescription& desc = *printer;
    for (const PaperSize& p : desc.papers) {
        if (p.masterX <= 0 || p.masterY <= 0) continue;
        // Master units become points at 72 to the inch: at 300 units an inch, a side of 2480 gives
        // 595.2, which a source of 595 points matches within the one-point tolerance below.
        const double pw = p.masterX * 72.0 / desc.masterUnitsX;
        const double ph = p.masterY * 72.0 / desc.masterUnitsY;
        const double sw = s.pointsWidth, sh = s.pointsHeight;
        if (std::fabs(pw - sw) <= 1.0 && std::fabs(ph - sh) <= 1.0) {
            *width = PaperDotsX(desc, p);
            *height = PaperDotsY(desc, p);
            return;
        }
        // The turned match swaps the dots as well, so a source of 842 x 595 points gets a
        // landscape page from a portrait paper entry. The first paper that fits either way wins.
        if (std::fabs(ph - sw) <= 1.0 && std::fabs(pw - sh) <= 1.0) {
            *width = PaperDotsY(desc, p);
            *height = PaperDotsX(desc, p);
            return;
        }
    }
}

void ChoosePaper(UnidrvDevice* d, const PAGESOURCE& s) { PaperFor(d->desc, s, &d->paperW, &d->paperH); }

// The caller must keep rows within the capacity of srcRows, as each read starts at the buffer's
// beginning. The count moves only after a successful read.
bool ReadSource(UnidrvDevice* d, uint32_t rows) {
    if (rows == 0) return true;
    if (!d->src.ReadRows(d->src.context, d->srcRows.data(), rows)) {
        d->error = "the page's rows could not be read";
        return false;
    }
    d->srcRowsRead += rows;
    return true;
}

// Renders `rows` rows from bandTop: B,G,R per pixel, rows padded to 4 bytes;
// paper beyond the source's rows or columns is white.
bool RenderBand(UnidrvDevice* d, int rows) {
    const uint32_t rowBytes = BandRowBytes(d->paperW);
    const uint32_t srcW = d->src.width;
    // The inner min keeps this unsigned subtraction from wrapping. For a source of 100 rows on
    // paper of 130 with bands of 64, the second band finds 36 rows left and gets 28 white ones;
    // the third is 2 white rows.
    const uint32_t left = d->src.height - std::min(d->src.height, d->srcRowsRead);
    const uint32_t fromSource = std::min<uint32_t>(left, static_cast<uint32_t>(rows));
    const uint32_t copyW = std::min<uint32_t>(srcW, static_cast<uint32_t>(d->paperW));
    uint32_t done = 0;
    // UnidrvStartPage sized srcRows as a whole number of rows, at least one, so this division is
    // exact and the loop below always advances.
    const uint32_t chunk = static_cast<uint32_t>(d->srcRows.size() / (size_t{srcW} * 3));
    while (done < fromSource) {
        const uint32_t n = std::min(chunk, fromSource - done);
        if (!ReadSource(d, n)) return false;
        for (uint32_t r = 0; r < n; ++r) {
            // Steps by the full source width even when copyW is smaller, so columns beyond the
            // paper are skipped rather than spilling into the next row.
            const uint8_t* s = d->srcRows.data() + size_t{r} * srcW * 3;
            uint8_t* o = d->bits.data() + size_t{done + r} * rowBytes;
            for (uint32_t x = 0; x < copyW; ++x, s += 3, o += 3) {
                o[0] = s[2];
                o[1] = s[1];
                o[2] = s[0];
            }
            // Here o already stands past the copied pixels. With 826 source columns on 827 dots,
            // this writes 3 white bytes and the next line zeroes the 3 padding bytes.
            std::memset(o, 0xFF, (d->paperW - copyW) * 3);
            std::memset(o + (d->paperW - copyW) * 3, 0, rowBytes - d->paperW * 3u);
        }
        done += n;
    }
    for (uint32_t r = fromSource; r < static_cast<uint32_t>(rows); ++r) {
        uint8_t* o = d->bits.data() + size_t{r} * rowBytes;
        std::memset(o, 0xFF, d->paperW * 3u);
        std::memset(o + d->paperW * 3u, 0, rowBytes - d->paperW * 3u);
    }
    // Refilled for each band because the last one can be shorter. The width in bytes fits a WORD
    // since UnidrvStartPage refuses wider rows, and bmBits points into the device's own buffer,
    // which the next band overwrites.
    d->head->band.bmType = 0;
    d->head->band.bmWidth = static_cast<WORD>(d->paperW);
    d->head->band.bmHeight = static_cast<WORD>(rows);
    d->head->band.bmWidthBytes = static_cast<WORD>(rowBytes);
    d->head->band.bmPlanes = 1;
    d->head->band.bmBitsPixel = 24;
    d->head->band.bmBits = d->bits.data();
    return true;
}

// Rows of the source below the paper still belong to this page's stream.
bool DrainSource(UnidrvDevice* d) {
    const uint32_t chunk = static_cast<uint32_t>(d->srcRows.size() / (size_t{d->src.width} * 3));
    // The source is read sequentially, so rows left unread would be taken as the start of whatever
    // follows. A source of 1170 rows on paper of 1169 leaves one to discard.
    while (d->srcRowsRead < d->src.height)
        if (!ReadSource(d, std::min(chunk, d->src.height - d->srcRowsRead))) return false;
    return true;
}

void EndPage(UnidrvDevice* d) {
    d->havePage = false;
    d->inPage = false;
}

// Rendering lags one call behind the rectangles. For 130 rows in bands of 64, the calls return
// rows 0 to 64, 64 to 128, 128 to 130 and then an empty rectangle, with the callback run on the
// second, third and fourth.
SHORT NextBand(UnidrvDevice* d, RECT* out) {
    if (!d->havePage) {
        d->error = "no page to render";
        return SP_ERROR;
    }
    if (!d->inPage) {
        d->inPage = true;
        d->bandTop = 0;
        SetRect(out, 0, 0, d->paperW, std::min(d->bandRows, d->paperH));
        return 1;
    }
    const int rows = std::min(d->bandRows, d->paperH - d->bandTop);
    // A failed read abandons the page and leaves the caller's rectangle untouched; further
    // NEXTBAND calls fail until a new page is started.
    if (!RenderBand(d, rows)) {
        EndPage(d);
        return SP_ERROR;
    }
    POINT cursor{0, static_cast<SHORT>(d->bandTop)};
    // The cursor carries the band's top row on the page. The callback's return value is not
    // examined, so it cannot stop the page.
    if (d->custom.fnOEMDump) d->custom.fnOEMDump(&d->head->pdev, &cursor, 0);
    d->bandTop += rows;
    if (d->bandTop >= d->paperH) {
        // Draining comes before EndPage and its result is kept: the page is over and the rectangle
        // empty either way, but a failed drain is still reported as SP_ERROR.
        bool drained = DrainSource(d);
        EndPage(d);
        SetRect(out, 0, 0, 0, 0);
        return drained ? 1 : SP_ERROR;
    }
    SetRect(out, 0, d->bandTop, d->paperW, d->bandTop + std::min(d->bandRows, d->paperH - d->bandTop));
    return 1;
}

}  // namespace

// Returns null if either allocation fails, with nothing left behind. The result must be released
// with UnidrvDestroyDevice, since the state is a separate allocation.
PDEVICE* UnidrvCreateDevice() {
    auto* head = new (std::nothrow) DeviceHead{};
    if (!head) return nullptr;
    head->state = new (std::nothrow) UnidrvDevice;
    if (!head->state) {
        delete head;
        return nullptr;
    }
    head->state->head = head;
    head->pdev.iType = 1;
    // The minidriver adds this offset to the record's address to find the band's BITMAP.
    head->pdev.oBruteHdr = static_cast<SHORT>(offsetof(DeviceHead, band));
    return &head->pdev;
}

void UnidrvDestroyDevice(PDEVICE* lpdv) {
    if (!lpdv) return;
    auto* head = reinterpret_cast<DeviceHead*>(lpdv);
    delete head->state;
    delete head;
}

// Zero becomes one row. The value is read when a page starts, so a page already under way keeps
// its band height.
void UnidrvSetBandHeight(PDEVICE* lpdv, WORD rows) {
    Device(lpdv)->bandHeight = static_cast<WORD>(std::clamp<int>(rows, 1, 0x7FFF));
}

// The pointer refers to the device's own string and holds only until the error text next changes
// or the device is destroyed.
const char* UnidrvLastError(PDEVICE* lpdv) { return Device(lpdv)->error.c_str(); }

// Shares PaperFor with UnidrvStartPage, so the two agree on size. On -1 the outputs are not
// written.
int UnidrvPaperFor(HMODULE16 hMd, const PAGESOURCE* source, uint32_t* width, uint32_t* height) {
    if (!source || !width || !height || source->width < 1 || source->width > 0x7FFF || source->height < 1 ||
        source->height > 0x7FFF)
        return -1;
    int w = 0, h = 0;
    PaperFor(DescriptionOf(hMd), *source, &w, &h);
    *width = static_cast<uint32_t>(w);
    *height = static_cast<uint32_t>(h);
    return 0;
}

// Call after UniEnable if the paper is to be matched; before it there is no description and the
// page takes the source's size.
int UnidrvStartPage(PDEVICE* lpdv, const PAGESOURCE* source) {
    UnidrvDevice* d = Device(lpdv);
    if (!source || !source->ReadRows) {
        d->error = "no page source";
        return -1;
    }
    if (source->width < 1 || source->width > 0x7FFF || source->height < 1 || source->height > 0x7FFF) {
        d->error = "a page of " + std::to_string(source->width) + " x " + std::to_string(source->height) +
                   " pixels is outside 1..32767";
        return -1;
    }
    ChoosePaper(d, *source);
    const uint32_t rowBytes = BandRowBytes(d->paperW);
    // The paper may differ from the source checked above, so it is checked again. The row limit is
    // the tighter one for width: 21844 pixels take 65532 bytes, while 21845 round up to 65536 and
    // no longer fit a WORD.
    if (d->paperW > 0x7FFF || d->paperH > 0x7FFF || rowBytes > 0xFFFF) {
        d->error = "a page " + std::to_string(d->paperW) + " pixels wide does not fit a band row";
        return -1;
    }
    // Copies the record but not what context points to, which must stay valid until the page ends.
    d->src = *source;
    d->bandRows = std::min<int>(d->bandHeight, d->paperH);
    // The byte cap can lower the requested height: at 65532 bytes a row, 64 MiB holds 1024 rows.
    d->bandRows = static_cast<int>(std::max<size_t>(1, std::min<size_t>(d->bandRows, kMaxBandBytes / rowBytes)));
    const size_t srcRowBytes = size_t{source->width} * 3;
    // Capped separately because source rows can be wider than the paper's: at 32767 pixels only
    // 682 rows fit, so one band may take several reads.
    const size_t srcRowsPerChunk = std::max<size_t>(1, std::min<size_t>(d->bandRows, kMaxBandBytes / srcRowBytes));
    try {
        d->bits.assign(size_t{rowBytes} * d->bandRows, 0);
        d->srcRows.resize(srcRowBytes * srcRowsPerChunk);
    } catch (const std::bad_alloc&) {
        d->error = "out of memory for a band";
        return -1;
    }
    d->srcRowsRead = 0;
    d->error.clear();
    // Set only once the buffers exist, since NextBand relies on this flag before touching them.
    d->havePage = true;
    d->inPage = false;
    return 0;
}

SHORT UniEnable(PDEVICE* lpdv, WORD style, const char* lpModel, const char* lpPort, void* lpStuff,
                CUSTOMDATA* lpCustom) {
    // Any style but zero is answered with success and leaves the device unchanged.
    if (style != 0) return 1;
    if (!lpdv || !lpCustom || lpCustom->cbSize != kCustomDataSize || !lpCustom->fnOEMDump) return 0;
    // A minidriver without a printer description has no paper to print on.
    const PrinterDescription* desc = DescriptionOf(lpCustom->hMd);
    if (!desc) return 0;
    UnidrvDevice* d = Device(lpdv);
    d->custom = *lpCustom;
    d->desc = desc;
    d->enabled = true;
    return 1;
}

void UniDisable(PDEVICE* lpdv) {
    if (!lpdv) return;
    UnidrvDevice* d = Device(lpdv);
    d->enabled = false;
    EndPage(d);
}

SHORT UniControl(PDEVICE* lpdv, WORD function, void* lpInData, void* lpOutData) {
    UnidrvDevice* d = Device(lpdv);
    switch (function) {
    case NEXTBAND:
        return NextBand(d, static_cast<RECT*>(lpOutData));
    case STARTDOC: {
        const auto* di = static_cast<const DOCINFO*>(lpOutData);
        d->output = di && di->lpszOutput ? di->lpszOutput : "";
        // Discards a page already set up, so UnidrvStartPage has to come after STARTDOC.
        EndPage(d);
        return 1;
    }
    case ENDDOC:
    // Drops the current page without draining its source.
    case ABORTDOC:
        EndPage(d);
        return 1;
    case SETABORTPROC:
        return 1;
    default:
        return 0;
    }
}

SHORT UniExtDeviceMode(HWND16 hWnd, HMODULE16 hInst, DEVMODE* lpdmOut, const char* lpDevName, const char* lpPort,
                       DEVMODE* lpdmIn, const char* lpProfile, WORD wMode) {
    // Mode zero asks for the record's size, so that the caller can allocate it.
    if (wMode == 0) return sizeof(DEVMODE);
    if ((wMode & DM_COPY) && lpdmOut) {
        const PrinterDescription* desc = DescriptionOf(hInst);
        if (!desc) return -1;
        DEVMODE dm{};
        std::snprintf(dm.dmDeviceName, sizeof dm.dmDeviceName, "%s", lpDevName ? lpDevName : "");
        dm.dmSpecVersion = 0x30A;
        dm.dmSize = sizeof(DEVMODE);
        dm.dmPaperSize = desc->papers[0].sizeId;
        dm.dmCopies = 1;
        dm.dmPrintQuality = static_cast<SHORT>(DescriptionDpi(*desc));
        dm.dmColor = DMCOLOR_MONOCHROME;
        // The caller's record replaces the defaults as a whole, not field by field. Building it in
        // a local first lets input and output be the same record.
        if ((wMode & DM_MODIFY) && lpdmIn) dm = *lpdmIn;
        *lpdmOut = dm;
    }
    return IDOK;
}

// With a null lpOutput only the number of papers is returned, which lets the caller size its
// buffer; there is no length argument, so the buffer must have room for that many entries.
DWORD UniDeviceCapabilities(const char* lpDevName, const char* lpPort, WORD wIndex, char* lpOutput, DEVMODE* lpdm,
                            HMODULE16 hMd) {
    const PrinterDescription* printer = DescriptionOf(hMd);
    if (!printer) return 0;
    const PrinterDescription& desc = *printer;
    DWORD n = 0;
    for (const PaperSize& p : desc.papers) {
        if (lpOutput) {
            switch (wIndex) {
            case DC_PAPERS:
                reinterpret_cast<WORD*>(lpOutput)[n] = static_cast<WORD>(p.sizeId);
                break;
            case DC_PAPERSIZE: {
                POINT* pt = reinterpret_cast<POINT*>(lpOutput) + n;
                // Tenths of a millimetre, 254 to the inch, with the fraction dropped: 2480 units
                // at 300 an inch give 2099.
                pt->x = static_cast<SHORT>(p.masterX * 254 / desc.masterUnitsX);
                pt->y = static_cast<SHORT>(p.masterY * 254 / desc.masterUnitsY);
                break;
            }
            case DC_PAPERNAMES:
                // Names sit in fixed slots of 64 bytes, and longer ones are cut to 63 characters
                // plus the terminator.
                std::snprintf(lpOutput + 64 * n, 64, "%s", p.name);
                break;
            default:
                return 0;
            }
        }
        ++n;
    }
    return (wIndex == DC_PAPERS || wIndex == DC_PAPERSIZE || wIndex == DC_PAPERNAMES) ? n : 0;
}

// Drawing reaches the page through the page source; the drawing entry points
// have nothing to do in this printer.
SHORT UniBitBlt(PDEVICE*, SHORT, SHORT, void*, SHORT, SHORT, SHORT, SHORT, DWORD, void*, void*) { return 0; }
// Colours pass through unchanged, with no mapping to a device palette.
DWORD UniColorInfo(PDEVICE*, DWORD ColorIn, void*) { return ColorIn; }
// Reports success without calling the enumeration callback, so the caller sees no device fonts;
// UniEnumObj does the same for objects.
SHORT UniEnumDFonts(PDEVICE*, const char*, void*, void*) { return 1; }
SHORT UniEnumObj(PDEVICE*, WORD, void*, void*) { return 1; }
SHORT UniOutput(PDEVICE*, WORD, WORD, void*, void*, void*, void*, void*) { return 0; }
DWORD UniPixel(PDEVICE*, SHORT, SHORT, DWORD, void*) { return 0; }
DWORD UniRealizeObject(PDEVICE*, SHORT, void*, void*, void*) { return 0; }
SHORT UniDeviceMode(HWND16, HMODULE16, const char*, const char*) { return IDOK; }
DWORD UniExtTextOut(PDEVICE*, SHORT, SHORT, void*, const char*, SHORT, void*, void*, void*, SHORT*, void*, WORD) {
    return 0;
}
SHORT UniGetCharWidth(PDEVICE*, SHORT*, WORD, WORD, void*, void*, void*) { return 0; }
SHORT UniDIBBlt(void*, WORD, WORD, WORD, void*, void*, void*, void*) { return 0; }
SHORT UniSetDIBitsToDevice(PDEVICE*, SHORT, SHORT, WORD, WORD, void*, void*, void*, void*, void*) { return 0; }
SHORT UniStretchBlt(PDEVICE*, SHORT, SHORT, SHORT, SHORT, void*, SHORT, SHORT, SHORT, SHORT, DWORD, void*, void*,
                    void*) {
    return 0;
}
SHORT UniStretchDIB(PDEVICE*, WORD, SHORT, SHORT, SHORT, SHORT, SHORT, SHORT, SHORT, SHORT, void*, void*, void*, DWORD,
                    void*, void*, void*) {
    return 0;
}
SHORT UniDeviceSelectBitmap(PDEVICE*, void*, void*, DWORD) { return 0; }
DWORD UniBitmapBits(PDEVICE*, DWORD, DWORD, void*) { return 0; }
LONG UniAdvancedSetUpDialog(HWND16, HMODULE16, DEVMODE*, DEVMODE*) { return 0; }
SHORT UniDevInstall(HWND16, const char*, const char*, const char*) { return 1; }
SHORT UniExtDeviceModePropSheet(HWND16, HMODULE16, const char*, const char*, DWORD, void*, LONG) { return 1; }
