// Image-data encoding: sub-block writer, LZW string table and encoders.
#pragma once

#include "GIFBase.h"
