// Iterated SUSAN smoothing of packed, luma/chroma, frame-interleaved and
// stacked images, each against the one-plane smoothing it must reduce to:
// a channel of a packed image, identical frames, a stack of one plane.
#include "frame/spatial/susanFilter.h"

#include "core/errors.h"
#include "framePlanes.h"
#include "susanTestImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace qxframe;
using namespace susantest;

namespace {

// Channel k of a packed image of nch channels, and back.
Bytes channel(const Bytes& packed, int nch, int k)
{
    // The sample count is the byte count over nch, so channel(packed, 1, 0) is a plain copy of the
    // whole buffer. Sample i sits at i * nch + k: with nch = 3 and k = 1, sample 2 is byte 7.
    Bytes c(packed.size() / size_t(nch));
    for (size_t i = 0; i < c.size(); ++i)
        c[i] = packed[i * size_t(nch) + size_t(k)];
    return c;
}

// nf copies of each three-byte pixel side by side.
Bytes interleave(const std::vector<Bytes>& frames)
{
    // The pixel count comes from the first frame alone, so the others must hold at least as many
    // bytes and the list must not be empty.
    const size_t nf = frames.size(), pixels = frames[0].size() / 3;
    Bytes out(pixels * 3 * nf);
    // Pixel p of frame f starts at (p * nf + f) * 3. With three frames, pixel 2 of frame 1 starts
    // at byte 21, between the same pixel of frames 0 and 2.
    for (size_t p = 0; p < pixels; ++p)
        for (size_t f = 0; f < nf; ++f)
            for (int c = 0; c < 3; ++c)
                out[(p * nf + f) * 3 + size_t(c)] = frames[f][p * 3 + size_t(c)];
    return out;
}

// Width and height differ, so a call that swaps them addresses other pixels and shows up in the
// comparisons.
constexpr int kW = 23, kH = 19;

// The packed driver must work on each channel as if the others did not exist. One packed run is
// split afterwards and held against nch separate one-plane runs from the same input.
TEST(SusanPacked, EachChannelEqualsTheOnePlaneSmoothing)
{
    for (int nch : {1, 3, 4})
        for (int prefilter : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << nch << " channels, pre-filter " << prefilter);
            // A packed image is made as a single plane nch times as wide, so neighbouring channels
            // hold unrelated noise and a mix-up between them changes the result.
            const Bytes in = noisy(kW * nch, kH, 7u + unsigned(nch), 60, 160);
            // The thresholds all differ, so a channel smoothed with its neighbour's threshold
            // would not match its one-plane run. Only the first nch entries are compared.
            const int t[4] = {18, 25, 12, 30};
            const float d[4] = {1.4f, 1.4f, 1.4f, 1.4f};
            Bytes img = in;
            // The rectangle starts at (3, 3) and measures 15 by 12, so it ends before column 18
            // and row 15 of the 23 by 19 image. The whole image is compared below, which also
            // proves that the border is left as the one-plane driver leaves it.
            ASSERT_EQ(susan_iterate_8uCn(img.data(), nch, kW, kH, 3, 3, 15, 12, t, d, 3, prefilter), 1);
            for (int k = 0; k < nch; ++k) {
                Bytes plane = channel(in, nch, k);
                susan_iterate_8uC1(plane.data(), kW, kH, 3, 3, 15, 12, t[k], 3, prefilter, d[k]);
                EXPECT_EQ(channel(img, nch, k), plane) << "channel " << k;
            }
        }
}

// Distances 1.0 and 3.0: radii 2 and 5, shared 5. The first channel's
// weights vanish beyond i^2 + j^2 = 4, so it smooths as with radius 2, but
// the rectangle needs the margin of 5.
TEST(SusanPacked, ChannelsShareTheLargestRadius)
{
    const Bytes in = noisy(kW * 2, kH, 21, 70, 150);
    const int t[2] = {20, 20};
    const float d[2] = {1.0f, 3.0f};
    Bytes img = in;
    // The left margin of 4 would do for the first channel's radius of 2 but not for the shared 5,
    // so the call returns 0 and must not have written anything.
    EXPECT_EQ(susan_iterate_8uCn(img.data(), 2, kW, kH, 4, 5, 10, 8, t, d, 1, 0), 0);
    EXPECT_EQ(img, in);
    ASSERT_EQ(susan_iterate_8uCn(img.data(), 2, kW, kH, 5, 5, 10, 8, t, d, 1, 0), 1);
    for (int k = 0; k < 2; ++k) {
        Bytes plane = channel(in, 2, k);
        // The same rectangle is passed for both distances, since the packed call has only one;
        // d[k] alone decides how far a channel really reaches.
        susan_iterate_8uC1(plane.data(), kW, kH, 5, 5, 10, 8, 20, 1, 0, d[k]);
        EXPECT_EQ(channel(img, 2, k), plane) << k;
    }
}

TEST(SusanPacked, RefusedChannelCountsAndArguments)
{
    // Image, thresholds and distances are all sized for five channels, so the call with nch = 5 is
    // refused for its count and not for want of data.
    const Bytes in = noisy(kW * 5, kH, 3);
    const int t[5] = {20, 20, 20, 20, 20};
    const float d[5] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    for (int nch : {0, 5, -1}) {
        // Both destinations start as copies of the input, so comparing them with it afterwards
        // detects a refusal that comes only after some writing.
        Bytes img = in, dst = in;
        EXPECT_EQ(susan_iterate_8uCn(img.data(), nch, kW, kH, 3, 3, 8, 8, t, d, 2, 1), 0) << nch;
        EXPECT_EQ(susan_smoothing_8uCn(in.data(), dst.data(), nch, kW, kH, 3, 3, 8, 8, t, d), 0) << nch;
        EXPECT_EQ(img, in);
        EXPECT_EQ(dst, in);
    }
    Bytes img = in;
    EXPECT_EQ(susan_iterate_8uCn(img.data(), 3, kW, kH, 3, 3, 8, 8, nullptr, d, 2, 1), 0);
    // Distance 1.0 means radius 2, and a rectangle starting at (1, 1) leaves a margin of only 1.
    EXPECT_EQ(susan_smoothing_8uYUV(in.data(), img.data(), kW, kH, 1, 1, 8, 8, t, d, 0), 0) << "margin";
    EXPECT_EQ(img, in);
}

// Luma decides: the luma is the one-plane smoothing of the luma; chroma
// follows the luma's weights, and the driver smooths it in the last pass only.
TEST(SusanPacked, LumaChromaPolicy)
{
    // The third threshold is far from the others so that its lowering can be followed through the
    // passes below.
    const int t[3] = {20, 30, 99};
    const float d[3] = {1.2f, 1.2f, 1.2f};
    const Bytes in = noisy(kW * 3, kH, 31, 60, 160);

    Bytes img = in;
    ASSERT_EQ(susan_iterate_8uYUV(img.data(), kW, kH, 2, 2, 18, 14, t, d, 3, 1), 1);
    // Chroma has no say in the luma result, so three passes on the extracted luma with its own
    // threshold and distance must reproduce channel 0 exactly.
    Bytes luma = channel(in, 3, 0);
    susan_iterate_8uC1(luma.data(), kW, kH, 2, 2, 18, 14, t[0], 3, 1, d[0]);
    EXPECT_EQ(channel(img, 3, 0), luma);

    // By hand: two luma-only passes leave chroma as the pre-filter made it;
    // the third, with the lowered thresholds, smooths it.
    Bytes prefiltered = in;
    // The pre-filter treats each channel as a plane of its own. Its output buffer starts as a copy
    // of the channel because only the rectangle is filtered, and the border has to keep the input
    // values.
    for (int k = 0; k < 3; ++k) {
        Bytes c = channel(in, 3, k), out = c;
        directional_median3_8uC1(c.data(), out.data(), kW, kH, 2, 2, 18, 14);
        for (size_t i = 0; i < out.size(); ++i)
            prefiltered[i * 3 + size_t(k)] = out[i];
    }
    Bytes manual = prefiltered;
    // Each pass keeps about 0.86 of the previous threshold and drops the fraction: 30 becomes 25
    // and then 21, 99 becomes 85 and then 73.
    const int t2[3] = {17, 25, 85}, t3[3] = {14, 21, 73};
    // The last argument 1 restricts a pass to luma, 0 smooths chroma as well. The passes build on
    // each other in manual, so their order and falling thresholds must match the driver's.
    susan_smoothing_8uYUV(in.data(), manual.data(), kW, kH, 2, 2, 18, 14, t, d, 1);
    susan_smoothing_8uYUV(in.data(), manual.data(), kW, kH, 2, 2, 18, 14, t2, d, 1);
    EXPECT_EQ(channel(manual, 3, 1), channel(prefiltered, 3, 1));
    EXPECT_EQ(channel(manual, 3, 2), channel(prefiltered, 3, 2));
    susan_smoothing_8uYUV(in.data(), manual.data(), kW, kH, 2, 2, 18, 14, t3, d, 0);
    EXPECT_EQ(img, manual);
    // Without this check the policy could pass with chroma left alone altogether, because the two
    // comparisons before the third pass expect exactly that.
    EXPECT_NE(channel(img, 3, 1), channel(prefiltered, 3, 1));

    // A chroma edge under flat luma is blurred.
    Bytes edge(size_t(kW) * kH * 3);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // Only the first chroma channel has an edge: columns 0 to 10 hold 60, columns 11 and
            // up hold 200. Luma and the second chroma channel are flat.
            u8* p = &edge[(size_t(y) * kW + x) * 3];
            p[0] = 120;
            p[1] = u8(x < 11 ? 60 : 200);
            p[2] = 128;
        }
    Bytes blurred = edge;
    // With a single pass the first pass is also the last, so chroma is smoothed. The step of 140
    // is far above the chroma threshold of 30; it can blur only because the weights come from the
    // flat luma.
    susan_iterate_8uYUV(blurred.data(), kW, kH, 2, 2, 18, 14, t, d, 1, 0);
    // Pixel (10, 8) is the last column on the dark side, so its window takes in samples of 200 and
    // the mean must land strictly between 60 and 200.
    const u8* at = &blurred[(size_t(8) * kW + 10) * 3];
    EXPECT_EQ(at[0], 120);
    EXPECT_GT(at[1], 60);
    EXPECT_LT(at[1], 200);
    EXPECT_EQ(at[2], 128);
}

// ---- several frames ----------------------------------------------------------

TEST(SusanFrames, IdenticalFramesEqualTheSingleFrameDrivers)
{
    const int t[3] = {20, 26, 15};
    const float d[3] = {1.3f, 1.0f, 1.6f};
    const Bytes frame = noisy(kW * 3, kH, 41, 50, 170);
    // Three equal frames scale the weighted sum and the weight total alike, so their mean is that
    // of a single frame.
    const Bytes seq = interleave({frame, frame, frame});
    // The low four bits of the flags carry the pre-filter switch; 0x10 in the high bits selects
    // the luma/chroma rule. 0x20 is expected to behave like 0x00, with independent channels.
    for (int flags : {0x00, 0x01, 0x10, 0x11, 0x20})
        for (int passes : {1, 3}) {
            SCOPED_TRACE(::testing::Message() << "flags " << flags << ", passes " << passes);
            // The output starts at zero and is compared as a whole, so the driver must also fill
            // the border outside the rectangle from the chosen frame, here index 1.
            Bytes out(size_t(kW) * kH * 3, 0);
            ASSERT_EQ(susan_iterate_8uC3Frames(out.data(), seq.data(), kW, kH, 3, 3, 3, 17, 13, 1, t, d, passes,
                                               flags),
                      1);
            Bytes want = frame;
            if ((flags & 0xF0) == 0x10)
                susan_iterate_8uYUV(want.data(), kW, kH, 3, 3, 17, 13, t, d, passes, flags & 0x0F);
            else
                susan_iterate_8uCn(want.data(), 3, kW, kH, 3, 3, 17, 13, t, d, passes, flags & 0x0F);
            EXPECT_EQ(out, want);
        }
}

TEST(SusanFrames, OneFrameSkipsTheFinalPassAndBadArgumentsAreRefused)
{
    const int t[3] = {20, 20, 20};
    const float d[3] = {1.0f, 1.0f, 1.0f};
    const Bytes frame = noisy(kW * 3, kH, 43, 60, 160);
    for (int passes : {1, 2}) {
        Bytes out(frame.size(), 0);
        // With one frame a run of n passes amounts to n - 1 single-frame passes. One pass
        // therefore leaves just the pre-filtered frame, and two passes equal one packed pass at
        // the unlowered thresholds.
        ASSERT_EQ(susan_iterate_8uC3Frames(out.data(), frame.data(), kW, kH, 1, 2, 2, 15, 12, 0, t, d, passes, 0x01), 1);
        Bytes want = frame;
        if (passes == 1) {
            for (int k = 0; k < 3; ++k) {
                Bytes c = channel(frame, 3, k), o = c;
                directional_median3_8uC1(c.data(), o.data(), kW, kH, 2, 2, 15, 12);
                for (size_t i = 0; i < o.size(); ++i)
                    want[i * 3 + size_t(k)] = o[i];
            }
        } else {
            susan_iterate_8uCn(want.data(), 3, kW, kH, 2, 2, 15, 12, t, d, 1, 1);
        }
        EXPECT_EQ(out, want) << passes << " passes";
    }

    const Bytes frames = interleave({frame, frame});
    // In order: a frame index below 0, an index equal to the frame count, no frames, a left margin
    // of 1 against radius 2, and a null sequence.
    const struct {
        int nf, k, x0;
        bool nullFrames;
    } refused[] = {{2, -1, 2, false}, {2, 2, 2, false}, {0, 0, 2, false}, {2, 0, 1, false}, {2, 0, 2, true}};
    for (const auto& c : refused) {
        // The fill of 9 differs from zero and from a copied frame, so clearing or copying before
        // the arguments are checked would be noticed.
        Bytes out(frame.size(), 9);
        EXPECT_EQ(susan_iterate_8uC3Frames(out.data(), c.nullFrames ? nullptr : frames.data(), kW, kH, c.nf, c.x0, 2,
                                           15, 12, c.k, t, d, 2, 0),
                  0)
            << c.nf << " " << c.k << " " << c.x0;
        EXPECT_EQ(out, Bytes(frame.size(), 9));
    }
    Bytes out = frame;
    // The multi-frame smoothing itself refuses a single frame, for both channel rules, and leaves
    // the output as it was.
    EXPECT_EQ(susan_smoothing_8uC3Frames(frame.data(), out.data(), kW, kH, 1, 2, 2, 15, 12, t, d), 0);
    EXPECT_EQ(susan_smoothing_8uYUVFrames(frame.data(), out.data(), kW, kH, 1, 2, 2, 15, 12, t, d), 0);
    EXPECT_EQ(out, frame);
}

// Seven frames of fully similar samples of 255 at d = 10 (radius 6) take
// the window sums past 32 bits.
TEST(SusanFrames, SevenBrightFramesStayBright)
{
    // The margin of 6 on every side leaves just 17 - 12 = 5 columns and 15 - 12 = 3 rows to
    // smooth. Frame 3 is the middle of the seven.
    const int w = 17, h = 15, nf = 7;
    const int t[3] = {20, 20, 20};
    const float d[3] = {10.0f, 10.0f, 10.0f};
    const Bytes frames(size_t(w) * h * 3 * nf, 255);
    for (int flags : {0x00, 0x10}) {
        Bytes out(size_t(w) * h * 3, 0);
        ASSERT_EQ(susan_iterate_8uC3Frames(out.data(), frames.data(), w, h, nf, 6, 6, 5, 3, 3, t, d, 2, flags), 1);
        // The mean of samples that are all 255 is 255, so a sum that wrapped round would give a
        // darker pixel.
        EXPECT_EQ(out, Bytes(out.size(), 255)) << flags;
    }
}

// ---- plane stacks --------------------------------------------------------------

TEST(SusanStack, OnePlaneEqualsTheOnePlaneSmoothing)
{
    // Samples up to 100 and radius 1 keep the plane sums below 2^24, exact in
    // single precision.
    const Bytes in = noisy(kW, kH, 51, 20, 100);
    const float one = 1.0f;
    for (int prefilter : {0, 1}) {
        Bytes stack = in, plane = in;
        ASSERT_EQ(susan_iterate_8uPn(stack.data(), kW, kH, 1, 0, 1, 1, 20, 16, 25, &one, 3, prefilter, 0.5f), 1);
        susan_iterate_8uC1(plane.data(), kW, kH, 1, 1, 20, 16, 25, 3, prefilter, 0.5f);
        EXPECT_EQ(stack, plane) << prefilter;
    }
}

TEST(SusanStack, PlaneWeightsAndTheReferencePlane)
{
    const int np = 3;
    const size_t plane = size_t(kW) * kH;
    // Planes lie one after another, so a stack is made as one image np times as high, and plane k
    // starts at byte k * plane.
    Bytes stack = noisy(kW, kH * np, 61, 60, 160);
    const Bytes before = stack;

    // Weight 0 removes plane 1: its content does not matter.
    const float skip1[3] = {1.0f, 0.0f, 0.7f};
    Bytes a = stack, b = stack;
    // Only the bytes of plane 1 are overwritten, so a and b differ just there before smoothing.
    std::fill(b.begin() + long(plane), b.begin() + long(2 * plane), u8(3));
    ASSERT_EQ(susan_iterate_8uPn(a.data(), kW, kH, np, 0, 2, 2, 18, 14, 20, skip1, 2, 0, 1.0f), 1);
    ASSERT_EQ(susan_iterate_8uPn(b.data(), kW, kH, np, 0, 2, 2, 18, 14, 20, skip1, 2, 0, 1.0f), 1);
    // The result goes to plane 0, so only that plane is compared; plane 1 differs between the two
    // stacks from the start.
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + long(plane), b.begin()));

    // No weight at all: every pixel keeps its value.
    const float none[3] = {0.0f, 0.0f, 0.0f};
    Bytes c = stack;
    ASSERT_EQ(susan_iterate_8uPn(c.data(), kW, kH, np, 0, 2, 2, 18, 14, 20, none, 3, 0, 1.0f), 1);
    EXPECT_EQ(c, before);

    // ref = 2 writes plane 0 and leaves plane 2.
    const float all[3] = {1.0f, 1.0f, 1.0f};
    Bytes r2 = stack;
    // Zero weights make the smoothing keep each reference pixel, so plane 0 must end up as an
    // exact copy of the old plane 2. Planes 1 and 2 must still hold their old bytes.
    ASSERT_EQ(susan_iterate_8uPn(r2.data(), kW, kH, np, 2, 2, 2, 18, 14, 20, none, 1, 0, 1.0f), 1);
    EXPECT_TRUE(std::equal(r2.begin(), r2.begin() + long(plane), before.begin() + long(2 * plane)));
    EXPECT_TRUE(std::equal(r2.begin() + long(plane), r2.end(), before.begin() + long(plane)));

    // Tiny weights leave A a few units: the mean still saturates at 255.
    Bytes bright(plane * 2, 255);
    const float tiny[2] = {1e-4f, 1e-4f};
    ASSERT_EQ(susan_iterate_8uPn(bright.data(), kW, kH, 2, 0, 2, 2, 18, 14, 20, tiny, 1, 0, 1.0f), 1);
    EXPECT_EQ(bright, Bytes(plane * 2, 255));

    // In order: a reference below 0, a reference equal to the plane count, no planes, null
    // weights, and a left margin of 1 against radius 2.
    const struct {
        int ref, np;
        const float* weights;
        int x0;
    } refused[] = {{-1, 3, all, 2}, {3, 3, all, 2}, {0, 0, all, 2}, {0, 3, nullptr, 2}, {0, 3, all, 1}};
    for (const auto& k : refused) {
        Bytes s = stack;
        EXPECT_EQ(susan_iterate_8uPn(s.data(), kW, kH, k.np, k.ref, k.x0, 2, 18, 14, 20, k.weights, 1, 0, 1.0f), 0)
            << k.ref << " " << k.np << " " << k.x0;
        EXPECT_EQ(s, before);
    }
    Bytes work = channel(stack, 1, 0);
    EXPECT_EQ(susan_smoothing_8uPn(stack.data(), work.data(), kW, kH, 0, 2, 1.0f, 2, 18, 14, 20, all), 0);
}

// Across planes or down the column, whichever median departs less.
TEST(SusanStack, DirectionalMedianAcrossPlanes)
{
    // The smallest stack with a full neighbourhood: only the middle row of the middle plane has
    // rows above and below and planes before and after. Plane 1 starts at index 9, its centre is 9
    // + 4.
    const int w = 3, h = 3;
    // Plane 1's centre is a spike that the planes before and after do not
    // share; its column is steep, so the median across planes wins.
    Bytes src = {10, 10, 10, 10, 50, 10, 10, 10, 10, //
                 10, 20, 10, 10, 200, 10, 10, 90, 10, //
                 10, 10, 10, 10, 52, 10, 10, 10, 10};
    Bytes dst(src.size(), 0);
    ASSERT_EQ(directional_median3_8uPn(src.data(), dst.data(), w, h, 0, 1, 1, 1, 1), 1);
    // The samples are 50, 200, 52 across the planes and 20, 200, 90 down the column. Each sum adds
    // the distances of the three samples from their median, and 150 is less than the column's 180.
    EXPECT_EQ(dst[9 + 4], 52); // mz 52: 148 + 2 + 0 = 150 against mv 90: 110 + 70 + 0
    EXPECT_EQ(dst[9 + 3], 10);
    EXPECT_EQ(dst[9 + 1], 0) << "row 0 not asked for";

    // The first case lacks a plane before, the second a row above; the last two reach the bottom
    // row, which has no row below.
    const struct {
        int y0, first, rows;
    } refused[] = {{1, 0, 1}, {0, 1, 1}, {1, 1, 2}, {2, 1, 1}};
    for (const auto& c : refused) {
        Bytes out(src.size(), 0);
        EXPECT_EQ(directional_median3_8uPn(src.data(), out.data(), w, h, 0, c.y0, c.first, c.rows, 1), 0)
            << c.y0 << " " << c.first << " " << c.rows;
        EXPECT_EQ(out, Bytes(src.size(), 0));
    }
}

TEST(SusanPacked, FailedAllocationThrowsTheCodeAndLeavesTheImage)
{
    const int t[3] = {20, 20, 20};
    const float d[3] = {1.0f, 1.0f, 1.0f};
    const float weights[3] = {1.0f, 0.5f, 1.0f};
    // The same bytes serve as a packed three-channel image and as a stack of three planes, since
    // both take kW * kH * 3 bytes.
    const Bytes in = noisy(kW * 3, kH, 71, 60, 160);
    const Bytes frames = interleave({in, noisy(kW * 3, kH, 72, 60, 160)});
    // The wrappers give four drivers with different parameters one signature. They capture by
    // reference, so the arrays above must outlive the loop.
    const std::function<int(Bytes&)> calls[] = {
        [&](Bytes& b) { return susan_iterate_8uCn(b.data(), 3, kW, kH, 2, 2, 15, 12, t, d, 2, 1); },
        [&](Bytes& b) { return susan_iterate_8uYUV(b.data(), kW, kH, 2, 2, 15, 12, t, d, 2, 1); },
        [&](Bytes& b) {
            return susan_iterate_8uC3Frames(b.data(), frames.data(), kW, kH, 2, 2, 2, 15, 12, 0, t, d, 2, 0x11);
        },
        [&](Bytes& b) { return susan_iterate_8uPn(b.data(), kW, kH, 3, 1, 2, 2, 15, 12, 20, weights, 2, 1, 1.0f); },
    };
    int which = 0;
    for (const auto& call : calls) {
        // ok allocations succeed and the next one fails. Every driver must therefore make at least
        // three; one changed to make fewer would run through and reach ADD_FAILURE.
        for (int ok = 0; ok < 3; ++ok) {
            Bytes b = in;
            qxtest::AllocFailureScope failing(ok);
            try {
                call(b);
                // ADD_FAILURE records the error without leaving the loop, so the remarks for the
                // other cases still appear.
                ADD_FAILURE() << "call " << which << ": no failure after " << ok;
            } catch (int code) {
                EXPECT_EQ(code, qxerr::SusanWork);
            }
            // The image can only be intact if the result is written back after the last allocation
            // that may fail.
            EXPECT_EQ(b, in) << "call " << which << ", failure after " << ok;
        }
        ++which;
    }
}

} // namespace
