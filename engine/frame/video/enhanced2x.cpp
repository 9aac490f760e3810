#include "enhanced2x.h"

#include "frame/core/colourSpaces.h"
#include "frame/core/enhanceFrame.h"
#include "frame/core/frameCore.h"
#include "frame/core/zoom2x.h"
#include "prim/primColour.h"

namespace qxframe {

namespace {

// The enhancement after a zoom: the edge settings from the caller, the
// chroma treatment fixed.
constexpr double kZoomEps = 0.0001, kChromaSigma = 1.0, kAlignSigma = 1.5, kAlignThreshold = 0.5;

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

} // namespace

int zoom2xEnhanceC3_8u(unsigned char* buffer, int width, int height, const float zoomStrength[4],
                       const float zoomWeight[4], int limitAfterSecondPass, float edgeStrength, float edgeSigma,
                       float edgeGain, int debugView)
{
    const int hw = width / 2, hh = height / 2, rowBytes = 3 * width;
    Yuv3Plane<u8> source, work;
    allocYuv3(source, hw, hh);
    Phases<u8> ph(hw, hh);
    allocYuv3(work, hw, hh);

    rgbC3ToYCbCr_8u(buffer, rowBytes, hw, hh, source, work);
    ph.startFrom(source);
    sn2x_8uYUV(source, ph.p00, ph.p10, ph.p01, ph.p11, zoomStrength, zoomWeight, limitAfterSecondPass, debugView);
    if (enhances(edgeStrength)) {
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
