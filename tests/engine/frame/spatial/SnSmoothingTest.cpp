// The multi-frame SUSAN-type smoothers, each of the six members against one
// per-pixel reference of the weighting rules, and their refusals, median and
// no-weight rules, aliasing, threads and allocation failures.
#include "frame/spatial/snSmoothing.h"

#include "frame/spatial/susanFilter.h"
#include "prim/primPipeline.h"
#include "spatialTestPlanes.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <type_traits>
#include <vector>

using namespace qxframe;
using namespace spatialtest;

namespace {

enum class Kind { One, Yuv, Rgb };

// Adapts one of the six smoothers to a common interface. Element type and kind pick the image
// type, the number of sigmas and, in run, the function, so that one test body serves all six.
template <class T, Kind K>
struct Member {
    using Elem = T;
    static constexpr Kind kind = K;
    static constexpr bool isFloat = std::is_floating_point_v<T>;
    static constexpr int planes = K == Kind::One ? 1 : 3;
    // A Yuv member has one sigma for plane 0 and one shared by planes 1 and 2; an Rgb member has
    // one for each plane.
    static constexpr int sigmas = K == Kind::One ? 1 : (K == Kind::Yuv ? 2 : 3);
    using Image = std::conditional_t<K == Kind::One, PlaneBuffer<T>, Yuv3Plane<T>>;

    static Image make(int w, int h)
    {
        Image img;
        if constexpr (K == Kind::One)
            allocPlane(img, w, h);
        else
            allocYuv3(img, w, h);
        return img;
    }
    static T* plane(Image& img, int k)
    {
        if constexpr (K == Kind::One)
            return img.data;
        else
            return img.plane[k];
    }
    static const T* plane(const Image& img, int k) { return plane(const_cast<Image&>(img), k); }
    static Grid grid(const Image& img, int k) { return gridOf(plane(img, k), img.step, img.size); }
    // The cast drops fractions, so for u8 the grid must hold whole numbers from 0 to 255.
    static void set(Image& img, int k, const Grid& g)
    {
        for (int y = 0; y < g.h; ++y)
            for (int x = 0; x < g.w; ++x)
                rowAt(plane(img, k), img.step, y)[x] = static_cast<T>(g(x, y));
    }
    static Image copy(const Image& img)
    {
        Image c = make(img.size.width, img.size.height);
        for (int k = 0; k < planes; ++k)
            set(c, k, grid(img, k));
        return c;
    }
    // The single-plane functions take one threshold and one sigma after the weights, the others
    // take arrays before them. The branches have to be constexpr, since a function for another
    // image type would not compile here.
    static int run(const Image* const* frames, int n, Image& ref, Rect rect, const float* weights, int centre,
                   const float* t, const float* s)
    {
        if constexpr (K == Kind::One) {
            if constexpr (isFloat)
                return snSmoothing_32fFn(frames, n, ref, rect, weights, centre, t[0], s[0]);
            else
                return snSmoothing_8uFn(frames, n, ref, rect, weights, centre, t[0], s[0]);
        } else if constexpr (K == Kind::Yuv) {
            if constexpr (isFloat)
                return snSmoothing_32fYUVFn(frames, n, ref, rect, t, s, weights, centre);
            else
                return snSmoothing_8uYUVFn(frames, n, ref, rect, t, s, weights, centre);
        } else {
            if constexpr (isFloat)
                return snSmoothing_32fRGBFn(frames, n, ref, rect, t, s, weights, centre);
            else
                return snSmoothing_8uRGBFn(frames, n, ref, rect, t, s, weights, centre);
        }
    }
};

// "" when every plane of a equals b.
template <class M>
std::string differs(const typename M::Image& a, const typename M::Image& b)
{
    for (int k = 0; k < M::planes; ++k) {
        const std::string d = compare(M::grid(a, k), M::grid(b, k));
        if (!d.empty())
            return "plane " + std::to_string(k) + " " + d;
    }
    return "";
}

// ---- the reference ----------------------------------------------------------

double roundEven(double v) { return std::nearbyint(v); }

// The 8-bit weight: trunc(250 exp(-(d/t)^2)) scaled by m / 128, halves to
// even, at most 255.
int weight8(int d, float t, int m)
{
    // Difference 0 is handled apart, so a threshold of 0 never forms 0 / 0. For d = 10, t = 20 and
    // m = 115 the table value is 194 (from 194.7), and 194 * 115 / 128 = 174.3 gives 174. The cap
    // matters only once m passes 130.
    const int lut = d == 0 ? 250 : int(250.0 * std::exp(-std::pow(double(d) / double(t), 2.0)));
    return int(std::min(255.0, roundEven(lut * m / 128.0)));
}

// The float similarity: linear between the knots scale_k t.
double similarity(double d, float t)
{
    // Twelve knots scale with t and a thirteenth sits at 1e20, so large differences still find an
    // interval. For d = 45 and t = 40, d lies midway between the knots 40 and 50, and the result
    // is (0.36788 + 0.20961) / 2 = 0.2887.
    const double scale[12] = {0, 0.15, 0.25, 0.5, 1, 1.25, 1.5, 1.75, 2, 2.25, 3, 5};
    const double q[13] = {1,         0.97775,   0.93941,    0.7788,     0.36788, 0.20961, 0.1054,
                          0.046771, 0.018316, 0.0063297, 0.00012341, 1.3888e-11, 1e-20};
    double x[13];
    // The knot is a product of two floats, widened afterwards. The threshold must be above 0 here:
    // at 0 the first twelve knots would coincide.
    for (int k = 0; k < 12; ++k)
        x[k] = float(scale[k]) * t;
    x[12] = 1e20;
    for (int k = 0; k < 12; ++k)
        if (x[k] <= d && d < x[k + 1])
            return q[k] + (d - x[k]) * (q[k + 1] - q[k]) / (x[k + 1] - x[k]);
    return d;
}

// The 3x3 median of g at (x, y).
double median9(const Grid& g, int x, int y) { return rankOf(g, x, y, 1, 1, 4); }

// Values rounded to 16 bits, then the 3x3 median inside the outermost ring.
Grid median16(const Grid& g)
{
    // Rounding comes first and covers the whole grid, so the outermost ring ends up rounded but
    // not filtered. The medians read r and not out, so none feeds another.
    Grid r = g;
    for (double& v : r.v)
        v = std::clamp(roundEven(v), -32768.0, 32767.0);
    Grid out = r;
    for (int y = 1; y < g.h - 1; ++y)
        for (int x = 1; x < g.w - 1; ++x)
            out(x, y) = median9(r, x, y);
    return out;
}

template <class M>
std::vector<Grid> reference(const std::vector<const typename M::Image*>& frames, const typename M::Image& refImg,
                            Rect rect, const float* weights, int centre, const float* t, const float* s)
{
    constexpr int P = M::planes, S = M::sigmas;
    constexpr bool F = M::isFloat;
    int r = 1;
    // The largest radius of all sigmas sets one window for every plane. Sigma 1.2 gives trunc(1.8)
    // + 1 = 2, and so do 0.9 and 1.0.
    for (int k = 0; k < S; ++k)
        r = std::max(r, std::clamp(int(std::trunc(1.5 * s[k])) + 1, 1, 6));
    std::vector<Grid> in, out;
    for (int k = 0; k < P; ++k) {
        in.push_back(M::grid(refImg, k));
        // In the float median mode the whole plane starts as its rounded median, and the rectangle
        // is overwritten later where weight was found. Differences are still taken against in, the
        // unrounded reference.
        out.push_back(F && centre == 0 ? median16(in[k]) : in[k]);
    }
    std::vector<std::vector<Grid>> fr;
    for (const auto* f : frames) {
        fr.emplace_back();
        for (int k = 0; k < P; ++k)
            fr.back().push_back(M::grid(*f, k));
    }
    // The starting sums are far below one unit of weight and differ by form; float Yuv begins at
    // 0. A sum that never grows past its start fails the gathered test below, so its quotient is
    // formed but not stored.
    double startW = 0, startA = 0;
    if (M::kind == Kind::One)
        startW = F ? 1e-20 : 1e-12, startA = F ? 1e-20 : 0;
    else if (M::kind == Kind::Yuv)
        startW = F ? 0 : 1e-7;
    else
        startW = 1e-11;
    for (int py = rect.y; py < rect.y + rect.height; ++py)
        for (int px = rect.x; px < rect.x + rect.width; ++px) {
            double W[2] = {startW, startW}, A[3] = {startA, startA, startA};
            for (size_t i = 0; i < frames.size(); ++i)
                for (int dy = -r; dy <= r; ++dy)
                    for (int dx = -r; dx <= r; ++dx) {
                        // In median mode a frame of weight 1 or more does not count its own centre
                        // sample, while frames of lower weight do.
                        if (dx == 0 && dy == 0 && centre == 0 && weights[i] >= 1.0f)
                            continue;
                        float w[3] = {0, 0, 0};
                        bool used = false;
                        for (int k = 0; k < S; ++k) {
                            // The spatial factor falls with distance. At sigma 1 and weight 1 the
                            // corner (1, 1) gets exp(-2) = 0.135 and passes the cut of 0.05, while
                            // (2, 0) gets exp(-4) = 0.018 and is dropped. The offset stays in play
                            // if any one sigma passes.
                            const float e = dx == 0 && dy == 0
                                                ? 1.0f
                                                : float(std::exp(-double(dx * dx + dy * dy) / (double(s[k]) * s[k])));
                            w[k] = weights[i] * e;
                            used = used || w[k] > 0.05f;
                        }
                        if (!used)
                            continue;
                        double sv[3], d[3];
                        for (int k = 0; k < P; ++k) {
                            // Samples come from frame i, but the difference is always to the
                            // reference pixel, so a frame's own centre can be dissimilar too.
                            sv[k] = fr[i][k](px + dx, py + dy);
                            d[k] = std::abs(sv[k] - in[k](px, py));
                        }
                        // For 8 bits the weight is first cut to whole 128ths: 0.9 becomes 115.
                        auto sim = [&](int k, float tk, float wk) {
                            return F ? similarity(d[k], tk) * wk : double(weight8(int(d[k]), tk, int(128 * wk)));
                        };
                        if (M::kind == Kind::One) {
                            const double c = sim(0, t[0], w[0]);
                            W[0] += c;
                            A[0] += c * sv[0];
                        } else if (M::kind == Kind::Yuv) {
                            // Plane 0 and the chroma pair pass the cut separately, so an offset
                            // can count for one and not for the other.
                            if (w[0] > 0.05f) {
                                const double c = sim(0, t[0], w[0]);
                                W[0] += c;
                                A[0] += c * sv[0];
                            }
                            if (w[1] > 0.05f) {
                                // The brightness test inside the chroma weight uses the luma
                                // threshold only when the luma sigma is the larger one; otherwise
                                // it uses the chroma threshold.
                                const float tT = s[0] > s[1] ? t[0] : t[1];
                                // Float multiplies three similarities, each already scaled by
                                // w[1], so the weight enters as its cube. The 8-bit form takes the
                                // smallest of the three, and the weight enters once.
                                const double c = F ? sim(0, tT, w[1]) * sim(1, t[1], w[1]) * sim(2, t[1], w[1])
                                                   : std::min({sim(0, tT, w[1]), sim(1, t[1], w[1]), sim(2, t[1], w[1])});
                                W[1] += c;
                                A[1] += c * sv[1];
                                A[2] += c * sv[2];
                            }
                        } else {
                            // One weight serves all three planes. Float gives each factor the
                            // weight of its own sigma, while the 8-bit form scales all three by
                            // w[0], even where another sigma let the offset through.
                            const double c = F ? sim(0, t[0], w[0]) * sim(1, t[1], w[1]) * sim(2, t[2], w[2])
                                               : std::min({sim(0, t[0], w[0]), sim(1, t[1], w[0]), sim(2, t[2], w[0])});
                            W[0] += c;
                            for (int k = 0; k < 3; ++k)
                                A[k] += c * sv[k];
                        }
                    }
            for (int k = 0; k < P; ++k) {
                const double wk = M::kind == Kind::Yuv ? W[k == 0 ? 0 : 1] : W[0];
                // The 8-bit weights are whole, so any similar sample makes the sum at least 1.
                // Where nothing was gathered, the 8-bit median mode stores the 3x3 median, float
                // median mode keeps the median that out began with, and with the centre counted
                // the input stays.
                const bool gathered = F ? wk > 1e-10 : roundEven(wk) != 0;
                // The 8-bit sums are whole numbers, exact in float: the
                // quotient is formed as the member forms it, A / W for the
                // first plane of one weight, A (1 / W) for planes sharing one.
                const bool shared = M::kind == Kind::Rgb || (M::kind == Kind::Yuv && k > 0);
                const float q = shared ? float(A[k]) * (1.0f / float(wk)) : float(A[k]) / float(wk);
                if (gathered)
                    out[k](px, py) = F ? A[k] / wk : std::clamp(roundEven(q), 0.0, 255.0);
                else if (!F && centre == 0)
                    out[k](px, py) = median9(in[k], px, py);
            }
        }
    return out;
}

// ---- fixtures -----------------------------------------------------------------

template <class M>
class SnSmoothing : public ::testing::Test {
protected:
    using Image = typename M::Image;

    // Integer samples 0..255 in every plane.
    static Image noisy(int w, int h, unsigned seed, int lo = 0, int hi = 255)
    {
        Image img = M::make(w, h);
        for (int k = 0; k < M::planes; ++k) {
            Grid g(w, h);
            // Each plane has its own seed, so a mix-up of planes shows. Whole numbers give the u8
            // and float members the same samples.
            std::mt19937 rng(seed + 7u * k);
            std::uniform_int_distribution<int> u(lo, hi);
            for (double& v : g.v)
                v = u(rng);
            M::set(img, k, g);
        }
        return img;
    }
    static Image constant(int w, int h, double value)
    {
        Image img = M::make(w, h);
        for (int k = 0; k < M::planes; ++k)
            M::set(img, k, Grid(w, h, value));
        return img;
    }
    // The image with every sample moved by up to +-amp, kept in 0..255.
    static Image jittered(const Image& img, unsigned seed, int amp)
    {
        Image out = M::copy(img);
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> u(-amp, amp);
        for (int k = 0; k < M::planes; ++k) {
            Grid g = M::grid(img, k);
            for (double& v : g.v)
                v = std::clamp(v + u(rng), 0.0, 255.0);
            M::set(out, k, g);
        }
        return out;
    }
    static void setPixel(Image& img, int x, int y, double v)
    {
        for (int k = 0; k < M::planes; ++k)
            rowAt(M::plane(img, k), img.step, y)[x] = static_cast<typename M::Elem>(v);
    }
    static double pixel(const Image& img, int k, int x, int y) { return rowAt(M::plane(img, k), img.step, y)[x]; }
};

using Members = ::testing::Types<Member<u8, Kind::One>, Member<u8, Kind::Yuv>, Member<u8, Kind::Rgb>,
                                 Member<float, Kind::One>, Member<float, Kind::Yuv>, Member<float, Kind::Rgb>>;
TYPED_TEST_SUITE(SnSmoothing, Members);

const float kT[3] = {20, 9, 14};
const float kSig[3] = {1.2f, 0.9f, 1.0f};
// Seven entries, for the largest frame count accepted. In median mode the first frame's weight of
// 1 drops its centre sample, while those at 0.9 and 0.81 keep theirs.
const float kWeights[7] = {1.0f, 0.9f, 0.81f, 1.0f, 1.0f, 1.0f, 1.0f};

TYPED_TEST(SnSmoothing, MatchesThePerPixelReference)
{
    using M = TypeParam;
    const auto ref0 = this->noisy(23, 21, 5, 40, 220);
    const auto f1 = this->jittered(ref0, 11, 25), f2 = this->jittered(ref0, 12, 60);
    const float swapped[3] = {kSig[1], kSig[0], kSig[2]}; // the other choice of the chroma table
    const Rect rect(3, 4, 16, 13);
    for (int centre : {0, 1})
        for (const float* sig : {kSig, swapped}) {
            SCOPED_TRACE(::testing::Message() << "centre " << centre << ", sigma " << sig[0]);
            auto ref = M::copy(ref0);
            const typename M::Image* frames[3] = {&ref0, &f1, &f2};
            const auto want = reference<M>({&ref0, &f1, &f2}, ref0, rect, kWeights, centre, kT, sig);
            ASSERT_EQ(M::run(frames, 3, ref, rect, kWeights, centre, kT, sig), 1);
            for (int k = 0; k < M::planes; ++k) {
                const Grid got = M::grid(ref, k);
                // The loops cover the whole plane, so samples outside the rectangle are checked as
                // well.
                for (int y = 0; y < got.h; ++y)
                    for (int x = 0; x < got.w; ++x) {
                        const double g = got(x, y), e = want[k](x, y);
                        // Float sums in single precision against double.
                        const double tol = M::isFloat ? 2e-4 * std::max(1.0, std::abs(e)) : 0.0;
                        ASSERT_LE(std::abs(g - e), tol) << "plane " << k << " at " << x << "," << y;
                    }
            }
        }
}

TYPED_TEST(SnSmoothing, RefusesCountsMarginsAndFramesLeavingTheReference)
{
    using M = TypeParam;
    // With radius 2 the rectangle 2, 2, 16, 14 is the largest that fits a 20x18 image: 2 + 16 + 2
    // = 20 and 2 + 14 + 2 = 18. The four side cases each pass one margin by a single pixel.
    const auto ref0 = this->noisy(20, 18, 3);
    auto ref = M::copy(ref0);
    const auto small = M::make(17, 18);
    const typename M::Image* frames[8] = {&ref0, &ref0, &ref0, &ref0, &ref0, &ref0, &ref0, &ref0};
    const float sig1[3] = {1.0f, 1.0f, 1.0f}; // radius 2
    struct Case {
        const char* name;
        int count;
        Rect rect;
    } cases[] = {
        {"no frame", 0, Rect(2, 2, 16, 14)},      {"eight frames", 8, Rect(2, 2, 16, 14)},
        {"left", 1, Rect(1, 2, 16, 14)},          {"top", 1, Rect(2, 1, 16, 14)},
        {"right", 1, Rect(2, 2, 17, 14)},         {"bottom", 1, Rect(2, 2, 16, 15)},
        {"negative width", 1, Rect(2, 2, -1, 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(M::run(frames, c.count, ref, c.rect, kWeights, 0, kT, sig1), 0) << c.name;
        EXPECT_EQ(differs<M>(ref, ref0), "") << c.name;
    }
    // The first frame is valid, so the call has to check every frame, not just the first. The
    // small one ends at column 16, while the window reaches column 19.
    const typename M::Image* withSmall[2] = {&ref0, &small};
    EXPECT_EQ(M::run(withSmall, 2, ref, Rect(2, 2, 16, 14), kWeights, 0, kT, sig1), 0) << "a frame too small";
    const typename M::Image* withNull[2] = {&ref0, nullptr};
    EXPECT_EQ(M::run(withNull, 2, ref, Rect(2, 2, 16, 14), kWeights, 0, kT, sig1), 0) << "a null frame";
    EXPECT_EQ(differs<M>(ref, ref0), "");

    // An empty rectangle that keeps the margins is done, and changes nothing
    // but the float median's rounding.
    EXPECT_EQ(M::run(frames, 1, ref, Rect(2, 2, 0, 14), kWeights, 1, kT, sig1), 1);
    EXPECT_EQ(differs<M>(ref, ref0), "");
}

// One copy of the reference with weight 1, sigma 1 and threshold 10: an
// isolated bright pixel finds no similar neighbour. In the median mode it
// takes the 3x3 median; with the centre counted it keeps its value.
TYPED_TEST(SnSmoothing, IsolatedPixelTakesTheMedianOrKeepsItsValue)
{
    using M = TypeParam;
    auto base = this->constant(15, 15, 100);
    // The difference of 100 is ten thresholds, where the 8-bit weight is 0 and the float one about
    // 1e-11. With the centre counted, the pixel's own full weight is all that remains and returns
    // 200.
    this->setPixel(base, 7, 7, 200);
    const float t10[3] = {10, 10, 10}, sig1[3] = {1, 1, 1};
    for (int centre : {0, 1}) {
        auto ref = M::copy(base);
        const auto copy = M::copy(base);
        const typename M::Image* frames[1] = {&copy};
        ASSERT_EQ(M::run(frames, 1, ref, Rect(3, 3, 9, 9), kWeights, centre, t10, sig1), 1);
        for (int k = 0; k < M::planes; ++k) {
            EXPECT_NEAR(this->pixel(ref, k, 7, 7), centre == 0 ? 100 : 200, 1e-3) << "centre " << centre;
            EXPECT_NEAR(this->pixel(ref, k, 6, 7), 100, 1e-3) << "a neighbour ignores the outlier";
        }
    }
}

// Every sample of the only frame is 230 from the reference: nothing is
// similar, and without the median each pixel keeps its value.
TYPED_TEST(SnSmoothing, PixelWithoutWeightKeepsItsValue)
{
    using M = TypeParam;
    // The samples lie in 10..25 against 250, so differences run from 225 to 240, over 22
    // thresholds. Float still gathers a trace, at most about 3.01 * 1.3888e-11 = 4.2e-11 in one
    // plane's sum, which stays below the limit of 1e-10.
    const auto ref0 = this->noisy(14, 13, 21, 10, 25);
    auto ref = M::copy(ref0);
    const auto far = this->constant(14, 13, 250);
    const typename M::Image* frames[1] = {&far};
    const float t10[3] = {10, 10, 10}, sig1[3] = {1, 1, 1};
    ASSERT_EQ(M::run(frames, 1, ref, Rect(2, 2, 10, 9), kWeights, 1, t10, sig1), 1);
    EXPECT_EQ(differs<M>(ref, ref0), "");
}

// With sigma 1 the radius is 2, but only the 3x3 square passes the 0.05 cut:
// a ring of other, similar values two pixels away does not reach the centre.
TYPED_TEST(SnSmoothing, SigmaOneWeighsOnlyTheThreeByThreeSquare)
{
    using M = TypeParam;
    auto ref = this->constant(13, 13, 100);
    // The ring is the border of the 5x5 square around 6, 6. At threshold 200 its difference of 40
    // counts as nearly equal, so only the spatial cut can keep the 140s out of the result.
    for (int i = -2; i <= 2; ++i) {
        this->setPixel(ref, 6 + i, 4, 140);
        this->setPixel(ref, 6 + i, 8, 140);
        this->setPixel(ref, 4, 6 + i, 140);
        this->setPixel(ref, 8, 6 + i, 140);
    }
    const auto copy = M::copy(ref);
    const typename M::Image* frames[1] = {&copy};
    const float t[3] = {200, 200, 200}, sig1[3] = {1, 1, 1};
    ASSERT_EQ(M::run(frames, 1, ref, Rect(6, 6, 1, 1), kWeights, 1, t, sig1), 1);
    for (int k = 0; k < M::planes; ++k)
        EXPECT_NEAR(this->pixel(ref, k, 6, 6), 100, 1e-3);
}

TYPED_TEST(SnSmoothing, ReferenceAsItsOwnFrameEqualsACopy)
{
    using M = TypeParam;
    const auto ref0 = this->noisy(21, 19, 31);
    const auto other = this->jittered(ref0, 32, 20);
    for (int centre : {0, 1}) {
        auto a = M::copy(ref0), b = M::copy(ref0);
        const auto copyOfB = M::copy(b);
        // Here a is both the first frame and the image written to. Pixels already smoothed must
        // not enter the windows of later ones, or a would drift from b.
        const typename M::Image* fa[2] = {&a, &other};
        const typename M::Image* fb[2] = {&copyOfB, &other};
        ASSERT_EQ(M::run(fa, 2, a, Rect(3, 3, 15, 13), kWeights, centre, kT, kSig), 1);
        ASSERT_EQ(M::run(fb, 2, b, Rect(3, 3, 15, 13), kWeights, centre, kT, kSig), 1);
        EXPECT_EQ(differs<M>(a, b), "") << "centre " << centre;
    }
}

TYPED_TEST(SnSmoothing, SameResultAtOneAndSixteenThreads)
{
    using M = TypeParam;
    const auto ref0 = this->noisy(40, 70, 41);
    const auto f1 = this->jittered(ref0, 42, 30);
    const typename M::Image* frames[2] = {&ref0, &f1};
    // The thread count is global to the process, so it is put back before the comparison.
    const int before = omp_get_max_threads();
    auto one = M::copy(ref0), many = M::copy(ref0);
    omp_set_num_threads(1);
    M::run(frames, 2, one, Rect(4, 4, 31, 61), kWeights, 0, kT, kSig);
    omp_set_num_threads(16);
    M::run(frames, 2, many, Rect(4, 4, 31, 61), kWeights, 0, kT, kSig);
    omp_set_num_threads(before);
    EXPECT_EQ(differs<M>(one, many), "");
}

TYPED_TEST(SnSmoothing, FailedAllocationLeavesTheReference)
{
    using M = TypeParam;
    const auto ref0 = this->noisy(18, 36, 51);
    const auto copy = M::copy(ref0);
    const typename M::Image* frames[1] = {&copy};
    for (int centre : {0, 1}) {
        bool done = false;
        // Each round lets one more allocation succeed, so the failure moves through every
        // allocation of the call until it completes. Whichever one fails, the reference must be
        // untouched. The limit of 64 ends the loop if the call never succeeds.
        for (int ok = 0; !done && ok < 64; ++ok) {
            auto ref = M::copy(ref0);
            try {
                qxtest::AllocFailureScope failing(ok);
                done = M::run(frames, 1, ref, Rect(2, 2, 14, 32), kWeights, centre, kT, kSig) == 1;
            } catch (const MemoryException&) {
                EXPECT_EQ(differs<M>(ref, ref0), "") << "failure after " << ok << ", centre " << centre;
            }
        }
        EXPECT_TRUE(done);
    }
}

// ---- float similarity -----------------------------------------------------------

// Two frames at one pixel: one equal to the reference (similarity 1), one at
// difference d. With only the centre offset (sigma 0.5) the result is
// d g / (1 + g), which gives g back.
double floatSimilarityAt(float d, float t)
{
    PlaneBuffer<float> ref = constantPlane<float>(5, 5, 0.0f), same = constantPlane<float>(5, 5, 0.0f),
                       far = constantPlane<float>(5, 5, d);
    const PlaneBuffer<float>* frames[2] = {&same, &far};
    // Both frames weigh 1 and the reference is 0. At sigma 0.5 a direct neighbour gets exp(-4) =
    // 0.018, under the cut, so only the two centre samples 0 and d are averaged.
    const float w[2] = {1, 1};
    EXPECT_EQ(snSmoothing_32fFn(frames, 2, ref, Rect(2, 2, 1, 1), w, 1, t, 0.5f), 1);
    const double r = ref.row(2)[2];
    // With r = d g / (1 + g), d - r is d / (1 + g), and the quotient is g. A difference of 0 would
    // make this 0 / 0, so d must not be 0.
    return r / (d - r);
}

TEST(SnSimilarity, FloatCurveAtKnotsBetweenThemAndAtThresholdZero)
{
    // The three points are 0.5 t, exactly on a knot; 1.125 t, halfway between the knots at 1 and
    // 1.25; and 7.5 t, past the last scaled knot, where the curve is practically flat.
    EXPECT_NEAR(floatSimilarityAt(20.0f, 40.0f), 0.7788, 1e-5);
    EXPECT_NEAR(floatSimilarityAt(45.0f, 40.0f), (0.36788 + 0.20961) / 2, 1e-5);
    EXPECT_NEAR(floatSimilarityAt(300.0f, 40.0f), 1.3888e-11, 1e-15);

    // Threshold 0 takes the limit: equal samples fully similar, all others
    // at the curve's tail, and nothing undefined.
    float levels[13];
    snSimilarityKnots(0.0f, levels);
    // The differences 0, 1 and 255 are replaced in place by their similarities; 12 is the row step
    // in bytes of three floats.
    float g[3] = {0.0f, 1.0f, 255.0f};
    primLutLinearInPlace32f(g, 12, {3, 1}, snSimilarityValues, levels, 13);
    EXPECT_EQ(g[0], 1.0f);
    EXPECT_NEAR(g[1], 1.3888e-11, 1e-15);
    EXPECT_NEAR(g[2], 1.3888e-11, 1e-15);
    auto ref = randomPlane<float>(9, 9, 3, 0, 255);
    const auto copy = copyOf(ref);
    const PlaneBuffer<float>* frames[1] = {&copy};
    const float w[1] = {1};
    ASSERT_EQ(snSmoothing_32fFn(frames, 1, ref, Rect(2, 2, 5, 5), w, 1, 0.0f, 1.0f), 1);
    EXPECT_EQ(compare(gridOf(ref), gridOf(copy), 1e-3), "");
}

TEST(SnSimilarity, EightBitTableAndItsThresholdZeroLimit)
{
    u8 lut[256];
    // Entries are cut, not rounded: at 47 the curve gives 250 exp(-5.52) = 0.9988, which becomes
    // 0.
    snBrightnessLut(20.0f, lut);
    EXPECT_EQ(lut[0], 250);
    EXPECT_EQ(lut[10], 194); // 250 exp(-1/4) = 194.7
    EXPECT_EQ(lut[20], 91);  // 250 exp(-1) = 91.97
    EXPECT_EQ(lut[47], 0);   // beyond about 2.35 t
    snBrightnessLut(0.0f, lut);
    EXPECT_EQ(lut[0], 250);
    for (int k = 1; k < 256; ++k)
        ASSERT_EQ(lut[k], 0) << k;
}

// The float median mode replaces the whole reference by its 3x3 median of
// rounded values; the rectangle then takes the weighted means. A chroma sigma
// too small for any offset leaves U and V at their medians.
TEST(SnSmoothingFloat, MedianModeFiltersTheWholeReference)
{
    auto ref = randomYuv<float>(16, 15, 61, 0, 255);
    const auto copy = randomYuv<float>(16, 15, 61, 0, 255);
    const Yuv3Plane<float>* frames[1] = {&copy};
    // A chroma sigma of 0.5 puts every neighbour under the cut, and the weight of 1 drops the
    // centre in median mode, so U and V gather nothing even inside the rectangle. Only plane 0
    // inside it is left out of the check.
    const float t[2] = {30, 30}, sig[2] = {1.0f, 0.5f}, w[1] = {1};
    ASSERT_EQ(snSmoothing_32fYUVFn(frames, 1, ref, Rect(4, 4, 8, 7), t, sig, w, 0), 1);
    for (int k = 0; k < 3; ++k) {
        const Grid med = median16(gridOf(copy, k)), got = gridOf(ref, k);
        for (int y = 0; y < 15; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool inside = x >= 4 && x < 12 && y >= 4 && y < 11;
                if (!inside || k > 0) {
                    ASSERT_EQ(got(x, y), med(x, y)) << k << " at " << x << "," << y;
                }
            }
    }
}

TEST(SnMaskRadius, LargestClampedRadiusOfTheSigmas)
{
    // The radius is trunc(1.5 s) + 1, held to 1..6: 0.66 gives trunc(0.99) + 1 = 1, 0.67 gives
    // trunc(1.005) + 1 = 2, and 10 would give 16 and is limited to 6. Of several sigmas the
    // largest radius wins, here 3 from 1.4, and an empty list gives 0.
    const struct {
        std::vector<float> s;
        int r;
    } cases[] = {{{0.5f}, 1}, {{0.66f}, 1}, {{0.67f}, 2}, {{1.0f}, 2}, {{3.4f}, 6}, {{10.0f}, 6}, {{-3.0f}, 1},
                 {{0.5f, 1.4f, 0.2f}, 3}, {{}, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(snMaskRadius(c.s.data(), int(c.s.size())), c.r) << (c.s.empty() ? -1.0f : c.s[0]);
    EXPECT_EQ(susan_mask_radius(0.5f), 1);
    EXPECT_EQ(susan_mask_radius(std::nanf("")), 1);
}

} // namespace
