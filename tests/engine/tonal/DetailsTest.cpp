// The detail decomposition and recombination on a crop of a photograph: the
// layers adding back up to the luminance, the progress and cancel paths, the
// failure paths, neutral settings reproducing the input, previews against
// the full render, and the region rules.
#include "tonal/Details.h"

#include "core/errors.h"
#include "engineErrors.h"
#include "fixtures.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <vector>

using namespace qxtest;

namespace {

// The sides are not multiples of the block sizes used below, so partial blocks occur at the edges:
// 97 is 2 * 40 + 17.
constexpr int kW = 97, kH = 71, kM = Details::kMargin;

// Reads columns 150 to 246 and rows 60 to 130, so the photograph must be at least 247 by 131
// pixels.
Image crop()
{
    const Image photo = loadPhoto("chelsea.png");
    Image c(kW, kH, 3);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int ch = 0; ch < 3; ++ch)
                c.at(x, y, ch) = photo.at(150 + x, 60 + y, ch);
    return c;
}

// The owner's side: six padded planes of one step and the progress record.
struct Owner {
    // Holds the six planes end to end. d.planes points into it, so it must not be resized, and a
    // copied Owner would still point at the buffer of the first.
    std::vector<short> buffer;
    Details d;
    std::vector<int> seen;
    // The reply to each progress report: 1 goes on, 0 asks for a cancel.
    std::function<int(int, int)> answer = [](int, int) { return 1; };

    Owner()
    {
        const int pw = kW + 2 * kM, ph = kH + 2 * kM, stride = pw + 5;
        // The fill value marks pixels that nothing has written; the tests look for it to show that
        // a pass did not run.
        buffer.assign(size_t(stride) * ph * 6, short(-12345));
        d.width = kW;
        d.height = kH;
        // In bytes, at 2 per short.
        d.planeStep = stride * 2;
        for (int k = 0; k < 6; ++k)
            d.planes[k] = buffer.data() + size_t(k) * stride * ph;
    }
    // Takes image coordinates, so x runs from -kM to kW + kM - 1 and negative values reach the
    // margins. The byte step is halved to count in shorts.
    short& at(int k, int x, int y) { return d.planes[k][size_t(y + kM) * (d.planeStep / 2) + x + kM]; }

    static int record(int current, int total, void* user)
    {
        auto* o = static_cast<Owner*>(user);
        // Stored before answer is asked, so a reply that looks at seen.size() already counts the
        // current report.
        o->seen.push_back(current);
        return o->answer(current, total);
    }
    int decompose(QXPSImage& image, int blockSize = 40)
    {
        // The last field comes back to record as user, which is how a static function finds its
        // Owner. The record is cleared for each run.
        DetailsCallbacks cb{nullptr, nullptr, nullptr, record, this};
        const float smoothing[3] = {0.4f, 0.8f, 1.6f}, exponent[3] = {1.2f, 1.2f, 1.2f},
                    overlap[3] = {0.1f, 0.1f, 0.1f};
        seen.clear();
        return d.decompose(&cb, &image, smoothing, exponent, blockSize, overlap);
    }
};

// Owns the pixels that image points to, so it must outlive each call that uses image, and a copy
// would still point at the first one's pixels.
struct Host {
    std::vector<uint8_t> rgb8;
    std::vector<uint16_t> rgb16;
    QXPSImage image{};
    Host(const Image& img, bool sixteen)
    {
        if (sixteen) {
            // Scales 255 to 32768, the top level of the 16-bit host. The step in bytes is then 3
            // channels of 2 bytes, 6 per pixel, against 3 for 8 bits.
            rgb16 = toRgb16(img, 32768.0f / 255.0f);
            image = {3, reinterpret_cast<unsigned char*>(rgb16.data()), img.width * 6, img.width, img.height, 0};
        } else {
            rgb8 = toRgb8(img);
            image = {1, rgb8.data(), img.width * 3, img.width, img.height, 0};
        }
    }
};

// Neutral render settings.
struct Settings {
    float gain[3] = {0, 0, 0}, shape[3] = {0, 0, 0}, mix[3] = {0, 0, 0};
    int deblurIterations = 0;
    float deblurSigma = 0;
    int render(Details& d, QXPSImage& out, DetailsRegion r) const
    {
        return d.procResult(&out, &r, gain, shape, mix, deblurIterations, 0, 0, 0, 0, 0, 0, 0, deblurSigma);
    }
};

// The sum of the four luminance layers at padded position (x, y).
int layerSum(Owner& o, int x, int y)
{
    int s = 0;
    for (int k = 0; k < 4; ++k)
        s += o.at(k, x, y);
    return s;
}

TEST(DetailsDecompose, LayersAddUpToTheLuminanceMarginsIncluded)
{
    Host host(crop(), false);
    // A cancel at the first report of the passes leaves the luminance.
    Owner lum;
    // Captured by reference and filled in from the full run below. That run must come first, since
    // lum can only stop at the right report once the count is known.
    int conversion = 0;
    // Says yes to the first conversion reports and no to the next one, which is the first from the
    // passes.
    lum.answer = [&](int current, int) { return lum.seen.size() <= size_t(conversion) ? 1 : 0; };
    Owner full;
    ASSERT_EQ(full.decompose(host.image), 1);
    // The conversion's reports: the first run of equal steps.
    const int s1 = full.seen[0];
    // Report i of the conversion is (i + 1) * s1; the first one that breaks this pattern belongs
    // to the passes.
    while (conversion < int(full.seen.size()) && full.seen[size_t(conversion)] == (conversion + 1) * s1)
        ++conversion;
    ASSERT_GT(conversion, 1);
    // Whole-number division: with 6 reports, for example, 99980 / 6 = 16663 and 16663 / 20 = 833
    // would be the step.
    EXPECT_EQ(s1, ((100000 - 20) / conversion) / 20);
    EXPECT_EQ(full.seen.back(), 100000);

    ASSERT_EQ(lum.decompose(host.image), 0);
    EXPECT_EQ(lum.d.cancelled, 1);
    int differ = 0;
    for (int y = -kM; y < kH + kM; ++y)
        for (int x = -kM; x < kW + kM; ++x) {
            // Plane 0 still holds the whole luminance here, because the run stopped before a pass
            // could take a layer out of it.
            const int l = lum.at(0, x, y);
            ASSERT_GE(l, 0);
            // The count goes up for each mismatch but only the first four are printed, so one
            // broken layer does not flood the log.
            if (layerSum(full, x, y) != l && ++differ < 5)
                ADD_FAILURE() << "at " << x << "," << y << ": " << layerSum(full, x, y) << " want " << l;
            // The margins repeat the nearest image pixel.
            const int cx = std::clamp(x, 0, kW - 1), cy = std::clamp(y, 0, kH - 1);
            ASSERT_EQ(l, lum.at(0, cx, cy));
            ASSERT_EQ(full.at(4, x, y), full.at(4, cx, cy));
        }
    // The layers are not trivial: the finest carries texture, the base most of the level.
    double d0 = 0, base = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // The detail layer has values of both signs that would cancel in a plain sum, hence
            // the absolute value; the base is summed as it is.
            d0 += std::abs(full.at(0, x, y));
            base += full.at(3, x, y);
        }
    EXPECT_GT(d0 / (kW * kH), 50);
    EXPECT_GT(base / (kW * kH), 5000);
}

TEST(DetailsDecompose, CancelsAndRefusals)
{
    Host host(crop(), false);
    {
        Owner o; // cancelled in the conversion: no pass ran
        o.answer = [](int, int) { return 0; };
        ASSERT_EQ(o.decompose(host.image), 0);
        EXPECT_EQ(o.seen.size(), 1u);
        for (int k = 1; k <= 3; ++k)
            EXPECT_EQ(o.at(k, 10, 10), -12345);
    }
    for (int pass = 0; pass < 3; ++pass) {
        Owner o; // one pass cannot set up its tiling
        // Static storage lets the lambda below read it without a capture.
        static int refused;
        refused = pass;
        Details::refusePassTiling = [](int p) { return p == refused; };
        // EXPECT and not ASSERT, so that the reset on the next line is reached even after a
        // failure. The hook is a static member shared by all Details objects and would otherwise
        // refuse passes in later tests.
        EXPECT_EQ(o.decompose(host.image), -2) << pass;
        Details::refusePassTiling = nullptr;
        // Pass p writes plane p + 1, so that plane must still show the fill value.
        EXPECT_EQ(o.at(1 + pass, 10, 10), -12345) << "the refused pass leaves its plane";
    }
    {
        Owner o;
        EXPECT_EQ(o.decompose(host.image, 0), -2);
        // Copies only the descriptor; the pixels are shared and just the type differs.
        QXPSImage grey = host.image;
        grey.type = QX_PS_GRAY8;
        EXPECT_EQ(o.decompose(grey), -1) << "no tile for a host type the tiling does not read";
    }
}

TEST(DetailsDecompose, AllocationFailuresInThePassesCarryTheirCode)
{
    Host host(crop(), false);
    Owner full;
    ASSERT_EQ(full.decompose(host.image), 1);
    size_t conversion = 0; // reports of the conversion: the first run of equal steps
    while (conversion < full.seen.size() && full.seen[conversion] == int(conversion + 1) * full.seen[0])
        ++conversion;
    std::set<int> codes;
    bool inPasses = false;
    // Doubles the number of allocations let through, which samples early and late failures in few
    // runs. The loop ends with the first run that throws nothing.
    for (int after = 1;; after *= 2) {
        Owner o;
        primSetAllocFailure({after, 0});
        const int code = thrownCode([&] { o.decompose(host.image); });
        // Disarmed before the set and the next Owner allocate anything.
        primSetAllocFailure({});
        if (!code)
            break;
        codes.insert(code);
        // Alloc with at least as many reports as the conversion makes means that the conversion
        // had finished, so the failure fell in a pass.
        inPasses |= code == qxerr::Alloc && o.seen.size() >= conversion;
        // Keeps the loop from running on for ever if the failures never stop.
        ASSERT_LT(after, 1 << 20);
    }
    EXPECT_TRUE(inPasses);
    for (int c : codes)
        EXPECT_TRUE(c == qxerr::Alloc || c == qxerr::BlockRowStorage || c == qxerr::SmootherWork) << c;
}

TEST(DetailsDecompose, ThreadCountDoesNotChangeTheLayers)
{
    Host host(crop(), true);
    auto run = [&](int threads) {
        // The thread setting outlasts this test, so it is put back for those that follow.
        const int before = omp_get_max_threads();
        omp_set_num_threads(threads);
        Owner o;
        EXPECT_EQ(o.decompose(host.image, 32), 1);
        omp_set_num_threads(before);
        return o.buffer;
    };
    // Compares the whole buffers: six planes with their margins and the unused ends of the rows,
    // so a stray write would show too.
    EXPECT_TRUE(run(1) == run(16));
}

TEST(DetailsRender, NeutralSettingsReproduceTheInput)
{
    const Image img = crop();
    for (bool sixteen : {false, true}) {
        Host host(img, sixteen);
        Owner o;
        ASSERT_EQ(o.decompose(host.image), 1);
        Host out(Image(kW, kH, 3, 0.0f), sixteen);
        const Settings neutral;
        ASSERT_EQ(neutral.render(o.d, out.image, {0, 0, kW, kH, 1}), 1);
        // In the host's own codes. A 16-bit host keeps up to 8 of its 32768:
        // the centred colour matrix's chroma rows sum to 1e-4, not 0, so grey
        // levels carry a few codes of chroma.
        const Image got = sixteen ? fromRgb16(out.rgb16.data(), kW, kH, kW * 6, 1.0f)
                                  : fromRgb8(out.rgb8.data(), kW, kH, kW * 3);
        // For 16 bits the reference is the host's own buffer, so that rounding in toRgb16 is not
        // counted against the render.
        const Image want = sixteen ? fromRgb16(host.rgb16.data(), kW, kH, kW * 6, 1.0f) : img;
        const double codes = sixteen ? 8.0 : 2.0;
        EXPECT_EQ(compareImages(got, want, codes, 0.0, codes, sixteen ? "neutral16" : "neutral8"), "");
        std::vector<uint8_t> first8 = out.rgb8;
        std::vector<uint16_t> first16 = out.rgb16;
        // The second render reads the same planes, so it would differ if the first had altered
        // them.
        ASSERT_EQ(neutral.render(o.d, out.image, {0, 0, kW, kH, 1}), 1);
        EXPECT_TRUE(out.rgb8 == first8 && out.rgb16 == first16) << "a repeat call is identical";
    }
}

TEST(DetailsRender, PreviewsSampleTheFullRender)
{
    Host host(crop(), false);
    Owner o;
    ASSERT_EQ(o.decompose(host.image), 1);
    Settings look;
    look.gain[0] = 0.6f;
    look.shape[1] = 0.3f;
    look.mix[2] = 0.2f;
    look.deblurIterations = 5;
    look.deblurSigma = 1.0f;
    for (int s : {2, 3}) {
        const int ow = 23, oh = 17, x0 = 3, y0 = 2;
        Host preview(Image(ow, oh, 3, 0.0f), false), full(Image(s * ow, s * oh, 3, 0.0f), false);
        // The region is given in preview pixels: start (3, 2) and size 23 by 17 at scale 2 cover
        // the same part as start (6, 4) and size 46 by 34 at scale 1.
        ASSERT_EQ(look.render(o.d, preview.image, {x0, y0, ow, oh, s}), 1);
        Settings sharp = look;
        sharp.deblurIterations = 0; // a preview never deblurs
        ASSERT_EQ(sharp.render(o.d, full.image, {s * x0, s * y0, s * ow, s * oh, 1}), 1);
        // Preview pixel (x, y) must match full pixel (s * x, s * y), one sample and not a mean. At
        // scale 2, (5, 4) is compared with (10, 8), at byte 3 * (8 * 46 + 10) = 1134.
        for (int y = 0; y < oh; ++y)
            for (int x = 0; x < ow; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(preview.rgb8[size_t(3 * (y * ow + x) + c)],
                                full.rgb8[size_t(3 * (s * y * s * ow + s * x) + c)], 1)
                        << s << " at " << x << "," << y;
    }
    // Scale 0 or below acts as 1.
    Host one(Image(30, 20, 3, 0.0f), false), zero(Image(30, 20, 3, 0.0f), false), minus(Image(30, 20, 3, 0.0f), false);
    ASSERT_EQ(look.render(o.d, one.image, {5, 6, 30, 20, 1}), 1);
    ASSERT_EQ(look.render(o.d, zero.image, {5, 6, 30, 20, 0}), 1);
    ASSERT_EQ(look.render(o.d, minus.image, {5, 6, 30, 20, -3}), 1);
    EXPECT_EQ(zero.rgb8, one.rgb8);
    EXPECT_EQ(minus.rgb8, one.rgb8);
}

TEST(DetailsRender, ProgressRegionClampAndRefusals)
{
    Host host(crop(), false);
    Owner o;
    ASSERT_EQ(o.decompose(host.image), 1);
    o.answer = [](int, int) { return 0; }; // cannot stop a render
    const Settings neutral;
    const int ow = 400, oh = 30;
    Host out(Image(ow, oh, 3, 0.0f), false);
    // Marks the output, so that pixels the render does not write can be told apart.
    std::fill(out.rgb8.begin(), out.rgb8.end(), 7);
    o.seen.clear();
    // Reaches past the right margin: held at width + 48.
    ASSERT_EQ(neutral.render(o.d, out.image, {kW - 10, 5, ow, oh, 1}), 1);
    // The region starts 10 columns before the image's right edge, which leaves those 10 and the
    // margin; the rest of the 400 must keep the 7.
    const int kept = 10 + kM;
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x)
            for (int c = 0; c < 3; ++c) {
                const uint8_t v = out.rgb8[size_t(3 * (y * ow + x) + c)];
                if (x >= kept) {
                    ASSERT_EQ(v, 7) << x;
                } else if (x >= 10) { // the margin repeats the last column
                    ASSERT_NEAR(v, out.rgb8[size_t(3 * (y * ow + 9) + c)], 1) << x;
                }
            }
    // 10, 110, two reports per tile, 10000 last.
    ASSERT_GE(o.seen.size(), 5u);
    EXPECT_EQ(o.seen[0], 10);
    EXPECT_EQ(o.seen[1], 110);
    EXPECT_EQ(o.seen.back(), 10000);
    // Three reports are fixed and the others come in pairs, one pair per tile. With 3 tiles, for
    // example, 9790 / 3 = 3263 and 3263 / 2 = 1631, so the reports go 110, 1741, 3372 and so on.
    // The divisions drop remainders, so the last report is left out of the loop.
    const int tiles = int(o.seen.size() - 3) / 2, share = (9790 / tiles) / 2;
    EXPECT_EQ(int(o.seen.size()), 3 + 2 * tiles);
    for (size_t i = 2; i + 1 < o.seen.size(); ++i)
        EXPECT_EQ(o.seen[i], 110 + int(i - 1) * share) << i;

    // Starts in the left and top margins, which repeat the first column and
    // row; no further out, where the planes end.
    Host ref(Image(20, 15, 3, 0.0f), false), early(Image(30, 20, 3, 0.0f), false);
    ASSERT_EQ(neutral.render(o.d, ref.image, {0, 0, 20, 15, 1}), 1);
    // Starts 10 columns and 5 rows before the image, so its pixel (x, y) matches ref at (x - 10, y
    // - 5), held at 0 in the margins.
    ASSERT_EQ(neutral.render(o.d, early.image, {-10, -5, 30, 20, 1}), 1);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(early.rgb8[size_t(3 * (y * 30 + x) + c)],
                            ref.rgb8[size_t(3 * (std::max(0, y - 5) * 20 + std::max(0, x - 10)) + c)], 1)
                    << x << "," << y;
    EXPECT_EQ(neutral.render(o.d, out.image, {-kM, -kM, 10, 10, 1}), 1);
    // At scale 2 the start is doubled before it meets the margin, so -kM / 2 is the furthest
    // accepted and one less is refused.
    EXPECT_EQ(neutral.render(o.d, out.image, {-kM / 2, 0, 10, 10, 2}), 1);
    EXPECT_EQ(neutral.render(o.d, out.image, {-kM - 1, 0, 10, 10, 1}), -2);
    EXPECT_EQ(neutral.render(o.d, out.image, {0, -kM / 2 - 1, 10, 10, 2}), -2);
    // The first column past the right margin, so cutting the region to the planes leaves no width.
    EXPECT_EQ(neutral.render(o.d, out.image, {kW + kM, 0, 10, 10, 1}), -2) << "no pixel kept";
    EXPECT_EQ(neutral.render(o.d, out.image, {0, 0, 0, 10, 1}), -2);
}

} // namespace
