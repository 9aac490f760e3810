// The two-dimensional dual-tree complex wavelet transform of one float plane,
// in its form with four separable real trees: per level six oriented complex
// subbands (each a real and an imaginary image) and, at the coarsest level,
// four lowpass images. Use: load the plane with image->setImage, forward, read
// or change coefficients through getSubband, inverse, image->getImage.
#pragma once

#include "core/owned.h"
#include "filters/CDTDWT2dLevel.h"

class CDTDWT2d {
public:
    static constexpr int kMaxLevels = 7;

    // size: width and height of the planes; each is padded up to a multiple
    // of 2^(levels + 1). Throws 5 for a level count outside 0..7, 102 when a
    // band cannot be allocated.
    CDTDWT2d(const int size[2], int levels);
    ~CDTDWT2d() noexcept(false);
    CDTDWT2d(const CDTDWT2d&) = delete;
    CDTDWT2d& operator=(const CDTDWT2d&) = delete;

    // 0, or the first non-zero status of a level step.
    int forward();
    // Rebuilds image as the mean of the four trees' reconstructions. restore
    // mixes the highpass bands back into complex form afterwards.
    int inverse(bool restore);

    // Real (row tree 0) or imaginary (row tree 1) part of orientation 0..5 at
    // level 0..levels - 1; at level == levels the lowpass image of tree
    // (o / 2, o % 2) for o = 0..3. Null for anything else.
    GIMG<float>* getSubband(int level, int orientation, bool realPart) const;
    // dst = |coefficient| (times levelScale[level] when scaled) over the
    // subband region. 1; 0 (nothing written) for a level or orientation that
    // has no subband.
    int magnitude(int level, int orientation, bool scaled, GIMG<float>* dst) const;
    static int strengthToGains(float strength, float gains[6]);
    float getNorm(int level, int orientation, bool realPart) const;
    // (a, b) := ((a + b) / sqrt 2, (a - b) / sqrt 2) over a's region.
    void sumDiff(CDTDWT2dBand* a, CDTDWT2dBand* b);
    int borderWidth() const { return 5; }

    // v rounded up to a multiple of 2^(levels + 1): the width or height the
    // transform of a plane of width or height v works on.
    static int padded(int v, int levels);
    int paddedWidth() const { return W_; }
    int paddedHeight() const { return H_; }

    qx::Owned<CDTDWT2dBand> image;
    int levels = 0;
    qx::OwnedArray<CDTDWT2dBand, 4> bands[8][2][2];
    qx::OwnedArray<CDTDWT2dLevel, 8> levelSteps;
    qx::Owned<CDTDWT2dBand> scratch;

    static const float levelScale[8];
    static const float gainTable[20][6];
    static const float normTable[96];

private:
    void mixAll();
    int W_ = 0, H_ = 0;
    qx::Owned<CDTDWT2dBand> tree_; // one tree's level-0 reconstruction
};
