// paperlark-print, the print subsystem stand-in.
//
//   paperlark-print FILE            a PDF or PostScript file (or a pipe
//                                   carrying one), rendered by Ghostscript
//                                   to 24-bit RGB pages at 100 dpi
//   paperlark-print --queued FILE   the same for the session agent: a
//                                   converter open is no failure; the job
//                                   waits until it has closed
//   paperlark-print JOB USER TITLE COPIES OPTIONS [FILE]
//                                   a CUPS filter: CUPS raster from FILE or
//                                   standard input
// Either way the pages are played on the driver module (Driver/paperlrk.so
// beside the program, or paperlrk.so beside it): Enable, SETABORTPROC,
// STARTDOC, every page band by band, ENDDOC (ABORTDOC after a stream error,
// a failed escape or SIGTERM/SIGINT) and Disable. The first page's header is
// read and checked before STARTDOC: a document that is empty, neither PDF
// nor PostScript, without a page, or whose first page the printer cannot
// take fails before the driver starts a new page list. The document ends
// only where the stream ends at a page boundary, with Ghostscript (if any)
// done successfully. Exit status 0 when the document ended normally, else
// as paperlark/PrintStatus.h says. Printing a FILE, every failure is also
// shown in a box on the user's desktop (DesktopBox.h).
// Jobs take turns: a job waits (until SIGTERM/SIGINT) while another holds
// the job lock of the install folder (the path file's), which passes to the
// converter a job starts and stays held until that converter has taken its
// own lock; a job whose turn comes while a converter is open is refused with
// kInstanceMessage.
#pragma once

#include "unidrv/Unidrv.h"

#include <string>

namespace printhost {

struct DriverEntries {
    SHORT (*Enable)(PDEVICE*, WORD, const char*, const char*, void*) = nullptr;
    SHORT (*Control)(PDEVICE*, WORD, void*, void*) = nullptr;
    void (*Disable)(PDEVICE*) = nullptr;
    HMODULE16 module = 0;  // the driver module's handle
};

constexpr const char* kInstanceMessage =
    "You must close all other instances of Paperlark you have running. Then reprint the document.";

int PrintMain(int argc, char** argv);

}  // namespace printhost
