// Two more members of the dual-tree wavelet denoiser family: one plane guided
// by another (CDTDWT2dDnCR), and luma with its two chroma planes
// (CDTDWT2dDnYCbCr), the chroma optionally smoothed by a morphological toggle
// afterwards.
#pragma once

#include "filters/CDTDWT2d.h"

// Denoises one plane; the gain is the larger of the guide's thresholded
// magnitude relative to the plane's own magnitude and the plane's own mask.
class CDTDWT2dDnCR {
public:
    CDTDWT2dDnCR();
    ~CDTDWT2dDnCR() noexcept(false);
    CDTDWT2dDnCR(const CDTDWT2dDnCR&) = delete;
    CDTDWT2dDnCR& operator=(const CDTDWT2dDnCR&) = delete;

    // As CDTDWT2dDnCbCr::init: 0, 5 (levels above 6 or planes too small), 9
    // (no memory); a negative level count throws 5.
    int init(int width, int height, int levels);
    // 0; 4 (nothing changed) before init, for a plane or guide region of
    // another size, or when a transform step fails.
    int denoise(GIMG<float>& plane, GIMG<float>& guide, float guideSigma, float ownSigma, float strength);

    int width = 0, height = 0, levels = 0;
    qx::Owned<CDTDWT2d> planeTransform, guideTransform;
    float ownThreshold = 2.5f;
    float levelCap[8] = {1, 1, 1, 1, 1, 1, 1, 1};
};

// Denoises luma by its own mask and the chroma planes by the larger of a luma
// guide mask and their own masks.
class CDTDWT2dDnYCbCr {
public:
    CDTDWT2dDnYCbCr();
    ~CDTDWT2dDnYCbCr() noexcept(false);
    CDTDWT2dDnYCbCr(const CDTDWT2dDnYCbCr&) = delete;
    CDTDWT2dDnYCbCr& operator=(const CDTDWT2dDnYCbCr&) = delete;

    int init(int width, int height, int levels);
    // 0; 4 (nothing changed) before init, for a plane of another size, or
    // when a forward step fails; 4 also when an inverse fails, which leaves
    // that plane unchanged while the others, stored in parallel, may already
    // hold their results. toggleIterations > 0 runs that many toggle
    // iterations on both chroma planes after the reconstruction.
    int denoise(GIMG<float>& luma, GIMG<float>& cb, GIMG<float>& cr, int toggleIterations, float lumaSigma,
                float lumaStrength, float guideSigma, float cbSigma, float crSigma, float chromaStrength);

    int width = 0, height = 0, levels = 0;
    qx::Owned<CDTDWT2d> lumaTransform, cbTransform, crTransform;
    float lumaThreshold = 2.5f;
    float chromaThreshold = 2.5f;
    float lumaFloor = 0.1f;
    float chromaFloor = 0.01f;
    float lumaWeight[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    float chromaCap[8] = {2.0f, 1.1f, 1.05f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
};
