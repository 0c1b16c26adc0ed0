// The GIF unit's one public header.
#pragma once

#include "GIFBase.h"
#include "GIFColorReduction.h"
#include "GIFEncoder.h"
