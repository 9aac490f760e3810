// The field drivers of packed RGB frames: which rows the weave rewrites for
// each reference parity and height, what they hold when the kernel returns
// the reference field twice, the Y, Cb, Cr output, and the field split.
#include "frame/video/fieldDrivers.h"

#include "fixtures.h"
#include "framePlanes.h"
#include "videoPixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

using namespace qxframe;

using Packed = std::vector<u8>;

std::array<Packed, 5> randomPacked(int w, int h, unsigned seed)
{
    std::array<Packed, 5> f;
    for (int k = 0; k < 5; ++k) {
        f[k].resize(size_t(3) * w * h);
        qxtest::fillRandom(f[k].data(), 3 * w, 3 * w, h, seed + k, 0, 255);
    }
    return f;
}

// A kernel that refuses returns the reference field twice: every reference
// row b + 2k comes back (through the colour round trip, or as its Y, Cb, Cr)
// and the row below repeats it; the rows the weave does not reach keep their
// bytes. run(frames, width, height, refEvenRows, keepYCbCr) calls a driver
// whose kernel refuses.
template <class Run>
void expectLineDoubledWeave(Run run)
{
    constexpr int W = 20;
    for (const int H : {40, 41})
        for (const int refEvenRows : {1, 0})
            for (const int keep : {0, 1}) {
                auto frames = randomPacked(W, H, 11u + H);
                const Packed input = frames[2];
                u8* pointers[5] = {frames[0].data(), frames[1].data(), frames[2].data(), frames[3].data(),
                                   frames[4].data()};
                ASSERT_EQ(run(pointers, W, H, refEvenRows, keep), 1);
                const int b = refEvenRows ? 0 : 1;
                const std::string what =
                    "height " + std::to_string(H) + ", b " + std::to_string(b) + (keep ? ", YCbCr" : ", RGB");
                const int lastWritten = std::min(b + 2 * (H / 2) - 1, H - 1);
                for (int y = 0; y < H; ++y) {
                    const u8* got = frames[2].data() + size_t(3) * W * y;
                    if (y < b || y > lastWritten) {
                        EXPECT_TRUE(std::equal(got, got + 3 * W, input.data() + size_t(3) * W * y))
                            << what << ": row " << y << " is not the weave's";
                        continue;
                    }
                    const int ref = (y - b) % 2 == 0 ? y : y - 1;
                    for (int x = 0; x < W; ++x) {
                        const u8* in = input.data() + size_t(3) * (W * ref + x);
                        const std::array<int, 3> want = qxtest::ycbcrOf(in);
                        for (int k = 0; k < 3; ++k) {
                            if (keep)
                                ASSERT_EQ(got[3 * x + k], want[k]) << what << ": row " << y << ", pixel " << x;
                            else
                                ASSERT_NEAR(got[3 * x + k], in[k], 2) << what << ": row " << y << ", pixel " << x;
                        }
                    }
                    if (y != ref) {
                        const u8* above = frames[2].data() + size_t(3) * W * ref;
                        EXPECT_TRUE(std::equal(got, got + 3 * W, above)) << what << ": row " << y;
                    }
                }
            }
}

TEST(FieldDrivers, RewrittenRowsByParityAndHeight)
{
    const float sigmas[2] = {1.0f, 1.0f};
    // Radius 0 is outside the field kernel's 1 to 6.
    expectLineDoubledWeave([&](u8* const* frames, int w, int h, int refEvenRows, int keep) {
        return deinterlaceFieldsC3_8u(frames, w, h, refEvenRows, 1, 0, 5.0f, 0.05f, 1.0f, 0.62f, sigmas, keep);
    });
    // A field count of 0 is outside the kernel's 1 to 8; mode 2 weaves Y, Cb, Cr.
    expectLineDoubledWeave([](u8* const* frames, int w, int h, int refEvenRows, int keep) {
        return deinterlaceFieldsDI9C3_8u(frames, w, h, refEvenRows, 1, keep ? 2 : 0, 0.6f, 0.6f, 0);
    });
}

// A field at row offset 2 of an even-height frame has a row fewer in the
// frame than the field holds: that row repeats the field's last, whatever an
// earlier split left in the work field.
TEST(FieldDrivers, FieldSplitRepeatsItsLastRow)
{
    constexpr int W = 5, H = 6;
    auto frames = randomPacked(W, H, 21);
    Yuv3Plane<u8> field, work;
    allocYuv3(field, W, H / 2);
    allocYuv3(work, W, H / 2);
    getFieldRgbC3ToYuv3_8u(frames[0].data(), W, H, 0, field, work);
    getFieldRgbC3ToYuv3_8u(frames[1].data(), W, H, 2, field, work);
    for (int r = 0; r < 3; ++r)
        for (int x = 0; x < W; ++x) {
            const int frameRow = r < 2 ? 2 + 2 * r : 4;
            const std::array<int, 3> want = qxtest::ycbcrOf(frames[1].data() + size_t(3) * (W * frameRow + x));
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(field.row(k, r)[x], want[k]) << "field row " << r << ", pixel " << x << ", plane " << k;
        }
}

// Five packed frames interlaced from a pan of two pixels a field, even rows
// first, as the photograph's window at (40, 40) moving left.
std::array<Packed, 5> panFrames(const qxtest::Image& photo, int w, int h, bool still)
{
    std::array<Packed, 5> f;
    for (int k = 0; k < 5; ++k) {
        f[k].resize(size_t(3) * w * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    f[k][size_t(3) * (y * w + x) + c] =
                        u8(photo.at(40 + x + (still ? 8 : 2 * (2 * k + y % 2)), 40 + y, c));
    }
    return f;
}

// The part of a packed frame whose missing rows the kernel rebuilds from
// candidates: 32 pixels and 32 field rows in from the field's edges.
qxtest::Image interiorOf(const Packed& p, int w, int h)
{
    qxtest::Image img(w - 64, h - 128, 3);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            for (int c = 0; c < 3; ++c)
                img.at(x, y, c) = p[size_t(3) * ((y + 64) * w + x + 32) + c];
    return img;
}

// At the instant of frame 2's first field the driver comes closer to the
// progressive frame than line doubling, and a still scene comes back nearly
// exact, where the kernel rebuilds from candidates. The rebuilt field's outer
// band, which the kernel leaves as it finds it, does not depend on what a new
// work field holds.
TEST(FieldDrivers, PanCloserToTheProgressiveTruthThanLineDoubling)
{
    const qxtest::Image photo = qxtest::loadPhoto("chelsea.png");
    ASSERT_GT(photo.width, 0);
    constexpr int W = 160, H = 200;
    const float sigmas[2] = {1.0f, 1.0f};
    Packed truth(size_t(3) * W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c)
                truth[size_t(3) * (y * W + x) + c] = u8(photo.at(48 + x, 40 + y, c));
    for (const bool di9 : {false, true})
        for (const bool still : {false, true}) {
            const std::string what = std::string(di9 ? "nine-field driver, " : "field driver, ") + (still ? "still" : "pan");
            Packed first;
            for (const int fill : {0, 255}) {
                auto frames = panFrames(photo, W, H, still);
                Packed doubled = frames[2];
                for (int y = 1; y < H; y += 2)
                    std::copy_n(&doubled[size_t(3) * W * (y - 1)], 3 * W, &doubled[size_t(3) * W * y]);
                u8* pointers[5] = {frames[0].data(), frames[1].data(), frames[2].data(), frames[3].data(),
                                   frames[4].data()};
                {
                    qxtest::AllocFillScope garbage(fill);
                    ASSERT_EQ(di9 ? deinterlaceFieldsDI9C3_8u(pointers, W, H, 1, 1, 0, 0.6f, 0.6f, 4)
                                  : deinterlaceFieldsC3_8u(pointers, W, H, 1, 1, 2, 5.0f, 0.05f, 1.0f, 0.62f, sigmas, 0),
                              1);
                }
                const double got = qxtest::psnr(interiorOf(frames[2], W, H), interiorOf(truth, W, H), 255);
                const double line = qxtest::psnr(interiorOf(doubled, W, H), interiorOf(truth, W, H), 255);
                if (still)
                    EXPECT_GT(got, 35.0) << what;
                else
                    EXPECT_GT(got, line + 1.0) << what;
                if (first.empty())
                    first = frames[2];
                else
                    EXPECT_EQ(frames[2], first) << what << ": the result depends on new memory";
            }
        }
}

} // namespace
