// The noise reduction on real photographs with added noise of a known sigma,
// driven by the profile the engine estimates itself.
#include "denoiseTrial.h"

#include <gtest/gtest.h>

namespace {

TEST(DenoiseQuality, ClearGainOnPhotographs)
{
    struct Case {
        const char* photo;
        float sigma;
        bool bits16;
        double minGain; // dB
    } cases[] = {
        {"chelsea.png", 25.0f, false, 8.0},
        {"coffee.png", 25.0f, false, 7.0},
        {"chelsea.png", 10.0f, false, 4.0},
        {"coffee.png", 10.0f, true, 3.0},
    };
    for (const auto& c : cases) {
        qxtest::DenoiseTrialOptions o;
        o.sigma = c.sigma;
        o.bits16 = c.bits16;
        const qxtest::DenoiseTrialResult r = qxtest::runDenoiseTrial(c.photo, o);
        ASSERT_GT(r.megapixels, 0.0) << c.photo;
        EXPECT_EQ(r.estimateResult, 1) << c.photo;
        ASSERT_EQ(r.denoiseResult, 1) << c.photo;
        EXPECT_GT(r.psnrDenoised - r.psnrNoisy, c.minGain)
            << c.photo << " sigma " << c.sigma << ": " << r.psnrNoisy << " -> " << r.psnrDenoised << " dB";
    }
}

} // namespace
