// The 2x tiles of planes: where a tile's block lands in the double-size
// plane, what it holds when the kernel refuses (the centre frame repeated two
// by two), null frames, refusals, and the tiles against bicubic enlargement
// of a downsampled pan.
#include "frame/video/srTiles.h"

#include "frame/core/planeOps.h"
#include "framePlanes.h"
#include "enlargementFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace {

using namespace qxframe;

template <class T>
struct SevenFrames {
    std::array<PlaneBuffer<T>, 7> frames;
    std::array<const PlaneBuffer<T>*, 7> pointers{};
    SevenFrames(int w, int h, unsigned seed)
    {
        for (int k = 0; k < 7; ++k) {
            allocPlane(frames[k], w, h);
            qxtest::fillRandom(frames[k], seed + k, 0, sizeof(T) == 1 ? 255 : 32767);
            pointers[k] = &frames[k];
        }
    }
};

// A refusing kernel: candidate ranges must be at least 1.
const float kStrength[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const float kWeight[4] = {0.5f, 0.5f, 0.5f, 0.5f};
const int kRefusedRange[2] = {0, 4};
const float kBlend[4] = {0.3f, 0.3f, 0.3f, 0.3f};

// dst pixel (X, Y) inside the tile's double-size rectangle holds the centre
// frame's pixel (X / 2, Y / 2), except that the window copy leaves the
// frame's last row unused and a window reaching it repeats the row above;
// every other pixel keeps the fill.
template <class T>
std::string checkRepeated(const PlaneBuffer<T>& centre, const PlaneBuffer<T>& dst, int x, int y, int w, int h,
                          T fill)
{
    const int W = centre.size.width, H = centre.size.height;
    const int wc = std::min(w, W - x), hc = std::min(h, H - y);
    const bool reachesBottom = y - 38 + hc + 76 > H;
    for (int Y = 0; Y < dst.size.height; ++Y)
        for (int X = 0; X < dst.size.width; ++X) {
            int want = fill;
            if (X >= 2 * x && X < 2 * (x + wc) && Y >= 2 * y && Y < 2 * (y + hc)) {
                const int row = reachesBottom && Y / 2 == H - 1 ? H - 2 : Y / 2;
                want = centre.row(row)[X / 2];
            }
            if (dst.row(Y)[X] != want)
                return std::to_string(X) + ", " + std::to_string(Y) + ": " + std::to_string(int(dst.row(Y)[X])) +
                       ", want " + std::to_string(want);
        }
    return "";
}

template <class T, class Tile>
void refusedKernelRepeatsTheCentre(Tile tile)
{
    struct Case {
        int W, H, x, y, w, h;
    };
    const Case cases[] = {
        {1000, 40, 960, 8, 64, 16}, // clipped to 40 columns: 80 written from 1920
        {120, 100, 0, 0, 48, 40},   // windows from (-38, -38)
        {120, 100, 50, 60, 64, 63}, // the bottom tile: its window reaches the last row
    };
    for (const Case& c : cases) {
        SevenFrames<T> run(c.W, c.H, 7u + c.W);
        PlaneBuffer<T> dst;
        allocPlane(dst, 2 * c.W, 2 * c.H);
        for (int Y = 0; Y < 2 * c.H; ++Y)
            std::fill_n(dst.row(Y), 2 * c.W, T(3));
        ASSERT_EQ(tile(run.pointers.data(), 7, c.x, c.y, c.w, c.h, 1.0f, dst, kStrength, kWeight, kRefusedRange,
                       kBlend),
                  1);
        EXPECT_EQ(checkRepeated(run.frames[3], dst, c.x, c.y, c.w, c.h, T(3)), "")
            << "tile " << c.x << ", " << c.y << ", " << c.w << " x " << c.h << " of " << c.W << " x " << c.H;
    }
}

TEST(SrTile, RefusedKernelRepeatsTheCentreTwoByTwo)
{
    refusedKernelRepeatsTheCentre<u8>(sr2xTile_8u);
    refusedKernelRepeatsTheCentre<s16>(sr2xTile_16s);
}

TEST(SrTile, RefusalsNullFramesAndTheSharedRecord)
{
    SevenFrames<u8> run(90, 80, 3);
    PlaneBuffer<u8> dst;
    allocPlane(dst, 180, 160);
    setPlane_8u(3, dst);
    struct Case {
        const char* what;
        int count, nullIndex, x, y, result;
    };
    const Case cases[] = {
        {"five frames", 5, -1, 0, 0, 0},     {"null centre", 7, 3, 0, 0, 0},
        {"origin right", 7, -1, 90, 0, 0},   {"origin below", 7, -1, 0, 80, 0},
        {"origin left", 7, -1, -1, 0, 0},    {"null neighbour", 7, 0, 10, 10, 1},
        {"null last", 7, 6, 40, 30, 1},
    };
    for (const Case& c : cases) {
        auto pointers = run.pointers;
        if (c.nullIndex >= 0)
            pointers[c.nullIndex] = nullptr;
        float blend[4] = {0.3f, 0.3f, 0.3f, 0.3f};
        setPlane_8u(3, dst);
        EXPECT_EQ(sr2xTile_8u(pointers.data(), c.count, c.x, c.y, 20, 20, 1.0f, dst, kStrength, kWeight,
                              kRefusedRange, blend),
                  c.result)
            << c.what;
        EXPECT_EQ(std::count(blend, blend + 4, 0.3f), 4) << c.what;
        EXPECT_EQ(checkRepeated(run.frames[3], dst, c.x, c.y, c.result ? 20 : 0, c.result ? 20 : 0, u8(3)), "")
            << c.what;
    }
}

// The luma of an RGB image (0..255) times `scale`, rounded.
template <class T>
PlaneBuffer<T> lumaOf(const qxtest::Image& rgb, int scale)
{
    PlaneBuffer<T> p;
    allocPlane(p, rgb.width, rgb.height);
    for (int y = 0; y < rgb.height; ++y)
        for (int x = 0; x < rgb.width; ++x)
            p.row(y)[x] = T(std::lround(scale * (0.299f * rgb.at(x, y, 0) + 0.587f * rgb.at(x, y, 1) +
                                                 0.114f * rgb.at(x, y, 2))));
    return p;
}

template <class T>
qxtest::Image imageOf(const PlaneBuffer<T>& p)
{
    qxtest::Image img(p.size.width, p.size.height, 1);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            img.at(x, y) = float(p.row(y)[x]);
    return img;
}

// Seven frames taken at even rows and columns of a blurred pan, enlarged tile
// by tile over a 2 x 2 grid, come closer to the full-size centre frame than
// its bicubic enlargement, in 8 bits and in 16 bits at 128 times the scale.
TEST(SrTile, DownsampledPanCloserToTheFullSizeThanBicubic)
{
    const qxtest::Image photo = qxtest::loadPhoto("chelsea.png");
    ASSERT_GT(photo.width, 0);
    constexpr int W = 96, H = 80;
    const qxtest::EnlargementPan pan = qxtest::enlargementPan(photo, W, H);
    const auto run = [&](auto zero, int scale) {
        using T = decltype(zero);
        std::array<PlaneBuffer<T>, 7> frames;
        const PlaneBuffer<T>* pointers[7];
        for (int k = 0; k < 7; ++k) {
            frames[k] = lumaOf<T>(pan.frames[k], scale);
            pointers[k] = &frames[k];
        }
        const float width = 8.0f * scale;
        const float phaseStrength[4] = {width, width, width, width};
        const float phaseWeight[4] = {1 / 255.0f, 1 / 255.0f, 1 / 255.0f, 1 / 255.0f};
        const int keep[2] = {2, 2};
        const float blend[4] = {0.5f, 0.5f, 0.5f, 0.5f};
        PlaneBuffer<T> dst;
        allocPlane(dst, 2 * W, 2 * H);
        for (int t = 0; t < 4; ++t) {
            const int x = (t % 2) * W / 2, y = (t / 2) * H / 2;
            if constexpr (sizeof(T) == 1)
                sr2xTile_8u(pointers, 7, x, y, W / 2, H / 2, 1.0f, dst, phaseStrength, phaseWeight, keep, blend);
            else
                sr2xTile_16s(pointers, 7, x, y, W / 2, H / 2, 1.0f, dst, phaseStrength, phaseWeight, keep, blend);
        }
        const qxtest::Image truth = qxtest::inner(imageOf(lumaOf<T>(pan.truth, scale)), 4);
        const qxtest::Image bicubic =
            qxtest::inner(imageOf(lumaOf<T>(qxtest::bicubic2x(pan.frames[3]), scale)), 4);
        const double got = qxtest::psnr(qxtest::inner(imageOf(dst), 4), truth, 255.0 * scale);
        const double cubic = qxtest::psnr(bicubic, truth, 255.0 * scale);
        EXPECT_GT(got, cubic + 0.5) << sizeof(T) * 8 << "-bit tiles";
    };
    run(u8(0), 1);
    run(s16(0), 128);
}

} // namespace
