// The platform's folders that the system asks Windows for, as this
// platform keeps them (XDG base folders, the running program's file).
#pragma once

#include <string>

namespace win32 {

// Folders of the platform, each ending in "/"; "" when none can be found.
// The store of the registry stand-in: $XDG_CONFIG_HOME/paperlark/registry/.
std::string RegistryStoreFolder();
// The stand-in for the Windows folder: $XDG_CONFIG_HOME/paperlark/.
std::string GetWindowsFolder();
// The stand-in for the printer-driver folder: $XDG_DATA_HOME/paperlark/driver/.
std::string GetPrinterDriverFolder();
// The folder of the running program file (from /proc/self/exe).
std::string GetProgramFolder();

}  // namespace win32
