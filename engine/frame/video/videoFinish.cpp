#include "videoFinish.h"

#include "videoInternal.h"

#include "frame/spatial/enhanceFrame.h"
#include "frame/core/frameBuffers.h"
#include "prim/primArith8u.h"
#include "prim/primColour.h"
#include "prim/primResize.h"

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

// NaN is outside every range.
bool within(float v, float lo, float hi) { return v >= lo && v <= hi; }

bool addressable(const u8* frame, int step, int width, int height)
{
    return frame && width > 0 && height > 0 && static_cast<int64_t>(step) >= 4 * static_cast<int64_t>(width);
}

} // namespace

int levelsStretchYCbCrC4_8u(u8* frame, int step, int width, int height, float lumaLevels, float chromaLevels)
{
    if (!addressable(frame, step, width, height))
        return 0;
    if (!within(lumaLevels, 0.0f, 2.0f) || !within(chromaLevels, 0.0f, 2.0f))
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

int cropResizeC4_8u(const u8* src, int srcStep, int srcWidth, int srcHeight, int top, int bottom, int left,
                    int right, u8* dst, int dstStep, int dstWidth, int dstHeight)
{
    if (!addressable(src, srcStep, srcWidth, srcHeight) || !addressable(dst, dstStep, dstWidth, dstHeight))
        return 0;
    if (top < 0 || bottom < 0 || left < 0 || right < 0)
        return 0;
    const int64_t cropW = int64_t(srcWidth) - left - right, cropH = int64_t(srcHeight) - top - bottom;
    if (cropW <= 0 || cropH <= 0)
        return 0;

    const u8* crop = src + static_cast<ptrdiff_t>(top) * srcStep + 4 * static_cast<ptrdiff_t>(left);
    const PrimSize out{dstWidth, dstHeight};
    if (cropW == dstWidth && cropH == dstHeight) {
        primCopy8uC4(crop, srcStep, dst, dstStep, out);
        return 1;
    }
    const double fx = dstWidth / static_cast<double>(cropW), fy = dstHeight / static_cast<double>(cropH);
    // Area averaging suits a strong reduction, but it cannot enlarge: a crop
    // shrunk one way and stretched the other goes through Lanczos, whose
    // kernel widens with the reduction.
    const bool strongReduction = (fx < 0.3 || fy < 0.3) && fx <= 1.0 && fy <= 1.0;
    const int st = primResize8uC4(crop, PrimSize{srcWidth - left, srcHeight - top}, srcStep,
                                  PrimRect{0, 0, static_cast<int>(cropW), static_cast<int>(cropH)}, dst, dstStep, out,
                                  fx, fy, strongReduction ? primInterSuper : primInterLanczos);
    if (st == primStsMemAllocErr)
        throw MemoryException();
    // After the checks above only memory can fail the resize; any other
    // status would leave the frame unwritten, which is not reported as done.
    return st == primStsNoErr ? 1 : 0;
}

int finishFrameC4_8u(u8* dst, int dstStep, int dstWidth, int dstHeight, float enhancement, float scaleX,
                     float scaleY, float lumaLevels, float chromaLevels)
{
    if (!addressable(dst, dstStep, dstWidth, dstHeight) || dstWidth < 8 || dstHeight < 8)
        return 0;
    if (!within(enhancement, 0.0f, 10.0f) || !within(scaleX, 0.01f, 10.0f) || !within(scaleY, 0.01f, 10.0f) ||
        !within(lumaLevels, 0.0f, 2.0f) || !within(chromaLevels, 0.0f, 2.0f))
        return 0;

    // Zeroed so that the fourth byte, which the conversion leaves, holds a
    // defined value when the histograms read it.
    HeapBuffer ycc(static_cast<int64_t>(dstHeight) * dstStep, true);
    if (!ycc)
        return 0;
    const PrimSize size{dstWidth, dstHeight};
    primRgbToYCbCr8uAC4(dst, dstStep, ycc.data(), dstStep, size);
    if (lumaLevels > 0.01f || chromaLevels > 0.01f)
        levelsStretchYCbCrC4_8u(ycc.data(), dstStep, dstWidth, dstHeight, lumaLevels, chromaLevels);

    // An enlarged frame spreads its edges over more pixels, so the
    // enhancement's sigmas follow the scale; a reduced one keeps sigmas of
    // 0.8, the finest the edges of its own pixels can carry.
    const double sx = std::max(0.8, static_cast<double>(scaleX)), sy = std::max(0.8, static_cast<double>(scaleY));
    const double e = enhancement;
    enhanceFrameC3_8u(ycc.data(), 4, dstStep, dstWidth, dstHeight, 0, 0, e, 0.01, sx, sy, 1.0 + 2.0 * e, 0.0, 0.0,
                      1.5 * sx, 1.5 * sy, 1.0, 0);
    primYCbCrToRgb8uAC4(ycc.data(), dstStep, dst, dstStep, size);
    return 1;
}

} // namespace qxframe
