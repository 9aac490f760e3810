// Pieces the SUSAN sources share: the table entries and the rectangle test.
#pragma once

#include "prim/prim.h"

#include <cmath>
#include <cstdint>

namespace qxframe::susan {

// trunc(v) as a table byte for 0 <= v <= 100 (exp never gives more); a NaN
// from an undefined threshold becomes 0 instead of an undefined conversion.
inline u8 truncatedPercent(double v)
{
    return v > 0.0 ? static_cast<u8>(static_cast<int>(v)) : u8(0);
}

// One entry of the brightness table for the signed difference k. The
// difference 0 is always 100: exp(0), and the limit as t goes to 0, where
// 0 / 0 has no value while every other k / 0 is infinite and gives 0.
inline u8 brightnessEntry(int k, int t, int form)
{
    if (k == 0)
        return 100;
    float x = static_cast<float>(k) / static_cast<float>(t);
    x = x * x;
    if (form == 6)
        x = x * x * x;
    return truncatedPercent(static_cast<float>(100.0 * std::exp(-static_cast<double>(x))));
}

// The w x h plane keeps r pixels around the rectangle on every side. A plane
// without pixels keeps nothing, whatever a negative rectangle would let pass.
inline bool keepsMargin(int w, int h, int x0, int y0, int rw, int rh, int r)
{
    return w > 0 && h > 0 && r <= x0 && r <= y0 && r <= static_cast<int64_t>(w) - x0 - rw && r <= static_cast<int64_t>(h) - y0 - rh;
}

} // namespace qxframe::susan
