// The multi-frame denoise pipelines: refusals, frame weights, the colour
// round trips and chroma offsets, the order of their passes against the
// smoothers called by hand, allocation failures, and what they do to noise
// and to an edge.
#include "frame/spatial/denoisePipelines.h"

#include "frame/spatial/snSmoothing.h"
#include "prim/primColour.h"
#include "spatialTestPlanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace qxframe;
using namespace spatialtest;

namespace {

// Samples are interleaved, three to a pixel with no padding between rows, so sample c of pixel (x,
// y) sits at (y * w + x) * 3 + c and a row step is 3 * w samples.
template <class T>
using Frame = std::vector<T>;

// The seed fixes the content: calling again with the same size, seed and range gives the same
// frame, which lets a test rebuild an input after the pipeline has overwritten it. Both lo and hi
// can occur.
template <class T>
Frame<T> noisyFrame(int w, int h, unsigned seed, int lo, int hi)
{
    std::mt19937 rng(seed);
    // Drawn as int and narrowed afterwards, because the standard distribution does not accept
    // 8-bit types.
    std::uniform_int_distribution<int> u(lo, hi);
    Frame<T> f(size_t(w) * h * 3);
    for (T& v : f)
        v = T(u(rng));
    return f;
}

// A grey step of 60 and 180 at column w / 2 with Gaussian noise of sigma 10.
Frame<u8> noisyStep(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, 10.0);
    Frame<u8> f(size_t(w) * h * 3);
    // Each channel draws its own noise, so the three samples of a pixel differ although the step
    // under them is grey. The clamp bounds are long because lround returns long and std::clamp
    // needs one type.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                f[(size_t(y) * w + x) * 3 + c] = u8(std::clamp(std::lround((x < w / 2 ? 60 : 180) + n(rng)), 0L, 255L));
    return f;
}

// One threshold and one sigma per channel, in the units of 8-bit samples. The cases that compare
// against hand-run passes on purpose use unequal thresholds of their own, so that mixed-up
// channels would show.
const float kT[3] = {25, 25, 25};
const float kSig[3] = {1.5f, 1.5f, 1.5f};

TEST(DenoiseFrameWeights, FallOffByDistanceWithinSevenSlots)
{
    const struct {
        int current;
        std::vector<float> w;
    } cases[] = {{3, {1, 0.81f, 0.9f, 1, 0.9f, 0.81f, 1}}, {0, {1, 0.9f, 0.81f, 1, 1, 1, 1}},
                 {6, {1, 1, 1, 1, 0.81f, 0.9f, 1}},      {5, {1, 1, 1, 0.81f, 0.9f, 1, 0.9f}},
                 {8, {1, 1, 1, 1, 1, 1, 0.81f}}};
    for (const auto& c : cases) {
        // Left unset on purpose: the comparison can only hold if the call writes all seven slots,
        // including those whose weight is 1.
        float w[7];
        denoiseFrameWeights(c.current, w);
        EXPECT_EQ(std::vector<float>(w, w + 7), c.w) << c.current;
    }
}

// Flags 0 is answered with 1 before the frame count is looked at, since the same nine frames would
// be too many for a real run. With flags set, a bad list gives 0, and no frame may change in
// either case.
TEST(DenoiseFrames, FlagsZeroAndRefusedFrameLists)
{
    std::vector<Frame<u8>> store;
    for (int i = 0; i < 9; ++i)
        store.push_back(noisyFrame<u8>(20, 20, 10 + i, 0, 255));
    const std::vector<Frame<u8>> before = store;
    std::vector<u8*> frames;
    for (auto& f : store)
        frames.push_back(f.data());
    // The float pipeline takes untyped frame pointers because its first argument selects the
    // sample type: 0 for 8-bit frames here, 1 for the 16-bit frames further down.
    void** any = reinterpret_cast<void**>(frames.data());
    EXPECT_EQ(denoiseFramesC3_32f(0, any, 9, 0, 20, 20, 6, 6, 8, 8, kT, kSig, 0, 0), 1);
    EXPECT_EQ(denoiseFramesC3_8u(frames.data(), 9, 0, 20, 20, 6, 6, 8, 8, kT, kSig, 0, 0), 1);

    const struct {
        const char* name;
        int count, current;
    } cases[] = {{"eight frames", 8, 0}, {"current = count", 3, 3}, {"current -1", 3, -1}};
    // The list is checked whatever the flags ask for, so flags 1, which smooths nothing, is
    // refused just like the smoothing combinations.
    for (const auto& c : cases)
        for (int flags : {1, 5, 21, 4}) {
            EXPECT_EQ(denoiseFramesC3_32f(0, any, c.count, c.current, 20, 20, 6, 6, 8, 8, kT, kSig, 0, flags), 0)
                << c.name;
            EXPECT_EQ(denoiseFramesC3_8u(frames.data(), c.count, c.current, 20, 20, 6, 6, 8, 8, kT, kSig, 0, flags), 0)
                << c.name;
        }
    // The null entry is not the current frame, so the check has to cover the whole list and not
    // just the frame to be written.
    u8* withNull[3] = {frames[0], nullptr, frames[2]};
    EXPECT_EQ(denoiseFramesC3_32f(0, reinterpret_cast<void**>(withNull), 3, 0, 20, 20, 6, 6, 8, 8, kT, kSig, 0, 5), 0);
    EXPECT_EQ(denoiseFramesC3_8u(withNull, 3, 0, 20, 20, 6, 6, 8, 8, kT, kSig, 0, 5), 0);
    EXPECT_EQ(store, before);
}

// Flags 1 only converts to Y, U, V and back: 8-bit exactly, 16-bit within
// the float conversions' error and never above 32766. A rectangle the
// smoothers refuse (x = 0) leaves the same round trip.
TEST(DenoiseFrames, ConversionRoundTrips)
{
    const int w = 21, h = 17;
    const Frame<u8> in8 = noisyFrame<u8>(w, h, 1, 0, 255);
    // The rectangle starts at 0, 0 and spans the frame, which the smoothers turn down. The call
    // still reports 1, so a refused rectangle is not an error to the caller here.
    for (int flags : {1, 5, 21}) {
        Frame<u8> f = in8;
        void* frames[1] = {f.data()};
        EXPECT_EQ(denoiseFramesC3_32f(0, frames, 1, 0, w, h, 0, 0, w, h, kT, kSig, 2, flags), 1);
        EXPECT_EQ(f, in8) << flags;
    }
    Frame<u16> in16 = noisyFrame<u16>(w, h, 2, 0, 32766);
    // One sample above the limit shows the clamp on the way out: 60000 comes back as 32766.
    in16[0] = 60000;
    Frame<u16> f16 = in16;
    void* frames16[1] = {f16.data()};
    EXPECT_EQ(denoiseFramesC3_32f(1, frames16, 1, 0, w, h, 6, 6, 8, 8, kT, kSig, 0, 1), 1);
    EXPECT_EQ(f16[0], 32766);
    // Starts at the second pixel. The conversion mixes the channels of a pixel, so the error bound
    // is asked only of pixels whose three samples were all in range.
    for (size_t i = 3; i < f16.size(); ++i) {
        ASSERT_LE(std::abs(int(f16[i]) - int(in16[i])), 14) << i;
        ASSERT_LE(f16[i], 32766) << i;
    }
}

// Flags 3: Y, U, V written back; the float pipeline adds the chroma offset
// inside the rectangle only (as far as it lies in the frame), the 8-bit one
// carries it everywhere.
TEST(DenoiseFrames, YuvOutputAndItsChromaOffset)
{
    const int w = 19, h = 15;
    const Frame<u8> in = noisyFrame<u8>(w, h, 3, 0, 255);
    // The expected planes come from the same float conversion the frame goes through, run over the
    // full frame and without any offset, so the offset can be added per sample below.
    PlaneBuffer<float> packed;
    allocPlanePixels(packed, w, h, 3);
    primConvert8u32fC3(in.data(), 3 * w, packed.data, packed.step, {w, h});
    Yuv3Plane<float> yuv;
    allocYuv3(yuv, w, h);
    rgbToYuv_32f(packed, yuv, Rect(0, 0, w, h));
    // The second rectangle hangs over three sides of the 19 x 15 frame. Cut to the frame it covers
    // columns 0 to 18 and rows 10 to 14, which is the (0, 10, 19, 5) expected as its inside.
    const struct {
        Rect rect;
        Rect inside;
    } cases[] = {{Rect(4, 3, 9, 7), Rect(4, 3, 9, 7)}, {Rect(-5, 10, 100, 40), Rect(0, 10, w, 5)}};
    for (const auto& c : cases) {
        Frame<u8> f = in;
        void* frames[1] = {f.data()};
        ASSERT_EQ(denoiseFramesC3_32f(0, frames, 1, 0, w, h, c.rect.x, c.rect.y, c.rect.width, c.rect.height, kT,
                                      kSig, 0, 3),
                  1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool inside = x >= c.inside.x && x < c.inside.x + c.inside.width && y >= c.inside.y &&
                                    y < c.inside.y + c.inside.height;
                for (int k = 0; k < 3; ++k) {
                    // Only U and V get the 128. A U of -20 is therefore stored as 108 inside the
                    // rectangle but clamps to 0 outside it. Halves round to the even neighbour, so
                    // 2.5 becomes 2.
                    const double v = yuv.row(k, y)[x] + (k > 0 && inside ? 128.0 : 0.0);
                    ASSERT_EQ(f[(size_t(y) * w + x) * 3 + k], std::clamp(std::nearbyint(v), 0.0, 255.0))
                        << k << " at " << x << "," << y;
                }
            }
    }
    // The reference is the plain packed conversion of the whole frame. The rectangle passed to the
    // pipeline must have no influence on the result, unlike in the float case above.
    Frame<u8> f = in, want(in.size());
    primRgbToYuv8u(in.data(), 3 * w, want.data(), 3 * w, {w, h});
    u8* frames8[1] = {f.data()};
    EXPECT_EQ(denoiseFramesC3_8u(frames8, 1, 0, w, h, 4, 3, 9, 7, kT, kSig, 0, 3), 1);
    EXPECT_EQ(f, want);
    // Without Y, U, V and without smoothing the 8-bit pipeline does nothing.
    f = in;
    EXPECT_EQ(denoiseFramesC3_8u(frames8, 1, 0, w, h, 4, 3, 9, 7, kT, kSig, 0, 16), 1);
    EXPECT_EQ(f, in);
}

// The 8-bit Y, U, V pipeline equals its passes called by hand: the luma
// pre-pass, the temporal pass with the thresholds times 0.75 and the frame
// weights, then two extra passes with the centre counted.
TEST(DenoiseFrames, EightBitYuvPassesInOrder)
{
    const int w = 24, h = 20, n = 4, current = 1;
    std::vector<Frame<u8>> store;
    for (int i = 0; i < n; ++i)
        store.push_back(noisyFrame<u8>(w, h, 20 + i, 70, 150));
    const Rect rect(5, 4, 14, 12);
    const float t[3] = {30, 20, 10};

    // Every frame is converted from its untouched samples before any filtering. These planes stay
    // unchanged and serve as the sources of the temporal pass.
    std::vector<Yuv3Plane<u8>> F(n);
    for (int i = 0; i < n; ++i) {
        allocYuv3(F[size_t(i)], w, h);
        primRgbToYuv8uC3P3(store[size_t(i)].data(), 3 * w, F[size_t(i)].plane, F[size_t(i)].step, {w, h});
    }
    // D collects the result. It starts as the current frame, so samples outside the rectangle keep
    // their converted values through all passes.
    Yuv3Plane<u8> D;
    copyYuv3_8u(F[current], D);
    {
        // The pre-pass works on single planes, so luma is copied out of D and back. A holds the
        // values before smoothing, which keeps the filter from reading samples it has already
        // replaced. The threshold is the full t[0] here, and U and V are left alone.
        PlaneBuffer<u8> Y, A;
        allocPlane(Y, w, h);
        primCopy8u(D.plane[0], D.step, Y.data, Y.step, {w, h});
        copyPlane_8u(Y, A);
        const PlaneBuffer<u8>* src[1] = {&A};
        const float one[1] = {1};
        snSmoothing_8uFn(src, 1, Y, rect, one, 0, t[0], kSig[0]);
        primCopy8u(Y.data, Y.step, D.plane[0], D.step, {w, h});
    }
    // The reduction happens once. The temporal pass and both extra passes share these values, with
    // no further lowering from pass to pass.
    const float t75[3] = {t[0] * 0.75f, t[1] * 0.75f, t[2] * 0.75f};
    float weights[7];
    denoiseFrameWeights(current, weights);
    // The sources are the frames as converted, the current one included. The pre-smoothed luma
    // enters only through D, so passing D as a source as well would give a different result.
    const Yuv3Plane<u8>* all[n] = {&F[0], &F[1], &F[2], &F[3]};
    snSmoothing_8uYUVFn(all, n, D, rect, t75, kSig, weights, 0);
    // The extra passes have a single source, which uses slot 0. With current 1 that slot still
    // holds 0.9 from the temporal pass, so it must be set back to 1 first.
    weights[0] = 1;
    // Two rounds match the extra-pass argument 2 given to the pipeline below. Each round needs a
    // fresh copy of D, because its source is the output of the round before.
    for (int pass = 0; pass < 2; ++pass) {
        Yuv3Plane<u8> E;
        copyYuv3_8u(D, E);
        const Yuv3Plane<u8>* one[1] = {&E};
        snSmoothing_8uYUVFn(one, 1, D, rect, t75, kSig, weights, 1);
    }
    Frame<u8> want(store[current].size());
    primYuvToRgb8uP3C3(D.plane, D.step, want.data(), 3 * w, {w, h});

    std::vector<u8*> frames;
    for (auto& f : store)
        frames.push_back(f.data());
    // Handed over as a copy so that the check after the call can show that the caller's thresholds
    // keep their values although the pipeline works with reduced ones.
    const float tCopy[3] = {t[0], t[1], t[2]};
    EXPECT_EQ(denoiseFramesC3_8u(frames.data(), n, current, w, h, rect.x, rect.y, rect.width, rect.height, tCopy,
                                 kSig, 2, DenoiseYuv | DenoiseSmooth | DenoiseMedian),
              1);
    EXPECT_EQ(store[current], want);
    EXPECT_EQ(std::vector<float>(tCopy, tCopy + 3), std::vector<float>(t, t + 3));
    // Guards against an empty comparison: the result must also differ from the input, rebuilt here
    // from its seed.
    EXPECT_NE(store[current], noisyFrame<u8>(w, h, 20 + current, 70, 150));
}

// The float R, G, B pipeline on 16-bit frames equals its passes by hand:
// the spatial pre-pass with the caller's thresholds, the temporal pass and
// one extra pass, limited at 32766 on the way out.
TEST(DenoiseFrames, FloatRgbPassesInOrder)
{
    const int w = 22, h = 18, n = 3, current = 2;
    std::vector<Frame<u16>> store;
    // The range reaches past 32766, so some inputs lie above the output limit. They enter the
    // float planes unclipped, and the limit applies only when the result is written.
    for (int i = 0; i < n; ++i)
        store.push_back(noisyFrame<u16>(w, h, 40 + i, 9000, 34000));
    const Rect rect(4, 5, 13, 9);
    const float t[3] = {3000, 2000, 2500};

    std::vector<Yuv3Plane<float>> F(n);
    for (int i = 0; i < n; ++i) {
        allocYuv3(F[size_t(i)], w, h);
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    F[size_t(i)].row(k, y)[x] = store[size_t(i)][(size_t(y) * w + x) * 3 + k];
    }
    Yuv3Plane<float> D;
    copyYuv3_32f(F[current], D);
    // The weights must be neutral for the pre-pass, which has one source. They are filled with
    // distance weights only after it.
    float weights[7] = {1, 1, 1, 1, 1, 1, 1};
    const Yuv3Plane<float>* own[1] = {&F[current]};
    // Unlike the 8-bit Y, U, V pipeline, this pre-pass smooths all three channels, and with the
    // thresholds before they are reduced.
    snSmoothing_32fRGBFn(own, 1, D, rect, t, kSig, weights, 0);
    const float t75[3] = {t[0] * 0.75f, t[1] * 0.75f, t[2] * 0.75f};
    denoiseFrameWeights(current, weights);
    const Yuv3Plane<float>* all[n] = {&F[0], &F[1], &F[2]};
    snSmoothing_32fRGBFn(all, n, D, rect, t75, kSig, weights, 0);
    // With current 2, slot 0 held 0.81 for a frame two slots away. The extra pass reads that slot
    // for its only source and needs 1.
    weights[0] = 1;
    Yuv3Plane<float> E;
    copyYuv3_32f(D, E);
    const Yuv3Plane<float>* one[1] = {&E};
    snSmoothing_32fRGBFn(one, 1, D, rect, t75, kSig, weights, 1);

    std::vector<void*> frames;
    for (auto& f : store)
        frames.push_back(f.data());
    // Bit 4 clear: the float R, G, B path smooths all the same.
    EXPECT_EQ(denoiseFramesC3_32f(1, frames.data(), n, current, w, h, rect.x, rect.y, rect.width, rect.height, t,
                                  kSig, 1, DenoiseMedian),
              1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(store[current][(size_t(y) * w + x) * 3 + k],
                          std::clamp(std::nearbyint(double(D.row(k, y)[x])), 0.0, 32766.0))
                    << k << " at " << x << "," << y;
}

// Lets one more allocation succeed on each try until the call gets through, so every allocation
// point fails once. After each failure all three frames must be as before, which means the
// pipeline may write the frame only once its last allocation has succeeded.
TEST(DenoiseFrames, FailedAllocationLeavesTheFrame)
{
    const int w = 20, h = 18;
    std::vector<Frame<u8>> base;
    for (int i = 0; i < 3; ++i)
        base.push_back(noisyFrame<u8>(w, h, 60 + i, 0, 255));
    // The cast gives the list a single element type: combining flags with | yields int, while a
    // lone flag would keep its enum type and the deduction would fail.
    for (int flags : {DenoiseYuv | DenoiseSmooth | DenoiseMedian, int(DenoiseSmooth), DenoiseYuv | DenoiseYuvOutput})
        for (bool floatPath : {true, false}) {
            bool done = false;
            for (int ok = 0; !done && ok < 200; ++ok) {
                std::vector<Frame<u8>> store = base;
                std::vector<u8*> frames;
                for (auto& f : store)
                    frames.push_back(f.data());
                try {
                    // The frames and pointer list are built before this scope opens, so their
                    // allocations are not part of the count. It closes before the handler runs,
                    // ahead of the comparison there.
                    qxtest::AllocFailureScope failing(ok);
                    done = (floatPath ? denoiseFramesC3_32f(0, reinterpret_cast<void**>(frames.data()), 3, 1, w, h,
                                                            5, 5, 10, 8, kT, kSig, 1, flags)
                                      : denoiseFramesC3_8u(frames.data(), 3, 1, w, h, 5, 5, 10, 8, kT, kSig, 1, flags)) == 1;
                } catch (const MemoryException&) {
                    EXPECT_EQ(store, base) << "failure after " << ok << ", flags " << flags;
                }
            }
            EXPECT_TRUE(done) << flags;
        }
}

// ---- what it does to noise and to an edge -----------------------------------------

struct StepMeasure {
    double flatNoise; // deviation from the clean step, away from the edge
    double edgeWidth; // 10-90 % rise of the row-averaged profile, in pixels
};

// Over the smoothed rectangle less a margin of 2 (rows and columns 8 on from
// the edges).
StepMeasure measure(const Frame<u8>& f, int w, int h)
{
    double sq = 0;
    int n = 0;
    std::vector<double> profile(size_t(w), 0.0);
    for (int y = 8; y < h - 8; ++y)
        for (int x = 0; x < w; ++x) {
            const double v = f[(size_t(y) * w + x) * 3 + 1];
            profile[size_t(x)] += v / (h - 16);
            // Columns within 3 of the edge are left out, so the blur of the step does not count as
            // noise. At 40 x 32 this leaves columns 8 to 16 and 24 to 31 on 16 rows, 272 samples.
            if (std::abs(x - w / 2) >= 4 && x >= 8 && x < w - 8) {
                sq += std::pow(v - (x < w / 2 ? 60 : 180), 2);
                ++n;
            }
        }
    // Finds the first column at or above the level and interpolates back to the one before it. For
    // a clean step from 60 in column 19 to 180 in column 20, level 72 is crossed at 19.1 and level
    // 168 at 19.9, a width of 0.8. A level that is never reached gives w.
    auto crossing = [&](double level) {
        for (int x = 1; x < w; ++x)
            if (profile[size_t(x)] >= level)
                return x - 1 + (level - profile[size_t(x - 1)]) / (profile[size_t(x)] - profile[size_t(x - 1)]);
        return double(w);
    };
    // The levels are 10 % and 90 % of the rise of 120 above 60: 60 + 12 and 60 + 108.
    return {std::sqrt(sq / n), crossing(168) - crossing(72)};
}

TEST(DenoiseFramesQuality, FlatNoiseFallsTheEdgeStaysAndMoreFramesHelp)
{
    const int w = 40, h = 32;
    std::vector<Frame<u8>> frames;
    // The same step under independent noise in each frame. Without that independence, averaging
    // across frames could not lower the noise any further than one frame does.
    for (int i = 0; i < 7; ++i)
        frames.push_back(noisyStep(w, h, 100 + i));
    const StepMeasure noisy = measure(frames[3], w, h);

    Frame<u8> single = frames[3];
    void* one[1] = {single.data()};
    ASSERT_EQ(denoiseFramesC3_32f(0, one, 1, 0, w, h, 6, 6, w - 12, h - 12, kT, kSig, 0, DenoiseYuv | DenoiseSmooth),
              1);
    const StepMeasure spatial = measure(single, w, h);

    std::vector<Frame<u8>> seven = frames;
    std::vector<void*> all;
    for (auto& f : seven)
        all.push_back(f.data());
    // Frame 3 is the middle of the seven, so it has neighbours on both sides. The rectangle keeps
    // 6 samples from each border, and the measuring margin of 8 lies inside it.
    ASSERT_EQ(denoiseFramesC3_32f(0, all.data(), 7, 3, w, h, 6, 6, w - 12, h - 12, kT, kSig, 0,
                                  DenoiseYuv | DenoiseSmooth),
              1);
    const StepMeasure temporal = measure(seven[3], w, h);

    // The limits build on each other: seven frames must beat the single frame by a fifth again,
    // and so end below 0.64 of the original noise. The edge may widen by at most one pixel against
    // the noisy input.
    EXPECT_LT(spatial.flatNoise, 0.8 * noisy.flatNoise);
    EXPECT_LT(temporal.flatNoise, 0.8 * spatial.flatNoise);
    EXPECT_LE(spatial.edgeWidth, noisy.edgeWidth + 1.0);
    EXPECT_LE(temporal.edgeWidth, noisy.edgeWidth + 1.0);
}

} // namespace
