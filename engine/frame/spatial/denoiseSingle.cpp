/*
 * Denoises a single image in place by repeating a smoothing pass, with an optional edge step, over
 * working planes. Each entry point checks the rectangle, converts the caller's image into Work::I,
 * lets runPasses refine it and converts it back once at the end. The three-plane entry points go
 * through frameMember and differ only in their conversion lambdas and a colour-mode flag, while
 * the one-plane ones call runPasses themselves. The thresholds shrink as the passes run, and the
 * three-plane entry points leave the shrunken values in the caller's array.
 */
#include "denoisePipelines.h"

#include "denoiseSupport.h"
#include "directionalFilters.h"
#include "prim/primColour.h"
#include "prim/primPlane.h"
#include "snSmoothing.h"
#include "spatialSupport.h"

#include <cstdint>

namespace qxframe {

namespace {

using denoise::Smoothers;
using spatial::BorrowedPlane;
using spatial::copyImage;

// The margin must stay at least as large as the growth, or the grown region could leave the image:
// with 16 and 8 it keeps 8 pixels or more from every edge.
constexpr int kMargin = 16; // to every edge of the image
constexpr int kGrow = 8;    // the smoothing region around the rectangle

// An empty rectangle is accepted. With width 100 and x 16, w may be at most 68, since 100 - 16 -
// 68 = 16. The subtraction runs in 64 bits because a large x and w together could overflow an int.
bool acceptedImage(const void* image, int width, int height, int x, int y, int w, int h)
{
    return image && w >= 0 && h >= 0 && x >= kMargin && y >= kMargin &&
           int64_t(width) - x - w >= kMargin && int64_t(height) - y - h >= kMargin;
}

// Call it only after acceptedImage, whose limits also keep these sums within int.
Rect smoothingRegion(int x, int y, int w, int h) { return Rect(x - kGrow, y - kGrow, w + 2 * kGrow, h + 2 * kGrow); }

// Widening matters at the bounds: 0.1f is slightly above 0.1 and 0.96f slightly below 0.96 as
// doubles, so both switch the edge step on, while 1.04f falls just under 1.04 and does not. Float
// comparisons would leave the step off for all three.
struct EdgeParams {
    float split, gain, mix;
    // Compared in double with double constants, as the float arguments come.
    bool active() const { return double(mix) > 0.1 || double(gain) > 1.04 || double(gain) < 0.96; }
};

// The directional edge step on S, whose samples hold the plane; a is the
// noise level of the data's scale.
void edgeFilter(PlaneBuffer<s16>& S, const EdgeParams& e, float a)
{
    const float sigma[2] = {e.split, e.split};
    const float gains[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    tdwledge_16s_C1IR(S, sigma, 0, gains, 8, a, e.gain, e.mix, 0.0f);
}

// 8-bit data go to 16 bits times 64 for the filter bank and back, rounded
// to nearest and saturated.
void edgeStep(u8* plane, int step, PlaneBuffer<s16>& S, const EdgeParams& e)
{
    // The shift of -6 multiplies by 64 and the later 6 divides again, so 200 travels as 12800. The
    // largest sample becomes 255 * 64 = 16320, which leaves room in 16 bits for the filter to
    // overshoot before the last conversion saturates.
    const PrimSize z = detail::primSize(S.size);
    primConvert8u16s(plane, step, S.data, S.step, z);
    primAddConstInPlace16s(0, S.data, S.step, z, -6);
    edgeFilter(S, e, 2.0f);
    primAddConstInPlace16s(0, S.data, S.step, z, 6);
    primConvert16s8u(S.data, S.step, plane, step, z);
}

// Float data hold 16-bit samples: rounded to nearest into S and back as they
// come.
void edgeStep(float* plane, int step, PlaneBuffer<s16>& S, const EdgeParams& e)
{
    // The trip through S leaves whole numbers in the plane, so any fractions from the smoothing
    // are lost whenever this step runs.
    const PrimSize z = detail::primSize(S.size);
    primConvert32f16s(plane, step, S.data, S.step, z);
    edgeFilter(S, e, 4.0f);
    primConvert16s32f(S.data, S.step, plane, step, z);
}

// These overloads let runPasses address a single plane and a three-plane image alike. The
// one-plane version ignores the index, so it must be used with edgePlanes 1, or the same plane
// would be filtered repeatedly.
template <class T>
T* planeOf(PlaneBuffer<T>& p, int)
{
    return p.data;
}
template <class T>
T* planeOf(Yuv3Plane<T>& p, int k)
{
    return p.plane[k];
}

// Overloaded for the same reason, so that Work can be built for either image type.
template <class T>
void allocImage(PlaneBuffer<T>& p, int w, int h)
{
    allocPlane(p, w, h);
}
template <class T>
void allocImage(Yuv3Plane<T>& p, int w, int h)
{
    allocYuv3(p, w, h);
}

// The working images of a call: I receives the input and every result, C is
// the fresh copy each pass smooths from, S the edge step's plane.
template <class Img>
struct Work {
    // Everything is allocated in the constructor, before a pass runs or the caller's image is
    // written. One S is enough, because each edge step fills it anew.
    Img I, C;
    PlaneBuffer<s16> S;
    Work(int width, int height)
    {
        allocImage(C, width, height);
        allocImage(I, width, height);
        allocPlane(S, width, height);
    }
};

// extraPasses + 1 passes: smooth(C as the only source, I as the reference),
// the edge step on the first edgePlanes planes of I, then the thresholds the
// smoother used times 0.75.
template <class Img, class Smooth>
void runPasses(Work<Img>& work, int extraPasses, const EdgeParams& edge, int edgePlanes, float* thresholds,
               int used, Smooth smooth)
{
    // With extraPasses at -1 or below the loop does not run, and the image is only converted and
    // written back.
    for (int pass = 0; pass < extraPasses + 1; ++pass) {
        copyImage(work.I, work.C);
        const Img* source[1] = {&work.C};
        smooth(source, work.I, thresholds);
        // The edge step works on whole planes, not just on the smoothing region, so with it active
        // pixels outside the rectangle can change too.
        if (edge.active())
            for (int k = 0; k < edgePlanes; ++k)
                edgeStep(planeOf(work.I, k), work.I.step, work.S, edge);
        // Scaling after the smoothing gives the first pass the full value: a threshold of 8 with
        // extraPasses 2 is used as 8, 6 and 4.5, and 3.375 is left behind. A second call with the
        // same array continues from there.
        for (int i = 0; i < used; ++i)
            thresholds[i] *= 0.75f;
    }
}

const float kWeights[2] = {1.0f, 1.0f};

// A three-plane member: in converts the image into I, out writes I back.
template <class T, class Pixel, class In, class Out>
int frameMember(Pixel* image, int width, int height, int x, int y, int w, int h, float* thresholds,
                const float* sigmas, int extraPasses, const EdgeParams& edge, bool yuv, In in, Out out)
{
    // Comes before Work is built, so a refused call costs no allocation.
    if (!acceptedImage(image, width, height, x, y, w, h))
        return 0;
    Work<Yuv3Plane<T>> work(width, height);
    in(work.I);
    const Rect region = smoothingRegion(x, y, w, h);
    // Only the thresholds arrive as an argument, since they change between passes; the sigmas and
    // the region are the same in each.
    auto smooth = [&](const Yuv3Plane<T>* const* source, Yuv3Plane<T>& ref, const float* t) {
        if (yuv)
            Smoothers<T>::yuv(source, 1, ref, region, t, sigmas, kWeights, 0);
        else
            Smoothers<T>::rgb(source, 1, ref, region, t, sigmas, kWeights, 0);
    };
    // In Y, U, V mode the edge step touches luma only and two thresholds shrink; in R, G, B mode
    // all three planes and all three thresholds take part.
    runPasses(work, extraPasses, edge, yuv ? 1 : 3, thresholds, yuv ? 2 : 3, smooth);
    out(work.I);
    return 1;
}

// A packed float buffer for the 16-bit members' conversions.
PlaneBuffer<float> packedBuffer(int width, int height)
{
    // Three samples per pixel, so that a whole interleaved image fits before it is split into
    // planes.
    PlaneBuffer<float> P;
    allocPlanePixels(P, width, height, 3);
    return P;
}

} // namespace

int denoiseFrameYuvC3_8u(unsigned char* image, int width, int height, int x, int y, int w, int h, float* thresholds,
                         const float* sigmas, int extraPasses, float splitSigma, float gain, float mix)
{
    const PrimSize z{width, height};
    // The lambdas hold the only accesses to the caller's pixels: the first reads them before the
    // passes, the second overwrites them after the last one.
    return frameMember<u8>(
        image, width, height, x, y, w, h, thresholds, sigmas, extraPasses, {splitSigma, gain, mix}, true,
        [&](Yuv3Plane<u8>& I) { primRgbToYuv8uC3P3(image, 3 * width, I.plane, I.step, z); },
        [&](Yuv3Plane<u8>& I) { primYuvToRgb8uP3C3(I.plane, I.step, image, 3 * width, z); });
}

int denoiseFrameRgbC3_8u(unsigned char* image, int width, int height, int x, int y, int w, int h, float* thresholds,
                         const float* sigmas, int extraPasses, float splitSigma, float gain, float mix)
{
    const PrimSize z{width, height};
    return frameMember<u8>(
        image, width, height, x, y, w, h, thresholds, sigmas, extraPasses, {splitSigma, gain, mix}, false,
        [&](Yuv3Plane<u8>& I) { primPixelsToPlanes8u(image, 3 * width, I.plane, I.step, z); },
        [&](Yuv3Plane<u8>& I) { primPlanesToPixels8u(I.plane, I.step, image, 3 * width, z); });
}

int denoiseFrameYuvC3_16s(short* image, int width, int height, int x, int y, int w, int h, float* thresholds,
                          const float* sigmas, int extraPasses, float splitSigma, float gain, float mix)
{
    // frameMember repeats this test, but P is allocated before that call, and a refused image must
    // not lead to an allocation.
    if (!acceptedImage(image, width, height, x, y, w, h))
        return 0;
    const PrimSize z{width, height};
    const Rect whole(0, 0, width, height);
    // Both lambdas use P by reference. It carries nothing from one to the other, because the
    // second fills it again from I.
    PlaneBuffer<float> P = packedBuffer(width, height);
    return frameMember<float>(
        image, width, height, x, y, w, h, thresholds, sigmas, extraPasses, {splitSigma, gain, mix}, true,
        [&](Yuv3Plane<float>& I) {
            // The row step is in bytes, three samples of two bytes per pixel.
            primConvert16s32fC3(image, 6 * width, P.data, P.step, z);
            rgbToYuv_32f(P, I, whole);
        },
        [&](Yuv3Plane<float>& I) {
            yuvToRgb_32f(I, P, whole);
            primConvert32f16sC3(P.data, P.step, image, 6 * width, z);
        });
}

int denoiseFrameRgbC3_16s(short* image, int width, int height, int x, int y, int w, int h, float* thresholds,
                          const float* sigmas, int extraPasses, float splitSigma, float gain, float mix)
{
    // Has to precede packedBuffer here as well, so that a refusal allocates nothing.
    if (!acceptedImage(image, width, height, x, y, w, h))
        return 0;
    const PrimSize z{width, height};
    PlaneBuffer<float> P = packedBuffer(width, height);
    return frameMember<float>(
        image, width, height, x, y, w, h, thresholds, sigmas, extraPasses, {splitSigma, gain, mix}, false,
        [&](Yuv3Plane<float>& I) {
            primConvert16s32fC3(image, 6 * width, P.data, P.step, z);
            primPixelsToPlanes32(P.data, P.step, I.plane, I.step, z);
        },
        [&](Yuv3Plane<float>& I) {
            // The way back mirrors the input: planes into P first, then P into the 16-bit image,
            // where the rounding takes place.
            const float* const planes[3] = {I.plane[0], I.plane[1], I.plane[2]};
            primPlanesToPixels32(planes, I.step, P.data, P.step, z);
            primConvert32f16sC3(P.data, P.step, image, 6 * width, z);
        });
}

int denoisePlane_8u(unsigned char* plane, int width, int height, int x, int y, int w, int h, int extraPasses,
                    float threshold, float sigma, float splitSigma, float gain, float mix)
{
    if (!acceptedImage(plane, width, height, x, y, w, h))
        return 0;
    const PrimSize z{width, height};
    Work<PlaneBuffer<u8>> work(width, height);
    primCopy8u(plane, width, work.I.data, work.I.step, z);
    const Rect region = smoothingRegion(x, y, w, h);
    // The address is that of the by-value parameter, so runPasses shrinks a local copy and the
    // caller's threshold is unaffected.
    runPasses(work, extraPasses, EdgeParams{splitSigma, gain, mix}, 1, &threshold, 1,
              [&](const PlaneBuffer<u8>* const* source, PlaneBuffer<u8>& ref, const float* t) {
                  snSmoothing_8uFn(source, 1, ref, region, kWeights, 0, *t, sigma);
              });
    primCopy8u(work.I.data, work.I.step, plane, width, z);
    return 1;
}

int denoisePlane_16s(short* plane, int width, int height, int x, int y, int w, int h, int extraPasses,
                     float threshold, float sigma, float splitSigma, float gain, float mix)
{
    if (!acceptedImage(plane, width, height, x, y, w, h))
        return 0;
    const PrimSize z{width, height};
    // Working in float keeps fractions from pass to pass while the edge step is off; they are then
    // rounded only once, in the final conversion.
    Work<PlaneBuffer<float>> work(width, height);
    primConvert16s32f(plane, 2 * width, work.I.data, work.I.step, z);
    const Rect region = smoothingRegion(x, y, w, h);
    runPasses(work, extraPasses, EdgeParams{splitSigma, gain, mix}, 1, &threshold, 1,
              [&](const PlaneBuffer<float>* const* source, PlaneBuffer<float>& ref, const float* t) {
                  snSmoothing_32fFn(source, 1, ref, region, kWeights, 0, *t, sigma);
              });
    primConvert32f16s(work.I.data, work.I.step, plane, 2 * width, z);
    return 1;
}

} // namespace qxframe
