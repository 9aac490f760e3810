#include "filters/QuadKernelBank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct Bank {
    const char* name;
    const QuadratureTable& table;
    std::vector<double> evenSums;
    double energy;
    double energyTolerance;
    std::vector<double> radialEven, radialOdd; // pair 0 at 0, 0.2, .., 1.0 pi
    std::vector<double> angular;               // pair 0 at 0.5 pi, 0, 15, 30, 45 degrees off
    double opposite;                           // bound of every pair's opposite side
    double offAxisDeg, offAxisShare;           // bound of its response that far off the axis
};

const std::vector<Bank>& banks()
{
    static const std::vector<Bank> b = {
        {"7x7", quadratureTable7, {0.2399, 0.2756, 0.2386, 0.2753}, 0.285, 0.005,
         {0.24, 0.42, 0.66, 0.67, 0.59, 0.57}, {0, 0.54, 0.58, 0.68, 0.70, 0}, {1.29, 1.13, 0.71, 0.26}, 0.2, 45, 0.3},
        // The 9 x 9 energies are the wavelet denoiser's sums of squares,
        // 0.0389 .. 0.0407.
        {"9x9", quadratureTable9, {0.0732, 0.1151, 0.1748, 0.1152, 0.0738, 0.1152, 0.1748, 0.1152}, 0.1994, 0.0024,
         {0.07, 0.34, 0.54, 0.63, 0.64, 0.50}, {0, 0.33, 0.57, 0.58, 0.74, 0}, {1.13, 0.76, 0.13, 0.11}, 0.12, 30, 0.15},
    };
    return b;
}

// Value of a kernel at offset (x, y) from its centre, x to the right, y up.
double at(const QuadratureTable& t, const float* k, int x, int y)
{
    const int r = t.side() / 2;
    return k[(r - y) * t.side() + x + r];
}

// The brute-force transforms, at (u, v) radians per pixel in the same axes.
double evenResponse(const QuadratureTable& t, const float* k, double u, double v)
{
    const int r = t.side() / 2;
    double s = 0;
    for (int y = -r; y <= r; ++y)
        for (int x = -r; x <= r; ++x)
            s += at(t, k, x, y) * std::cos(u * x + v * y);
    return s;
}
double oddResponse(const QuadratureTable& t, const float* k, double u, double v)
{
    const int r = t.side() / 2;
    double s = 0;
    for (int y = -r; y <= r; ++y)
        for (int x = -r; x <= r; ++x)
            s += at(t, k, x, y) * std::sin(u * x + v * y);
    return s;
}

// |even| + |odd| of pair k at radius rad, deg degrees from +x.
double amplitude(const QuadratureTable& t, int k, double rad, double deg)
{
    const double a = deg * M_PI / 180, u = rad * std::cos(a), v = rad * std::sin(a);
    return std::fabs(evenResponse(t, t.even(k), u, v)) + std::fabs(oddResponse(t, t.odd(k), u, v));
}

class QuadratureTables : public ::testing::TestWithParam<int> {
protected:
    const Bank& bank() const { return banks()[GetParam()]; }
};

TEST_P(QuadratureTables, ExactSymmetries)
{
    const QuadratureTable& t = bank().table;
    const int r = t.side() / 2, n = t.pairs();
    for (int k = 0; k < n; ++k)
        for (int y = -r; y <= r; ++y)
            for (int x = -r; x <= r; ++x) {
                EXPECT_EQ(at(t, t.even(k), x, y), at(t, t.even(k), -x, -y)) << k;
                EXPECT_EQ(at(t, t.odd(k), x, y), -at(t, t.odd(k), -x, -y)) << k;
            }
    for (int y = -r; y <= r; ++y)
        for (int x = -r; x <= r; ++x) {
            for (int k : {0, n / 2}) {
                EXPECT_EQ(at(t, t.even(k), x, y), at(t, t.even(k), -x, y)) << k;
                EXPECT_EQ(at(t, t.even(k), x, y), at(t, t.even(k), x, -y)) << k;
            }
            // Pair 0's odd kernel is symmetric about the x axis, pair n/2's
            // about the y axis; each is 0 across its axis.
            EXPECT_EQ(at(t, t.odd(0), x, y), at(t, t.odd(0), x, -y));
            EXPECT_EQ(at(t, t.odd(n / 2), x, y), at(t, t.odd(n / 2), -x, y));
            EXPECT_EQ(at(t, t.odd(0), 0, y), 0.0);
            EXPECT_EQ(at(t, t.odd(n / 2), x, 0), 0.0);
            // Turned by 90 degrees towards the top.
            EXPECT_EQ(at(t, t.odd(n / 2), x, y), at(t, t.odd(0), y, -x));
        }
    // The odd kernels' main lobes: pair 0 positive right of the centre, pair
    // n/2 above it.
    EXPECT_GT(at(t, t.odd(0), 1, 0), 0.0);
    EXPECT_GT(at(t, t.odd(n / 2), 0, 1), 0.0);
}

TEST_P(QuadratureTables, TurnedAndMirroredPairsAgree)
{
    const QuadratureTable& t = bank().table;
    const int r = t.side() / 2, n = t.pairs();
    double turned = 0, mirrored = 0;
    for (int k = 0; k < n; ++k)
        for (int odd = 0; odd < 2; ++odd) {
            const float* a = odd ? t.odd(k) : t.even(k);
            const float* b = odd ? t.odd((k + n / 2) % n) : t.even((k + n / 2) % n);
            const float* m = k == 0 ? a : (odd ? t.odd(n - k) : t.even(n - k));
            // Pair k + n/2 of pair n/2 and above is pair k - n/2 turned on,
            // the negated odd kernel past a half turn.
            const double sign = (odd && k >= n / 2) ? -1.0 : 1.0;
            for (int y = -r; y <= r; ++y)
                for (int x = -r; x <= r; ++x) {
                    turned = std::max(turned, std::fabs(at(t, b, x, y) - sign * at(t, a, y, -x)));
                    if (k > 0)
                        mirrored = std::max(mirrored, std::fabs(at(t, m, x, y) - at(t, a, -x, y)));
                }
        }
    EXPECT_LE(turned, 3e-4);
    EXPECT_LE(mirrored, 3e-4);
}

TEST_P(QuadratureTables, SumsAndEnergies)
{
    const QuadratureTable& t = bank().table;
    const int taps = t.side() * t.side();
    for (int k = 0; k < t.pairs(); ++k) {
        double even = 0, odd = 0, ee = 0, oo = 0;
        for (int i = 0; i < taps; ++i) {
            even += t.even(k)[i];
            odd += t.odd(k)[i];
            ee += double(t.even(k)[i]) * t.even(k)[i];
            oo += double(t.odd(k)[i]) * t.odd(k)[i];
        }
        EXPECT_NEAR(even, bank().evenSums[k], 5e-4) << k;
        EXPECT_NEAR(odd, 0.0, 1e-6) << k;
        EXPECT_NEAR(std::sqrt(ee), bank().energy, bank().energyTolerance) << k;
        EXPECT_NEAR(std::sqrt(oo), bank().energy, bank().energyTolerance) << k;
    }
}

TEST_P(QuadratureTables, EvenKernelsSumToNearImpulse)
{
    const QuadratureTable& t = bank().table;
    const int r = t.side() / 2;
    std::vector<float> sum(size_t(t.side()) * t.side(), 0.0f);
    for (int k = 0; k < t.pairs(); ++k)
        for (size_t i = 0; i < sum.size(); ++i)
            sum[i] += t.even(k)[i];
    EXPECT_NEAR(at(t, sum.data(), 0, 0), 0.765, 1e-3);
    for (int y = -r; y <= r; ++y)
        for (int x = -r; x <= r; ++x) {
            const int ring = std::abs(x) + std::abs(y);
            const double v = at(t, sum.data(), x, y);
            if (ring == 1) {
                EXPECT_NEAR(v, 0.144, 1e-3) << x << "," << y;
            } else if (ring == 2 && std::abs(x) == 1) {
                EXPECT_NEAR(v, -0.063, 1e-3) << x << "," << y;
            } else if (ring > 0) {
                EXPECT_LE(std::fabs(v), 0.0635) << x << "," << y;
            }
        }
    for (double rad = 0; rad <= 0.6 * M_PI + 1e-9; rad += 0.05 * M_PI)
        for (int deg = 0; deg < 180; deg += 5) {
            const double a = deg * M_PI / 180;
            const double s = evenResponse(t, sum.data(), rad * std::cos(a), rad * std::sin(a));
            EXPECT_GE(s, 0.87) << rad << " " << deg;
            EXPECT_LE(s, 1.08) << rad << " " << deg;
        }
}

TEST_P(QuadratureTables, PairZeroResponses)
{
    const QuadratureTable& t = bank().table;
    for (int i = 0; i <= 5; ++i) {
        const double w = 0.2 * i * M_PI;
        EXPECT_NEAR(evenResponse(t, t.even(0), w, 0), bank().radialEven[i], 0.03) << i;
        EXPECT_NEAR(oddResponse(t, t.odd(0), w, 0), bank().radialOdd[i], 0.03) << i;
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(amplitude(t, 0, 0.5 * M_PI, 15 * i), bank().angular[i], 0.03) << i;
    // "At most 0.03" from 60 degrees on, as the published 9 x 9 pair rounds.
    for (int deg = 60; deg <= 120; deg += 5)
        EXPECT_LE(amplitude(t, 0, 0.5 * M_PI, deg), 0.035) << deg;
}

// Every pair is a quadrature pair along its own axis: the complex response
// even + i odd peaks on the axis, on the side the axis points to, and stays
// small on the opposite side and away from the axis.
TEST_P(QuadratureTables, EveryPairIsOneSidedAlongItsAxis)
{
    const QuadratureTable& t = bank().table;
    const int n = t.pairs();
    auto complexResponse = [&](int k, double rad, double deg) {
        const double a = deg * M_PI / 180, u = rad * std::cos(a), v = rad * std::sin(a);
        return evenResponse(t, t.even(k), u, v) + oddResponse(t, t.odd(k), u, v);
    };
    for (int k = 0; k < n; ++k) {
        const double axis = 180.0 * k / n;
        double best = -1, bestDeg = 0;
        for (double d = 0; d < 360; d += 0.5) {
            const double v = complexResponse(k, 0.6 * M_PI, d);
            if (v > best)
                best = v, bestDeg = d;
        }
        EXPECT_NEAR(bestDeg, axis, 2.5) << k;
        for (double rad : {0.3 * M_PI, 0.5 * M_PI, 0.75 * M_PI}) {
            EXPECT_GT(complexResponse(k, rad, axis), 0.9) << k << " " << rad;
            EXPECT_LT(std::fabs(complexResponse(k, rad, axis + 180)), bank().opposite) << k << " " << rad;
        }
        for (double off : {bank().offAxisDeg, -bank().offAxisDeg})
            EXPECT_LT(std::fabs(complexResponse(k, 0.6 * M_PI, axis + off)), bank().offAxisShare * best) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Banks, QuadratureTables, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return std::string(i.param ? "Table9" : "Table7");
                         });

TEST(QuadratureTables, TellingRowsOfPairZero)
{
    struct Row {
        const QuadratureTable& table;
        bool odd;
        bool column; // a column top to bottom, else a row left to right
        int index;
        std::vector<float> values;
    };
    const std::vector<Row> rows = {
        {quadratureTable7, false, true, 3,
         {0.0174981f, 0.0396546f, 0.122209f, 0.190827f, 0.122209f, 0.0396546f, 0.0174981f}},
        {quadratureTable7, false, false, 3,
         {0.00980576f, -0.0369092f, -0.0427299f, 0.190827f, -0.0427299f, -0.0369092f, 0.00980576f}},
        {quadratureTable7, true, false, 3,
         {-0.0220594f, 0.0425248f, -0.138808f, 0, 0.138808f, -0.0425248f, 0.0220594f}},
        {quadratureTable7, true, false, 0,
         {-0.00203347f, -0.0118975f, -0.0119953f, 0, 0.0119953f, 0.0118975f, 0.00203347f}},
        {quadratureTable9, false, true, 4,
         {0.0210881f, 0.0350517f, 0.0577492f, 0.0828059f, 0.0942912f, 0.0828059f, 0.0577492f, 0.0350517f,
          0.0210881f}},
        {quadratureTable9, false, false, 4,
         {-0.00698867f, 0.00341986f, -0.00910006f, -0.0324753f, 0.0942912f, -0.0324753f, -0.00910006f,
          0.00341986f, -0.00698867f}},
        {quadratureTable9, true, false, 4,
         {0.0117436f, -0.0179891f, 0.0301457f, -0.0647897f, 0, 0.0647897f, -0.0301457f, 0.0179891f,
          -0.0117436f}},
        // The wavelet denoiser's published corner and centre row.
        {quadratureTable9, false, false, 0,
         {-0.00163888f, -0.00344938f, -0.00530364f, 0.00500578f, 0.0210881f, 0.00500578f, -0.00530364f,
          -0.00344938f, -0.00163888f}},
    };
    for (const Row& r : rows) {
        const int side = r.table.side();
        const float* k = r.odd ? r.table.odd(0) : r.table.even(0);
        for (int i = 0; i < side; ++i)
            EXPECT_EQ(r.column ? k[i * side + r.index] : k[r.index * side + i], r.values[i])
                << side << " " << r.odd << " " << r.column << " " << i;
    }
}

TEST(QuadratureTables, Table9IsTheWaveletDenoisersBank)
{
    EXPECT_EQ(quadratureTable9.kernels(), &quadKernels9x9[0][0][0]);
    EXPECT_EQ(quadratureTable9.odd(5), &quadKernels9x9[5][1][0]);
    EXPECT_EQ(quadratureTable7.pairs(), 4);
    EXPECT_EQ(quadratureTable7.anchor().width, 3);
    EXPECT_EQ(quadratureTable9.anchor().height, 4);
}

} // namespace
