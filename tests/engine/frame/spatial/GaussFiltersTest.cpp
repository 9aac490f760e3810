// Gaussian kernels and separable Gaussian filters of the frame library: the
// stated kernels and lengths, whole results equal to a brute-force two-pass
// reference (band rule included), thread-count independence, and results that
// never depend on what a work plane held.
#include "frame/spatial/gaussFilters.h"

#include "spatialTestPlanes.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace qxframe;
using namespace spatialtest;
using qxtest::AllocFillScope;

namespace {

// The weights come back as the integers computeGauss produced, not normalised. Their sum goes out
// through divisor, so a caller has to hand both to twoPassReference.
std::vector<double> nineTaps(float sigma, double& divisor)
{
    int k[9];
    divisor = computeGauss(k, 9, sigma);
    return std::vector<double>(k, k + 9);
}

// Float kernels carry no divisor: the callers take the weights as they stand and pass 1 where the
// integer kernels pass their sum.
std::vector<double> floatTaps(const float* k, int n) { return std::vector<double>(k, k + n); }

// ---- kernels ------------------------------------------------------------------

TEST(FrameGaussKernels, Kernel7PicksTheRowBySigma)
{
    // The row index has to be held within 0 to 19 at both ends. Small and negative sigmas land on
    // row 0, 2.44 and anything larger on row 19, and NaN, which fails every ordered comparison,
    // must still come out as row 0.
    const struct {
        float sigma;
        int row;
    } cases[] = {{1.0f, 4},  {1.05f, 5}, {0.5f, 0}, {0.6f, 0},    {0.3f, 0},   {-5.0f, 0},
                 {2.44f, 19}, {7.0f, 19}, {1e30f, 19}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    // The comparison is between addresses, not weights: the function has to return a pointer to
    // the table row itself, so an equal copy would fail.
    for (auto c : cases)
        EXPECT_EQ(gaussKernel7(c.sigma), gaussKernelTable7[c.row]) << c.sigma;
}

TEST(FrameGaussKernels, TablesHoldTheStatedRows)
{
    const float row0[7] = {0, 0.0003f, 0.1065f, 0.7866f, 0.1065f, 0.0003f, 0};
    // Four values are enough for this row, because the symmetry check below ties taps 4 to 6 to
    // taps 2 to 0.
    const float row4[4] = {0.0017f, 0.0375f, 0.2391f, 0.4433f};
    const float row19[7] = {0.0887f, 0.1369f, 0.1776f, 0.1937f, 0.1776f, 0.1369f, 0.0887f};
    for (int j = 0; j < 7; ++j) {
        EXPECT_EQ(gaussKernelTable7[0][j], row0[j]);
        EXPECT_EQ(gaussKernelTable7[19][j], row19[j]);
        if (j < 4) {
            EXPECT_EQ(gaussKernelTable7[4][j], row4[j]);
        }
    }
    for (int k = 0; k < 20; ++k) {
        double sum = 0;
        for (int j = 0; j < 7; ++j) {
            sum += gaussKernelTable7[k][j];
            EXPECT_EQ(gaussKernelTable7[k][j], gaussKernelTable7[k][6 - j]);
        }
        // The rows hold four-decimal weights, so they miss 1 slightly. Row 0 gives 2 * (0.0003 +
        // 0.1065) + 0.7866 = 1.0002, which sets the tolerance, and the extra 1e-7 covers float
        // representation.
        EXPECT_NEAR(sum, 1.0, 0.0002 + 1e-7) << "row " << k;
    }

    // By mode: sigma 1, 2.5, 4, 2, 5, each the sampled Gaussian over its sum.
    const double sigmas[5] = {1, 2.5, 4, 2, 5};
    for (int m = 0; m < 5; ++m) {
        double sum = 0;
        // The normalising sum runs over the same 17 samples as the table, so for the wide sigmas
        // the tail cut off beyond 8 is shared out among the taps that remain.
        for (int j = -8; j <= 8; ++j)
            sum += std::exp(-j * j / (2 * sigmas[m] * sigmas[m]));
        for (int j = -8; j <= 8; ++j) {
            const double want = std::exp(-j * j / (2 * sigmas[m] * sigmas[m])) / sum;
            // The outermost taps of mode 1 are an exception to the formula. exp(-32) / 2.5066 is
            // about 5e-15, while the table holds 1e-14, so the relative tolerance of the other
            // branch would reject it.
            if (m == 0 && std::abs(j) == 8)
                EXPECT_EQ(gaussKernelTable17[m][j + 8], 1e-14f);
            else
                EXPECT_NEAR(gaussKernelTable17[m][j + 8], want, want * 1e-6) << "mode " << m + 1 << " tap " << j;
        }
    }
    // For sigma 1 the sampled sum is practically sqrt(2 * pi) = 2.5066283, and the centre tap is
    // its reciprocal.
    EXPECT_FLOAT_EQ(gaussKernelTable17[0][8], 0.3989423f);
}

TEST(FrameGaussKernels, NineTapWeightsAndDivisors)
{
    // The weights are 512 * exp(-d * d / (2 * sigma * sigma)) cut down to an integer, not rounded:
    // at sigma 1, d = 1 gives 310.5 and is stored as 310, d = 3 gives 5.69 and is stored as 5.
    const struct {
        float sigma;
        int w[5]; // centre outwards
        int divisor;
    } cases[] = {{1.0f, {512, 310, 69, 5, 0}, 1280}, {0.5f, {512, 69, 0, 0, 0}, 650}, {2.0f, {512, 451, 310, 166, 69}, 2504}};
    for (const auto& c : cases) {
        int k[9];
        // The return value is the sum of the truncated weights. For sigma 1 that is 512 + 2 * (310
        // + 69 + 5) = 1280, so dividing by it keeps a constant input constant despite the
        // truncation.
        EXPECT_EQ(computeGauss(k, 9, c.sigma), c.divisor) << c.sigma;
        for (int d = 0; d <= 4; ++d) {
            EXPECT_EQ(k[4 + d], c.w[d]) << c.sigma << " tap " << d;
            EXPECT_EQ(k[4 - d], c.w[d]) << c.sigma << " tap " << -d;
        }
    }
    // An even length runs from -length/2 to length/2 - 1.
    int even[4];
    computeGauss(even, 4, 1.0f);
    // Index 0 is offset -2, which has no partner at +2, so an even kernel is lopsided and its
    // centre sits at index 2.
    EXPECT_EQ(even[0], 69);
    EXPECT_EQ(even[2], 512);
    EXPECT_EQ(even[3], 310);

    float f[5];
    computeGauss(f, 5, 1.0f);
    EXPECT_NEAR(f[0] + f[1] + f[2] + f[3] + f[4], 1.0f, 1e-6f);
    // The ratio separates this overload from the integer one: 512 / 310 = 1.6516 would miss
    // exp(0.5) = 1.6487 by far more than the tolerance.
    EXPECT_NEAR(f[2] / f[1], std::exp(0.5), 1e-5);
}

// The three-plane float blur of an impulse reaches exactly its kernel length.
TEST(FrameGaussKernels, FloatLengthFollowsSigma)
{
    const struct {
        float sigma;
        int length;
    } cases[] = {{0.5f, 5}, {1.0f, 5}, {1.5f, 7}, {2.0f, 9}, {5.0f, 17}, {6.0f, 17}};
    for (auto c : cases) {
        Yuv3Plane<float> src, dst;
        allocYuv3(src, 41, 41);
        allocYuv3(dst, 41, 41);
        setYuv3_32f(0.0f, src);
        // The destination is cleared as well, because the count below takes any nonzero pixel as
        // one the impulse reached.
        setYuv3_32f(0.0f, dst);
        // The impulse sits 20 pixels from every border, well beyond the 8 that the longest kernel
        // reaches, so border handling cannot shorten the count.
        src.row(1, 20)[20] = 1.0f;
        ASSERT_EQ(guassFilter(src, dst, c.sigma), 1);
        int reach = 0;
        for (int x = 0; x < 41; ++x)
            reach += dst.row(1, 20)[x] != 0.0f;
        EXPECT_EQ(reach, c.length) << c.sigma;
    }
}

TEST(FrameGaussKernels, SkipThresholdAndOnePlaneBandWidth)
{
    // A nonzero result is the half-length of the longest kernel that ran. Sigmas (1, 1) give 3
    // because the vertical kernel has 7 taps, and (1, 0.2) give 2 from the 5 horizontal taps
    // alone. A sigma of 0.4f still filters, 0.39f does not.
    const struct {
        float sx, sy;
        int result;
    } cases[] = {{1, 1, 3}, {1, 0.2f, 2}, {0.2f, 0.2f, 0}, {0.4f, 0.39f, 2}, {0.39f, 0.4f, 2}, {0.39f, 0.39f, 0},
                 {6, 6, 8}};
    for (auto c : cases) {
        auto p = randomPlane<float>(21, 19, 3, 0, 255);
        auto before = copyOf(p);
        EXPECT_EQ(guassFilter(p, c.sx, c.sy), c.result) << c.sx << "," << c.sy;
        // With both sigmas skipped, the plane must not even take the trip through 16 bits, which
        // would round its fractional values.
        if (c.result == 0) {
            EXPECT_EQ(qxtest::firstDifference(p, before), "");
        }
    }
    auto p = randomPlane<u8>(11, 11, 4, 0, 255);
    PlaneBuffer<u8> work;
    allocPlane(work, 11, 11);
    EXPECT_EQ(guass9Filter(p, work, 0.4f, 0.39f), 1);
    EXPECT_EQ(guass9Filter(p, work, 0.39f, 0.39f), 0);
}

// ---- 9-tap filters --------------------------------------------------------------

struct SigmaPair {
    // x is the horizontal sigma and y the vertical one.
    float x, y;
};
// Both passes, vertical only, horizontal only.
const SigmaPair kSigmaPairs[] = {{1.3f, 0.7f}, {0.3f, 1.0f}, {2.0f, 0.2f}};

// dst is the destination as it was before the call, so in-place callers pass the source twice. A
// sigma not above 0.4 leaves an empty tap list with divisor 1, which stands for a pass that does
// not run.
Grid reference9(const Grid& src, const Grid& dst, SigmaPair s, bool integer16)
{
    double dy = 1, dx = 1;
    const auto v = s.y > 0.4f ? nineTaps(s.y, dy) : std::vector<double>{};
    const auto h = s.x > 0.4f ? nineTaps(s.x, dx) : std::vector<double>{};
    return integer16 ? twoPassReference<s16>(src, dst, v, dy, h, dx) : twoPassReference<u8>(src, dst, v, dy, h, dx);
}

// TYPED_TEST needs a fixture template, which stays empty because the tests build their own planes.
// The plain TESTs below share its name but not the class.
template <class T>
class FrameGauss9 : public ::testing::Test {};
using IntTypes = ::testing::Types<u8, s16>;
TYPED_TEST_SUITE(FrameGauss9, IntTypes);

TYPED_TEST(FrameGauss9, WholePlaneEqualsTheTwoPassReference)
{
    using T = TypeParam;
    const bool is16 = sizeof(T) == 2;
    // The full range of the type is used so that a too narrow accumulator would show: at sigma 2 a
    // 16-bit sum can reach 32768 * 2504 = 82051072 in magnitude before the division.
    const double lo = is16 ? -32768 : 0, hi = is16 ? 32767 : 255;
    for (SigmaPair s : kSigmaPairs) {
        SCOPED_TRACE(testing::Message() << s.x << "," << s.y);
        auto src = randomPlane<T>(23, 17, 7, lo, hi);
        // The reference has to be taken before filtering, since the calls below overwrite their
        // input.
        const Grid want = reference9(gridOf(src), gridOf(src), s, is16);

        auto withWork = copyOf(src);
        PlaneBuffer<T> work;
        allocPlane(work, 25, 18); // larger than the plane, used at its own step
        fillRows(work, 0xA5);
        EXPECT_EQ(guass9Filter(withWork, work, s.x, s.y), 1);
        EXPECT_EQ(compare(gridOf(withWork), want), "");

        auto own = copyOf(src);
        EXPECT_EQ(guass9Filter(own, s.x, s.y), 1);
        EXPECT_EQ(compare(gridOf(own), want), "");
    }
}

TEST(FrameGauss9, FirstPlaneIntoADestination)
{
    for (SigmaPair s : kSigmaPairs) {
        auto src = randomYuv<u8>(19, 13, 9, 0, 255);
        auto dst = randomPlane<u8>(19, 13, 10, 0, 255);
        // Source and destination hold different noise, so a pixel the filter leaves alone can be
        // told from one copied out of the source.
        const Grid want = reference9(gridOf(src, 0), gridOf(dst), s, false);
        PlaneBuffer<u8> work;
        allocPlane(work, 19, 13);
        EXPECT_EQ(guass9Filter(src, dst, work, s.x, s.y), 1);
        EXPECT_EQ(compare(gridOf(dst), want), "") << s.x << "," << s.y;
    }
    // Nothing to filter: the first plane is still copied, and the result is 0.
    auto src = randomYuv<u8>(7, 5, 11, 0, 255);
    auto dst = randomPlane<u8>(7, 5, 12, 0, 255);
    PlaneBuffer<u8> work;
    allocPlane(work, 7, 5);
    EXPECT_EQ(guass9Filter(src, dst, work, 0.3f, 0.3f), 0);
    EXPECT_EQ(compare(gridOf(dst), gridOf(src, 0)), "");
}

TEST(FrameGauss9, ThreePlanesWithTheirOwnSigmas)
{
    // The planes repeat the three sigma pairs above: plane 0 runs both passes, plane 1 the
    // vertical one, plane 2 the horizontal one. Mixing up the sigmas of two planes would therefore
    // change the results.
    const float sx[3] = {1.3f, 0.3f, 2.0f}, sy[3] = {0.7f, 1.0f, 0.2f};
    auto yuv8 = randomYuv<u8>(21, 15, 13, 0, 255);
    auto yuv16 = randomYuv<s16>(21, 15, 14, -32768, 32767);
    std::vector<Grid> want8, want16;
    for (int k = 0; k < 3; ++k) {
        want8.push_back(reference9(gridOf(yuv8, k), gridOf(yuv8, k), {sx[k], sy[k]}, false));
        want16.push_back(reference9(gridOf(yuv16, k), gridOf(yuv16, k), {sx[k], sy[k]}, true));
    }
    PlaneBuffer<u8> work8;
    allocPlane(work8, 21, 15);
    EXPECT_EQ(guass9FilterYuv3_8u(yuv8, sx, sy, work8), 1);
    // The same size, seed and range as yuv16 give identical content, so both 16-bit overloads can
    // be held against want16.
    auto own16 = randomYuv<s16>(21, 15, 14, -32768, 32767);
    EXPECT_EQ(guass9FilterYuv3_16s(own16, sx, sy), 1);
    PlaneBuffer<s16> work16;
    allocPlane(work16, 21, 15);
    EXPECT_EQ(guass9FilterYuv3_16s(yuv16, sx, sy, work16), 1);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(compare(gridOf(yuv8, k), want8[k]), "") << k;
        EXPECT_EQ(compare(gridOf(yuv16, k), want16[k]), "") << k;
        EXPECT_EQ(compare(gridOf(own16, k), want16[k]), "") << k;
    }

    // All six sigmas skip: the 8-bit form goes through the work plane and
    // returns 1, the 16-bit ones return 0; no plane changes.
    const float off[3] = {0.3f, 0.4f * 0.9f, -1.0f};
    auto y8 = randomYuv<u8>(9, 7, 15, 0, 255);
    auto y16 = randomYuv<s16>(9, 7, 16, -300, 300);
    const Grid k8 = gridOf(y8, 2), k16 = gridOf(y16, 2);
    EXPECT_EQ(guass9FilterYuv3_8u(y8, off, off, work8), 1);
    EXPECT_EQ(guass9FilterYuv3_16s(y16, off, off, work16), 0);
    EXPECT_EQ(guass9FilterYuv3_16s(y16, off, off), 0);
    EXPECT_EQ(compare(gridOf(y8, 2), k8), "");
    EXPECT_EQ(compare(gridOf(y16, 2), k16), "");
}

TEST(FrameGauss9, SkippedSigmasTouchNothingAndConstantsStayConstant)
{
    auto p = randomPlane<u8>(13, 11, 17, 0, 255);
    auto w = randomPlane<u8>(13, 11, 18, 0, 255);
    const Grid p0 = gridOf(p), w0 = gridOf(w);
    EXPECT_EQ(guass9Filter(p, w, 0.3f, 0.3f), 0);
    EXPECT_EQ(compare(gridOf(p), p0), "");
    EXPECT_EQ(compare(gridOf(w), w0), "");

    // Constants survive exactly because the divisor equals the sum of the weights: 201 * 1280 /
    // 1280 is 201 again. The negative plane checks that the division adds no bias below zero.
    auto c8 = constantPlane<u8>(15, 12, 201);
    auto c16 = constantPlane<s16>(15, 12, -12345);
    EXPECT_EQ(guass9Filter(c8, 2.0f, 1.0f), 1);
    EXPECT_EQ(guass9Filter(c16, 0.5f, 2.0f), 1);
    EXPECT_EQ(compare(gridOf(c8), Grid(15, 12, 201)), "");
    EXPECT_EQ(compare(gridOf(c16), Grid(15, 12, -12345)), "");
}

// ---- float filters --------------------------------------------------------------

TEST(FrameGaussFloat, ThreePlanesEqualTheReferenceAtAnyThreadCount)
{
    const float sigma = 1.6f;
    auto src = randomYuv<float>(29, 23, 19, 0, 255);
    float k[7];
    computeGauss(k, 7, sigma);
    const auto taps = floatTaps(k, 7);

    std::vector<Yuv3Plane<float>> results;
    const int threads = omp_get_max_threads();
    // The four runs cross one and sixteen threads with the overload that allocates its work plane
    // and the one that is given it. The first run is the yardstick for the others.
    for (int t : {1, 16})
        for (bool own : {true, false}) {
            omp_set_num_threads(t);
            Yuv3Plane<float> dst;
            allocYuv3(dst, 29, 23);
            // The -1 lies outside the source range and matches the start value of the reference
            // below, so border pixels are compared along with the interior.
            setYuv3_32f(-1.0f, dst);
            if (own) {
                // Four bytes of 0x7F read as a float are about 3.4e38, so a single stale work
                // pixel entering a sum would swamp the result.
                AllocFillScope fill(0x7F);
                EXPECT_EQ(guassFilter(src, dst, sigma), 1);
            } else {
                PlaneBuffer<float> work;
                allocPlane(work, 30, 23);
                fillRows(work, 0x7F);
                EXPECT_EQ(guassFilter(src, dst, work, sigma), 1);
            }
            results.push_back(std::move(dst));
        }
    // The thread count is global OpenMP state and has to be put back for the tests that run
    // afterwards.
    omp_set_num_threads(threads);
    // Runs are compared exactly with one another, while the reference below, which works in
    // double, gets a tolerance of 1e-3.
    for (size_t i = 1; i < results.size(); ++i)
        EXPECT_EQ(qxtest::firstDifference(results[i], results[0]), "") << i;
    for (int p = 0; p < 3; ++p) {
        const Grid want = twoPassReference<float>(gridOf(src, p), Grid(29, 23, -1.0), taps, 1, taps, 1);
        EXPECT_EQ(compare(gridOf(results[0], p), want, 1e-3), "") << p;
    }
    Yuv3Plane<float> dst;
    allocYuv3(dst, 29, 23);
    EXPECT_EQ(guassFilter(src, dst, 0.4f * 0.99f), 0);
}

TEST(FrameGaussFloat, OnePlaneThroughSixteenBits)
{
    // Values beyond 16 bits saturate on the way in; halves round to even.
    auto p = randomPlane<float>(21, 17, 21, -40000, 40000);
    // The two halves round to even, so 2.5 becomes 2 and -3.5 becomes -4. The second sits in the
    // corner, where no full kernel fits, so it comes back as the rounded value.
    p.row(5)[5] = 2.5f;
    p.row(0)[0] = -3.5f;
    // The reference starts from the converted plane for source and destination alike, because the
    // border pixels also return in their 16-bit form, not as the original floats.
    Grid in = gridOf(p);
    for (double& v : in.v)
        v = store<s16>(v);
    double dy, dx;
    // At the same sigma the vertical kernel has 7 taps and the horizontal one 5, and the larger
    // half-length is the 3 returned below.
    int ky[7], kx[5];
    dy = computeGauss(ky, 7, 1.0f);
    dx = computeGauss(kx, 5, 1.0f);
    const Grid want = twoPassReference<s16>(in, in, std::vector<double>(ky, ky + 7), dy, std::vector<double>(kx, kx + 5), dx);
    EXPECT_EQ(guassFilter(p, 1.0f, 1.0f), 3);
    EXPECT_EQ(compare(gridOf(p), want), "");
}

TEST(FrameGaussFloat, Blur7UsesTheTableRows)
{
    // The last pair skips both passes: the plane stays as it is, yet the call still returns 1,
    // unlike guassFilter, which returns 0 there.
    const SigmaPair cases[] = {{1.0f, 2.0f}, {0.3f, 1.5f}, {0.7f, 0.2f}, {0.2f, 0.3f}};
    for (SigmaPair s : cases) {
        auto p = randomPlane<float>(19, 15, 23, -1, 1);
        const auto v = s.y > 0.4f ? floatTaps(gaussKernel7(s.y), 7) : std::vector<double>{};
        const auto h = s.x > 0.4f ? floatTaps(gaussKernel7(s.x), 7) : std::vector<double>{};
        const Grid want = twoPassReference<float>(gridOf(p), gridOf(p), v, 1, h, 1);
        AllocFillScope fill(0x41);
        EXPECT_EQ(gaussBlur7_32f(p, s.x, s.y), 1);
        EXPECT_EQ(compare(gridOf(p), want, 1e-5), "") << s.x << "," << s.y;
    }
    // A constant comes back times the sums of the two rows used.
    auto c = constantPlane<float>(13, 13, 100.0f);
    gaussBlur7_32f(c, 1.0f, 2.0f);
    // The table rows are applied without a divisor, so their rounding error stays in the result:
    // row 4, used for sigma 1, sums to 0.9999 and alone turns 100 into 99.99.
    double sy = 0, sx = 0;
    for (int j = 0; j < 7; ++j) {
        sy += gaussKernel7(2.0f)[j];
        sx += gaussKernel7(1.0f)[j];
    }
    EXPECT_NEAR(c.row(6)[6], 100.0 * sx * sy, 1e-4);
}

TEST(FrameGaussFloat, Blur17WritesOnlyTheInteriorByMode)
{
    auto src = randomPlane<float>(37, 35, 25, 0, 1);
    PlaneBuffer<float> work;
    allocPlane(work, 37, 35);
    // Modes 0 and 6 lie just outside the valid range and must leave the destination untouched.
    // Modes 1 to 5 select table row mode - 1.
    for (int mode = 0; mode <= 6; ++mode) {
        auto dst = constantPlane<float>(37, 35, -7.0f);
        gaussBlur17_32f(src, dst, mode, work);
        if (mode < 1 || mode > 5) {
            EXPECT_EQ(compare(gridOf(dst), Grid(37, 35, -7.0)), "") << mode;
            continue;
        }
        const auto taps = floatTaps(gaussKernelTable17[mode - 1], 17);
        Grid want = twoPassReference<float>(gridOf(src), Grid(37, 35, -7.0), taps, 1, taps, 1);
        // The kernel reaches 8 rows either way, so rows 0 to 7 and 27 to 34 (35 - 8 = 27) must
        // keep -7, whatever the reference's horizontal pass put there.
        for (int y = 0; y < 35; ++y)
            for (int x = 0; x < 37; ++x)
                if (y < 8 || y >= 27)
                    want(x, y) = -7.0;
        EXPECT_EQ(compare(gridOf(dst), want, 1e-5), "") << mode;
    }
    auto flat = constantPlane<float>(20, 20, 3.0f);
    auto out = constantPlane<float>(20, 20, 0.0f);
    gaussBlur17_32f(flat, out, 5, work);
    // In a 20 x 20 plane the interior is only 8 to 11 in each direction, and the pixel read here
    // lies within it.
    EXPECT_NEAR(out.row(9)[10], 3.0f, 3e-6f);
}

// ---- work planes, failures, sizes -----------------------------------------------

TEST(FrameGaussBands, ResultsNeverDependOnWhatWorkPlanesHeld)
{
    // The order matters: the pass with 0x00 stores the results that the pass with 0xA5 is compared
    // with.
    for (int fill : {0x00, 0xA5}) {
        SCOPED_TRACE(fill);
        AllocFillScope scope(fill);
        auto a = randomPlane<s16>(17, 13, 27, -900, 900);
        auto b = randomPlane<float>(17, 13, 28, 0, 255);
        auto c = randomPlane<float>(17, 13, 29, 0, 255);
        guass9Filter(a, 1.0f, 1.0f);
        guassFilter(b, 1.0f, 2.0f);
        gaussBlur7_32f(c, 1.2f, 1.2f);
        // Static storage carries the grids from one iteration to the next. The inputs are rebuilt
        // from the same seeds each time, so the fill byte is the one thing that differs.
        static Grid firstA(0, 0), firstB(0, 0), firstC(0, 0);
        if (fill == 0) {
            firstA = gridOf(a), firstB = gridOf(b), firstC = gridOf(c);
        } else {
            EXPECT_EQ(compare(gridOf(a), firstA), "");
            EXPECT_EQ(compare(gridOf(b), firstB), "");
            EXPECT_EQ(compare(gridOf(c), firstC), "");
        }
    }
}

TEST(FrameGaussErrors, FailedAllocationsThrowAndLeaveThePlane)
{
    const float sx[3] = {1, 1, 1}, sy[3] = {1, 1, 1};
    // Calls on a 15 x 11 plane p (float f, three-plane y) and the number of
    // allocations that succeed before one fails.
    struct Case {
        const char* name;
        int okBefore;
        std::function<void(PlaneBuffer<s16>&, PlaneBuffer<float>&, Yuv3Plane<s16>&)> call;
    };
    // The one-plane guassFilter appears twice because it allocates twice. Failing the second
    // allocation checks that nothing is written back to the plane before both have succeeded.
    const Case cases[] = {
        {"guass9Filter", 0, [](auto& p, auto&, auto&) { guass9Filter(p, 1.0f, 1.0f); }},
        {"guass9FilterYuv3_16s", 0, [&](auto&, auto&, auto& y) { guass9FilterYuv3_16s(y, sx, sy); }},
        {"guassFilter first", 0, [](auto&, auto& f, auto&) { guassFilter(f, 1.0f, 1.0f); }},
        {"guassFilter second", 1, [](auto&, auto& f, auto&) { guassFilter(f, 1.0f, 1.0f); }},
        {"gaussBlur7_32f", 0, [](auto&, auto& f, auto&) { gaussBlur7_32f(f, 1.0f, 1.0f); }},
    };
    for (const auto& c : cases) {
        auto p = randomPlane<s16>(15, 11, 31, -500, 500);
        auto f = randomPlane<float>(15, 11, 32, 0, 255);
        auto y = randomYuv<s16>(15, 11, 33, -500, 500);
        // Planes and snapshots are made before the failure scope opens, so the failure can hit
        // nothing but the tested call.
        const Grid p0 = gridOf(p), f0 = gridOf(f), y0 = gridOf(y, 0);
        {
            // The inner block ends the scope before the comparisons, which then run with normal
            // allocation.
            qxtest::AllocFailureScope failing(c.okBefore);
            EXPECT_THROW(c.call(p, f, y), MemoryException) << c.name;
        }
        EXPECT_EQ(compare(gridOf(p), p0), "") << c.name;
        EXPECT_EQ(compare(gridOf(f), f0), "") << c.name;
        EXPECT_EQ(compare(gridOf(y, 0), y0), "") << c.name;
    }
    Yuv3Plane<float> src, dst;
    allocYuv3(src, 9, 9);
    allocYuv3(dst, 9, 9);
    setYuv3_32f(1.0f, dst);
    qxtest::AllocFailureScope failing(0);
    EXPECT_THROW(guassFilter(src, dst, 1.0f), MemoryException);
    EXPECT_EQ(dst.row(2, 4)[4], 1.0f);
}

TEST(FrameGaussErrors, SmallWorkPlanesAndDestinationsAreRefused)
{
    auto p = randomPlane<u8>(15, 11, 35, 0, 255);
    // One row short is enough to be refused. The float work plane further down is one column short
    // instead, so both dimensions are covered.
    auto small = randomPlane<u8>(15, 10, 36, 0, 255);
    const Grid p0 = gridOf(p), s0 = gridOf(small);
    EXPECT_EQ(guass9Filter(p, small, 1.0f, 1.0f), 0);
    auto yuv = randomYuv<u8>(15, 11, 37, 0, 255);
    const float s[3] = {1, 1, 1};
    EXPECT_EQ(guass9FilterYuv3_8u(yuv, s, s, small), 0);
    PlaneBuffer<u8> full;
    allocPlane(full, 15, 11);
    // Here the destination is the small plane, and in the next call the work plane is.
    EXPECT_EQ(guass9Filter(yuv, small, full, 1.0f, 1.0f), 0);
    EXPECT_EQ(guass9Filter(yuv, full, small, 1.0f, 1.0f), 0);
    EXPECT_EQ(compare(gridOf(p), p0), "");
    EXPECT_EQ(compare(gridOf(small), s0), "");

    auto f = randomYuv<float>(20, 20, 38, 0, 1);
    Yuv3Plane<float> smallDst;
    allocYuv3(smallDst, 20, 19);
    setYuv3_32f(5.0f, smallDst);
    PlaneBuffer<float> smallWork, fine;
    allocPlane(smallWork, 19, 20);
    allocPlane(fine, 20, 20);
    EXPECT_EQ(guassFilter(f, smallDst, 1.0f), 0);
    EXPECT_EQ(guassFilter(f, smallDst, fine, 1.0f), 0);
    EXPECT_EQ(smallDst.row(0, 10)[10], 5.0f);
    Yuv3Plane<float> dst;
    allocYuv3(dst, 20, 20);
    EXPECT_EQ(guassFilter(f, dst, smallWork, 1.0f), 0);
    auto fp = randomPlane<float>(20, 20, 39, 0, 1);
    auto out = constantPlane<float>(20, 20, 2.0f);
    // Mode 1 is valid and a 20 x 20 plane has an interior, so the untouched output can be put down
    // to the narrow work plane.
    gaussBlur17_32f(fp, out, 1, smallWork);
    EXPECT_EQ(compare(gridOf(out), Grid(20, 20, 2.0)), "");
}

// Planes narrower or lower than a kernel have no interior: nothing is read
// or written outside them (the sanitizer build checks), and in-place results
// keep the values each pass could not change.
TEST(FrameGaussErrors, PlanesSmallerThanTheKernel)
{
    // The sizes differ in which pass finds room for nine taps: none at 1x1 and 3x2, only the
    // vertical at 2x9 (row 4 alone), only the horizontal at 12x3 (columns 4 to 7).
    for (Size s : {Size(1, 1), Size(3, 2), Size(2, 9), Size(12, 3)}) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
        auto p = randomPlane<u8>(s.width, s.height, 41, 0, 255);
        const Grid want = reference9(gridOf(p), gridOf(p), {1.0f, 1.0f}, false);
        EXPECT_EQ(guass9Filter(p, 1.0f, 1.0f), 1);
        EXPECT_EQ(compare(gridOf(p), want), "");

        auto f = randomPlane<float>(s.width, s.height, 42, 0, 255);
        // The results of the float calls are not compared. They run so that an access outside
        // these tiny planes is caught.
        guassFilter(f, 2.0f, 2.0f);
        gaussBlur7_32f(f, 2.0f, 2.0f);
        PlaneBuffer<float> w, d;
        allocPlane(w, s.width, s.height);
        allocPlane(d, s.width, s.height);
        gaussBlur17_32f(f, d, 2, w);
        auto y = randomYuv<float>(s.width, s.height, 43, 0, 1);
        Yuv3Plane<float> yd;
        allocYuv3(yd, s.width, s.height);
        // The 1 says that the sigma was not skipped, not that any pixel was filtered: it is
        // expected even for the 1x1 plane.
        EXPECT_EQ(guassFilter(y, yd, 3.0f), 1);
    }
}

} // namespace
