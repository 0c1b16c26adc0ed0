// The system's multiply-divide, kept header-only so that a unit can use it
// without linking the rest of the Win32 layer.
#pragma once

#include <cstdint>

// a * b / c in 64 bits, halves rounded away from zero, -1 for a zero divisor
// or a quotient outside 32 bits.
inline int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0) return -1;
    int64_t p = static_cast<int64_t>(a) * b;
    bool neg = (p < 0) != (c < 0);
    uint64_t ap = static_cast<uint64_t>(p < 0 ? -p : p);
    uint64_t ac = static_cast<uint64_t>(c < 0 ? -static_cast<int64_t>(c) : c);
    uint64_t q = (ap + ac / 2) / ac;
    int64_t r = neg ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
    if (r > INT32_MAX || r < INT32_MIN) return -1;
    return static_cast<int32_t>(r);
}
