// Block motion search of the multi-frame video kernels, and the detail layers
// that the temporal filters take of a frame run.
//
// A search finds how the block of the centre frame whose top-left pixel is
// (x, y) moved, by the sum of absolute differences (an exact double) between
// it and displaced blocks: a coarse grid of every second offset, dy from
// 1 - ry and dx from 1 - rx upwards while below ry and rx (dy the outer loop),
// then the four diagonal neighbours of the grid's winner, in the order
// (-1, -1), (+1, -1), (-1, +1), (+1, +1). A point wins only by a strictly lower
// cost, so among equal costs the first examined stays; the best cost starts
// at 1e50, so with an empty grid (a range below 1) the cheapest diagonal of
// (0, 0) wins. Only plane 0 of a Yuv3Plane record is read.
//
// The caller keeps every displaced block inside its frame: r pixels (rx
// across, ry down) in the per-frame search, k r for the frame k steps from the
// centre in the linear search, 4 r for the outermost fields. The searches do
// not test bounds beyond an assertion. They always return 1 and keep no state,
// so distinct calls may run at once.
#pragma once

#include "frame/core/frameBuffers.h"

namespace qxframe {

struct MotionVector {
    int dx = 0;
    int dy = 0;
};

// The search order above over any cost of a vector (a double, lower is
// better): the grid of every second offset, then the diagonals of its winner.
template <class Cost>
MotionVector gridDiagonalSearch(int rx, int ry, Cost cost)
{
    double best = 1e50;
    MotionVector v;
    for (long long dy = 1 - static_cast<long long>(ry); dy < ry; dy += 2)
        for (long long dx = 1 - static_cast<long long>(rx); dx < rx; dx += 2) {
            const double c = cost(int(dx), int(dy));
            if (c < best) {
                best = c;
                v = {int(dx), int(dy)};
            }
        }
    const MotionVector centre = v;
    static constexpr int kDiagonals[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (const auto& d : kDiagonals) {
        const MotionVector p{centre.dx + d[0], centre.dy + d[1]};
        const double c = cost(p.dx, p.dy);
        if (c < best) {
            best = c;
            v = p;
        }
    }
    return v;
}

// The exact sum of |a - b| over plane 0 of the block of a at (ax, ay) and the
// block of b at (bx, by).
double lumaL1Diff(const Yuv3Plane<u8>& a, int ax, int ay, const Yuv3Plane<u8>& b, int bx, int by, Size block);
double lumaL1Diff(const Yuv3Plane<s16>& a, int ax, int ay, const Yuv3Plane<s16>& b, int bx, int by, Size block);
double lumaL1Diff(const PlaneBuffer<u8>& a, int ax, int ay, const PlaneBuffer<u8>& b, int bx, int by, Size block);
double lumaL1Diff(const PlaneBuffer<s16>& a, int ax, int ay, const PlaneBuffer<s16>& b, int bx, int by, Size block);

// frames[0 .. 2c], the centre at c. One vector per frame, each the best
// displacement of the block into that frame alone; dx[c] = dy[c] = 0.
int blockSearchEachFrameYuv3_8u(const Yuv3Plane<u8>* frames, int c, int x, int y, const Size* block, int rx, int ry,
                                int* dx, int* dy);
int blockSearchEachFrameYuv3_16s(const Yuv3Plane<s16>* frames, int c, int x, int y, const Size* block, int rx,
                                 int ry, int* dx, int* dy);

// One velocity for the run: frame c + k is compared at k (dx, dy), frame c - k
// at -k (dx, dy), the costs of the 2c frames summed. (0, 0) is written first.
int linearMotionSearchYuv3_8u(const Yuv3Plane<u8>* frames, int c, int x, int y, const Size* block, int rx, int ry,
                              int* dx, int* dy);
int linearMotionSearchYuv3_16s(const Yuv3Plane<s16>* frames, int c, int x, int y, const Size* block, int rx,
                               int ry, int* dx, int* dy);
int linearMotionSearch_8u(const PlaneBuffer<u8>* frames, int c, int x, int y, const Size* block, int rx, int ry,
                          int* dx, int* dy);
int linearMotionSearch_16s(const PlaneBuffer<s16>* frames, int c, int x, int y, const Size* block, int rx, int ry,
                           int* dx, int* dy);

// One velocity for a centre field and four fields on each side, fm[k - 1]
// being k steps earlier and fp[k - 1] k steps later: c1 is compared with the
// fields at odd distance, c0 with those at even distance, both at (x, y).
// (0, 0) is written first.
int fieldMotionSearch9Yuv3_8u(const Yuv3Plane<u8>& c0, const Yuv3Plane<u8>& c1, const Yuv3Plane<u8>& fm1,
                              const Yuv3Plane<u8>& fm2, const Yuv3Plane<u8>& fm3, const Yuv3Plane<u8>& fm4,
                              const Yuv3Plane<u8>& fp1, const Yuv3Plane<u8>& fp2, const Yuv3Plane<u8>& fp3,
                              const Yuv3Plane<u8>& fp4, int x, int y, const Size* block, int rx, int ry, int* dx,
                              int* dy);
int fieldMotionSearch9_8u(const PlaneBuffer<u8>& c0, const PlaneBuffer<u8>& c1, const PlaneBuffer<u8>& fm1,
                          const PlaneBuffer<u8>& fm2, const PlaneBuffer<u8>& fm3, const PlaneBuffer<u8>& fm4,
                          const PlaneBuffer<u8>& fp1, const PlaneBuffer<u8>& fp2, const PlaneBuffer<u8>& fp3,
                          const PlaneBuffer<u8>& fp4, int x, int y, const Size* block, int rx, int ry, int* dx,
                          int* dy);
int fieldMotionSearch9_16s(const PlaneBuffer<s16>& c0, const PlaneBuffer<s16>& c1, const PlaneBuffer<s16>& fm1,
                           const PlaneBuffer<s16>& fm2, const PlaneBuffer<s16>& fm3, const PlaneBuffer<s16>& fm4,
                           const PlaneBuffer<s16>& fp1, const PlaneBuffer<s16>& fp2, const PlaneBuffer<s16>& fp3,
                           const PlaneBuffer<s16>& fp4, int x, int y, const Size* block, int rx, int ry, int* dx,
                           int* dy);

// Every frame of frames[0 .. 2c] (all of one size) in place becomes its detail
// layer, frame minus its 9-tap Gaussian blur of the given sigma in both
// directions: the other frames first, the centre last, so that work holds the
// centre frame's blur on return. The 16-bit layer is the saturated difference;
// the 8-bit one is 127 + the difference halved (ties to even), saturated to
// 0..255. The blur keeps the four edge columns (a layer of 0, or 127) and
// takes its top and bottom four rows from the horizontal pass alone. work is
// resized to the frames' size when it differs, and the scratch planes are
// allocated, before any frame is touched: MemoryException leaves the frames
// unchanged. Returns 1.
int highPassFramesYuv3_16s(Yuv3Plane<s16>* frames, int c, Yuv3Plane<s16>& work, float sigma);
int highPassFramesYuv3_8u(Yuv3Plane<u8>* frames, int c, Yuv3Plane<u8>& work, float sigma);

} // namespace qxframe
