// What the two nine-field kernels share: the margin of their tiles, the
// test of their arguments and the order in which they make their candidates.
// The order is part of what they compute, since among equal costs the earlier
// candidate keeps the lower level.
#pragma once

#include "fieldCandidates.h"

#include <cstdint>
#include <initializer_list>

namespace qxframe::fieldkernel {

// Every read of the kernels lies in this band around the interior: at most
// 22 columns and 17 rows away.
inline constexpr int kMargin = 32;
// The global velocity search: the window at (20, 20) with 20 pixels cut from
// every edge, and a range of 4 (16 pixels for the outermost fields).
inline constexpr int kSearchOrigin = 20;
inline constexpr int kSearchRange = 4;

// Below this strength (or for NaN) the kernels stop at the line average.
inline constexpr float kMinStrength = 0.50001f;
// The candidate levels a kernel may keep per pixel.
inline constexpr int kMaxLevels = 6;
// The smallest interior, in both directions.
inline constexpr int kMinInterior = 2;

// The tile leaves an interior of at least kMinInterior both ways, and K is
// within 1..kMaxLevels.
inline bool accepted(Size s, int K)
{
    return int64_t(s.width) - 2 * kMargin >= kMinInterior && int64_t(s.height) - 2 * kMargin >= kMinInterior &&
           K >= 1 && K <= kMaxLevels;
}

// A point of a trajectory: the field `step` field steps away (negative
// before the current one, positive after) at the block origin (x, y).
struct FieldPoint {
    int step;
    int x;
    int y;
};

struct Trajectory {
    FieldPoint a; // the field whose pixels become the candidate
    FieldPoint b; // matched against the current field's smoothed lines
    FieldPoint c; // matched against a from the other side in time
    int gain;
};

// The five spatial directions d = −2..2, in order; each calls f(d, gain).
template <class F>
void forEachDirection(float balance, F f)
{
    const int base = fieldSpatialBase(balance);
    for (int d = -2; d <= 2; ++d)
        f(d, fieldSpatialGain(d, base));
}

// The temporal candidates around the global velocity (gx, gy), in order:
// whole-step velocities (gx + i, gy + j) for i = −maxI..maxI and j = −2..2,
// then half steps through the fields two away for i = −3, −1, 1, 3 and
// k = 0, 1; each offset gives a past-anchored and then a future-anchored
// candidate. Points are block origins for the interior at (kMargin,
// kMargin).
template <class F>
void forEachTrajectory(int maxI, int gx, int gy, float balance, F f)
{
    const int base = fieldTemporalBase(balance);
    const int o = kMargin;
    for (int i = -maxI; i <= maxI; ++i)
        for (int j = -2; j <= 2; ++j) {
            const int gain = fieldTemporalGain(i, j, base);
            f(Trajectory{{-1, o + i - gx, o + j - gy}, {-2, o + 2 * i - 2 * gx, o + 2 * j - 2 * gy},
                         {1, o - i + gx, o - j + gy}, gain});
            f(Trajectory{{1, o + i + gx, o + j + gy}, {2, o + 2 * i + 2 * gx, o + 2 * j + 2 * gy},
                         {-1, o - i - gx, o - j - gy}, gain});
        }
    for (int i : {-3, -1, 1, 3})
        for (int k = 0; k <= 1; ++k) {
            const int gain = fieldTemporalGain(i, 0, base);
            f(Trajectory{{-2, o + i - 2 * gx, o + k - 2 * gy}, {-4, o + 2 * i - 4 * gx, o + 2 * k - 1 - 4 * gy},
                         {2, o - i + 2 * gx, o + 1 - k + 2 * gy}, gain});
            f(Trajectory{{2, o + i + 2 * gx, o + k + 2 * gy}, {4, o + 2 * i + 4 * gx, o + 2 * k - 1 + 4 * gy},
                         {-2, o - i - 2 * gx, o + 1 - k - 2 * gy}, gain});
        }
}

} // namespace qxframe::fieldkernel
