// Element-wise float plane operations against a scalar reference on padded
// planes: every result equals the single-precision expression exactly, and
// the row padding is never written.
#include "prim/primPlane.h"
#include "primTestPlanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

namespace {

using primtest::Plane;

constexpr int kW = 19, kH = 6;

Plane<float> randomPlane(unsigned seed)
{
    Plane<float> p(kW, kH);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-50.0f, 50.0f);
    for (float& v : p.data)
        v = d(rng);
    // Values the operations treat specially (the root of -3 is NaN).
    p(0, 0) = 0.0f;
    p(1, 0) = -0.0f;
    p(2, 0) = -3.0f;
    p(3, 0) = 1e-30f;
    return p;
}

bool same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

TEST(PrimFloatArith, ConstantSubtractionAndRootMatchTheScalarExpression)
{
    struct Case {
        std::string name;
        // Runs the operation with a as the source and d as the destination
        // (holding b before the call).
        std::function<int(const Plane<float>& a, Plane<float>& d)> run;
        std::function<float(float a, float b)> want;
    };
    const float c = 2.75f;
    const PrimSize size{kW, kH};
    const std::vector<Case> cases = {
        {"subConst",
         [&](auto& a, auto& d) { return primSubConst32f(a.at(0, 0), a.step(), c, d.at(0, 0), d.step(), size); },
         [&](float a, float) { return a - c; }},
        {"subConstInPlace", [&](auto&, auto& d) { return primSubConstInPlace32f(c, d.at(0, 0), d.step(), size); },
         [&](float, float b) { return b - c; }},
        {"sqrtInPlace", [&](auto&, auto& d) { return primSqrtInPlace32f(d.at(0, 0), d.step(), size); },
         [](float, float b) { return std::sqrt(b); }},
    };
    const Plane<float> a = randomPlane(1), b = randomPlane(2);
    for (const Case& k : cases) {
        Plane<float> d = b;
        ASSERT_EQ(k.run(a, d), primStsNoErr) << k.name;
        int bad = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < d.stride; ++x) {
                const float want = x < kW ? k.want(a(x, y), b(x, y)) : b(x, y);
                if (!same(d(x, y), want) && ++bad < 5)
                    ADD_FAILURE() << k.name << " at " << x << "," << y << ": " << d(x, y) << " want " << want;
            }
    }
    EXPECT_EQ(primSubConst32f(nullptr, 4, 1.0f, nullptr, 4, {1, 1}), primStsNullPtrErr);
    EXPECT_EQ(primSubConstInPlace32f(1.0f, nullptr, 4, {0, 1}), primStsSizeErr);
}

} // namespace
