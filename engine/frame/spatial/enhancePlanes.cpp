/*
 * Finishes a picture held as one luma and two chroma float planes, in place. Four optional stages
 * run in a fixed order: edge enhancement of the luma, a blur of the chroma, a whole-pixel shift of
 * the chroma, and a search that realigns chroma to luma edges. Each is skipped when its parameters
 * are near neutral. The order matters, because the search compares against the luma already
 * enhanced and moves chroma already blurred and shifted.
 */
#include "frame/spatial/enhancePlanes.h"

#include "frame/core/frameInternal.h"
#include "frame/spatial/gaussFilters.h"
#include "frame/spatial/spatialSupport.h"
#include "prim/primPipeline.h"
#include "prim/primPlane.h"

#include <algorithm>
#include <cstdlib>

namespace qxframe {

using qxframe::detail::primSize;
using spatial::at;
using spatial::newPlane;

namespace {

using FloatPlane = PlaneBuffer<float>;

// The margin of the shift plane: the largest displacement and one more.
constexpr int kShiftMargin = 8;
constexpr int kMaxShift = 7;
// At this radius on both axes the search tries 13 x 13 = 169 offsets.
constexpr int kMaxRadius = 6;

// Compared as doubles, so that a float 0.4 (0.40000001) counts as above 0.4
// and a float 0.45 (0.44999999) does not count as above 0.45.
bool above(float v, double threshold) { return static_cast<double>(v) > threshold; }

// The search radius of a realignment sigma: trunc(sigma + 0.4) within 0..6
// (a negative or NaN sigma searches nothing).
int searchRadius(float sigma)
{
    const double v = static_cast<double>(sigma) + 0.4;
    // Both bounds are tested before the cast, since converting NaN or a huge double to int is
    // undefined. A sigma of 1.7 gives 2.1 and radius 2; 0.5 gives 0.9 and radius 0.
    return v >= kMaxRadius ? kMaxRadius : v > 0.0 ? static_cast<int>(v) : 0;
}

// plane(x, y) = old plane(clamp(x - dx), clamp(y - dy)): the plane placed
// into the shift plane at (dx, dy) from its margin, the rest of it filled by
// repeating the edge pixels, and the window at the margin copied back.
void shiftPlane(FloatPlane& plane, FloatPlane& shifted, int dx, int dy)
{
    const Size s = plane.size;
    primCopy32(plane.data, plane.step, at(shifted, kShiftMargin + dx, kShiftMargin + dy), shifted.step, primSize(s));
    // With dx = 3 the plane starts at column 11, so the left band is 11 wide and the right one 5.
    // The window at 8 then begins with three copies of old column 0.
    qxframe::detail::replicateBands(shifted.data, shifted.step, shifted.size, kShiftMargin + dy, kShiftMargin - dy,
                                    kShiftMargin + dx, kShiftMargin - dx, true);
    primCopy32(at(shifted, kShiftMargin, kShiftMargin), shifted.step, plane.data, plane.step, primSize(s));
}

} // namespace

int enhancePlanes(EnhanceParams& params, PlaneBuffer<float>& plane0, PlaneBuffer<float>& plane1,
                  PlaneBuffer<float>& plane2)
{
    const EnhEdge& edge = params.edge;
    if (edge.offset > 1.0f || edge.gain > 1.0f || above(edge.sigmaX, 0.45) || above(edge.sigmaY, 0.45)) {
        FloatPlane enhanced;
        params.edge.process(plane0, enhanced);
        copyPlane_32f(enhanced, plane0);
    }

    if (above(params.chromaSigmaX, 0.4) || above(params.chromaSigmaY, 0.4)) {
        gaussBlur7_32f(plane1, params.chromaSigmaX, params.chromaSigmaY);
        gaussBlur7_32f(plane2, params.chromaSigmaX, params.chromaSigmaY);
    }

    if (params.chromaShiftX != 0 || params.chromaShiftY != 0) {
        // The limited shift is stored back in params, so a caller who asked for 10 finds 7 there
        // afterwards.
        params.chromaShiftX = std::clamp(params.chromaShiftX, -kMaxShift, kMaxShift);
        params.chromaShiftY = std::clamp(params.chromaShiftY, -kMaxShift, kMaxShift);
        for (FloatPlane* p : {&plane1, &plane2}) {
            FloatPlane shifted =
                newPlane<float>(Size(p->size.width + 2 * kShiftMargin, p->size.height + 2 * kShiftMargin));
            shiftPlane(*p, shifted, params.chromaShiftX, params.chromaShiftY);
        }
    }

    if (above(params.realignSigmaX, 0.4) || above(params.realignSigmaY, 0.4)) {
        FloatPlane out1 = newPlane<float>(plane0.size), out2 = newPlane<float>(plane0.size);
        // Results go to separate planes because the search still reads neighbouring chroma while
        // it writes. If the plane sizes differ, the stage returns 0 and the chroma stays as it
        // was.
        if (enhanceChromaStage(params, plane0, plane1, plane2, out1, out2)) {
            copyPlane_32f(out1, plane1);
            copyPlane_32f(out2, plane2);
        }
    }
    return 1;
}

// For each interior pixel, finds the nearby offset where the blurred luma best matches the pixel's
// own luma, and takes both chroma values from there.
int enhanceChromaStage(const EnhanceParams& params, const PlaneBuffer<float>& luma,
                       const PlaneBuffer<float>& chroma1, const PlaneBuffer<float>& chroma2,
                       PlaneBuffer<float>& out1, PlaneBuffer<float>& out2)
{
    const Size s = luma.size;
    if (!(chroma1.size == s) || !(chroma2.size == s))
        return 0;
    FloatPlane guide = newPlane<float>(s), detail = newPlane<float>(s), cost = newPlane<float>(s),
               best = newPlane<float>(s);
    PlaneBuffer<u8> mask = newPlane<u8>(s);

    copyPlane_32f(luma, guide);
    gaussBlur7_32f(guide, params.realignSigmaX, params.realignSigmaY);
    primSubImages32f(guide.data, guide.step, luma.data, luma.step, detail.data, detail.step, primSize(s));
    primAbsInPlace32f(detail.data, detail.step, primSize(s));

    qxframe::detail::sizeTo(out1, s);
    qxframe::detail::sizeTo(out2, s);
    // The outputs start as full copies, so the border of rx and ry pixels, which the search never
    // writes, keeps its own chroma.
    primCopy32(chroma1.data, chroma1.step, out1.data, out1.step, primSize(s));
    primCopy32(chroma2.data, chroma2.step, out2.data, out2.step, primSize(s));

    const int rx = searchRadius(params.realignSigmaX), ry = searchRadius(params.realignSigmaY);
    const spatial::Interior in = spatial::interiorOf(s, rx, ry);
    if (in.empty())
        return 1;
    const PrimSize size = in.size();
    primSet32f(1e9f, at(best, rx, ry), best.step, size);
    for (int dy = -ry; dy <= ry; ++dy)
        for (int dx = -rx; dx <= rx; ++dx) {
            // The farther offset pays up to 30 % more; with both radii 0 only
            // the centre is searched.
            const float weight =
                rx + ry == 0 ? 1.0f : static_cast<float>(1.0 + 0.3 * (std::abs(dx) + std::abs(dy)) / (rx + ry));
            float* c = at(cost, rx, ry);
            primSubImages32f(at(guide, rx + dx, ry + dy), guide.step, at(luma, rx, ry), luma.step, c, cost.step,
                             size);
            primAbsInPlace32f(c, cost.step, size);
            primMulConstInPlace32f(weight, c, cost.step, size);
            u8* m = at(mask, rx, ry);
            // The test is strict, so on a tie the earlier offset in scan order stays. One mask
            // drives all three copies, which keeps the best cost and both chroma values from the
            // same offset.
            primCompare32f(c, cost.step, at(best, rx, ry), best.step, m, mask.step, size, primCmpLess);
            primCopyMasked32(c, cost.step, at(best, rx, ry), best.step, size, m, mask.step);
            primCopyMasked32(at(chroma1, rx + dx, ry + dy), chroma1.step, at(out1, rx, ry), out1.step, size, m,
                             mask.step);
            primCopyMasked32(at(chroma2, rx + dx, ry + dy), chroma2.step, at(out2, rx, ry), out2.step, size, m,
                             mask.step);
        }

    // Flat pixels keep their own chroma.
    u8* m = at(mask, rx, ry);
    // Where luma is constant every offset costs 0 and the first one scanned, up and to the left,
    // would win; this pass undoes that. Detail is never negative, so a threshold of 0 or less
    // restores nothing.
    primCompareConst32f(at(detail, rx, ry), detail.step, params.flatThreshold, m, mask.step, size, primCmpLess);
    primCopyMasked32(at(chroma1, rx, ry), chroma1.step, at(out1, rx, ry), out1.step, size, m, mask.step);
    primCopyMasked32(at(chroma2, rx, ry), chroma2.step, at(out2, rx, ry), out2.step, size, m, mask.step);
    return 1;
}

} // namespace qxframe
