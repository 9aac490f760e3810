// One level of one tree of the dual-tree complex wavelet transform: the
// separable analysis of a band into its four subbands and the synthesis back,
// with the first-stage (Farras) and the later-stage (Q-shift) 10-tap filters
// of the two trees. Periodic extension comes from the bands' borders.
#pragma once

#include "filters/CDTDWT2dBand.h"

#include <vector>

class CDTDWT2dLevel {
public:
    CDTDWT2dLevel();
    ~CDTDWT2dLevel() noexcept(false);
    CDTDWT2dLevel(const CDTDWT2dLevel&) = delete;
    CDTDWT2dLevel& operator=(const CDTDWT2dLevel&) = delete;

    void release();

    // src (border filled) into ll, lh, hl, hh (k = 0..3: lowpass rows and
    // columns; lowpass rows, highpass columns; highpass rows, lowpass columns;
    // highpass both). 0; 2 for a shape that does not halve exactly, a border
    // other than 5 or a region not a multiple of 4; 4 for a tree index other
    // than 0 or 1.
    int analyze(bool firstStage, int rowTree, int colTree, CDTDWT2dBand* src, CDTDWT2dBand* ll,
                CDTDWT2dBand* lh, CDTDWT2dBand* hl, CDTDWT2dBand* hh);
    // The four bands (borders filled) back into dst's region. Results as above.
    int synthesize(bool firstStage, int rowTree, int colTree, CDTDWT2dBand* ll, CDTDWT2dBand* lh,
                   CDTDWT2dBand* hl, CDTDWT2dBand* hh, CDTDWT2dBand* dst);
    // Makes the work bands fit a level whose full-size band is ref. 0, or 1
    // when a work band could not be created.
    int ensureWork(const CDTDWT2dBand* ref);

    static bool analysisFilters(bool firstStage, int rowTree, int colTree, const float** rowLow,
                                const float** rowHigh, const float** colLow, const float** colHigh);
    static bool synthesisFilters(bool firstStage, int rowTree, int colTree, const float** rowLow,
                                 const float** rowHigh, const float** colLow, const float** colHigh);

    static constexpr int kTaps = 10;
    static constexpr int kBorder = 5;

private:
    // Horizontal lowpass and highpass halves of the level (W/2 x H region).
    qx::Owned<CDTDWT2dBand> wLow_, wHigh_;
    // One row's even and odd samples (analysis) or outputs (synthesis).
    std::vector<float> rowA_, rowB_;
};

// One-level 2-D analysis and synthesis steps with the filters of one tree in
// both directions, reading the borders the bands already hold. Nothing in the
// engine creates them; they serve as a reference form of the level step.
class CDTDWT2dFwdStep {
public:
    CDTDWT2dFwdStep(bool firstStage, bool treeZero);
    // 0; 4 for borders other than this step's or a nominal size unlike ll's.
    int proc(CDTDWT2dBand* src, CDTDWT2dBand* ll, CDTDWT2dBand* lh, CDTDWT2dBand* hl, CDTDWT2dBand* hh);

    int border = 0;

private:
    bool firstStage_;
    int tree_;
    CDTDWT2dLevel level_;
};

class CDTDWT2dInvStep {
public:
    CDTDWT2dInvStep(bool firstStage, bool treeZero);
    // 0; 4 for borders other than this step's or a nominal size unlike ll's.
    int proc(CDTDWT2dBand* ll, CDTDWT2dBand* lh, CDTDWT2dBand* hl, CDTDWT2dBand* hh, CDTDWT2dBand* dst);

    int border = 0;

private:
    bool firstStage_;
    int tree_;
    CDTDWT2dLevel level_;
};
