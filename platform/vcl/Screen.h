// What the system tells of the screen: the device capabilities of the
// desktop's device context. Headless: the programs bind the query to their
// screen at start-up; without a binding, as for a query that fails, the
// answer is 0.
#pragma once

#include <functional>

namespace vcl {

inline constexpr int BITSPIXEL = 12, PLANES = 14;

// Index is BITSPIXEL or PLANES; the query answers 0 when it cannot tell.
using TScreenCapsQuery = std::function<int(int Index)>;
void SetScreenCapsQuery(TScreenCapsQuery Query);
// GetDeviceCaps of the screen's device context.
int GetScreenDeviceCaps(int Index);

}  // namespace vcl
