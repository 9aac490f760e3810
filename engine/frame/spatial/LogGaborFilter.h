// Suppression of weak detail of an 8-bit grey plane in the frequency domain.
// The plane splits into a smooth part (a median or Gaussian of it) and a
// residual; the residual goes through a bank of log-Gabor filters (scales by
// orientations) on overlapping 128 x 128 FFT tiles, each response weighted
// by how far its amplitude rises above a per-scale noise level, and the
// weighted responses are added back onto the smooth part.
//
// The noise levels come from an analysis: amplitude histograms of the filter
// responses over tiles of an image, read at a fraction (a percentile) per
// scale. An analysis can be carried to another object as a plain record.
//
// One object serves one call at a time on the calling thread. Every plane of
// the tile pipeline and the transforms are made on construction, so analysis
// and filtering allocate nothing per tile; failed allocations throw
// MemoryException (construction and the preparation of each image).
#pragma once

#include "frame/core/frameCore.h"

#include <memory>
#include <vector>

struct PrimFftSpecC32fc;

namespace qxframe {

// The analysis of a LogGaborFilter; only the first scaleCount entries of
// each array are read or written. The histograms point at the caller's
// arrays of 256 counters.
struct LogGaborFilterState {
    float levelFraction[8];
    float scaleGain[8];
    float weightMin[8];
    float weightMax[8];
    int tileCount;
    float noiseLevel[8];
    float histScale[8];
    unsigned int* histograms[8];
    int preFilterMode;
};

namespace detail {
struct LogGaborAccess;
}

class LogGaborFilter {
public:
    static constexpr int kScales = 4;

    // The orientation count is clamped to 4..12.
    explicit LogGaborFilter(int orientations);
    ~LogGaborFilter();
    LogGaborFilter(const LogGaborFilter&) = delete;
    LogGaborFilter& operator=(const LogGaborFilter&) = delete;

    // Prepares the image, clears the statistics and analyses its residual;
    // 1, or 0 (nothing changed) for an image without pixels.
    int analyseImage(const PlaneBuffer<u8>& image);
    // Clears the statistics and analyses the residual already prepared.
    int analyseResidual();
    // Prepares the image and filters it into `output` (w x h); 0 for an image
    // without pixels.
    int filterImage(const PlaneBuffer<u8>& image);
    // kScales fractions into levelFraction; returns kScales.
    int setPercentiles(const float* fractions);
    int resetStatistics();
    // Noise levels from the histograms: per scale the first bin whose running
    // sum reaches the fraction of all counts (256 when none does), divided by
    // histScale. 0, levels unchanged, when no tile was analysed.
    int computeLevels();
    int getState(LogGaborFilterState& out) const;
    int setState(const LogGaborFilterState& in);

    // Set by the caller: pre-filter 1 the mean of the 3x1 and 1x3 medians, 2
    // the 3x3 median; smooth part 1..3 the 5x5, 7x7, 9x9 median, 4..8 the
    // Gaussian of sigma 1, 2.5, 4, 2, 5, other sigma 4.
    int preFilterMode = 0;
    int lowPassMode = 6;

    const int tileHeight = 128;
    const int tileWidth = 128;
    const int scaleCount = kScales;
    const int orientationCount;
    const double wavelengthFactor = 2.75;
    const double minWavelength = 2.0;
    const double radialSigma = 0.55;
    const double angularRatio = 1.6;
    const double filterGain = 0.8630713826833621;

    // Frequency order, the zero frequency at (0, 0); filter (s, o) at s O + o.
    std::vector<PlaneBuffer<float>> filters;
    // Per frequency, the sum over the orientations of scales 2 and 3, and of
    // scale 3, passed through unweighted when endScale is 2 or 3.
    PlaneBuffer<float> coarseFilter23;
    PlaneBuffer<float> coarseFilter3;
    // The bordered image's smooth part and residual, (w + 32) x (h + 32), and
    // the result, w x h. With a Gaussian smooth part the outer 8 pixels of the
    // first two are never written: no tile window reaches them.
    PlaneBuffer<float> lowPass;
    PlaneBuffer<float> residual;
    PlaneBuffer<float> output;

    // Scales firstScale..endScale - 1 are weighted (both taken within
    // 0..kScales); scales below firstScale are left out.
    int endScale = kScales;
    int firstScale = 0;
    float levelFraction[kScales];
    float scaleGain[kScales];
    float weightMin[kScales];
    float weightMax[kScales];
    int tileCount = 0;
    float noiseLevel[kScales];
    unsigned int histograms[kScales][256];
    float histScale[8] = {16, 24, 64, 256, 512, 512, 512, 512};

private:
    friend struct detail::LogGaborAccess;

    struct FftSpecFree {
        void operator()(PrimFftSpecC32fc* s) const;
    };
    struct FftBufferFree {
        void operator()(float* p) const;
    };

    void buildFilters();
    void prepareImage(const PlaneBuffer<u8>& image);
    void resizeWork(int w, int h);
    void analyse();
    void analyseTile(int px, int py, Size tile);
    int applyToResidual();
    void filterTile();
    void levelsFromHistograms();
    void forward(const PlaneBuffer<Complex32f>& src, PlaneBuffer<Complex32f>& dst);
    void inverse(const PlaneBuffer<Complex32f>& src, PlaneBuffer<Complex32f>& dst);
    // The response of filter (s, o) to the spectrum over area: complex in
    // tileComplex, its magnitude in amplitude.
    void respond(int s, int o, Size area);

    PlaneBuffer<Complex32f> tileComplex;
    PlaneBuffer<float> tileReal;
    PlaneBuffer<Complex32f> spectrum;
    PlaneBuffer<Complex32f> product;
    PlaneBuffer<float> amplitude;
    PlaneBuffer<u8> histWork;
    std::unique_ptr<PrimFftSpecC32fc, FftSpecFree> fftSpec;
    std::unique_ptr<float, FftBufferFree> fftBuffer;
};

} // namespace qxframe
