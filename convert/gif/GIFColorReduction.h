// Colour reduction: DIB access, palettes and lookups, ditherers, octree quantiser.
#pragma once

#include "GIFBase.h"
