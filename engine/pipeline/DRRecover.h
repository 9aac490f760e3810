// Black-level correction. The camera and the raw converter clip the noise of
// dark tones at black, so after denoising the darkest areas come out lighter and
// greyer than they should. The curve lowers dark values by an amount that grows
// with the noise level n (on the 15-bit scale): black goes to about -2n, tones up
// to 2.5n come closer and closer to their own value, and everything from 2.5n up
// is unchanged. The caller clamps negative results when it writes them back.
#pragma once

#include "core/IMG.h"

#include <cstdint>

class DRRecover {
public:
    static constexpr int kKnots = 48;

    // Applies the curve for noise level n to the plane's region of interest;
    // n <= 0 leaves it unchanged. Always 0.
    int proc(GIMG<short>& plane, int n);

    // The knots for noise level n (n already limited).
    static void knots(int n, int32_t levels[kKnots], int32_t values[kKnots]);
};
