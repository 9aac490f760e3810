/*
 * Checks the transforms against the defining sum, evaluated in double for each output bin, and
 * then inverts them to recover the input. The real 3-D transform works in place on rows padded for
 * its half spectrum, and its inverse returns the input times the number of samples. The complex
 * 2-D transform takes a spec and a work buffer whose size must be asked for first, and its inverse
 * already divides. Plans and buffers are released at the end of each pass.
 */
#include "prim/primFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace {

// The forward 3-D transform against the direct sum, and the round trip.
TEST(PrimFft3D, MatchesTheDirectTransformAndRoundTrips)
{
    // The sizes mix odd, even and 1; the last one decides how much padding a real row carries.
    const int dims[][3] = {{3, 4, 5}, {4, 2, 6}, {1, 3, 3}};
    for (const auto& d : dims) {
        // The half spectrum has n2 / 2 + 1 complex bins of two floats. A row of 5 reals therefore
        // takes 6 floats and a row of 6 takes 8, which leaves room for the result in place.
        const int n0 = d[0], n1 = d[1], n2 = d[2], row = 2 * (n2 / 2 + 1);
        const size_t floats = size_t(n0) * n1 * row;
        float* buf = primFftMalloc(floats);
        float* work = primFftMalloc(floats);
        ASSERT_TRUE(buf && work);
        // Both plans are made on buf but run on work, so a plan has to accept another array with
        // the same layout.
        PrimFftPlan fwd = primFftPlanR2C3D(n0, n1, n2, buf, primFftEstimate);
        PrimFftPlan inv = primFftPlanC2R3D(n0, n1, n2, buf, primFftEstimate);
        ASSERT_TRUE(fwd && inv);

        std::mt19937 rng(unsigned(n0 * 100 + n1 * 10 + n2));
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        // The input is kept here without padding, because the transform overwrites work and both
        // later comparisons need the original.
        std::vector<float> x(size_t(n0) * n1 * n2);
        for (float& v : x)
            v = u(rng);
        auto at = [&](int a, int b, int c) { return size_t(a) * n1 * row + size_t(b) * row + c; };
        for (int a = 0; a < n0; ++a)
            for (int b = 0; b < n1; ++b)
                for (int c = 0; c < n2; ++c)
                    work[at(a, b, c)] = x[(size_t(a) * n1 + b) * n2 + c];
        primFftExecR2C(fwd, work);
        const double pi = 3.14159265358979323846;
        for (int k0 = 0; k0 < n0; ++k0)
            for (int k1 = 0; k1 < n1; ++k1)
                for (int k2 = 0; k2 <= n2 / 2; ++k2) {
                    // The third index stops at n2 / 2, since the remaining bins of a real input
                    // are complex conjugates of these.
                    std::complex<double> s = 0;
                    for (int a = 0; a < n0; ++a)
                        for (int b = 0; b < n1; ++b)
                            for (int c = 0; c < n2; ++c)
                                s += double(x[(size_t(a) * n1 + b) * n2 + c]) *
                                     std::polar(1.0, -2 * pi * (double(k0 * a) / n0 + double(k1 * b) / n1 +
                                                                double(k2 * c) / n2));
                    const size_t i = size_t(k0) * n1 * row + size_t(k1) * row + 2 * k2;
                    ASSERT_NEAR(work[i], s.real(), 1e-4) << k0 << k1 << k2;
                    ASSERT_NEAR(work[i + 1], s.imag(), 1e-4) << k0 << k1 << k2;
                }
        // The inverse consumes the spectrum left in work by the forward run. It does not divide,
        // so for 3 x 4 x 5 each sample comes back 60 times as large.
        primFftExecC2R(inv, work);
        for (int a = 0; a < n0; ++a)
            for (int b = 0; b < n1; ++b)
                for (int c = 0; c < n2; ++c)
                    ASSERT_NEAR(work[at(a, b, c)], x[(size_t(a) * n1 + b) * n2 + c] * float(n0 * n1 * n2), 1e-4);
        primFftDestroyPlan(fwd);
        primFftDestroyPlan(inv);
        primFftFree(buf);
        primFftFree(work);
    }
    EXPECT_EQ(primFftPlanR2C3D(0, 4, 4, nullptr, 0), nullptr);
}

// The complex transform against the direct sum on padded rows, in place,
// and the inverse divided by the size.
TEST(PrimFftC32fc, MatchesTheDirectTransformAndRoundTrips)
{
    // Orders are powers of two, columns first: {3, 2} means 8 columns and 4 rows.
    const int orders[][2] = {{4, 4}, {3, 2}};
    for (const auto& o : orders) {
        // The stride counts floats: 8 complex columns take 16 plus 6 of padding, 22 in all, passed
        // as 88 bytes.
        const int cols = 1 << o[0], rows = 1 << o[1], stride = 2 * cols + 6; // floats
        PrimFftSpecC32fc* plans = primFftInitC32fc(o[0], o[1], primFftEstimate);
        ASSERT_NE(plans, nullptr);
        int bytes = 0;
        ASSERT_EQ(primFftBufSizeC32fc(plans, &bytes), 0);
        // One complex value of 8 bytes per element: 8 x 4 needs 256. The allocator counts floats,
        // hence the division by 4 below.
        EXPECT_EQ(bytes, int(8 * rows * cols));
        float* buffer = primFftMalloc(size_t(bytes) / 4);
        ASSERT_NE(buffer, nullptr);

        std::mt19937 rng(unsigned(rows * 31 + cols));
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        std::vector<float> x(size_t(stride) * rows, 77.0f);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < 2 * cols; ++c)
                x[size_t(r) * stride + c] = u(rng);
        // The padding of f and back both hold 77, so the whole vectors can be compared after the
        // in-place run.
        std::vector<float> f(x.size(), 77.0f), back = x;
        ASSERT_EQ(primFftForwardC32fc(x.data(), stride * 4, f.data(), stride * 4, plans, buffer), 0);
        const double pi = 3.14159265358979323846;
        for (int k0 = 0; k0 < rows; ++k0)
            for (int k1 = 0; k1 < cols; ++k1) {
                std::complex<double> s = 0;
                for (int a = 0; a < rows; ++a)
                    for (int b = 0; b < cols; ++b) {
                        const float* v = &x[size_t(a) * stride + 2 * b];
                        s += std::complex<double>(v[0], v[1]) *
                             std::polar(1.0, -2 * pi * (double(k0 * a) / rows + double(k1 * b) / cols));
                    }
                const float* got = &f[size_t(k0) * stride + 2 * k1];
                ASSERT_NEAR(got[0], s.real(), 1e-4) << k0 << "," << k1;
                ASSERT_NEAR(got[1], s.imag(), 1e-4) << k0 << "," << k1;
            }
        for (int r = 0; r < rows; ++r)
            EXPECT_EQ(f[size_t(r) * stride + 2 * cols], 77.0f) << "row padding written";
        ASSERT_EQ(primFftForwardC32fc(back.data(), stride * 4, back.data(), stride * 4, plans, buffer), 0);
        // Equality is exact: running in place must give the same bits as writing to a separate
        // destination.
        EXPECT_EQ(back, f) << "in place";
        ASSERT_EQ(primFftInverseC32fc(back.data(), stride * 4, back.data(), stride * 4, plans, buffer), 0);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR(back[i], x[i], 1e-5) << i;
        primFftFree(buffer);
        primFftFreeC32fc(plans);
    }
    EXPECT_EQ(primFftInitC32fc(-1, 2, primFftEstimate), nullptr);
    // Freeing null has to be harmless, so that the result of a failed init can be passed on
    // unchecked.
    primFftFreeC32fc(nullptr);
}

} // namespace
