#include "filters/WLTDenoise.h"

#include "core/colourConversions.h"
#include "core/linearFilters.h"
#include "core/margins.h"
#include "filters/BLFBaseDetail.h"
#include "filters/filterSupport.h"
#include "prim/primPlane.h"

#include <cmath>
#include <complex>

namespace {

// Top-left quadrant of entry 0 (rows 0..4, columns 0..4; the odd kernel's
// column 4 is 0). The entry is mirror-symmetric top to bottom; the even kernel
// is mirror-symmetric left to right, the odd one negated.
constexpr float kEvenQuadrant[5][5] = {
    {-0.00163888f, -0.00344938f, -0.00530364f, 0.00500578f, 0.0210881f},
    {-0.00125531f, -0.00326749f, -0.00797267f, 0.00001923f, 0.0350517f},
    {-0.0023876f, -0.00153992f, -0.00927297f, -0.0113953f, 0.0577492f},
    {-0.00528638f, 0.00164439f, -0.00928596f, -0.0256642f, 0.0828059f},
    {-0.00698867f, 0.00341986f, -0.00910006f, -0.0324753f, 0.0942912f}};
constexpr float kOddQuadrant[5][4] = {{-0.0000551f, -0.00139459f, -0.00622024f, -0.0158362f},
                                      {0.00162643f, -0.00217573f, -0.00184671f, -0.0258459f},
                                      {0.00536007f, -0.00693884f, 0.00902045f, -0.0410324f},
                                      {0.0097537f, -0.0142703f, 0.0232221f, -0.0573555f},
                                      {0.0117436f, -0.0179891f, 0.0301457f, -0.0647897f}};

using Table = float[8][2][81];

// Entry 0 from its quadrant. Entry i is entry 0 turned by 22.5 i degrees in the
// frequency domain: the pair's response (the even kernel's cosine response and
// the odd kernel's sine response) is evaluated at the frequencies turned back
// by that angle, on a 96 x 96 grid of the baseband within the disc of 0.5
// cycles per pixel (the baseband's corners have no turned counterpart), and
// projected onto the 9 x 9 support, the least-squares fit of the turned
// response. Point symmetry of the even and antisymmetry of the odd kernel, the
// one-sided quadrature response and its radial and angular shape carry over.
const Table& makeTable()
{
    static Table t;
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 9; ++c) {
            const int rr = r <= 4 ? r : 8 - r, cc = c <= 4 ? c : 8 - c;
            t[0][0][r * 9 + c] = kEvenQuadrant[rr][cc];
            t[0][1][r * 9 + c] = c < 4 ? kOddQuadrant[rr][c] : (c > 4 ? -kOddQuadrant[rr][8 - c] : 0.0f);
        }
    using cd = std::complex<double>;
    constexpr int N = 96;
    const double twoPi = 2.0 * M_PI;
    // Phasors of the grid frequencies for the tap offsets -4..4.
    static cd grid[N][9];
    for (int a = 0; a < N; ++a)
        for (int k = 0; k < 9; ++k)
            grid[a][k] = std::polar(1.0, twoPi * double(a - N / 2) / N * (k - 4));
    for (int i = 1; i < 8; ++i) {
        const double th = M_PI / 8 * i, ct = std::cos(th), st = std::sin(th);
        double even[81] = {}, odd[81] = {};
        for (int a = 0; a < N; ++a)
            for (int b = 0; b < N; ++b) {
                const double fx = double(a - N / 2) / N, fy = double(b - N / 2) / N;
                if (fx * fx + fy * fy > 0.25)
                    continue;
                const double ux = ct * fx - st * fy, uy = st * fx + ct * fy;
                cd px[9], py[9];
                for (int k = 0; k < 9; ++k) {
                    px[k] = std::polar(1.0, twoPi * ux * (k - 4));
                    py[k] = std::polar(1.0, twoPi * uy * (k - 4));
                }
                double E = 0, O = 0;
                for (int r = 0; r < 9; ++r)
                    for (int c = 0; c < 9; ++c) {
                        const cd ph = px[c] * py[r];
                        E += t[0][0][r * 9 + c] * ph.real();
                        O += t[0][1][r * 9 + c] * ph.imag();
                    }
                for (int r = 0; r < 9; ++r)
                    for (int c = 0; c < 9; ++c) {
                        const cd ph = grid[a][c] * grid[b][r];
                        even[r * 9 + c] += E * ph.real();
                        odd[r * 9 + c] += O * ph.imag();
                    }
            }
        for (int k = 0; k < 81; ++k) {
            t[i][0][k] = float(even[k] / (N * N));
            t[i][1][k] = float(odd[k] / (N * N));
        }
    }
    return t;
}

// The response to a 9 x 9 kernel centred on every pixel of the interior (the
// plane less a 4-pixel frame).
void respond(const GIMG<float>& src, const float* kernel, GIMG<float>& dst)
{
    const int w = src.roiWidth - 8, h = src.roiHeight - 8;
#pragma omp parallel for schedule(static) default(none) shared(src, kernel, dst) firstprivate(w, h)
    for (int y = 0; y < h; ++y) {
        float* out = dst.roiRow(y + 4) + 4;
        for (int x = 0; x < w; ++x)
            out[x] = 0.0f;
        for (int r = 0; r < 9; ++r) {
            const float* in = src.roiRow(y + r);
            for (int c = 0; c < 9; ++c) {
                const float k = kernel[r * 9 + c];
                const float* p = in + c;
                for (int x = 0; x < w; ++x)
                    out[x] += k * p[x];
            }
        }
    }
}

// gain = max((m - t) / (m + 1e-10), 0.1) with m = |even| + |odd| of one band.
void bandGain(const GIMG<float>& even, const GIMG<float>& odd, float t, GIMG<float>& gain)
{
    for (int y = 0; y < gain.roiHeight; ++y) {
        const float* e = even.roiRow(y);
        const float* o = odd.roiRow(y);
        float* g = gain.roiRow(y);
        for (int x = 0; x < gain.roiWidth; ++x) {
            const float m = std::fabs(e[x]) + std::fabs(o[x]);
            const float v = (m - t) / (m + 1e-10f);
            g[x] = v < 0.1f ? 0.1f : v;
        }
    }
}

// Pointer and size of the interior of a plane.
struct Interior {
    float* p;
    int step;
    PrimSize size;
};
Interior interior(GIMG<float>& img) { return {primRow(img.roi, img.step, 4) + 4, img.step, {img.roiWidth - 8, img.roiHeight - 8}}; }

// acc += gHi * eHi, then += gLo * eLo, over the interior.
void accumulate(GIMG<float>& acc, GIMG<float>& gHi, GIMG<float>& eHi, GIMG<float>& gLo, GIMG<float>& eLo)
{
    const Interior a = interior(acc), gh = interior(gHi), eh = interior(eHi), gl = interior(gLo), el = interior(eLo);
    primAccumProduct32f(gh.p, gh.step, eh.p, eh.step, a.p, a.step, a.size);
    primAccumProduct32f(gl.p, gl.step, el.p, el.step, a.p, a.step, a.size);
}

} // namespace

const QuadKernelBank quadKernels9x9{};

const QuadKernelBank::Entry& QuadKernelBank::operator[](int i) const
{
    static const Table& table = makeTable();
    return table[i];
}

WLTDenoise::WLTDenoise() = default;
WLTDenoise::~WLTDenoise() = default;

int WLTDenoise::splitBands(GIMG<float>& plane, GIMG<float>& high)
{
    primCopy32(plane.roi, plane.step, high.roi, high.step, plane.roiSize());
    guassFilter(plane, 2.0f, 2.0f);
    primSubImageInPlace32f(plane.roi, plane.step, high.roi, high.step, plane.roiSize());
    return 1;
}

int WLTDenoise::tdwltDn(GIMG<float>* p[3], const float* strength)
{
    const int w = p[0]->roiWidth, h = p[0]->roiHeight;
    if (w <= 24 || h <= 24)
        return 0;
    for (int k = 1; k < 3; ++k)
        if (p[k]->roiWidth != w || p[k]->roiHeight != h)
            return 0;
    GIMG<float> eLo(w, h), eHi(w, h), oLo(w, h), oHi(w, h), gHi(w, h), gLo(w, h);
    GIMG<float> acc0(w, h), acc1(w, h), acc2(w, h);
    GIMG<float>* acc[3] = {&acc0, &acc1, &acc2};
    for (GIMG<float>* a : acc)
        primSet32f(0.0f, a->roi, a->step, a->roiSize());
    const int n = orientations < 1 ? 1 : (orientations > 8 ? 8 : orientations);
    const float tHi = 2.0f * strength[0] / float(n) + 0.00005f;
    const float tLo = 2.0f * strength[1] / float(n);

    for (int i = 0; i < n; ++i) {
        const float* even = quadKernels9x9[i][0];
        const float* odd = quadKernels9x9[i][1];
        // The luma's even and odd responses, each split into its bands.
        qxfilt::forEach(2, [&](int k) {
            GIMG<float>& lo = k ? oLo : eLo;
            GIMG<float>& hi = k ? oHi : eHi;
            primSet32f(0.0f, lo.roi, lo.step, lo.roiSize());
            respond(*p[0], k ? odd : even, lo);
            splitBands(lo, hi);
        });
        qxfilt::forEach(2, [&](int k) {
            if (k == 0)
                bandGain(eHi, oHi, tHi, gHi);
            else
                bandGain(eLo, oLo, tLo, gLo);
        });
        accumulate(acc0, gHi, eHi, gLo, eLo);
        // The colour differences take the luma's gains; their responses carry
        // the plane's own frame into the band split.
        for (int k = 1; k < 3; ++k) {
            primSet32f(0.0f, eLo.roi, eLo.step, eLo.roiSize());
            respond(*p[k], even, eLo);
            copyMargins_32f(*p[k], eLo, 4, 4, 4, 4);
            splitBands(eLo, eHi);
            accumulate(*acc[k], gHi, eHi, gLo, eLo);
        }
    }
    for (int k = 0; k < 3; ++k)
        primCopy32(acc[k]->roi, acc[k]->step, p[k]->roi, p[k]->step, {w, h});
    return 1;
}

int WLTDenoise::proc(GIMG<float>* planes[3], const float* strength)
{
    const int w = planes[0]->roiWidth, h = planes[0]->roiHeight;
    for (int k = 1; k < 3; ++k)
        if (planes[k]->roiWidth != w || planes[k]->roiHeight != h)
            return qxfilt::SizeMismatch;
    BLFBaseDetail split;
    GIMG<float> d0(w, h), d1(w, h), d2(w, h);
    GIMG<float>* detail[3] = {&d0, &d1, &d2};
    for (int k = 0; k < 3; ++k)
        split.proc(*planes[k], *detail[k], 1.5f * strength[0]);
    qxP3RGB2YUV_32f(detail, true);
    tdwltDn(detail, strength);
    qxP3YUV2RGB_32f(detail, true);
    for (int k = 0; k < 3; ++k)
        primAddImageInPlace32f(detail[k]->roi, detail[k]->step, planes[k]->roi, planes[k]->step, {w, h});
    return qxfilt::Done;
}
