// The printer description this driver module holds for UNIDRV: its strings
// and the characterisation entries, as data, exported by name from the
// module (see paperlark/PrinterDescription.h).
#pragma once

#include "paperlark/PrinterDescription.h"

extern "C" __attribute__((visibility("default"))) const PrinterDescription kPrinterDescription;
