#include "Config.h"
#include "PageFile.h"
#include "minidriv.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

JOBRECORD* Job(EXTPDEV* x) { return reinterpret_cast<JOBRECORD*>(x); }

// The install folder as the companion library hands it over: an absolute
// folder ending in "/". Anything else means the install is broken.
bool PathOk(const char* lpPath) {
    return paperlark::UsableInstallFolder(std::string(lpPath, strnlen(lpPath, kConfigPathSize)));
}

void GetInstallPath(char (&lpPath)[kConfigPathSize]) {
    lpPath[0] = '\0';
    ConfigGetPath(lpPath);
    lpPath[kConfigPathSize - 1] = '\0';
}

void ShowPathError() { MessageBox(0, drivermsg::kPathText, drivermsg::kPathCaption, MB_OK); }

void ClosePage(EXTPDEV* x) {
    if (x->bFileOpen) {
        _lclose(x->hDIBFile);
        x->bFileOpen = 0;
    }
}

void ShowPageError(const EXTPDEV* x, const char* where, const char* why, bool cancelled) {
    char text[600];
    std::snprintf(text, sizeof text, "Page %d could not be written to %s (%s).%s", x->iPageNum, where, why,
                  cancelled ? " The document has been cancelled." : "");
    MessageBox(0, text, drivermsg::kCaption, MB_OK);
}

// With no usable install folder the page has nowhere to go: a bare name
// would land in whatever folder the printing program runs in, and the
// converter could never find it. False when the folder is usable and the
// page's name fits; otherwise the document ends and both boxes say why.
bool FailPath(EXTPDEV* x, const char* lpPath) {
    if (PathOk(lpPath) && FormatPageFileName(x->szDIBFile, sizeof x->szDIBFile, lpPath, x->iPageNum)) return false;
    ShowPathError();
    std::snprintf(x->szDIBFile, sizeof x->szDIBFile, "f_%d.bmp", x->iPageNum);
    Job(x)->bDocFailed = 1;
    char where[kConfigPathSize + 40];
    if (!lpPath[0]) {
        ShowPageError(x, x->szDIBFile, "no install folder is recorded", true);
    } else if (!PathOk(lpPath)) {
        std::snprintf(where, sizeof where, "the install folder \"%s\"", lpPath);
        ShowPageError(x, where, "not an absolute folder path ending in \"/\"", true);
    } else {
        std::snprintf(where, sizeof where, "%sTemporary/%s", lpPath, x->szDIBFile);
        char why[80];
        std::snprintf(why, sizeof why, "%s: at most %d characters", std::strerror(ENAMETOOLONG),
                      static_cast<int>(sizeof x->szDIBFile) - 1);
        ShowPageError(x, where, why, true);
    }
    return true;
}

// Pages captured under a page list that was not started anew would reach
// the converter beside the last document's: the document ends before its
// first page, and UNIDRV never starts it. A broken install folder is named
// as the first page would have named it.
SHORT RefuseDoc(EXTPDEV* x, int err) {
    Job(x)->bDocFailed = 1;
    char lpPath[kConfigPathSize];
    GetInstallPath(lpPath);
    const bool pathFailed = FailPath(x, lpPath);
    x->szDIBFile[0] = '\0';
    if (pathFailed) return SP_ERROR;
    char text[400];
    std::snprintf(text, sizeof text,
                  "The page list %sTemporary/docfiles.dat could not be started anew (%s). The document has been "
                  "cancelled.",
                  lpPath, std::strerror(err ? err : EIO));
    MessageBox(0, text, drivermsg::kCaption, MB_OK);
    return SP_ERROR;
}

SHORT StartDoc(PDEVICE* lpdv, EXTPDEV* x, void* lpInData) {
    // A document that never ended must not leave its page file open for the
    // life of the process.
    ClosePage(x);
    errno = 0;
    const bool listStarted = ConfigStartDoc() != 0;
    const int listErrno = errno;
    x->szDIBFile[0] = '\0';
    x->iPageNum = 1;
    x->bBmpProps = 0;
    x->bFileOpen = 0;
    x->dwTotalBytes = 0;
    JOBRECORD* job = Job(x);
    job->bPageFailed = kBandWritten;
    job->bDocFailed = 0;
    job->nWriteErrno = 0;
    if (!listStarted) return RefuseDoc(x, listErrno);
    // UNIDRV's printer output goes to the null device: the pages reach the
    // converter only through the page files.
    DOCINFO di{};
    di.cbSize = 18;
    di.lpszDocName = nullptr;
    di.lpszOutput = "nul";
    di.lpszDatatype = nullptr;
    di.fwType = 0;
    return UniControl(lpdv, STARTDOC, lpInData, &di);
}

// The page file named in szDIBFile, or -1 (with the reason shown) when it
// cannot be created; the next NEXTBAND tries the same name again.
SHORT OpenPage(EXTPDEV* x) {
    char lpPath[kConfigPathSize];
    GetInstallPath(lpPath);
    if (FailPath(x, lpPath)) return SP_ERROR;
    if (OpenPageFile(x) < 0) {
        ShowPageError(x, x->szDIBFile, std::strerror(x->of.nErrCode ? x->of.nErrCode : EIO), false);
        return -1;
    }
    x->bFileOpen = 1;
    return 1;
}

// A page that lost data is not a page: it is dropped with the rest of the
// document rather than handed to the converter as if it were whole.
SHORT FailPage(EXTPDEV* x, int why, int err) {
    ClosePage(x);
    x->bBmpProps = 0;
    x->dwTotalBytes = 0;
    JOBRECORD* job = Job(x);
    job->bDocFailed = 1;
    if (why == kBandPageTooLarge) {
        char text[400];
        std::snprintf(
            text, sizeof text,
            "Page %d is too large to capture (at most 32767 by 32767 pixels). The document has been cancelled.",
            x->iPageNum);
        MessageBox(0, text, drivermsg::kCaption, MB_OK);
    } else {
        ShowPageError(x, x->szDIBFile, std::strerror(err ? err : EIO), true);
    }
    return SP_ERROR;
}

// A page the list does not name never reaches the converter: the document
// ends with it rather than start the converter on a list short of pages.
SHORT FailList(EXTPDEV* x, int err) {
    Job(x)->bDocFailed = 1;
    char lpPath[kConfigPathSize];
    GetInstallPath(lpPath);
    char text[600];
    std::snprintf(text, sizeof text,
                  "Page %d could not be added to the page list %sTemporary/docfiles.dat (%s). The document has been "
                  "cancelled.",
                  x->iPageNum - 1, lpPath, std::strerror(err ? err : EIO));
    MessageBox(0, text, drivermsg::kCaption, MB_OK);
    return SP_ERROR;
}

SHORT NextBand(PDEVICE* lpdv, EXTPDEV* x, void* lpInData, void* lpOutData) {
    JOBRECORD* job = Job(x);
    if (job->bDocFailed) return SP_ERROR;
    if (!x->bFileOpen) {
        if (SHORT opened = OpenPage(x); opened <= 0) return opened;
        job->bPageFailed = kBandWritten;
        job->nWriteErrno = 0;
    }
    SHORT sRet = UniControl(lpdv, NEXTBAND, lpInData, lpOutData);
    if (job->bPageFailed != kBandWritten) return FailPage(x, job->bPageFailed, job->nWriteErrno);
    if (IsRectEmpty(static_cast<RECT*>(lpOutData)) && sRet > 0) {
        x->iPageNum = static_cast<SHORT>(x->iPageNum + 1);
        errno = 0;
        WORD header = WriteDibHdr(x);
        int err = errno;
        HFILE closed = _lclose(x->hDIBFile);
        if (closed != 0 && err == 0) err = errno;
        if (header != kDibHeaderSize || closed != 0) {
            x->bFileOpen = 0;
            x->iPageNum = static_cast<SHORT>(x->iPageNum - 1);
            return FailPage(x, kBandWriteFailed, err);
        }
        // The companion library gets the record as the page left it: the flags
        // and sizes of the finished page, cleared only once it has it.
        errno = 0;
        const bool listed = ConfigPageDone(x) != 0;
        const int listErrno = errno;
        x->bFileOpen = 0;
        x->bBmpProps = 0;
        x->dwTotalBytes = 0;
        if (!listed) return FailList(x, listErrno);
    }
    return sRet;
}

void StartConverter() {
    char lpPath[kConfigPathSize];
    GetInstallPath(lpPath);
    char cmd[kConfigPathSize];
    int n = std::snprintf(cmd, sizeof cmd, "%sconvert", lpPath);
    if (!PathOk(lpPath) || n < 0 || n >= static_cast<int>(sizeof cmd)) {
        ShowPathError();
        return;
    }
    WinExec(cmd, SW_SHOW);
}

}  // namespace

SHORT CONTROL(PDEVICE* lpdv, WORD function, void* lpInData, void* lpOutData) {
    auto* x = static_cast<EXTPDEV*>(lpdv->lpMd);
    switch (function) {
    case SETABORTPROC:
        if (x && lpInData) x->hAppDC = *static_cast<const HDC16*>(lpInData);
        break;
    case STARTDOC:
        if (x) return StartDoc(lpdv, x, lpInData);
        break;
    case NEXTBAND:
        if (x) return NextBand(lpdv, x, lpInData, lpOutData);
        break;
    case ENDDOC:
        if (x && !Job(x)->bDocFailed) StartConverter();
        if (x) ClosePage(x);
        break;
    case ABORTDOC:
        if (x) ClosePage(x);
        break;
    default:
        break;
    }
    return UniControl(lpdv, function, lpInData, lpOutData);
}

SHORT FNDUMP(PDEVICE* lpdv, POINT* lpptCursor, WORD fMode) {
    auto* x = static_cast<EXTPDEV*>(lpdv->lpMd);
    if (!x || !x->bFileOpen) return 1;
    JOBRECORD* job = Job(x);
    if (job->bPageFailed != kBandWritten) return 1;
    const auto* bm = reinterpret_cast<const BITMAP*>(reinterpret_cast<const char*>(lpdv) + lpdv->oBruteHdr);
    errno = 0;
    BandResult r = AppendBand(x, *bm);
    if (r != kBandWritten) {
        job->bPageFailed = static_cast<SHORT>(r);
        job->nWriteErrno = errno;
    }
    return 1;
}
