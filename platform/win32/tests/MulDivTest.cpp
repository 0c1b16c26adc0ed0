/*
 * Checks rounding with halves going away from zero (-1*1/2 gives -1), and the result -1 for a zero
 * divisor or an overflow.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "win32/MulDiv.h"

TEST(MulDiv, RoundsHalvesAwayFromZero) {
    const struct {
        int a, b, c, r;
    } rows[] = {{1, 100, 3, 33}, {2, 100, 3, 67}, {3, 100, 3, 100}, {1, 1, 2, 1},         {-1, 1, 2, -1},
                {5, 7, 0, -1},   {1, 100, 8, 13}, {3, 100, 8, 38},  {INT32_MAX, 2, 1, -1}};
    for (const auto& r : rows) EXPECT_EQ(MulDiv(r.a, r.b, r.c), r.r) << r.a << "*" << r.b << "/" << r.c;
}
