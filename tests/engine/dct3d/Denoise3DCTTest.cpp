/*
 * Tests the pyramid denoiser from its threshold tables up to the noise removed from a photograph.
 * setParam interpolates the tables, addChannel registers a plane and leaves a residual in it, and
 * proc works through the stages and puts the image back; calling proc without a channel or without
 * parameters throws. Progress goes through a ProgressRec, whose callback can cancel by answering
 * 0, which makes proc return -1. The planes are denoised in place and belong to the tests, so they
 * have to outlive the denoiser's work on them.
 */
#include "core/errors.h"
#include "dct3d/Denoise3DCT.h"
#include "dct3d/thresholdPresets.h"

#include "fixtures.h"
#include "engineErrors.h"
#include "planes.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

const float kSigmas[4] = {0.1f, 0.1f, 0.1f, 0.1f};
const float kGains[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// Tables are stored set by set, four bands of 64 values each: set 2, band 1 starts at (2 * 4 + 1)
// * 64 = 576.
const float* presetTable(int set, int band) { return thresholdPresets() + (set * 4 + band) * 64; }

// Returns a copy, because bandTable belongs to the local denoiser and is gone after the return.
std::vector<float> tablesAt(float t, int band)
{
    Denoise3DCT d;
    d.setParam(true, kSigmas, kGains, t, 0.0f, 0.0f, 0.0f);
    return std::vector<float>(d.bandTable[band], d.bandTable[band] + 64);
}

TEST(Denoise3DCTTables, KnotsGiveThePresetSetsExactly)
{
    // The sets sit at 0, 0.5, 1, 1.5 and 2. Values outside that range take the nearest end set, as
    // -1 and 7 show. Equality is exact, so at a knot the neighbouring set may not leak in.
    const struct {
        float t;
        int set;
    } knots[] = {{-1.0f, 0}, {0.0f, 0}, {0.5f, 1}, {1.0f, 2}, {1.5f, 3}, {2.0f, 4}, {7.0f, 4}};
    for (const auto& k : knots)
        for (int band = 0; band < 4; ++band) {
            const auto got = tablesAt(k.t, band);
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ(got[size_t(i)], presetTable(k.set, band)[i]) << "t " << k.t << " band " << band;
        }
}

TEST(Denoise3DCTTables, InterpolatesLinearlyBetweenKnots)
{
    const struct {
        float t;
        int lower;
        float wLower;
    } cases[] = {{0.3f, 0, 0.4f}, {1.2f, 2, 0.6f}};
    for (const auto& c : cases)
        for (int band = 0; band < 4; ++band) {
            const auto got = tablesAt(c.t, band);
            for (int i = 0; i < 64; ++i) {
                const float want = c.wLower * presetTable(c.lower, band)[i] +
                                   (1.0f - c.wLower) * presetTable(c.lower + 1, band)[i];
                ASSERT_NEAR(got[size_t(i)], want, 1e-6f * want) << "t " << c.t << " band " << band << " entry " << i;
            }
        }
}

TEST(Denoise3DCTTables, PresetsKeepTheListedEntriesAndFillTheRestSmoothly)
{
    // A few of the listed entries: row 0 (also column 0) and the diagonal.
    EXPECT_EQ(presetTable(0, 0)[0], 0.384095f);
    EXPECT_EQ(presetTable(0, 0)[7], 0.982796f);
    // Entry 8 * 7 is the first column of row 7, the mirror image of entry 7. Indices such as 3 * 9
    // are on the diagonal.
    EXPECT_EQ(presetTable(0, 0)[8 * 7], 0.982796f);
    EXPECT_EQ(presetTable(0, 0)[63], 0.997697f);
    EXPECT_EQ(presetTable(4, 0)[63], 3.9e-05f);
    EXPECT_EQ(presetTable(2, 1)[3 * 9], 0.199521f);
    EXPECT_EQ(presetTable(3, 3)[8 * 4], 0.074446f);
    for (int set = 0; set < 5; ++set)
        for (int band = 0; band < 4; ++band) {
            const float* t = presetTable(set, band);
            // The range is taken from the first row and the diagonal, where the listed entries
            // are.
            float lo = t[0], hi = t[0];
            for (int k = 0; k < 8; ++k) {
                lo = std::min({lo, t[k], t[9 * k]});
                hi = std::max({hi, t[k], t[9 * k]});
            }
            for (int u = 0; u < 8; ++u)
                for (int v = 0; v < 8; ++v) {
                    const float e = t[8 * u + v];
                    ASSERT_EQ(e, t[8 * v + u]) << "symmetric, set " << set << " band " << band;
                    ASSERT_GT(e, 0.0f);
                    // Filled entries stay within the range the listed ones span.
                    ASSERT_GE(e, lo * 0.999f);
                    ASSERT_LE(e, hi * 1.001f);
                }
            // Neighbours off the axes differ by no more than the largest step
            // between neighbouring listed entries (no kinks or spikes).
            float listedStep = 0.0f;
            for (int k = 1; k < 8; ++k)
                listedStep = std::max({listedStep, std::fabs(t[k] - t[k - 1]), std::fabs(t[9 * k] - t[9 * (k - 1)])});
            for (int u = 1; u < 8; ++u)
                for (int v = u + 1; v < 8; ++v) {
                    ASSERT_LE(std::fabs(t[8 * u + v] - t[8 * u + v - 1]), listedStep * 1.001f);
                    ASSERT_LE(std::fabs(t[8 * u + v] - t[8 * (u - 1) + v]), listedStep * 1.001f);
                }
        }
}

TEST(Denoise3DCT, SetParamDerivesSmoothingCells)
{
    Denoise3DCT fresh;
    EXPECT_EQ(fresh.lumaSmoothCell, 4.0f);
    EXPECT_EQ(fresh.chromaSmoothCell, 4.0f);
    for (float v : std::vector<float>(fresh.bandTable[0], fresh.bandTable[0] + 64))
        ASSERT_EQ(v, 0.0f) << "thresholds start zeroed";

    // The cases fit a straight line with a cap: luma 4 + 100 q up to 10, chroma 8 + 200 r up to
    // 24. So q = 0.03 gives 7 and r = 0.02 gives 12, while q = 0.5 stays at 10.
    const struct {
        float q, r, lumaCell, chromaCell;
    } cases[] = {{0.0f, 0.0f, 4.0f, 8.0f}, {0.06f, 0.08f, 10.0f, 24.0f}, {0.5f, 0.1f, 10.0f, 24.0f},
                 {0.03f, 0.02f, 7.0f, 12.0f}};
    for (const auto& c : cases) {
        Denoise3DCT d;
        d.setParam(false, kSigmas, kGains, 0.3f, 0.0f, c.q, c.r);
        EXPECT_FLOAT_EQ(d.lumaSmoothCell, c.lumaCell) << c.q;
        EXPECT_FLOAT_EQ(d.chromaSmoothCell, c.chromaCell) << c.r;
        EXPECT_EQ(d.refStep[3], 3);
    }
}

// Zero and full scale are about eight standard deviations away from the mean, so the conversion to
// short does not overflow in practice.
std::unique_ptr<GIMG<short>> noisyPlane(int w, int h, unsigned seed)
{
    auto p = std::make_unique<GIMG<short>>(w, h);
    std::mt19937 rng(seed);
    std::normal_distribution<float> n(16000.0f, 2000.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p->at(x, y) = static_cast<short>(std::lround(n(rng)));
    return p;
}

TEST(Denoise3DCT, ChannelRules)
{
    Denoise3DCT d;
    GIMG<short> thin(255, 4000);
    // A plane with a side of 255 is turned down by a return value and not counted, while a fifth
    // channel is treated as misuse and throws.
    EXPECT_EQ(d.addChannel(&thin), 4);
    EXPECT_EQ(d.channelCount, 0);
    EXPECT_EQ(qxtest::thrownCode([&] { d.proc(); }), qxerr::DenoiserMisuse) << "proc with no channel";

    std::vector<std::unique_ptr<GIMG<short>>> planes;
    for (int c = 0; c < 4; ++c) {
        planes.push_back(noisyPlane(256, 256, unsigned(c)));
        EXPECT_EQ(d.addChannel(planes.back().get()), 0);
    }
    EXPECT_EQ(d.channelCount, 4);
    GIMG<short> fifth(256, 256);
    ASSERT_EQ(qxtest::thrownCode([&] { d.addChannel(&fifth); }), qxerr::DenoiserMisuse) << "a fifth channel must throw";
    // Four channels are registered by now, so the missing setParam is the reason left for the
    // exception.
    ASSERT_EQ(qxtest::thrownCode([&] { d.proc(); }), qxerr::DenoiserMisuse) << "proc before setParam must throw";
}

TEST(Denoise3DCT, FinestBandRefusesAPyramidWithTwoLevels)
{
    auto plane = noisyPlane(256, 256, 9);
    Denoise3DCT d;
    d.setParam(true, kSigmas, kGains, 0.3f, 0.0f, 0.0f, 0.0f);
    ASSERT_EQ(d.addChannel(plane.get()), 0);
    // Collapsing one level beforehand takes the pyramid from 3 levels to 2, a state in which the
    // finest band must refuse to run and leave the level count as it is.
    d.pyramid[0]->collapse();
    ASSERT_EQ(d.pyramid[0]->levels, 2);
    ASSERT_EQ(qxtest::thrownCode([&] { d.dnLayer0G(); }), qxerr::TileSetupRefused);
    EXPECT_EQ(d.pyramid[0]->levels, 2);
}

// Logs each progress call together with the stage share in force at that moment. rec.user points
// back at the object, so a Recorder must stay where it was constructed while a run uses it.
struct Recorder {
    ProgressRec rec{};
    std::vector<int> shares;
    std::vector<int> currents;
    int cancelAt = -1; // call index that answers 0
    static int callback(int current, int total, void* user)
    {
        auto* r = static_cast<Recorder*>(user);
        r->shares.push_back(r->rec.stageShare);
        r->currents.push_back(current);
        // The call was just appended, so size - 1 is its index. The default of -1 matches no call
        // and lets the run finish.
        return int(r->currents.size()) - 1 == r->cancelAt ? 0 : 1;
    }
    Recorder(int share, int total)
    {
        rec.stageShare = share;
        rec.total = total;
        rec.callback = &Recorder::callback;
        rec.user = this;
    }
};

struct SmallRun {
    // Declared before d and therefore destroyed after it, since d works on these planes.
    std::vector<std::unique_ptr<GIMG<short>>> planes;
    Denoise3DCT d;
    explicit SmallRun(int channels)
    {
        const float sig[4] = {0.15f, 0.15f, 0.15f, 0.15f};
        d.setParam(true, sig, kGains, 0.3f, 0.0f, 0.0f, 0.0f);
        for (int c = 0; c < channels; ++c) {
            planes.push_back(noisyPlane(256, 256, 20 + unsigned(c)));
            d.addChannel(planes.back().get());
        }
    }
    // Runs with progress reported to r.
    int proc(Recorder& r)
    {
        // Set before each run, as the record belongs to the caller and lives outside the denoiser.
        d.progress = &r.rec;
        return d.proc();
    }
};

TEST(Denoise3DCT, StagesShareTheBudget)
{
    SmallRun run(3);
    Recorder r(97000, 1000000);
    EXPECT_EQ(run.proc(r), 0);
    // The first kick reports the whole share; each stage then reports its own.
    std::vector<int> distinct;
    // Merges only neighbouring repeats, so 9948 can appear twice, once for the second stage and
    // once for the last.
    for (int s : r.shares)
        if (distinct.empty() || distinct.back() != s)
            distinct.push_back(s);
    // The shares are 1, 4, 12, 18 and 4 parts of 39. The part is a whole number, 97000 / 39 =
    // 2487, so the stages add up to 96993.
    EXPECT_EQ(distinct, (std::vector<int>{97000, 2487, 9948, 29844, 44766, 9948}));
    EXPECT_EQ(r.currents.front(), 1);
    for (size_t i = 1; i < r.currents.size(); ++i)
        ASSERT_GE(r.currents[i], r.currents[i - 1]);
    // 256 x 256: one tile in every band but band 0 (2 x 2). One-tile stages
    // count a whole step (band 1 a pair step of twice its share); band 0 counts
    // 2 x 1.88 / 4 of its share plus 0.1; the chroma stage 0.94.
    EXPECT_EQ(r.currents.back(), 1 + 2487 + 9948 + 59688 + 2 * 21040 + 4476 + 9351);
}

TEST(Denoise3DCT, SmallShareMovesOnlyTheFirstKickAndTotalCaps)
{
    SmallRun run(1);
    // With 38 units for 39 parts the part is 0, so the stages add nothing and the count stays at
    // the 1 of the first kick.
    Recorder r(38, 1000);
    EXPECT_EQ(run.proc(r), 0);
    EXPECT_EQ(r.currents.back(), 1);

    SmallRun capped(1);
    Recorder c(97000, 500);
    EXPECT_EQ(capped.proc(c), 0);
    EXPECT_EQ(c.currents.back(), 500);
}

TEST(Denoise3DCT, CancelAtTheFirstReportLeavesTheResiduals)
{
    SmallRun run(3);
    auto expected = std::make_unique<GIMG<short>>(256, 256);
    // Copied after the constructor, when addChannel has already replaced the image by its
    // residual. This is the state a cancelled run must leave.
    primCopy16(run.planes[0]->roi, run.planes[0]->step, expected->roi, expected->step, expected->roiSize());
    Recorder r(97000, 100000);
    r.cancelAt = 0;
    EXPECT_EQ(run.proc(r), -1);
    EXPECT_EQ(r.currents.size(), 1u);
    // Three levels mean that no band has been collapsed back into the plane.
    EXPECT_EQ(run.d.pyramid[0]->levels, 3);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            ASSERT_EQ(run.planes[0]->at(x, y), expected->at(x, y));
}

TEST(Denoise3DCT, CancelInsideAStageReturnsMinusOne)
{
    SmallRun run(3);
    Recorder r(97000, 1000000);
    // Index 0 is the first kick and index 1 the first stage. The count of 3 below shows that the
    // callback is not asked again after it has cancelled.
    r.cancelAt = 2; // inside the second stage
    EXPECT_EQ(run.proc(r), -1);
    EXPECT_EQ(r.currents.size(), 3u);
}

TEST(Denoise3DCT, AllocationFailuresInsideTilesReachTheCaller)
{
    // Failures at different depths of the run, some inside the parallel tile
    // loops: each arrives as the engine's code on the calling thread.
    for (int after : {3, 10, 30, 60, 100, 150}) {
        SmallRun run(3);
        // Armed after SmallRun is built, so the failure hits proc and not the setup, and disarmed
        // before the checks so that it cannot reach later tests.
        primSetAllocFailure({after, after});
        const int code = qxtest::thrownCode([&] { run.d.proc(); });
        primSetAllocFailure({});
        // Several codes are accepted because the stage that meets the failing allocation depends
        // on the depth. A run that finishes without an error does not pass.
        EXPECT_TRUE(code == qxerr::Alloc || code == qxerr::GroupFilterBuffer || code == qxerr::ChromaWaveletInit ||
                    code == qxerr::ChromaWaveletProc) << "after " << after << ": " << code;
    }
}

TEST(Denoise3DCT, RunsWithoutAProgressRecordAndWithOneOrTwoChannels)
{
    for (int channels : {1, 2, 4}) {
        SmallRun run(channels);
        EXPECT_EQ(run.d.proc(), 0) << channels;
        // Every plane holds an image again, not a residual: its mean is the
        // input's (about 16000), not about 0. The outer 40 pixels are the
        // margin that callers pad and discard.
        for (int c = 0; c < channels; ++c) {
            double sum = 0.0;
            for (int y = 40; y < 216; ++y)
                for (int x = 40; x < 216; ++x)
                    sum += run.planes[size_t(c)]->at(x, y);
            // The mean of 176 * 176 independent samples with deviation 2000 strays by only about
            // 11, so 300 leaves room for the filter and still tells an image from a residual.
            EXPECT_NEAR(sum / (176.0 * 176.0), 16000.0, 300.0) << channels << " channels, channel " << c;
        }
    }
}

// Standard deviation over x0..x1-1, y0..y1-1.
double planeStd(const GIMG<short>& p, int x0, int y0, int x1, int y1)
{
    return qxtest::stddev(qxtest::fromPlane(p), x0, y0, x1, y1);
}

TEST(Denoise3DCTSmoothing, BilateralLimitsTheRangeAndSmoothsNoise)
{
    // The statistics keep clear of the outer 16 pixels, which the 400 x 400
    // tiles (trim 16) leave unwritten: callers pad their planes.
    auto plane = noisyPlane(300, 260, 31); // mean 16000, sigma 2000
    for (int y = 100; y < 140; ++y)
        for (int x = 100; x < 140; ++x)
            plane->at(x, y) = 30000;
    // Measured to the right of and below the bright square, so that its edges do not count as
    // noise.
    const double before = planeStd(*plane, 160, 160, 270, 230);
    Denoise3DCT d;
    EXPECT_EQ(d.smoothPlaneBilateral(plane.get(), 0.2f, 8.0f), 1);
    // 0.64 * 32768 is 20971.5, hence the limit of 20972. The lower bound shows that the square was
    // limited and not smoothed away.
    EXPECT_LE(plane->at(120, 120), 20972) << "limited to 0.64 of full scale";
    EXPECT_GT(plane->at(120, 120), 20000);
    EXPECT_LT(planeStd(*plane, 160, 160, 270, 230), 0.5 * before);
}

TEST(Denoise3DCTSmoothing, WaveletSmoothingCancelsWithThePlaneUnchanged)
{
    auto plane = noisyPlane(900, 300, 32);
    GIMG<short> before(900, 300);
    primCopy16(plane->roi, plane->step, before.roi, before.step, before.roiSize());
    Denoise3DCT d;
    Recorder r(10000, 100000);
    r.cancelAt = 0;
    d.progress = &r.rec;
    // This function reports cancellation as 0 and success as 1, unlike proc, which returns -1 and
    // 0.
    EXPECT_EQ(d.smoothPlaneWavelet(plane.get(), 0.05f, 0.1f), 0);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 900; ++x)
            ASSERT_EQ(plane->at(x, y), before.at(x, y));
    // The second call runs without a record, so it cannot be cancelled and has to smooth the same
    // plane.
    d.progress = nullptr;
    EXPECT_EQ(d.smoothPlaneWavelet(plane.get(), 0.05f, 0.1f), 1);
    EXPECT_LT(planeStd(*plane, 60, 60, 840, 240), planeStd(before, 60, 60, 840, 240));
}

// The photograph as luma and two colour differences, each scaled to the
// 0..32767 planes and centred in planes with 48 replicated pixels around.
struct PhotoPlanes {
    // More than the 40 pixels of margin that are discarded, so the cropped picture holds none of
    // the border effects.
    static constexpr int kPad = 48;
    int w = 0, h = 0;
    std::vector<qxtest::Image> clean; // Y, Cb, Cr in 0..32767
    explicit PhotoPlanes(const qxtest::Image& rgb) : w(rgb.width), h(rgb.height), clean(qxtest::toYcc32767(rgb)) {}
    std::unique_ptr<GIMG<short>> padded(const qxtest::Image& img) const
    {
        auto p = std::make_unique<GIMG<short>>(w + 2 * kPad, h + 2 * kPad);
        for (int y = 0; y < p->height; ++y)
            for (int x = 0; x < p->width; ++x) {
                // Clamping the coordinates repeats the edge pixels: plane columns 0 to 48 all read
                // image column 0.
                const int sx = std::clamp(x - kPad, 0, w - 1), sy = std::clamp(y - kPad, 0, h - 1);
                // lround returns a long, and std::clamp needs its limits in the same type, hence
                // the suffix.
                p->at(x, y) = static_cast<short>(std::clamp(std::lround(img.at(sx, sy)), -32767L, 32767L));
            }
        return p;
    }
    qxtest::Image crop(const GIMG<short>& p) const { return qxtest::fromPlane(p, kPad, kPad, w, h); }
};

struct Gains {
    double noisy[3], denoised[3];
};

// Adds noise to the three planes, denoises them in place with the given number of threads and
// returns the signal-to-noise ratio before and after.
Gains denoisePhoto(const PhotoPlanes& photo, const float sigma[3], int threads)
{
    Gains g{};
    std::vector<std::unique_ptr<GIMG<short>>> planes;
    std::vector<qxtest::Image> noisy;
    for (int c = 0; c < 3; ++c) {
        qxtest::Image n = photo.clean[size_t(c)];
        // The seed depends on the channel alone, so runs with different thread counts start from
        // identical noise and can be compared exactly.
        qxtest::addNoise(n, sigma[c] * 32767.0f, 100u + unsigned(c));
        g.noisy[c] = qxtest::psnr(n, photo.clean[size_t(c)], 32767.0);
        planes.push_back(photo.padded(n));
    }
    const float bands[4] = {2.5f * sigma[0], 2.5f * sigma[0], 2.5f * sigma[0], 2.5f * sigma[0]};
    // The band strengths follow luma, and the gains express chroma relative to it: 0.04 / 0.06 is
    // about 0.67. The small constant avoids a division by zero when luma has no noise.
    const float gains[4] = {1.0f, sigma[1] / (sigma[0] + 1e-6f), sigma[2] / (sigma[0] + 1e-6f), 1.0f};
    // The OpenMP thread count is a global setting, so it is put back for the tests that follow.
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    {
        Denoise3DCT d;
        d.setParam(true, bands, gains, 0.3f, 0.0f, 0.0f, 0.03f);
        for (auto& p : planes)
            d.addChannel(p.get());
        EXPECT_EQ(d.proc(), 0);
    }
    omp_set_num_threads(before);
    for (int c = 0; c < 3; ++c) {
        const qxtest::Image out = photo.crop(*planes[size_t(c)]);
        g.denoised[c] = qxtest::psnr(out, photo.clean[size_t(c)], 32767.0);
        // The thread count is part of the name, so the runs do not overwrite each other's
        // pictures.
        qxtest::savePng16(out, qxtest::outputPath("denoise3dct_chelsea_" + std::to_string(threads) + "t_c" +
                                                  std::to_string(c) + ".png"),
                          2.0f);
    }
    return g;
}

TEST(Denoise3DCTQuality, ClearGainOnANoisyPhotographWithOneAndFourThreads)
{
    const qxtest::Image rgb = qxtest::loadPhoto("chelsea.png");
    ASSERT_GT(rgb.width, 0);
    const PhotoPlanes photo(rgb);
    const float sigma[3] = {0.06f, 0.04f, 0.04f};
    const Gains one = denoisePhoto(photo, sigma, 1);
    const Gains four = denoisePhoto(photo, sigma, 4);
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        std::printf("channel %d: %.2f dB -> %.2f dB (1 thread), %.2f dB (4 threads)\n", c, one.noisy[c],
                    one.denoised[c], four.denoised[c]);
        const double wanted = c == 0 ? 6.0 : 8.0;
        EXPECT_GT(one.denoised[c], one.noisy[c] + wanted);
        EXPECT_GT(four.denoised[c], four.noisy[c] + wanted);
        // Exact equality of the ratios is intended: the tiles must combine to the same pixels
        // whatever order the threads finish in.
        EXPECT_EQ(one.denoised[c], four.denoised[c]) << "the result depends on the thread count";
    }
}

} // namespace
