#include "GIFBase.h"

void RaiseGIFError(const char* Msg) { throw GIFException(Msg); }
