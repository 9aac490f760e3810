/*
 * Runs the wavelet denoisers on small synthetic planes and judges them by return codes, noise
 * statistics and PSNR. The denoise calls work in place, so a test keeps its source Image, converts
 * it with toPlane, and reads the changed plane back with fromPlane. Order matters: init fixes the
 * plane size and level count, and a denoise call made before it, or with a plane of another size,
 * returns 4. An init that cannot serve the request returns 5. Noise comes from seeded generators,
 * so the thresholds in the checks are tied to those seeds.
 */
#include "filters/CDTDWT2dDenoise.h"
#include "filters/CDTDWT2dDnCR.h"
#include "filters/CDTDWT2dDnCbCr.h"

#include "planes.h"

#include <gtest/gtest.h>

using namespace qxtest;

namespace {

TEST(CDTDWT2dDnCbCr, RefusesWithoutInitAndOnSizeMismatch)
{
    // Nothing has been initialised yet, so even planes of matching size are refused with 4.
    CDTDWT2dDnCbCr d;
    auto y = toPlane(flat(64, 48, 0.5f)), cb = toPlane(flat(64, 48, 0.1f)), cr = toPlane(flat(64, 48, 0.2f));
    EXPECT_EQ(d.denoiseC(*y, *cb, *cr, 0.1f, 0.1f, 0.13f, 0.1f, 0.13f), 4);
    EXPECT_EQ(d.init(64, 48, 7, false), 5); // more levels than gains
    EXPECT_EQ(d.init(12, 48, 4, false), 5); // too narrow for four levels
    // A negative level count is thrown as an int, while the two unusable requests above come back
    // as a return code.
    EXPECT_THROW(d.init(64, 48, -1, false), int);
    ASSERT_EQ(d.init(64, 48, 4, false), 0);
    // One column more than init was given is enough for a refusal, whether the odd plane is the
    // luma or a chroma plane.
    auto wide = toPlane(flat(65, 48, 0.5f));
    EXPECT_EQ(d.denoiseC(*wide, *cb, *cr, 0.1f, 0.1f, 0.13f, 0.1f, 0.13f), 4);
    EXPECT_EQ(d.denoiseC(*y, *wide, *cr, 0.1f, 0.1f, 0.13f, 0.1f, 0.13f), 4);
    EXPECT_EQ(d.denoiseC(*y, *y, *cb, *cr, 0.1f, 0.1f, 0.13f, 0.1f, 0.13f), 4); // no luma transform
    // The refusals must come before any write: cb still holds exactly the 0.1 it was filled with.
    EXPECT_EQ(cb->at(3, 3), 0.1f);

    ASSERT_EQ(d.init(64, 48, 4, true), 0);
    // The pointer is taken after the switch from false to true, so the repeat below has identical
    // arguments and has to keep the same transform object instead of building a new one.
    CDTDWT2d* kept = d.cbTransform.get();
    ASSERT_EQ(d.init(64, 48, 4, true), 0);
    EXPECT_EQ(d.cbTransform.get(), kept);
}

// One test image with its answers: luma, cb and cr carry noise, while cleanCb and cleanCr are the
// noise-free chroma the results are measured against. The luma has no clean copy because no test
// here compares against it.
struct ChromaScene {
    Image luma, cb, cr, cleanCb, cleanCr;
};

// Flat luma and chroma with a colour edge down the middle that the luma shares.
ChromaScene scene(int w, int h, float sigma)
{
    ChromaScene s;
    s.luma = stepEdge(w, h, 0.35f, 0.65f);
    s.cleanCb = stepEdge(w, h, -0.15f, 0.15f);
    s.cleanCr = stepEdge(w, h, 0.1f, -0.1f);
    // The copies are made before any noise is added, which is what keeps cleanCb and cleanCr
    // usable as references.
    s.cb = s.cleanCb;
    s.cr = s.cleanCr;
    // Each plane has its own seed, so the noise in one plane does not repeat in another. The luma
    // gets far less, 0.002 against the 0.03 the callers pass for chroma, and so stays a good guide
    // to the edge.
    addNoise(s.cb, sigma, 21);
    addNoise(s.cr, sigma, 22);
    addNoise(s.luma, 0.002f, 23);
    return s;
}

TEST(CDTDWT2dDnCbCr, LowersChromaNoiseAndKeepsTheColourEdge)
{
    const int w = 96, h = 64;
    const float sigma = 0.03f;
    ChromaScene s = scene(w, h, sigma);
    auto y = toPlane(s.luma), cb = toPlane(s.cb), cr = toPlane(s.cr);
    CDTDWT2dDnCbCr d;
    // The last argument is false because this form takes only one luma plane, the guide.
    ASSERT_EQ(d.init(w, h, 4, false), 0);
    ASSERT_EQ(d.denoiseC(*y, *cb, *cr, 2 * sigma, 2 * sigma, 0.13f, 0.02f, 0.13f), 0);
    const Image outCb = fromPlane(*cb), outCr = fromPlane(*cr);
    // The tuples hold pointers, so the loop runs the same checks on Cb and Cr without copying an
    // Image.
    for (const auto& [out, noisy, clean] : {std::tuple{&outCb, &s.cb, &s.cleanCb}, std::tuple{&outCr, &s.cr, &s.cleanCr}}) {
        // Flat sides: far less noise.
        EXPECT_LT(stddev(*out, 6, 6, w / 2 - 8, h - 6), 0.4 * stddev(*noisy, 6, 6, w / 2 - 8, h - 6));
        // The windows stay 8 columns off the step and 6 pixels off the border. With w = 96 the
        // right one runs from column 56 to 90, so the step itself cannot inflate the deviation.
        EXPECT_LT(stddev(*out, w / 2 + 8, 6, w - 6, h - 6), 0.4 * stddev(*noisy, w / 2 + 8, 6, w - 6, h - 6));
        // The edge keeps its height next to the step.
        EXPECT_NEAR(mean(*out, w / 2 - 3, 6, w / 2 - 1, h - 6), mean(*clean, w / 2 - 3, 6, w / 2 - 1, h - 6), 0.03);
        // These windows lie within three columns of the step, where smoothing across it would show
        // first. For Cb the sides are -0.15 and 0.15, so 0.03 allows a tenth of the step height.
        EXPECT_NEAR(mean(*out, w / 2 + 1, 6, w / 2 + 3, h - 6), mean(*clean, w / 2 + 1, 6, w / 2 + 3, h - 6), 0.03);
        // A gain of 6 dB means the RMS error is about halved, since 10^(6/20) is roughly 2.
        EXPECT_GT(psnr(*out, *clean, 1.0), psnr(*noisy, *clean, 1.0) + 6.0);
    }
}

// At level 0 the guide alone decides: a strong one-pixel chroma pattern goes
// where the luma is flat, however strong it is.
TEST(CDTDWT2dDnCbCr, FinestLevelFollowsTheGuideAlone)
{
    const int w = 64, h = 64;
    auto y = toPlane(flat(w, h, 0.5f));
    // The cells are one pixel wide and the amplitude of 0.3 is thirty times the 0.01 thresholds
    // passed below, so a rule that looked at chroma strength would keep the pattern.
    Image pattern = checker(w, h, 1, -0.3f, 0.3f);
    auto cb = toPlane(pattern), cr = toPlane(pattern);
    CDTDWT2dDnCbCr d;
    ASSERT_EQ(d.init(w, h, 4, false), 0);
    ASSERT_EQ(d.denoiseC(*y, *cb, *cr, 0.01f, 0.01f, 0.13f, 0.01f, 0.13f), 0);
    // The pattern starts with a deviation of 0.3, so passing means less than a thirtieth of it is
    // left. The whole plane is measured, borders included.
    EXPECT_LT(stddev(fromPlane(*cb), 0, 0, w, h), 0.01);
}

TEST(CDTDWT2dDnCbCr, LumaReferenceFormLowersNoise)
{
    const int w = 64, h = 64;
    const float sigma = 0.03f;
    ChromaScene s = scene(w, h, sigma);
    // Both luma arguments get the same noisy content, but in separate planes.
    auto y = toPlane(s.luma), g = toPlane(s.luma), cb = toPlane(s.cb), cr = toPlane(s.cr);
    CDTDWT2dDnCbCr d;
    // The four-plane form needs the luma transform, which init builds only when its last argument
    // is true.
    ASSERT_EQ(d.init(w, h, 4, true), 0);
    ASSERT_EQ(d.denoiseC(*y, *g, *cb, *cr, 2 * sigma, 2 * sigma, 0.13f, 0.02f, 0.13f), 0);
    // 5 dB corresponds to an RMS error smaller by a factor of about 1.8.
    EXPECT_GT(psnr(fromPlane(*cb), s.cleanCb, 1.0), psnr(s.cb, s.cleanCb, 1.0) + 5.0);
    EXPECT_GT(psnr(fromPlane(*cr), s.cleanCr, 1.0), psnr(s.cr, s.cleanCr, 1.0) + 5.0);
}

TEST(CDTDWT2dDenoise, InitKeepsOrRebuildsAndRefuses)
{
    CDTDWT2dDenoise d;
    auto p = toPlane(flat(40, 40, 0.5f));
    EXPECT_EQ(d.denoise(*p, 0.1f, 0.2f), 4);
    ASSERT_EQ(d.init(40, 40, 2), 0);
    CDTDWT2d* t = d.planeTransform.get();
    ASSERT_EQ(d.init(40, 40, 2), 0);
    EXPECT_EQ(d.planeTransform.get(), t);
    // A changed level count has to rebuild the transform even though the plane size is the same.
    ASSERT_EQ(d.init(40, 40, 3), 0);
    EXPECT_EQ(d.planeTransform->levels, 3);
    EXPECT_EQ(d.init(40, 40, 7), 5) << "a plane too small for seven levels";
    // Eight levels are refused at any size, and as a code: the CDTDWT2d constructor itself throws
    // for that count.
    EXPECT_EQ(d.init(160, 136, 8), 5);
    EXPECT_EQ(d.levels, 3); // a refused init keeps the transform

    // One column too wide for the 40 x 40 transform; both entry points must refuse it and leave
    // its samples alone.
    auto wide = toPlane(flat(41, 40, 0.5f));
    EXPECT_EQ(d.Smooth(*wide, 0.1f), 4);
    EXPECT_EQ(d.denoise(*wide, 0.1f, 0.2f), 4);
    EXPECT_EQ(wide->at(0, 0), 0.5f);
}

// Zero thresholds reconstruct the plane; large ones leave only the lowpass,
// which no rule touches.
TEST(CDTDWT2dDenoise, ZeroThresholdsReconstructAndLowpassStays)
{
    // Both sides are multiples of 8, the padding unit for two levels, so no padding disturbs the
    // round trip.
    const int w = 48, h = 40;
    Image img = checker(w, h, 5, 0.2f, 0.8f);
    addNoise(img, 0.05f, 9);
    CDTDWT2dDenoise d;
    ASSERT_EQ(d.init(w, h, 2), 0);
    auto a = toPlane(img), b = toPlane(img);
    ASSERT_EQ(d.Smooth(*a, 0.0f), 0);
    ASSERT_EQ(d.denoise(*b, 0.0f, 0.0f), 0);
    EXPECT_EQ(compareImages(fromPlane(*a), img, 1e-5, 0, 1e-5, "dt_smooth0"), "");
    EXPECT_EQ(compareImages(fromPlane(*b), img, 1e-4, 0.001, 1e-3, "dt_denoise0"), "");

    // A flat plane has no detail, so its value sits in the lowpass alone and must survive even a
    // threshold of 10.
    auto c = toPlane(flat(w, h, 0.3f));
    ASSERT_EQ(d.denoise(*c, 10.0f, 5.0f), 0); // lo > hi: a hard threshold at 10
    EXPECT_EQ(compareImages(fromPlane(*c), flat(w, h, 0.3f), 1e-6, 0, 1e-6, "dt_lowpass"), "");

    // Seven levels, all the transform builds: no gain profile caps them here.
    const int w7 = 256, h7 = 256; // the padded size, where the round trip is exact
    Image big = checker(w7, h7, 9, 0.2f, 0.8f);
    addNoise(big, 0.05f, 10);
    CDTDWT2dDenoise seven;
    // CDTDWT2dDnCbCr refuses this level count with 5, whereas this class accepts it as long as the
    // plane is large enough.
    ASSERT_EQ(seven.init(w7, h7, 7), 0);
    EXPECT_EQ(seven.planeTransform->levels, 7);
    auto e = toPlane(big);
    ASSERT_EQ(seven.Smooth(*e, 0.0f), 0);
    EXPECT_EQ(compareImages(fromPlane(*e), big, 1e-5, 0, 1e-5, "dt_smooth0_seven"), "");
}

TEST(CDTDWT2dDenoise, LowersNoiseAndKeepsTheEdge)
{
    const int w = 80, h = 64;
    const Image clean = stepEdge(w, h, 0.3f, 0.7f);
    Image noisy = clean;
    addNoise(noisy, 0.04f, 17);
    // Pass 0 runs Smooth with its single threshold and pass 1 runs denoise with a pair. Both are
    // held to the same limits, and the rule number is printed on failure.
    for (int rule = 0; rule < 2; ++rule) {
        CDTDWT2dDenoise d;
        ASSERT_EQ(d.init(w, h, 3), 0);
        // A fresh plane for each pass, because the call overwrites it and the second rule must not
        // start from smoothed data.
        auto p = toPlane(noisy);
        ASSERT_EQ(rule ? d.denoise(*p, 0.08f, 0.2f) : d.Smooth(*p, 0.12f), 0);
        const Image out = fromPlane(*p);
        EXPECT_LT(stddev(out, 6, 6, w / 2 - 6, h - 6), 0.5 * stddev(noisy, 6, 6, w / 2 - 6, h - 6)) << rule;
        // The window touches the step closely, columns 38 to 39 of 80, and the tolerance of 0.04
        // is a tenth of the step from 0.3 to 0.7.
        EXPECT_NEAR(mean(out, w / 2 - 2, 6, w / 2 - 1, h - 6), 0.3, 0.04) << rule;
        EXPECT_NEAR(mean(out, w / 2 + 1, 6, w / 2 + 2, h - 6), 0.7, 0.04) << rule;
        EXPECT_GT(psnr(out, clean, 1.0), psnr(noisy, clean, 1.0) + 4.0) << rule;
    }
}

TEST(CDTDWT2dDnCR, RefusesAndPassesCoefficientsAtRatioOne)
{
    const int w = 48, h = 32; // no padding, so the reconstruction is exact

    Image img = checker(w, h, 6, 0.2f, 0.7f);
    addNoise(img, 0.02f, 12);
    CDTDWT2dDnCR d;
    // The guide is a plane of its own although it has the same content, since denoise writes its
    // result into p.
    auto p = toPlane(img), g = toPlane(img), wide = toPlane(flat(w + 1, h, 0.0f));
    EXPECT_EQ(d.denoise(*p, *g, 0, 0, 0.13f), 4);
    EXPECT_EQ(d.init(w, h, 7), 5);
    ASSERT_EQ(d.init(w, h, 3), 0);
    CDTDWT2d* kept = d.planeTransform.get();
    ASSERT_EQ(d.init(w, h, 3), 0);
    EXPECT_EQ(d.planeTransform.get(), kept);
    // Either plane may be the one of the wrong size. p has to come through these refusals
    // unchanged, because the identity check below still compares it with img.
    EXPECT_EQ(d.denoise(*wide, *g, 0, 0, 0.13f), 4);
    EXPECT_EQ(d.denoise(*p, *wide, 0, 0, 0.13f), 4);
    // The plane as its own guide without thresholds: every ratio is 1.
    ASSERT_EQ(d.denoise(*p, *g, 0.0f, 0.0f, 0.13f), 0);
    EXPECT_EQ(compareImages(fromPlane(*p), img, 1e-5, 0, 1e-5, "dncr_identity"), "");
}

TEST(CDTDWT2dDnCR, CleanGuideKeepsItsEdgeAndDropsNoise)
{
    const int w = 64, h = 48;
    const Image clean = stepEdge(w, h, 0.3f, 0.7f);
    Image noisy = clean;
    addNoise(noisy, 0.04f, 13);
    CDTDWT2dDnCR d;
    ASSERT_EQ(d.init(w, h, 3), 0);
    // The guide has the edge but no noise, so detail found only in p has no counterpart in it.
    auto p = toPlane(noisy), g = toPlane(clean);
    ASSERT_EQ(d.denoise(*p, *g, 0.01f, 0.3f, 0.13f), 0);
    const Image out = fromPlane(*p);
    EXPECT_LT(stddev(out, 6, 6, w / 2 - 6, h - 6), 0.5 * stddev(noisy, 6, 6, w / 2 - 6, h - 6));
    EXPECT_GT(psnr(out, clean, 1.0), psnr(noisy, clean, 1.0) + 4.0);
}

TEST(CDTDWT2dDnYCbCr, FloorsCapsAndTheToggle)
{
    const int w = 64, h = 64;
    Image y = flat(w, h, 0.5f), cb = flat(w, h, 0.1f), cr = flat(w, h, -0.1f);
    addNoise(y, 0.03f, 1);
    addNoise(cb, 0.03f, 2);
    addNoise(cr, 0.03f, 3);
    CDTDWT2dDnYCbCr d;
    auto py = toPlane(y), pcb = toPlane(cb), pcr = toPlane(cr), wide = toPlane(flat(w + 1, h, 0.0f));
    EXPECT_EQ(d.denoise(*py, *pcb, *pcr, 0, 1, 0.13f, 1, 1, 1, 0.13f), 4);
    ASSERT_EQ(d.init(w, h, 4), 0);
    // Only the last plane has the wrong size, so this shows that the sizes are checked before the
    // earlier planes are written.
    EXPECT_EQ(d.denoise(*py, *pcb, *wide, 0, 1, 0.13f, 1, 1, 1, 0.13f), 4);
    EXPECT_EQ(pcb->at(5, 5), cb.at(5, 5));
    // Huge thresholds: luma detail falls to its floor of a tenth, chroma to a
    // hundredth, never to nothing.
    ASSERT_EQ(d.denoise(*py, *pcb, *pcr, 0, 100, 0.13f, 100, 100, 100, 0.13f), 0);
    // Each ratio is the noise left over the noise put in. The limits bracket the floors, 0.08 to
    // 0.2 around a tenth and 0.005 to 0.1 around a hundredth, with more room above than below.
    const double ly = stddev(fromPlane(*py), 0, 0, w, h) / stddev(y, 0, 0, w, h);
    const double lc = stddev(fromPlane(*pcb), 0, 0, w, h) / stddev(cb, 0, 0, w, h);
    EXPECT_GT(ly, 0.08);
    EXPECT_LT(ly, 0.2);
    EXPECT_GT(lc, 0.005);
    EXPECT_LT(lc, 0.1);

    // The toggle works on the chroma planes only.
    auto run = [&](int toggle, Image out[3]) {
        // Every run starts from the same noisy images, so the toggle is the only difference
        // between two results.
        auto a = toPlane(y), b = toPlane(cb), c = toPlane(cr);
        // A failing ASSERT leaves only the lambda, not the test, so the comparisons below would
        // then run on images that were not filled.
        ASSERT_EQ(d.denoise(*a, *b, *c, toggle, 0.02f, 0.13f, 0.02f, 0.02f, 0.02f, 0.13f), 0);
        out[0] = fromPlane(*a);
        out[1] = fromPlane(*b);
        out[2] = fromPlane(*c);
    };
    Image plain[3], toggled[3];
    run(0, plain);
    run(2, toggled);
    // With all tolerances at zero the luma of the two runs has to be identical, while both chroma
    // planes must differ measurably.
    EXPECT_EQ(compareImages(toggled[0], plain[0], 0, 0, 0, "ycc_luma"), "");
    EXPECT_GT(rmse(toggled[1], plain[1], 0), 1e-4);
    EXPECT_GT(rmse(toggled[2], plain[2], 0), 1e-4);
}

} // namespace
