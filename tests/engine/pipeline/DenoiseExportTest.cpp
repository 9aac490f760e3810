// The export hands each of its arguments to the right step of the pipeline.
#include "qxihushmark50.h"

#include "core/progress.h"
#include "pipelineFixtures.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using pipetest::HostImage;

// The defaults leave the scene as it is, so a test turns on a step by setting just the fields that
// step needs. Empty rows and cols are handed over as null pointers.
struct Args {
    QXHM4NoiseProfile profile{0, 0, 0, 0, 0, 0};
    float lumaSmooth = 0, deblur = 0, chromaSmooth = 0, blackLevel = 0, grain = 0;
    int chromaLevel = 0;
    std::vector<int> rows, cols;
};

// A 16-bit grey image: dark left half, light right half, a colour speckle.
HostImage scene()
{
    HostImage img(3, 120, 90);
    img.fill([](int x, int, int) { return x < 60 ? 150 : 20000; });
    img.set(90, 40, 0, 26000);
    return img;
}

// Works on a fresh scene each time and returns the image the export changed in place. The profile
// is passed as a pointer to its first float, so the order and packing of its fields matter.
HostImage run(const Args& a)
{
    HostImage img = scene();
    QXPSImage rec = img.record();
    ProgressRec pr{0, 0, nullptr, nullptr, 0};
    const int rc = qxDenoiseHm4(&pr, &rec, &a.profile.luma, a.lumaSmooth, a.deblur, a.chromaLevel, a.chromaSmooth,
                                a.blackLevel, a.grain, 12345, a.rows.empty() ? nullptr : a.rows.data(),
                                a.cols.empty() ? nullptr : a.cols.data());
    EXPECT_EQ(rc, 1);
    EXPECT_FALSE(qxbusy::isBusy());
    return img;
}

// Mean of channel 1 over a block.
double blockMean(const HostImage& img, int x0, int x1, int y0, int y1)
{
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            sum += img.get(x, y, 1);
    return sum / double((x1 - x0) * (y1 - y0));
}

// Standard deviation of channel 1 over the full height, as the root of the mean square less the
// squared mean.
double spread(const HostImage& img, int x0, int x1)
{
    double sum = 0, sq = 0, n = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = x0; x < x1; ++x) {
            const double v = img.get(x, y, 1);
            sum += v;
            sq += v * v;
            ++n;
        }
    return std::sqrt(sq / n - (sum / n) * (sum / n));
}

TEST(DenoiseExport, EachArgumentReachesItsStep)
{
    const HostImage plain = run(Args{});
    EXPECT_EQ(plain.get(10, 10, 1), 150);
    EXPECT_NEAR(plain.get(90, 40, 0), 26000, 2);

    // The tables hold three values per row or column, indexed 3 * line + channel, and are
    // subtracted. In channel 1 the dark 150 becomes 50 on row 5, 100 on column 7 and 0 where the
    // two cross.
    Args banded;
    banded.rows.assign(3 * 90, 0);
    banded.rows[3 * 5 + 1] = 100;
    banded.cols.assign(3 * 120, 0);
    banded.cols[3 * 7 + 1] = 50;
    const HostImage b = run(banded);
    EXPECT_NEAR(b.get(20, 5, 1), 50, 1);
    EXPECT_NEAR(b.get(7, 30, 1), 100, 1);
    EXPECT_NEAR(b.get(7, 5, 1), 0, 1);

    // The speckle is 6000 above its surroundings in red only, and red weighs 0.299 in the luma, so
    // a grey result is 20000 + 0.299 * 6000 = 21794.
    Args speckle;
    speckle.chromaLevel = 2;
    // The colour goes, the speckle's share of the luma stays.
    EXPECT_NEAR(run(speckle).get(90, 40, 0), 21794, 50);

    // A strength of 0.01 of the 32768 range is a deviation of about 328. The columns lie inside
    // the light half, since the edge at 60 would swamp the measurement.
    Args grain;
    grain.grain = 0.01f;
    EXPECT_NEAR(spread(run(grain), 70, 110), 328.0, 40.0);

    // A non-zero profile also turns the noise reduction on, so the black level is judged against a
    // run with the same profile and not against the plain scene.
    Args black;
    black.profile = {0.02f, 0.02f, 0.02f, 0.02f, 0.02f, 0.0f};
    const HostImage denoisedOnly = run(black);
    black.blackLevel = 1.0f;
    const HostImage corrected = run(black);
    EXPECT_LT(blockMean(corrected, 10, 50, 30, 50), blockMean(denoisedOnly, 10, 50, 30, 50) - 50);
    EXPECT_NEAR(blockMean(corrected, 80, 110, 30, 50), blockMean(denoisedOnly, 80, 110, 30, 50), 10);

    // Column 61 is just inside the light half, where sharpening overshoots; columns 100 and 20 are
    // far enough from the edge to keep their values.
    Args sharpen;
    sharpen.deblur = 0.5f;
    const HostImage s = run(sharpen);
    EXPECT_GT(s.get(61, 40, 1), 21000) << "overshoot beside the edge";
    EXPECT_NEAR(s.get(100, 40, 1), 20000, 2);
    EXPECT_NEAR(s.get(20, 40, 1), 150, 2);
}

TEST(DenoiseExport, SameImageSameResultAtOneAndFourThreads)
{
    // Texture under noise, so that the block matcher has real choices to make.
    HostImage src(3, 150, 110);
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 900.0f);
    src.fill([&](int x, int y, int c) {
        return int(12000 + 6000 * std::sin(0.21 * x + c) * std::cos(0.13 * y) + noise(rng));
    });
    const QXHM4NoiseProfile p{0.03f, 0.03f, 0.03f, 0.03f, 0.03f, 0.3f};
    const auto denoise = [&](int threads) {
        HostImage img = src;
        QXPSImage rec = img.record();
        ProgressRec pr{0, 0, nullptr, nullptr, 0};
        // The thread count outlives the call, so it is put back for the tests that follow.
        const int before = omp_get_max_threads();
        omp_set_num_threads(threads);
        EXPECT_EQ(qxDenoiseHm4(&pr, &rec, &p.luma, 0.2f, 0.3f, 1, 0.01f, 1.0f, 0.0f, 0, nullptr, nullptr), 1);
        omp_set_num_threads(before);
        return img.bytes;
    };
    const std::vector<uint8_t> first = denoise(1);
    // Without this check an export that did nothing would pass the comparisons below.
    ASSERT_NE(first, src.bytes);
    // The repeated counts also catch results that change from run to run at the same number of
    // threads.
    for (int threads : {1, 4, 4})
        EXPECT_TRUE(denoise(threads) == first) << threads << " threads";
}

TEST(DenoiseExport, TinyImageIsDenoisedInPaddedPlanes)
{
    HostImage img(1, 10, 10);
    img.fill([](int x, int y, int c) { return 100 + ((x * 7 + y * 3 + c) % 11); });
    QXPSImage rec = img.record();
    ProgressRec pr{0, 0, nullptr, nullptr, 0};
    const QXHM4NoiseProfile p{0.02f, 0.02f, 0.02f, 0.02f, 0.02f, 0.3f};
    EXPECT_EQ(qxDenoiseHm4(&pr, &rec, &p.luma, 0, 0.3f, 1, 0.01f, 1.0f, 0.001f, 0, nullptr, nullptr), 1);
    EXPECT_EQ(pr.current, 100000);
}

} // namespace
