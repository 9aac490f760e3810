/*
 * Brightens packed 8-bit RGB previews in place and turns them into views of one channel, of luma
 * or of chroma. Entry points check the mode, where there is one, and the row layout before
 * touching a pixel. The colour views split the pixels into three work planes, stretch or blank
 * some of them and write the result back over the same buffer. Gains are measured from the image's
 * own means in each call, so nothing carries over from one preview to the next.
 */
#include "pipeline/autoLevel.h"

#include "core/IMG.h"
#include "core/hostImage.h"
#include "prim/primArith8u.h"
#include "prim/primColour.h"
#include "qxihushmark50.h"

#include <algorithm>
#include <cmath>

namespace {

// Gains run in eighths, so k / 8 with k = 8..32 covers 1 to 4.
constexpr int kGainShift = 3;

void greyFromR(u8* p, int w)
{
    for (int x = 0; x < w; ++x)
        p[3 * x + 1] = p[3 * x + 2] = p[3 * x];
}
void greyFromG(u8* p, int w)
{
    for (int x = 0; x < w; ++x)
        p[3 * x] = p[3 * x + 2] = p[3 * x + 1];
}
void greyFromB(u8* p, int w)
{
    for (int x = 0; x < w; ++x)
        p[3 * x] = p[3 * x + 1] = p[3 * x + 2];
}

// Green and the two halved colour differences around 128.
void gdbdrRows(const u8* rgb, int step, u8* const planes[3], int planeStep, int w, int y0, int y1)
{
    // Halving fits the difference into a byte: b = 255, g = 0 gives 127 + 128 = 255, and b = 0, g
    // = 255 gives -127 + 128 = 1. Blue goes to plane 1 and red to plane 2, the places Cb and Cr
    // have, so the view code handles both kinds alike.
    for (int y = y0; y < y1; ++y) {
        const u8* __restrict s = primRow(rgb, step, y);
        u8* __restrict g = primRow(planes[0], planeStep, y);
        u8* __restrict db = primRow(planes[1], planeStep, y);
        u8* __restrict dr = primRow(planes[2], planeStep, y);
        for (int x = 0; x < w; ++x) {
            const int r = s[3 * x], gg = s[3 * x + 1], b = s[3 * x + 2];
            g[x] = static_cast<u8>(gg);
            db[x] = static_cast<u8>(std::clamp((b - gg) / 2 + 128, 0, 255));
            dr[x] = static_cast<u8>(std::clamp((r - gg) / 2 + 128, 0, 255));
        }
    }
}

// Lifts the largest channel mean towards target: a gain of up to 4 in steps
// of 1/8, and beyond that an added offset of up to 42.
void brighten(u8* rgb, int step, PrimSize size, double target)
{
    double mean[3];
    primMean8uC3(rgb, step, size, mean);
    const double m = std::max({mean[0], mean[1], mean[2]});
    // The small addend keeps a black image from dividing by zero; its huge gain ends as factor 4
    // plus 42. It also tips exact eighths down: mean 40 and target 100 give just under 2.5, so k
    // is 19, not 20.
    double g = target / (m + 0.0001);
    int offset = 0;
    if (g > 4.0) {
        // The offset grows with the gain that is cut off and reaches 42 at g = 8. It must be taken
        // before g is limited. Mean 20 and target 100 give g just under 5, hence offset 10 after a
        // gain of 4.
        offset = static_cast<int>(std::min(std::trunc((g - 4.0) * 10.5), 42.0));
        g = 4.0;
    }
    if (!(g > 1.0))
        return;
    const u8 k = static_cast<u8>(std::trunc(g * 8.0));
    const u8 gains[3] = {k, k, k};
    primMulConstInPlace8uC3(gains, rgb, step, size, kGainShift);
    if (offset >= 1) {
        const u8 add[3] = {u8(offset), u8(offset), u8(offset)};
        primAddConstInPlace8uC3(add, rgb, step, size);
    }
}

// p' = (p - 128) k / 8 + 128, everything below 128 - 1024 / k going to 0.
void stretch(u8* p, int step, PrimSize size, double m, int target)
{
    // Adding 1 keeps a neutral plane, with m = 0, from dividing by zero. Mean 9 and target 20 give
    // g = 2.
    const double g = std::min(4.0, target / (m + 1.0));
    if (!(g > 1.12))
        return;
    const int k = static_cast<int>(std::trunc(g * 8.0));
    // Subtracting first keeps 128 in place without signed values. With k = 16, 64 is subtracted
    // and the rest doubled: 128 goes to 64 and back to 128, 160 goes to 96 and then 192.
    primSubConstInPlace8u(static_cast<u8>(128 - 1024 / k), p, step, size);
    primMulConstInPlace8u(static_cast<u8>(k), p, step, size, kGainShift);
}

// Mean of max(0, p - 128).
double meanAbove(const u8* p, int step, PrimSize size, GIMG<unsigned char>& t)
{
    // Pixels at or below 128 count as 0 but stay in the mean: half at 148 and half at 108 give 10,
    // not 20. The contents of t are overwritten.
    double m = 0.0;
    primSubConst8u(p, step, 128, t.buf, t.step, size);
    primMean8u(t.buf, t.step, size, &m);
    return m;
}

// The three work planes of the colour views; all share one step.
class WorkPlanes {
public:
    WorkPlanes(int w, int h)
    {
        for (u8*& p : planes)
            p = primAllocImage8u(w, h, &step);
    }
    ~WorkPlanes()
    {
        for (u8* p : planes)
            primFreeImage(p);
    }
    // A copy would free the same three planes a second time.
    WorkPlanes(const WorkPlanes&) = delete;
    WorkPlanes& operator=(const WorkPlanes&) = delete;
    bool ok() const { return planes[0] && planes[1] && planes[2]; }

    u8* planes[3] = {nullptr, nullptr, nullptr};
    int step = 0;
};

void insertGrey(const u8* plane, int planeStep, u8* rgb, int step, PrimSize size)
{
    // Starting at rgb + c makes the single-channel insert write channel c of each pixel.
    for (int c = 0; c < 3; ++c)
        primInsertChannel8uC3(plane, planeStep, rgb + c, step, size);
}

enum class Planes { YCbCr, GDbDr };

// The caller's preview rows: refused unless they can hold h rows of w packed
// pixels, before anything reads them.
bool bufferUsable(const u8* rgb, int step, int w, int h) { return rowsUsable(rgb, step, w, h, 3); }

// Modes: 0 colours, 1 the first plane as grey, 2 colour without the first
// plane (held at 128, chroma stretched), 3 and 4 the chroma planes as grey.
int viewAutoLevel(u8* rgb, int step, int w, int h, int mode, int target, Planes kind)
{
    if (mode < 0 || mode > 4 || !bufferUsable(rgb, step, w, h))
        return 0;
    const PrimSize size{w, h};
    if (mode == 0) {
        if (target > 1)
            brighten(rgb, step, size, target);
        return 1;
    }
    WorkPlanes work(w, h);
    if (!work.ok())
        return 0;
    u8* const* p = work.planes;
    const int ps = work.step;
    if (kind == Planes::YCbCr) {
        primRgbToYCbCr8uC3P3(rgb, step, p, ps, size);
    } else {
#pragma omp parallel for schedule(static) default(none) shared(rgb, step, p, ps, w, h)
        // Each pass writes only its own row of the work planes, so the threads need no locking.
        for (int y = 0; y < h; ++y)
            gdbdrRows(rgb, step, p, ps, w, y, y + 1);
    }
    switch (mode) {
    case 1:
        insertGrey(p[0], ps, rgb, step, size);
        if (target > 1)
            brighten(rgb, step, size, target);
        break;
    case 2:
        primSet8u(128, p[0], ps, size);
        if (target > 1)
            chromaStretchPair(p[1], p[2], ps, size, target);
        primYCbCrToRgb8uP3C3(p, ps, rgb, step, size);
        break;
    default: {
        // The range check at the top leaves only modes 3 and 4 for this branch.
        u8* chroma = p[mode == 3 ? 1 : 2];
        if (target > 1)
            chromaStretchPlane(chroma, ps, size, target);
        insertGrey(chroma, ps, rgb, step, size);
        break;
    }
    }
    return 1;
}

} // namespace

int chromaStretchPlane(u8* plane, int step, PrimSize size, int target)
{
    if (target < 1)
        return 0;
    GIMG<unsigned char> t(size.width, size.height);
    // This mean must be taken before t is refilled with 128 below, where the subtraction leaves
    // 128 - p for the darker side.
    const double above = meanAbove(plane, step, size, t);
    double below = 0.0;
    primSet8u(128, t.buf, t.step, size);
    primSubImageInPlace8u(plane, step, t.buf, t.step, size);
    primMean8u(t.buf, t.step, size, &below);
    stretch(plane, step, size, std::max(above, below), target);
    return 1;
}

int chromaStretchPair(u8* cb, u8* cr, int step, PrimSize size, int target)
{
    if (target < 1)
        return 0;
    GIMG<unsigned char> t(size.width, size.height);
    const double m = std::max(meanAbove(cb, step, size, t), meanAbove(cr, step, size, t));
    // One gain for both planes keeps the proportion of cb to cr, and with it the hue, until values
    // reach the ends of the range.
    stretch(cb, step, size, m, target);
    stretch(cr, step, size, m, target);
    return 1;
}

int qx::_qxRGB2GDbDrAutoLevel(u8* rgb, int step, int w, int h, int mode, int target)
{
    try {
        return viewAutoLevel(rgb, step, w, h, mode, target, Planes::GDbDr);
    } catch (...) {
        return 0;
    }
}

// The exports never let an engine error out: anything raised inside is 0.

extern "C" QX_EXPORT int qxPreviewAutoLevel(unsigned char* rgb, int step, int w, int h, float target)
{
    if (!bufferUsable(rgb, step, w, h))
        return 0;
    try {
        // Target needs no test here: zero, negative or NaN gives a gain that is not above 1, and
        // brighten then returns without a change.
        brighten(rgb, step, {w, h}, target);
        return 1;
    } catch (...) {
        return 0;
    }
}

extern "C" QX_EXPORT int qxRGBAutoLevel(unsigned char* rgb, int step, int w, int h, int mode, int target)
{
    if (mode < 0 || mode > 3 || !bufferUsable(rgb, step, w, h))
        return 0;
    try {
        if (mode != 0) {
            void (*grey)(u8*, int) = mode == 1 ? greyFromR : mode == 2 ? greyFromG : greyFromB;
#pragma omp parallel for schedule(static) default(none) shared(rgb, step, w, h, grey)
            for (int y = 0; y < h; ++y)
                grey(primRow(rgb, step, y), w);
        }
        // Runs after the grey conversion, so all three means are equal and the gain follows the
        // channel on show, not the brightest of the original ones.
        if (target > 1)
            brighten(rgb, step, {w, h}, target);
        return 1;
    } catch (...) {
        return 0;
    }
}

extern "C" QX_EXPORT int qxRGB2YCbCrAutoLevel(unsigned char* rgb, int step, int w, int h, int mode,
                                              int target)
{
    try {
        return viewAutoLevel(rgb, step, w, h, mode, target, Planes::YCbCr);
    } catch (...) {
        return 0;
    }
}
