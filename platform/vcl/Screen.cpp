/*
 * Keeps one process-wide query function, created empty on first use, and turns a missing or
 * throwing query into 0.
 */
#include "vcl/Screen.h"

namespace vcl {

namespace {
TScreenCapsQuery& Query() {
    static TScreenCapsQuery q;
    return q;
}
}  // namespace

void SetScreenCapsQuery(TScreenCapsQuery Q) { Query() = std::move(Q); }

int GetScreenDeviceCaps(int Index) {
    const TScreenCapsQuery& q = Query();
    if (!q) return 0;
    try {
        return q(Index);
    } catch (...) {
        return 0;
    }
}

}  // namespace vcl
