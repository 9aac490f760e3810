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

// The host-image interface, without the chroma median, on the 8-bit crops at
// sigma 10: the result keeps the level of the input (no channel drifts up by
// rounding), and the first and last rows and columns come out about as clean
// as the interior, in the colour differences as in all.
TEST(NlmDriverQuality, HostImageKeepsItsLevelAndItsBorders)
{
    for (const char* photo : {"chelsea.png", "coffee.png"}) {
        const NoisyPhoto p = noisyPhoto(photo, 10.0f, 224, 176);
        ASSERT_FALSE(p.clean[0].data.empty()) << "photograph missing";
        HostPhoto noisy(p.noisy, false), clean(p.clean, false);
        ASSERT_TRUE(noisy.profiled);
        DenoiseHandle* slot = nullptr;
        const HostImageJob job{noisy.type,  noisy.src(), noisy.rowBytes, noisy.dst(), noisy.rowBytes,
                               noisy.width, noisy.height, nullptr,       nullptr,     nullptr,
                               nullptr};
        ASSERT_EQ(dnProcessHostImage(&job, noisy.profile, 0, &slot, 1.0f, 0.0f, 0.5f, 0.0f, 0.5f, 0.3f, 0.5f, 0.5f,
                                     0.0f, 0.125f),
                  1);
        EXPECT_EQ(dnHandleFree(slot), 1);
        const int w = noisy.width, h = noisy.height;
        auto at = [&](const std::vector<uint8_t>& img, int x, int y, int c) {
            return double(img[size_t(3 * (y * w + x) + c)]);
        };

        for (int c = 0; c < 3; ++c) {
            double out = 0.0, in = 0.0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    out += at(noisy.dst8, x, y, c) - at(clean.src8, x, y, c);
                    in += at(noisy.src8, x, y, c) - at(clean.src8, x, y, c);
                }
            EXPECT_NEAR(out / (w * h), in / (w * h), 0.15) << photo << " channel " << c;
        }

        // Squared error of R - G and B - G against the clean image's.
        auto chroma = [&](int x0, int y0, int x1, int y1) {
            double sum = 0.0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    for (int c : {0, 2}) {
                        const double d = (at(noisy.dst8, x, y, c) - at(noisy.dst8, x, y, 1)) -
                                         (at(clean.src8, x, y, c) - at(clean.src8, x, y, 1));
                        sum += d * d;
                    }
            return sum / (2.0 * (x1 - x0) * (y1 - y0));
        };
        const double interior = chroma(8, 8, w - 8, h - 8);
        const struct {
            const char* name;
            int x0, y0, x1, y1;
        } borders[] = {{"column 0", 0, 0, 1, h}, {"row 0", 0, 0, w, 1}, {"last column", w - 1, 0, w, h},
                       {"last row", 0, h - 1, w, h}};
        for (const auto& b : borders)
            EXPECT_LT(chroma(b.x0, b.y0, b.x1, b.y1), 2.5 * interior) << photo << " " << b.name;
    }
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
