// The deinterlacing tiles of planes and of four-byte colour frames: which
// rows a tile writes and what they hold when the field kernel refuses (the
// reference field twice) or stops after its line average, the field windows'
// margins, refusals, and the tiles against line doubling on an interlaced pan.
#include "frame/video/deinterlaceTiles.h"

#include "frame/core/planeOps.h"
#include "framePlanes.h"
#include "videoFrames.h"
#include "videoPixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <string>
#include <vector>

namespace {

using namespace qxframe;

template <class T>
constexpr int kMaxValue = sizeof(T) == 1 ? 255 : 32767;

template <class T>
std::array<PlaneBuffer<T>, 5> randomFrames(int w, int h, unsigned seed)
{
    std::array<PlaneBuffer<T>, 5> f;
    for (int k = 0; k < 5; ++k) {
        allocPlane(f[k], w, h);
        qxtest::fillRandom(f[k], seed + k, 0, kMaxValue<T>);
    }
    return f;
}

// The pairs of rows a tile writes from its first row y + b: hc / 2, but none
// below row H - 2 unless the first pair is the frame's last two rows.
int writtenPairs(int H, int y, int hc, int b)
{
    const int first = y + b;
    const int lastAllowed = first == H - 2 ? H - 1 : H - 2;
    return std::max(0, std::min(hc / 2, (lastAllowed - first + 1) / 2));
}

int roundedMean(int a, int b)
{
    const int s = a + b;
    return (s >> 1) + ((s & 1) & ((s >> 1) & 1));
}

enum class KernelPath { Refused, LineMean };

struct TileCase {
    int H, x, y, w, h, refEvenRows;
};

// Every pixel of dst against the rule: the tile's reference rows copy frame
// 2, each new row below is the reference row repeated (a refused kernel) or
// the rounded mean of the reference rows around it, and every other pixel
// keeps the fill.
template <class T>
std::string checkTile(const PlaneBuffer<T>& frame2, const PlaneBuffer<T>& dst, const TileCase& c, KernelPath path,
                      T fill)
{
    const int W = frame2.size.width, H = frame2.size.height;
    const int wc = std::min(c.w, W - c.x), hc = std::min(c.h, H - c.y), b = c.refEvenRows ? 0 : 1;
    const int first = c.y + b, last = first + 2 * writtenPairs(H, c.y, hc, b) - 1;
    for (int row = 0; row < H; ++row)
        for (int col = 0; col < W; ++col) {
            int want = fill;
            if (row >= first && row <= last && col >= c.x && col < c.x + wc) {
                const int above = (row - first) % 2 == 0 ? row : row - 1;
                const int below = above + 2 <= H - 1 ? above + 2 : above;
                want = (row == above || path == KernelPath::Refused)
                           ? frame2.row(above)[col]
                           : roundedMean(frame2.row(above)[col], frame2.row(below)[col]);
            }
            if (dst.row(row)[col] != want)
                return "row " + std::to_string(row) + ", column " + std::to_string(col) + ": " +
                       std::to_string(int(dst.row(row)[col])) + ", want " + std::to_string(want);
        }
    return "";
}

template <class T, class Tile>
void tileRowsAndValues(Tile tile)
{
    const TileCase cases[] = {
        {480, 0, 0, 70, 480, 1},  // rows 0..477
        {480, 0, 0, 70, 480, 0},  // rows 1..478
        {90, 5, 1, 30, 40, 1},    // an odd first row near the top
        {90, 40, 50, 64, 64, 0},  // past the right and bottom edges
        {91, 0, 88, 70, 10, 1},   // one pair above the last row
        {90, 0, 87, 70, 10, 0},   // the first pair is the last two rows
        {90, 10, 0, 20, 1, 1},    // a single row: nothing
    };
    for (const TileCase& c : cases)
        for (const KernelPath path : {KernelPath::Refused, KernelPath::LineMean}) {
            auto frames = randomFrames<T>(70, c.H, 3u + c.H);
            const PlaneBuffer<T>* pointers[5] = {&frames[0], &frames[1], &frames[2], &frames[3], &frames[4]};
            PlaneBuffer<T> dst;
            allocPlane(dst, 70, c.H);
            const T fill = T(7);
            for (int row = 0; row < c.H; ++row)
                std::fill_n(dst.row(row), 70, fill);
            const bool refused = path == KernelPath::Refused;
            ASSERT_EQ(tile(pointers, 5, dst, c.x, c.y, c.w, c.h, refused ? 5.0f : 0.5f, 0.05f, 0.62f, c.refEvenRows,
                           1, refused ? 0 : 2),
                      1);
            EXPECT_EQ(checkTile(frames[2], dst, c, path, fill), "")
                << "tile " << c.x << ", " << c.y << ", " << c.w << " x " << c.h << " of height " << c.H
                << (c.refEvenRows ? ", even" : ", odd") << " reference rows, " << (refused ? "refused" : "line mean");
        }
}

TEST(DeinterlaceTile, WritesItsRowsFromTheReferenceField)
{
    tileRowsAndValues<u8>(deinterlaceTile_8u);
    tileRowsAndValues<s16>(deinterlaceTile_16s);
}

TEST(DeinterlaceTile, RefusesCountsAndOriginsOutsideTheFrame)
{
    auto frames = randomFrames<u8>(80, 90, 5);
    std::vector<const PlaneBuffer<u8>*> pointers = {&frames[0], &frames[1], &frames[2], &frames[3], &frames[4],
                                                    &frames[4], &frames[4], &frames[4], &frames[4]};
    PlaneBuffer<u8> dst;
    allocPlane(dst, 80, 90);
    setPlane_8u(9, dst);
    struct Case {
        int count, x, y, result;
    };
    for (const Case c : {Case{4, 0, 0, 0}, Case{9, 0, 0, 0}, Case{5, 80, 0, 0}, Case{5, 0, 90, 0},
                         Case{5, -1, 0, 0}, Case{5, 0, -2, 0}, Case{8, 79, 89, 1}}) {
        EXPECT_EQ(deinterlaceTile_8u(pointers.data(), c.count, dst, c.x, c.y, 16, 16, 5.0f, 0.05f, 0.62f, 1, 1, 0),
                  c.result)
            << c.count << " frames at " << c.x << ", " << c.y;
        if (c.result == 0) {
            EXPECT_EQ(checkTile(frames[2], dst, TileCase{90, 0, 0, 0, 0, 1}, KernelPath::Refused, u8(9)), "");
        }
    }
}

// Window row r shows frame row y0 + rowOffset + 2r and column c frame column
// x0 + c; outside the frame the nearest row of the field, and column, repeat.
// A field starts at frame row rowOffset, or one lower under an odd y0.
TEST(DeinterlaceTile, FieldWindowsRepeatTheNearestFieldRow)
{
    PlaneBuffer<u8> frame;
    allocPlane(frame, 6, 10);
    for (int row = 0; row < 10; ++row)
        for (int col = 0; col < 6; ++col)
            frame.row(row)[col] = u8(10 * row + col);
    struct Case {
        int height, x0, y0, rowOffset;
        std::vector<int> rows;
        std::vector<int> cols;
    };
    const Case cases[] = {
        {10, -2, -4, 0, {0, 0, 0, 2, 4, 6, 8, 8}, {0, 0, 0, 1, 2, 3, 4, 5}},
        {10, 0, -4, 1, {1, 1, 1, 3, 5, 7, 9, 9}, {0, 1, 2, 3, 4, 5, 5, 5}},
        {10, 3, -4, 2, {2, 2, 2, 4, 6, 8, 8, 8}, {3, 4, 5, 5, 5, 5, 5, 5}},
        {10, 0, -3, 0, {1, 1, 1, 3, 5, 7, 9, 9}, {0, 1, 2, 3, 4, 5, 5, 5}},
        {10, 0, 2, 1, {3, 5, 7, 9, 9, 9, 9, 9}, {0, 1, 2, 3, 4, 5, 5, 5}},
        {9, 0, 0, 1, {1, 3, 5, 7, 7, 7, 7, 7}, {0, 1, 2, 3, 4, 5, 5, 5}},
        {2, 0, -4, 2, {1, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 2, 3, 4, 5, 5, 5}}, // no row of the field in the frame
    };
    for (const Case& c : cases) {
        PlaneBuffer<u8> window;
        allocPlane(window, 8, 8);
        getFieldWindow_8u(frame.data, frame.step, 6, c.height, c.x0, c.y0, c.rowOffset, window);
        for (int r = 0; r < 8; ++r)
            for (int col = 0; col < 8; ++col)
                EXPECT_EQ(window.row(r)[col], 10 * c.rows[r] + c.cols[col])
                    << "window " << c.x0 << ", " << c.y0 << " offset " << c.rowOffset << " of height " << c.height
                    << ": row " << r << ", column " << col;
    }
}

// Five colour frames of random pixels; the functions take them one byte
// lower, as the video deinterlacer hands its frames over, so that their bytes
// 1..3 are the frames' R, G, B and byte 0 the fourth byte.
std::vector<qxtest::VideoFrame> randomColourFrames(int w, int h, unsigned seed)
{
    std::vector<qxtest::VideoFrame> run;
    for (int k = 0; k < 5; ++k) {
        qxtest::VideoFrame f(w, h);
        qxtest::fillRandom(f.data(), f.step, w, h, seed + k, 0, 255, 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                f.at(x, y)[3] = qxtest::VideoFrame::kFourth;
        run.push_back(std::move(f));
    }
    return run;
}

std::array<int, 3> studioYCbCr(const u8* rgb)
{
    // Y as the luma window reads it, Cb and Cr as the colour window does.
    const float y = 0.257f * rgb[0] + 0.504f * rgb[1] + 0.098f * rgb[2];
    const std::array<int, 3> c = qxtest::ycbcrOf(rgb);
    return {std::min(255, int(std::nearbyint(y)) + 16), c[1], c[2]};
}

// With the written bytes left as Y, Cb, Cr: reference rows carry frame 2's
// luma and colour, each new row the luma above it (a refused kernel) or the
// rounded mean of the rows around it, and its colour that mean in any case.
// Bytes outside the tile's rows and columns, and every fourth byte, keep the
// fill.
std::string checkArgbTile(const qxtest::VideoFrame& frame2, const qxtest::VideoFrame& dst, const TileCase& c,
                          KernelPath path, u8 fill)
{
    const int W = frame2.width, H = frame2.height;
    const int wc = std::min(c.w, W - c.x), hc = std::min(c.h, H - c.y), b = c.refEvenRows ? 0 : 1;
    const int first = c.y + b, last = first + 2 * writtenPairs(H, c.y, hc, b) - 1;
    for (int row = 0; row < H; ++row)
        for (int col = 0; col < W; ++col)
            for (int k = 0; k < 4; ++k) {
                int want = k == 3 ? qxtest::VideoFrame::kFourth : fill;
                if (k < 3 && row >= first && row <= last && col >= c.x && col < c.x + wc) {
                    const int above = (row - first) % 2 == 0 ? row : row - 1;
                    const int below = above + 2 <= H - 1 ? above + 2 : above;
                    const int a = studioYCbCr(frame2.at(col, above))[k], z = studioYCbCr(frame2.at(col, below))[k];
                    want = row == above || (k == 0 && path == KernelPath::Refused) ? a : roundedMean(a, z);
                }
                if (dst.at(col, row)[k] != want)
                    return "byte " + std::to_string(k) + " of " + std::to_string(col) + ", " + std::to_string(row) +
                           ": " + std::to_string(int(dst.at(col, row)[k])) + ", want " + std::to_string(want);
            }
    return "";
}

TEST(DeinterlaceArgbTile, ReferenceColourKeptAndNewRowsFromTheirNeighbours)
{
    const TileCase cases[] = {
        {60, 0, 0, 50, 60, 1},
        {60, 7, 3, 20, 30, 0},
        {60, 30, 40, 64, 64, 1},
        {61, 0, 0, 50, 61, 0},
    };
    for (const TileCase& c : cases)
        for (const KernelPath path : {KernelPath::Refused, KernelPath::LineMean}) {
            auto run = randomColourFrames(50, c.H, 40u + c.x);
            std::vector<const u8*> frames;
            std::vector<int> steps;
            for (auto& f : run) {
                frames.push_back(f.data() - 1);
                steps.push_back(f.step);
            }
            qxtest::VideoFrame dst(50, c.H);
            std::fill(dst.px.begin(), dst.px.end(), u8(5));
            for (int y = 0; y < c.H; ++y)
                for (int x = 0; x < 50; ++x)
                    dst.at(x, y)[3] = qxtest::VideoFrame::kFourth;
            const bool refused = path == KernelPath::Refused;
            ASSERT_EQ(deinterlaceArgbTile_8u(frames.data(), steps.data(), 5, dst.data() - 1, dst.step, 50,
                                             refused ? 5.0f : 0.4f, 0.05f, 0.62f, c.H, c.x, c.y, c.w, c.h,
                                             c.refEvenRows, 1, refused ? 7 : 2, 1),
                      1);
            EXPECT_EQ(checkArgbTile(run[2], dst, c, path, 5), "")
                << "tile " << c.x << ", " << c.y << ", " << c.w << " x " << c.h << " of height " << c.H
                << (refused ? ", refused" : ", line mean");
        }
}

// Written as R, G, B, the reference rows come back through the YCbCr round
// trip, within two levels.
TEST(DeinterlaceArgbTile, ReferenceRowsSurviveTheRoundTripToRgb)
{
    auto run = randomColourFrames(40, 90, 9);
    std::vector<const u8*> frames;
    std::vector<int> steps;
    for (auto& f : run) {
        frames.push_back(f.data() - 1);
        steps.push_back(f.step);
    }
    qxtest::VideoFrame dst(40, 90);
    ASSERT_EQ(deinterlaceArgbTile_8u(frames.data(), steps.data(), 5, dst.data() - 1, dst.step, 40, 5.0f, 0.05f, 0.62f,
                                     90, 0, 0, 40, 90, 0, 0, 0, 0),
              1);
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 40; ++x) {
            EXPECT_EQ(dst.at(x, y)[3], qxtest::VideoFrame::kFourth);
            if (y % 2 == 1 && y < 88) {
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(dst.at(x, y)[k], run[2].at(x, y)[k], 2) << x << ", " << y << " byte " << k;
            }
        }
    EXPECT_EQ(dst.at(5, 0)[0], 0) << "row 0 is not the tile's to write";
}

// The rows 0 .. H - 3 of a frame (the tiles leave the last two to their
// caller) as an image of three channels, or of the studio luma.
qxtest::Image rowsOf(const qxtest::VideoFrame& f, bool lumaOnly)
{
    qxtest::Image img(f.width, f.height - 2, lumaOnly ? 1 : 3);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < f.width; ++x)
            for (int c = 0; c < img.channels; ++c)
                img.at(x, y, c) = lumaOnly ? float(studioYCbCr(f.at(x, y))[0]) : float(f.at(x, y)[c]);
    return img;
}

template <class T>
qxtest::Image rowsOf(const PlaneBuffer<T>& p)
{
    qxtest::Image img(p.size.width, p.size.height - 2, 1);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            img.at(x, y) = float(p.row(y)[x]);
    return img;
}

template <class T>
PlaneBuffer<T> lumaPlane(const qxtest::VideoFrame& f, int scale)
{
    PlaneBuffer<T> p;
    allocPlane(p, f.width, f.height);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            p.row(y)[x] = T(studioYCbCr(f.at(x, y))[0] * scale);
    return p;
}

qxtest::VideoFrame lineDoubled(const qxtest::VideoFrame& f)
{
    qxtest::VideoFrame d = f;
    for (int y = 1; y < f.height; y += 2)
        std::copy(f.at(0, y - 1), f.at(0, y - 1) + 4 * f.width, d.at(0, y));
    return d;
}

// Five frames interlaced from a pan of two pixels a field, even rows first,
// deinterlaced over a 2 x 2 grid of tiles at the instant of frame 2's first
// field: the colour tiles and the plane tiles (8-bit luma, and 16-bit at 128
// times the scale) come closer to the progressive frame of that instant than
// line doubling, and a still scene comes back nearly exact.
TEST(DeinterlaceTiles, PanCloserToTheProgressiveTruthThanLineDoubling)
{
    const qxtest::Image photo = qxtest::loadPhoto("chelsea.png");
    ASSERT_GT(photo.width, 0);
    constexpr int W = 160, H = 128, kShift = 2;
    const qxtest::VideoFrame truth = qxtest::photoFrame(photo, 4 * kShift, 40, W, H);
    for (const bool still : {false, true}) {
        std::vector<qxtest::VideoFrame> run;
        if (still)
            run.assign(5, truth);
        else
            for (int k = 0; k < 5; ++k) {
                qxtest::VideoFrame f(W, H);
                for (int y = 0; y < H; ++y)
                    qxtest::copyPhotoRow(f, photo, y, kShift * (2 * k + y % 2), 40);
                run.push_back(std::move(f));
            }
        const char* scene = still ? "still" : "pan";

        std::vector<const u8*> frames;
        std::vector<int> steps;
        for (auto& f : run) {
            frames.push_back(f.data() - 1);
            steps.push_back(f.step);
        }
        qxtest::VideoFrame dst(W, H);
        for (int t = 0; t < 4; ++t)
            ASSERT_EQ(deinterlaceArgbTile_8u(frames.data(), steps.data(), 5, dst.data() - 1, dst.step, W, 5.0f, 0.05f,
                                             0.62f, H, (t % 2) * W / 2, (t / 2) * H / 2, W / 2, H / 2, 1, 1, 2, 0),
                      1);
        const double colour = qxtest::psnr(rowsOf(dst, false), rowsOf(truth, false), 255);
        const double doubled = qxtest::psnr(rowsOf(lineDoubled(run[2]), false), rowsOf(truth, false), 255);
        if (still)
            EXPECT_GT(colour, 40.0) << "colour tiles, " << scene;
        else
            EXPECT_GT(colour, doubled + 1.0) << "colour tiles, " << scene;

        const auto planeTiles = [&](auto zero, int scale) {
            using T = decltype(zero);
            std::array<PlaneBuffer<T>, 5> planes;
            for (int k = 0; k < 5; ++k)
                planes[k] = lumaPlane<T>(run[k], scale);
            const PlaneBuffer<T>* pointers[5] = {&planes[0], &planes[1], &planes[2], &planes[3], &planes[4]};
            PlaneBuffer<T> out;
            allocPlane(out, W, H);
            for (int t = 0; t < 4; ++t) {
                const int x = (t % 2) * W / 2, y = (t / 2) * H / 2;
                const float strength = 5.0f * (sizeof(T) == 1 ? 1 : 128);
                if constexpr (sizeof(T) == 1)
                    deinterlaceTile_8u(pointers, 5, out, x, y, W / 2, H / 2, strength, 0.05f, 0.62f, 1, 1, 2);
                else
                    deinterlaceTile_16s(pointers, 5, out, x, y, W / 2, H / 2, strength, 0.05f, 0.62f, 1, 1, 2);
            }
            const PlaneBuffer<T> truthLuma = lumaPlane<T>(truth, scale);
            PlaneBuffer<T> doubledLuma = lumaPlane<T>(run[2], scale);
            for (int y = 1; y < H; y += 2)
                std::copy_n(doubledLuma.row(y - 1), W, doubledLuma.row(y));
            const double got = qxtest::psnr(rowsOf(out), rowsOf(truthLuma), 255.0 * scale);
            const double line = qxtest::psnr(rowsOf(doubledLuma), rowsOf(truthLuma), 255.0 * scale);
            if (still)
                EXPECT_GT(got, 40.0) << sizeof(T) * 8 << "-bit plane tiles, " << scene;
            else
                EXPECT_GT(got, line + 1.0) << sizeof(T) * 8 << "-bit plane tiles, " << scene;
        };
        planeTiles(u8(0), 1);
        planeTiles(s16(0), 128);
    }
}

// An allocation that fails at any point of a tile, in its own windows or
// inside the kernel, leaves as MemoryException with the destination as it
// was (and, under the address sanitizer, nothing leaked).
TEST(DeinterlaceTiles, AllocationFailuresLeaveTheDestination)
{
    auto planes = randomFrames<u8>(90, 100, 17);
    const PlaneBuffer<u8>* pointers[5] = {&planes[0], &planes[1], &planes[2], &planes[3], &planes[4]};
    auto run = randomColourFrames(90, 100, 27);
    std::vector<const u8*> frames;
    std::vector<int> steps;
    for (auto& f : run) {
        frames.push_back(f.data() - 1);
        steps.push_back(f.step);
    }
    PlaneBuffer<u8> dst;
    allocPlane(dst, 90, 100);
    setPlane_8u(9, dst);
    qxtest::VideoFrame colour = run[0];
    const qxtest::VideoFrame colourBefore = colour;
    const auto tiles = [&](int which) {
        if (which == 0)
            deinterlaceTile_8u(pointers, 5, dst, 10, 20, 40, 40, 5.0f, 0.05f, 0.62f, 1, 1, 2);
        else
            deinterlaceArgbTile_8u(frames.data(), steps.data(), 5, colour.data() - 1, colour.step, 90, 5.0f, 0.05f,
                                   0.62f, 100, 10, 20, 40, 40, 1, 1, 2, 0);
    };
    for (int which = 0; which < 2; ++which)
        for (int okBefore = 0;; ++okBefore) {
            bool thrown = false;
            {
                qxtest::AllocFailureScope fail(okBefore);
                try {
                    tiles(which);
                } catch (const MemoryException&) {
                    thrown = true;
                }
            }
            if (!thrown)
                break;
            if (which == 0)
                ASSERT_EQ(checkTile(planes[2], dst, TileCase{100, 0, 0, 0, 0, 1}, KernelPath::Refused, u8(9)), "")
                    << "plane tile, failure after " << okBefore;
            else
                ASSERT_EQ(colour.px, colourBefore.px) << "colour tile, failure after " << okBefore;
        }
}

} // namespace
