// The job record of one device context, and the other records the driver
// shares with UNIDRV and the companion library.
//
// EXTPDEV's layout is an interface with config.so, which reads the page path
// at offset 0: the fields follow each other without gaps, 288 bytes in all,
// little-endian. The offsets are checked below so that no compiler or edit
// moves them.
#pragma once

#include "unidrv/Win16.h"

#include <cstddef>

#pragma pack(push, 1)
struct EXTPDEV {
    char szDIBFile[128];
    HFILE hDIBFile;
    OFSTRUCT of;
    WORD wHdrSize;
    HDC16 hAppDC;
    SHORT iPageNum;
    SHORT bFileOpen;
    SHORT bBmpProps;
    SHORT sWidth;
    SHORT sHeight;
    SHORT sWidthBytes;
    DWORD dwTotalBytes;
    BYTE cBPP;
    BYTE cPlanes;
};
#pragma pack(pop)

static_assert(sizeof(EXTPDEV) == 288);
static_assert(offsetof(EXTPDEV, szDIBFile) == 0);
static_assert(offsetof(EXTPDEV, hDIBFile) == 128);
static_assert(offsetof(EXTPDEV, of) == 130);
static_assert(offsetof(EXTPDEV, wHdrSize) == 266);
static_assert(offsetof(EXTPDEV, hAppDC) == 268);
static_assert(offsetof(EXTPDEV, iPageNum) == 270);
static_assert(offsetof(EXTPDEV, bFileOpen) == 272);
static_assert(offsetof(EXTPDEV, bBmpProps) == 274);
static_assert(offsetof(EXTPDEV, sWidth) == 276);
static_assert(offsetof(EXTPDEV, sHeight) == 278);
static_assert(offsetof(EXTPDEV, sWidthBytes) == 280);
static_assert(offsetof(EXTPDEV, dwTotalBytes) == 282);
static_assert(offsetof(EXTPDEV, cBPP) == 286);
static_assert(offsetof(EXTPDEV, cPlanes) == 287);
