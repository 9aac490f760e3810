/*
 * Denoises one frame of a short sequence by splitting packed pixels into planes, smoothing the
 * planes and packing them back into the same frame. The current frame is both input and output, so
 * every frame is converted to planes before the first write. Both entry points feed the same two
 * templates, smoothYuv and smoothRgb, which build the result in D while the source planes F stay
 * unchanged. The templates empty F once the temporal pass has read it, so a caller can use only D
 * afterwards.
 */
#include "denoisePipelines.h"

#include "denoiseSupport.h"
#include "prim/primColour.h"
#include "prim/primPlane.h"
#include "snSmoothing.h"
#include "spatialSupport.h"

#include <algorithm>
#include <vector>

namespace qxframe {

namespace {

using denoise::Smoothers;
using spatial::BorrowedPlane;
using spatial::copyImage;

// The template serves both the void* and the unsigned char* frame arrays. A frameCount of 0 or
// less is refused too, because no current index lies inside it.
template <class P>
bool acceptedFrames(P* const* frames, int frameCount, int current)
{
    // Seven is the length of the weights arrays that the smoothing passes hand on, one entry per
    // frame. The array pointer is tested here, before the loop reads from it.
    if (frameCount > 7 || current < 0 || current >= frameCount || !frames)
        return false;
    for (int i = 0; i < frameCount; ++i)
        if (!frames[i])
            return false;
    return true;
}

// The pointers refer to the elements of frames itself, so they hold only until that vector is
// resized or cleared.
template <class T>
std::vector<const Yuv3Plane<T>*> pointersTo(const std::vector<Yuv3Plane<T>>& frames)
{
    std::vector<const Yuv3Plane<T>*> p;
    for (const Yuv3Plane<T>& f : frames)
        p.push_back(&f);
    return p;
}

// Single-frame passes over a fresh copy of D, weight 1, centre counted.
template <class T, class Smooth>
void extraPasses(Yuv3Plane<T>& D, const Rect& rect, int passes, float weights[7], Smooth smooth)
{
    // Returning here saves the allocation of E when there is no pass to run.
    if (passes <= 0)
        return;
    Yuv3Plane<T> E;
    allocYuv3(E, D.size.width, D.size.height);
    // The array still holds the temporal weights, in which entry 0 belongs to frame 0: with
    // current 1 it is 0.9, with current 2 it is 0.81. The single source of these passes must count
    // fully, so the entry is reset.
    weights[0] = 1.0f;
    const Yuv3Plane<T>* source[1] = {&E};
    for (int n = 0; n < passes; ++n) {
        // Each pass must start from the previous result, and the smoother reads E while D changes,
        // so E is refreshed every time.
        copyImage(D, E);
        smooth(source, 1, D, rect, weights, 1);
    }
}

// The luma pre-pass, the temporal pass and the extra passes over the frames
// F in Y, U, V, into D. F is released after the temporal pass.
template <class T>
void smoothYuv(std::vector<Yuv3Plane<T>>& F, int current, Yuv3Plane<T>& D, const Rect& rect,
               const float* thresholds, const float* sigmas, int passes, int centre)
{
    // D becomes the reference that all passes refine; F keeps the unsmoothed frames for the
    // temporal pass.
    copyImage(F[size_t(current)], D);
    {
        // The luma plane smoothed against a copy of itself; in the float
        // median mode the whole plane also takes its median.
        PlaneBuffer<T> A;
        BorrowedPlane<T> Y(D, 0);
        copyImage(*Y, A);
        const PlaneBuffer<T>* source[1] = {&A};
        const float one[1] = {1.0f};
        // Only this pre-pass sees the full thresholds[0]; U and V are first smoothed in the
        // temporal pass.
        Smoothers<T>::one(source, 1, *Y, rect, one, centre, thresholds[0], sigmas[0]);
    }
    // A local array, because the caller's thresholds must not change: 8 becomes 6 here. All three
    // entries are read, so the caller has to supply three in this mode as well.
    const float t75[3] = {thresholds[0] * 0.75f, thresholds[1] * 0.75f, thresholds[2] * 0.75f};
    float weights[7];
    denoiseFrameWeights(current, weights);
    // The temporal pass and the extra passes share this lambda and therefore t75, so the
    // thresholds do not fall further from one extra pass to the next.
    auto smooth = [&](const Yuv3Plane<T>* const* s, int n, Yuv3Plane<T>& ref, const Rect& r, const float* w, int c) {
        return Smoothers<T>::yuv(s, n, ref, r, t75, sigmas, w, c);
    };
    // The temporary vector of pointers lives until the end of this statement, which is long enough
    // for the call.
    smooth(pointersTo(F).data(), int(F.size()), D, rect, weights, centre);
    // Drops up to seven sets of planes before extraPasses allocates its copy, which keeps the peak
    // memory down.
    F.clear();
    extraPasses(D, rect, passes, weights, smooth);
}

// The spatial pre-pass with the caller's thresholds, the temporal pass and
// the extra passes over the frames F in R, G, B, into D.
template <class T>
void smoothRgb(std::vector<Yuv3Plane<T>>& F, int current, Yuv3Plane<T>& D, const Rect& rect,
               const float* thresholds, const float* sigmas, int passes, int centre)
{
    copyImage(F[size_t(current)], D);
    float weights[7] = {1, 1, 1, 1, 1, 1, 1};
    // The frame in F can be the source directly, since D is already a separate copy of it.
    const Yuv3Plane<T>* own[1] = {&F[size_t(current)]};
    Smoothers<T>::rgb(own, 1, D, rect, thresholds, sigmas, weights, centre);
    const float t75[3] = {thresholds[0] * 0.75f, thresholds[1] * 0.75f, thresholds[2] * 0.75f};
    // Replaces the ones that the pre-pass used; the order matters, as both passes share the array.
    denoiseFrameWeights(current, weights);
    auto smooth = [&](const Yuv3Plane<T>* const* s, int n, Yuv3Plane<T>& ref, const Rect& r, const float* w, int c) {
        return Smoothers<T>::rgb(s, n, ref, r, t75, sigmas, w, c);
    };
    smooth(pointersTo(F).data(), int(F.size()), D, rect, weights, centre);
    F.clear();
    extraPasses(D, rect, passes, weights, smooth);
}

// Frames of 8 or 16 bits and the packed float buffer between them and the
// planes.
struct FloatFrames {
    // P is one scratch buffer for all frames: each load overwrites it, so a frame must be split
    // into planes before the next is loaded, and store writes whatever P holds at that moment.
    int depth, width, height;
    PlaneBuffer<float> P;

    FloatFrames(int depth_, int width_, int height_) : depth(depth_), width(width_), height(height_)
    {
        allocPlanePixels(P, width, height, 3);
    }
    PrimSize size() const { return PrimSize{width, height}; }

    void load(const void* frame)
    {
        // Row steps are in bytes: a row 100 pixels wide takes 300 bytes at 8 bits and 600 at 16
        // bits.
        if (depth == 0)
            primConvert8u32fC3(static_cast<const u8*>(frame), 3 * width, P.data, P.step, size());
        else
            primConvert16u32fC3(static_cast<const u16*>(frame), 6 * width, P.data, P.step, size());
    }
    void toYuv(const void* frame, Yuv3Plane<float>& yuv)
    {
        load(frame);
        rgbToYuv_32f(P, yuv, Rect(0, 0, width, height));
    }
    void toPlanes(const void* frame, Yuv3Plane<float>& planes)
    {
        load(frame);
        primPixelsToPlanes32(P.data, P.step, planes.plane, planes.step, size());
    }
    // P into the frame, rounded to nearest and saturated; limited above at
    // 32766 first when asked (always for 16-bit frames).
    void store(void* frame, bool limit)
    {
        // The limit has to be applied while the samples are still float, before the conversion
        // rounds them.
        if (limit || depth != 0) {
            const float high[3] = {32766.0f, 32766.0f, 32766.0f};
            primClampHighInPlace32fC3(high, P.data, P.step, size());
        }
        if (depth == 0)
            primConvert32f8uC3(P.data, P.step, static_cast<u8*>(frame), 3 * width, size());
        else
            primConvert32f16uC3(P.data, P.step, static_cast<u16*>(frame), 6 * width, size());
    }
};

// Y, U, V back into the frame: converted to R, G, B, or with the chroma
// offset added inside the rectangle as far as it lies in the frame.
void storeYuv(FloatFrames& io, Yuv3Plane<float>& D, void* frame, const Rect& rect, bool yuvOut)
{
    if (!yuvOut) {
        yuvToRgb_32f(D, io.P, Rect(0, 0, io.width, io.height));
        io.store(frame, false);
        return;
    }
    // An empty intersection skips the offset, but the frame is still written below.
    const Rect r = denoise::clipped(rect, D.size);
    if (r.width > 0 && r.height > 0) {
        const float offset = io.depth == 0 ? 128.0f : 16384.0f;
        for (int k = 1; k < 3; ++k)
            primAddConstInPlace32f(offset, detail::pixelAt(D.plane[k], D.step, r.x, r.y), D.step,
                                   PrimSize{r.width, r.height});
    }
    const float* const planes[3] = {D.plane[0], D.plane[1], D.plane[2]};
    primPlanesToPixels32(planes, D.step, io.P.data, io.P.step, io.size());
    io.store(frame, true);
}

} // namespace

// Neighbours outside 0 to 6 are skipped, so current 0 gives 1, 0.9, 0.81, 1, 1, 1, 1 and current 3
// gives 1, 0.81, 0.9, 1, 0.9, 0.81, 1. The function does not know the frame count and fills all
// seven entries regardless.
void denoiseFrameWeights(int current, float weights[7])
{
    std::fill(weights, weights + 7, 1.0f);
    const struct {
        int step;
        float weight;
    } near[2] = {{1, 0.9f}, {2, 0.81f}};
    for (const auto& n : near)
        for (int i : {current - n.step, current + n.step})
            if (i >= 0 && i < 7)
                weights[i] = n.weight;
}

int denoiseFramesC3_32f(int depth, void** frames, int frameCount, int current, int width, int height, int x, int y,
                        int w, int h, const float* thresholds, const float* sigmas, int extraPasses, int flags)
{
    // Tested before the frames, so flags 0 gives 1 even when frames is null.
    if (flags == 0)
        return 1;
    if (!acceptedFrames(frames, frameCount, current))
        return 0;
    // Median mode passes 0 to the pre-pass and the temporal pass; the extra passes use 1 whatever
    // this holds.
    const int centre = (flags & DenoiseMedian) ? 0 : 1;
    const Rect rect(x, y, w, h);
    void* out = frames[current];
    if (flags & DenoiseYuv) {
        Yuv3Plane<float> D;
        allocYuv3(D, width, height);
        FloatFrames io(depth, width, height);
        if (flags & DenoiseSmooth) {
            std::vector<Yuv3Plane<float>> F(static_cast<size_t>(frameCount));
            for (int i = 0; i < frameCount; ++i) {
                allocYuv3(F[size_t(i)], width, height);
                io.toYuv(frames[i], F[size_t(i)]);
            }
            smoothYuv(F, current, D, rect, thresholds, sigmas, extraPasses, centre);
        } else {
            // Only the current frame is converted here, yet the others must still be non-null to
            // get past acceptedFrames.
            io.toYuv(out, D);
        }
        storeYuv(io, D, out, rect, (flags & DenoiseYuvOutput) != 0);
        return 1;
    }
    FloatFrames io(depth, width, height);
    Yuv3Plane<float> D;
    allocYuv3(D, width, height);
    std::vector<Yuv3Plane<float>> F(static_cast<size_t>(frameCount));
    for (int i = 0; i < frameCount; ++i) {
        allocYuv3(F[size_t(i)], width, height);
        io.toPlanes(frames[i], F[size_t(i)]);
    }
    smoothRgb(F, current, D, rect, thresholds, sigmas, extraPasses, centre);
    const float* const planes[3] = {D.plane[0], D.plane[1], D.plane[2]};
    primPlanesToPixels32(planes, D.step, io.P.data, io.P.step, io.size());
    // No limit is requested, but store still applies it to 16-bit frames.
    io.store(out, false);
    return 1;
}

int denoiseFramesC3_8u(unsigned char** frames, int frameCount, int current, int width, int height, int x, int y,
                       int w, int h, const float* thresholds, const float* sigmas, int extraPasses, int flags)
{
    if (flags == 0)
        return 1;
    if (!acceptedFrames(frames, frameCount, current))
        return 0;
    const bool yuv = (flags & DenoiseYuv) != 0, smooth = (flags & DenoiseSmooth) != 0;
    // Flags such as 2 or 16 alone end here with the frame untouched, but only after the frame
    // checks, so a null frame still gives 0.
    if (!yuv && !smooth)
        return 1;
    const int centre = (flags & DenoiseMedian) ? 0 : 1;
    const Rect rect(x, y, w, h);
    const PrimSize z{width, height};
    const int frameStep = 3 * width;
    u8* out = frames[current];
    Yuv3Plane<u8> D;
    allocYuv3(D, width, height);
    // The choice of planes is made once here, so the smoothing and the convert-only branches
    // cannot disagree about what D holds.
    auto split = [&](const u8* frame, Yuv3Plane<u8>& planes) {
        if (yuv)
            primRgbToYuv8uC3P3(frame, frameStep, planes.plane, planes.step, z);
        else
            primPixelsToPlanes8u(frame, frameStep, planes.plane, planes.step, z);
    };
    if (smooth) {
        std::vector<Yuv3Plane<u8>> F(static_cast<size_t>(frameCount));
        for (int i = 0; i < frameCount; ++i) {
            allocYuv3(F[size_t(i)], width, height);
            split(frames[i], F[size_t(i)]);
        }
        if (yuv)
            smoothYuv(F, current, D, rect, thresholds, sigmas, extraPasses, centre);
        else
            smoothRgb(F, current, D, rect, thresholds, sigmas, extraPasses, centre);
    } else {
        split(out, D);
    }
    const u8* const planes[3] = {D.plane[0], D.plane[1], D.plane[2]};
    // The second branch serves R, G, B planes as well as Y, U, V output. No offset is added for
    // the latter, because the 8-bit chroma already carries it.
    if (yuv && !(flags & DenoiseYuvOutput))
        primYuvToRgb8uP3C3(planes, D.step, out, frameStep, z);
    else
        primPlanesToPixels8u(planes, D.step, out, frameStep, z);
    return 1;
}

} // namespace qxframe
