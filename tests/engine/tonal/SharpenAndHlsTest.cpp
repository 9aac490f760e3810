/*
 * These tests run the sharpening and the hue, lightness and saturation adjustments on small
 * synthetic images and compare the pixels with formulas written out here. The sharpening is
 * checked against a direct double-precision blur. For the colour tests, pixels are chosen or read
 * in HLS, processed as RGB and converted back with the library's own conversion, so the tolerances
 * also cover that round trip. The operations work in place, which is why each run starts from a
 * fresh copy of its input. The last test compares one thread with five, bit for bit.
 */
#include "tonal/AdjustHLS.h"
#include "tonal/HLSEnhance.h"
#include "tonal/Unsharpen.h"

#include "prim/primColour.h"

#include "planes.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>

using namespace qxtest;

namespace {

// The 7-tap Gaussian blur of img with replicated edges, in double precision.
Image blur7(const Image& img, float sigma)
{
    // The weights are left unnormalised and their sum is gathered in the same loop. The 2D weight
    // is a product of two of them, hence the division by sum * sum at the end.
    double k[7], sum = 0;
    for (int i = 0; i < 7; ++i)
        sum += k[i] = std::exp(-double((i - 3) * (i - 3)) / (2.0 * sigma * sigma));
    // Clamping the coordinates replicates the edge: a read at x = -3 returns column 0.
    auto at = [&](int x, int y) {
        return double(img.at(std::clamp(x, 0, img.width - 1), std::clamp(y, 0, img.height - 1)));
    };
    Image out(img.width, img.height, 1);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            double s = 0;
            for (int j = 0; j < 7; ++j)
                for (int i = 0; i < 7; ++i)
                    s += k[j] * k[i] * at(x + i - 3, y + j - 3);
            out.at(x, y) = float(s / (sum * sum));
        }
    return out;
}

TEST(Unsharpen, BlendsThePlaneWithItsReplicatedEdgeBlur)
{
    Image img(23, 17, 1);
    // The blank image just gives the plane its size. The random samples are filled into the plane
    // and read back, so img holds exactly what the filter will be given.
    auto p = toPlane(img);
    fillUniform(*p, 1);
    img = fromPlane(*p);
    const Image blur = blur7(img, 1.2f);
    // Amount 0 must return the pure blur, and amount 2 doubles the difference from it: a sample of
    // 0.6 over a blur of 0.5 becomes 0.7. Amount 1 would return the input, a case left to the next
    // test.
    for (float amount : {0.0f, 2.0f}) {
        Unsharpen u;
        u.amount = amount;
        u.sigma = 1.2f;
        auto q = toPlane(img);
        ASSERT_EQ(u.proc(*q), 0);
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                ASSERT_NEAR(q->at(x, y), blur.at(x, y) + amount * (img.at(x, y) - blur.at(x, y)), 2e-6f)
                    << amount << " at " << x << "," << y;
    }
}

TEST(Unsharpen, FlatPlanesAndNeutralSettings)
{
    // A tolerance of 0 demands that the filter leaves the samples untouched. The first case does
    // run the blur, so it is allowed rounding error.
    struct Case {
        float amount, sigma;
        Image img;
        double tol;
    } cases[] = {
        {3.0f, 1.5f, flat(19, 8, 0.37f), 1e-6}, // replicated edges keep a constant constant
        {1.0005f, 2.0f, ramp(19, 8, 0, 1), 0},   // within 0.001 of 1
        {3.0f, 0.4f, ramp(19, 8, 0, 1), 0},      // too narrow a Gaussian
    };
    for (const Case& c : cases) {
        Unsharpen u;
        u.amount = c.amount;
        u.sigma = c.sigma;
        auto p = toPlane(c.img);
        ASSERT_EQ(u.proc(*p), 0);
        EXPECT_EQ(compareImages(fromPlane(*p), c.img, c.tol, 0, c.tol, "unsharpen_neutral"), "") << c.amount;
    }
}

// An interleaved RGB image of the given hue, lightness and saturation pixels.
std::unique_ptr<IMG3<float>> rgbFromHls(const std::vector<std::array<float, 3>>& hls)
{
    const int n = int(hls.size());
    auto img = std::make_unique<IMG3<float>>(n, 1);
    for (int x = 0; x < n; ++x)
        for (int c = 0; c < 3; ++c)
            img->roi[3 * x + c] = hls[x][c];
    // Source and destination are the same buffer, so the HLS triples written above are replaced by
    // RGB in place.
    primHlsToRgb32f(img->roi, img->step, img->roi, img->step, {n, 1});
    return img;
}

std::array<float, 3> hlsAt(const IMG3<float>& img, int x)
{
    std::array<float, 3> out;
    // The step of 12 is the byte length of a row of one pixel, three floats.
    primRgbToHls32f(img.roi + 3 * x, img.step, out.data(), 12, {1, 1});
    return out;
}

TEST(HLSEnhance, HueShiftWrapsOnce)
{
    // Hue is counted in turns, so 0.9 + 0.25 = 1.15 comes out as 0.15, and 0.1 - 0.25 = -0.15 as
    // 0.85.
    struct Case {
        float shift, hueIn, hueOut;
    } cases[] = {
        {0.25f, 0.9f, 0.15f}, {0.25f, 0.3f, 0.55f}, {-0.25f, 0.1f, 0.85f}, {-0.25f, 0.6f, 0.35f},
        {1.5f, 0.2f, 0.7f},   // 1.7 wraps once to 0.7
        {1.5f, 0.6f, 0.0f},   // 2.1 wraps to 1.1 and is clamped to the full turn
    };
    for (const Case& c : cases) {
        HLSEnhance e;
        // The default brightness lifts the lightness, as the next test shows, so it is set to 0 to
        // let the hue shift act alone.
        e.lightness.brightness = 0.0f;
        e.hueShift = c.shift;
        auto img = rgbFromHls({{c.hueIn, 0.5f, 0.8f}});
        ASSERT_EQ(e.proc(*img), 0);
        const auto hls = hlsAt(*img, 0);
        // A hue of 1 is the same colour as a hue of 0, and fmod folds the two together before the
        // comparison.
        EXPECT_NEAR(std::fmod(hls[0], 1.0f), c.hueOut, 1e-4f) << c.shift << " from " << c.hueIn;
        EXPECT_NEAR(hls[1], 0.5f, 1e-5f);
        EXPECT_NEAR(hls[2], 0.8f, 1e-4f);
    }
}

TEST(HLSEnhance, DefaultsLiftTheLightnessAlone)
{
    const std::vector<std::array<float, 3>> in = {{0.3f, 0.5f, 0.6f}, {0.7f, 0.25f, 0.4f}, {0.0f, 0.8f, 0.0f}};
    HLSEnhance e;
    auto img = rgbFromHls(in);
    ASSERT_EQ(e.proc(*img), 0);
    const float want[3] = {0.58337f, 0.34077f, 0.84027f}; // 1.001 (l / 1.001)^(3.5 / 4.5)
    for (int x = 0; x < 3; ++x) {
        const auto hls = hlsAt(*img, x);
        EXPECT_NEAR(hls[1], want[x], 2e-3f) << x;
        EXPECT_NEAR(hls[2], in[x][2], 1e-4f) << x;
        // The third pixel has saturation 0. A grey has no hue to recover, so its hue is not
        // compared.
        if (in[x][2] > 0.0f) {
            EXPECT_NEAR(hls[0], in[x][0], 1e-4f) << x;
        }
    }
}

TEST(HLSEnhance, SharpeningNeedsASigmaAboveHalf)
{
    // A checkerboard of 3x3 blocks at 0.3 and 0.6 gives the sharpening edges to act on, and the
    // offset of 0.1 per channel keeps the pixels coloured.
    Image rgb(15, 9, 3);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 15; ++x)
            for (int c = 0; c < 3; ++c)
                rgb.at(x, y, c) = ((x / 3 + y / 3) % 2 ? 0.6f : 0.3f) + 0.1f * c;
    auto run = [&](float sigma) {
        HLSEnhance e;
        e.lightness.brightness = 0.0f;
        e.sharpenAmount = 2.0f;
        e.sharpenSigma = sigma;
        IMG3<float> img(15, 9);
        for (int y = 0; y < 9; ++y)
            for (int i = 0; i < 45; ++i)
                img.roiRow(y)[i] = rgb.data[size_t(y) * 45 + i];
        e.proc(img);
        Image out(15, 9, 3);
        for (int y = 0; y < 9; ++y)
            for (int i = 0; i < 45; ++i)
                out.data[size_t(y) * 45 + i] = img.roiRow(y)[i];
        return out;
    };
    // At a sigma of exactly 0.5 the image must come back to within 2e-6, the allowance for the
    // trip through HLS. The run at 0.85 shows that the same amount does change the picture once
    // the sigma is large enough.
    EXPECT_EQ(compareImages(run(0.5f), rgb, 2e-6, 0, 2e-6, "hls_nosharpen"), "");
    EXPECT_GT(rmse(run(0.85f), rgb, 0), 1e-3);
}

// Three separate colour planes together with the array of raw pointers that AdjustHLS takes. The
// unique pointers own the planes, so ptr is valid only as long as they are.
struct RgbPlanes {
    std::unique_ptr<GIMG<float>> p[3];
    GIMG<float>* ptr[3];
    explicit RgbPlanes(const Image& rgb)
    {
        for (int c = 0; c < 3; ++c) {
            p[c] = toPlane(rgb, c);
            ptr[c] = p[c].get();
        }
    }
    std::array<float, 3> hls(int x, int y) const
    {
        const float rgb[3] = {p[0]->at(x, y), p[1]->at(x, y), p[2]->at(x, y)};
        std::array<float, 3> out;
        primRgbToHls32f(rgb, 12, out.data(), 12, {1, 1});
        return out;
    }
};

Image randomRgb(int w, int h, unsigned seed)
{
    Image img(w, h, 3);
    // One plane of three times the width is filled and its rows are read as interleaved pixels.
    // The range 0.02 to 0.98 keeps the input away from pure black and white, where saturation and
    // hue would be lost.
    GIMG<float> tmp(w * 3, h);
    fillUniform(tmp, seed, 0.02f, 0.98f);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < 3 * w; ++i)
            img.data[size_t(y) * 3 * w + i] = tmp.at(i, y);
    return img;
}

TEST(AdjustHLS, LightnessAndSaturationSettings)
{
    const Image rgb = randomRgb(11, 7, 3);
    const RgbPlanes before(rgb);
    struct Case {
        float contrast, brightness, gain, gamma;
    } cases[] = {{1, 0, 1, 1}, {1, 0.2f, 1, 1}, {0, 0.1f, 1, 1}, {0.5f, 0, 1, 1}, {1, 0, 0, 2}, {1, 0, 1, 2}};
    for (const Case& c : cases) {
        RgbPlanes planes(rgb);
        // Success is 1 here, unlike the proc calls above, which return 0.
        ASSERT_EQ(AdjustHLS().Proc(planes.ptr, c.contrast, c.brightness, c.gain, c.gamma), 1);
        // The gamma curve is scaled by the largest input saturation of the whole image, so it has
        // to be found before any pixel is compared.
        float top = 0;
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 11; ++x)
                top = std::max(top, before.hls(x, y)[2]);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 11; ++x) {
                const auto in = before.hls(x, y), out = planes.hls(x, y);
                // Contrast turns about 0.5 and the brightness is added afterwards: at contrast 0.5
                // a lightness of 0.8 becomes 0.65, and at contrast 0 with brightness 0.1 all
                // pixels land on 0.6.
                const float l = std::clamp((in[1] - 0.5f) * c.contrast + 0.5f + c.brightness, 0.0f, 1.0f);
                ASSERT_NEAR(out[1], l, 2e-5f) << c.contrast << " " << c.brightness;
                if (l <= 0.0f || l >= 1.0f)
                    continue; // saturation and hue are lost at black and white
                // With gamma 2 a saturation of top / 2 becomes top / 4 while top itself stays put.
                // A gain of 0 takes everything to 0.
                const float s = c.gamma == 1 ? in[2] * c.gain : top * std::pow(in[2] * c.gain / top, c.gamma);
                ASSERT_NEAR(out[2], s, c.gamma == 1 ? 1e-4f : 3e-3f) << c.gain << " " << c.gamma;
                // Close to grey the hue rests on tiny channel differences, so it is compared only
                // where enough saturation is left.
                if (s > 0.01f) {
                    ASSERT_NEAR(out[0], in[0], 1e-4f);
                }
            }
    }
}

// Large enough for the row-band passes to split across threads.
TEST(HLSEnhance, SameResultAtAnyThreadCount)
{
    const Image rgb = randomRgb(401, 333, 9);
    auto run = [&](int threads) {
        const int before = omp_get_max_threads();
        omp_set_num_threads(threads);
        // Sharpening, hue shift, lightness decomposition and a saturation curve are set together,
        // so that one comparison covers them in combination.
        HLSEnhance e;
        e.sharpenAmount = 1.6f;
        e.hueShift = 0.1f;
        e.decomposeLightness = 1;
        e.lightness.rangeStep = 0.06f;
        e.lightness.detailGain = 1.4f;
        e.lightness.detailExponent = 0.8f;
        e.lightness.equalizeAmount = 0.4f;
        e.saturation.mode = 0;
        e.saturation.exponent = 0.7f;
        IMG3<float> img(rgb.width, rgb.height);
        for (int y = 0; y < rgb.height; ++y)
            std::copy_n(&rgb.data[size_t(y) * 3 * rgb.width], 3 * rgb.width, img.roiRow(y));
        e.proc(img);
        omp_set_num_threads(before);
        Image out(rgb.width, rgb.height, 3);
        for (int y = 0; y < rgb.height; ++y)
            std::copy_n(img.roiRow(y), 3 * rgb.width, &out.data[size_t(y) * 3 * rgb.width]);
        return out;
    };
    const Image one = run(1);
    // Without this check, a filter that did nothing would pass the thread comparison.
    EXPECT_GT(rmse(one, rgb, 0), 0.01);
    EXPECT_EQ(compareImages(run(5), one, 0, 0, 0, "hls_threads"), "");
}

} // namespace
