#include "tonal/SimplifyFilter.h"

#include "core/engine.h"
#include "core/errors.h"
#include "core/linearFilters.h"
#include "core/margins.h"
#include "prim/primArith8u.h"
#include "prim/primMorph.h"
#include "prim/primPipeline.h"
#include "prim/primPlane.h"
#include "tonal/MaxTree.h"

#include <algorithm>
#include <cmath>

namespace {

using Image8 = GIMG<unsigned char>;

constexpr int kMaxTogglePasses = 32;

// One 3x3 pass over the interior of the region, then the one-pixel ring
// replicated from it so that the next pass sees a border equal to its nearest
// interior neighbours. A region without an interior is left alone.
void pass3x3(Image8& img, bool dilate)
{
    const int w = img.roiWidth, h = img.roiHeight;
    if (w < 3 || h < 3)
        return;
    u8* inner = img.roiRow(1) + 1;
    img.status = dilate ? primDilate3x3InPlace8u(inner, img.step, {w - 2, h - 2})
                        : primErode3x3InPlace8u(inner, img.step, {w - 2, h - 2});
    replicateEdges_8u(img.roi, img.step, img.roiSize(), 1, 1, 1, 1);
}

void passes3x3(Image8& img, int passes, bool dilate)
{
    for (int i = 0; i < passes; ++i)
        pass3x3(img, dilate);
}

void copy8(const Image8& src, Image8& dst)
{
    dst.status = primCopy8u(src.roi, src.step, dst.roi, dst.step, src.roiSize());
}

// x moves to dilated (a) or eroded (b), whichever is nearer, a on a tie.
void toggleStep(Image8& x, const Image8& a, const Image8& b, Image8& c, Image8& d, Image8& e)
{
    const PrimSize size = x.roiSize();
    copy8(a, c);
    primSubImageInPlace8u(x.roi, x.step, c.roi, c.step, size);
    copy8(x, d);
    primSubImageInPlace8u(b.roi, b.step, d.roi, d.step, size);
    primCompare8u(c.roi, c.step, d.roi, d.step, e.roi, e.step, size, primCmpGreater);
    copy8(a, x);
    x.status = primCopyMasked8u(b.roi, b.step, x.roi, x.step, size, e.roi, e.step);
}

} // namespace

// ---- 8-bit building blocks ----------------------------------------------------

int SimplifyFilter::areaOpen(Image8& image, int area)
{
    if (area < 2)
        return 1;
    MaxTree tree;
    tree.areaThreshold = area;
    if (tree.filter(image) != 0)
        qxerr::fail(qxerr::MaxTreeFilter);
    return 1;
}

int SimplifyFilter::dilateRepeat(Image8& image, int passes)
{
    passes3x3(image, passes, true);
    return 1;
}

// A whole strength is the plain mapping: no fraction, so no blend.
int SimplifyFilter::toggle(Image8& image, int passes)
{
    return toggleBlend(image, float(std::min(passes, kMaxTogglePasses)));
}

int SimplifyFilter::toggleBlend(Image8& image, float strength)
{
    if (!(strength >= 0.01f))
        return 1;
    const float whole = std::trunc(strength);
    const float fraction = strength - whole;
    const int passes = whole >= float(kMaxTogglePasses) ? kMaxTogglePasses : int(whole);
    const int w = image.roiWidth, h = image.roiHeight;
    if ((passes < 1 && fraction <= 0.06) || w <= 0 || h <= 0)
        return 1;
    Image8 a(w, h), b(w, h), c(w, h), d(w, h), e(w, h);
    copy8(image, a);
    copy8(image, b);
    passes3x3(a, passes, true);
    passes3x3(b, passes, false);
    toggleStep(image, a, b, c, d, e);
    if (fraction > 0.06) {
        Image8 f(w, h);
        copy8(image, f);
        pass3x3(a, true);
        pass3x3(b, false);
        toggleStep(image, a, b, c, d, e);
        const int weight = int(fraction * 255.0);
        e.status = primAlphaCompConst8u(f.roi, f.step, u8(255 - weight), image.roi, image.step, u8(weight), e.roi,
                                        e.step, image.roiSize(), primAlphaPlus);
        copy8(e, image);
    }
    return 1;
}

void SimplifyFilter::grayMorph(const Image8& source, Image8& destination, float width, bool dilate)
{
    const int w = std::min(source.roiWidth, destination.roiWidth);
    const int h = std::min(source.roiHeight, destination.roiHeight);
    if (w <= 0 || h <= 0)
        return;
    // Beyond the image the replicated border only repeats samples that a
    // smaller offset, with a function value no further from 0, already
    // reaches; so a radius past the image size changes nothing, and capping it
    // keeps an absurd width from overflowing the window.
    const double wanted = 1.5 * double(width) + 0.49;
    const int cap = std::max(w, h);
    const int r = wanted >= double(cap) ? cap : std::max(1, wanted > 1.0 ? int(wanted) : 1);
    const int n = 2 * r + 1;
    int32_t* fn = creatGaussianMorph_32s(n, dilate ? 255 : -255, width);
    PrimMorphGrayState* state = nullptr;
    if (primMorphGrayInit8u({w, h}, fn, {n, n}, {r, r}, &state) != primStsNoErr) {
        primFreeVec(fn);
        qxerr::fail(qxerr::GaussKernel);
    }
    destination.status = dilate ? primGrayDilate8u(source.roi, source.step, destination.roi, destination.step, {w, h},
                                                   primBorderRepl, state)
                                : primGrayErode8u(source.roi, source.step, destination.roi, destination.step, {w, h},
                                                  primBorderRepl, state);
    primMorphGrayFree(state);
    primFreeVec(fn);
}

int SimplifyFilter::gaussDilate(const Image8& source, Image8& destination, float width)
{
    grayMorph(source, destination, width, true);
    return 1;
}

int SimplifyFilter::gaussErode(const Image8& source, Image8& destination, float width)
{
    grayMorph(source, destination, width, false);
    return 1;
}

// ---- shared steps -------------------------------------------------------------

void SimplifyFilter::openShifted(Image8& image, int area)
{
    u8 lowest = 0;
    primMin8u(image.roi, image.step, image.roiSize(), &lowest);
    primSubConstInPlace8u(lowest, image.roi, image.step, image.roiSize());
    if (area > 1) {
        MaxTree tree;
        tree.areaThreshold = area;
        if (tree.filter(image) != 0)
            qxerr::fail(qxerr::MaxTreeFilter);
    }
    image.status = primAddConstInPlace8u(lowest, image.roi, image.step, image.roiSize(), 0);
}

void SimplifyFilter::openClose(Image8& t1, Image8& t2, int area)
{
    const PrimSize size = t1.roiSize();
    openShifted(t1, area);
    primSet8u(255, t2.roi, t2.step, size);
    primSubImageInPlace8u(t1.roi, t1.step, t2.roi, t2.step, size);
    openShifted(t2, area);
    primSet8u(255, t1.roi, t1.step, size);
    t1.status = primSubImageInPlace8u(t2.roi, t2.step, t1.roi, t1.step, size);
}

int SimplifyFilter::areaCount(double area)
{
    if (!(area > 0.0))
        return 0;
    return area >= 2147483647.0 ? 2147483647 : int(area);
}

void SimplifyFilter::toLevels(const GIMG<float>& plane, Image8& levels, float scale)
{
    const int w = plane.roiWidth;
    GIMG<float> row(w, 1);
    for (int y = 0; y < plane.roiHeight; ++y) {
        primMulConst32f(plane.roiRow(y), plane.step, scale, row.roi, row.step, {w, 1});
        levels.status = primConvert32f8u(row.roi, row.step, levels.roiRow(y), levels.step, {w, 1}, primRndNear);
    }
}

void SimplifyFilter::fromLevels(const Image8& levels, GIMG<float>& plane, float scale)
{
    primConvert8u32f(levels.roi, levels.step, plane.roi, plane.step, plane.roiSize());
    plane.status = primMulConstInPlace32f(scale, plane.roi, plane.step, plane.roiSize());
}

// ---- the area sequence and the plane filters ------------------------------------

// Areas grow geometrically up to `area`, so the level count, not the area,
// bounds the work. A level whose area is not above 1 stops the sequence (the
// area does not change on it, so no later level could run).
void SimplifyFilter::areaSequence(Image8& t1, Image8& t2, int area) const
{
    float a = float(double(area) / std::pow(areaRatio, double(areaLevels - 1)));
    for (int level = 0; level < areaLevels; ++level) {
        if (!(a > 1.0f))
            break;
        openClose(t1, t2, areaCount(double(a) + 0.49));
        a = a * float(areaRatio);
    }
}

void SimplifyFilter::simplifyOne(GIMG<float>& plane, int area, float toggleStrength) const
{
    const int w = plane.roiWidth, h = plane.roiHeight;
    if (w <= 0 || h <= 0)
        return;
    Image8 t1(w, h), t2(w, h);
    toLevels(plane, t1, 255.5f);
    if (toggleStrength > 0.01f)
        toggleBlend(t1, toggleStrength);
    areaSequence(t1, t2, area);
    fromLevels(t1, plane, 0.003913894f);
}

int SimplifyFilter::Simplify(GIMG<float>* planes[3], int area, float toggleStrength) const
{
    qx::ErrorCarrier errors;
#pragma omp parallel for schedule(static, 1) default(none) shared(planes, errors) firstprivate(area, toggleStrength)
    for (int c = 0; c < 3; ++c)
        errors.run([&] { simplifyOne(*planes[c], area, toggleStrength); });
    errors.rethrow();
    return 0;
}

int SimplifyFilter::simplifyPlane(GIMG<float>& plane, int area) const
{
    simplifyOne(plane, area, 0.0f);
    return 0;
}
