/*
 * Smooths three planes in place with a bilateral filter whose range weights come from three guide
 * planes. Proc checks its input, lists the neighbour offsets worth visiting, gathers weighted sums
 * for each inner pixel and then divides them back into the source. All three channels share one
 * weight per neighbour, so an edge in one guide channel holds back the smoothing of all. A frame
 * as wide as the radius keeps its old values.
 */
#include "filters/BLF3CnJoint.h"


#include <cmath>
#include <vector>

namespace {

// exp(-x^2) at the multipliers x of the range levels; the last knot stands
// for everything beyond 5 s.
constexpr int kKnots = 13;
// Entry k pairs with entry k of kValues, and the order must stay ascending for the search in
// RangeTable.
constexpr float kMultipliers[kKnots - 1] = {0.0f, 0.15f, 0.25f, 0.5f, 1.0f, 1.25f,
                                            1.5f, 1.75f, 2.0f, 2.25f, 3.0f, 5.0f};
constexpr float kValues[kKnots] = {1.0f,     0.97775f,   0.93941f,    0.7788f,     0.36788f,
                                   0.20961f, 0.1054f,    0.046771f,   0.018316f,   0.0063297f,
                                   0.00012341f, 1.3888e-11f, 1e-20f};

struct RangeTable {
    float level[kKnots];

    explicit RangeTable(float s)
    {
        for (int k = 0; k < kKnots - 1; ++k)
            level[k] = kMultipliers[k] * s;
        level[kKnots - 1] = 1e20f;
    }
    // Piecewise-linear between the two levels that enclose d.
    float operator()(float d) const
    {
        // For s = 10 and d = 7.5 the search stops at k = 3, between levels 5 and 10; t is 0.5 and
        // the weight (0.7788 + 0.36788) / 2 = 0.57334. Past 5 s, t is nearly zero for ordinary
        // distances, so the weight stays near 1.4e-11.
        int k = 0;
        while (k < kKnots - 2 && d >= level[k + 1])
            ++k;
        const float t = (d - level[k]) / (level[k + 1] - level[k]);
        return kValues[k] + t * (kValues[k + 1] - kValues[k]);
    }
};

} // namespace

// The widest channel sets the common radius: a sigma of 2 gives 2.99, cut to 2. Each channel is
// held between 1 and maxRadius.
int BLF3CnJoint::radius(const float spatialSigma[3]) const
{
    int r = 1;
    for (int c = 0; c < 3; ++c) {
        int rc = static_cast<int>(1.25 * double(spatialSigma[c]) + 0.49);
        rc = rc < 1 ? 1 : (rc > maxRadius ? maxRadius : rc);
        r = rc > r ? rc : r;
    }
    return r;
}

int BLF3CnJoint::Proc(GIMG<float>* src[3], GIMG<float>* guide[3], const float& rangeSigma,
                      const float spatialSigma[3])
{
    // Written as a negated comparison so that a NaN sigma is refused too.
    if (!src || !guide || !(rangeSigma > 0.0f))
        return 0;
    for (int c = 0; c < 3; ++c)
        if (!src[c] || !guide[c])
            return 0;
    const int w = src[0]->roiWidth, h = src[0]->roiHeight;
    for (int c = 0; c < 3; ++c)
        for (const GIMG<float>* p : {src[c], guide[c]})
            if (p->roiWidth != w || p->roiHeight != h)
                return 0;
    // Keeping r pixels away from each border lets every offset be read without a bounds test.
    const int r = radius(spatialSigma);
    const int iw = w - 2 * r, ih = h - 2 * r;
    if (iw < 2 || ih < 2)
        return 0;

    struct Offset {
        int dx, dy;
        float spatial;
    };
    std::vector<Offset> offsets;
    for (int j = -r; j <= r; ++j)
        for (int i = -r; i <= r; ++i) {
            // The centre is left out because it enters the sums separately, with weight eps.
            if (i == 0 && j == 0)
                continue;
            const float d2 = float(i * i + j * j);
            float ws[3];
            bool pass = true;
            for (int c = 0; c < 3; ++c) {
                ws[c] = std::exp(-d2 / (spatialSigma[c] * spatialSigma[c]));
                // Each channel must pass, so the smallest sigma limits the window. With all sigmas
                // at 0.5, direct neighbours pass at exp(-4) = 0.018, while diagonals fail at
                // exp(-8).
                pass = pass && ws[c] > 0.01f;
            }
            if (pass)
                offsets.push_back({i, j, (ws[0] * ws[1]) * ws[2]});
        }
    const RangeTable lut(rangeSigma);

    // Sums per inner pixel, computed before any source pixel is replaced.
    GIMG<float> acc0(iw, ih), acc1(iw, ih), acc2(iw, ih), wsum(iw, ih);
    GIMG<float>* acc[3] = {&acc0, &acc1, &acc2};
    const float e = eps;
#pragma omp parallel for schedule(static) default(none) shared(src, guide, acc, wsum, offsets, lut) firstprivate(iw, ih, r, e)
    for (int y = 0; y < ih; ++y) {
        float* a[3];
        const float* s[3];
        const float* g[3];
        for (int c = 0; c < 3; ++c) {
            a[c] = acc[c]->roiRow(y);
            s[c] = src[c]->roiRow(y + r) + r;
            g[c] = guide[c]->roiRow(y + r) + r;
        }
        float* ws = wsum.roiRow(y);
        for (int x = 0; x < iw; ++x) {
            // Where the neighbour weights are negligible beside eps, the division returns the
            // pixel's own value.
            ws[x] = e;
            for (int c = 0; c < 3; ++c)
                a[c][x] = s[c][x] * e;
        }
        // Each row is summed by one thread in the fixed order of the offsets, so the thread count
        // does not change the result.
        for (const Offset& o : offsets) {
            const float* so[3];
            const float* go[3];
            for (int c = 0; c < 3; ++c) {
                so[c] = primRow(s[c], src[c]->step, o.dy) + o.dx;
                go[c] = primRow(g[c], guide[c]->step, o.dy) + o.dx;
            }
            for (int x = 0; x < iw; ++x) {
                float wt = lut(std::fabs(go[0][x] - g[0][x]));
                wt *= lut(std::fabs(go[1][x] - g[1][x]));
                wt *= lut(std::fabs(go[2][x] - g[2][x]));
                wt *= o.spatial;
                ws[x] += wt;
                for (int c = 0; c < 3; ++c)
                    a[c][x] += wt * so[c][x];
            }
        }
    }
#pragma omp parallel for schedule(static) default(none) shared(src, acc, wsum) firstprivate(iw, ih, r)
    // Must wait for the whole first loop, since rows up to r away still read these pixels as
    // neighbours.
    for (int y = 0; y < ih; ++y) {
        const float* ws = wsum.roiRow(y);
        for (int c = 0; c < 3; ++c) {
            const float* a = acc[c]->roiRow(y);
            float* d = src[c]->roiRow(y + r) + r;
            for (int x = 0; x < iw; ++x)
                d[x] = a[x] * (1.0f / ws[x]);
        }
    }
    return 1;
}
