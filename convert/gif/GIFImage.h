// The GIF unit's one public header.
#pragma once

#include "GIFBase.h"
#include "GIFColorReduction.h"
#include "GIFEncoder.h"
#include "GIFStreamUtil.h"
#include "GIFColorMap.h"
#include "GIFBlocks.h"
#include "GIFExtensions.h"
#include "GIFFrame.h"
#include "GIFImageObject.h"
#include "GIFUnit.h"
