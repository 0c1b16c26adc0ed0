// Colour reduction: DIB access, palettes and lookups, ditherers, octree quantiser.
#pragma once

#include "GIFBase.h"
#include "GIFDIB.h"
#include "GIFDither.h"
#include "GIFOctree.h"
#include "GIFPalette.h"
