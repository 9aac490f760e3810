/*
 * Enlarges packed colour pixels to twice the width and height. The work runs on separate luma and
 * chroma planes, and an enlargement is held as four phases, planes of the source size that each
 * supply one pixel of a 2 x 2 output group. The zoom kernels fill the phases, and a merge
 * interleaves them into packed pixels. One path takes a tile of seven frames and builds the chroma
 * itself; the other two zoom a picture inside its own buffer, so they copy the source out before
 * the merge overwrites it.
 */
#include "enhanced2x.h"

#include "frame/core/colourSpaces.h"
#include "frame/spatial/enhanceFrame.h"
#include "frame/core/frameCore.h"
#include "frame/spatial/EnhEdge.h"
#include "frame/core/frameInternal.h"
#include "frame/spatial/zoom2x.h"
#include "frame/video/superRes2x7Frame.h"
#include "prim/primArith8u.h"
#include "prim/primColour.h"

#include <algorithm>

namespace qxframe {

namespace {

// The enhancement after a zoom: the edge settings from the caller, the
// chroma treatment fixed.
constexpr double kZoomEps = 0.0001, kChromaSigma = 1.0, kAlignSigma = 1.5, kAlignThreshold = 0.5;

// The comparison is made in double: 1.01f widens to slightly less than 1.01 and so counts as no
// enhancement.
bool enhances(float edgeStrength) { return static_cast<double>(edgeStrength) > 1.01; }

// The zoom leaves the outer three pixels of every phase as it found them:
// they start as the source, so the enlargement's border repeats its pixels
// instead of showing whatever the allocation held.
template <class T>
struct Phases {
    Yuv3Plane<T> p00, p10, p01, p11;
    Phases(int w, int h)
    {
        for (Yuv3Plane<T>* p : {&p00, &p10, &p01, &p11})
            allocYuv3(*p, w, h);
    }
    // Both overloads can stand in one template because a member function of a class template is
    // instantiated only when it is used; each body fits just its own T.
    void startFrom(const Yuv3Plane<u8>& source)
    {
        for (Yuv3Plane<u8>* p : {&p00, &p10, &p01, &p11})
            copyYuv3_8u(source, *p);
    }
    void startFrom(const Yuv3Plane<s16>& source)
    {
        for (Yuv3Plane<s16>* p : {&p00, &p10, &p01, &p11})
            copyYuv3_16s(source, *p);
    }
};

constexpr int kFrames = 7, kCentre = 3, kMargin = 38;

// The enlarged luma sharpened on the unit scale: the phases merged, EnhEdge
// run over the double-size plane, and the phases split again.
void sharpenPhases(PlaneBuffer<u8>* phase, float s)
{
    const Size z = phase[0].size;
    PlaneBuffer<u8> big;
    allocPlane(big, 2 * z.width, 2 * z.height);
    mergePhases2x_8u(phase[0], phase[1], phase[2], phase[3], big);
    PlaneBuffer<float> in, out;
    convertPlane_8u32f(big, in);
    // EnhEdge works on samples of 0..1, so 51 becomes 0.2 here, and the result is scaled back
    // before it returns to 8 bits.
    primMulConstInPlace32f(static_cast<float>(1.0 / 255.0), in.data, in.step, detail::primSize(in.size));
    EnhEdge edge(1.25f, 1.25f, 0.0001f, 1.0, 1.0);
    edge.gain = 3.0f * s;
    edge.offset = s;
    edge.process(in, out);
    primMulConstInPlace32f(255.0f, out.data, out.step, detail::primSize(out.size));
    convertPlane_32f8u(out, big);
    splitPhases2x_8u(big, phase[0], phase[1], phase[2], phase[3]);
}

// (a + b) / 2, ties to even, over a w x h block.
void average(const u8* a, const u8* b, int step, u8* d, int dstStep, int w, int h)
{
    primAddImages8u(a, step, b, step, d, dstStep, PrimSize{w, h}, 1);
}

} // namespace

int sr2xEnhanceTileArgb_8u(const unsigned char* const* frames, const int* steps, int width, int height, int count,
                           int x, float strength, int y, int w, int h, unsigned char* dst, int dstStep,
                           const float* phaseStrength, const float* phaseWeight, const int* candidateRange,
                           const float* blendWeight, int debugView)
{
    if (count != kFrames || !frames || !frames[kCentre] || x < 0 || y < 0 || x >= width || y >= height)
        return 0;
    const int wc = std::min(w, width - x), hc = std::min(h, height - y);
    if (wc <= 0 || hc <= 0)
        return 0;
    // The margin lies on both sides, and the height is rounded up to even: 5 rows need 81 and get
    // 82, while 4 rows get 80. The origin below may be negative, -38 for a tile at 0, so the
    // readers also receive the frame's size.
    const int winW = wc + 2 * kMargin, winH = (hc + 2 * kMargin + 1) & ~1;
    const int x0 = x - kMargin, y0 = y - kMargin;

    Yuv3Plane<u8> a, b;
    allocYuv3(a, winW, winH);
    allocYuv3(b, winW, winH);
    if (!argbToYCbCr_8u(frames[kCentre], steps[kCentre], width, height, x0, y0, a, b))
        return 0;

    // A frame that is not there reads the centre's luma and takes no share.
    PlaneBuffer<u8> windows[kFrames];
    float shares[4];
    std::copy(blendWeight, blendWeight + 4, shares);
    for (auto& win : windows)
        allocPlane(win, winW, winH);
    // The centre's luma comes first because the loop copies it for a missing neighbour.
    getArgbLuma_8u(frames[kCentre], steps[kCentre], width, height, x0, y0, windows[kCentre]);
    for (int i = 0; i < kFrames; ++i) {
        if (i == kCentre)
            continue;
        if (frames[i]) {
            getArgbLuma_8u(frames[i], steps[i], width, height, x0, y0, windows[i]);
        } else {
            copyPlane_8u(windows[kCentre], windows[i]);
            std::fill(shares, shares + 4, 0.0f);
        }
    }

    PlaneBuffer<u8> phase[4];
    for (auto& p : phase)
        allocPlane(p, winW, winH);
    float s = strength;
    // Half of the excess over 1 is kept, so a strength of 1.4 becomes 1.2. The later test against
    // 1.05 therefore asks for a caller's strength above about 1.1.
    if (s > 1.0001f)
        s = (s - 1.0f) * 0.5f + 1.0f;
    superRes2x7Frame_8u(windows, kCentre, phase[0], phase[1], phase[2], phase[3], phaseStrength, s, phaseWeight,
                        candidateRange, shares, debugView);
    // Sharpening runs on the window with its margin, before the tile is cut out, so pixels at the
    // tile's edge still have neighbours to filter with.
    if (static_cast<double>(s) > 1.05)
        sharpenPhases(phase, s);

    // The tile's block of each phase: the luma from the kernel, the chroma
    // from the centre frame, averaged towards the half-pixel positions.
    Yuv3Plane<u8> q[4];
    for (auto& p : q)
        allocYuv3(p, wc, hc);
    for (int k = 0; k < 4; ++k)
        primCopy8u(detail::pixelAt(phase[k].data, phase[k].step, kMargin, kMargin), phase[k].step, q[k].plane[0],
                   q[k].step, PrimSize{wc, hc});
    for (int c = 1; c <= 2; ++c) {
        const u8* at = detail::pixelAt(a.plane[c], a.step, kMargin, kMargin);
        primCopy8u(at, a.step, q[0].plane[c], q[0].step, PrimSize{wc, hc});
        // at + 1 and at + a.step reach one column and one row past the tile, which the margin
        // provides. The fourth phase averages the two averages, so both must be ready first: a
        // pixel of 10 with 13 to its right and 20 below gives 12, 15 and then 14.
        average(at, at + 1, a.step, q[1].plane[c], q[1].step, wc, hc);
        average(at, at + a.step, a.step, q[2].plane[c], q[2].step, wc, hc);
        primAddImages8u(q[2].plane[c], q[2].step, q[1].plane[c], q[1].step, q[3].plane[c], q[3].step,
                        PrimSize{wc, hc}, 1);
    }
    mergePhases2xToArgb_8u(q[0], q[1], q[2], q[3], 0, 0, dst, dstStep, 2 * width, 2 * height, x, y, wc, hc,
                           debugView == 0, b);
    return 1;
}

int zoom2xEnhanceC3_8u(unsigned char* buffer, int width, int height, const float zoomStrength[4],
                       const float zoomWeight[4], int limitAfterSecondPass, float edgeStrength, float edgeSigma,
                       float edgeGain, int debugView)
{
    // The source fills just the top-left quarter, yet its rows lie as far apart as those of the
    // full buffer, so one step serves both reading and writing.
    const int hw = width / 2, hh = height / 2, rowBytes = 3 * width;
    Yuv3Plane<u8> source, work;
    allocYuv3(source, hw, hh);
    Phases<u8> ph(hw, hh);
    allocYuv3(work, hw, hh);

    rgbC3ToYCbCr_8u(buffer, rowBytes, hw, hh, source, work);
    ph.startFrom(source);
    sn2x_8uYUV(source, ph.p00, ph.p10, ph.p01, ph.p11, zoomStrength, zoomWeight, limitAfterSecondPass, debugView);
    if (enhances(edgeStrength)) {
        // The 0 leaves the merged pixels in YCbCr, which the enhancement works on; the conversion
        // to RGB follows once that is done. On this path debugView reaches just the zoom, and the
        // buffer is converted whatever its value.
        mergePhases2xToRgbC3_8u(ph.p00, ph.p10, ph.p01, ph.p11, buffer, rowBytes, width, height, 0, work);
        enhanceFrameC3_8u(buffer, 3, rowBytes, width, height, 0, 0, edgeStrength, kZoomEps, edgeSigma, edgeSigma,
                          edgeGain, kChromaSigma, kChromaSigma, kAlignSigma, kAlignSigma, kAlignThreshold, 0);
        primYCbCrToRgb8uC3(buffer, rowBytes, buffer, rowBytes, PrimSize{width, height});
    } else {
        mergePhases2xToRgbC3_8u(ph.p00, ph.p10, ph.p01, ph.p11, buffer, rowBytes, width, height, debugView == 0,
                                work);
    }
    return 1;
}

int zoom2xEnhanceC3_16s(short* buffer, int width, int height, const float zoomStrength[4], const float zoomWeight[4],
                        int limitAfterSecondPass, float edgeStrength, float edgeSigma, float edgeGain, int debugView)
{
    // rowStep counts 16-bit elements. The enhancement and the in-place conversion below take
    // bytes, hence 2 x rowStep: a width of 640 gives 1920 elements and 3840 bytes.
    const int hw = width / 2, hh = height / 2, rowStep = 3 * width;
    Yuv3Plane<s16> source;
    allocYuv3(source, hw, hh);
    Phases<s16> ph(hw, hh);

    rgbC3ToYuv_16s(buffer, rowStep, hw, hh, source);
    ph.startFrom(source);
    sn2x_16sYUV(source, ph.p00, ph.p10, ph.p01, ph.p11, zoomStrength, zoomWeight, limitAfterSecondPass, debugView);
    if (enhances(edgeStrength)) {
        mergePhases2xToRgbC3_16s(ph.p00, ph.p10, ph.p01, ph.p11, buffer, rowStep, width, height, 0);
        enhanceFrameC3_16s(buffer, 2 * rowStep, width, height, 0, 0, edgeStrength, kZoomEps, edgeSigma, edgeSigma,
                           edgeGain, kChromaSigma, kChromaSigma, kAlignSigma, kAlignSigma, kAlignThreshold, 0);
        yuvToRgbInPlace_16sC3(buffer, 2 * rowStep, width, height);
    } else {
        mergePhases2xToRgbC3_16s(ph.p00, ph.p10, ph.p01, ph.p11, buffer, rowStep, width, height, debugView == 0);
    }
    return 1;
}

} // namespace qxframe
