/*
 * Checks the deblurring filter from kernel setup to the restored image. Setup picks a kernel size
 * and an iteration count from sigma and builds the kernel, and proc uses that kernel up, so each
 * run needs its own Setup. The tests blur a step edge with the filter's own kernel and measure how
 * much of the error is removed. They also cover in-place use, a zero plane and refused input.
 */
#include "filters/DeblurLR.h"

#include "planes.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qxtest;

namespace {

TEST(DeblurLR, SetupFollowsTheSigmaClasses)
{
    struct Case {
        float sigma;
        int n;
        int kernelSize, iterations;
    };
    // Sigma alone selects the kernel size: 0.5999 gives 3, 0.6 and 0.9 give 5, 0.95 and 1.4 give
    // 7, 1.41 gives 9. A count n of 0 or less takes the iterations of that class, while a positive
    // n replaces them, as 7 does for sigma 3.0.
    const Case cases[] = {
        {0.0101f, 0, 3, 5}, {0.5999f, -2, 3, 5}, {0.6f, 0, 5, 10}, {0.9f, 0, 5, 10},
        {0.95f, 0, 7, 15},  {1.4f, 0, 7, 15},    {1.41f, 0, 9, 20}, {3.0f, 7, 9, 7},
        {0.3f, 7, 3, 7},
    };
    for (const auto& c : cases) {
        DeblurLR d;
        ASSERT_EQ(d.Setup(c.n, c.sigma, -1.0f), 0) << c.sigma;
        EXPECT_EQ(d.kernelSize, c.kernelSize) << c.sigma;
        EXPECT_EQ(d.iterations, c.iterations) << c.sigma;
        // The threshold passed in was -1, and a negative value selects this default.
        EXPECT_EQ(d.threshold, 1e-4f);
        EXPECT_EQ(d.borderSigma, c.sigma);
        double sum = 0;
        float peak = 0;
        const int n = d.kernelSize, mid = n / 2;
        for (int i = 0; i < n * n; ++i) {
            sum += d.kernel[i];
            peak = std::max(peak, d.kernel[i]);
            // The index on the right swaps row and column: for n = 3, entry 1 is row 0, column 1
            // and is compared with entry 3, row 1, column 0.
            EXPECT_EQ(d.kernel[i], d.kernel[(i % n) * n + i / n]); // symmetric
        }
        EXPECT_NEAR(sum, 1.0, 1e-6);
        EXPECT_EQ(peak, d.kernel[mid * n + mid]);
    }
    DeblurLR d;
    EXPECT_EQ(d.borderSigma, 0.0f);
    // Sigma 0.01 is refused while 0.0101 passes above, so the limit itself is excluded. NaN is
    // refused too, and no kernel is allocated in either case.
    EXPECT_EQ(d.Setup(5, 0.01f, 0.5f), 4);
    EXPECT_EQ(d.Setup(5, std::nanf(""), 0.5f), 4);
    EXPECT_EQ(d.kernel, nullptr);
    EXPECT_EQ(d.iterations, 20);
    EXPECT_EQ(d.Setup(5, 1.0f, 0.0f), 0);
    // Zero is a valid threshold and is kept, not replaced by the default.
    EXPECT_EQ(d.threshold, 0.0f);
    EXPECT_EQ(d.calIterations(1.0f), 15);
}

// A Gaussian-blurred edge (blurred with the filter's own kernel) comes out
// measurably sharper, for every kernel size and its iteration count.
TEST(DeblurLR, SharpensABlurredEdge)
{
    const int w = 61, h = 47, margin = 10;
    const Image sharp = stepEdge(w, h, 0.2f, 0.8f);
    // The jump across the edge on the middle row (0.6 when sharp).
    auto jump = [&](const Image& img) { return img.at(w / 2, h / 2) - img.at(w / 2 - 1, h / 2); };
    struct Case {
        float sigma;
        double gain;
    };
    // The four sigmas cover the kernel sizes 3, 5, 7 and 9 in turn. Gain is the largest share of
    // the blur error that may remain, so 0.7 asks for a drop of at least 30 percent.
    for (Case c : {Case{0.5f, 0.7}, Case{0.8f, 0.7}, Case{1.2f, 0.8}, Case{1.8f, 0.85}}) {
        const float sigma = c.sigma;
        DeblurLR d;
        ASSERT_EQ(d.Setup(0, sigma, -1.0f), 0);
        // The blurred image must be built between Setup and proc, because proc releases the kernel
        // and sets its size to 0.
        const int n = d.kernelSize, r = n / 2;
        Image blurred(w, h, 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double s = 0;
                for (int i = 0; i < n; ++i)
                    for (int j = 0; j < n; ++j)
                        s += d.kernel[i * n + j] *
                             sharp.at(std::clamp(x + j - r, 0, w - 1), std::clamp(y + i - r, 0, h - 1));
                blurred.at(x, y) = float(s);
            }
        auto in = toPlane(blurred);
        GIMG<float> out(w, h);
        ASSERT_EQ(d.proc(*in, out), 0);
        EXPECT_EQ(d.kernelSize, 0);
        EXPECT_EQ(d.kernel, nullptr);
        const Image got = fromPlane(out);
        // The error leaves out a margin of 10 pixels, where the border handling would distort the
        // comparison.
        const double before = rmse(blurred, sharp, margin), after = rmse(got, sharp, margin);
        EXPECT_LT(after, c.gain * before) << "sigma " << sigma;
        EXPECT_GT(jump(got), 1.1 * jump(blurred)) << "sigma " << sigma;
        // The border strips come from the input unchanged.
        for (int y = 0; y < h; ++y)
            EXPECT_EQ(got.at(0, y), blurred.at(0, y));
    }
}

TEST(DeblurLR, InPlaceSecondRunZeroInputAndRefusals)
{
    const int w = 33, h = 27;
    Image img = checker(w, h, 6, 0.3f, 0.6f);
    addNoise(img, 0.01f, 5);
    DeblurLR d;
    ASSERT_EQ(d.Setup(8, 1.0f, -1.0f), 0);
    auto in = toPlane(img);
    GIMG<float> out(w, h);
    ASSERT_EQ(d.proc(*in, out), 0);
    // proc consumed the kernel: without a new Setup nothing happens.
    GIMG<float> untouched(w, h);
    // The value -3 cannot come from this image, so finding it afterwards proves that the refused
    // call wrote nothing.
    primSet32f(-3.0f, untouched.roi, untouched.step, untouched.size());
    EXPECT_EQ(d.proc(*in, untouched), 4);
    EXPECT_EQ(untouched.at(0, 0), -3.0f);
    // A second Setup and proc behave like the first, also in place.
    ASSERT_EQ(d.Setup(8, 1.0f, -1.0f), 0);
    ASSERT_EQ(d.proc(*in, *in), 0);
    // In place the restored strips are the deconvolved ones: compare inside them.
    auto inner = [](const GIMG<float>& p) {
        // The window starts at row 8, column 8 and drops 8 pixels on each side, leaving 17 by 11
        // of 33 by 27. It keeps the step of the full plane, since its rows are still that far
        // apart.
        GIMG<float> v(p.roiWidth - 16, p.roiHeight - 16, primRow(p.roi, p.step, 8) + 8, p.step);
        return fromPlane(v);
    };
    EXPECT_EQ(compareImages(inner(*in), inner(out), 0, 0, 0, "lr_inplace"), "");

    auto zero = toPlane(flat(w, h, 0.0f));
    ASSERT_EQ(d.Setup(0, 1.5f, -1.0f), 0);
    ASSERT_EQ(d.proc(*zero, *zero), 0);
    EXPECT_EQ(compareImages(fromPlane(*zero), flat(w, h, 0.0f), 0, 0, 0, "lr_zero"), "");

    GIMG<float> small(w - 1, h);
    // The previous proc used up the kernel. Without this Setup the call would return 4 before the
    // size mismatch could give 2.
    ASSERT_EQ(d.Setup(0, 1.5f, -1.0f), 0);
    EXPECT_EQ(d.proc(*in, small), 2);
}

} // namespace
