/*
 * Checks the 9 x 9 kernel bank by direct Fourier sums, then runs the denoiser that uses it on
 * small synthetic images. The first tests read the kernel table alone and measure direction,
 * bandwidth and how well the even kernels add up to the identity. The others pass three float
 * planes, which are changed in place, to tdwltDn for the detail or to proc for the full result.
 * Their return codes differ: tdwltDn gives 1 when it filtered and 0 when it passed the planes
 * through, while proc gives 0 on success.
 */
#include "filters/WLTDenoise.h"

#include "planes.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qxtest;

namespace {

// Response of the complex pair (even + i odd) of entry i at frequency (fx, fy)
// in cycles per pixel, x to the right and y downwards.
double pairResponse(int i, double fx, double fy)
{
    // Taps are measured from the centre, index 4. Negating the frequency keeps the even sum and
    // flips the odd one, so the two add up on one side of the axis and cancel on the other.
    double e = 0, o = 0;
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 9; ++c) {
            const double ph = 2 * M_PI * (fx * (c - 4) + fy * (r - 4));
            e += quadKernels9x9[i][0][r * 9 + c] * std::cos(ph);
            o += quadKernels9x9[i][1][r * 9 + c] * std::sin(ph);
        }
    return e + o;
}

double evenResponse(int i, double fx, double fy)
{
    double e = 0;
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 9; ++c)
            e += quadKernels9x9[i][0][r * 9 + c] * std::cos(2 * M_PI * (fx * (c - 4) + fy * (r - 4)));
    return e;
}

// Each entry is a quadrature filter along its axis at 22.5 i degrees
// (anticlockwise on the screen), with the published radial and angular shape.
TEST(QuadratureBank, OrientationAndQuadratureResponse)
{
    for (int i = 0; i < 8; ++i) {
        const double axis = 22.5 * i * M_PI / 180;
        // Here off is in radians. The minus on the sine turns an anticlockwise screen angle into
        // the downward y of the kernel rows: entry 4, at 90 degrees, is probed at fy = -f.
        auto along = [&](double f, double off = 0) {
            return pairResponse(i, f * std::cos(axis + off), -f * std::sin(axis + off));
        };
        double best = -1;
        int bestDeg = 0;
        // Whole-degree steps cannot hit an axis such as 22.5 exactly, which the tolerance of 1
        // degree below allows for.
        for (int d = 0; d < 360; ++d) {
            const double a = d * M_PI / 180;
            const double v = pairResponse(i, 0.375 * std::cos(a), -0.375 * std::sin(a));
            if (v > best)
                best = v, bestDeg = d;
        }
        EXPECT_NEAR(bestDeg, 22.5 * i, 1.0) << i;
        EXPECT_NEAR(best, 1.41, 0.03) << i;
        EXPECT_NEAR(along(0.1), 0.67, 0.03) << i;
        EXPECT_NEAR(along(0.15), 1.0, 0.05) << i;
        for (double f = 0.175; f <= 0.425; f += 0.025) {
            EXPECT_GT(along(f), 1.07 - 0.02) << i << " f " << f;
            EXPECT_LT(along(f), 1.41 + 0.02) << i << " f " << f;
        }
        // Near 0 both sides answer with the even sum, up to 0.175.
        for (double f = 0.05; f <= 0.45; f += 0.025)
            EXPECT_LT(std::fabs(along(-f)), 0.1) << i << " f " << f;
        // Each side is probed at 15 and then at 30 degrees. The shares are relative to the peak
        // just measured, so a small gain error does not count as a wrong angular shape.
        for (double off : {15.0, -15.0}) {
            EXPECT_NEAR(along(0.375, off * M_PI / 180) / best, 0.58, 0.03) << i;
            EXPECT_NEAR(along(0.375, 2 * off * M_PI / 180) / best, 0.07, 0.03) << i;
        }
        for (double off = 45; off <= 90; off += 5)
            for (double sign : {1.0, -1.0})
                EXPECT_LT(std::fabs(along(0.375, sign * off * M_PI / 180)) / best, 0.045) << i << " " << off;
    }
}

// The eight even kernels sum to nearly the identity over the detail band.
TEST(QuadratureBank, EvenKernelsSumToNearIdentity)
{
    // Cosine sums are equal at opposite frequencies, so the half turn of angles below covers all
    // directions.
    auto summed = [](double f, double a) {
        double s = 0;
        for (int i = 0; i < 8; ++i)
            s += evenResponse(i, f * std::cos(a), f * std::sin(a));
        return s;
    };
    // At frequency 0 each cosine is 1, so this is the plain sum of all even taps.
    EXPECT_NEAR(summed(0, 0), 0.957, 1e-3);
    // The small margin lets the 0.4 step in despite the rounding built up by repeated adding.
    for (double f = 0.025; f <= 0.4 + 1e-9; f += 0.025)
        for (int d = 0; d < 180; d += 5) {
            const double s = summed(f, d * M_PI / 180);
            EXPECT_GT(s, f <= 0.25 ? 0.92 : 0.88) << f << " " << d;
            EXPECT_LT(s, f <= 0.25 ? 1.07 : 1.11) << f << " " << d;
        }
}

// Here p owns the planes and ptr is the raw array the denoiser takes. As the planes are
// overwritten, each run needs its own Rgb.
struct Rgb {
    std::unique_ptr<GIMG<float>> p[3];
    GIMG<float>* ptr[3];
    explicit Rgb(const Image* img)
    {
        for (int k = 0; k < 3; ++k) {
            p[k] = toPlane(img[k]);
            ptr[k] = p[k].get();
        }
    }
};

TEST(WLTDenoise, SmallPlanesPassAndTheFrameGoesToZero)
{
    WLTDenoise f;
    const float strength[2] = {0.05f, 0.05f};
    // One side of 24 is enough to skip filtering, whichever side it is; the 25 x 25 case further
    // down is filtered.
    for (auto [w, h] : {std::pair{24, 100}, std::pair{100, 24}}) {
        Image img[3] = {checker(w, h, 3, 0, 1), ramp(w, h, 0, 1), flat(w, h, 0.5f)};
        Rgb p(img);
        EXPECT_EQ(f.tdwltDn(p.ptr, strength), 0);
        EXPECT_EQ(compareImages(fromPlane(*p.p[0]), img[0], 0, 0, 0, "wlt_small"), "");
        // proc gives back base plus detail: the input, within the precision
        // of the colour conversion and its four-digit inverse.
        Rgb q(img);
        EXPECT_EQ(f.proc(q.ptr, strength), 0);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(compareImages(fromPlane(*q.p[k]), img[k], 1e-4, 0, 1e-4, "wlt_small_proc"), "");
    }
    Image img[3] = {checker(25, 25, 3, 0, 1), checker(25, 25, 4, 0, 1), checker(25, 25, 5, 0, 1)};
    Rgb p(img);
    EXPECT_EQ(f.tdwltDn(p.ptr, strength), 1);
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 25; ++i) {
            EXPECT_EQ(p.p[k]->at(i, 0), 0.0f);
            EXPECT_EQ(p.p[k]->at(24, i), 0.0f);
        }
    // A single plane one column wider than the others makes proc return 2.
    Image odd[3] = {flat(30, 30, 0), flat(31, 30, 0), flat(30, 30, 0)};
    Rgb bad(odd);
    EXPECT_EQ(f.proc(bad.ptr, strength), 2);
}

// Strength 0 returns the detail through the bank; huge strengths give every
// response the floor gain of a tenth.
TEST(WLTDenoise, StrengthZeroAndTheFloorGain)
{
    const int w = 64, h = 64;
    Image wave(w, h, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            wave.at(x, y) = 0.1f * std::sin(2 * M_PI * (0.2 * x + 0.1 * y));
    Image img[3] = {wave, wave, wave};
    WLTDenoise f;
    Rgb zero(img), huge(img);
    const float none[2] = {0.0f, 0.0f}, lots[2] = {1e6f, 1e6f};
    ASSERT_EQ(f.tdwltDn(zero.ptr, none), 1);
    ASSERT_EQ(f.tdwltDn(huge.ptr, lots), 1);
    const Image z = fromPlane(*zero.p[0]), hz = fromPlane(*huge.p[0]);
    EXPECT_LT(rmse(z, wave, 14), 0.02);
    // The floor is compared with a tenth of the strength-0 output, not of the wave, so the bank's
    // own deviation drops out and the limit can be far tighter.
    Image tenth = z;
    for (float& v : tenth.data)
        v *= 0.1f;
    EXPECT_LT(rmse(hz, tenth, 14), 1e-4);
}

TEST(WLTDenoise, LowersNoiseAndKeepsTheEdge)
{
    const int w = 96, h = 72;
    Image clean[3] = {stepEdge(w, h, 0.3f, 0.7f), stepEdge(w, h, 0.25f, 0.6f), stepEdge(w, h, 0.35f, 0.75f)};
    Image noisy[3] = {clean[0], clean[1], clean[2]};
    for (int k = 0; k < 3; ++k)
        addNoise(noisy[k], 0.03f, 90 + k);
    Rgb p(noisy);
    WLTDenoise f;
    const float strength[2] = {0.06f, 0.06f};
    ASSERT_EQ(f.proc(p.ptr, strength), 0);
    for (int k = 0; k < 3; ++k) {
        const Image out = fromPlane(*p.p[k]);
        // The region stays 8 pixels away from the border and from the middle of the image, so it
        // measures noise and not the step.
        EXPECT_LT(stddev(out, 8, 8, w / 2 - 8, h - 8), 0.6 * stddev(noisy[k], 8, 8, w / 2 - 8, h - 8)) << k;
        // Narrow strips close to either side of the step: blurring would pull their means towards
        // each other, by more than 0.03 if the edge were lost.
        EXPECT_NEAR(mean(out, w / 2 - 3, 8, w / 2 - 1, h - 8), mean(clean[k], w / 2 - 3, 8, w / 2 - 1, h - 8), 0.03);
        EXPECT_NEAR(mean(out, w / 2 + 1, 8, w / 2 + 3, h - 8), mean(clean[k], w / 2 + 1, 8, w / 2 + 3, h - 8), 0.03);
        EXPECT_GT(psnr(out, clean[k], 1.0), psnr(noisy[k], clean[k], 1.0) + 2.0) << k;
    }
}

} // namespace
