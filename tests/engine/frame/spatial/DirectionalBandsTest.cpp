#include "frame/spatial/directionalBands.h"

#include "directionalReference.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace qxframe;
using namespace directionaltest;

namespace {

using Image = std::vector<Grid>; // one or three planes

struct Params {
    float a[12], b[12], hi[4];
    int orientations = 8, scales = 4, medianMode = 0;
    float lo = 0;
};

// The same a, b and hi in every band and plane.
Params uniform(float a, float b, float hi, float lo, int orientations = 8, int scales = 4)
{
    Params q;
    std::fill(std::begin(q.a), std::end(q.a), a);
    std::fill(std::begin(q.b), std::end(q.b), b);
    std::fill(std::begin(q.hi), std::end(q.hi), hi);
    q.lo = lo;
    q.orientations = orientations;
    q.scales = scales;
    return q;
}

template <class T>
PlaneBuffer<T> planeOf(const Grid& g)
{
    PlaneBuffer<T> p;
    allocPlane(p, g.w, g.h);
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x)
            p.row(y)[x] = T(g(x, y));
    return p;
}

template <class T>
Yuv3Plane<T> frameOf(const Image& img)
{
    Yuv3Plane<T> f;
    allocYuv3(f, img[0].w, img[0].h);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < img[p].h; ++y)
            for (int x = 0; x < img[p].w; ++x)
                f.row(p, y)[x] = T(img[p](x, y));
    return f;
}

template <class T>
Image imageOf(const Yuv3Plane<T>& f)
{
    return {gridOf(f, 0), gridOf(f, 1), gridOf(f, 2)};
}

// One member of the family, run on an image of doubles (whole numbers, so that
// the 16-bit members see the same values), and its own image split: the
// low-pass part and the detail as its band split makes them.
struct Member {
    const char* name;
    int planes;
    bool integer;
    int ownAllocations; // work planes and frames, all made before anything is written
    std::function<int(Image&, const Params&)> run;
    std::function<void(const Image&, float, Image&, Image&)> split;
};

void onePlaneSplit(const Image& in, float sigma, Image& low, Image& detail)
{
    PlaneBuffer<float> d = planeOf<float>(in[0]), l;
    guassLPFHPF(d, l, sigma);
    low = {gridOf(l)};
    detail = {gridOf(d)};
}

const std::vector<Member>& members()
{
    static const std::vector<Member> all = {
        {"16s_C1IR", 1, true, 7,
         [](Image& img, const Params& q) {
             PlaneBuffer<s16> p = planeOf<s16>(img[0]);
             const int r = tdwlhm4scale_16s_C1IR(p, q.medianMode, q.a, q.b, q.hi, q.orientations, q.lo, q.scales);
             img = {gridOf(p)};
             return r;
         },
         onePlaneSplit},
        {"32f_C1IR", 1, false, 6,
         [](Image& img, const Params& q) {
             PlaneBuffer<float> p = planeOf<float>(img[0]);
             const int r = tdwlhm4scale_32f_C1IR(p, q.a, q.b, q.hi, q.orientations, q.scales, q.lo);
             img = {gridOf(p)};
             return r;
         },
         onePlaneSplit},
        {"16s_P3IR", 3, true, 9,
         [](Image& img, const Params& q) {
             Yuv3Plane<s16> f = frameOf<s16>(img);
             const int r = tdwlhm4scale_16s_P3IR(f, q.medianMode, q.a, q.b, q.hi, q.orientations, q.lo, q.scales);
             img = imageOf(f);
             return r;
         },
         [](const Image& in, float sigma, Image& low, Image& detail) {
             Yuv3Plane<float> d = frameOf<float>(in), l;
             PlaneBuffer<float> work;
             guassLPFHPF(d, l, work, sigma);
             low = imageOf(l);
             detail = imageOf(d);
         }},
        {"32fRGB_P3IR", 3, false, 6,
         [](Image& img, const Params& q) {
             Yuv3Plane<float> f = frameOf<float>(img);
             const int r = tdwlhm4scale_32fRGB_P3IR(f, q.a, q.b, q.hi, q.orientations, q.scales, q.lo);
             img = imageOf(f);
             return r;
         },
         [](const Image& in, float sigma, Image& low, Image& detail) {
             Yuv3Plane<float> d = frameOf<float>(in), l;
             guassLPFHPF(d, l, sigma);
             low = imageOf(l);
             detail = imageOf(d);
         }},
    };
    return all;
}

// A noisy step edge crossed by a line, in whole numbers; the planes of a
// three-plane image differ in contrast and noise.
Image testImage(const Member& m, const Grid& clean, unsigned seed, double noise)
{
    if (m.planes == 1)
        return {gridOf(noisyPlane(clean, noise, seed))};
    return imageOf(noisyFrame(clean, noise, seed));
}

Image testImage(const Member& m, int w, int h, unsigned seed)
{
    return testImage(m, scene(w, h, -300, 500, 700), seed, 40);
}

// Whole-number rounding of the 16-bit members' write-back.
double stored(const Member& m, double v) { return m.integer ? sat16(std::nearbyint(v)) : double(float(v)); }

std::string compareImages(const Image& got, const Image& want, double tol)
{
    for (size_t p = 0; p < got.size(); ++p) {
        const std::string d = spatialtest::compare(got[p], want[p], tol);
        if (!d.empty())
            return "plane " + std::to_string(p) + " " + d;
    }
    return "";
}

// Every allocation fails in turn: MemoryException, nothing held (the sanitizer
// build checks), and the image untouched while the failure comes from the
// member's own work planes or, for the 16-bit members, from anywhere; the
// float members hold the detail in place once their image split is done.
TEST(DirectionalBands, FailedAllocationsThrow)
{
    for (const Member& m : members()) {
        const Image in = testImage(m, 30, 28, 19);
        Image low, detail;
        m.split(in, 6.0f, low, detail);
        Image img;
        const int failures = qxtest::failAllocationsInTurn(
            [&](int) {
                img = in;
                EXPECT_EQ(m.run(img, uniform(40, 3, 1, 0)), 1);
            },
            [&](int ok) {
                if (ok < m.ownAllocations || m.integer)
                    EXPECT_EQ(compareImages(img, in, 0), "") << m.name << " " << ok;
                else
                    EXPECT_TRUE(compareImages(img, in, 0).empty() || compareImages(img, detail, 0).empty())
                        << m.name << " " << ok;
            });
        EXPECT_GT(failures, m.ownAllocations) << m.name;
    }
}

// The band split keeps everything: lp + src is the input, and a sigma that
// blurs nothing puts it all into lp. The one-plane form blurs through 16 bits;
// the frame forms agree with each other, whatever lp and the work plane held.
TEST(DirectionalBands, BandSplits)
{
    const PlaneBuffer<float> in = spatialtest::randomPlane<float>(37, 30, 21, -900, 900);
    for (float sigma : {0.3f, 1.5f, 6.0f}) {
        PlaneBuffer<float> src = spatialtest::copyOf(in), lp;
        EXPECT_EQ(guassLPFHPF(src, lp, sigma), 1);
        ASSERT_EQ(lp.size, in.size);
        const Grid l = gridOf(lp), d = gridOf(src), orig = gridOf(in);
        for (size_t i = 0; i < l.v.size(); ++i) {
            ASSERT_NEAR(l.v[i] + d.v[i], orig.v[i], 1e-4) << sigma;
            if (sigma < 0.4f) {
                ASSERT_EQ(d.v[i], 0.0) << sigma;
            } else {
                ASSERT_EQ(l.v[i], std::nearbyint(l.v[i])) << sigma;
            }
        }
    }

    const Yuv3Plane<float> frame = spatialtest::randomYuv<float>(35, 31, 23, -900, 900);
    for (float sigma : {0.3f, 2.2f, 6.0f}) {
        Yuv3Plane<float> serial, parallel, lpSerial, lpParallel;
        copyYuv3_32f(frame, serial);
        copyYuv3_32f(frame, parallel);
        allocYuv3(lpParallel, 35, 31);
        setYuv3_32f(1e30f, lpParallel);
        PlaneBuffer<float> work;
        allocPlane(work, 3, 3);
        EXPECT_EQ(guassLPFHPF(serial, lpSerial, work, sigma), 1);
        EXPECT_EQ(guassLPFHPF(parallel, lpParallel, sigma), 1);
        EXPECT_EQ(qxtest::firstDifference(lpSerial, lpParallel), "") << sigma;
        EXPECT_EQ(qxtest::firstDifference(serial, parallel), "") << sigma;
        for (int p = 0; p < 3; ++p) {
            const Grid l = gridOf(lpSerial, p), d = gridOf(serial, p), orig = gridOf(frame, p);
            for (size_t i = 0; i < l.v.size(); ++i) {
                ASSERT_NEAR(l.v[i] + d.v[i], orig.v[i], 1e-4) << sigma;
                if (sigma < 0.4f) {
                    ASSERT_EQ(d.v[i], 0.0) << sigma;
                }
            }
        }
    }
}

TEST(DirectionalBands, RefusalsLeaveTheImage)
{
    struct Case {
        const char* name;
        int w, h, orientations;
    };
    const Case cases[] = {{"24 wide", 24, 100, 8}, {"24 high", 100, 24, 4}, {"6 orientations", 40, 40, 6}};
    for (const Member& m : members())
        for (const Case& c : cases) {
            Image img = testImage(m, c.w, c.h, 3);
            const Image before = img;
            Params q = uniform(50, 3, 1, 0, c.orientations);
            q.medianMode = 3;
            EXPECT_EQ(m.run(img, q), 0) << m.name << " " << c.name;
            EXPECT_EQ(compareImages(img, before, 0), "") << m.name << " " << c.name;
        }
}

// lo = hi = 0 leaves the low-pass part, band included; lo = hi = 1 gives it
// back plus the detail through every even kernel, since the bands of each
// response add up to the response. 25 x 25 has an interior of 9 x 9.
TEST(DirectionalBands, FixedWeightsGiveTheLowPassAndTheEvenResponses)
{
    struct Case {
        int w, h, orientations, scales;
    };
    for (const Member& m : members())
        for (const Case& c : {Case{25, 25, 8, 4}, Case{41, 33, 4, 2}, Case{37, 29, 8, 3}}) {
            const Image in = testImage(m, c.w, c.h, 5);
            const float sigma0 = c.scales == 2 ? 4.0f : c.scales == 3 ? 5.0f : 6.0f;
            Image low, detail;
            m.split(in, sigma0, low, detail);
            const QuadratureTable& t = tableOf(c.orientations);
            const std::string at = std::string(m.name) + " " + std::to_string(c.w) + "x" + std::to_string(c.h);

            Image zero = in;
            ASSERT_EQ(m.run(zero, uniform(50, 3, 0, 0, c.orientations, c.scales)), 1) << at;
            for (int p = 0; p < m.planes; ++p) {
                Grid want = low[p];
                for (double& v : want.v)
                    v = stored(m, v);
                EXPECT_EQ(spatialtest::compare(zero[p], want), "") << at << " plane " << p;
            }

            Image one = in;
            ASSERT_EQ(m.run(one, uniform(50, 3, 1, 1, c.orientations, c.scales)), 1) << at;
            for (int p = 0; p < m.planes; ++p) {
                Grid want = low[p];
                for (int y = 0; y < want.h; ++y)
                    for (int x = 0; x < want.w; ++x) {
                        const bool inside = x >= kBand && y >= kBand && x < want.w - kBand && y < want.h - kBand;
                        double v = want(x, y);
                        for (int k = 0; inside && k < c.orientations; ++k)
                            v += response(detail[p], t, t.even(k), x, y);
                        want(x, y) = stored(m, v);
                    }
                EXPECT_EQ(compareWithBand(one[p], want, m.integer ? 1 : 0.02), "") << at << " plane " << p;
            }
        }
}

// A band count outside 2..4 runs the four bands of 4; 2 and 3 differ.
TEST(DirectionalBands, ScalesOutsideTheTableRunFourBands)
{
    for (const Member& m : members()) {
        const Image in = testImage(m, 45, 40, 7);
        auto run = [&](int scales) {
            Params q = uniform(60, 3, 1, 0.1f, 8, scales);
            for (int j = 0; j < 4; ++j) {
                q.hi[j] = 0.6f + 0.1f * j;
                for (int i = 0; i < 3; ++i)
                    q.a[3 * j + i] = 40.0f + 10 * j + 3 * i;
            }
            Image img = in;
            EXPECT_EQ(m.run(img, q), 1) << m.name << " " << scales;
            return img;
        };
        const Image four = run(4);
        EXPECT_EQ(compareImages(run(1), four, 0), "") << m.name;
        EXPECT_EQ(compareImages(run(5), four, 0), "") << m.name;
        EXPECT_NE(compareImages(run(3), four, 0), "") << m.name;
        EXPECT_NE(compareImages(run(2), four, 0), "") << m.name;
    }
}

// a = 0 leaves the divisor at 1e-15 (also with b = 0): every band with any
// magnitude gets the weight hi, and one without any has nothing to weigh.
TEST(DirectionalBands, ZeroNoiseLevelWeighsEveryBandWithHi)
{
    for (const Member& m : members()) {
        const Image in = testImage(m, 40, 36, 9);
        Image fixed = in;
        ASSERT_EQ(m.run(fixed, uniform(50, 3, 0.7f, 0.7f)), 1);
        for (auto [a, b] : {std::pair{0.0f, 3.0f}, std::pair{0.0f, 0.0f}}) {
            Image img = in;
            ASSERT_EQ(m.run(img, uniform(a, b, 0.7f, 0)), 1);
            EXPECT_EQ(compareImages(img, fixed, m.integer ? 0 : 1e-3), "") << m.name << " a " << a << " b " << b;
        }
    }
}

// Nothing depends on what a new work plane held: the results are the same
// with every new block filled with 0, with 0x5A and with NaN bytes.
TEST(DirectionalBands, ResultsDoNotDependOnNewPlanes)
{
    for (const Member& m : members()) {
        const Image in = testImage(m, 43, 38, 11);
        Params q = uniform(45, 3, 1, 0.05f, 4, 3);
        q.medianMode = 2;
        Image want;
        for (int fill : {0x00, 0x5A, 0xFF}) {
            qxtest::AllocFillScope filled(fill);
            Image img = in;
            ASSERT_EQ(m.run(img, q), 1);
            if (want.empty())
                want = img;
            else
                EXPECT_EQ(compareImages(img, want, 0), "") << m.name << " fill " << fill;
        }
    }
}

TEST(DirectionalBands, FloatFrameResultDoesNotDependOnTheThreadCount)
{
    const Member& m = members()[3];
    const Image in = testImage(m, 52, 47, 13);
    const int before = omp_get_max_threads();
    Image want;
    for (int threads : {1, 2, 16}) {
        omp_set_num_threads(threads);
        Image img = in;
        EXPECT_EQ(m.run(img, uniform(45, 3, 1, 0.05f)), 1);
        if (want.empty())
            want = img;
        else
            EXPECT_EQ(compareImages(img, want, 1e-4), "") << threads;
    }
    omp_set_num_threads(before);
}

// The 16-bit members median-filter first (modes 1..4), and only then.
TEST(DirectionalBands, MedianModesFilterTheIntegerImagesFirst)
{
    for (int i : {0, 2}) {
        const Member& m = members()[size_t(i)];
        const Image in = testImage(m, 40, 40, 15);
        auto run = [&](const Image& start, int mode) {
            Params q = uniform(50, 3, 1, 0);
            q.medianMode = mode;
            Image img = start;
            EXPECT_EQ(m.run(img, q), 1);
            return img;
        };
        auto medianed = [&](int mode) {
            Image img = in;
            for (Grid& g : img) {
                PlaneBuffer<s16> p = planeOf<s16>(g);
                medianByModeInPlace_16s(p, mode);
                g = gridOf(p);
            }
            return img;
        };
        const Image none = run(in, 0);
        EXPECT_EQ(compareImages(run(in, 5), none, 0), "") << m.name;
        for (int mode : {1, 4})
            EXPECT_EQ(compareImages(run(in, mode), run(medianed(mode), 0), 0), "") << m.name << " " << mode;
    }
}

// On a noisy step with a line the error falls while the step keeps its height
// (to within what the orientations weighed down take of it).
TEST(DirectionalBands, LowersNoiseAndKeepsTheStep)
{
    const int w = 72, h = 64;
    const Grid clean = scene(w, h, 100, 500, 150);
    // Noise levels rising toward the fine bands, where the noise lives.
    const float levels[4] = {1, 2, 4, 6};
    for (const Member& m : members()) {
        const Image noisy = testImage(m, clean, 17, 25);
        Image img = noisy;
        Params q = uniform(0, 1, 1, 0);
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 3; ++i)
                q.a[m.planes == 1 ? j : 3 * j + i] = levels[j];
        ASSERT_EQ(m.run(img, q), 1);
        for (int p = 0; p < m.planes; ++p) {
            const double contrast = m.planes == 3 ? 1.0 - 0.2 * p : 1.0; // noisyFrame's plane contrast
            double before = 0, after = 0, left = 0, right = 0;
            int count = 0, side = 0;
            for (int y = 12; y < h - 12; ++y)
                for (int x = 12; x < w - 12; ++x) {
                    const double c = clean(x, y) * contrast;
                    before += (noisy[p](x, y) - c) * (noisy[p](x, y) - c);
                    after += (img[p](x, y) - c) * (img[p](x, y) - c);
                    ++count;
                }
            // The step's height away from the line.
            for (int y = 12; y < 24; ++y)
                for (int d = 4; d < 10; ++d) {
                    left += img[p](w / 2 - 1 - d, y + 30);
                    right += img[p](w / 2 + d, y);
                    ++side;
                }
            const double height = (right - left) / side / (400 * contrast);
            EXPECT_LT(std::sqrt(after / count), 0.6 * std::sqrt(before / count)) << m.name << " plane " << p;
            EXPECT_GT(height, 0.88) << m.name << " plane " << p;
            EXPECT_LT(height, 1.05) << m.name << " plane " << p;
        }
    }
}

} // namespace
