#include "EnhEdge.h"

#include "frame/core/frameInternal.h"
#include "frame/core/planeOps.h"
#include "frame/spatial/gaussFilters.h"
#include "prim/primDenoise.h"
#include "prim/primFilter.h"
#include "prim/primMorph.h"
#include "prim/primPlane.h"
#include "prim/primResize.h"

#include <climits>
#include <cmath>

namespace qxframe {

using namespace detail;

namespace {

constexpr int kTaps = 7, kAnchor = 3;
// What a 7-tap pass leaves unwritten on each side.
constexpr int kBand = 3;
constexpr float kMinEps = 1e-5f;

// Truncated toward zero after a double multiplication; an extent no plane
// could have is reported as the failed allocation it would be.
int scaledExtent(int n, double scale)
{
    const double v = static_cast<double>(n) * scale;
    if (!(v > -1.0 && v < static_cast<double>(INT_MAX)))
        throw MemoryException();
    return static_cast<int>(v);
}

bool blurs(float sigma) { return static_cast<double>(sigma) > 0.4; }

// Rows kBand .. h - kBand - 1 of dst = the vertical 7-tap filter of src.
void filterRows(const PlaneBuffer<float>& src, PlaneBuffer<float>& dst, float sigma)
{
    const Size s = src.size;
    primColumnFilter32f(src.row(kBand), src.step, dst.row(kBand), dst.step, primSize(s.width, s.height - 2 * kBand),
                        gaussKernel7(sigma), kTaps, kAnchor);
}

// Columns kBand .. w - kBand - 1 of dst = the horizontal 7-tap filter of src,
// over the inner rows: the band rows are replaced afterwards, so filtering
// them would only read what the vertical pass left undefined there.
void filterColumns(const PlaneBuffer<float>& src, PlaneBuffer<float>& dst, float sigma)
{
    const Size s = src.size;
    primRowFilter32f(pixelAt(src.data, src.step, kBand, kBand), src.step, pixelAt(dst.data, dst.step, kBand, kBand),
                     dst.step, primSize(s.width - 2 * kBand, s.height - 2 * kBand), gaussKernel7(sigma), kTaps,
                     kAnchor);
}

} // namespace

EnhEdge::EnhEdge(float sigmaX_, float sigmaY_, float eps_, double scaleX_, double scaleY_)
    : sigmaX(sigmaX_), sigmaY(sigmaY_), eps(eps_ > kMinEps ? eps_ : kMinEps), scaleX(scaleX_), scaleY(scaleY_)
{
}

EnhEdge::~EnhEdge()
{
    freePlane(&weight);
    freePlane(&detail);
    freePlane(&base);
}

int EnhEdge::process(const PlaneBuffer<float>& src, PlaneBuffer<float>& dst)
{
    // Working plane T.
    PlaneBuffer<float> t;
    if (std::fabs(scaleX - 1.0) > 1e-4 || std::fabs(scaleY - 1.0) > 1e-4) {
        const int w = scaledExtent(src.size.width, scaleX), h = scaledExtent(src.size.height, scaleY);
        allocPlane(t, w, h);
        if (w > 0 && h > 0)
            primResize32f(src.data, primSize(src.size), src.step, PrimRect{0, 0, src.size.width, src.size.height},
                          t.data, t.step, primSize(w, h), scaleX, scaleY, primInterCubicFilter);
    } else {
        copyPlane_32f(src, t);
    }
    const Size s = t.size;
    const int w = s.width, h = s.height;
    workSize = s;
    sizeTo(dst, s);
    sizeTo(base, s);
    sizeTo(detail, s);
    sizeTo(weight, s);

    if (w < 2 * kBand + 1 || h < 2 * kBand + 1) {
        copyPlane_32f(t, base);
        setPlane_32f(0.0f, detail);
        setPlane_32f(0.0f, weight);
        return composeOutput(dst);
    }
    const PrimSize all = primSize(s);

    // Base: separable Gaussian of T, with T itself in the band.
    if (blurs(sigmaY))
        filterRows(t, dst, sigmaY);
    else
        copyPlane_32f(t, dst);
    if (blurs(sigmaX))
        filterColumns(dst, base, sigmaX);
    else
        copyPlane_32f(dst, base);
    copyBorder_32f(t, base, kBand, kBand);
    primSubImages32f(t.data, t.step, base.data, base.step, detail.data, detail.step, all);

    // Local extremes of T; their 1-pixel band is T, where the range is 0.
    PlaneBuffer<float> maxT, minT, range;
    allocPlane(maxT, w, h);
    allocPlane(minT, w, h);
    allocPlane(range, w, h);
    PlaneBuffer<u8> mask;
    allocPlane(mask, w, h);
    const PrimSize inner1 = primSize(w - 2, h - 2);
    primMax3x3Filter32f(pixelAt(t.data, t.step, 1, 1), t.step, pixelAt(maxT.data, maxT.step, 1, 1), maxT.step, inner1);
    primMin3x3Filter32f(pixelAt(t.data, t.step, 1, 1), t.step, pixelAt(minT.data, minT.step, 1, 1), minT.step, inner1);
    copyBorder_32f(t, maxT, 1, 1);
    copyBorder_32f(t, minT, 1, 1);
    primSubImages32f(maxT.data, maxT.step, minT.data, minT.step, range.data, range.step, all);

    // The range blurred with twice the sigmas, dst serving as scratch; its
    // band keeps the unfiltered range.
    filterRows(range, dst, sigmaY * 2.0f);
    filterColumns(dst, range, sigmaX * 2.0f);

    // weight = min(max - x, x - min) / (blurred range + eps).
    primSubImageInPlace32f(t.data, t.step, maxT.data, maxT.step, all);
    primSubImageInPlace32f(minT.data, minT.step, t.data, t.step, all);
    primCompare32f(maxT.data, maxT.step, t.data, t.step, mask.data, mask.step, all, primCmpLess);
    primCopy32(t.data, t.step, weight.data, weight.step, all);
    primCopyMasked32(maxT.data, maxT.step, weight.data, weight.step, all, mask.data, mask.step);
    primAddConstInPlace32f(eps > 0.0f ? eps : kMinEps, range.data, range.step, all);
    primDivImageInPlace32f(range.data, range.step, weight.data, weight.step, all);
    return composeOutput(dst);
}

int EnhEdge::composeOutput(PlaneBuffer<float>& dst)
{
    // Stored planes that a failed call left unlike the working size count as
    // none.
    const Size s = base.size == workSize && detail.size == workSize && weight.size == workSize ? workSize : Size();
    sizeTo(dst, s);
    if (s.width <= 0 || s.height <= 0)
        return 1;
    const PrimSize all = primSize(s);
    primMulConst32f(weight.data, weight.step, gain, dst.data, dst.step, all);
    if (cap < 99.0f)
        primClampHighInPlace32f(cap, dst.data, dst.step, all);
    primAddConstInPlace32f(offset, dst.data, dst.step, all);
    primMulImageInPlace32f(detail.data, detail.step, dst.data, dst.step, all);
    primAddImageInPlace32f(base.data, base.step, dst.data, dst.step, all);
    return 1;
}

} // namespace qxframe
