// The driver's companion library (config.so). The driver calls these three
// at fixed moments of a print job; it uses the results of ConfigStartDoc and
// ConfigPageDone, as a list that misses a page must not reach the converter.
//
//   ConfigStartDoc()        at STARTDOC: the page list docfiles.dat in the
//                           install folder's Temporary/ is started anew, empty:
//                           a new file (mode 0600) takes the list's name,
//                           whatever was there; 0 with errno set when it
//                           cannot, and the list is then as it was
//   ConfigGetPath(lpPath)   lpPath (255 bytes) receives the install folder,
//                           ending in "/", from the one line of paperlrk.dat
//                           in $XDG_CONFIG_HOME/paperlark/ (else
//                           ~/.config/paperlark/); "" when that file is
//                           missing, unreadable or its line longer than 254
//   ConfigPageDone(lpXPDV)  after each finished page: the record's szDIBFile
//                           becomes the next line of the page list (CR LF),
//                           written and closed before the call returns; 0
//                           with errno set when it cannot, and the list then
//                           holds its earlier lines, whole, and nothing more
// Each returns 1 on success, 0 otherwise.
#pragma once

#include "paperlark/ExtPDev.h"
#include "paperlark/PathFile.h"

#define CONFIG_API extern "C" __attribute__((visibility("default")))

constexpr int kConfigPathSize = paperlark::kInstallPathSize;

CONFIG_API SHORT ConfigStartDoc();
CONFIG_API SHORT ConfigGetPath(char* lpPath);
CONFIG_API SHORT ConfigPageDone(EXTPDEV* lpXPDV);
