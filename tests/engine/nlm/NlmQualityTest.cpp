// Both denoisers on crops of the photographs with Gaussian noise of a known
// sigma, set up as the single-scale drivers use them and given the true
// sigma. The floors lie a margin below the first measurement.
#include "nlmPhotos.h"

#include <gtest/gtest.h>

using namespace qxtest;

namespace {

struct QualityCase {
    const char* photo;
    float sigma8;
    double lumaGain, colourGain; // dB, at least
};

class NlmQuality : public testing::TestWithParam<QualityCase> {};

TEST_P(NlmQuality, RaisesThePsnrOfNoisyPhotographs)
{
    const QualityCase& c = GetParam();
    const NoisyPhoto p = noisyPhoto(c.photo, c.sigma8, 224, 176);
    ASSERT_FALSE(p.clean[0].data.empty()) << "photograph missing";

    CNLImDenoise one(4, 2, 10, 32);
    setSingleScale(one);
    const Image clean = lumaOf(p.clean), in = lumaOf(p.noisy);
    const Image out = denoisePlane(one, in, p.sigma);
    ASSERT_FALSE(out.data.empty());
    EXPECT_GT(psnr(out, clean, 1.0) - psnr(in, clean, 1.0), c.lumaGain);

    CNLImDnCn many(12, 1, 10, 32);
    setSingleScale(many);
    const auto colour = denoiseColour(many, p.noisy, p.sigma);
    ASSERT_FALSE(colour[0].data.empty());
    EXPECT_GT(psnr3(colour, p.clean) - psnr3(p.noisy, p.clean), c.colourGain);
}

INSTANTIATE_TEST_SUITE_P(Photographs, NlmQuality,
                         testing::Values(QualityCase{"chelsea.png", 10.0f, 2.7, 4.5},
                                         QualityCase{"chelsea.png", 25.0f, 5.5, 8.0},
                                         QualityCase{"coffee.png", 10.0f, 3.3, 5.2},
                                         QualityCase{"coffee.png", 25.0f, 6.5, 9.0}));

} // namespace
