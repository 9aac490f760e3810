/*
 * Fills in a plane of twice the resolution in passes that build on each other, with one template
 * body for four pixel types. A kernel type supplies what differs between them: how guide
 * differences add up, how a difference becomes a weight, and how samples go to and from float. The
 * template first checks its arguments, then copies coarse samples to even positions, computes a
 * centre for each cell of four samples, and finally fills the pixels between samples and centres.
 * The centres must be complete before that last step, which reads them back from a buffer. The
 * coverage function supplies the loop bounds, so it has to stay in step with the passes.
 */
#include "filters/CUpSampleQX2X.h"

#include "core/errors.h"
#include "prim/primKernels.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// 8-bit planes: differences summed with saturation at 255, weights from a
// 256-entry table scaled to 255 and never below 1, results rounded.
struct Kernel8 {
    using T = unsigned char;
    using Diff = int;
    float table[256];

    // The entry for a difference k is 255 exp(-k / (2 sigma)), truncated. With sigma 10, k = 20
    // gives 93.8 and is stored as 93. The floor of 1 keeps the sum of four weights at 4 or more,
    // so its reciprocal is finite.
    explicit Kernel8(float sigma)
    {
        const double s = sigma;
#pragma omp parallel for schedule(static) default(none) shared(table) firstprivate(s)
        for (int k = 0; k < 256; ++k) {
            const double v = 255.0 * std::exp(-0.5 * k / s);
            table[k] = v < 1.4 ? 1.0f : float(std::trunc(v));
        }
    }
    static Diff add(Diff d, T a, T b)
    {
        // Clamping after each guide keeps the sum a valid index into the 256 entries: 200 followed
        // by a difference of 100 gives 255, not 300.
        d += std::abs(int(a) - int(b));
        return d > 255 ? 255 : d;
    }
    float weight(Diff d) const { return table[d]; }
    static float sample(T v) { return float(v); }
    static T result(float v) { return primk::roundSat<T>(v); }
};

// 16-bit planes: differences summed with saturation at 65535, weights from a
// table of 65537 entries.
struct Kernel16u {
    using T = unsigned short;
    using Diff = int;
    unsigned short* table;

    // The size is in bytes, two for each entry. The table belongs to the kernel, and copying is
    // deleted so that it is freed once.
    explicit Kernel16u(float sigma) : table(static_cast<unsigned short*>(primAllocVec(kUpsampleWeights16u * 2)))
    {
        if (!table)
            qxerr::fail(qxerr::Alloc);
        upsampleWeights16u(sigma, table);
    }
    ~Kernel16u() { primFreeVec(table); }
    Kernel16u(const Kernel16u&) = delete;
    Kernel16u& operator=(const Kernel16u&) = delete;

    // The int parameters let the signed kernel inherit this function: two shorts differ by at most
    // 65535, which int holds.
    static Diff add(Diff d, int a, int b)
    {
        d += std::abs(a - b);
        return d > 65535 ? 65535 : d;
    }
    float weight(Diff d) const { return float(table[d]); }
    static float sample(T v) { return float(v); }
    static T result(float v) { return primk::roundSat<T>(v); }
};

// Signed planes are read through the offset v + 32768, so they run as the
// unsigned form does on offset data, without touching the caller's planes.
// Guide differences do not change under the offset.
struct Kernel16s : Kernel16u {
    using T = short;
    using Kernel16u::Kernel16u;
    // Maps -32768 to 0 and 32767 to 65535. This and result hide the base versions, which works
    // because the template calls them through K; they must remain exact inverses, since centres
    // are stored as signed values and read again through sample.
    static float sample(T v) { return float(int(v) + 32768); }
    static T result(float v) { return T(int(primk::roundSat<unsigned short>(v)) - 32768); }
};

// Float planes: plain sums of the differences and a piecewise-linear kernel
// through 13 knots; a difference beyond the last knot is its own weight.
struct KernelF {
    using T = float;
    using Diff = float;
    static constexpr int kKnots = 13;
    float level[kKnots];
    static constexpr float t[kKnots - 1] = {0.0f,       0.20118935f, 0.6767176f, 1.3758376f,
                                            2.2761977f, 3.3635857f,  4.6277475f, 6.0607524f,
                                            7.6561856f, 9.408694f,   11.313708f, 13.367253f};
    // The first twelve values are exp(-t) at the knots above, so with levels at 2 sigma t the
    // curve meets exp(-d / (2 sigma)) at those knots.
    static constexpr float value[kKnots] = {1.0f,           0.81775755f,    0.50828266f,  0.2526279f,
                                            0.102673866f,   0.034610935f,   0.009776754f, 0.0023326448f,
                                            0.00047310852f, 8.200792e-05f,  1.2204468e-05f,
                                            1.5655811e-06f, 1.7371918e-12f};

    explicit KernelF(float sigma)
    {
        for (int k = 0; k < kKnots - 1; ++k)
            level[k] = (sigma + sigma) * t[k];
        // The closing knot is fixed and does not scale with sigma; the last segment runs out to it
        // with an almost vanishing weight.
        level[kKnots - 1] = 131072.0f;
    }
    static Diff add(Diff d, T a, T b) { return d + std::fabs(a - b); }
    static float sample(T v) { return v; }
    float weight(Diff d) const
    {
        if (!(d < level[kKnots - 1]))
            return d;
        int k = 0;
        // Stops at the last segment at the latest, so k + 1 stays a valid knot. With sigma 1 and d
        // = 1, the levels 0.402 and 1.353 enclose d, k is 1 and the weight is about 0.623, against
        // 0.607 for the exact exponential.
        while (k < kKnots - 2 && d >= level[k + 1])
            ++k;
        return value[k] + (d - level[k]) * (value[k + 1] - value[k]) / (level[k + 1] - level[k]);
    }
    static T result(float v) { return v; }
};

// Written positions along one axis: min(D / 2, available) cells, one fewer
// when half the destination does not reach past the last of them.
int extent(int D, int available, int off)
{
    // For D = 16, 8 available cells and off = 0, c starts at 8; the last cell would sit at 14,
    // which half the size, 8, does not pass, so 7 remain. At most one cell is dropped.
    int c = std::min(D / 2, available);
    if (c > 0 && D / 2 <= off + 2 * (c - 1))
        --c;
    return std::max(c, 0);
}

} // namespace

UpsampleCoverage upsampleCoverage(PrimSize destination, PrimSize source, PrimSize firstDestination,
                                  PrimSize firstSource)
{
    UpsampleCoverage c{};
    // The first pair alone fixes the cell grid, because all pairs share one set of weights and one
    // centre layout.
    const int hw = std::min(firstDestination.width / 2, firstSource.width);
    const int hh = std::min(firstDestination.height / 2, firstSource.height);
    c.evenX = extent(destination.width, source.width, 0);
    c.evenY = extent(destination.height, source.height, 0);
    const int cw = hw - 1, ch = hh - 1;
    // Without a full cell in both directions only the even counts are set; the others stay 0 from
    // the initialisation.
    if (cw < 1 || ch < 1)
        return c;
    c.oddX = extent(destination.width, cw, 1);
    c.oddY = extent(destination.height, ch, 1);
    // An inner pixel at 2i + 2 needs the centres i and i + 1. There are hw - 1 centres, so i can
    // take only hw - 2 values; a larger bound would read past the centre buffer.
    c.innerX = std::min(extent(destination.width, cw, 2), hw - 2);
    c.innerY = std::min(extent(destination.height, ch, 2), hh - 2);
    return c;
}

// Expects coordinates of 0 or more. The three cases mirror the passes of the upsampler: even
// copies, then centres and row pixels at odd x, then column pixels. An odd x in row 0 fails
// because an inner position starts at 2.
bool UpsampleCoverage::written(int x, int y) const
{
    auto even = [](int v, int n) { return v % 2 == 0 && v / 2 < n; };
    auto odd = [](int v, int n) { return v % 2 == 1 && v / 2 < n; };
    auto inner = [](int v, int n) { return v % 2 == 0 && v >= 2 && (v - 2) / 2 < n; };
    return (even(x, evenX) && even(y, evenY)) || (odd(x, oddX) && (odd(y, oddY) || inner(y, innerY))) ||
           (inner(x, innerX) && odd(y, oddY));
}

namespace {

template <class K>
int upsample(GIMG<typename K::T>* S[], GIMG<typename K::T>* D[], int n, GIMG<typename K::T>* G[], int m,
             float sigma)
{
    using T = typename K::T;
    // Writing the sigma test as a negation also refuses NaN. G may be null when m is 0.
    if (m > 4 || m < 0 || n < 1 || n > 4 || !S || !D || (m > 0 && !G) || !(sigma > 0.0f))
        return 0;
    for (int i = 0; i < n; ++i)
        if (!S[i] || !D[i])
            return 0;
    for (int g = 0; g < m; ++g)
        if (!G[g])
            return 0;
    const int hw = std::min(D[0]->roiWidth / 2, S[0]->roiWidth);
    const int hh = std::min(D[0]->roiHeight / 2, S[0]->roiHeight);
    for (int i = 0; i < n; ++i)
        if (S[i]->roiWidth < hw || S[i]->roiHeight < hh)
            return 0;
    // The furthest guide position read is 2 (hw - 1), hence a width of 2 hw - 1: for hw = 4 the
    // columns 0 to 6 are used.
    for (int g = 0; g < m; ++g)
        if (G[g]->roiWidth < 2 * hw - 1 || G[g]->roiHeight < 2 * hh - 1)
            return 0;
    // Built after the checks and before the first write, so a failed table allocation leaves the
    // destinations as they were.
    const K kernel(sigma);

    auto guideAt = [&](int g, int x, int y) { return G[g]->roiRow(y)[x]; };
    // Weighted mean of four neighbours for pair i; nb are fine guide
    // positions, val(i, k) the neighbours' values.
    struct Neighbour {
        int gx, gy;
    };
    // The weights depend on the guides only, so one set serves every plane. With no guides each
    // difference is 0, the four weights are equal and the result is a plain mean.
    auto weights = [&](int tx, int ty, const Neighbour nb[4], float w[4]) {
        for (int k = 0; k < 4; ++k) {
            typename K::Diff d{};
            for (int g = 0; g < m; ++g)
                d = K::add(d, guideAt(g, tx, ty), guideAt(g, nb[k].gx, nb[k].gy));
            w[k] = kernel.weight(d);
        }
    };

    std::vector<UpsampleCoverage> cover;
    for (int i = 0; i < n; ++i)
        cover.push_back(upsampleCoverage(D[i]->roiSize(), S[i]->roiSize(), D[0]->roiSize(), S[0]->roiSize()));

    // Coarse samples to the even positions.
    for (int i = 0; i < n; ++i) {
        const int cx = cover[size_t(i)].evenX;
        const int cy = cover[size_t(i)].evenY;
        GIMG<T>& dst = *D[i];
        const GIMG<T>& src = *S[i];
#pragma omp parallel for schedule(static) default(none) shared(dst, src) firstprivate(cx, cy)
        // Each iteration writes its own destination row. The later passes still read the sources
        // and guides, so these must not share memory with a destination.
        for (int y = 0; y < cy; ++y) {
            const T* s = src.roiRow(y);
            T* d = dst.roiRow(2 * y);
            for (int x = 0; x < cx; ++x)
                d[2 * x] = s[x];
        }
    }
    const int cw = hw - 1, ch = hh - 1;
    if (cw < 1 || ch < 1)
        return 1;

    // Centre pixels from the four coarse corners; kept for the other passes.
    std::vector<std::vector<T>> centre(n, std::vector<T>(size_t(cw) * ch));
#pragma omp parallel for schedule(static) default(none) shared(S, centre, weights) firstprivate(n, cw, ch)
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            // The order is upper left, lower left, upper right, lower right, and the sums below
            // must take the samples in the same order.
            const Neighbour nb[4] = {{2 * x, 2 * y}, {2 * x, 2 * y + 2}, {2 * x + 2, 2 * y}, {2 * x + 2, 2 * y + 2}};
            float w[4];
            weights(2 * x + 1, 2 * y + 1, nb, w);
            const float sum = ((w[0] + w[1]) + w[2]) + w[3];
            const float recip = 1.0f / sum;
            for (int i = 0; i < n; ++i) {
                const T* r0 = S[i]->roiRow(y);
                const T* r1 = S[i]->roiRow(y + 1);
                float acc = K::sample(r0[x]) * w[0];
                acc += K::sample(r1[x]) * w[1];
                acc += K::sample(r0[x + 1]) * w[2];
                acc += K::sample(r1[x + 1]) * w[3];
                // In 8 bits, weights 255, 255, 93, 93 on samples 100, 100, 200, 200 give 88200 /
                // 696 = 126.7, stored as 127. Later passes use this rounded value. The whole grid
                // is kept, beyond what a destination receives, since they also read the next row
                // and column of centres.
                centre[i][size_t(y) * cw + x] = K::result(acc * recip);
            }
        }
    for (int i = 0; i < n; ++i) {
        const int cx = cover[size_t(i)].oddX, cy = cover[size_t(i)].oddY;
        for (int y = 0; y < cy; ++y)
            for (int x = 0; x < cx; ++x)
                D[i]->roiRow(1 + 2 * y)[1 + 2 * x] = centre[i][size_t(y) * cw + x];
    }

    // Row pixels (2x + 1, 2y + 2): coarse samples left and right, centres
    // above and below. Column pixels (2x + 2, 2y + 1): coarse samples above
    // and below, centres left and right.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < n; ++i) {
            const UpsampleCoverage& cv = cover[size_t(i)];
            // Neither pass reads what the other writes, only coarse samples and centres, so their
            // order does not matter.
            const int cx = pass == 0 ? cv.oddX : cv.innerX;
            const int cy = pass == 0 ? cv.innerY : cv.oddY;
            const GIMG<T>& src = *S[i];
            GIMG<T>& dst = *D[i];
            const std::vector<T>& c = centre[i];
#pragma omp parallel for schedule(static) default(none) shared(src, dst, c, weights) firstprivate(cx, cy, cw, pass)
            for (int y = 0; y < cy; ++y)
                for (int x = 0; x < cx; ++x) {
                    float v[4], w[4];
                    int tx, ty;
                    if (pass == 0) {
                        tx = 2 * x + 1;
                        ty = 2 * y + 2;
                        // Entry k must describe the same pixel as v[k]. The centre at fine row 2y
                        // + 3 is buffer row y + 1, which innerY keeps in range.
                        const Neighbour nb[4] = {{2 * x, 2 * y + 2}, {2 * x + 2, 2 * y + 2}, {2 * x + 1, 2 * y + 1},
                                                 {2 * x + 1, 2 * y + 3}};
                        weights(tx, ty, nb, w);
                        v[0] = K::sample(src.roiRow(y + 1)[x]);
                        v[1] = K::sample(src.roiRow(y + 1)[x + 1]);
                        v[2] = K::sample(c[size_t(y) * cw + x]);
                        v[3] = K::sample(c[size_t(y + 1) * cw + x]);
                    } else {
                        tx = 2 * x + 2;
                        ty = 2 * y + 1;
                        // Here the second centre lies one column to the right, at x + 1, which
                        // innerX keeps in range.
                        const Neighbour nb[4] = {{2 * x + 2, 2 * y}, {2 * x + 2, 2 * y + 2}, {2 * x + 1, 2 * y + 1},
                                                 {2 * x + 3, 2 * y + 1}};
                        weights(tx, ty, nb, w);
                        v[0] = K::sample(src.roiRow(y)[x + 1]);
                        v[1] = K::sample(src.roiRow(y + 1)[x + 1]);
                        v[2] = K::sample(c[size_t(y) * cw + x]);
                        v[3] = K::sample(c[size_t(y) * cw + x + 1]);
                    }
                    const float recip = 1.0f / (((w[0] + w[1]) + w[2]) + w[3]);
                    float acc = v[0] * w[0];
                    acc += v[1] * w[1];
                    acc += v[2] * w[2];
                    acc += v[3] * w[3];
                    dst.roiRow(ty)[tx] = K::result(acc * recip);
                }
        }
    return 1;
}

} // namespace

int CUpSampleQX2X(GIMG<unsigned char>* sources[], GIMG<unsigned char>* destinations[], int n,
                  GIMG<unsigned char>* guides[], int m, float sigma)
{
    return upsample<Kernel8>(sources, destinations, n, guides, m, sigma);
}

int CUpSampleQX2X(GIMG<float>* sources[], GIMG<float>* destinations[], int n, GIMG<float>* guides[], int m,
                  float sigma)
{
    return upsample<KernelF>(sources, destinations, n, guides, m, sigma);
}

// The caller provides room for kUpsampleWeights16u entries and a positive sigma. With sigma 1000,
// d = 2000 gives 65535 exp(-1) = 24108.98, stored as 24108.
void upsampleWeights16u(float sigma, unsigned short* table)
{
    const double s = sigma;
#pragma omp parallel for schedule(static) default(none) shared(table) firstprivate(s)
    for (int d = 0; d < 65536; ++d) {
        const double v = 65535.0 * std::exp(-0.5 * d / s);
        table[d] = v < 1.4 ? 1 : (unsigned short)std::trunc(v);
    }
    // Replaces the loop's value for 65535, the index a saturated sum ends at, so such a difference
    // has the least weight whatever sigma is.
    table[65535] = table[65536] = 1;
}

int CUpSampleQX2X(GIMG<unsigned short>* sources[], GIMG<unsigned short>* destinations[], int n,
                  GIMG<unsigned short>* guides[], int m, float sigma)
{
    return upsample<Kernel16u>(sources, destinations, n, guides, m, sigma);
}

int CUpSampleQX2X(GIMG<short>* sources[], GIMG<short>* destinations[], int n, GIMG<short>* guides[], int m,
                  float sigma)
{
    return upsample<Kernel16s>(sources, destinations, n, guides, m, sigma);
}
