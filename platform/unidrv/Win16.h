// The few Windows 3.x/9x 16-bit KERNEL, USER and GDI types and calls that the
// printer driver makes, as a small shim over POSIX.
//
// Sizes are the 16-bit ones wherever a record crosses a module boundary
// (OFSTRUCT, RECT, the job record); pointers are native, since nothing here
// is ever written to disk with a pointer in it.
//
// File calls:
//   OpenFile(path, of, OF_CREATE|OF_WRITE) creates or truncates a regular file
//     with O_NOFOLLOW|O_CLOEXEC and mode 0600; a symbolic link, a FIFO or a
//     device in its place is refused. OF_READ opens for reading. Returns a
//     16-bit handle, or HFILE_ERROR with of->nErrCode set to the errno.
//   _lwrite writes all cb bytes (retrying short writes) and returns cb, or
//     HFILE_ERROR (0xFFFF as a count); _llseek and _lclose as in Win16.
// Process: WinExec(cmdline, show) starts the program whose path is the whole
//   command line, with no arguments and no shell, detached: in a session of
//   its own, standard input, output and error on the null device, holding
//   the print job's lock when the job offered it (win32::OfferJobLock) and
//   no other descriptor;
//   > 31 means started.
// Memory: GlobalAlloc/GlobalLock/GlobalUnlock/GlobalFree with 16-bit handles.
// User: MessageBox writes "caption: text" to standard error and, in a
//   session with a display, shows the box there (DesktopBox.h) and waits
//   for it, unless a hook is set (tests record boxes instead); GetDlgItemText/SetDlgItemText keep item
//   texts per (window, id) since there are no real dialogs; EndDialog records
//   the result for DialogResult.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int16_t SHORT;
typedef int32_t LONG;
typedef int16_t BOOL16;
typedef int16_t HFILE;
typedef uint16_t HGLOBAL16;
typedef uint16_t HMODULE16;
typedef uint16_t HWND16;
typedef uint16_t HDC16;

constexpr HFILE HFILE_ERROR = -1;
constexpr WORD OF_READ = 0x0000;
constexpr WORD OF_WRITE = 0x0001;
constexpr WORD OF_READWRITE = 0x0002;
constexpr WORD OF_CREATE = 0x1000;

constexpr WORD GMEM_MOVEABLE = 0x0002;
constexpr WORD GMEM_ZEROINIT = 0x0040;

constexpr WORD MB_OK = 0x0000;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

constexpr WORD SW_SHOW = 5;

constexpr WORD WM_INITDIALOG = 0x0110;
constexpr WORD WM_COMMAND = 0x0111;

#pragma pack(push, 1)
struct OFSTRUCT {
    BYTE cBytes;
    BYTE fFixedDisk;
    WORD nErrCode;
    BYTE reserved[4];
    char szPathName[128];
};

struct RECT {
    SHORT left;
    SHORT top;
    SHORT right;
    SHORT bottom;
};

struct POINT {
    SHORT x;
    SHORT y;
};
#pragma pack(pop)
static_assert(sizeof(OFSTRUCT) == 136);
static_assert(sizeof(RECT) == 8);

// GDI's bitmap record as a band arrives in it; the fields after bmBits are
// GDI's own and are read by no one here.
struct BITMAP {
    SHORT bmType;
    WORD bmWidth;
    WORD bmHeight;
    WORD bmWidthBytes;
    BYTE bmPlanes;
    BYTE bmBitsPixel;
    void* bmBits;
    DWORD bmWidthPlanes;
    void* bmlpPDevice;
    WORD bmSegmentIndex;
    WORD bmScanSegment;
    WORD bmFillBytes;
    WORD reserved1;
    WORD reserved2;
};

// The device mode record, as far as its fields are used (the printer is
// always reported in colour).
struct DEVMODE {
    char dmDeviceName[32];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    SHORT dmOrientation;
    SHORT dmPaperSize;
    SHORT dmPaperLength;
    SHORT dmPaperWidth;
    SHORT dmScale;
    SHORT dmCopies;
    SHORT dmDefaultSource;
    SHORT dmPrintQuality;
    SHORT dmColor;
    SHORT dmDuplex;
    SHORT dmYResolution;
    SHORT dmTTOption;
};
constexpr SHORT DMCOLOR_MONOCHROME = 1;
constexpr SHORT DMCOLOR_COLOR = 2;

HFILE OpenFile(const char* lpFileName, OFSTRUCT* lpReOpenBuff, WORD wStyle);
WORD _lwrite(HFILE hFile, const void* lpBuffer, WORD cbWrite);
// Tests see the size of every _lwrite call (the write still happens).
using WriteObserver = void (*)(HFILE hFile, WORD cbWrite);
void SetWriteObserver(WriteObserver observer);
LONG _llseek(HFILE hFile, LONG lOffset, int iOrigin);
HFILE _lclose(HFILE hFile);

WORD WinExec(const char* lpCmdLine, WORD nCmdShow);
// Tests see program starts instead of making them.
using WinExecHook = WORD (*)(const char* cmdLine, WORD show);
void SetWinExecHook(WinExecHook hook);

HGLOBAL16 GlobalAlloc(WORD wFlags, DWORD dwBytes);
void* GlobalLock(HGLOBAL16 hMem);
BOOL16 GlobalUnlock(HGLOBAL16 hMem);
HGLOBAL16 GlobalFree(HGLOBAL16 hMem);

// A module is a loaded shared object that names itself by exporting
// `const char* const rgchModuleName` (C linkage). Its handle is its place in
// the dynamic loader's list, so that every copy of this shim (each module
// links its own) gives it the same handle and finds it again from one; a
// name that no loaded object claims still gets a handle of its own, stable
// and non-zero, which GetProcAddress finds nothing in.
HMODULE16 GetModuleHandle(const char* lpModuleName);
// The address of what the module behind hModule exports under lpProcName
// (its own export, not one of a library it links), or null.
void* GetProcAddress(HMODULE16 hModule, const char* lpProcName);

bool IsRectEmpty(const RECT* lprc);

int MessageBox(HWND16 hWnd, const char* lpText, const char* lpCaption, WORD uType);
using MessageBoxHook = int (*)(const char* text, const char* caption, WORD type);
void SetMessageBoxHook(MessageBoxHook hook);

int GetDlgItemText(HWND16 hDlg, int nIDDlgItem, char* lpString, int nMaxCount);
void SetDlgItemText(HWND16 hDlg, int nIDDlgItem, const char* lpString);
void EndDialog(HWND16 hDlg, int nResult);
int DialogResult(HWND16 hDlg);
