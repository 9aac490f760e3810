/*
 * Rebuilds a field's missing lines into M and cleans its own lines into O by collecting
 * motion-compensated candidates per pixel and fusing the best of them. sr_DI9YFieldYCbCr checks
 * the sizes, fills both outputs with their start values and then drives one Deinterlacer. That
 * object finds a single velocity, tries small deviations around it from the candidate tables and
 * hands the cost and prediction of each candidate to shared slots. The order is fixed: M must hold
 * its interpolation before missingLines measures the allowance on it, and missingLines creates the
 * slots that ownLines and fuse use.
 */
#include "nineFieldDeinterlace.h"

#include "bidirSlots.h"

#include "blockOps.h"
#include "frame/core/interp2x.h"
#include "frame/spatial/gaussFilters.h"
#include "frame/spatial/medianRankFilters.h"

#include <optional>

namespace qxframe {

namespace {

using bidir::Vec2;

constexpr int kX0 = 28, kY0 = 18;
// 20 = 4 * 5 and 12 = 4 * 3: room for a displacement of four field periods at a velocity of up to
// 5 x 3.
constexpr int kSearchX0 = 20, kSearchY0 = 12;
constexpr float kMinStartWeight = 0.00001f;
constexpr double kMinStrength = 0.51;

// m by + c.
struct Linear {
    int m, c;
    int at(int by) const { return m * by + c; }
};

// A missing-line candidate: the check pair at distance checkDist (earlier
// field at checkEarlier lines, later at checkLater) compared with F0, and the
// source pair at distance sourceDist whose mean is the prediction; the pairs
// sit at -+distance U horizontally.
struct MissingCase {
    int checkDist;
    Linear checkEarlier, checkLater;
    // Odd source distances land on the half-line positions where M's lines lie, so their offsets
    // mirror each other; even ones do not. With by = 1 the second case checks lines -4 + 3 = -1
    // and 4 - 3 = 1, but predicts from -2 + 2 = 0 and 2 - 1 = 1.
    int sourceDist;
    Linear sourceEarlier, sourceLater;
};
// Vertical velocities by - 1, by - 0.75, by - 0.25, by, by + 0.25, by + 0.75,
// by + 1, and by again from the outermost pairs.
constexpr MissingCase kMissing[8] = {
    {2, {-2, 2}, {2, -2}, 1, {-1, 1}, {1, -1}},  {4, {-4, 3}, {4, -3}, 2, {-2, 2}, {2, -1}},
    {4, {-4, 1}, {4, -1}, 2, {-2, 1}, {2, 0}},   {2, {-2, 0}, {2, 0}, 1, {-1, 0}, {1, 0}},
    {4, {-4, -1}, {4, 1}, 2, {-2, 0}, {2, 1}},   {4, {-4, -3}, {4, 3}, 2, {-2, -1}, {2, 2}},
    {2, {-2, -2}, {2, 2}, 1, {-1, -1}, {1, 1}},  {4, {-4, 0}, {4, 0}, 3, {-3, 0}, {3, 0}},
};

// An own-line candidate: the pair at distance dist, earlier field at
// `earlier` lines and later at `later`.
struct OwnCase {
    int dist;
    Linear earlier, later;
};
// Vertical velocities by - 0.5 (twice), by, by + 0.5 (twice).
constexpr OwnCase kOwn[5] = {
    {2, {-2, 1}, {2, -1}}, {1, {-1, 0}, {1, -1}}, {2, {-2, 0}, {2, 0}}, {1, {-1, -1}, {1, 0}}, {2, {-2, -1}, {2, 1}},
};

// The pictures and both pointer arrays are borrowed and must outlive the object. The two passes
// share the work planes and slots, so they run one after the other.
class Deinterlacer {
public:
    Deinterlacer(const Yuv3Plane<u8>& F0, const Yuv3Plane<u8>* const earlier[4], const Yuv3Plane<u8>* const later[4],
                 Size window)
        : f0_(F0), earlier_(earlier), later_(later), win_(window), w_(window)
    {
        v_ = nineFieldVelocity(F0, earlier, later);
    }

    void missingLines(const Yuv3Plane<u8>& M, int n)
    {
        // Comes before the candidates because it uses w_.cost and w_.work as scratch.
        allowance(M);
        slots_.emplace(win_, kX0, kY0, n);
        slots_->resetCosts();
        for (int o = -3; o <= 3; ++o) {
            // Seven horizontal offsets times eight cases give 56 candidates per pixel; the
            // vertical deviation comes from the table alone.
            const int u = v_.dx + o;
            for (const MissingCase& c : kMissing) {
                bidir::halfPixelCandidate(f0_, field(-c.checkDist), field(c.checkDist),
                                          Vec2{-c.checkDist * u, c.checkEarlier.at(v_.dy)},
                                          Vec2{c.checkDist * u, c.checkLater.at(v_.dy)}, M, field(-c.sourceDist),
                                          field(c.sourceDist), Vec2{-c.sourceDist * u, c.sourceEarlier.at(v_.dy)},
                                          Vec2{c.sourceDist * u, c.sourceLater.at(v_.dy)}, kX0, kY0, w_);
                keep();
            }
        }
    }

    void ownLines()
    {
        // Drops the costs of the previous pass so that its matches cannot outrank the 7 x 5 = 35
        // candidates tried here.
        slots_->resetCosts();
        for (int o = -3; o <= 3; ++o) {
            const int u = v_.dx + o;
            for (const OwnCase& c : kOwn) {
                bidirPredictYuv3_8u(f0_, field(-c.dist), field(c.dist), kX0, kY0, -c.dist * u, c.earlier.at(v_.dy),
                                    c.dist * u, c.later.at(v_.dy), w_.cost, w_.prediction);
                keep();
            }
        }
    }

    void fuse(float strength, float startWeight, Yuv3Plane<u8>& out, bool debug)
    {
        // With null the debug map of an earlier call stays as it is, so M's map survives the
        // fusion of O.
        slots_->fuse(strength, startWeight, out, debug ? &w_.debugMap : nullptr);
    }

    const PlaneBuffer<u8>& debugMap() const { return w_.debugMap; }

private:
    const Yuv3Plane<u8>& field(int k) const
    {
        // k runs from -4 to 4 and the arrays start at distance 1: -1 gives earlier_[0], 4 gives
        // later_[3].
        return k == 0 ? f0_ : k < 0 ? *earlier_[-k - 1] : *later_[k - 1];
    }

    void keep()
    {
        // Filtering the cost before the slots compare it keeps a single outlying value from
        // deciding a pixel's choice.
        medianByMode_8u(w_.cost, 2, w_.work);
        slots_->keep(w_.cost, w_.prediction, w_.work);
    }

    // How far the interpolated missing sample departs from the lines above
    // and below it, averaged with the horizontal activity there.
    void allowance(const Yuv3Plane<u8>& M)
    {
        const Block<const u8> P = blockAt(M, 0, kX0, kY0, win_);
        auto f0 = [&](int dx, int dy) { return blockAt(f0_, 0, kX0 + dx, kY0 + dy, win_); };
        const Block<u8> a = blockAt(w_.allowance, 0, 0, win_), h = blockAt(w_.cost, 0, 0, win_),
                        w = blockAt(w_.work, 0, 0, win_);
        // Lines of 100 and 120 around an M of 110 give 10 + 10 = 20; with horizontal differences
        // of 3 and 5, mean 4, the allowance becomes (20 + 4) / 2 = 12.
        blockDiff<u8>(f0(0, 0), P, a, win_);
        blockDiff<u8>(f0(0, 1), P, w, win_);
        blockAddSat<u8>(a, w, a, win_);
        blockDiff<u8>(f0(0, 0), f0(1, 0), h, win_);
        blockDiff<u8>(f0(0, 0), f0(-1, 0), w, win_);
        blockMean<u8>(h, w, h, win_);
        blockMean<u8>(a, h, a, win_);
        copyPlane_8u(w_.allowance, w_.smoothedAllowance);
        guass9Filter(w_.smoothedAllowance, w_.work, 1.25f, 1.25f);
    }

    const Yuv3Plane<u8>& f0_;
    const Yuv3Plane<u8>* const* earlier_;
    const Yuv3Plane<u8>* const* later_;
    Size win_;
    bidir::WorkPlanes w_;
    MotionVector v_;
    std::optional<bidir::Slots> slots_;
};

} // namespace

MotionVector nineFieldVelocity(const Yuv3Plane<u8>& F0, const Yuv3Plane<u8>* const earlier[4],
                               const Yuv3Plane<u8>* const later[4])
{
    const Size z(F0.size.width - 2 * kSearchX0, F0.size.height - 2 * kSearchY0);
    auto at = [](int k, int vx, int vy) { return Vec2{kSearchX0 + k * vx, kSearchY0 + k * vy}; };
    // Field f (0 = F0, -k earlier, +k later) at k v against field g at its own.
    auto l1 = [&](const Yuv3Plane<u8>& a, int ka, const Yuv3Plane<u8>& b, int kb, int vx, int vy) {
        const Vec2 pa = at(ka, vx, vy), pb = at(kb, vx, vy);
        return lumaL1Diff(a, pa.x, pa.y, b, pb.x, pb.y, z);
    };
    const Yuv3Plane<u8>&fm1 = *earlier[0], &fm2 = *earlier[1], &fm3 = *earlier[2], &fm4 = *earlier[3];
    const Yuv3Plane<u8>&fp1 = *later[0], &fp2 = *later[1], &fp3 = *later[2], &fp4 = *later[3];
    return gridDiagonalSearch(4, 2, [&](int vx, int vy) {
        // Both fields of each pair have the same parity, so no half-line offset enters the match.
        // The pairs lie two or four periods apart.
        return l1(F0, 0, fm2, -2, vx, vy) + l1(F0, 0, fp2, 2, vx, vy) + l1(F0, 0, fm4, -4, vx, vy) +
               l1(F0, 0, fp4, 4, vx, vy) + l1(fm1, -1, fp1, 1, vx, vy) + l1(fm1, -1, fp3, 3, vx, vy) +
               l1(fm3, -3, fp1, 1, vx, vy);
    });
}

int sr_DI9YFieldYCbCr(const Yuv3Plane<u8>& F0, const Yuv3Plane<u8>& fm1, const Yuv3Plane<u8>& fm2,
                      const Yuv3Plane<u8>& fm3, const Yuv3Plane<u8>& fm4, const Yuv3Plane<u8>& fp1,
                      const Yuv3Plane<u8>& fp2, const Yuv3Plane<u8>& fp3, const Yuv3Plane<u8>& fp4, Yuv3Plane<u8>& O,
                      Yuv3Plane<u8>& M, int debug, float s0, float s1, float q0, float q1, int n)
{
    const Yuv3Plane<u8>* const earlier[4] = {&fm1, &fm2, &fm3, &fm4};
    const Yuv3Plane<u8>* const later[4] = {&fp1, &fp2, &fp3, &fp4};
    const Size size = F0.size;
    const Size window(size.width - 2 * kX0, size.height - 2 * kY0);
    // The window may come out negative for small fields; anything under 58 x 38 fails here, before
    // a block is formed.
    bool valid = window.width >= 2 && window.height >= 2 && n >= 1 && n <= 8 && M.size == size;
    for (int k = 0; k < 4; ++k)
        valid = valid && earlier[k]->size == size && later[k]->size == size;
    if (!valid) {
        copyYuv3_8u(F0, O);
        copyYuv3_8u(F0, M);
        return 0;
    }

    const float wM = bidir::startWeight(q1, kMinStartWeight), wO = bidir::startWeight(q0, kMinStartWeight);
    interp2xPhaseYuv3_8u(F0, M, 0, 1);
    copyYuv3_8u(F0, O);
    // The comparison is in double precision: 0.51f widens to slightly less than 0.51 and counts as
    // below.
    if (double(s0) < kMinStrength && double(s1) < kMinStrength)
        return 1;

    Deinterlacer di(F0, earlier, later, window);
    // Needed even when only s0 passes, since ownLines works on the slots made here.
    di.missingLines(M, n);
    di.fuse(s1, wM, M, debug != 0);
    if (double(s0) >= kMinStrength) {
        // The slots keep the predictions of the missing lines; an empty slot
        // weighs nothing, so none of them reaches O.
        di.ownLines();
        di.fuse(s0, wO, O, false);
    }
    // Drawn after both fusions, which would otherwise overwrite it.
    if (debug) {
        bidir::showDebugMap(di.debugMap(), kX0, kY0, O);
        bidir::showDebugMap(di.debugMap(), kX0, kY0, M);
    }
    return 1;
}

} // namespace qxframe
