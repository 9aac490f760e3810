/*
 * Runs six ToneCurve operations on small planes and compares the results with closed formulas or
 * with values that must pass through untouched. The single-plane curves go through one helper that
 * lays samples out as a row and gives each call a fresh ToneCurve. Exact comparison is used where
 * an operation must leave a sample alone or set a constant, and a tolerance where a table is
 * interpolated. The chroma and HLS tests take two or three planes that are changed together, and
 * also check that pixels outside the region stay as they were and that hues wrap.
 */
#include "tonal/ToneCurve.h"

#include "prim/primColour.h"

#include "planes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace qxtest;

namespace {

// One row of samples through op; returns the row after it.
std::vector<float> through(const std::vector<float>& in, const std::function<void(ToneCurve&, GIMG<float>&)>& op)
{
    GIMG<float> p(int(in.size()), 1);
    for (size_t i = 0; i < in.size(); ++i)
        p.at(int(i), 0) = in[i];
    // A new ToneCurve for each call, so a table built for one set of parameters cannot influence
    // the next case.
    ToneCurve t;
    op(t, p);
    std::vector<float> out(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        out[i] = p.at(int(i), 0);
    return out;
}

// The samples reach far below 0 and above 1, so an operation that clamps when it should do nothing
// shows up at -3 or 5.
const std::vector<float> kSamples = {-3.0f, -0.5f, 0.0f, 0.1f, 0.3f, 0.5f, 0.72f, 0.9f, 1.0f, 5.0f};

TEST(ToneCurve, NeutralBandsAndEarlyExits)
{
    using Op = std::function<void(ToneCurve&, GIMG<float>&)>;
    struct Case {
        const char* name;
        Op op;
        float constant; // NaN: the samples come back unchanged
    } cases[] = {
        {"gamma contrast within the band", [](ToneCurve& t, GIMG<float>& p) { t.applyGammaContrast(p, 0.0f, 0.0005f, 1.5f, 0.35f); }, NAN},
        {"contrast -0.99", [](ToneCurve& t, GIMG<float>& p) { t.applyGammaContrast(p, 0.4f, -0.99f, 1.5f, 0.35f); }, 0.5f},
        {"shadow highlight within the band", [](ToneCurve& t, GIMG<float>& p) { t.applyShadowHighlight(p, 0.001f, -0.001f); }, NAN},
        {"midtone all zero", [](ToneCurve& t, GIMG<float>& p) { t.applyMidtoneContrast(p, 0.0f, 0.0009f, -0.0009f, 0.0f); }, NAN},
        {"midtone contrast -1", [](ToneCurve& t, GIMG<float>& p) { t.applyMidtoneContrast(p, 0.2f, -1.0f, 0.0f, 0.0f); }, 0.5f},
        {"signed power within the band", [](ToneCurve& t, GIMG<float>& p) { t.applySignedPower(p, 0.0009f, 0.0f, 0.5f, -0.75f, 0.75f, 1.0f); }, NAN},
        {"gain -1 with gamma 0", [](ToneCurve& t, GIMG<float>& p) { t.applySignedPower(p, 0.0f, -1.0f, 0.5f, -0.75f, 0.75f, 1.0f); }, 0.0f},
    };
    for (const Case& c : cases) {
        const auto out = through(kSamples, c.op);
        // The comparison is exact: within the neutral band the operation has to return early,
        // since even a pass through an identity table could round or clamp the outer samples.
        for (size_t i = 0; i < kSamples.size(); ++i)
            EXPECT_EQ(out[i], std::isnan(c.constant) ? kSamples[i] : c.constant) << c.name << " at " << kSamples[i];
    }
}

TEST(ToneCurve, GammaContrastCurves)
{
    // gamma 1 gives the exponent 1 / 2.5.
    const auto plain = through({0.0f, 0.25f, 0.5f, 1.0f, 1.09f}, [](ToneCurve& t, GIMG<float>& p) {
        t.applyGammaContrast(p, 1.0f, 0.0f, 1.5f, 0.35f);
    });
    const float xs[] = {0.0f, 0.25f, 0.5f, 1.0f};
    // At 0 the expected value is (1e-9)^0.4, about 0.00025. The curve is so steep there that the
    // table's first interval needs the wide tolerance 0.05, while the other samples stay within
    // 3e-3.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(plain[i], std::pow(std::max(xs[i], 1e-9f), 0.4f), i == 0 ? 0.05f : 3e-3f) << xs[i];
    EXPECT_EQ(plain[4], 1.09f) << "beyond the last level used";
    // Contrast -0.98 compresses the range into [u, 1 - u] instead of flattening it.
    const auto squeezed = through({0.0f, 0.5f, 1.0f}, [](ToneCurve& t, GIMG<float>& p) {
        t.applyGammaContrast(p, 0.0f, -0.98f, 1.5f, 0.35f);
    });
    // u = 0.35 x 0.98 = 0.343, so 0 becomes 0.343, 1 becomes 0.657, and 0.5 stays in the middle.
    const float u = 0.35f * 0.98f;
    EXPECT_NEAR(squeezed[0], u, 1e-4f);
    EXPECT_NEAR(squeezed[1], 0.5f, 1e-4f);
    EXPECT_NEAR(squeezed[2], 1.0f - u, 1e-4f);
}

TEST(ToneCurve, ShadowsLiftOnlyBelowTheIdentityPart)
{
    const std::vector<float> in = {-0.5f, 0.0f, 0.1f, 0.2f, 0.4f, 0.55f, 0.8f, 0.95f, 1.5f, 2.5f};
    const auto out = through(in, [](ToneCurve& t, GIMG<float>& p) { t.applyShadowHighlight(p, 0.5f, 0.0f); });
    for (size_t i = 0; i < in.size(); ++i) {
        const float x = in[i];
        // The lifted curve meets the identity at 0.25, where 1.25 - sqrt(1.25 - 0.25) = 0.25.
        // Below it 0.1 rises to 1.25 - sqrt(1.15) = 0.178, and -0.5 would give -0.073, so it is
        // clamped to 0.
        if (x < 0.25f) {
            // Levels lie on the lifted curve 1.25 - sqrt(1.25 - x), clamped to 0 .. 1.
            const float want = std::clamp(1.25f - std::sqrt(1.25f - x), 0.0f, 1.0f);
            EXPECT_NEAR(out[i], want, 1e-5f) << x;
            EXPECT_GE(out[i], std::max(x, 0.0f)) << x;
        } else {
            EXPECT_NEAR(out[i], std::min(x, 1.0f), 1e-6f) << x;
        }
    }
}

TEST(ToneCurve, MidtoneContrastSettings)
{
    // Only a contrast inside (-0.01, 0.01): the identity table, so only the clamp acts.
    const auto clamped = through(kSamples, [](ToneCurve& t, GIMG<float>& p) { t.applyMidtoneContrast(p, 0, 0.005f, 0, 0); });
    for (size_t i = 0; i < kSamples.size(); ++i)
        EXPECT_NEAR(clamped[i], std::clamp(kSamples[i], -0.9999f, 1.9999f), 1e-6f) << kSamples[i];
    // A midtone 0.2 takes the lines through (0, 0), (0.41, 0.59) and (1, 1);
    // the curve passes through them at its levels (-1 in steps of 3 / 31).
    std::vector<float> levels(32, -1.0f);
    for (int i = 1; i < 32; ++i)
        levels[i] = levels[i - 1] + 3.0f / 31.0f;
    // These levels are about 0.065, 0.355, 0.645 and 1.032. Two lie on the lower line, two on the
    // upper one, and the last shows that the upper line goes on past 1. At a table level there is
    // no interpolation error, hence the tight tolerance.
    const std::vector<float> at = {levels[11], levels[14], levels[17], levels[21]};
    const auto moved = through(at, [](ToneCurve& t, GIMG<float>& p) { t.applyMidtoneContrast(p, 0.2f, 0, 0, 0); });
    for (size_t i = 0; i < at.size(); ++i) {
        const float x = at[i];
        const float want = x >= 0.41f ? (x - 0.41f) * 0.41f / 0.59f + 0.59f : x * 0.59f / 0.41f;
        EXPECT_NEAR(moved[i], want, 1e-5f) << x;
    }
    const auto steep = through({0.3f, 0.5f, 0.7f}, [](ToneCurve& t, GIMG<float>& p) { t.applyMidtoneContrast(p, 0, 0.5f, 0, 0); });
    // 0.3 lies 0.2 below the pivot, which is 0.4 of the half range 0.5. 0.4^0.4 = 0.693, so the
    // result is 0.5 - 0.347 = 0.153; 0.7 mirrors it at 0.847.
    EXPECT_NEAR(steep[0], 0.5f - 0.5f * std::pow(0.4f, 0.4f), 2e-3f); // exponent 1 / (3 x 0.5 + 1)
    EXPECT_NEAR(steep[1], 0.5f, 1e-5f);
    EXPECT_NEAR(steep[2], 0.5f + 0.5f * std::pow(0.4f, 0.4f), 2e-3f);
}

TEST(ToneCurve, SignedPowerAtItsEnds)
{
    // gamma 0.5: exponent 1 / 2 about the pivot 0.5; the gain 0 keeps m = 1.
    const std::vector<float> in = {-0.9f, -0.3f, 0.0f, 0.3f, 0.72f, 0.749f, 0.9f};
    const auto out = through(in, [](ToneCurve& t, GIMG<float>& p) { t.applySignedPower(p, 0.5f, 0.0f, 0.5f, -0.75f, 0.75f, 1.0f); });
    // Works on the magnitude and puts the sign back: 0.3 gives 0.5 x sqrt(0.6) = 0.387, and -0.75
    // gives -0.612.
    auto curve = [](float x) { return std::copysign(0.5f * std::sqrt(std::fabs(x) / 0.5f), x); };
    EXPECT_NEAR(out[0], curve(-0.75f), 1e-5f) << "clamped to low, the first level";
    EXPECT_NEAR(out[1], curve(-0.3f), 3e-3f);
    EXPECT_NEAR(out[2], 0.0f, 1e-2f);
    EXPECT_NEAR(out[3], curve(0.3f), 3e-3f);
    EXPECT_EQ(out[4], 0.72f) << "between the last level used and high";
    EXPECT_EQ(out[5], 0.749f);
    EXPECT_EQ(out[6], 0.75f) << "clamped to high";
    // A gain scales the curve: gainScale 2 x gain 0.5 + 1.
    const auto gained = through({0.3f}, [](ToneCurve& t, GIMG<float>& p) { t.applySignedPower(p, 0.0f, 0.5f, 0.5f, -0.75f, 0.75f, 2.0f); });
    // The factor is 2 x 0.5 + 1 = 2, and with gamma 0 the exponent is 1, so 0.3 simply doubles.
    EXPECT_NEAR(gained[0], 0.6f, 1e-5f);
}

// A pair of chroma planes whose region sits inside larger buffers of
// different widths, with values that mark the outside.
struct ChromaPair {
    // The two buffers differ in width and in the place of their 8 x 5 region, so code that used
    // one plane's row step or origin for the other would read and write the wrong pixels.
    GIMG<float> a{13, 9}, b{17, 11};
    static constexpr int kW = 8, kH = 5;
    ChromaPair()
    {
        // Fixed seeds make two ChromaPair objects hold the same values, which lets one serve as
        // the untouched original of the other.
        fillUniform(a, 1, -0.5f, 0.5f);
        fillUniform(b, 2, -0.5f, 0.5f);
        a.shiftOrigin(2, 1);
        b.shiftOrigin(3, 2);
        a.roiWidth = b.roiWidth = kW;
        a.roiHeight = b.roiHeight = kH;
    }
};

TEST(ToneCurve, AdjustChromaStaysInItsRegion)
{
    ChromaPair before, after;
    ToneCurve t;
    t.adjustChroma(after.a, after.b, 0.5f, 0.3f, 0.5f, 0.4f, 0.25f);
    // The same pixels processed one by one as whole 1 x 1 planes.
    for (int y = 0; y < ChromaPair::kH; ++y)
        for (int x = 0; x < ChromaPair::kW; ++x) {
            GIMG<float> pa(1, 1), pb(1, 1);
            pa.at(0, 0) = before.a.at(x, y);
            pb.at(0, 0) = before.b.at(x, y);
            // The same ToneCurve processes planes of 8 x 5 and then of 1 x 1, so the result of a
            // pixel may not depend on its position, its neighbours or the previous size.
            t.adjustChroma(pa, pb, 0.5f, 0.3f, 0.5f, 0.4f, 0.25f);
            EXPECT_EQ(after.a.at(x, y), pa.at(0, 0)) << x << "," << y;
            EXPECT_EQ(after.b.at(x, y), pb.at(0, 0)) << x << "," << y;
        }
    for (auto [got, want] : {std::pair(&after.a, &before.a), std::pair(&after.b, &before.b)}) {
        got->resetRoi();
        want->resetRoi();
        int changed = 0;
        for (int y = 0; y < got->height; ++y)
            for (int x = 0; x < got->width; ++x)
                changed += got->at(x, y) != want->at(x, y);
        // At most 40 pixels may differ over the whole buffer. It is an upper bound because a pixel
        // inside the region may happen to map to itself.
        EXPECT_LE(changed, ChromaPair::kW * ChromaPair::kH) << "only the region changes";
    }
}

TEST(ToneCurve, AdjustChromaHueAndCast)
{
    // The table fixes the units: a hue shift of 1 turns by 0.785 radians, so 4 gives 3.14. A cast
    // adds half its amount, 0.4 giving 0.2, and a cast angle of 0.5 is a quarter turn (towards +b)
    // and 1 a half turn (towards -a).
    struct Case {
        float hueShift, castAmount, castAngle;
        float rotate;   // radians
        float addA, addB;
    } cases[] = {
        {4.0f, 0.0f, 0.0f, 3.14f, 0, 0},       // past pi: wrapped once, the same rotation
        {-1.0f, 0.0f, 0.0f, -0.785f, 0, 0},
        {0.0f, -0.3f, 0.5f, 0.0f, 0, 0},       // no cast at or below zero
        {0.0f, 0.4f, 0.5f, 0.0f, 0.0f, 0.2f},  // 0.2 at a right angle
        {0.0f, 0.4f, 1.0f, 0.0f, -0.2f, 0.0f},
    };
    const float re[4] = {0.3f, -0.2f, 0.0f, -0.4f}, im[4] = {0.1f, 0.25f, -0.3f, -0.01f};
    for (const Case& c : cases) {
        GIMG<float> a(4, 1), b(4, 1);
        for (int x = 0; x < 4; ++x) {
            a.at(x, 0) = re[x];
            b.at(x, 0) = im[x];
        }
        ToneCurve().adjustChroma(a, b, 0.0f, 0.0f, c.hueShift, c.castAmount, c.castAngle);
        for (int x = 0; x < 4; ++x) {
            const float ca = std::cos(c.rotate), sa = std::sin(c.rotate);
            EXPECT_NEAR(a.at(x, 0), re[x] * ca - im[x] * sa + c.addA, 2e-6f) << c.hueShift << " " << c.castAmount;
            EXPECT_NEAR(b.at(x, 0), re[x] * sa + im[x] * ca + c.addB, 2e-6f) << c.hueShift << " " << c.castAmount;
        }
    }
    // Saturation -1 removes the colour.
    GIMG<float> a(2, 1), b(2, 1);
    a.at(0, 0) = 0.3f, a.at(1, 0) = -0.1f, b.at(0, 0) = 0.2f, b.at(1, 0) = 0.4f;
    ToneCurve().adjustChroma(a, b, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    // Negative samples times zero may give -0, which EXPECT_EQ accepts as equal to 0.
    for (int x = 0; x < 2; ++x) {
        EXPECT_EQ(a.at(x, 0), 0.0f);
        EXPECT_EQ(b.at(x, 0), 0.0f);
    }
}

TEST(ToneCurve, AdjustHlsWrapsHuesIntoTheTurn)
{
    // Half of the shift is added to the hue, which counts one turn as 1. A shift of -0.5 takes 0.1
    // to -0.15, wrapped to 0.85, and 0.5 takes 0.9 to 1.15, wrapped to 0.15.
    struct Case {
        float shift, hueIn, hueOut;
    } cases[] = {{-0.5f, 0.1f, 0.85f}, {-0.5f, 0.6f, 0.35f}, {0.5f, 0.9f, 0.15f}, {1.5f, 0.1f, 0.85f}};
    for (const Case& c : cases) {
        float hls[3] = {c.hueIn, 0.45f, 0.7f}, rgb[3];
        // The row step is 12 bytes, one pixel of three floats. Starting from HLS and converting
        // back afterwards lets the hue be compared directly, with lightness and saturation as the
        // values that must not move.
        primHlsToRgb32f(hls, 12, rgb, 12, {1, 1});
        GIMG<float> r(1, 1), g(1, 1), b(1, 1);
        r.at(0, 0) = rgb[0], g.at(0, 0) = rgb[1], b.at(0, 0) = rgb[2];
        GIMG<float>* planes[3] = {&r, &g, &b};
        ToneCurve().adjustHls(planes, 0.0f, 0.0f, c.shift);
        const float out[3] = {r.at(0, 0), g.at(0, 0), b.at(0, 0)};
        float back[3];
        primRgbToHls32f(out, 12, back, 12, {1, 1});
        EXPECT_NEAR(back[0], c.hueOut, 1e-4f) << c.shift << " from " << c.hueIn;
        EXPECT_NEAR(back[1], 0.45f, 1e-5f);
        EXPECT_NEAR(back[2], 0.7f, 1e-4f);
    }
}

} // namespace
