/*
 * Filters into a temporary plane and copies the result back, so the median reads only unfiltered
 * samples. Both regions start at the same inset, which keeps the two planes aligned.
 */
#include "core/chromaSmooth.h"

int smoothChromaPlane(GIMG<short>& plane, int level)
{
    if (level < 1)
        return 1;
    const int d = level == 1 ? 1 : 2;
    GIMG<short> tmp(plane.roiWidth, plane.roiHeight);
    plane.shiftOrigin(d, d);
    plane.roiWidth -= d;
    plane.roiHeight -= d;
    tmp.shiftOrigin(d, d);
    tmp.roiWidth -= d;
    tmp.roiHeight -= d;
    primMedianCross16s(plane.roi, plane.step, tmp.roi, tmp.step, tmp.roiSize(), 33);
    plane.status = primCopy16(tmp.roi, tmp.step, plane.roi, plane.step, plane.roiSize());
    plane.resetRoi();
    return 1;
}
