// The install folder recorded as the installer records it, for tests of the
// folder functions and of everything that reads them.
#pragma once

#include <cstdlib>
#include <string>

#include "win32/Registry.h"
#include "UGlobal.h"

namespace testsupport {

inline void WriteRoot(const std::string& Root) {
    win32::TRegistry reg;
    reg.SetRootKey(win32::HKEY_LOCAL_MACHINE);
    if (!reg.OpenKey(PaperlarkRegistryKey, true)) std::abort();
    reg.WriteString(PaperlarkRootValue, Root);
}

}  // namespace testsupport
