/*
 * Converts between RGB and luma, YUV or HLS on float planes, 16-bit planes and packed pixels, and
 * carries noise levels between RGB and YUV. The float YUV conversions choose a 3x4 matrix and run
 * it in place through twist; the HLS ones go through packed scratch images. The 16-bit ones share
 * yDiff and rgbFromYuv, so packed and planar forms use the same coefficients, and both directions
 * of the packed forms locate the image with place. Results stored as 16-bit samples are truncated,
 * not rounded.
 */
#include "core/colourConversions.h"

#include "core/margins.h"
#include "prim/primColour.h"

#include <algorithm>
#include <cmath>

namespace {

// Below this many pixels a parallel region costs more than it saves.
constexpr long long kParallelPixels = 1 << 15;

// Y and the two colour differences of one RGB sample, before scaling.
struct YDiff {
    float y, bMinusY, rMinusY;
};
inline YDiff yDiff(float r, float g, float b)
{
    // The weights add up to 1, so a grey sample gives y close to its own value and both
    // differences close to 0.
    const float y = 0.299f * r + 0.587f * g + 0.114f * b;
    return {y, b - y, r - y};
}

// trunc(v) stored as a 16-bit sample; the callers' scales keep v in range.
inline short truncShort(float v) { return static_cast<short>(static_cast<int>(v)); }

// RGB of one Y, U, V sample, clamped to 0..hi and truncated.
template <class T>
inline void rgbFromYuv(float y, float u, float v, float hi, T& r, T& g, T& b)
{
    // Clamping has to come before the narrowing cast: 300 stored straight into a byte would wrap
    // to 44.
    auto clampTrunc = [hi](float x) { return static_cast<T>(static_cast<int>(std::clamp(x, 0.0f, hi))); };
    r = clampTrunc(y + 1.14f * v);
    g = clampTrunc(y - 0.394f * u - 0.581f * v);
    b = clampTrunc(y + 2.032f * u);
}

// Where a w x h image sits in planes[0]'s region: centred, cropped to fit.
struct Placement {
    int cw, ch, offX, offY;
};
inline Placement place(const GIMG<short>& p, int w, int h)
{
    // A 100-pixel image in a 110-pixel region gives cw 100 and offX 5. A 120-pixel image gives cw
    // 110 and offX 0, which keeps its left part.
    const int cw = std::min(p.roiWidth, w), ch = std::min(p.roiHeight, h);
    return {cw, ch, (p.roiWidth - cw) / 2, (p.roiHeight - ch) / 2};
}

template <class S>
void rgbToYuvPlanes(const S* rgb, int step, const Placement& at, GIMG<short>* planes[3], float yScale, float uScale,
                    float vScale)
{
    // The placement is worked out from planes[0] alone and applied to all three planes, so their
    // regions must agree in size and position.
    GIMG<short>& py = *planes[0];
    GIMG<short>& pu = *planes[1];
    GIMG<short>& pv = *planes[2];
#pragma omp parallel for schedule(static) default(none) if (1LL * at.cw * at.ch >= kParallelPixels) \
    shared(rgb, step, at, py, pu, pv, yScale, uScale, vScale)
    // Each row writes only its own plane rows, so the rows can run in any order.
    for (int y = 0; y < at.ch; ++y) {
        const S* s = primRow(rgb, step, y);
        short* dy = py.roiRow(at.offY + y) + at.offX;
        short* du = pu.roiRow(at.offY + y) + at.offX;
        short* dv = pv.roiRow(at.offY + y) + at.offX;
        for (int x = 0; x < at.cw; ++x) {
            const YDiff d = yDiff(s[3 * x], s[3 * x + 1], s[3 * x + 2]);
            dy[x] = truncShort(d.y * yScale);
            du[x] = truncShort(d.bMinusY * uScale);
            dv[x] = truncShort(d.rMinusY * vScale);
        }
    }
}

template <class D>
void yuvPlanesToRgb(GIMG<short>* planes[3], D* rgb, int step, const Placement& at, float scale, float hi)
{
    // scale is applied to Y, U and V alike before the matrix, which undoes the factor common to
    // the three forward scales. Truncation on both ways can cost a level: 8-bit red (255, 0, 0) is
    // stored with Y 9759 and V 20066, which gives R = 76.242 + 1.14 * 156.766 = 254.955 and comes
    // back as 254.
    const GIMG<short>& py = *planes[0];
    const GIMG<short>& pu = *planes[1];
    const GIMG<short>& pv = *planes[2];
#pragma omp parallel for schedule(static) default(none) if (1LL * at.cw * at.ch >= kParallelPixels) \
    shared(rgb, step, at, py, pu, pv, scale, hi)
    for (int y = 0; y < at.ch; ++y) {
        const short* sy = py.roiRow(at.offY + y) + at.offX;
        const short* su = pu.roiRow(at.offY + y) + at.offX;
        const short* sv = pv.roiRow(at.offY + y) + at.offX;
        D* d = primRow(rgb, step, y);
        for (int x = 0; x < at.cw; ++x)
            rgbFromYuv(sy[x] * scale, su[x] * scale, sv[x] * scale, hi, d[3 * x], d[3 * x + 1], d[3 * x + 2]);
    }
}

// The centred forward matrix in double, the one source of its float twist
// below and of its exact inverse: an inverse taken from the float rounding
// would differ from it in the last bits of four coefficients.
struct Matrix3 {
    double m[3][3];
};
constexpr Matrix3 kRgbToYuvCentredExact{
    {{0.299, 0.587, 0.114}, {-0.1306, -0.2564, 0.3871}, {0.3729, -0.3122, -0.0606}}};

// Inverts by cofactors divided by the determinant, which must not be zero; for
// kRgbToYuvCentredExact it is about 0.136.
constexpr Matrix3 inverse(const Matrix3& a)
{
    Matrix3 r{};
    const auto& m = a.m;
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // The cofactor of m[j][i], from the rows and columns that skip them.
            const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            // Taking the indices cyclically builds the cofactor's sign into the order of the
            // products, so no separate sign is needed. For i = 0, j = 1 this is m[2][1] * m[0][2]
            // - m[2][2] * m[0][1], already negated.
            r.m[i][j] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
        }
    return r;
}

// A float twist: rows are the outputs, the last column the offset.
struct Twist {
    float m[3][4];
};
// Every output row gets the same offset, so this cannot express matrices such as kRgbToYuvOffset,
// whose rows have different ones.
constexpr Twist rounded(const Matrix3& a, float offset)
{
    Twist t{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            t.m[r][c] = static_cast<float>(a.m[r][c]);
        t.m[r][3] = offset;
    }
    return t;
}

// The float YUV matrices.
constexpr Twist kRgbToYuvCentred = rounded(kRgbToYuvCentredExact, 0.0f);
// For inputs in 0..1 the lowest U comes from (1, 1, 0): 0.61176 - 0.13062 - 0.25644 = 0.2247. The
// lowest V comes from (0, 1, 1), about 0.1644.
constexpr float kRgbToYuvOffset[3][4] = {{0.299f, 0.587f, 0.114f, 0.0f},
                                         {-0.13062f, -0.25644f, 0.38706f, 0.61176f},
                                         {0.37288f, -0.31224f, -0.060639f, 0.53725f}};
constexpr float kYuvToRgbCentred[3][4] = {
    {1.0f, 0.0f, 1.88f, 0.0f}, {1.0f, -0.4446f, -0.9576f, 0.0f}, {1.0f, 2.289f, 0.0f, 0.0f}};
// The last column removes the forward offsets, so it must change together with them: for R it is
// -1.88 * 0.53725, about -1.01, and for B it is -2.289 * 0.61176, about -1.4003.
constexpr float kYuvToRgbOffset[3][4] = {{1.0f, 0.0f, 1.88f, -1.0100299f},
                                         {1.0f, -0.4446f, -0.9576f, 0.7864285f},
                                         {1.0f, 2.289f, 0.0f, -1.4003187f}};

int twist(GIMG<float>* planes[3], const float m[3][4])
{
    // The region pointers are paired with planes[0]'s full size and step, so the regions must
    // cover the whole planes, and the three steps must be equal.
    float* const p[3] = {planes[0]->roi, planes[1]->roi, planes[2]->roi};
    primColorTwistInPlace32fP3(p, planes[0]->step, planes[0]->size(), m);
    return 1;
}

// Flipping the bit adds 32768 modulo 65536: the signed samples -32768, 0 and 32767 become 0, 32768
// and 65535. A second flip restores them.
void flipTopBit(u16* data, int step, const PrimSize* size)
{
    const int w = size->width, h = size->height;
#pragma omp parallel for schedule(static) default(none) if (1LL * w * h >= kParallelPixels) shared(data, step, w, h)
    for (int y = 0; y < h; ++y) {
        u16* r = primRow(data, step, y);
        for (int x = 0; x < w; ++x)
            r[x] ^= 0x8000u;
    }
}

// Runs f(p0, p1, p2) in place on the samples of three 16-bit planes at each
// position of planes[0]'s region, rows in parallel.
template <class F>
void forEachSampleTriple(GIMG<short>* planes[3], F f)
{
    // f receives references into the planes, so it must read all its inputs before it writes an
    // output. It is called from several threads at once and must not change shared state.
    GIMG<short>& p0 = *planes[0];
    GIMG<short>& p1 = *planes[1];
    GIMG<short>& p2 = *planes[2];
#pragma omp parallel for schedule(static) default(none) if (1LL * p0.roiWidth * p0.roiHeight >= kParallelPixels) \
    shared(p0, p1, p2, f)
    for (int y = 0; y < p0.roiHeight; ++y) {
        short* a = p0.roiRow(y);
        short* b = p1.roiRow(y);
        short* c = p2.roiRow(y);
        for (int x = 0; x < p0.roiWidth; ++x)
            f(a[x], b[x], c[x]);
    }
}

// Copies the planes into the channels of an interleaved image or back.
void interleave(GIMG<float>* planes[3], IMG3<float>& img)
{
    // Starting at roi + c with the packed row step makes the primitive address channel c of each
    // pixel.
    for (int c = 0; c < 3; ++c)
        primInsertChannel32C3(planes[c]->roi, planes[c]->step, img.roi + c, img.step, planes[0]->size());
}
void deinterleave(const IMG3<float>& img, GIMG<float>* planes[3])
{
    for (int c = 0; c < 3; ++c)
        planes[c]->status =
            primExtractChannel32C3(img.roi + c, img.step, planes[c]->roi, planes[c]->step, planes[c]->roiSize());
}

} // namespace

void lumaFromP3_32f(GIMG<float>& r, GIMG<float>& g, GIMG<float>& b, GIMG<float>& out)
{
    // The three weighted sums are rounded one after the other, as a product
    // plane added twice into the output would round them.
    for (int y = 0; y < out.roiHeight; ++y) {
        const float* pr = r.roiRow(y);
        const float* pg = g.roiRow(y);
        const float* pb = b.roiRow(y);
        float* d = out.roiRow(y);
        for (int x = 0; x < out.roiWidth; ++x) {
            float v = pr[x] * 0.299f;
            v = v + pg[x] * 0.587f;
            // The three inputs at x are read before d[x] is stored, so out may be the same plane
            // as one of the inputs.
            d[x] = v + pb[x] * 0.114f;
        }
    }
    out.status = primStsNoErr;
}

void lumaFromP3_32f(GIMG<float>* planes[3], GIMG<float>& out) { lumaFromP3_32f(*planes[0], *planes[1], *planes[2], out); }

int qxP3RGB2YUV_32f(GIMG<float>* planes[3], bool centred)
{
    return twist(planes, centred ? kRgbToYuvCentred.m : kRgbToYuvOffset);
}

int qxP3YUV2RGB_32f(GIMG<float>* planes[3], bool centred)
{
    return twist(planes, centred ? kYuvToRgbCentred : kYuvToRgbOffset);
}

int qxP3YUV2RGBExact_32f(GIMG<float>* planes[3], float offset)
{
    // The inverse is worked out in double at compile time; a call only rounds it and puts the
    // offset in the last column.
    static constexpr Matrix3 kBack = inverse(kRgbToYuvCentredExact);
    const Twist back = rounded(kBack, offset);
    return twist(planes, back.m);
}

int qxP3RGB2HLS(GIMG<float>* planes[3])
{
    const int w = planes[0]->width, h = planes[0]->height;
    // The scratch images have planes[0]'s full size, and the planes keep their RGB samples until
    // deinterleave overwrites them with H, L and S in that order.
    IMG3<float> rgb(w, h), hls(w, h);
    interleave(planes, rgb);
    planes[0]->status = primRgbToHls32f(rgb.roi, rgb.step, hls.roi, hls.step, {w, h});
    deinterleave(hls, planes);
    return 1;
}

int qxP3HLS2RGB(GIMG<float>* planes[3])
{
    const int w = planes[0]->width, h = planes[0]->height;
    IMG3<float> hls(w, h), rgb(w, h);
    interleave(planes, hls);
    const float lo[3] = {0.0f, 0.0f, 0.0f}, hi[3] = {1.0f, 1.0f, 1.0f};
    // Hue is clamped like the other two channels and does not wrap: 1.1 becomes 1.0, not 0.1.
    primClampLowInPlace32fC3(lo, hls.roi, hls.step, {w, h});
    primClampHighInPlace32fC3(hi, hls.roi, hls.step, {w, h});
    planes[0]->status = primHlsToRgb32f(hls.roi, hls.step, rgb.roi, rgb.step, {w, h});
    deinterleave(rgb, planes);
    return 1;
}

int qxIppi16sTo16u(u16* data, int step, const PrimSize* size)
{
    flipTopBit(data, step, size);
    return 1;
}

int qxIppi16uTo16s(u16* data, int step, const PrimSize* size)
{
    flipTopBit(data, step, size);
    return 1;
}

int qxRGBToYUV(const u8* rgb, int step, int w, int h, GIMG<short>* planes[3])
{
    const Placement at = place(*planes[0], w, h);
    // The chroma scales are 128 * 0.492 = 62.976 and 128 * 0.877 = 112.256, so Y, U and V share
    // the factor 128 that qxYUVToRGB divides out. White gives Y of about 255 * 128 = 32640, which
    // fits a short.
    rgbToYuvPlanes(rgb, step, at, planes, 128.0f, 62.976f, 112.256f);
    // An odd remainder goes to the right and bottom: a 100-pixel row in a 111-pixel region has 5
    // samples on its left and 6 on its right.
    const int right = planes[0]->roiWidth - at.offX - at.cw;
    const int bottom = planes[0]->roiHeight - at.offY - at.ch;
    for (int c = 0; c < 3; ++c)
        replicateMargins_16s(*planes[c], at.offX, at.offY, right, bottom);
    return 1;
}

int qxRGBToYUV(const short* rgb, int step, int w, int h, GIMG<short>* planes[3])
{
    // The image is placed by the same centring rule as in the 8-bit form, but samples around it
    // keep their old contents.
    rgbToYuvPlanes(rgb, step, place(*planes[0], w, h), planes, 1.0f, 0.492f, 0.877f);
    return 1;
}

int qxYUVToRGB(GIMG<short>* planes[3], u8* rgb, int step, int w, int h)
{
    // The size and the regions must be those of the forward call, or place works out another
    // offset.
    yuvPlanesToRgb(planes, rgb, step, place(*planes[0], w, h), 1.0f / 128.0f, 255.0f);
    return 1;
}

int qxYUVToRGB(GIMG<short>* planes[3], u16* rgb, int step, int w, int h)
{
    yuvPlanesToRgb(planes, rgb, step, place(*planes[0], w, h), 1.0f, 32767.0f);
    return 1;
}

int qxP3RGB2YUV(GIMG<short>* planes[3])
{
    forEachSampleTriple(planes, [](short& r, short& g, short& b) {
        // The differences are taken before r, g and b are overwritten, as the same three
        // references also hold the results.
        const YDiff d = yDiff(r, g, b);
        r = truncShort(d.y);
        g = truncShort(d.bMinusY * 0.492f);
        b = truncShort(d.rMinusY * 0.877f);
    });
    return 1;
}

int qxP3YUV2RGB(GIMG<short>* planes[3])
{
    // rgbFromYuv takes its inputs by value, so the outputs can go to the very samples they were
    // computed from.
    forEachSampleTriple(planes, [](short& y, short& u, short& v) { rgbFromYuv<short>(y, u, v, 32767.0f, y, u, v); });
    return 1;
}

void sigmaRgbToYuv(const float in[3], float out[3])
{
    // Independent noise adds in squares, so the signs of the coefficients drop out. With a
    // deviation of 1 in each channel, Y gets sqrt(0.0894 + 0.3446 + 0.0130), about 0.669.
    auto norm = [](float a, float b, float c) { return std::sqrt(a * a + b * b + c * c); };
    const float r = in[0], g = in[1], b = in[2];
    out[0] = norm(0.299f * r, 0.587f * g, 0.114f * b);
    out[1] = norm(0.147f * r, 0.289f * g, 0.436f * b);
    out[2] = norm(0.615f * r, 0.515f * g, 0.1f * b);
}

void sigmaYuvToRgb(const float in[3], float out[3])
{
    // The fit works on variances, inverting the matrix of squared coefficients used in
    // sigmaRgbToYuv. The squares that (1, 1, 1) produces, about 0.447, 0.295 and 0.653, lead back
    // to about 1 for R.
    const float y2 = in[0] * in[0], u2 = in[1] * in[1], v2 = in[2] * in[2];
    // The negative coefficients can give a variance below 0 when the inputs do not come from an
    // RGB triple: (1, 0, 0) gives -2.4877 for R, which is taken as 0.
    auto root = [](float v) { return std::sqrt(std::max(0.0f, v)); };
    out[0] = root(-2.4877f * y2 + 0.0001f * u2 + 3.232f * v2);
    out[1] = root(3.5966f * y2 - 0.2018f * u2 - 0.8386f * v2);
    out[2] = root(-1.2974f * y2 + 5.3491f * u2 + 0.0011f * v2);
}
