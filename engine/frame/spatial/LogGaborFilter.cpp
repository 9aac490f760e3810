/*
 * Reduces noise in an 8-bit image by weighting its log-Gabor responses. prepareImage splits the
 * image into a smooth low-pass plane and a residual, both with a replicated border. Analysis
 * transforms residual tiles and collects a histogram of response amplitudes per scale, from which
 * noise levels are read at chosen fractions. Filtering transforms overlapping windows of the
 * residual, weights each response by how far its amplitude exceeds the level, and adds the
 * low-pass plane back. The tile planes, the spectrum and the FFT buffer are shared scratch, so one
 * object can serve one call at a time.
 */
#include "LogGaborFilter.h"

#include "LogGaborFilterDetail.h"
#include "gaussFilters.h"
#include "prim/primArith8u.h"
#include "prim/primFft.h"
#include "prim/primMorph.h"
#include "prim/primPlane.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qxframe {

namespace {

constexpr int kBorder = 16;     // replicated around the image before smoothing
// Larger than kTaper, so an output block begins 14 pixels inside the rectangle that the taper
// leaves unchanged.
constexpr int kWindowLead = 30; // tile pixel of an output block's first pixel
constexpr int kTaper = 16;      // steps of the taper outside the kept rectangle

// Relies on a complex value being stored as two consecutive floats, real part first.
inline float* asFloats(Complex32f* p) { return reinterpret_cast<float*>(p); }
inline const float* asFloats(const Complex32f* p) { return reinterpret_cast<const float*>(p); }

inline PrimSize primSizeOf(Size s) { return PrimSize{s.width, s.height}; }

// Every pixel of a complex plane to 0.
void zeroComplex(PlaneBuffer<Complex32f>& p)
{
    // Each complex pixel is two floats, hence the doubled width.
    primSet32f(0.0f, asFloats(p.data), p.step, PrimSize{2 * p.size.width, p.size.height});
}

} // namespace

void LogGaborFilter::FftSpecFree::operator()(PrimFftSpecC32fc* s) const { primFftFreeC32fc(s); }
void LogGaborFilter::FftBufferFree::operator()(float* p) const { primFftFree(p); }

// With these defaults the noise level is 0 and the gain 1, so each non-zero response gets weight 1
// until levels are measured or set.
LogGaborFilter::LogGaborFilter(int orientations) : orientationCount(std::clamp(orientations, 4, 12))
{
    for (int s = 0; s < kScales; ++s) {
        levelFraction[s] = 0.0f;
        scaleGain[s] = 1.0f;
        weightMin[s] = 0.1f;
        weightMax[s] = 1.0f;
        noiseLevel[s] = 0.0f;
    }
    std::memset(histograms, 0, sizeof(histograms));

    const int W = tileWidth, H = tileHeight;
    // Filters are indexed scale * orientationCount + orientation. buildFilters fills kScales
    // scales, so scaleCount must not be smaller than that.
    filters.resize(static_cast<size_t>(scaleCount) * orientationCount);
    for (PlaneBuffer<float>& f : filters)
        allocPlane(f, W, H);
    allocPlane(coarseFilter23, W, H);
    allocPlane(coarseFilter3, W, H);
    // The image planes start empty of meaning but not of value, with the
    // border an image would have, so that an analysis or a filtering before
    // the first image reads zeros inside them.
    resizeWork(128, 128);
    for (PlaneBuffer<float>* p : {&lowPass, &residual, &output})
        setPlane_32f(0.0f, *p);
    allocPlane(tileComplex, W, H);
    allocPlane(spectrum, W, H);
    allocPlane(product, W, H);
    allocPlane(tileReal, W, H);
    allocPlane(amplitude, W, H);
    allocPlane(histWork, W, H);
    buildFilters();

    // The transform covers the tile exactly: both sides are powers of two.
    fftSpec.reset(primFftInitC32fc(ceilLog2(W), ceilLog2(H), primFftEstimate));
    if (!fftSpec)
        throw MemoryException();
    int bytes = 0;
    primFftBufSizeC32fc(fftSpec.get(), &bytes);
    // The size is reported in bytes but requested in floats.
    fftBuffer.reset(primFftMalloc(static_cast<size_t>(bytes) / sizeof(float)));
    if (!fftBuffer)
        throw MemoryException();
}

LogGaborFilter::~LogGaborFilter() = default;

// Each filter is the product of a radial Gaussian on a logarithmic frequency axis and an angular
// Gaussian around its orientation. They are computed on a centred grid and stored in the order of
// the FFT output, so that they multiply the spectrum directly.
void LogGaborFilter::buildFilters()
{
    const int W = tileWidth, H = tileHeight, O = orientationCount;
    const double pi = 3.14159265358979323846;
    // The angular width is the spacing of the orientations divided by angularRatio, so more
    // orientations make narrower filters.
    const double thetaSigma = pi / O / angularRatio;
    const double kA = 1.0 / (2.0 * thetaSigma * thetaSigma);
    // Squared below, so a ratio and its reciprocal give the same bandwidth; a radialSigma of 1
    // would make the divisor 0.
    const double lnSigma = std::log(radialSigma);
    const double kR = 1.0 / (2.0 * lnSigma * lnSigma);
    double wavelength[kScales];
    for (int s = 0; s < kScales; ++s)
        wavelength[s] = minWavelength * std::pow(wavelengthFactor, s);

    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The coordinates run from -1 to just below 1, where a distance of 1 along an axis is
            // half the sampling rate.
            const double u = 2.0 * x / W - 1.0, v = 2.0 * y / H - 1.0;
            const bool centre = x == W / 2 && y == H / 2;
            const double r = centre ? 1.0 : std::sqrt(u * u + v * v);
            const double theta = std::atan2(-v, u);
            const double st = std::sin(theta), ct = std::cos(theta);
            // Frequency order: the centre of the grid moves to (0, 0).
            const int col = (x - W / 2 + W) % W, row = (y - H / 2 + H) % H;
            for (int o = 0; o < O; ++o) {
                const double a = o * pi / O;
                // Taking the difference through sine and cosine wraps it to the shorter way round:
                // -170 and 150 degrees are 40 apart, not 320. Opposite directions are not folded
                // together, so each filter covers one side of the spectrum, its response is
                // complex and its magnitude follows the local strength of a wave rather than its
                // phase.
                const double dTheta = std::fabs(std::atan2(st * std::cos(a) - ct * std::sin(a),
                                                           ct * std::cos(a) + st * std::sin(a)));
                const double spread = std::exp(-dTheta * dTheta * kA);
                for (int s = 0; s < kScales; ++s) {
                    double radial = 0.0;
                    if (!centre) {
                        // The logarithm is 0, and the response greatest, where r is 2 /
                        // wavelength: a wavelength of 4 pixels peaks at r = 0.5.
                        const double l = std::log(r * wavelength[s] / 2.0);
                        radial = std::exp(-l * l * kR);
                    }
                    filters[static_cast<size_t>(s * O + o)].row(row)[col] =
                        static_cast<float>(radial * (filterGain * spread));
                }
            }
        }

    // The transform is linear, so one inverse with summed filters equals the sum of the separate
    // responses. With 6 orientations, coarseFilter23 replaces 12 inverse transforms by one.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            float c23 = 0.0f, c3 = 0.0f;
            for (int o = 0; o < O; ++o) {
                const float f2 = filters[static_cast<size_t>(2 * O + o)].row(y)[x];
                const float f3 = filters[static_cast<size_t>(3 * O + o)].row(y)[x];
                c23 += f2 + f3;
                c3 += f3;
            }
            coarseFilter23.row(y)[x] = c23;
            coarseFilter3.row(y)[x] = c3;
        }
}

// The output has no border, so its pixel (0, 0) corresponds to (kBorder, kBorder) in the other two
// planes.
void LogGaborFilter::resizeWork(int w, int h)
{
    reallocPlane(lowPass, w + 2 * kBorder, h + 2 * kBorder);
    reallocPlane(residual, w + 2 * kBorder, h + 2 * kBorder);
    reallocPlane(output, w, h);
}

void LogGaborFilter::prepareImage(const PlaneBuffer<u8>& image)
{
    const int w = image.size.width, h = image.size.height;
    const int bw = w + 2 * kBorder, bh = h + 2 * kBorder;
    // Every buffer before a work plane is changed.
    PlaneBuffer<u8> a, b, c;
    PlaneBuffer<float> f;
    allocPlane(a, bw, bh);
    allocPlane(b, bw, bh);
    allocPlane(c, bw, bh);
    allocPlane(f, bw, bh);
    resizeWork(w, h);

    primCopyReplicateBorder8u(image.data, image.step, PrimSize{w, h}, a.data, a.step, PrimSize{bw, bh}, kBorder,
                              kBorder);
    // A 3-tap median needs one neighbour on each side, so the outermost ring of the bordered image
    // stays unfiltered.
    const PrimSize inner{bw - 2, bh - 2};
    // The result goes back into a, so the median must read from a copy.
    if (preFilterMode == 2) {
        primCopy8u(a.data, a.step, b.data, b.step, PrimSize{bw, bh});
        primMedianFilter8u(b.row(1) + 1, b.step, a.row(1) + 1, a.step, inner, PrimSize{3, 3}, PrimSize{1, 1});
    } else if (preFilterMode == 1) {
        // Both one-dimensional medians read the unchanged a; it may be overwritten only once b and
        // c are complete.
        primMedianHoriz8u(a.row(1) + 1, a.step, b.data, b.step, inner, 3);
        primMedianVert8u(a.row(1) + 1, a.step, c.data, c.step, inner, 3);
        primAddImages8u(b.data, b.step, c.data, c.step, a.row(1) + 1, a.step, inner, 1);
    }
    convertPlane_8u32f(a, f);

    // Modes 1, 2 and 3 give medians of 5x5, 7x7 and 9x9. The outer m pixels the window cannot
    // reach are copied, which makes the residual 0 there.
    if (lowPassMode >= 1 && lowPassMode <= 3) {
        const int m = lowPassMode + 1;
        copyBorder_8u(a, b, m, m);
        primMedianFilter8u(a.row(m) + m, a.step, b.row(m) + m, b.step, PrimSize{bw - 2 * m, bh - 2 * m},
                           PrimSize{2 * m + 1, 2 * m + 1}, PrimSize{m, m});
        convertPlane_8u32f(b, lowPass);
    } else {
        // Modes 4 to 8 select blurs 1 to 5, and any mode outside 1 to 8 falls back to blur 3, the
        // same as mode 6.
        const int mode = lowPassMode >= 4 && lowPassMode <= 8 ? lowPassMode - 3 : 3;
        // The blur leaves an 8-pixel frame unwritten, and the residual there
        // with it: the tile windows stop short of both.
        gaussBlur17_32f(f, lowPass, mode, residual);
    }
    // Must come after the smoothing, which is handed the residual plane too. Low-pass plus
    // residual gives back the pre-filtered image, which applyToResidual relies on.
    primSubImages32f(f.data, f.step, lowPass.data, lowPass.step, residual.data, residual.step, PrimSize{bw, bh});
}

void LogGaborFilter::forward(const PlaneBuffer<Complex32f>& src, PlaneBuffer<Complex32f>& dst)
{
    primFftForwardC32fc(asFloats(src.data), src.step, asFloats(dst.data), dst.step, fftSpec.get(), fftBuffer.get());
}

void LogGaborFilter::inverse(const PlaneBuffer<Complex32f>& src, PlaneBuffer<Complex32f>& dst)
{
    primFftInverseC32fc(asFloats(src.data), src.step, asFloats(dst.data), dst.step, fftSpec.get(), fftBuffer.get());
}

// Leaves the complex response in tileComplex and its magnitude in amplitude. tileComplex also
// holds the input of the forward transform, so the spectrum must be taken before the first call.
// The spectrum itself is kept for the next filter.
void LogGaborFilter::respond(int s, int o, Size area)
{
    const PlaneBuffer<float>& filter = filters[static_cast<size_t>(s * orientationCount + o)];
    mulRealComplex_32f(filter.data, filter.step, spectrum.data, spectrum.step, product.data, product.step, &area);
    inverse(product, tileComplex);
    primMagnitude32fc(asFloats(tileComplex.data), tileComplex.step, amplitude.data, amplitude.step,
                      primSizeOf(area));
}

void LogGaborFilter::analyseTile(int px, int py, Size tile)
{
    // A tile smaller than the transform is zero-padded, and its products
    // formed over the tile alone; nothing of an earlier image stays in them.
    const bool partial = tile.width < tileWidth || tile.height < tileHeight;
    if (partial)
        zeroComplex(tileComplex);
    // px and py count from the corner of the bordered plane.
    realToComplex_32f(residual.row(py) + px, residual.step, tileComplex.data, tileComplex.step, &tile);
    forward(tileComplex, spectrum);
    // Clearing once is enough, since each respond call below rewrites the same tile area and
    // leaves the rest 0.
    if (partial)
        zeroComplex(product);
    for (int s = 0; s < scaleCount; ++s)
        for (int o = 0; o < orientationCount; ++o) {
            respond(s, o, tile);
            // The orientations of a scale share one histogram, so a scale has a single noise level
            // for all directions.
            scaledHistogram_32f(amplitude.data, amplitude.step, &tile, histograms[s], histWork.data, histWork.step,
                                histScale[s]);
        }
    ++tileCount;
}

void LogGaborFilter::analyse()
{
    // Tiles are laid out in image coordinates; adding the border converts them to residual
    // coordinates.
    detail::forLogGaborAnalysisTiles(output.size.width, output.size.height, tileWidth, tileHeight, [this](Rect t) {
        analyseTile(t.x + kBorder, t.y + kBorder, Size(t.width, t.height));
    });
}

int LogGaborFilter::analyseImage(const PlaneBuffer<u8>& image)
{
    if (!image.data || image.size.width < 1 || image.size.height < 1)
        return 0;
    // Prepared before the statistics are cleared, so an allocation that throws here leaves the
    // earlier histograms in place.
    prepareImage(image);
    resetStatistics();
    analyse();
    return 1;
}

// Measures the residual already held, which is that of the last prepared image, or zeros after
// construction.
int LogGaborFilter::analyseResidual()
{
    resetStatistics();
    analyse();
    return 1;
}

int LogGaborFilter::filterImage(const PlaneBuffer<u8>& image)
{
    if (!image.data || image.size.width < 1 || image.size.height < 1)
        return 0;
    // The statistics are left alone, so levels measured on one image can be applied to another.
    prepareImage(image);
    return applyToResidual();
}

// Reads scaleCount values. They take effect when the levels are next derived from the histograms.
int LogGaborFilter::setPercentiles(const float* fractions)
{
    std::copy(fractions, fractions + scaleCount, levelFraction);
    return scaleCount;
}

int LogGaborFilter::resetStatistics()
{
    tileCount = 0;
    std::memset(histograms, 0, sizeof(histograms));
    // Without this, levels of the earlier statistics would still be subtracted by a filtering that
    // has no tiles to derive new ones from.
    std::fill(noiseLevel, noiseLevel + kScales, 0.0f);
    return 1;
}

// The level is the first bin at which the running count reaches the wanted fraction, converted
// back to an amplitude. With counts 500, 300, 150 and 50 and fraction 0.9 the target is 900, the
// running count reaches 950 at bin 2, and a histScale of 8 gives 0.25. An empty histogram or a
// fraction of 0 stops at bin 0 and gives level 0.
void LogGaborFilter::levelsFromHistograms()
{
    for (int s = 0; s < scaleCount; ++s) {
        double total = 0.0;
        for (unsigned int n : histograms[s])
            total += n;
        const double target = levelFraction[s] * total;
        int k = 0;
        double running = 0.0;
        for (; k < 256; ++k) {
            running += histograms[s][k];
            if (running >= target)
                break;
        }
        noiseLevel[s] = static_cast<float>(k) / histScale[s];
    }
}

int LogGaborFilter::computeLevels()
{
    // With no tiles counted the present levels stay, including those given through setState.
    if (tileCount == 0)
        return 0;
    levelsFromHistograms();
    return 1;
}

// The caller supplies the histogram arrays, with room for 256 counts each; a null one is skipped.
// The low-pass mode and the scale range are not part of the state.
int LogGaborFilter::getState(LogGaborFilterState& out) const
{
    for (int s = 0; s < scaleCount; ++s) {
        out.levelFraction[s] = levelFraction[s];
        out.scaleGain[s] = scaleGain[s];
        out.weightMin[s] = weightMin[s];
        out.weightMax[s] = weightMax[s];
        out.noiseLevel[s] = noiseLevel[s];
        out.histScale[s] = histScale[s];
        if (out.histograms[s])
            std::copy(histograms[s], histograms[s] + 256, out.histograms[s]);
    }
    out.tileCount = tileCount;
    out.preFilterMode = preFilterMode;
    return 1;
}

// Levels given here last only while tileCount is 0; with tiles counted, the next filtering derives
// them again from the histograms. A null histogram keeps the counts already held.
int LogGaborFilter::setState(const LogGaborFilterState& in)
{
    for (int s = 0; s < scaleCount; ++s) {
        levelFraction[s] = in.levelFraction[s];
        scaleGain[s] = in.scaleGain[s];
        weightMin[s] = in.weightMin[s];
        weightMax[s] = in.weightMax[s];
        noiseLevel[s] = in.noiseLevel[s];
        histScale[s] = in.histScale[s];
        if (in.histograms[s])
            std::copy(in.histograms[s], in.histograms[s] + 256, histograms[s]);
    }
    tileCount = in.tileCount;
    preFilterMode = in.preFilterMode;
    return 1;
}

// Takes the windowed tile from tileComplex and leaves the filtered one in tileReal.
void LogGaborFilter::filterTile()
{
    const int W = tileWidth, H = tileHeight;
    const Size full(W, H);
    forward(tileComplex, spectrum);
    // tileReal becomes the accumulator; its earlier contents are already in tileComplex and the
    // spectrum.
    primSet32f(0.0f, tileReal.data, tileReal.step, PrimSize{W, H});

    // If firstScale is not below endScale, no scale is weighted.
    const int first = std::clamp(firstScale, 0, scaleCount), end = std::clamp(endScale, 0, scaleCount);
    for (int s = first; s < end; ++s) {
        const float level = noiseLevel[s], gain = scaleGain[s], lo = weightMin[s], hi = weightMax[s];
        for (int o = 0; o < orientationCount; ++o) {
            respond(s, o, full);
            for (int y = 0; y < H; ++y) {
                const float* a = amplitude.row(y);
                const Complex32f* r = tileComplex.row(y);
                float* out = tileReal.row(y);
                for (int x = 0; x < W; ++x) {
                    // Avoids dividing 0 by 0; such a pixel has no response to add anyway.
                    if (a[x] == 0.0f)
                        continue;
                    // With level 4, gain 1 and limits 0.1 and 1, an amplitude of 10 gets weight
                    // 0.6, while an amplitude of 3 comes out negative and is raised to 0.1. The
                    // lower limit thus keeps a trace of what counts as noise. The upper limit is
                    // applied last and wins if the two cross.
                    const float wgt = std::min(std::max(((a[x] - level) * gain) / a[x], lo), hi);
                    out[x] += wgt * r[x].real();
                }
            }
        }
    }
    // The coarse scales from endScale on pass through unweighted; only the
    // sums for 2 and 3 exist.
    if (end < scaleCount && (end == 2 || end == 3)) {
        const PlaneBuffer<float>& coarse = end == 2 ? coarseFilter23 : coarseFilter3;
        mulRealComplex_32f(coarse.data, coarse.step, spectrum.data, spectrum.step, product.data, product.step, &full);
        // The spectrum is still that of the input tile, because the loop above only read it.
        inverse(product, tileComplex);
        for (int y = 0; y < H; ++y) {
            const Complex32f* r = tileComplex.row(y);
            float* out = tileReal.row(y);
            for (int x = 0; x < W; ++x)
                out[x] += r[x].real();
        }
    }
}

int LogGaborFilter::applyToResidual()
{
    if (!lowPass.data || lowPass.size.width < 1 || lowPass.size.height < 1)
        return 0;
    // Derived at each filtering, so changed fractions act without a new analysis. With no tiles
    // counted, noiseLevel is used as it stands.
    if (tileCount > 0)
        levelsFromHistograms();
    const int W = tileWidth, H = tileHeight;
    const int rw = residual.size.width, rh = residual.size.height;
    const Size full(W, H);
    const Rect kept(kTaper, kTaper, W - 2 * kTaper, H - 2 * kTaper);
    detail::forLogGaborOutputBlocks(output.size.width, output.size.height, W, H, [&](Rect b) {
        // The window whose pixel (30, 30) is the block's first starts at image
        // pixel (x - 30, y - 30). Its copy starts no earlier than image column
        // (row) 0 and is shortened by as much as x + W passes the residual's
        // width (y + H its height), so it ends at image column w + 1 at most;
        // the nearest copied column (row) fills the rest. No window reaches
        // the frame that a Gaussian smooth part leaves unwritten.
        const int lead = kWindowLead - kBorder;
        // For the block at column 0, px is -14 and sx is 16, so the first 30 tile columns are
        // replicated and tile column 30 holds residual column 16, which is image column 0.
        const int px = b.x - lead, py = b.y - lead;
        const int sx = std::max(px, kBorder), sy = std::max(py, kBorder);
        const int ex = std::min(px + W, rw - lead), ey = std::min(py + H, rh - lead);
        primCopyReplicateBorder32(residual.row(sy) + sx, residual.step, PrimSize{ex - sx, ey - sy}, tileReal.data,
                                  tileReal.step, PrimSize{W, H}, sy - py, sx - px);
        // The FFT treats the tile as periodic; the taper softens the jump between opposite edges,
        // which would otherwise ring into the block.
        taperOutsideRect_32f(tileReal.data, tileReal.step, &full, &kept, kTaper);
        realToComplex_32f(tileReal.data, tileReal.step, tileComplex.data, tileComplex.step, &full);
        filterTile();
        // Windows read the residual and results go to output, so no block sees another's filtered
        // pixels and the residual can be filtered again with other settings.
        primCopy32(tileReal.row(kWindowLead) + kWindowLead, tileReal.step, output.row(b.y) + b.x, output.step,
                   PrimSize{b.width, b.height});
    });
    // Skipping the border lines the low-pass plane up with the output. It is added after the
    // blocks, since each block copy overwrites its part of the output.
    primAddImageInPlace32f(lowPass.row(kBorder) + kBorder, lowPass.step, output.data, output.step,
                           primSizeOf(output.size));
    return 1;
}

} // namespace qxframe
