/*
 * Compares the fast DCT kernels with a direct cosine sum in double precision. referenceDct applies
 * dctAxis to one axis after another, which is valid because the transform is separable, and gives
 * orthonormal coefficients. The orthonormal kernels are compared with it as they are, while the
 * scaled ones leave a known factor in their output that the tests account for. Two further tests
 * check memory layout: the grid form against single blocks, and the plane form on sizes that are
 * not multiples of 8.
 */
#include "dct3d/dctKernels.h"
#include "prim/primDct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

const double kPi = 3.14159265358979323846;

// Straightforward orthonormal DCT-II along one axis, in double precision.
std::vector<double> dctAxis(const std::vector<double>& in, const std::vector<int>& dims, int axis)
{
    const int n = dims[axis];
    // Axes are stored with the last one contiguous, so the distance between neighbours on an axis
    // is the product of the later dimensions. For {8, 8, 8} the strides are 64, 8 and 1.
    int stride = 1;
    for (int a = axis + 1; a < int(dims.size()); ++a)
        stride *= dims[a];
    std::vector<double> out(in.size());
    for (size_t base = 0; base < in.size(); ++base) {
        // Keeps the elements with index 0 on this axis, the start of each line. For stride 8 and n
        // = 8 these are 0 to 7, 64 to 71 and so on.
        if ((base / stride) % n != 0)
            continue;
        for (int k = 0; k < n; ++k) {
            double s = 0.0;
            for (int i = 0; i < n; ++i)
                s += in[base + size_t(i) * stride] * std::cos(kPi * k * (2 * i + 1) / (2.0 * n));
            // The factor sqrt(2 / n), with another sqrt(1 / 2) for k = 0, makes the transform
            // orthonormal, so its inverse needs no scaling.
            out[base + size_t(k) * stride] = s * std::sqrt(2.0 / n) * (k == 0 ? std::sqrt(0.5) : 1.0);
        }
    }
    return out;
}

std::vector<double> referenceDct(const std::vector<float>& in, const std::vector<int>& dims)
{
    std::vector<double> v(in.begin(), in.end());
    for (int a = 0; a < int(dims.size()); ++a)
        v = dctAxis(v, dims, a);
    return v;
}

std::vector<float> noise(size_t n, unsigned seed, float amplitude = 1.0f)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    std::vector<float> v(n);
    for (float& x : v)
        x = d(rng);
    return v;
}

// Agreement to single-precision rounding: a few ulps of the data's scale.
void expectMatchesReference(const std::vector<float>& got, const std::vector<double>& want, double scale)
{
    // A size mismatch ends the helper here, before the loop could index past the shorter vector.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], want[i], 4e-6 * scale) << "index " << i;
}

TEST(DctKernels, AgreeWithADoublePrecisionDct)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        const auto g = noise(512, seed, 100.0f);
        auto out = g;
        nDCT8x8x8(out.data());
        // The scale is the largest coefficient possible: an orthonormal transform of N values up
        // to 100 reaches 100 * sqrt(N). That is 22.6 for 512 values, 8 for 64 and 4 for 16.
        expectMatchesReference(out, referenceDct(g, {8, 8, 8}), 100.0 * 22.6);

        std::vector<float> block(g.begin(), g.begin() + 64);
        auto b = block;
        primDct8x8Fwd32f(b.data());
        expectMatchesReference(b, referenceDct(block, {8, 8}), 100.0 * 8);

        std::vector<float> small(g.begin(), g.begin() + 16);
        auto s = small;
        dct4x4(s.data());
        expectMatchesReference(s, referenceDct(small, {4, 4}), 100.0 * 4);
    }
}

TEST(DctKernels, InversesReturnTheInput)
{
    const auto g = noise(512, 9, 1.0f);
    // Forward and inverse work in place, so g is kept aside as the reference.
    auto v = g;
    nDCT8x8x8(v.data());
    nIDCT8x8x8(v.data());
    for (size_t i = 0; i < g.size(); ++i)
        ASSERT_NEAR(v[i], g[i], 2e-6f);

    std::vector<float> b(g.begin(), g.begin() + 64);
    auto c = b;
    primDct8x8Fwd32f(c.data());
    primDct8x8Inv32f(c.data());
    for (size_t i = 0; i < b.size(); ++i)
        ASSERT_NEAR(c[i], b[i], 1e-6f);
}

TEST(DctKernels, ConstantInputsHaveOnlyADcTerm)
{
    const float a = 0.75f;
    std::vector<float> g(512, a);
    nDCT8x8x8(g.data());
    // The constant term is the sum over sqrt(512): 512 * 0.75 / 22.627 = 16.97.
    EXPECT_NEAR(g[0], 22.627417f * a, 1e-5f);
    for (size_t i = 1; i < g.size(); ++i)
        ASSERT_NEAR(g[i], 0.0f, 1e-6f) << i;

    std::vector<float> b(64, a);
    primDct8x8Fwd32f(b.data());
    EXPECT_NEAR(b[0], 8.0f * a, 1e-6f); // 1/8 of the block sum
    for (size_t i = 1; i < b.size(); ++i)
        ASSERT_NEAR(b[i], 0.0f, 1e-6f);

    std::vector<float> s(16, a);
    dct4x4(s.data());
    EXPECT_FLOAT_EQ(s[0], 4.0f * a);
    for (size_t i = 1; i < s.size(); ++i)
        ASSERT_NEAR(s[i], 0.0f, 1e-6f);

    // Equal rows: only vertical frequency 0 survives.
    float rows[16] = {1, 2, -3, 4, 1, 2, -3, 4, 1, 2, -3, 4, 1, 2, -3, 4};
    dct4x4(rows);
    // Coefficients are stored by vertical frequency first, so indices 4 to 15 are those that must
    // vanish; rows[1] is a horizontal one and has to remain.
    for (int i = 4; i < 16; ++i)
        EXPECT_NEAR(rows[i], 0.0f, 1e-6f);
    EXPECT_NE(rows[1], 0.0f);
}

TEST(DctKernels, ScaledKernelsKeepTheirScale)
{
    float ones[8] = {1, 1, 1, 1, 1, 1, 1, 1}, y[8];
    dct8Scaled(y, ones);
    // The orthonormal X(0) of eight ones is sqrt(8), and 4 * sqrt(2) * sqrt(8) = 16.
    EXPECT_FLOAT_EQ(y[0], 16.0f);
    for (int k = 1; k < 8; ++k)
        EXPECT_NEAR(y[k], 0.0f, 1e-5f);

    // Scaled forward = 4 X(k) (k >= 1) and 4 sqrt(2) X(0) of the orthonormal DCT.
    const auto x = noise(8, 4);
    dct8ScaledStrided(y, x.data(), 1, 1);
    const auto ref = referenceDct(x, {8});
    EXPECT_NEAR(y[0], 4.0 * std::sqrt(2.0) * ref[0], 1e-5);
    for (int k = 1; k < 8; ++k)
        EXPECT_NEAR(y[k], 4.0 * ref[k], 1e-5);

    // 3-D scaled forward (rows, columns, slices) and back gives 4096 x.
    auto g = noise(512, 5);
    auto h = g;
    for (int j = 0; j < 8; ++j) {
        float tmp[64];
        // The plane pass writes to a separate buffer and is copied back, whereas the slice pass
        // below runs in place with a stride of 64.
        dct8x8PlaneScaled(tmp, h.data() + 64 * j, 8, 8, 8);
        std::copy(tmp, tmp + 64, h.data() + 64 * j);
    }
    for (int p = 0; p < 64; ++p)
        dct8ScaledStrided(h.data() + p, h.data() + p, 64, 64);
    idct8x8x8Scaled(h.data());
    // Each forward and inverse pair along one axis contributes 16, so three axes give 16 * 16 * 16
    // = 4096. The tolerance is scaled by the same factor.
    for (size_t i = 0; i < g.size(); ++i)
        ASSERT_NEAR(h[i], 4096.0f * g[i], 4096.0f * 4e-6f);

    // idct8x8Scaled inverts the row and column passes (16 x 16 = 256 x).
    std::vector<float> blk(g.begin(), g.begin() + 64), cols(64), f(64);
    std::vector<float> rowsDone(64);
    for (int r = 0; r < 8; ++r)
        dct8Scaled(rowsDone.data() + 8 * r, blk.data() + 8 * r);
    dct8x8ColumnsScaled(f.data(), rowsDone.data());
    idct8x8Scaled(f.data(), f.data());
    for (int i = 0; i < 64; ++i)
        ASSERT_NEAR(f[i], 256.0f * blk[i], 256.0f * 4e-6f);

    // dct4Strided and dct4x4Columns are the column pass of dct4x4.
    const auto s = noise(16, 6);
    auto viaRows = s;
    std::vector<float> viaCols(16);
    for (int r = 0; r < 4; ++r)
        dct4Strided(viaRows.data() + 4 * r, 1);
    // The rows were transformed in place with stride 1, so the column pass is the half still
    // missing from dct4x4.
    dct4x4Columns(viaCols.data(), viaRows.data());
    auto full = s;
    dct4x4(full.data());
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(viaCols[i], full[i]);
}

TEST(DctKernels, GridFormGivesTheBitsOfSingleBlocks)
{
    // Odd sizes and a padded row stride, both sample spacings.
    const int w = 37, h = 23, stride = 41;
    const auto plane = noise(size_t(stride) * h, 8, 3.0f);
    for (int spacing : {1, 2}) {
        // A 4 x 4 sample block spans 3 * spacing + 1 pixels, so this many start positions fit: 34
        // x 20 for spacing 1 and 31 x 17 for spacing 2.
        const int cx = w - 3 * spacing, cy = h - 3 * spacing;
        std::vector<float> grid(size_t(cx) * cy * 16);
        dct4x4Grid(plane.data(), stride, spacing, cx, cy, grid.data());
        for (int y = 0; y < cy; ++y)
            for (int x = 0; x < cx; ++x) {
                float b[16];
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j)
                        b[4 * i + j] = plane[size_t(y + spacing * i) * stride + x + spacing * j];
                dct4x4(b);
                // Compared for equality on purpose: code may switch between the grid and single
                // blocks only if the results are identical. Blocks are stored row by row, 16
                // coefficients each.
                for (int k = 0; k < 16; ++k)
                    ASSERT_EQ(grid[(size_t(y) * cx + x) * 16 + k], b[k]) << spacing << " " << x << "," << y;
            }
    }
}

TEST(DctKernels, PlaneKernelTouchesWholeBlocksOnly)
{
    // The value -7 marks elements the kernel has not written. Of 20 pixels, 16 form whole blocks
    // and the last 4 in each direction must keep the mark.
    std::vector<float> src(20 * 20, 1.0f), dst(20 * 20, -7.0f);
    dct8x8PlaneScaled(dst.data(), src.data(), 20, 20, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const float v = dst[size_t(y) * 20 + x];
            if (x >= 16 || y >= 16)
                ASSERT_EQ(v, -7.0f) << x << "," << y;
            else if (x % 8 == 0 && y % 8 == 0)
                ASSERT_FLOAT_EQ(v, 256.0f); // 16 x 16 for a block of ones
            else
                ASSERT_NEAR(v, 0.0f, 1e-4f);
        }

    // With a height of 7 there is no whole block, so nothing may be written.
    std::vector<float> thin(7 * 100, 1.0f), out(7 * 100, -7.0f);
    dct8x8PlaneScaled(out.data(), thin.data(), 100, 7, 100);
    for (float v : out)
        ASSERT_EQ(v, -7.0f);
}

} // namespace
