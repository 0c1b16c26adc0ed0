// The PPD of our printer, made from the printer description the driver
// module holds: 100 dpi, RGB at 8 bits, every paper of the description at
// its exact size in dots with the whole page imageable, and the
// user-defined size within the description's smallest and largest papers.
// CUPS hands the driver's queue its documents unchanged, as PDF or
// PostScript, which the print host renders itself.
#pragma once

#include "paperlark/PrinterDescription.h"

#include <string>

namespace spooler {

std::string MakePPD(const PrinterDescription& Desc);

// The description exported by the driver module at ModulePath, loaded as
// UNIDRV loads it; null (with Why set) when the module or its description
// cannot be found. The module stays loaded.
const PrinterDescription* LoadPrinterDescription(const std::string& ModulePath, std::string* Why);

}  // namespace spooler
