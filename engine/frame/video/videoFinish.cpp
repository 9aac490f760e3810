#include "videoFinish.h"

#include "videoInternal.h"

#include "prim/primArith8u.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qxframe {

namespace {

// Subtrahend and multiplier (over 128) of each of the four samples.
struct Levels {
    u8 sub[4] = {0, 0, 0, 0};
    u8 mul[4] = {128, 128, 128, 128};
};

// The levels of the 0.5 % points from each end, looked for no further than
// 49 levels in: a flat or low-contrast channel is stretched by a bounded gain.
struct Percentiles {
    int lo = 49;
    int hi = 206;
};

Percentiles percentiles(const int32_t* bins)
{
    int64_t total = 0;
    for (int v = 0; v < 256; ++v)
        total += bins[v];
    const double cut = static_cast<double>(total) * 0.005;
    Percentiles p;
    int64_t running = 0;
    for (int v = 0; v <= 49; ++v) {
        running += bins[v];
        if (static_cast<double>(running) > cut) {
            p.lo = v;
            break;
        }
    }
    running = 0;
    for (int v = 255; v >= 206; --v) {
        running += bins[v];
        if (static_cast<double>(running) > cut) {
            p.hi = v;
            break;
        }
    }
    return p;
}

// A gain of 128 / (1 - spread / 255) over 128. Within the strengths allowed
// the spread reaches 196 levels, so the gain can exceed 255: it saturates,
// since its low byte alone would turn the strongest stretches into the
// darkest frames.
u8 multiplier(double spread) { return static_cast<u8>(std::min(255.0, std::trunc(32640.0 / (255.0 - spread)))); }

Levels levelsOf(const int32_t bins[4][256], double a, double b)
{
    Levels lv;
    const Percentiles y = percentiles(bins[0]);
    if (a > 0.01) {
        lv.sub[0] = static_cast<u8>(std::trunc(a * y.lo));
        lv.mul[0] = multiplier(a * (y.lo + 255 - y.hi));
    }
    if (b > 0.01) {
        // One stretch for both chroma channels, by the percentile nearest its
        // end, so that neither channel is pushed into saturation and grey
        // stays grey.
        const Percentiles cb = percentiles(bins[1]), cr = percentiles(bins[2]);
        const int d = std::min({cb.lo, cr.lo, 255 - cb.hi, 255 - cr.hi});
        const int c = static_cast<int>(std::trunc(b * d));
        const u8 g = multiplier(2.0 * d * b);
        // The subtrahend moves by one level towards leaving 127 where it was.
        const int t = ((127 - c) * g) / 128;
        const int sub = t < 127 ? c - 1 : (t > 127 ? c + 1 : c);
        lv.sub[1] = lv.sub[2] = static_cast<u8>(std::clamp(sub, 0, 255));
        lv.mul[1] = lv.mul[2] = g;
    }
    return lv;
}

bool inRange(float v) { return v >= 0.0f && v <= 2.0f; }

} // namespace

int levelsStretchYCbCrC4_8u(u8* frame, int step, int width, int height, float lumaLevels, float chromaLevels)
{
    if (!frame || width < 1 || height < 1 || static_cast<int64_t>(step) < 4 * static_cast<int64_t>(width))
        return 0;
    if (!inRange(lumaLevels) || !inRange(chromaLevels))
        return 0;

    const int x0 = width > 32 ? 8 : 0, wx = width > 32 ? width - 16 : width;
    const int y0 = height > 32 ? 8 : 0, wy = height > 32 ? height - 16 : height;
    int32_t bins[4][256];
    byteHistogramsC4(frame + static_cast<ptrdiff_t>(y0) * step + 4 * x0, step, PrimSize{wx, wy}, bins);

    const Levels lv = levelsOf(bins, lumaLevels, chromaLevels);
    const PrimSize whole{width, height};
    primSubConstInPlace8uC4(lv.sub, frame, step, whole);
    primMulConstInPlace8uC4(lv.mul, frame, step, whole, 7);
    return 1;
}

} // namespace qxframe
