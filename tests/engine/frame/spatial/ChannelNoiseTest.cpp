// Single-channel noise reduction: the identity with every stage off, the
// 15-bit limit and the blend, the gates of the stages, a noisy patch made
// smoother, threads and allocation failures.
#include "frame/spatial/channelNoise.h"

#include "frame/core/frameCore.h"
#include "frame/spatial/medianRankFilters.h"
#include "framePlanes.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <vector>

using namespace qxframe;

namespace {

constexpr int kW = 41, kH = 37, kStride = 3, kPad = 5;
// 41 * 3 + 5 = 128. The reduction gets this as its row stride, so it is a count of elements for
// 8-bit and 16-bit samples alike.
constexpr int kRow = kW * kStride + kPad; // elements
constexpr int kChannel = 1;

// Three interleaved channels with padded rows; the tests work on channel 1.
template <class E>
struct Image {
    // Rows lie one after another, each with its 5 padding elements, 128 * 37 = 4736 elements in
    // all.
    std::vector<E> v = std::vector<E>(size_t(kRow) * kH);
    // Pixel (2, 1) is element 128 + 2 * 3 + 1 = 135. The method is not const, so tests that read a
    // const image copy it or cast first.
    E& at(int x, int y) { return v[size_t(y) * kRow + size_t(x) * kStride + kChannel]; }
    // Starting one element in, steps of kStride stay on channel 1. The last pixel, (40, 36), is
    // element 4729, still inside the vector.
    E* channel() { return v.data() + kChannel; }
};

// Noise goes into the other channels and the padding too, so that othersEqual can notice a stray
// write there. The distribution draws int because the standard does not define it for 8-bit types.
template <class E>
Image<E> noisyImage(unsigned seed, int lo, int hi)
{
    Image<E> img;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    for (auto& e : img.v)
        e = static_cast<E>(d(rng));
    return img;
}

// The defaults switch no stage on, so a test sets just the fields of the stages it wants to run.
struct Stages {
    float smoothThreshold = 0.0f, smoothSigma = 1.5f, edgeParam = 0.5f, keep = 0.0f;
    int median = 0;
    float levels[3] = {0.0f, 0.0f, 0.0f};
    float factors[3] = {1.0f, 1.0f, 1.0f};
};

template <class E>
int run(Image<E>& img, const Stages& s)
{
    // The element size picks the sample depth: u16 gives true, u8 false. The image is changed in
    // place.
    return reduceChannelNoise(sizeof(E) == 2, img.channel(), kStride, kRow, kW, kH, s.smoothThreshold, s.smoothSigma,
                              s.edgeParam, s.keep, s.median, s.levels, s.factors);
}

// Every element outside channel 1 of the pixels, padding included.
template <class E>
bool othersEqual(const Image<E>& a, const Image<E>& b)
{
    for (size_t i = 0; i < a.v.size(); ++i) {
        const size_t inRow = i % kRow;
        // Both conditions are needed. Element 124 of a row gives 124 % 3 = 1 like channel 1, but
        // it lies past the 123 pixel elements and is padding.
        const bool ours = inRow < size_t(kW) * kStride && inRow % kStride == kChannel;
        if (!ours && a.v[i] != b.v[i])
            return false;
    }
    return true;
}

TEST(ReduceChannelNoise, EveryStageOffGivesTheChannelBack)
{
    Image<u8> img = noisyImage<u8>(3, 0, 255);
    const Image<u8> before = img;
    EXPECT_EQ(run(img, Stages{}), 1);
    EXPECT_EQ(img.v, before.v);

    // 16-bit samples above the 15-bit range are limited in the working plane
    // and by the blend, whatever share of the input it keeps.
    for (float keep : {0.0f, 1.0f}) {
        // The full 16-bit range puts about half of the samples above 32767, so the limit has real
        // work to do.
        Image<u16> wide = noisyImage<u16>(4, 0, 65535);
        const Image<u16> in = wide;
        Stages s;
        // 0 takes the stages' result alone and 1 the input alone; a sample of 40000 must come out
        // as 32767 either way.
        s.keep = keep;
        run(wide, s);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                ASSERT_EQ(wide.at(x, y), std::min<int>(const_cast<Image<u16>&>(in).at(x, y), 32767))
                    << "keep " << keep << " at " << x << ", " << y;
        EXPECT_TRUE(othersEqual(wide, in));
    }
}

TEST(ReduceChannelNoise, KeepOriginalBlendsInputAndResult)
{
    Stages s;
    s.levels[1] = 6.0f; // the fine directional smoothing
    // Samples from 8000 to 24000 keep well inside 0 .. 32767, so the 15-bit limit does not touch
    // the input share of the blend.
    Image<u16> result = noisyImage<u16>(5, 8000, 24000);
    const Image<u16> in = result;
    run(result, s);
    // Without a visible change, input and result would be equal and the blend below would hold
    // whatever share was kept.
    ASSERT_NE(result.v, in.v);

    Image<u16> half = in;
    s.keep = 0.5f;
    run(half, s);
    Image<u16> input = in;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // The run with keep 0 supplies the result half. The blend is truncated, not rounded:
            // 10001 and 10004 give 10002.5, stored as 10002.
            const float v = float(input.at(x, y)) * 0.5f + float(result.at(x, y)) * 0.5f;
            ASSERT_EQ(half.at(x, y), u16(v)) << x << ", " << y;
        }
    EXPECT_TRUE(othersEqual(half, in));
}

// The stage thresholds compare the float arguments widened to double.
TEST(ReduceChannelNoise, StagesRunAboveTheirThresholds)
{
    struct Case {
        const char* name;
        Stages s;
        bool runs;
    };
    // Applies one change to a default Stages, so each case switches on a single setting and its
    // effect can come from nothing else.
    auto with = [](auto set) {
        Stages s;
        set(s);
        return s;
    };
    // Widened to double, 0.2f is 0.200000003 and 0.1f is 0.1000000015, just above the decimals,
    // and those cases run. 1.01f is 1.00999999 and 0.01f is 0.0099999998, just below, and those do
    // not.
    const Case cases[] = {
        {"smooth 0.19", with([](Stages& s) { s.smoothThreshold = 0.19f; }), false},
        {"smooth 0.2", with([](Stages& s) { s.smoothThreshold = 0.2f; }), true},
        {"coarse level 0.1", with([](Stages& s) { s.levels[0] = 0.1f; }), true},
        {"coarse factor 1.01", with([](Stages& s) { s.factors[0] = 1.01f; }), false},
        {"fine factor 1.02", with([](Stages& s) { s.factors[1] = 1.02f; }), true},
        {"edge level 0.01", with([](Stages& s) { s.levels[2] = 0.01f; }), false},
        {"edge level 0.011", with([](Stages& s) { s.levels[2] = 0.011f; }), true},
        {"median 1", with([](Stages& s) { s.median = 1; }), true},
    };
    // The noise stops at 32767: a larger sample would be limited even with the stages off, and the
    // image would count as changed.
    const Image<u16> in = noisyImage<u16>(6, 0, 32767);
    for (const Case& c : cases) {
        Image<u16> img = in;
        run(img, c.s);
        EXPECT_EQ(img.v != in.v, c.runs) << c.name;
        EXPECT_TRUE(othersEqual(img, in)) << c.name;
    }
}

TEST(ReduceChannelNoise, MedianModesAboveFourRunTheSevenBySeven)
{
    Image<u16> img = noisyImage<u16>(7, 0, 32767);
    Image<u16> in = img;
    Stages s;
    s.median = 9;
    // The reference below runs mode 4 directly on a plane of the same samples, so mode 9 has to
    // match it pixel for pixel.
    run(img, s);

    PlaneBuffer<s16> p;
    allocPlane(p, kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            p.row(y)[x] = s16(in.at(x, y));
    medianByModeInPlace_16s(p, 4);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            ASSERT_EQ(img.at(x, y), u16(p.row(y)[x])) << x << ", " << y;
}

TEST(ReduceChannelNoise, SmoothsANoisyFlatPatch)
{
    Image<u8> img;
    std::mt19937 rng(8);
    std::normal_distribution<double> noise(0.0, 8.0);
    // The clamp keeps a far outlier of the normal distribution from wrapping round in u8. Its
    // bounds are long because lround returns long.
    for (auto& e : img.v)
        e = u8(std::clamp(std::lround(120.0 + noise(rng)), 0L, 255L));
    auto spread = [](Image<u8>& im) {
        double sum = 0, sum2 = 0;
        int n = 0;
        // Leaves out an 8-pixel border, where filters see fewer neighbours; 25 x 21 = 525 pixels
        // remain.
        for (int y = 8; y < kH - 8; ++y)
            for (int x = 8; x < kW - 8; ++x, ++n) {
                sum += im.at(x, y);
                sum2 += double(im.at(x, y)) * im.at(x, y);
            }
        // Standard deviation as the root of the mean square minus the squared mean.
        return std::sqrt(sum2 / n - (sum / n) * (sum / n));
    };
    const double before = spread(img);
    Stages s;
    s.smoothThreshold = 24.0f;
    s.smoothSigma = 1.5f;
    s.levels[0] = s.levels[1] = 8.0f;
    run(img, s);
    // The noise starts at a deviation of about 8, so the result has to fall below about 4.8.
    EXPECT_LT(spread(img), 0.6 * before);
}

TEST(ReduceChannelNoise, SameResultAtAnyThreadCount)
{
    Stages s;
    s.smoothThreshold = 40.0f;
    s.median = 2;
    s.levels[0] = s.levels[1] = 6.0f;
    s.levels[2] = 2.0f;
    s.factors[2] = 1.5f;
    s.keep = 0.25f;
    const Image<u16> in = noisyImage<u16>(9, 0, 32767);
    Image<u16> one = in, many = in;
    // The thread count outlives this test, so the earlier value is put back once both runs are
    // done.
    const int saved = omp_get_max_threads();
    omp_set_num_threads(1);
    run(one, s);
    omp_set_num_threads(16);
    run(many, s);
    omp_set_num_threads(saved);
    EXPECT_EQ(one.v, many.v);
}

TEST(ReduceChannelNoise, FailedAllocationLeavesTheChannel)
{
    Stages s;
    s.smoothThreshold = 40.0f;
    s.median = 2;
    s.levels[0] = s.levels[1] = s.levels[2] = 6.0f;
    const Image<u8> in = noisyImage<u8>(10, 0, 255);
    // Each round lets one more allocation succeed before the failure, which moves it through every
    // allocation the run makes.
    for (int ok = 0;; ++ok) {
        Image<u8> img = in;
        bool threw = false;
        {
            qxtest::AllocFailureScope fail(ok);
            try {
                run(img, s);
            } catch (const MemoryException&) {
                threw = true;
            }
        }
        // No exception means the run needed no more than ok allocations, so there is no later
        // failure point to try.
        if (!threw)
            break;
        ASSERT_EQ(img.v, in.v) << "failure after " << ok << " allocations";
        // Ends the loop if the run should go on throwing at every count.
        ASSERT_LT(ok, 500);
    }
}

} // namespace
