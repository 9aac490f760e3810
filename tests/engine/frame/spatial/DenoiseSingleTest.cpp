// The single-image denoise and edge pipelines: margins, passes and their
// thresholds, the gate of the edge step, the passes against the filters
// called by hand, the float members' whole-plane median, threads and
// allocation failures.
#include "frame/spatial/denoisePipelines.h"

#include "frame/spatial/directionalFilters.h"
#include "frame/spatial/snSmoothing.h"
#include "prim/primColour.h"
#include "spatialTestPlanes.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <functional>
#include <random>
#include <vector>

using namespace qxframe;
using namespace spatialtest;

namespace {

// Sized so that the rectangle (16, 16, 16, 12) used throughout just fits a margin of 16 on every
// side: 48 - 32 = 16 columns and 44 - 32 = 12 rows.
constexpr int kW = 48, kH = 44;
const float kSig[3] = {1.2f, 1.0f, 1.0f};

// Samples of one image: 8-bit or signed 16-bit, one or three a pixel.
struct Member {
    const char* name;
    bool wide;
    int channels;
    // Gives every pipeline one signature. The last three numbers are the edge step's sigma, gain
    // and mix. The threshold array is not const because the three-channel pipelines lower it in
    // place.
    std::function<int(void*, int, int, Rect, float*, int, float, float, float)> run;
};

// The order matters: tests pick entries 0, 1 and 4 by index, so a new entry belongs at the end.
const Member kMembers[] = {
    {"YuvC3_8u", false, 3,
     [](void* p, int w, int h, Rect r, float* t, int extra, float s, float g, float m) {
         return denoiseFrameYuvC3_8u(static_cast<u8*>(p), w, h, r.x, r.y, r.width, r.height, t, kSig, extra, s, g, m);
     }},
    {"RgbC3_8u", false, 3,
     [](void* p, int w, int h, Rect r, float* t, int extra, float s, float g, float m) {
         return denoiseFrameRgbC3_8u(static_cast<u8*>(p), w, h, r.x, r.y, r.width, r.height, t, kSig, extra, s, g, m);
     }},
    {"YuvC3_16s", true, 3,
     [](void* p, int w, int h, Rect r, float* t, int extra, float s, float g, float m) {
         return denoiseFrameYuvC3_16s(static_cast<short*>(p), w, h, r.x, r.y, r.width, r.height, t, kSig, extra, s, g,
                                      m);
     }},
    {"RgbC3_16s", true, 3,
     [](void* p, int w, int h, Rect r, float* t, int extra, float s, float g, float m) {
         return denoiseFrameRgbC3_16s(static_cast<short*>(p), w, h, r.x, r.y, r.width, r.height, t, kSig, extra, s, g,
                                      m);
     }},
    {"Plane_8u", false, 1,
     [](void* p, int w, int h, Rect r, float* t, int extra, float s, float g, float m) {
         // The single-plane pipelines take the first threshold by value, so the caller's array
         // stays as it is, unlike with the three-channel ones.
         return denoisePlane_8u(static_cast<u8*>(p), w, h, r.x, r.y, r.width, r.height, extra, t[0], kSig[0], s, g, m);
     }},
    {"Plane_16s", true, 1,
     [](void* p, int w, int h, Rect r, float* t, int extra, float s, float g, float m) {
         return denoisePlane_16s(static_cast<short*>(p), w, h, r.x, r.y, r.width, r.height, extra, t[0], kSig[0], s, g,
                                 m);
     }},
};

// An image of a member's kind as 16-bit samples (8-bit members take the low
// byte): noise around a step, scaled by 64 for the 16-bit members.
struct Image {
    // A reference, so an Image can be copied but not assigned, and the Member must outlive it. The
    // table entries do.
    const Member& m;
    std::vector<u8> b;
    std::vector<short> s;
    Image(const Member& member, unsigned seed) : m(member)
    {
        const size_t n = size_t(kW) * kH * m.channels;
        std::mt19937 rng(seed);
        std::normal_distribution<double> noise(0.0, 8.0);
        std::vector<int> v(n);
        for (size_t i = 0; i < n; ++i) {
            const int x = int(i / m.channels) % kW;
            // The step goes from 70 to 170 at column 24, with noise of sigma 8 drawn separately
            // for each sample.
            v[i] = int(std::clamp(std::lround((x < kW / 2 ? 70 : 170) + noise(rng)), 0L, 255L));
        }
        // Only the vector of the member's own type is filled. The largest value, 255 * 64 = 16320,
        // fits a short.
        if (m.wide)
            for (int x : v)
                s.push_back(short(x * 64));
        else
            b.assign(v.begin(), v.end());
    }
    void* data() { return m.wide ? static_cast<void*>(s.data()) : b.data(); }
    int at(size_t i) const { return m.wide ? s[i] : b[i]; }
    size_t size() const { return m.wide ? s.size() : b.size(); }
    // The vector that is not in use is empty on both sides, so comparing both is right for either
    // sample type.
    bool operator==(const Image& o) const { return b == o.b && s == o.s; }
    int maxDiff(const Image& o) const
    {
        int d = 0;
        for (size_t i = 0; i < size(); ++i)
            d = std::max(d, std::abs(at(i) - o.at(i)));
        return d;
    }
};

// Thresholds scale with the samples, so the 16-bit members smooth about as strongly as the 8-bit
// ones.
float thresholdOf(const Member& m) { return m.wide ? 25.0f * 64 : 25.0f; }

// Each refused rectangle breaks the margin of 16 by a single sample or has a negative size: 16 +
// 17 = 33, for instance, leaves only 15 columns on the right. A refusal must touch neither the
// image nor the thresholds.
TEST(DenoiseSingle, MarginsNegativeRectanglesAndNullImages)
{
    const struct {
        Rect r;
        bool accepted;
    } cases[] = {{Rect(16, 16, 16, 12), true},  {Rect(15, 16, 16, 12), false}, {Rect(16, 15, 16, 12), false},
                 {Rect(16, 16, 17, 12), false}, {Rect(16, 16, 16, 13), false}, {Rect(16, 16, -3, 12), false},
                 {Rect(16, 16, 16, -1), false}};
    for (const Member& m : kMembers)
        for (const auto& c : cases) {
            Image img(m, 1);
            const Image before = img;
            float t[3] = {thresholdOf(m), thresholdOf(m), thresholdOf(m)};
            EXPECT_EQ(m.run(img.data(), kW, kH, c.r, t, 0, 1.0f, 1.0f, 0.0f), c.accepted ? 1 : 0)
                << m.name << " " << c.r.x << "," << c.r.y << " " << c.r.width << "x" << c.r.height;
            if (!c.accepted) {
                EXPECT_TRUE(img == before) << m.name;
                EXPECT_EQ(t[0], thresholdOf(m)) << m.name;
            }
            // The rectangle is a valid one, so the 0 can come only from the null image.
            EXPECT_EQ(m.run(nullptr, kW, kH, Rect(16, 16, 16, 12), t, 0, 1.0f, 1.0f, 0.0f), 0) << m.name;
        }
}

// Extra passes -1 runs no pass: the image only goes through the conversions.
TEST(DenoiseSingle, NoPassOnlyConverts)
{
    // The pass count is the extra argument plus one, so 0 still runs one pass and -1 is the way to
    // run none. The thresholds then stay put as well, since they are lowered after a pass.
    for (const Member& m : kMembers) {
        Image img(m, 2);
        const Image before = img;
        float t[3] = {20, 20, 20};
        ASSERT_EQ(m.run(img.data(), kW, kH, Rect(16, 16, 16, 12), t, -1, 1.0f, 1.0f, 0.0f), 1) << m.name;
        EXPECT_EQ(t[0], 20.0f);
        // What the conversions cost depends on the member: 8-bit Y, U, V loses exactly what the
        // two packed conversions lose, 16-bit Y, U, V stays within a small error, and R, G, B and
        // single planes come back unchanged.
        if (std::string(m.name) == "YuvC3_8u") {
            std::vector<u8> yuv(before.b.size()), back(before.b.size());
            primRgbToYuv8u(before.b.data(), 3 * kW, yuv.data(), 3 * kW, {kW, kH});
            primYuvToRgb8u(yuv.data(), 3 * kW, back.data(), 3 * kW, {kW, kH});
            EXPECT_EQ(img.b, back);
        } else if (std::string(m.name) == "YuvC3_16s") {
            EXPECT_LE(img.maxDiff(before), 14);
        } else {
            EXPECT_TRUE(img == before) << m.name;
        }
    }
}

// Two extra passes make three in all, so 20 becomes 20 * 0.75 * 0.75 * 0.75 = 8.4375 and 10
// becomes 4.21875. The Y, U, V pipeline leaves the third threshold at 5, while R, G, B lowers it
// to 2.109375. These values are exact in binary, so plain equality holds.
TEST(DenoiseSingle, ThresholdsLowerAfterEveryPassInTheCallersArray)
{
    float yuv[3] = {20, 10, 5}, rgb[3] = {20, 10, 5};
    Image a(kMembers[0], 3), b(kMembers[1], 3);
    ASSERT_EQ(kMembers[0].run(a.data(), kW, kH, Rect(16, 16, 16, 12), yuv, 2, 1.0f, 1.0f, 0.0f), 1);
    ASSERT_EQ(kMembers[1].run(b.data(), kW, kH, Rect(16, 16, 16, 12), rgb, 2, 1.0f, 1.0f, 0.0f), 1);
    EXPECT_EQ(std::vector<float>(yuv, yuv + 3), (std::vector<float>{8.4375f, 4.21875f, 5.0f}));
    EXPECT_EQ(std::vector<float>(rgb, rgb + 3), (std::vector<float>{8.4375f, 4.21875f, 2.109375f}));
}

// The 8-bit plane member equals its passes by hand: smoothing of the grown
// rectangle against a copy, then the edge step times 64 with noise level 2.
// Mix 0.1 (0.10000000149 as a double) and gain 0.96 open the edge step, gain
// 1.04 (1.03999996) does not.
TEST(DenoiseSingle, PlanePassesAndTheGateOfTheEdgeStep)
{
    const Member& m = kMembers[4];
    const Image in(m, 4);
    auto byHand = [&](bool edge, float gain, float mix) {
        PlaneBuffer<u8> I, C;
        allocPlane(I, kW, kH);
        // Copied row by row because a plane's rows may be padded, while the image is packed.
        for (int y = 0; y < kH; ++y)
            std::copy_n(in.b.data() + size_t(y) * kW, kW, I.row(y));
        float t = 25.0f;
        for (int pass = 0; pass < 2; ++pass) {
            copyPlane_8u(I, C);
            const PlaneBuffer<u8>* src[1] = {&C};
            const float w[1] = {1};
            // The rectangle (16, 16, 16, 12) grown by 8 on each side. The filter reads the copy C
            // and writes I, so no sample is computed from one already smoothed in the same pass.
            snSmoothing_8uFn(src, 1, I, Rect(8, 8, 32, 28), w, 0, t, kSig[0]);
            if (edge) {
                PlaneBuffer<s16> S;
                convertPlane_8u16s(I, S);
                // The edge filter works on 16-bit samples. Scaling by 64 keeps fractions that
                // whole 8-bit steps would lose, and the division after the filter brings the range
                // back.
                for (int y = 0; y < kH; ++y)
                    for (int x = 0; x < kW; ++x)
                        S.row(y)[x] = short(S.row(y)[x] * 64);
                const float sigma[2] = {1.5f, 1.5f}, gains[8] = {1, 1, 1, 1, 1, 1, 1, 1};
                tdwledge_16s_C1IR(S, sigma, 0, gains, 8, 2.0f, gain, mix, 0.0f);
                for (int y = 0; y < kH; ++y)
                    for (int x = 0; x < kW; ++x)
                        S.row(y)[x] = short(std::nearbyint(S.row(y)[x] / 64.0));
                convertPlane_16s8u(S, I);
            }
            // Lowered after the pass, so the first one runs with 25 and the second with 18.75.
            t *= 0.75f;
        }
        std::vector<u8> out;
        for (int y = 0; y < kH; ++y)
            out.insert(out.end(), I.row(y), I.row(y) + kW);
        return out;
    };
    // The flag says whether the expected image includes the edge step. The first case has unit
    // gain and no mix, which leaves smoothing alone.
    const struct {
        float gain, mix;
        bool edge;
    } cases[] = {{1.0f, 0.0f, false}, {1.0f, 0.1f, true}, {1.04f, 0.0f, false}, {0.96f, 0.0f, true}};
    for (const auto& c : cases) {
        Image img = in;
        float t[1] = {25.0f};
        ASSERT_EQ(m.run(img.data(), kW, kH, Rect(16, 16, 16, 12), t, 1, 1.5f, c.gain, c.mix), 1);
        EXPECT_EQ(img.b, byHand(c.edge, c.gain, c.mix)) << c.gain << " " << c.mix;
    }
    // If the edge step left this image unchanged, the cases above could not tell an open gate from
    // a closed one.
    EXPECT_NE(byHand(true, 1.0f, 0.1f), byHand(false, 1.0f, 0.1f)) << "the edge step changes the fixture";
}

// The 8-bit Y, U, V member by hand, edge step on Y only.
TEST(DenoiseSingle, YuvPassesEdgeTheLumaOnly)
{
    const Member& m = kMembers[0];
    const Image in(m, 5);
    Yuv3Plane<u8> I, C;
    allocYuv3(I, kW, kH);
    primRgbToYuv8uC3P3(in.b.data(), 3 * kW, I.plane, I.step, {kW, kH});
    // Three different values, so that a threshold applied to the wrong channel changes the result.
    float t[3] = {25, 15, 40};
    for (int pass = 0; pass < 2; ++pass) {
        copyYuv3_8u(I, C);
        const Yuv3Plane<u8>* src[1] = {&C};
        const float w[2] = {1, 1};
        snSmoothing_8uYUVFn(src, 1, I, Rect(8, 8, 32, 28), t, kSig, w, 0);
        PlaneBuffer<s16> S;
        allocPlane(S, kW, kH);
        primConvert8u16s(I.plane[0], I.step, S.data, S.step, {kW, kH});
        // Adding zero serves only for its scale factor: -6 multiplies by 2 to the 6th, and the +6
        // after the filter divides by it again. A sample of 200 is filtered as 12800.
        primAddConstInPlace16s(0, S.data, S.step, {kW, kH}, -6);
        const float sigma[2] = {1.0f, 1.0f}, gains[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        tdwledge_16s_C1IR(S, sigma, 0, gains, 8, 2.0f, 1.2f, 0.5f, 0.0f);
        primAddConstInPlace16s(0, S.data, S.step, {kW, kH}, 6);
        primConvert16s8u(S.data, S.step, I.plane[0], I.step, {kW, kH});
        // The third threshold stays at 40 for both passes. The first two end at 14.0625 and
        // 8.4375, which the caller's array must show as well.
        t[0] *= 0.75f;
        t[1] *= 0.75f;
    }
    std::vector<u8> want(in.b.size());
    primYuvToRgb8uP3C3(I.plane, I.step, want.data(), 3 * kW, {kW, kH});

    Image img = in;
    float tc[3] = {25, 15, 40};
    ASSERT_EQ(m.run(img.data(), kW, kH, Rect(16, 16, 16, 12), tc, 1, 1.0f, 1.2f, 0.5f), 1);
    EXPECT_EQ(img.b, want);
    EXPECT_EQ(std::vector<float>(tc, tc + 3), std::vector<float>(t, t + 3));
}

// An outlier outside the grown rectangle: every float pass takes the whole
// image's median, the 8-bit passes touch only their region.
TEST(DenoiseSingle, FloatMembersMedianTheWholeImage)
{
    for (const Member& m : kMembers) {
        Image img(m, 6);
        // Pixel (3, 3) lies outside the grown rectangle, which starts at 8, and on the dark side
        // of the step. All channels get the same value, so the outlier is grey.
        const size_t at = (size_t(3) * kW + 3) * m.channels;
        const int spike = m.wide ? 250 * 64 : 250;
        for (int c = 0; c < m.channels; ++c) {
            if (m.wide)
                img.s[at + c] = short(spike);
            else
                img.b[at + c] = u8(spike);
        }
        float t[3] = {thresholdOf(m), thresholdOf(m), thresholdOf(m)};
        // One pass with unit gain and no mix keeps the edge step shut, so a change at the outlier
        // cannot come from there.
        ASSERT_EQ(m.run(img.data(), kW, kH, Rect(16, 16, 16, 12), t, 0, 1.0f, 1.0f, 0.0f), 1);
        // The surroundings are near 70 * 64 = 4480, so a median pulls the spike of 16000 well
        // below the limit of 7680. In the 8-bit members it must survive to the digit, the Y, U, V
        // round trip included.
        if (m.wide)
            EXPECT_LT(img.at(at), 120 * 64) << m.name;
        else
            EXPECT_EQ(img.at(at), spike) << m.name;
    }
}

TEST(DenoiseSingle, OneAndSixteenThreadsGiveTheSameImage)
{
    // The thread count is global to the process, so it is put back at the end for the tests that
    // follow.
    const int before = omp_get_max_threads();
    for (const Member& m : kMembers) {
        Image a(m, 7), b(m, 7);
        // Each run needs its own thresholds, because the first one lowers its array and the second
        // would otherwise start from smaller values.
        float ta[3] = {thresholdOf(m), thresholdOf(m), thresholdOf(m)}, tb[3] = {ta[0], ta[1], ta[2]};
        omp_set_num_threads(1);
        // Gain 1.3 and mix 0.5 open the edge step, so its filters are compared across thread
        // counts along with the smoothing.
        m.run(a.data(), kW, kH, Rect(16, 16, 16, 12), ta, 1, 1.0f, 1.3f, 0.5f);
        omp_set_num_threads(16);
        m.run(b.data(), kW, kH, Rect(16, 16, 16, 12), tb, 1, 1.0f, 1.3f, 0.5f);
        EXPECT_EQ(a.maxDiff(b), 0) << m.name;
    }
    omp_set_num_threads(before);
}

// Every allocation comes before the image is written; failures are tried at
// points spread over the call (the filter bank allocates many planes).
TEST(DenoiseSingle, FailedAllocationLeavesTheImage)
{
    for (const Member& m : kMembers) {
        const Image in(m, 8);
        bool done = false;
        // The steps widen as they go, 0, 1, 2, 4, 7, 11, 17, 26 and so on: dense over the first
        // allocations, sparse over the many later ones. The loop ends with the first call that
        // succeeds.
        for (int ok = 0; !done && ok < 4000; ok += 1 + ok / 2) {
            // A new image and new thresholds for each try, since a failed call may already have
            // lowered the array.
            Image img = in;
            float t[3] = {thresholdOf(m), thresholdOf(m), thresholdOf(m)};
            try {
                qxtest::AllocFailureScope failing(ok);
                done = m.run(img.data(), kW, kH, Rect(16, 16, 16, 12), t, 1, 1.0f, 1.3f, 0.5f) == 1;
            } catch (const MemoryException&) {
                EXPECT_TRUE(img == in) << m.name << ", failure after " << ok;
            }
        }
        // Without this check, a member that failed on every try would pass unnoticed.
        EXPECT_TRUE(done) << m.name;
    }
}

} // namespace
