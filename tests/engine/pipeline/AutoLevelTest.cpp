// Preview auto levels: brightening, the channel, luma and chroma views, the
// chroma stretch and the result codes, against hand-computed pixels.
#include "pipeline/autoLevel.h"
#include "prim/prim.h"
#include "qxihushmark50.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// A packed RGB buffer with padded rows; padding bytes hold 0xEE.
struct Rgb {
    int w, h, step;
    std::vector<u8> bytes;
    Rgb(int w_, int h_) : w(w_), h(h_), step(3 * w_ + 5), bytes(size_t(step) * h_, 0xEE) {}
    u8* data() { return bytes.data(); }
    u8* px(int x, int y) { return bytes.data() + size_t(step) * y + 3 * x; }
    void fill(std::function<void(int x, int y, u8* p)> f)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                f(x, y, px(x, y));
    }
};

// Red alternates 4 and 76 (mean 40, the largest), green 12, blue 30.
Rgb darkImage()
{
    Rgb img(6, 3);
    img.fill([](int x, int, u8* p) {
        p[0] = x % 2 ? 76 : 4;
        p[1] = 12;
        p[2] = 30;
    });
    return img;
}

using Brighten = std::function<int(Rgb&, int target)>;

const std::vector<std::pair<const char*, Brighten>>& brighteners()
{
    static const std::vector<std::pair<const char*, Brighten>> all = {
        {"preview", [](Rgb& i, int t) { return qxPreviewAutoLevel(i.data(), i.step, i.w, i.h, float(t)); }},
        {"rgb mode 0", [](Rgb& i, int t) { return qxRGBAutoLevel(i.data(), i.step, i.w, i.h, 0, t); }},
        {"ycbcr mode 0", [](Rgb& i, int t) { return qxRGB2YCbCrAutoLevel(i.data(), i.step, i.w, i.h, 0, t); }},
        {"gdbdr mode 0", [](Rgb& i, int t) { return qx::_qxRGB2GDbDrAutoLevel(i.data(), i.step, i.w, i.h, 0, t); }},
    };
    return all;
}

TEST(AutoBrightness, DarkImageGainsInEighthsRoundedToEven)
{
    // Mean 40, target 100: g = 2.49999, k = 19: v * 19 / 8 with ties to even.
    for (const auto& [name, run] : brighteners()) {
        Rgb img = darkImage();
        ASSERT_EQ(run(img, 100), 1) << name;
        EXPECT_EQ(img.px(0, 0)[0], 10) << name; //  4 * 19 / 8 =   9.5
        EXPECT_EQ(img.px(1, 0)[0], 180) << name; // 76 * 19 / 8 = 180.5
        EXPECT_EQ(img.px(0, 2)[1], 28) << name; // 12 * 19 / 8 =  28.5
        EXPECT_EQ(img.px(5, 2)[2], 71) << name; // 30 * 19 / 8 =  71.25
        EXPECT_EQ(img.bytes[size_t(img.step) - 1], 0xEE) << name;
    }
}

TEST(AutoBrightness, VeryDarkImageGetsGainFourAndAnOffset)
{
    // Mean 20, target 160: g = 7.9996 -> offset trunc(3.9996 * 10.5) = 41, gain 4.
    for (const auto& [name, run] : brighteners()) {
        Rgb img(4, 2);
        img.fill([](int x, int, u8* p) {
            p[0] = x % 2 ? 38 : 2;
            p[1] = 5;
            p[2] = 60 * (x == 0);
        });
        ASSERT_EQ(run(img, 160), 1) << name;
        EXPECT_EQ(img.px(0, 0)[0], 2 * 4 + 41) << name;
        EXPECT_EQ(img.px(1, 1)[0], 38 * 4 + 41) << name;
        EXPECT_EQ(img.px(0, 0)[1], 5 * 4 + 41) << name;
        EXPECT_EQ(img.px(0, 1)[2], 255) << name; // 240 + 41 saturates
        EXPECT_EQ(img.px(3, 1)[2], 41) << name;
    }
}

TEST(AutoBrightness, NothingChangesAtOrAboveTheTarget)
{
    for (const auto& [name, run] : brighteners())
        for (int target : {100, 40}) {
            Rgb img(3, 2);
            img.fill([](int x, int, u8* p) { p[0] = 100, p[1] = 50, p[2] = u8(x); });
            const auto before = img.bytes;
            EXPECT_EQ(run(img, target), 1);
            EXPECT_EQ(img.bytes, before) << name << " " << target;
        }
    // Targets 0 and 1 switch brightening off in the view functions.
    for (int target : {0, 1}) {
        Rgb a = darkImage(), b = darkImage();
        const auto before = a.bytes;
        EXPECT_EQ(qxRGBAutoLevel(a.data(), a.step, a.w, a.h, 0, target), 1);
        EXPECT_EQ(qxRGB2YCbCrAutoLevel(b.data(), b.step, b.w, b.h, 0, target), 1);
        EXPECT_EQ(a.bytes, before);
        EXPECT_EQ(b.bytes, before);
    }
}

TEST(AutoLevelViews, ModesOutsideTheRangeChangeNothing)
{
    struct Case {
        const char* what;
        std::function<int(Rgb&)> run;
    };
    const Case cases[] = {
        {"rgb 4", [](Rgb& i) { return qxRGBAutoLevel(i.data(), i.step, i.w, i.h, 4, 100); }},
        {"rgb -1", [](Rgb& i) { return qxRGBAutoLevel(i.data(), i.step, i.w, i.h, -1, 100); }},
        {"ycbcr 5", [](Rgb& i) { return qxRGB2YCbCrAutoLevel(i.data(), i.step, i.w, i.h, 5, 100); }},
        {"ycbcr -1", [](Rgb& i) { return qxRGB2YCbCrAutoLevel(i.data(), i.step, i.w, i.h, -1, 100); }},
        {"gdbdr 5", [](Rgb& i) { return qx::_qxRGB2GDbDrAutoLevel(i.data(), i.step, i.w, i.h, 5, 100); }},
    };
    for (const Case& k : cases) {
        Rgb img = darkImage();
        const auto before = img.bytes;
        EXPECT_EQ(k.run(img), 0) << k.what;
        EXPECT_EQ(img.bytes, before) << k.what;
    }
}

// Every view of a few pixels, target 0 (no brightening or stretch).
TEST(AutoLevelViews, GreyAndColourViewsOfKnownPixels)
{
    const u8 in[4][3] = {{255, 0, 0}, {128, 128, 128}, {255, 255, 255}, {100, 50, 19}};
    struct Case {
        const char* what;
        std::function<int(Rgb&)> run;
        u8 want[4][3];
    };
    const Case cases[] = {
        {"red", [](Rgb& i) { return qxRGBAutoLevel(i.data(), i.step, i.w, i.h, 1, 0); },
         {{255, 255, 255}, {128, 128, 128}, {255, 255, 255}, {100, 100, 100}}},
        {"green", [](Rgb& i) { return qxRGBAutoLevel(i.data(), i.step, i.w, i.h, 2, 0); },
         {{0, 0, 0}, {128, 128, 128}, {255, 255, 255}, {50, 50, 50}}},
        {"blue", [](Rgb& i) { return qxRGBAutoLevel(i.data(), i.step, i.w, i.h, 3, 0); },
         {{0, 0, 0}, {128, 128, 128}, {255, 255, 255}, {19, 19, 19}}},
        // Y = 16 + .257 R + .504 G + .098 B: 81.535, 125.952, 235.045, 68.762
        {"luma", [](Rgb& i) { return qxRGB2YCbCrAutoLevel(i.data(), i.step, i.w, i.h, 1, 0); },
         {{82, 82, 82}, {126, 126, 126}, {235, 235, 235}, {69, 69, 69}}},
        // Cb = 128 - .148 R - .291 G + .439 B: 90.26, 128.0, 128.0, 106.991
        {"cb", [](Rgb& i) { return qxRGB2YCbCrAutoLevel(i.data(), i.step, i.w, i.h, 3, 0); },
         {{90, 90, 90}, {128, 128, 128}, {128, 128, 128}, {107, 107, 107}}},
        // Cr = 128 + .439 R - .368 G - .071 B: 239.945, 128.0, 128.0, 152.151
        {"cr", [](Rgb& i) { return qxRGB2YCbCrAutoLevel(i.data(), i.step, i.w, i.h, 4, 0); },
         {{240, 240, 240}, {128, 128, 128}, {128, 128, 128}, {152, 152, 152}}},
        // Y held at 128: 1.164 * 112 = 130.368 plus the chroma terms.
        {"chroma", [](Rgb& i) { return qxRGB2YCbCrAutoLevel(i.data(), i.step, i.w, i.h, 2, 0); },
         {{255, 54, 54}, {130, 130, 130}, {130, 130, 130}, {169, 119, 88}}},
        // G, (B - G) / 2 + 128, (R - G) / 2 + 128 with truncation toward zero.
        {"g", [](Rgb& i) { return qx::_qxRGB2GDbDrAutoLevel(i.data(), i.step, i.w, i.h, 1, 0); },
         {{0, 0, 0}, {128, 128, 128}, {255, 255, 255}, {50, 50, 50}}},
        {"db", [](Rgb& i) { return qx::_qxRGB2GDbDrAutoLevel(i.data(), i.step, i.w, i.h, 3, 0); },
         {{128, 128, 128}, {128, 128, 128}, {128, 128, 128}, {113, 113, 113}}},
        {"dr", [](Rgb& i) { return qx::_qxRGB2GDbDrAutoLevel(i.data(), i.step, i.w, i.h, 4, 0); },
         {{255, 255, 255}, {128, 128, 128}, {128, 128, 128}, {153, 153, 153}}},
    };
    for (const Case& k : cases) {
        Rgb img(4, 3);
        img.fill([&](int x, int, u8* p) {
            for (int c = 0; c < 3; ++c)
                p[c] = in[x][c];
        });
        ASSERT_EQ(k.run(img), 1) << k.what;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(img.px(x, y)[c], k.want[x][c]) << k.what << " pixel " << x << " channel " << c;
        EXPECT_EQ(img.bytes[size_t(img.step) - 1], 0xEE) << k.what;
    }
}

TEST(AutoLevelViews, LumaViewIsBrightenedAfterwards)
{
    // All luma 69 (the last pixel above): target 100 gives g = 1.449, k = 11.
    Rgb img(5, 2);
    img.fill([](int, int, u8* p) { p[0] = 100, p[1] = 50, p[2] = 19; });
    ASSERT_EQ(qxRGB2YCbCrAutoLevel(img.data(), img.step, 5, 2, 1, 100), 1);
    EXPECT_EQ(img.px(4, 1)[0], 95); // 69 * 11 / 8 = 94.875
    EXPECT_EQ(img.px(4, 1)[2], 95);
}

TEST(ChromaStretch, PlaneStretchesAroundMidGrey)
{
    // Above 128: 32, 0, 0, 72 -> 26; below: 0, 0, 68, 0 -> 17; m = 26.
    // Target 54: g = 54 / 27 = 2, k = 16, values below 64 go to 0.
    u8 plane[2][4] = {{160, 128, 60, 200}, {160, 128, 60, 200}};
    EXPECT_EQ(chromaStretchPlane(&plane[0][0], 4, {4, 2}, 54), 1);
    const u8 want[4] = {192, 128, 0, 255};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(plane[y][x], want[x]);

    // A neutral plane stays neutral at the largest gain: (128 - 96) * 32 / 8.
    u8 flat[3] = {128, 128, 128};
    EXPECT_EQ(chromaStretchPlane(flat, 3, {3, 1}, 200), 1);
    EXPECT_EQ(flat[0], 128);
    EXPECT_EQ(flat[2], 128);

    // Target below 1 is refused; a gain of 1.12 or less leaves the plane.
    u8 keep[2] = {200, 10};
    EXPECT_EQ(chromaStretchPlane(keep, 2, {2, 1}, 0), 0);
    EXPECT_EQ(chromaStretchPlane(keep, 2, {2, 1}, 60), 1); // m = 59, g = 1
    EXPECT_EQ(keep[0], 200);
    EXPECT_EQ(keep[1], 10);
}

TEST(ChromaStretch, PairSharesOneGainMeasuredAboveMidGrey)
{
    // Cb above: 32, 0 -> 16; Cr above: 8, 0 -> 4 (its 32 below is not
    // measured); m = 16, target 34: k = 16 for both.
    u8 cb[2] = {160, 128}, cr[2] = {136, 96};
    EXPECT_EQ(chromaStretchPair(cb, cr, 2, {2, 1}, 34), 1);
    EXPECT_EQ(cb[0], 192);
    EXPECT_EQ(cb[1], 128);
    EXPECT_EQ(cr[0], 144);
    EXPECT_EQ(cr[1], 64);
    EXPECT_EQ(chromaStretchPair(cb, cr, 2, {2, 1}, 0), 0);
}

TEST(AutoLevelViews, ColourViewStretchesItsChroma)
{
    // Mid-grey with a faint blue cast: Cb 131, Cr 127. Measured above 128:
    // m = 3, target 25 gives g = 4 (capped), k = 32: Cb -> 140, Cr -> 124.
    Rgb img(3, 2);
    img.fill([](int, int, u8* p) { p[0] = 120, p[1] = 121, p[2] = 128; });
    ASSERT_EQ(qxRGB2YCbCrAutoLevel(img.data(), img.step, 3, 2, 2, 25), 1);
    // R = 130.368 + 1.596 (-4), G = 130.368 - .392 * 12 - .813 (-4), B = 130.368 + 2.017 * 12
    EXPECT_EQ(img.px(2, 1)[0], 124);
    EXPECT_EQ(img.px(2, 1)[1], 129);
    EXPECT_EQ(img.px(2, 1)[2], 155);
}

// Engine errors never leave the exports: work planes that cannot be had, or a
// stretch plane whose allocation throws, give 0 and a buffer left as it was.
TEST(AutoLevelFailure, AllocationFailuresReturnZero)
{
    struct Case {
        const char* what;
        PrimAllocFailure failure;
        int mode;
    };
    const Case cases[] = {
        {"work planes", {0, -1}, 1},
        {"third work plane", {2, -1}, 4},
        {"stretch plane", {3, 0}, 3},
        {"pair stretch plane", {3, 0}, 2},
    };
    for (const Case& k : cases)
        for (bool gdbdr : {false, true}) {
            Rgb img = darkImage();
            const auto before = img.bytes;
            primSetAllocFailure(k.failure);
            const int r = gdbdr ? qx::_qxRGB2GDbDrAutoLevel(img.data(), img.step, img.w, img.h, k.mode, 100)
                                : qxRGB2YCbCrAutoLevel(img.data(), img.step, img.w, img.h, k.mode, 100);
            primSetAllocFailure({});
            EXPECT_EQ(r, 0) << k.what;
            EXPECT_EQ(img.bytes, before) << k.what;
        }
}

} // namespace
