// The ready-made denoisers built on the block denoisers give the same bits at
// any thread count and on every run: each case runs on a noisy crop of a
// photograph, large enough for several block rows per slot and for the
// host-image interface to run its engine.
#include "nlmPhotos.h"
#include "threadRuns.h"

#include <gtest/gtest.h>

using namespace qxtest;

namespace {

std::vector<float> samples(const std::array<Image, 3>& planes)
{
    std::vector<float> v;
    for (const Image& p : planes)
        v.insert(v.end(), p.data.begin(), p.data.end());
    return v;
}

std::vector<float> polyPlane(const NoisyPhoto& p, int factor)
{
    CNLPolyDenoise d;
    d.setup(factor, 32, false);
    auto plane = toPlane(lumaOf(p.noisy));
    float noise[2] = {0.0f, 0.0f};
    return d.denoise(1.2f, 3.0f, 1.5f, plane.get(), noise) == 0 ? fromPlane(*plane).data : std::vector<float>();
}

std::vector<float> polyColour(const NoisyPhoto& p, int factor)
{
    CNLPolyDnC3 d;
    d.setup(factor, 32, false);
    return samples(polyDenoiseColour(d, p.noisy));
}

std::vector<float> pyramid(const NoisyPhoto& p, int)
{
    CNLPyrDenoise d;
    return samples(pyramidDenoise(d, p.noisy));
}

// With the chroma median and grain, so that the grain's seed is held to the
// rule too; the finishing filters, which are not built on the block
// denoisers, stay off.
std::vector<float> host(const NoisyPhoto& p, int bits)
{
    HostPhoto h(p.noisy, bits == 16);
    DenoiseHandle* slot = nullptr;
    const HostImageJob job{h.type,  h.src(), h.rowBytes, h.dst(),  h.rowBytes, h.width,
                           h.height, nullptr, nullptr,    nullptr, nullptr};
    const int r = h.profiled ? dnProcessHostImage(&job, h.profile, 1, &slot, 1.0f, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f,
                                                  0.5f, 0.4f, 0.125f)
                             : 0;
    dnHandleFree(slot);
    return r == 1 ? samples(h.result()) : std::vector<float>();
}

struct DriverCase {
    const char* name;
    std::vector<float> (*run)(const NoisyPhoto&, int);
    int arg; // factor or bits
};

class NlmDriverThreads : public testing::TestWithParam<DriverCase> {};

TEST_P(NlmDriverThreads, SameBitsAtAnyThreadCount)
{
    const DriverCase& c = GetParam();
    const NoisyPhoto p = noisyPhoto("chelsea.png", 10.0f, 128, 128);
    ASSERT_FALSE(p.clean[0].data.empty()) << "photograph missing";
    EXPECT_TRUE(sameBitsAtAnyThreadCount([&] { return c.run(p, c.arg); })) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Drivers, NlmDriverThreads,
                         testing::Values(DriverCase{"CNLPolyDenoise, factor 1", polyPlane, 1},
                                         DriverCase{"CNLPolyDenoise, factor 2", polyPlane, 2},
                                         DriverCase{"CNLPolyDnC3, factor 1", polyColour, 1},
                                         DriverCase{"CNLPolyDnC3, factor 2", polyColour, 2},
                                         DriverCase{"CNLPyrDenoise", pyramid, 0},
                                         DriverCase{"dnProcessHostImage, 8 bits", host, 8},
                                         DriverCase{"dnProcessHostImage, 16 bits", host, 16}));

} // namespace
