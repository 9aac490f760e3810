// Chroma noise reduction in the dual-tree complex wavelet domain: every complex
// coefficient of the two chroma planes is scaled by a gain between 0 and a cap
// per level, formed from coefficient magnitudes at the same place: the chroma
// plane's own (own mask), a guide plane's, normally the luma (guide mask), or
// the larger of the two, chosen per level.
#pragma once

#include "filters/CDTDWT2d.h"

class CDTDWT2dDnCbCr {
public:
    CDTDWT2dDnCbCr();
    ~CDTDWT2dDnCbCr() noexcept(false);
    CDTDWT2dDnCbCr(const CDTDWT2dDnCbCr&) = delete;
    CDTDWT2dDnCbCr& operator=(const CDTDWT2dDnCbCr&) = delete;

    // Builds the transforms for planes of width x height (keeps them when
    // size and levels are unchanged and the luma transform exists). 0; 5 for
    // more levels than the gain profile has (6), or planes too small for the
    // levels; 9 when a transform cannot be allocated (the object is then
    // empty). A level count below 0 throws 5.
    int init(int width, int height, int levels, bool withLuma);

    // Denoises cb and cr in place. 0; 4 (nothing changed) before init, when
    // a plane's region is not the initialised size, or when a forward step
    // fails; 4 also when an inverse fails, which leaves that plane unchanged
    // while the other, stored in parallel, may already hold its result.
    int denoiseC(GIMG<float>& guide, GIMG<float>& cb, GIMG<float>& cr, float cbSigma, float crSigma,
                 float chromaStrength, float guideSigma, float guideStrength);
    // The form with a luma reference: the guide mask is the guide's thresholded
    // magnitude relative to the luma reference's. Needs init with withLuma.
    int denoiseC(GIMG<float>& lumaRef, GIMG<float>& guide, GIMG<float>& cb, GIMG<float>& cr,
                 float cbSigma, float crSigma, float chromaStrength, float guideSigma,
                 float guideStrength);

    unsigned char withLuma = 1;
    int width = 0, height = 0;
    int levels = 0;
    qx::Owned<CDTDWT2d> lumaTransform, guideTransform, cbTransform, crTransform;
    float ownThreshold = 2.5f;
    float guideThreshold = 2.5f;
    float levelCap[8] = {1.3f, 1.1f, 1.05f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    unsigned char useGuideMask[8] = {1, 1, 0, 0, 0, 0, 0, 0};
    unsigned char useOwnMask[8] = {0, 1, 1, 1, 1, 1, 1, 1};

private:
    void clear();
    bool sizeOk(const GIMG<float>& p) const { return p.roiWidth == width && p.roiHeight == height; }
};
