// The candidate evaluators of the field kernels against a per-pixel model of
// their errors and predictions, the properties their callers rely on (a
// table over the eight members), the two pair clamps and the range fallback,
// and the gains the kernels take from the balance.
#include "frame/video/fieldCandidates.h"

#include "frame/core/planeOps.h"
#include "frame/spatial/gaussFilters.h"
#include "framePlanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace qxframe;

// ---- the arithmetic, per pixel ----------------------------------------------

long long roundEven(long long num, long long den)
{
    // Integer division in C++ truncates toward zero and the remainder takes the sign of num, so a
    // negative num needs the correction below to give a floor quotient with a remainder of 0 to
    // den - 1. For -3 / 2 the pair -1, -1 becomes -2, 1. den must be positive.
    long long q = num / den, r = num % den;
    if (r < 0)
        --q, r += den;
    // A tie moves to the even quotient: 5 / 2 stays at 2 because 2 is even, 7 / 2 goes from 3 to
    // 4. The expected values are compared exactly, so rounding halves upward here would show as
    // off-by-one mismatches.
    if (2 * r > den || (2 * r == den && (q & 1)))
        ++q;
    return q;
}

// Takes the wide type so that sums and products are formed without overflow first and limited to
// the range of T afterwards. The result returns as int, ready for further arithmetic.
template <class T>
int sat(long long v)
{
    return int(std::clamp<long long>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// Each operation works on ints that already fit T and gives back one that fits T. Chaining them
// therefore saturates and rounds at every step, which differs from one wide computation rounded at
// the end.
template <class T>
struct Px {
    // 16-bit gaps saturate before they are made absolute.
    static int diff(int a, int b)
    {
        // For 16-bit samples -32768 - 32767 is -65535, which saturates to -32768. Byte differences
        // stay signed and unsaturated here, since limiting them to 0..255 would lose the negative
        // half.
        long long d = (long long)a - b;
        if constexpr (sizeof(T) == 2)
            d = sat<T>(d);
        // The second saturation matters for 16 bits: the absolute value of -32768 is 32768, one
        // more than the type holds, and becomes 32767.
        return sat<T>(std::abs(d));
    }
    // Needs no saturation, as a mean lies between its two inputs. Ties go to even, so the mean of
    // 2 and 3 is 2 and that of 3 and 4 is 4.
    static int mean(int a, int b) { return int(roundEven((long long)a + b, 2)); }
    static int add(int a, int b) { return sat<T>((long long)a + b); }
    // v is a factor in 64ths, 64 leaving p as it is. With v = 80, 30 gives 37.5 and so 38.
    static int scale(int p, int v) { return sat<T>(roundEven((long long)p * v, 64)); }
};

// ---- a scene of pictures and outputs ----------------------------------------

constexpr int kPicW = 48, kPicH = 40;

// The random inputs and output planes for one member run. Contents depend on seed, range and block
// size alone, so two scenes built alike are identical, and the checks use that to compare runs or
// to look up the inputs of a run.
template <class T>
struct Scene {
    // Pictures: F (or K), S, L and the unread third; matching planes.
    Yuv3Plane<T> F, S, L, X;
    // The model compares M0 with M1 for interpolation members. For insertion members it compares
    // M0 with N0, M1 with N1 and N0 with N2.
    PlaneBuffer<T> M0, M1, N0, N1, N2;
    // Outputs, larger than the block so that nothing past it may be written.
    PlaneBuffer<T> E, T2, W;
    // The prediction. The single-plane members fill plane 0 and leave the other two with their
    // seeded contents.
    Yuv3Plane<T> D;

    Scene(Size block, unsigned seed, int lo, int hi)
    {
        // The seed advances with each plane, so no two share a sequence and a mixed-up argument
        // shows in the results. Changing the order of these loops changes the contents of the
        // scene.
        for (auto* p : {&F, &S, &L, &X}) {
            allocYuv3(*p, kPicW, kPicH);
            qxtest::fillRandom(*p, seed++, lo, hi);
        }
        for (auto* p : {&M0, &M1, &N0, &N1, &N2}) {
            allocPlane(*p, kPicW, kPicH);
            qxtest::fillRandom(*p, seed++, lo, hi);
        }
        // Random contents instead of zeros, so that a cell a member fails to write is unlikely to
        // match the model by chance.
        for (auto* p : {&E, &T2, &W}) {
            allocPlane(*p, block.width + 3, block.height + 2);
            qxtest::fillRandom(*p, seed++, lo, hi);
        }
        allocYuv3(D, block.width + 3, block.height + 2);
        qxtest::fillRandom(D, seed++, lo, hi);
    }
};

// Plane 0 of a picture as a single plane (the single-plane members' view).
template <class T>
PlaneBuffer<T>& plane0(Yuv3Plane<T>& p, std::vector<std::unique_ptr<PlaneBuffer<T>>>& keep)
{
    // This is a copy, so writes to it do not reach the picture. Holding it through a unique_ptr
    // keeps the returned reference valid when a later call makes the vector grow, which happens
    // where several planes are prepared for one call.
    auto b = std::make_unique<PlaneBuffer<T>>();
    allocPlane(*b, p.size.width, p.size.height);
    for (int y = 0; y < p.size.height; ++y)
        std::copy_n(p.row(0, y), p.size.width, b->row(y));
    keep.push_back(std::move(b));
    return *keep.back();
}

// ---- the members behind one face --------------------------------------------

enum class Kind { Avg, Copy };
// Gauss depends on sigma and may be skipped, Blur uses the fixed float kernels, and Box averages
// 3x3 cells for interpolation and 5x5 for insertion. They also differ in how wide a border they
// leave unsmoothed.
enum class Smooth { Gauss, Blur, Box };

// w weights the chroma term and g the whole cost, both in 64ths; bias is added last and matters to
// the interpolation members alone. The adapters narrow these to the sample type, so values for the
// 8-bit members must stay within 0..255.
struct Params {
    float sigma = 1.5f;
    int w = 40, g = 80, bias = 3;
};

// The offsets differ from one another so that swapped coordinates change the result. Every block
// has to fit the picture: the furthest right starts at 25 and ends before 38 of 48 columns, the
// lowest starts at 17 and ends before 28 of 40 rows.
struct Positions {
    int x0 = 20, y0 = 15;          // the block matched against (the current block for copies)
    int xa = 18, ya = 14;          // a, or s for copies
    int xb = 23, yb = 17;          // b, or t for copies
    int xu = 25, yu = 10;          // u for copies
};

// Wraps kernels of different signatures so that one check can loop over them. kind, smooth and
// colour must describe what run calls, since the model picks its formula from them.
template <class T>
struct Member {
    std::string name;
    Kind kind;
    Smooth smooth;
    // False for members that take single planes. Chroma then adds nothing to the expected costs,
    // and the model check compares plane 0 of D alone.
    bool colour;
    // Runs the member on the scene; E/T2 receive E/T or EA/EB.
    std::function<void(Scene<T>&, const Size&, const Params&, const Positions&)> run;
};

std::vector<Member<u8>> members8u()
{
    using Sc = Scene<u8>;
    return {
        {"AvgGauss", Kind::Avg, Smooth::Gauss, true,
         [](Sc& s, const Size& b, const Params& p, const Positions& q) {
             // M1 comes before M0 in the argument list, although M0 is the plane read at x0, y0
             // and M1 the one read at a and b.
             fieldAvgCandidateGaussYuv3_8u(s.F, s.M1, s.M0, &b, p.sigma, u8(p.w), u8(p.g), u8(p.bias), q.x0, q.y0,
                                           q.xa, q.ya, q.xb, q.yb, s.E, s.T2, s.D, s.W);
         }},
        {"AvgBlur", Kind::Avg, Smooth::Blur, true,
         [](Sc& s, const Size& b, const Params& p, const Positions& q) {
             fieldAvgCandidateBlurYuv3_8u(s.F, s.M1, s.M0, &b, u8(p.w), u8(p.g), u8(p.bias), q.x0, q.y0, q.xa, q.ya,
                                          q.xb, q.yb, s.E, s.T2, s.D, s.W);
         }},
        {"AvgBox8u", Kind::Avg, Smooth::Box, false,
         [](Sc& s, const Size& b, const Params& p, const Positions& q) {
             // Owns the single-plane copies until the call is done. The prediction lands in such a
             // copy and has to be written back to plane 0 of s.D, where the checks read it.
             std::vector<std::unique_ptr<PlaneBuffer<u8>>> keep;
             PlaneBuffer<u8>& d = plane0(s.D, keep);
             fieldAvgCandidateBox_8u(plane0(s.F, keep), s.M1, s.M0, &b, u8(p.g), u8(p.bias), q.x0, q.y0, q.xa, q.ya,
                                     q.xb, q.yb, s.E, s.T2, d);
             for (int y = 0; y < d.size.height; ++y)
                 std::copy_n(d.row(y), d.size.width, s.D.row(0, y));
         }},
        {"CopyGauss", Kind::Copy, Smooth::Gauss, true,
         [](Sc& s, const Size& b, const Params& p, const Positions& q) {
             // After the current block come three groups of picture, matching plane and position:
             // S with N0 at s, L with N1 at t, X with N2 at u.
             fieldCopyCandidateGaussYuv3_8u(s.F, s.M1, s.M0, q.x0, q.y0, &b, p.sigma, u8(p.w), u8(p.g), s.S, s.N0,
                                            q.xa, q.ya, s.L, s.N1, q.xb, q.yb, s.X, s.N2, q.xu, q.yu, s.E, s.T2,
                                            s.D, s.W);
         }},
        {"CopyBlur", Kind::Copy, Smooth::Blur, true,
         [](Sc& s, const Size& b, const Params& p, const Positions& q) {
             fieldCopyCandidateBlurYuv3_8u(s.F, s.M1, s.M0, q.x0, q.y0, &b, u8(p.w), u8(p.g), s.S, s.N0, q.xa, q.ya,
                                           s.L, s.N1, q.xb, q.yb, s.X, s.N2, q.xu, q.yu, s.E, s.T2, s.D, s.W);
         }},
        {"CopyBox8u", Kind::Copy, Smooth::Box, false,
         [](Sc& s, const Size& b, const Params& p, const Positions& q) {
             std::vector<std::unique_ptr<PlaneBuffer<u8>>> keep;
             PlaneBuffer<u8>& d = plane0(s.D, keep);
             fieldCopyCandidateBox_8u(plane0(s.F, keep), s.M1, s.M0, q.x0, q.y0, &b, u8(p.g), plane0(s.S, keep),
                                      s.N0, q.xa, q.ya, plane0(s.L, keep), s.N1, q.xb, q.yb, plane0(s.X, keep), s.N2,
                                      q.xu, q.yu, s.E, s.T2, d, s.W);
             for (int y = 0; y < d.size.height; ++y)
                 std::copy_n(d.row(y), d.size.width, s.D.row(0, y));
         }},
    };
}

// Same adapters for 16-bit samples, where the members listed are the box ones, so sigma and w have
// no effect on these runs.
std::vector<Member<s16>> members16s()
{
    using Sc = Scene<s16>;
    return {
        {"AvgBox16s", Kind::Avg, Smooth::Box, false,
         [](Sc& s, const Size& b, const Params& p, const Positions& q) {
             std::vector<std::unique_ptr<PlaneBuffer<s16>>> keep;
             PlaneBuffer<s16>& d = plane0(s.D, keep);
             fieldAvgCandidateBox_16s(plane0(s.F, keep), s.M1, s.M0, &b, s16(p.g), s16(p.bias), q.x0, q.y0, q.xa,
                                      q.ya, q.xb, q.yb, s.E, s.T2, d);
             for (int y = 0; y < d.size.height; ++y)
                 std::copy_n(d.row(y), d.size.width, s.D.row(0, y));
         }},
        {"CopyBox16s", Kind::Copy, Smooth::Box, false,
         [](Sc& s, const Size& b, const Params& p, const Positions& q) {
             std::vector<std::unique_ptr<PlaneBuffer<s16>>> keep;
             PlaneBuffer<s16>& d = plane0(s.D, keep);
             fieldCopyCandidateBox_16s(plane0(s.F, keep), s.M1, s.M0, q.x0, q.y0, &b, s16(p.g), plane0(s.S, keep),
                                       s.N0, q.xa, q.ya, plane0(s.L, keep), s.N1, q.xb, q.yb, plane0(s.X, keep),
                                       s.N2, q.xu, q.yu, s.E, s.T2, d, s.W);
             for (int y = 0; y < d.size.height; ++y)
                 std::copy_n(d.row(y), d.size.width, s.D.row(0, y));
         }},
    };
}

// ---- the model --------------------------------------------------------------

using Grid = std::vector<std::vector<int>>;

// Indexed by row first, then column, and zeroed.
Grid grid(Size s) { return Grid(s.height, std::vector<int>(s.width, 0)); }

template <class T>
int px(const PlaneBuffer<T>& p, int x, int y) { return p.row(y)[x]; }
template <class T>
int px(const Yuv3Plane<T>& p, int k, int x, int y) { return p.row(k, y)[x]; }

// The smoothing of a member over the whole block, from the library's own
// 9-tap filter (tested with the neighbourhood filters) or the float kernels.
template <class T>
Grid smoothGauss(const Grid& g, Size s, float sigma)
{
    // The negated comparison also sends a NaN sigma down the unsmoothed path.
    if (!(double(sigma) > 0.8))
        return g;
    PlaneBuffer<T> p, w;
    allocPlane(p, s.width, s.height);
    allocPlane(w, s.width, s.height);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            p.row(y)[x] = T(g[y][x]);
    // The result is read back from p, so the filter works in place and w is merely its workspace,
    // left unfilled beforehand.
    guass9Filter(p, w, sigma, sigma);
    Grid out = g;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            out[y][x] = p.row(y)[x];
    return out;
}

// Vertical pass, then horizontal, with rounding to a byte in between, so merging the passes would
// change results. r and c are the half-lengths of the kernels. Cells within r rows or c columns of
// the edge keep the input value.
Grid smoothFloat(const Grid& g, Size s, const float* vk, int r, const float* hk, int c)
{
    Grid w = g, out = g;
    // nearbyint follows the current rounding mode, by default ties to even. The limit of 255 makes
    // this helper fit for 8-bit members alone.
    auto round8 = [](float v) { return int(std::clamp(std::nearbyint(v), 0.0f, 255.0f)); };
    // All columns are filtered here, the outer ones included, because the next pass reads c
    // neighbours on either side. With c = 2 the cell at x = 2 needs columns 0 to 4 of w.
    for (int y = r; y < s.height - r; ++y)
        for (int x = 0; x < s.width; ++x) {
            float acc = 0.0f;
            // The sum stays in float: the comparison is exact, and a wider type could round a
            // value close to a half the other way.
            for (int i = 0; i <= 2 * r; ++i)
                acc += vk[i] * float(g[y - r + i][x]);
            w[y][x] = round8(acc);
        }
    for (int y = r; y < s.height - r; ++y)
        for (int x = c; x < s.width - c; ++x) {
            float acc = 0.0f;
            for (int i = 0; i <= 2 * c; ++i)
                acc += hk[i] * float(w[y][x - c + i]);
            out[y][x] = round8(acc);
        }
    return out;
}

// Averages n x n cells of src, n being 3 or 5, and takes the border from keep, a different grid.
// The border is two cells wide for both sizes, so a 13x11 block has 9x7 averaged cells.
Grid boxInside(const Grid& src, const Grid& keep, Size s, int n)
{
    Grid out = keep;
    for (int y = 2; y < s.height - 2; ++y)
        for (int x = 2; x < s.width - 2; ++x) {
            long long sum = 0;
            for (int j = -n / 2; j <= n / 2; ++j)
                for (int i = -n / 2; i <= n / 2; ++i)
                    sum += src[y + j][x + i];
            // With 9 or 25 as divisor no tie can occur: a sum of 40 over 9 cells gives 4, a sum of
            // 41 gives 5.
            out[y][x] = int(roundEven(sum, n * n));
        }
    return out;
}

// e is the smoothed matching cost, t the unsmoothed one, and d the predicted samples by plane.
struct Expected {
    Grid e, t;
    Grid d[3];
};

// Computes what a member should write, reading nothing but the inputs of the scene. Both kinds go
// the same way: per-pixel errors, smoothing over the block, then the terms added in a fixed order,
// which matters because every step rounds or saturates.
template <class T>
Expected model(const Member<T>& m, Scene<T>& sc, Size s, const Params& p, const Positions& q)
{
    using P = Px<T>;
    Expected x{grid(s), grid(s), {grid(s), grid(s), grid(s)}};
    // Any gain other than 64 applies to interpolation and box members, while the remaining
    // insertion members take gains above 64 alone. A gain of 50 thus lowers the cost of AvgGauss
    // and leaves that of CopyGauss as it was.
    const bool gainOn = m.kind == Kind::Avg || m.smooth == Smooth::Box ? p.g != 64 : p.g > 64;
    // A weight of 8 still counts as none; 9 is the first that brings chroma in.
    const bool chroma = m.colour && p.w > 8;
    if (m.kind == Kind::Avg) {
        Grid ta = grid(s), eb = grid(s), mean = grid(s);
        for (int j = 0; j < s.height; ++j)
            for (int i = 0; i < s.width; ++i) {
                // One block of M0 is matched against two places in M1, and the mean of both errors
                // goes into the smoothing.
                const int m0 = px(sc.M0, q.x0 + i, q.y0 + j);
                ta[j][i] = P::diff(m0, px(sc.M1, q.xa + i, q.ya + j));
                eb[j][i] = P::diff(m0, px(sc.M1, q.xb + i, q.yb + j));
                mean[j][i] = P::mean(ta[j][i], eb[j][i]);
            }
        // The box variant keeps the error of b alone on its border, not the mean. The blur is
        // shorter vertically, 3 taps against 5.
        x.e = m.smooth == Smooth::Gauss  ? smoothGauss<T>(mean, s, p.sigma)
              : m.smooth == Smooth::Blur ? smoothFloat(mean, s, fieldBlurKernel3, 1, fieldBlurKernel5, 2)
                                         : boxInside(mean, eb, s, 3);
        for (int j = 0; j < s.height; ++j)
            for (int i = 0; i < s.width; ++i) {
                auto f = [&](int k, bool b) {
                    return px(sc.F, k, (b ? q.xb : q.xa) + i, (b ? q.yb : q.ya) + j);
                };
                // The difference between the two lines goes into both costs, but e takes it before
                // chroma is added, so chroma counts in T alone.
                int t = P::diff(f(0, false), f(0, true));
                int e = P::add(x.e[j][i], t);
                if (chroma) {
                    // With w = 40, g = 80 and bias = 3, a line difference of 20 and a chroma mean
                    // of 16 give 20 + 10 = 30, scaled to 37.5 and rounded to 38, then 41. A
                    // smoothed error of 12 gives e = 32, then 40, then 43.
                    int c = P::mean(P::diff(f(1, false), f(1, true)), P::diff(f(2, false), f(2, true)));
                    if (p.w != 64)
                        c = P::scale(c, p.w);
                    t = P::add(t, c);
                }
                if (gainOn)
                    t = P::scale(t, p.g), e = P::scale(e, p.g);
                // Added after the gain, so the bias itself is not scaled; with a gain of 0 both
                // costs equal the bias.
                if (p.bias != 0)
                    t = P::add(t, p.bias), e = P::add(e, p.bias);
                x.e[j][i] = e;
                x.t[j][i] = t;
                // The prediction averages both lines in all planes, whatever w says about chroma
                // in the costs.
                for (int k = 0; k < 3; ++k)
                    x.d[k][j][i] = P::mean(f(k, false), f(k, true));
            }
        return x;
    }
    // Insertion compares two pairs of planes, each at its own offset. Their errors are summed, not
    // averaged, and the sum saturates before smoothing: 200 + 100 enters an 8-bit filter as 255.
    Grid ea = grid(s), sum = grid(s), eb = grid(s);
    for (int j = 0; j < s.height; ++j)
        for (int i = 0; i < s.width; ++i) {
            ea[j][i] = P::diff(px(sc.M0, q.x0 + i, q.y0 + j), px(sc.N0, q.xa + i, q.ya + j));
            eb[j][i] = P::diff(px(sc.M1, q.x0 + i, q.y0 + j), px(sc.N1, q.xb + i, q.yb + j));
            sum[j][i] = P::add(ea[j][i], eb[j][i]);
        }
    // On its border the box variant keeps ea, the first error without the second. The blur uses 5
    // taps vertically and 9 horizontally, so in a 13x11 block it reaches rows 2 to 8 and columns 4
    // to 8.
    x.e = m.smooth == Smooth::Gauss  ? smoothGauss<T>(sum, s, p.sigma)
          : m.smooth == Smooth::Blur ? smoothFloat(sum, s, fieldBlurKernel5, 2, fieldBlurKernel9, 4)
                                     : boxInside(sum, ea, s, 5);
    for (int j = 0; j < s.height; ++j)
        for (int i = 0; i < s.width; ++i) {
            // The last row has none below it within the block and uses its own error. The two
            // means round one after the other: 5 and 6 give 6, and with 9 that gives 8, where a
            // single weighted average of 7.25 would give 7.
            int t = j + 1 < s.height ? P::mean(eb[j][i], eb[j + 1][i]) : eb[j][i];
            t = P::mean(t, P::diff(px(sc.N0, q.xa + i, q.ya + j), px(sc.N2, q.xu + i, q.yu + j)));
            if (chroma) {
                auto cd = [&](int k) {
                    // Chroma compares the current block of F with L at t, whereas the prediction
                    // is taken from S.
                    return P::diff(px(sc.F, k, q.x0 + i, q.y0 + j), px(sc.L, k, q.xb + i, q.yb + j));
                };
                int c = P::mean(cd(1), cd(2));
                if (p.w != 64)
                    c = P::scale(c, p.w);
                t = P::add(t, c);
            }
            // Unlike in interpolation, no picture difference and no bias join the smoothed error.
            int e = x.e[j][i];
            if (gainOn)
                t = P::scale(t, p.g), e = P::scale(e, p.g);
            x.e[j][i] = e;
            x.t[j][i] = t;
            for (int k = 0; k < 3; ++k)
                x.d[k][j][i] = px(sc.S, k, q.xa + i, q.ya + j);
        }
    return x;
}

// Reads the block alone and drops the margin of the output plane, so grids can be compared with
// the model's directly.
template <class T>
Grid read(const PlaneBuffer<T>& p, Size s)
{
    Grid g = grid(s);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            g[y][x] = p.row(y)[x];
    return g;
}

template <class T>
Grid read(const Yuv3Plane<T>& p, int k, Size s)
{
    Grid g = grid(s);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            g[y][x] = p.row(k, y)[x];
    return g;
}

// An empty string means equality. Comparing it with "" makes a failure print the place and both
// values instead of two whole grids.
std::string firstMismatch(const Grid& got, const Grid& want)
{
    for (size_t y = 0; y < want.size(); ++y)
        for (size_t x = 0; x < want[y].size(); ++x)
            if (got[y][x] != want[y][x])
                return "at " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(got[y][x]) +
                       " want " + std::to_string(want[y][x]);
    return "";
}

// ---- the case table ---------------------------------------------------------

const Size kBlock(13, 11);

struct Case {
    const char* what;
    Params p;
};

// The rows sit on the switches of the model: weights 8, 9 and 64, sigma on either side of 0.8,
// gains below, at and above 64. The bias of 250 forces saturation in 8 bits: a cost of 10 scales
// by 100 / 64 to 16, and 266 becomes 255.
const Case kCases[] = {
    {"all terms", {1.5f, 40, 80, 3}},
    {"gain below 64, chroma unweighted", {2.0f, 64, 50, 0}},
    {"sigma 0.8f, chroma weight 9", {0.8f, 9, 64, 10}},
    {"sigma below 0.8, chroma weight 8", {0.79f, 8, 100, 250}},
    {"gain 0", {1.2f, 200, 0, 1}},
};

// Overloads let the templates below copy either sample type by one name. The caller passes a
// destination it has not allocated, so the copy has to size it.
void copyPlane(const PlaneBuffer<u8>& s, PlaneBuffer<u8>& d) { copyPlane_8u(s, d); }
void copyPlane(const PlaneBuffer<s16>& s, PlaneBuffer<s16>& d) { copyPlane_16s(s, d); }

template <class T>
void checkAgainstModel(const std::vector<Member<T>>& ms, int lo, int hi)
{
    for (const auto& m : ms)
        for (const auto& c : kCases) {
            Scene<T> sc(kBlock, 11, lo, hi);
            const Positions q;
            // The expectation and the snapshot of E both come before the run, as the run
            // overwrites the outputs.
            const Expected want = model(m, sc, kBlock, c.p, q);
            PlaneBuffer<T> eBefore;
            copyPlane(sc.E, eBefore);
            m.run(sc, kBlock, c.p, q);
            const std::string where = m.name + ", " + c.what;
            EXPECT_EQ(firstMismatch(read(sc.E, kBlock), want.e), "") << where << ": E";
            EXPECT_EQ(firstMismatch(read(sc.T2, kBlock), want.t), "") << where << ": T";
            for (int k = 0; k < (m.colour ? 3 : 1); ++k)
                EXPECT_EQ(firstMismatch(read(sc.D, k, kBlock), want.d[k]), "") << where << ": D" << k;
            // Nothing past the block.
            for (int y = 0; y < sc.E.size.height; ++y)
                for (int x = 0; x < sc.E.size.width; ++x)
                    if (x >= kBlock.width || y >= kBlock.height) {
                        // An assertion, so the first stray write ends the check instead of
                        // reporting every cell of the margin.
                        ASSERT_EQ(sc.E.row(y)[x], eBefore.row(y)[x]) << where << " at " << x << "," << y;
                    }
        }
}

TEST(FieldCandidates, MembersMatchThePerPixelModel)
{
    // The full 16-bit range drives differences and sums into saturation. The range up to 1023
    // keeps every cost far from the limits, so there the plain arithmetic decides.
    checkAgainstModel(members8u(), 0, 255);
    checkAgainstModel(members16s(), -32768, 32767);
    checkAgainstModel(members16s(), 0, 1023);
}

// ---- properties the kernels rely on -------------------------------------------

struct Outputs {
    // Equality covers all three planes of D even for single-plane members; their untouched planes
    // hold the same seeded values in every run with equal scene arguments.
    Grid e, t, d[3];
    bool operator==(const Outputs& o) const
    {
        return e == o.e && t == o.t && d[0] == o.d[0] && d[1] == o.d[1] && d[2] == o.d[2];
    }
};

// One run on a fresh scene (the same seed every time), after `prepare` has
// changed it.
template <class T>
Outputs runOn(const Member<T>& m, const Params& p, const Positions& q,
              const std::function<void(Scene<T>&)>& prepare = {}, int lo = 0, int hi = 255)
{
    // With the seed fixed, two runs over the same range differ solely through parameters,
    // positions or prepare. An empty prepare tests false and is skipped.
    Scene<T> sc(kBlock, 23, lo, hi);
    if (prepare)
        prepare(sc);
    m.run(sc, kBlock, p, q);
    return {read(sc.E, kBlock), read(sc.T2, kBlock), {read(sc.D, 0, kBlock), read(sc.D, 1, kBlock), read(sc.D, 2, kBlock)}};
}

template <class T>
void checkProperties(const std::vector<Member<T>>& ms)
{
    using P = Px<T>;
    for (const auto& m : ms) {
        SCOPED_TRACE(m.name);
        const Positions q;
        // Switches every optional term off: sigma too small to smooth, chroma weight at 8, gain at
        // 64, no bias. Each property below then turns on a single term.
        const Params plain{0.5f, 8, 64, 0};

        if (m.kind == Kind::Avg) {
            // a = b: the two lines agree, and E is the one matching error.
            Positions same = q;
            same.xb = same.xa, same.yb = same.ya;
            // Has to repeat the seed and range used by runOn, because the expected errors are
            // looked up here while the member ran on its own scene.
            Scene<T> sc(kBlock, 23, 0, 255);
            const Outputs o = runOn(m, plain, same);
            bool zero = true, unsmoothed = true;
            for (int y = 0; y < kBlock.height; ++y)
                for (int x = 0; x < kBlock.width; ++x) {
                    zero &= o.t[y][x] == 0;
                    // Marks cells whose error passes unsmoothed: all of them for Gauss at this
                    // sigma, row 0 and columns 0 and 1 for the blur, two rows and two columns for
                    // the box. The bottom and right borders are not checked.
                    const bool band = m.smooth == Smooth::Gauss || y == 0 || x < 2 ||
                                      (m.smooth == Smooth::Box && y < 2);
                    if (band)
                        unsmoothed &= o.e[y][x] == P::diff(px(sc.M0, q.x0 + x, q.y0 + y),
                                                           px(sc.M1, same.xa + x, same.ya + y));
                }
            EXPECT_TRUE(zero) << "T with a = b";
            EXPECT_TRUE(unsmoothed) << "E with a = b";

            // A bias of 10 raises both costs by 10, up to the largest value.
            Params biased = plain;
            biased.bias = 10;
            const Outputs base = runOn(m, plain, q), up = runOn(m, biased, q);
            bool raised = true, saturated = false;
            for (int y = 0; y < kBlock.height; ++y)
                for (int x = 0; x < kBlock.width; ++x) {
                    raised &= up.e[y][x] == P::add(base.e[y][x], 10) && up.t[y][x] == P::add(base.t[y][x], 10);
                    // From 246 upward the added 10 passes 255. Without such a cell the saturating
                    // half of the property would go untested, but 16-bit costs from samples up to
                    // 255 cannot come near their limit, hence the size test.
                    saturated |= base.e[y][x] > 245;
                }
            EXPECT_TRUE(raised) << "bias";
            if (sizeof(T) == 1) {
                EXPECT_TRUE(saturated) << "the scene reaches the saturation of the bias";
            }
        }

        // A gain below 64 scales the costs of the interpolation members and
        // the box members, and leaves the other insertion members alone.
        Params half = plain;
        // Halving a finished cost works as the expectation because the gain follows the sum and
        // plain has no bias. Ties still go to even: 5 becomes 2 and 7 becomes 4.
        half.g = 32;
        const Outputs full = runOn(m, plain, q), scaled = runOn(m, half, q);
        const bool scales = m.kind == Kind::Avg || m.smooth == Smooth::Box;
        for (int y = 0; y < kBlock.height; ++y)
            for (int x = 0; x < kBlock.width; ++x) {
                ASSERT_EQ(scaled.e[y][x], scales ? P::scale(full.e[y][x], 32) : full.e[y][x]) << x << "," << y;
                ASSERT_EQ(scaled.t[y][x], scales ? P::scale(full.t[y][x], 32) : full.t[y][x]) << x << "," << y;
            }

        if (m.colour) {
            // w <= 8: the costs take nothing from chroma.
            auto scramble = [](Scene<T>& sc) {
                // F and L are the pictures whose chroma the costs would use. D is left out of the
                // comparison, since interpolation averages F's chroma into it regardless of w.
                for (auto* pic : {&sc.F, &sc.L})
                    for (int k = 1; k < 3; ++k)
                        qxtest::fillRandom(pic->plane[k], pic->step, pic->size.width, pic->size.height, 99 + k, 0,
                                           255);
            };
            // T is spelled out because a lambda cannot be deduced as a std::function parameter.
            const Outputs a = runOn(m, plain, q), b = runOn<T>(m, plain, q, scramble);
            EXPECT_EQ(a.e, b.e) << "chroma read with w = 8";
            EXPECT_EQ(a.t, b.t) << "chroma read with w = 8";
        }

        if (m.smooth != Smooth::Box) {
            // Nothing depends on what the work plane held.
            const Params smooth{1.7f, 40, 70, 2};
            // Builds a prepare step that fills the work plane with one value, so two runs differ
            // in nothing but what W held on entry.
            auto fill = [](int v) {
                return [v](Scene<T>& sc) {
                    for (int y = 0; y < sc.W.size.height; ++y)
                        std::fill_n(sc.W.row(y), sc.W.size.width, T(v));
                };
            };
            EXPECT_TRUE(runOn<T>(m, smooth, q, fill(0)) == runOn<T>(m, smooth, q, fill(255))) << "W";
        }

        if (m.smooth == Smooth::Gauss) {
            // The float is widened before it meets 0.8: 0.8f itself (0.800000012)
            // smooths, the float below it does not.
            Params none = plain, below = plain, limit = plain;
            // nextafter gives the largest float below 0.8f, which makes the two sigmas adjacent
            // and pins the threshold exactly.
            none.sigma = 0.0f, below.sigma = std::nextafter(0.8f, 0.0f), limit.sigma = 0.8f;
            EXPECT_TRUE(runOn(m, below, q) == runOn(m, none, q)) << "a sigma below 0.8 smooths";
            EXPECT_FALSE(runOn(m, limit, q) == runOn(m, none, q)) << "sigma 0.8f does not smooth";
        }
    }
}

TEST(FieldCandidates, PropertiesTheKernelsRelyOn)
{
    checkProperties(members8u());
    checkProperties(members16s());
}

// ---- range limits -------------------------------------------------------------

Yuv3Plane<u8> yuv(int w, int h, unsigned seed)
{
    Yuv3Plane<u8> p;
    allocYuv3(p, w, h);
    qxtest::fillRandom(p, seed, 0, 255);
    return p;
}

void setPixel(Yuv3Plane<u8>& p, int x, int y, int v0, int v1, int v2)
{
    p.row(0, y)[x] = u8(v0), p.row(1, y)[x] = u8(v1), p.row(2, y)[x] = u8(v2);
}

// One pixel of D at (1, 1) against s0 = Src(1, 1) and s1 below it or to its
// right; chroma tells which of them D took.
TEST(FieldRangeLimits, PairClampsTakeTheNearerLineWithTheirChroma)
{
    // Each row gives the two source lumas, the luma of D and the source pixel whose three samples
    // D should end up with.
    struct Case {
        bool vertical;
        int s0, s1, d;
        int from; // 0: s0, 1: s1, -1: D unchanged
    };
    const Case cases[] = {
        {true, 100, 100, 101, 1},  // a tie: s1 is the upper bound
        {true, 100, 100, 99, 0},   // and s0 the lower one
        {true, 100, 100, 100, -1},
        {true, 120, 80, 79, 1},    // s1 is lower
        {true, 120, 80, 121, 0},
        {true, 80, 120, 100, -1},
        {false, 100, 100, 101, 1},
        {false, 50, 60, 40, 0},
        {false, 60, 50, 61, 0},
    };
    for (const auto& c : cases) {
        Yuv3Plane<u8> src = yuv(4, 3, 1), d = yuv(4, 3, 2);
        setPixel(src, 1, 1, c.s0, 10, 11);
        setPixel(src, c.vertical ? 1 : 2, c.vertical ? 2 : 1, c.s1, 20, 21);
        setPixel(d, 1, 1, c.d, 30, 31);
        if (c.vertical)
            clampToVerticalPairYuv3_8u(src, d, 1, 1, 1, 1);
        else
            clampToHorizontalPairYuv3_8u(src, d, 1, 1, 1, 1);
        // Distinct chroma values tell the sources apart even when s0 equals s1, as in the tie
        // cases. Index 2 stands for an unchanged D, which from marks as -1.
        const int want[3][3] = {{c.s0, 10, 11}, {c.s1, 20, 21}, {c.d, 30, 31}};
        const int* w = want[c.from < 0 ? 2 : c.from];
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(d.row(k, 1)[1], w[k]) << (c.vertical ? "vertical " : "horizontal ") << c.s0 << " " << c.s1
                                            << " " << c.d << " plane " << k;
    }
}

TEST(FieldRangeLimits, PairClampsCoverTheirRegionOnly)
{
    // d and before share a seed, so before holds the contents of d as they were ahead of the
    // clamp.
    Yuv3Plane<u8> src = yuv(9, 8, 3), d = yuv(9, 8, 4), before = yuv(9, 8, 4);
    // The arguments are left, top, width and height. The region ends at row 6, and its lower
    // partner row 7 is the last row of the source.
    clampToVerticalPairYuv3_8u(src, d, 2, 1, 5, 6);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 9; ++x) {
            const bool in = x >= 2 && x < 7 && y >= 1 && y < 7;
            const int v = d.row(0, y)[x];
            if (!in) {
                EXPECT_EQ(v, before.row(0, y)[x]) << x << "," << y;
                continue;
            }
            // Inside the region the luma must lie between the source pixel and the one below it,
            // in either order.
            const int a = src.row(0, y)[x], b = src.row(0, y + 1)[x];
            EXPECT_GE(v, std::min(a, b)) << x << "," << y;
            EXPECT_LE(v, std::max(a, b)) << x << "," << y;
        }
}

// Every pixel strictly outside [min − t, max + t] of its two lines takes the
// fallback's three samples; the rest keep theirs.
TEST(FieldRangeLimits, FallbackReplacesExactlyThePixelsOutsideTheRange)
{
    const Size s(13, 9);
    const int x = 3, y = 2;
    for (int t : {0, 5, 250}) {
        Yuv3Plane<u8> src = yuv(20, 14, 5), fb = yuv(20, 14, 6), d = yuv(s.width, s.height, 7);
        Yuv3Plane<u8> before = yuv(s.width, s.height, 7);
        // Some pixels on the bounds themselves.
        for (int i = 0; i < s.width; i += 3) {
            // Every third pixel of row 1 is put exactly on its lower bound, in d and in the
            // reference alike. Such a pixel must be kept, so a comparison that includes the bound
            // would fail here.
            const int a = src.row(0, y + 1)[x + i], b = src.row(0, y + 2)[x + i];
            d.row(0, 1)[i] = before.row(0, 1)[i] = u8(std::max(0, std::min(a, b) - t));
        }
        PlaneBuffer<u8> lo, hi, mask;
        for (auto* p : {&lo, &hi, &mask})
            allocPlane(*p, s.width, s.height);
        fallbackOutsideRangeYuv3_8u(u8(t), src, fb, x, y, d, lo, hi, mask);
        int replaced = 0, kept = 0;
        for (int j = 0; j < s.height; ++j)
            for (int i = 0; i < s.width; ++i) {
                const int u = src.row(0, y + j)[x + i], v = src.row(0, y + j + 1)[x + i];
                // The bounds stop at 0 and 255 instead of wrapping: a smaller line of 3 with t = 5
                // gives 0, not 254.
                const int low = std::max(0, std::min(u, v) - t), high = std::min(255, std::max(u, v) + t);
                EXPECT_EQ(lo.row(j)[i], low);
                EXPECT_EQ(hi.row(j)[i], high);
                const int d0 = before.row(0, j)[i];
                const bool outside = d0 > high || d0 < low;
                (outside ? replaced : kept)++;
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(d.row(k, j)[i], outside ? fb.row(k, y + j)[x + i] : before.row(k, j)[i])
                        << "t " << t << " at " << i << "," << j << " plane " << k;
            }
        // With t = 250 the range covers nearly all byte values, so a run without any replacement
        // is acceptable there.
        if (t < 250) {
            EXPECT_GT(replaced, 0);
        }
        EXPECT_GT(kept, 0);
    }
}

// ---- gains ------------------------------------------------------------------

TEST(FieldGains, FollowTheBalance)
{
    // The expected bases fit the balance times 128 cut to an integer, with 64 as the least: 0.62
    // gives 79.36 and so 79, and -3 gives 64. The outer gain is about a tenth higher, 86.9
    // becoming 87.
    struct Spatial {
        float balance;
        int base, outer, inner;
    };
    for (const auto& c : {Spatial{0.62f, 79, 87, 79}, Spatial{0.5f, 64, 70, 64}, Spatial{-3.0f, 64, 70, 64},
                          Spatial{0.6f, 76, 84, 76}, Spatial{0.95f, 121, 133, 121}}) {
        const int base = fieldSpatialBase(c.balance);
        EXPECT_EQ(base, c.base) << c.balance;
        for (int d = -2; d <= 2; ++d)
            EXPECT_EQ(fieldSpatialGain(d, base), std::abs(d) == 2 ? c.outer : c.inner) << c.balance << " " << d;
    }
    // A NaN balance falls back to the lower limit as well.
    EXPECT_EQ(fieldSpatialBase(std::nanf("")), 64);

    // The values mirror the spatial side with 1 - balance: 0.2 gives 0.8 x 128 = 102.4 and so 102,
    // while 0.62 would give 48 and is held at 64.
    EXPECT_EQ(fieldTemporalBase(0.62f), 64);
    EXPECT_EQ(fieldTemporalBase(0.5f), 64);
    EXPECT_EQ(fieldTemporalBase(0.2f), 102);
    EXPECT_EQ(fieldTemporalBase(0.05f), 121);
    // trunc(sqrt(A(|i|)^2 + A(|j|)^2) 64 + 0.499) by |i| (rows) and |j|.
    const int table[5][3] = {{91, 91, 93}, {91, 91, 93}, {93, 93, 95}, {95, 95, 97}, {98, 98, 100}};
    // Signs do not matter. The smallest entry corresponds to both terms being 1: sqrt(2) x 64 +
    // 0.499 is 91.009, cut to 91.
    for (int i = -4; i <= 4; ++i)
        for (int j = -2; j <= 2; ++j)
            EXPECT_EQ(fieldTemporalGain(i, j, 64), table[std::abs(i)][std::abs(j)]) << i << "," << j;
    EXPECT_EQ(fieldTemporalGain(3, 0, 64), 95);
    EXPECT_EQ(fieldTemporalGain(1, 0, 64), 91);
}

TEST(FieldGains, ParametersBecomeTheirLowBits)
{
    // The integer part wraps instead of saturating: 288 - 256 leaves 32, so a factor of 4.5 acts
    // like 0.5. In the 16-bit case below, 40000 - 65536 gives -25536.
    EXPECT_EQ(truncLowBits<u8>(4.5f * 64.0f), 32);  // 288
    EXPECT_EQ(truncLowBits<u8>(0.5f * 64.0f), 32);
    EXPECT_EQ(truncLowBits<u8>(7.9), 7);
    EXPECT_EQ(truncLowBits<u8>(-1.5), 255);          // -1
    EXPECT_EQ(truncLowBits<s16>(40000.7), -25536);
    EXPECT_EQ(truncLowBits<u8>(std::nan("")), 0);
    EXPECT_EQ(truncLowBits<u8>(HUGE_VAL), 0);
    // Both powers are multiples of 65536, so the low sixteen bits are zero. The value is beyond
    // any 64-bit integer, where a plain cast would be undefined.
    EXPECT_EQ(truncLowBits<s16>(std::ldexp(1.0, 70) + std::ldexp(1.0, 18)), 0);
}

TEST(FieldGains, BlurKernelsAreSymmetricAndSumToOne)
{
    const std::pair<const float*, int> kernels[] = {{fieldBlurKernel3, 3}, {fieldBlurKernel5, 5}, {fieldBlurKernel9, 9}};
    for (const auto& [k, n] : kernels) {
        double sum = 0.0;
        for (int i = 0; i < n; ++i) {
            sum += k[i];
            EXPECT_EQ(k[i], k[n - 1 - i]) << n << " taps, " << i;
            // Strictly rising up to the centre; the symmetry check above covers the falling half.
            if (i < n / 2) {
                EXPECT_LT(k[i], k[i + 1]) << n << " taps, " << i;
            }
        }
        // The tolerance leaves room for taps stored as rounded floats.
        EXPECT_NEAR(sum, 1.0, 3e-7) << n << " taps";
        // A normalised Gaussian of sigma (n - 1) / 2.
        const double sigma = (n - 1) / 2.0;
        // Sigma equals the distance from the centre tap to the end one, so the expected ratio is
        // exp(-0.5), about 0.6065, for each of the three lengths.
        EXPECT_NEAR(k[0] / k[n / 2], std::exp(-sigma * sigma / (2 * sigma * sigma)), 1e-5) << n << " taps";
    }
}

} // namespace
