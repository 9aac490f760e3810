/*
 * Checks the Gaussian kernel builders, the in-place blur, the separable filter and the cross-plane
 * filter against results worked out separately. Kernel tests compare with the exponential formula.
 * Blur and separable tests first compute a double-precision reference from the untouched input,
 * then run the filter, since several of the runs overwrite their own source. refIndex turns an
 * out-of-range position into a source index, and referenceSep builds on it. Tests that arm an
 * allocation failure through primSetAllocFailure clear it again before they end, because the
 * setting outlives the call it was meant for.
 */
#include "core/linearFilters.h"
#include "core/errors.h"

#include "engineErrors.h"
#include "planes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using qxtest::fillUniform;

// Odd and even lengths are both covered, because an even kernel has no middle tap and its peak
// must still sit at n/2.
TEST(GaussKernel, NormalisedAndPeakedAtHalf)
{
    for (int n : {3, 4, 5, 9, 17}) {
        std::vector<float> k(n);
        computeGaussFilter(k.data(), n, 1.3f);
        double sum = 0.0;
        for (float v : k)
            sum += v;
        EXPECT_NEAR(sum, 1.0, 1e-6) << n;
        for (int i = 0; i < n; ++i) {
            EXPECT_LE(k[i], k[n / 2]) << n; // the peak sits at tap n/2
            // Reflects tap i about the peak. With n = 4 the peak is tap 2, so tap 1 pairs with tap
            // 3, while tap 0 would pair with tap 4 and is skipped by the range check.
            const int mirror = 2 * (n / 2) - i;
            if (mirror >= 0 && mirror < n) {
                EXPECT_FLOAT_EQ(k[i], k[mirror]) << n << " tap " << i;
            }
        }
    }
    float k5[5];
    computeGaussFilter(k5, 5, 1.0f);
    // For sigma 1 the taps at distance 2, 1 and 0 weigh exp(-2), exp(-0.5) and 1 before division
    // by their sum s.
    const double e2 = std::exp(-2.0), e05 = std::exp(-0.5), s = 2 * e2 + 2 * e05 + 1;
    EXPECT_NEAR(k5[0], e2 / s, 1e-7);
    EXPECT_NEAR(k5[1], e05 / s, 1e-7);
    EXPECT_NEAR(k5[2], 1 / s, 1e-7);

    short k16[7];
    // The short form scales the peak to 1000 and does not normalise; its return value is the sum
    // of the stored taps, which a caller needs as the divisor.
    const int sum16 = computeGaussFilter(k16, 7, 1000, 1.5f);
    int check = 0;
    for (int i = 0; i < 7; ++i) {
        // The cast truncates, so tap 2 is exp(-0.5 / 2.25) * 1000 = 800.7, stored as 800. Summing
        // the truncated taps, not the exact ones, gives the expected return value.
        EXPECT_EQ(k16[i], static_cast<short>(std::exp(-0.5 * (i - 3) * (i - 3) / 2.25) * 1000)) << i;
        check += k16[i];
    }
    EXPECT_EQ(sum16, check);
    EXPECT_EQ(k16[3], 1000);
}

TEST(GaussKernel, TwoDimensionalKernels)
{
    u8* g = creatGaussian2D_8u(3, 1.0f);
    // The peak is 255 and fractions are cut: 255 * exp(-0.5) = 154.7 gives 154 beside the centre,
    // and 255 * exp(-1) = 93.8 gives 93 in the corners.
    const int want8[9] = {93, 154, 93, 154, 255, 154, 93, 154, 93};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(g[i], want8[i]) << i;
    primFreeVec(g);

    int32_t* m = creatGaussianMorph_32s(3, 100, 1.0f);
    // Each entry is 100 * (gaussian - 1) truncated towards zero, so the centre is 0, its
    // neighbours are -39.3 cut to -39 and the corners -63.2 cut to -63.
    const int wantM[9] = {-63, -39, -63, -39, 0, -39, -63, -39, -63};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(m[i], wantM[i]) << i;
    primFreeVec(m);

    // With the failure armed the builder has to throw the GaussKernel code instead of returning a
    // null pointer.
    primSetAllocFailure({0, -1});
    EXPECT_EQ(qxtest::thrownCode([] { creatGaussianMorph_32s(5, 10, 1.0f); }), qxerr::GaussKernel);
    primSetAllocFailure({});
}

// Independent reference of the Gaussian blur: the vertical pass on the rows the
// kernel fits in, then the horizontal pass on the columns it fits in.
std::vector<double> referenceBlur(const GIMG<float>& p, float sx, float sy)
{
    const int W = p.width, H = p.height;
    // a holds the input of the current pass and b its output. Keeping them apart stops a pass from
    // reading samples it has already blurred.
    std::vector<double> a(size_t(W) * H), b;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            a[size_t(y) * W + x] = p.row(y)[x];
    auto kernel = [](int n, float s) {
        std::vector<double> k(n);
        double sum = 0;
        for (int i = 0; i < n; ++i)
            sum += k[i] = std::exp(-0.5 * (i - n / 2) * (i - n / 2) / (double(s) * s));
        for (double& v : k)
            v /= sum;
        return k;
    };
    if (sy > 0.4f) {
        // The vertical tap count is forced odd and held within 5 to 17. For sy = 2, t = 8 gives 11
        // taps and h = 5. A sigma of 0.4 or less skips the pass altogether.
        const int t = int(4.0 * sy), n = std::min(17, std::max(5, (t / 2) * 2 + 3)), h = n / 2;
        const auto k = kernel(n, sy);
        // Starting from a copy leaves the first and last h rows at their input values, as the loop
        // below visits only rows where the whole kernel fits.
        b = a;
        for (int y = h; y < H - h; ++y)
            for (int x = 0; x < W; ++x) {
                double acc = 0;
                for (int i = 0; i < n; ++i)
                    acc += k[i] * a[size_t(y - h + i) * W + x];
                b[size_t(y) * W + x] = acc;
            }
        a = b;
    }
    if (sx > 0.4f) {
        // The horizontal count follows a different rule from the vertical one: for sx = 2, t = 8
        // becomes 9 taps and h = 4, against 11 taps for the same sigma vertically. The pass reads
        // the result of the vertical one.
        const int t = int(4.0 * sx), n = std::min(17, std::max(5, t | 1)), h = n / 2;
        const auto k = kernel(n, sx);
        b = a;
        for (int y = 0; y < H; ++y)
            for (int x = h; x < W - h; ++x) {
                double acc = 0;
                for (int i = 0; i < n; ++i)
                    acc += k[i] * a[size_t(y) * W + x - h + i];
                b[size_t(y) * W + x] = acc;
            }
        a = b;
    }
    return a;
}

TEST(GuassFilter, PassesTapCountsAndEdgesMatchReference)
{
    // half is the larger half width of the passes that run, and guassFilter must return it. {1.5,
    // 0.5} has 7 horizontal taps and 5 vertical ones, hence 3; {6, 9} reaches the 17-tap limit
    // both ways, hence 8; {0.4, 0.4} runs no pass, hence 0.
    struct Case {
        float sx, sy;
        int half;
    } cases[] = {
        {0.4f, 0.4f, 0}, {0.3f, 2.0f, 5}, {2.0f, 0.3f, 4}, {1.0f, 1.0f, 3}, {1.5f, 0.5f, 3}, {6.0f, 9.0f, 8},
    };
    for (const Case& c : cases) {
        // Both sides exceed 17, so even the longest kernel leaves an interior that is really
        // filtered.
        GIMG<float> p(37, 41);
        fillUniform(p, 7);
        const auto want = referenceBlur(p, c.sx, c.sy);
        EXPECT_EQ(guassFilter(p, c.sx, c.sy), c.half) << c.sx << "," << c.sy;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                ASSERT_NEAR(p.row(y)[x], want[size_t(y) * p.width + x], 2e-6)
                    << c.sx << "," << c.sy << " at " << x << "," << y;
    }
}

// A normalised kernel leaves a constant plane unchanged and the unfiltered frame keeps its input,
// so a sample that was skipped, filtered twice or read from the wrong place shows up as a
// deviation without needing a reference blur.
TEST(GuassFilter, LargePlaneInParallelKeepsFlat)
{
    GIMG<float> p(1031, 517);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            p.row(y)[x] = 0.625f;
    guassFilter(p, 3.0f, 2.0f);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            ASSERT_NEAR(p.row(y)[x], 0.625f, 1e-6f);
}

// Direct 2-D correlation with the outer product of the kernels and the border
// rule applied to the 2-D position: the reference for the separable filter.
int refIndex(int i, int n, int mode)
{
    // Loops because one step may not be enough when the kernel is longer than the plane. In mode 2
    // with n = 3, i = -4 reflects to 3 and then to 2. Mode 1 clamps to the edge, mode 2 mirrors
    // with the edge sample repeated, and the last branch wraps around. Mode 0 returns -1 so that
    // the caller substitutes the constant.
    while (i < 0 || i >= n) {
        if (mode == 0)
            return -1;
        if (mode == 1)
            i = i < 0 ? 0 : n - 1;
        else if (mode == 2)
            i = i < 0 ? -i - 1 : 2 * n - 1 - i;
        else
            i = i < 0 ? i + n : i - n;
    }
    return i;
}

std::vector<double> referenceSep(const GIMG<float>& s, const std::vector<float>& kc, const std::vector<float>& kr,
                                 int mode, float value)
{
    const int W = s.width, H = s.height, nc = int(kc.size()), nr = int(kr.size());
    // Index of the tap that lies on the output pixel. An odd kernel is centred, while an even one
    // leans forward: 4 taps have anchor 1 and read one sample before the pixel and two after it.
    const int ac = nc / 2 - (nc % 2 == 0), ar = nr / 2 - (nr % 2 == 0);
    std::vector<double> out(size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double acc = 0;
            for (int j = 0; j < nc; ++j)
                for (int i = 0; i < nr; ++i) {
                    const int yy = refIndex(y - ac + j, H, mode), xx = refIndex(x - ar + i, W, mode);
                    // In constant mode a sample counts as outside when either coordinate is
                    // outside, so corners take value once and not a mix.
                    const double v = (yy < 0 || xx < 0) ? value : s.row(yy)[xx];
                    acc += double(kc[j]) * kr[i] * v;
                }
            out[size_t(y) * W + x] = acc;
        }
    return out;
}

TEST(SepFilter, MatchesDirectConvolutionInEveryBorderMode)
{
    // The lengths cover odd, even, single-tap and long kernels in each row and column pairing.
    // Every kernel sums to 1, so a border row made only of the constant still equals the constant
    // after the row pass.
    const std::vector<float> kernels[] = {{0.2f, 0.5f, 0.3f}, {0.1f, 0.4f, 0.3f, 0.2f}, {1.0f}, {0.05f, 0.1f, 0.2f, 0.3f, 0.2f, 0.1f, 0.05f}};
    for (int mode = 0; mode <= 3; ++mode)
        for (const auto& kc : kernels)
            for (const auto& kr : kernels) {
                GIMG<float> src(13, 9), dst(13, 9);
                fillUniform(src, unsigned(mode * 31 + kc.size() * 7 + kr.size()), -1.0f, 1.0f);
                const auto want = referenceSep(src, kc, kr, mode, 0.75f);
                ASSERT_EQ(sepFilter_32f(src.roi, src.step, dst.roi, dst.step, {13, 9}, kc.data(), int(kc.size()),
                                        kr.data(), int(kr.size()), mode, 0.75f),
                          0);
                for (int y = 0; y < 9; ++y)
                    for (int x = 0; x < 13; ++x)
                        ASSERT_NEAR(dst.row(y)[x], want[size_t(y) * 13 + x], 1e-5)
                            << "mode " << mode << " nc " << kc.size() << " nr " << kr.size() << " at " << x << ","
                            << y;
            }
}

TEST(SepFilter, KernelLongerThanPlaneAndInPlace)
{
    // Nine taps reach four samples to each side, more than the three rows of the plane, so an
    // index can need folding more than once.
    const std::vector<float> k(9, 1.0f / 9);
    for (int mode = 1; mode <= 3; ++mode) {
        GIMG<float> p(5, 3);
        fillUniform(p, 3);
        // The reference must be taken before the call, because source and destination are the same
        // plane.
        const auto want = referenceSep(p, k, k, mode, 0.0f);
        ASSERT_EQ(sepFilter_32f(p.roi, p.step, p.roi, p.step, {5, 3}, k.data(), 9, k.data(), 9, mode, 0.0f), 0);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_NEAR(p.row(y)[x], want[size_t(y) * 5 + x], 1e-5) << mode;
    }
}

TEST(SepFilter, RefusesBadBorderAndFailedAllocationWithoutWriting)
{
    GIMG<float> src(8, 6), dst(8, 6);
    fillUniform(src, 1);
    // The marker -5 reveals any write made before an error is returned.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            dst.row(y)[x] = -5.0f;
    const float k[3] = {0.25f, 0.5f, 0.25f};
    // Border modes run from 0 to 3, so 4 is refused with -121; a failed allocation in the next
    // call gives -9.
    EXPECT_EQ(sepFilter_32f(src.roi, src.step, dst.roi, dst.step, {8, 6}, k, 3, k, 3, 4, 0.0f), -121);
    primSetAllocFailure({0, -1});
    EXPECT_EQ(sepFilter_32f(src.roi, src.step, dst.roi, dst.step, {8, 6}, k, 3, k, 3, 1, 0.0f), -9);
    primSetAllocFailure({});
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(dst.row(y)[x], -5.0f);
}

TEST(SepFilter, ShortFormDividesEachPass)
{
    GIMG<short> src(11, 7), dst(11, 7);
    // The range keeps intermediate results inside a short: the row taps sum to 8, so 3000 * 8 / 4
    // = 6000, and the column taps sum to 4, which adds no gain.
    fillUniform(src, 5, -3000.0f, 3000.0f);
    const short kc[3] = {1, 2, 1}, kr[4] = {1, 3, 3, 1};
    ASSERT_EQ(sepFilter_16s(src.roi, src.step, dst.roi, dst.step, {11, 7}, kc, 3, kr, 4, 1, 0, 4), 0);
    // Reference: the row pass rounds sum / 4, the column pass rounds again.
    std::vector<double> rows(11 * 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 11; ++x) {
            double acc = 0;
            for (int i = 0; i < 4; ++i)
                acc += kr[i] * src.row(y)[refIndex(x - 1 + i, 11, 1)];
            // Rounding between the passes changes the outcome, so a single division of the full
            // 2-D sum by 16 would not match. nearbyint takes halves to the even neighbour by
            // default: 2.5 becomes 2.
            rows[y * 11 + x] = std::nearbyint(acc / 4);
        }
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 11; ++x) {
            double acc = 0;
            for (int j = 0; j < 3; ++j)
                acc += kc[j] * rows[refIndex(y - 1 + j, 7, 1) * 11 + x];
            ASSERT_EQ(dst.row(y)[x], short(std::nearbyint(acc / 4))) << x << "," << y;
        }
    // Saturation instead of wrap-around.
    GIMG<short> hot(4, 4), out(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            hot.row(y)[x] = 30000;
    // A single tap of 2 in both passes takes 30000 to 120000, which would wrap to -11072 in a
    // short; the result must stop at 32767.
    const short one[1] = {2};
    ASSERT_EQ(sepFilter_16s(hot.roi, hot.step, out.roi, out.step, {4, 4}, one, 1, one, 1, 1, 0, 1), 0);
    EXPECT_EQ(out.row(2)[2], 32767);
}

TEST(CrossPlaneFilter, FiltersInnerPlanesFromInputValues)
{
    // Powers of ten make each plane's share readable in the sum. Plane 2 gathers planes holding 1
    // to 5 and becomes 54321, so a swapped weight or a neighbour that was already filtered is
    // visible at once.
    const float w[5] = {1.0f, 10.0f, 100.0f, 1000.0f, 10000.0f};
    // Four planes have no inner plane with two neighbours on both sides, so all stay as they were;
    // with 6 and 7 planes, planes 2 to n - 3 change.
    for (int n : {4, 6, 7}) {
        // owned keeps the planes alive, while the filter receives the raw pointers in planes.
        std::vector<std::unique_ptr<GIMG<float>>> owned;
        std::vector<GIMG<float>*> planes;
        for (int i = 0; i < n; ++i) {
            owned.push_back(std::make_unique<GIMG<float>>(5, 3));
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 5; ++x)
                    owned.back()->row(y)[x] = float(i + 1) + 0.125f * x;
            planes.push_back(owned.back().get());
        }
        EXPECT_EQ(crossPlaneFilter5_32f(planes.data(), n, w), 0);
        for (int i = 0; i < n; ++i) {
            const float x0 = 0.0f; // column 0: plane i holds i + 1
            float want = float(i + 1) + x0;
            if (i >= 2 && i <= n - 3)
                want = w[0] * (i - 1) + w[1] * i + w[2] * (i + 1) + w[3] * (i + 2) + w[4] * (i + 3);
            EXPECT_FLOAT_EQ(planes[i]->row(1)[0], want) << "n " << n << " plane " << i;
        }
    }

    // Three channels: each weight applies alike to the channels.
    std::vector<std::unique_ptr<IMG3<float>>> owned;
    std::vector<IMG3<float>*> planes;
    // Channel c of plane i holds i * (c + 1), so plane 2 becomes 43210 * (c + 1). Index 3 + c
    // below is the second pixel of the interleaved row.
    for (int i = 0; i < 5; ++i) {
        owned.push_back(std::make_unique<IMG3<float>>(2, 2));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 6; ++x)
                owned.back()->row(y)[x] = float(i) * (x % 3 + 1);
        planes.push_back(owned.back().get());
    }
    crossPlaneFilter5_32f_C3(planes.data(), 5, w);
    for (int c = 0; c < 3; ++c)
        EXPECT_FLOAT_EQ(planes[2]->row(1)[3 + c], (0 * w[0] + 1 * w[1] + 2 * w[2] + 3 * w[3] + 4 * w[4]) * (c + 1));
}

} // namespace
