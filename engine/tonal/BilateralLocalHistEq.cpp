/*
 * Equalises a plane against local histograms: setup fixes the geometry and owns the buffers, then
 * proc counts pixels into cells, clips, flattens and blurs the histograms, turns them into
 * cumulative maps and reads the pixels back through those. The stages must keep this order because
 * they share one grid, which holds counts first and output values last. binPlane is shared too,
 * with histogram bins during buildGrid and slicing bins during interpGrid. With history on, the
 * finished maps are blended with those of the previous call, unless a setup came between.
 */
#include "tonal/BilateralLocalHistEq.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

// The bins above 255 cannot be held in a one-byte index.
constexpr int kMaxBins = 256;

// trunc(u) saturated to 0 .. 255; NaN gives 0.
inline int byteBin(float u)
{
    // The negated test sends NaN here as well; with the upper test below, the cast only sees
    // values that an int can hold.
    if (!(u > 0.0f))
        return 0;
    return u < 255.0f ? static_cast<int>(u) : 255;
}

// Bin of every pixel for the histogram: trunc((v - lo) k + off), kept at most
// top (the last padding bin takes every value above the range).
void histogramBins(const GIMG<float>& image, GIMG<unsigned char>& bins, float lo, float k, float off, int top)
{
    const int w = image.roiWidth, h = image.roiHeight;
#pragma omp parallel for schedule(static) default(none) shared(image, bins) firstprivate(w, h, lo, k, off, top)
    for (int y = 0; y < h; ++y) {
        const float* s = image.roiRow(y);
        unsigned char* b = bins.roiRow(y);
        for (int x = 0; x < w; ++x)
            b[x] = static_cast<unsigned char>(std::min(byteBin((s[x] - lo) * k + off), top));
    }
}

// Slicing coordinate of every pixel, one bin below the histogram's: its bin
// kept at most top so that bin + 1 stays inside the pixel's cells, and its
// fraction within the bin kept in [0, 1], so values beyond the range map like
// its ends.
void sliceBins(const GIMG<float>& image, GIMG<unsigned char>& bins, GIMG<float>& frac, float lo, float k,
               float off, int top)
{
    // With lo 0 and a step of 0.25, the value 0.375 is counted in bin trunc(1.5 + 2) = 3 but
    // sliced at 1.5 + 1 = 2.5, that is bin 2 and fraction 0.5. Map entry 2 is the running total at
    // the lower edge of the counted bin and entry 3 the total at its upper edge, so the value
    // lands halfway between them.
    const int w = image.roiWidth, h = image.roiHeight;
#pragma omp parallel for schedule(static) default(none) shared(image, bins, frac) firstprivate(w, h, lo, k, off, top)
    for (int y = 0; y < h; ++y) {
        const float* s = image.roiRow(y);
        unsigned char* b = bins.roiRow(y);
        float* f = frac.roiRow(y);
        for (int x = 0; x < w; ++x) {
            const float u = (s[x] - lo) * k + off;
            const int z = std::min(byteBin(u), top);
            // Taken from the bin after its clamp, so a value above the range gives more than 1 and
            // one below gives a negative number; the next lines bring both to the ends. NaN gets
            // bin 0 and fraction 0.
            const float t = u - static_cast<float>(z);
            b[x] = static_cast<unsigned char>(z);
            f[x] = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
        }
    }
}

// Clip limit of one histogram. A strength above 0.8 moves the limit toward
// the peak, written so that a strength of 1 gives the peak exactly and clips
// nothing.
inline float clipLevel(float strength, float limit, float peak)
{
    // At a strength of 0.8 this equals 0.8 limit, so the two formulas meet without a jump. With
    // limit 10 and peak 30, a strength of 0.9 gives 30 - 22 * 0.5 = 19. When the peak is within
    // the limit, the plain product at strength 1 already clips nothing.
    if (strength > 0.8f && peak > limit)
        return peak - (peak - 0.8f * limit) * ((1.0f - strength) / 0.2f);
    return strength * limit;
}

} // namespace

BilateralLocalHistEq::BilateralLocalHistEq() = default;

BilateralLocalHistEq::~BilateralLocalHistEq() noexcept(false) { release(); }

void BilateralLocalHistEq::release()
{
    qx::ReleaseAll all;
    all.step([&] { grid.release(); });
    all.step([&] { blurGrid.release(); });
    all.step([&] { historyGrid.release(); });
    all.step([&] { binPlane.reset(); });
    all.step([&] { fracPlane.reset(); });
    // Reset before finish(), so that the object no longer claims a size should finish() throw.
    gridX = gridY = gridZ = 0;
    width = height = 0;
    geom_ = qxbg::Geometry();
    all.finish();
}

void BilateralLocalHistEq::allocate(const qxbg::Geometry& g, int history)
{
    try {
        grid.allocate(g.cells());
        blurGrid.allocate(g.cells());
        if (history)
            historyGrid.allocate(g.cells());
    } catch (const std::bad_alloc&) {
        // Only the grids' allocation failures are translated; an error from the two planes below
        // reaches the caller as it is.
        qxerr::fail(qxerr::EqualiserGrid);
    }
    binPlane.emplace(g.width, g.height);
    fracPlane.emplace(g.width, g.height);
}

int BilateralLocalHistEq::setup(int width_, int height_, int cellSize_, int historyOn_, float rangeMin_,
                                float rangeMax_, float rangeStep_, float outputOffset_, float outputScale_,
                                float gainAmplitude_, float gainCentre_)
{
    qxbg::Geometry g;
    // The negated comparison also refuses a NaN bound. The layout goes into a local, so a refusal
    // leaves the current set-up usable.
    if (cellSize_ < 2 || !(rangeMax_ > rangeMin_) ||
        !qxbg::layout(g, width_, height_, cellSize_, rangeMin_, rangeMax_, rangeStep_, kMaxBins))
        return qxfilt::SetupRefused;
    // Reduced to 0 or 1 so that two different nonzero flags do not count as a change and force a
    // reallocation.
    const int history = historyOn_ ? 1 : 0;
    if (!grid || g.gridX != gridX || g.gridY != gridY || g.gridZ != gridZ || history != historyOn ||
        width_ != width || height_ != height) {
        // Released first, so that a failed allocation leaves no grid and the
        // next set-up allocates again.
        release();
        allocate(g, history);
    }
    // Stored only after allocate has returned. If it throws partway, the zeros left by release
    // make the next set-up see a change even though some grids exist.
    geom_ = g;
    gridX = g.gridX;
    gridY = g.gridY;
    gridZ = g.gridZ;
    width = width_;
    height = height_;
    cellSize = cellSize_;
    historyOn = history;
    rangeMin = rangeMin_;
    rangeMax = rangeMax_;
    rangeStep = rangeStep_;
    outputOffset = outputOffset_;
    outputScale = outputScale_;
    gainAmplitude = gainAmplitude_;
    gainCentre = gainCentre_;
    // Set even when the buffers are kept, so maps made under the previous parameters are not
    // blended into the next image.
    fresh = 1;
    return qxfilt::Done;
}

float BilateralLocalHistEq::binGain(int z) const
{
    const float n = static_cast<float>(gridZ), m = gainCentre, w = gainWidth, a = gainAmplitude;
    const float d = static_cast<float>(z) - m * n;
    const float t = d > 0.0f ? d / (n * (1.0f - m) * w + 1e-6f) : d / (w * m * n + 1e-6f);
    const double e = std::exp(-double(t) * double(t));
    return static_cast<float>(a > 0.0f ? 1.0 + a * e : 1.0 - a * (1.0 - e));
}

int BilateralLocalHistEq::proc(GIMG<float>& image, float flatten, float historyWeight, float clipStrength_)
{
    if (!grid || image.width != width || image.height != height || image.roiWidth != width ||
        image.roiHeight != height)
        return qxfilt::SizeMismatch;
    clipStrength = clipStrength_;
    const size_t n = grid.cells();
    // A prior count in every bin of every cell.
    qxbg::fill(grid.data(), n, 0.25f);
    // The counts are added to the prior, so the fill has to come first, and clipStrength must be
    // set because the clipping reads it from the member.
    buildGrid(image, flatten);
    if (historyOn) {
        float* g = grid.data();
        float* hg = historyGrid.data();
        // A fresh object has no earlier maps to blend. Otherwise a weight of 0.75 turns a new 0.2
        // and an old 0.6 into 0.5, and a weight of 1 repeats the old maps.
        if (!fresh) {
            const float w = std::clamp(historyWeight, 0.0f, 1.0f);
            for (size_t i = 0; i < n; ++i)
                g[i] = g[i] * (1.0f - w) + hg[i] * w;
        }
        // The blend itself is stored, so the influence of an earlier image shrinks by the weight
        // with each call.
        std::copy(g, g + n, hg);
    }
    interpGrid(image);
    fresh = 0;
    return qxfilt::Done;
}

int BilateralLocalHistEq::buildGrid(GIMG<float>& image, float flatten)
{
    // Every caller's range is 1 wide, where the range's width over the step
    // and the step's inverse agree; the inverse is right for other widths too.
    const float k = 1.0f / rangeStep;
    histogramBins(image, *binPlane, rangeMin, k, static_cast<float>(rangePad + 1), gridZ - 1);
    qxbg::splat(geom_, *binPlane, nullptr, grid.data());
    // Clipping comes before the blur, so each cell is limited by its own total and peak and not by
    // its neighbours'.
    clipAndFlatten(flatten);
    qxbg::fill(blurGrid.data(), blurGrid.cells(), 0.0f);
    qxbg::blur(geom_, grid.data(), blurGrid.data());
    cumulativeMaps();
    return 0;
}

void BilateralLocalHistEq::clipAndFlatten(float flatten)
{
    const float t = std::clamp(flatten, 0.0f, 1.0f);
    const int gx = gridX, gy = gridY, gz = gridZ;
    const float strength = clipStrength, multiple = clipMultiple;
    // The number of bins that cumulativeMaps adds up, rangePad + 1 to gz - rangePad - 2.
    const float inner = static_cast<float>(gz - 2 * rangePad - 2);
    float* g = grid.data();
#pragma omp parallel for schedule(dynamic, 1) default(none) shared(g) firstprivate(t, gx, gy, gz, strength, multiple, inner)
    for (int y = 0; y < gy; ++y) {
        for (int x = 0; x < gx; ++x) {
            float* c = g + (size_t(y) * gx + x) * gz;
            float sum = 0.0f, peak = 0.0f;
            for (int z = 0; z < gz; ++z) {
                sum += c[z];
                peak = std::max(peak, c[z]);
            }
            // The limit is a multiple of the mean count per bin, so it follows the number of
            // pixels in the cell.
            const float limit = multiple * sum / static_cast<float>(gz);
            const float clip = clipLevel(strength, limit, peak);
            float excess = 0.0f;
            for (int z = 0; z < gz; ++z)
                excess += std::max(0.0f, c[z] - clip);
            // Spreading the excess evenly keeps the cell's total: {8, 0, 0, 0} clipped at 4 has a
            // share of 1 and becomes {5, 1, 1, 1}. A clipped bin thus ends above the clip level by
            // the share.
            const float share = excess / static_cast<float>(gz);
            for (int z = 0; z < gz; ++z)
                c[z] = std::min(c[z], clip) + share;
            // A flatten of 1 keeps the histogram and 0 makes it even. The total of all bins is
            // divided by the inner ones only, so at 0 the inner bins alone carry the cell's full
            // total.
            if (t < 0.99f) {
                float total = 0.0f;
                for (int z = 0; z < gz; ++z)
                    total += c[z];
                const float mean = total / inner;
                for (int z = 0; z < gz; ++z)
                    c[z] = t * c[z] + (1.0f - t) * mean;
            }
        }
    }
}

void BilateralLocalHistEq::cumulativeMaps()
{
    std::vector<float> gain(static_cast<size_t>(gridZ));
    for (int z = 0; z < gridZ; ++z)
        gain[z] = binGain(z);
    const int gx = gridX, gy = gridY, gz = gridZ, pad = spatialPad, rp = rangePad;
    const float offset = outputOffset, scale = outputScale;
    float* g = grid.data();
    const float* gw = gain.data();
#pragma omp parallel for schedule(dynamic, 1) default(none) shared(g, gw) firstprivate(gx, gy, gz, pad, rp, offset, scale)
    // Only the first and last rows and columns of cells are skipped; the padding cells next to the
    // image get maps too.
    for (int y = pad; y < gy - pad; ++y) {
        for (int x = pad; x < gx - pad; ++x) {
            float* c = g + (size_t(y) * gx + x) * gz;
            // The tiny start keeps norm above zero even for a cell whose inner bins are all empty.
            float cum = 1e-12f;
            for (int z = 0; z <= rp; ++z)
                c[z] = gw[z] * 1e-12f;
            for (int z = rp + 1; z <= gz - rp - 2; ++z) {
                cum = cum + gw[z] * c[z];
                c[z] = cum;
            }
            for (int z = gz - rp - 1; z < gz; ++z)
                c[z] = gw[z] * cum;
            // Dividing by this takes the full total to scale (1 - offset) before the offset is
            // added. With offset 0.05 and scale 0.95 the last inner bin becomes 0.9025 + 0.05 =
            // 0.9525, and half the total becomes 0.50125.
            const float norm = cum / scale / (1.0f - offset);
            for (int z = 0; z < gz; ++z)
                c[z] = c[z] / norm + offset;
        }
    }
}

int BilateralLocalHistEq::interpGrid(GIMG<float>& image)
{
    sliceBins(image, *binPlane, *fracPlane, rangeMin, 1.0f / rangeStep, static_cast<float>(rangePad), gridZ - 2);
    qxbg::slice(geom_, grid.data(), *binPlane, *fracPlane, image);
    return 0;
}

// For 0.1 and 0.9 the scale is 0.8 / 0.9 = 0.889, and the top maps to 0.1 + 0.889 * 0.9 = 0.9. low
// must not be 1, which would divide by zero.
EqualiserOutput equaliserOutput(float low, float upper) { return {low, (upper - low) / (1.0f - low)}; }

void equaliseOnce(GIMG<float>& plane, int cellSize, float rangeStep, EqualiserOutput out, float gainAmplitude,
                  float gainCentre, float flatten, float clipStrength)
{
    const int w = plane.roiWidth, h = plane.roiHeight;
    BilateralLocalHistEq eq;
    if (eq.setup(w, h, cellSize, 0, 0.0f, 1.0f, rangeStep, out.offset, out.scale, gainAmplitude, gainCentre) !=
        qxfilt::Done)
        return;
    // The equaliser takes whole planes: a view of the region is one.
    GIMG<float> region(w, h, plane.roi, plane.step);
    eq.proc(region, flatten, 0.0f, clipStrength);
}
