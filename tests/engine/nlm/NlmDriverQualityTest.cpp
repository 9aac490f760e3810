// The ready-made denoisers on crops of the photographs with Gaussian noise of
// a known sigma, each estimating the noise itself. The floors lie a margin
// below the first measurement.
#include "nlmPhotos.h"

#include <gtest/gtest.h>

using namespace qxtest;

namespace {

struct DriverCase {
    const char* photo;
    float sigma8;
    double poly1, poly2, host8, host16; // dB, at least
};

class NlmDriverQuality : public testing::TestWithParam<DriverCase> {};

NoisyPhoto photoOf(const DriverCase& c) { return noisyPhoto(c.photo, c.sigma8, 224, 176); }

TEST_P(NlmDriverQuality, ColourPolyphaseDriver)
{
    const DriverCase& c = GetParam();
    const NoisyPhoto p = photoOf(c);
    ASSERT_FALSE(p.clean[0].data.empty()) << "photograph missing";
    const double before = psnr3(p.noisy, p.clean);
    for (int factor : {1, 2}) {
        CNLPolyDnC3 d;
        ASSERT_EQ(d.setup(factor, 32, false), 0);
        const auto out = polyDenoiseColour(d, p.noisy);
        ASSERT_FALSE(out[0].data.empty());
        EXPECT_GT(psnr3(out, p.clean) - before, factor == 1 ? c.poly1 : c.poly2) << "factor " << factor;
    }
}

TEST_P(NlmDriverQuality, HostImages)
{
    const DriverCase& c = GetParam();
    const NoisyPhoto p = photoOf(c);
    ASSERT_FALSE(p.clean[0].data.empty()) << "photograph missing";
    const double before = psnr3(p.noisy, p.clean);
    DenoiseHandle* slot = nullptr;
    for (bool sixteen : {false, true}) {
        const auto out = hostDenoise(p.noisy, sixteen, &slot);
        ASSERT_FALSE(out[0].data.empty());
        EXPECT_GT(psnr3(out, p.clean) - before, sixteen ? c.host16 : c.host8) << (sixteen ? "16" : "8") << "-bit";
    }
    EXPECT_EQ(dnHandleFree(slot), 1);
}

INSTANTIATE_TEST_SUITE_P(Photographs, NlmDriverQuality,
                         testing::Values(DriverCase{"chelsea.png", 10.0f, 3.0, 2.4, 5.0, 5.0},
                                         DriverCase{"chelsea.png", 25.0f, 4.0, 3.6, 6.6, 6.6},
                                         DriverCase{"coffee.png", 10.0f, 2.8, 2.4, 4.9, 4.9},
                                         DriverCase{"coffee.png", 25.0f, 3.9, 3.4, 6.8, 6.8}));

struct PyramidCase {
    const char* photo;
    float sigma8;
    double floor; // dB
};

class PyramidQuality : public testing::TestWithParam<PyramidCase> {};

TEST_P(PyramidQuality, GainNearTheTunedNoise)
{
    const PyramidCase& c = GetParam();
    const NoisyPhoto p = noisyPhoto(c.photo, c.sigma8, 224, 176);
    ASSERT_FALSE(p.clean[0].data.empty()) << "photograph missing";
    CNLPyrDenoise d;
    const auto out = pyramidDenoise(d, p.noisy);
    ASSERT_FALSE(out[0].data.empty());
    EXPECT_GT(psnr3(out, p.clean) - psnr3(p.noisy, p.clean), c.floor);
}

// The per-level denoisers keep their default tuning: the group noise level
// is capped at 0.005 on every level, while white noise leaves about 0.94,
// 0.23 and 0.1 of its sigma in the bands of levels 0, 1 and 2. On levels 1
// and 2 the cap then follows the texture the best match misses rather than
// the noise, and texture well above the noise is shrunk: the clean crops
// come out at about 46 and 48 dB. At sigma 1.5 level 0 alone gains 1.2 dB on
// both crops; levels 1 and 2 give back more than that on coffee's texture.
INSTANTIATE_TEST_SUITE_P(Photographs, PyramidQuality,
                         testing::Values(PyramidCase{"chelsea.png", 1.5f, 0.2}, PyramidCase{"coffee.png", 1.5f, -0.5},
                                         PyramidCase{"chelsea.png", 2.5f, 1.0},
                                         PyramidCase{"coffee.png", 2.5f, 1.0}));

} // namespace
