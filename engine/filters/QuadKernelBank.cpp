#include "filters/QuadKernelBank.h"

#include <Eigen/Dense>

#include <cmath>
#include <initializer_list>
#include <vector>

namespace {

// Pair 0 of the 9 x 9 bank, its top-left quadrant (rows 0..4 from the top,
// columns 0..4; the odd kernel's column 4 is 0). The pair is mirror-symmetric
// top to bottom; the even kernel is mirror-symmetric left to right, the odd
// one negated.
constexpr float kEvenQuadrant9[5][5] = {
    {-0.00163888f, -0.00344938f, -0.00530364f, 0.00500578f, 0.0210881f},
    {-0.00125531f, -0.00326749f, -0.00797267f, 0.00001923f, 0.0350517f},
    {-0.0023876f, -0.00153992f, -0.00927297f, -0.0113953f, 0.0577492f},
    {-0.00528638f, 0.00164439f, -0.00928596f, -0.0256642f, 0.0828059f},
    {-0.00698867f, 0.00341986f, -0.00910006f, -0.0324753f, 0.0942912f}};
constexpr float kOddQuadrant9[5][4] = {{-0.0000551f, -0.00139459f, -0.00622024f, -0.0158362f},
                                       {0.00162643f, -0.00217573f, -0.00184671f, -0.0258459f},
                                       {0.00536007f, -0.00693884f, 0.00902045f, -0.0410324f},
                                       {0.0097537f, -0.0142703f, 0.0232221f, -0.0573555f},
                                       {0.0117436f, -0.0179891f, 0.0301457f, -0.0647897f}};

// Pair 0 of the 7 x 7 bank in the same layout (rows 0..3, columns 0..3). The
// even kernel's centre row and column and the odd kernel's centre and top rows
// are the published ones. The other values were fitted to them by damped
// Gauss-Newton iterations: the even sum 0.2399; the responses along the axis
// at 0.2 .. 1.0 pi (even 0.42, 0.66, 0.67, 0.59, 0.57, odd 0.54, 0.58, 0.68,
// 0.70); |even| + |odd| at 0.5 pi of 1.29, 1.13, 0.71, 0.26 at 0, 15, 30, 45
// degrees off the axis and 0 from 60 degrees on; a root sum of squares of
// 0.285 for each kernel.
constexpr float kEvenQuadrant7[4][4] = {{-0.00975432f, 0.00886620f, 0.00232813f, 0.0174981f},
                                        {-0.00273851f, -0.0147507f, 0.00977314f, 0.0396546f},
                                        {-0.00300582f, -0.0117482f, -0.0214659f, 0.122209f},
                                        {0.00980576f, -0.0369092f, -0.0427299f, 0.190827f}};
constexpr float kOddQuadrant7[4][3] = {{-0.00203347f, -0.0118975f, -0.0119953f},
                                       {-0.00459407f, -0.0117828f, -0.0268848f},
                                       {-0.0261657f, 0.0235106f, -0.0844269f},
                                       {-0.0220594f, 0.0425248f, -0.138808f}};

struct Tables {
    float t7[4][2][49];
    float t9[8][2][81];
};

// A kernel of side 2r + 1 addressed by offsets from its centre, x to the
// right and y up.
struct Geometry {
    int r;
    int side() const { return 2 * r + 1; }
    int count() const { return side() * side(); }
    int at(int x, int y) const { return (r - y) * side() + x + r; }
};

// (x, y) -> (xx x + xy y, yx x + yy y); a kernel's image under a map takes,
// at p, the value the kernel has at map(p).
struct Map {
    int xx, xy, yx, yy;
};
constexpr Map kPoint{-1, 0, 0, -1};
constexpr Map kDiagonal{0, 1, 1, 0}; // reflection about the 45-degree line
constexpr Map kTurn{0, 1, -1, 0};    // the image turned 90 degrees towards the top

using Vec = Eigen::VectorXd;
using Mat = Eigen::MatrixXd;

// Coefficient-based products: Eigen's blocked ones would fork OpenMP threads
// for these small matrices.
Mat product(const Mat& a, const Mat& b) { return a.lazyProduct(b); }
Mat quadraticForm(const Mat& a, const Mat& gram, const Mat& b) { return product(a.transpose(), product(gram, b)); }

// The kernel's image under m as a matrix: image = permutation * kernel.
Mat imageMatrix(const Geometry& g, Map m)
{
    Mat p = Mat::Zero(g.count(), g.count());
    for (int y = -g.r; y <= g.r; ++y)
        for (int x = -g.r; x <= g.r; ++x)
            p(g.at(x, y), g.at(m.xx * x + m.xy * y, m.yx * x + m.yy * y)) = 1.0;
    return p;
}

struct Symmetry {
    Map map;
    int sign;
};

// A basis of the kernels k with k(p) = sign * k(map(p)) for every symmetry
// given: one column per orbit of pixels, an orbit that meets itself with both
// signs being forced to 0.
Mat symmetricBasis(const Geometry& g, std::initializer_list<Symmetry> symmetries)
{
    std::vector<Vec> columns;
    std::vector<bool> done(g.count(), false);
    for (int y = g.r; y >= -g.r; --y)
        for (int x = -g.r; x <= g.r; ++x) {
            if (done[g.at(x, y)])
                continue;
            Vec col = Vec::Zero(g.count());
            std::vector<std::pair<int, int>> orbit{{x, y}};
            col[g.at(x, y)] = 1.0;
            bool zero = false;
            for (size_t i = 0; i < orbit.size(); ++i) {
                const auto [px, py] = orbit[i];
                for (const Symmetry& s : symmetries) {
                    const int qx = s.map.xx * px + s.map.xy * py, qy = s.map.yx * px + s.map.yy * py;
                    const double v = s.sign * col[g.at(px, py)];
                    double& q = col[g.at(qx, qy)];
                    if (q == 0.0) {
                        q = v;
                        orbit.push_back({qx, qy});
                    } else if (q != v) {
                        zero = true;
                    }
                }
            }
            for (const auto& [px, py] : orbit)
                done[g.at(px, py)] = true;
            if (!zero)
                columns.push_back(col);
        }
    Mat b(g.count(), Eigen::Index(columns.size()));
    for (size_t i = 0; i < columns.size(); ++i)
        b.col(Eigen::Index(i)) = columns[i];
    return b;
}

// Frequencies of the fit: an n x n grid of the baseband, radians per pixel.
constexpr int kGrid = 64;
double gridFrequency(int i) { return 2.0 * M_PI * (i - kGrid / 2) / kGrid; }

// cos(u x + v y) and sin(u x + v y) at every pixel, from the 1-D phases.
void phases(const Geometry& g, double u, double v, Vec& c, Vec& s)
{
    std::vector<double> cu(g.side()), su(g.side()), cv(g.side()), sv(g.side());
    for (int i = -g.r; i <= g.r; ++i) {
        cu[i + g.r] = std::cos(u * i);
        su[i + g.r] = std::sin(u * i);
        cv[i + g.r] = std::cos(v * i);
        sv[i + g.r] = std::sin(v * i);
    }
    c.resize(g.count());
    s.resize(g.count());
    for (int y = -g.r; y <= g.r; ++y)
        for (int x = -g.r; x <= g.r; ++x) {
            const int p = g.at(x, y), ix = x + g.r, iy = y + g.r;
            c[p] = cu[ix] * cv[iy] - su[ix] * sv[iy];
            s[p] = su[ix] * cv[iy] + cu[ix] * sv[iy];
        }
}

// The fit's weighted sums over the grid, C(d) = sum w(f) cos(f.d), for the
// offsets d within twice the kernel's reach, per region of the baseband.
struct CosineSums {
    Vec inside;  // |f| <= pi
    Vec outside; // |f| > pi
    Vec centre;  // |f| <= 0.6 pi
};

CosineSums cosineSums(const Geometry& g)
{
    const Geometry reach{2 * g.r};
    CosineSums sums{Vec::Zero(reach.count()), Vec::Zero(reach.count()), Vec::Zero(reach.count())};
    Vec c, s;
    for (int a = 0; a < kGrid; ++a)
        for (int b = 0; b < kGrid; ++b) {
            const double u = gridFrequency(a), v = gridFrequency(b), radius = std::hypot(u, v);
            phases(reach, u, v, c, s);
            (radius <= M_PI ? sums.inside : sums.outside) += c;
            if (radius <= 0.6 * M_PI)
                sums.centre += c;
        }
    return sums;
}

// Gram matrices of the cosine and sine responses, G(p, q) = sum w cos(f.p)
// cos(f.q) (or sines), from the weighted cosine sums at p - q and p + q.
void gramMatrices(const Geometry& g, const Vec& sums, Mat& cosGram, Mat& sinGram)
{
    const Geometry reach{2 * g.r};
    cosGram.resize(g.count(), g.count());
    sinGram.resize(g.count(), g.count());
    for (int py = -g.r; py <= g.r; ++py)
        for (int px = -g.r; px <= g.r; ++px)
            for (int qy = -g.r; qy <= g.r; ++qy)
                for (int qx = -g.r; qx <= g.r; ++qx) {
                    const double diff = sums[reach.at(px - qx, py - qy)], sum = sums[reach.at(px + qx, py + qy)];
                    cosGram(g.at(px, py), g.at(qx, qy)) = 0.5 * (diff + sum);
                    sinGram(g.at(px, py), g.at(qx, qy)) = 0.5 * (diff - sum);
                }
}

// What the derivation of one bank is held to.
struct BankTargets {
    std::vector<double> freeSums; // even sums of pairs 1 .. n/4
    double halfSum;               // even sum of pair n/2
};

// The summed even kernel of either bank is held at this near impulse: the
// centre, its four neighbours and its four diagonal neighbours.
constexpr double kImpulseCentre = 0.765, kImpulseNeighbour = 0.144, kImpulseDiagonal = -0.063;

// Pairs 1 .. n-1 of a bank from its pair 0 (kernels[0], kernels[1]).
//
// The symmetries are built in exactly: pair n/2 - k is pair k reflected about
// the 45-degree line, pair k + n/2 is pair k turned by 90 degrees (so pair
// n - k is pair k mirrored left to right), and pair n/4 is symmetric about its
// own axis. Pair n/2's odd kernel is pair 0's turned; its even kernel is pair
// 0's turned plus one constant over the support that brings the sum to its
// target (a few millionths per value). Pairs 1 .. n/4 are fitted jointly, by
// constrained least squares over a 64 x 64 grid of the baseband, to:
//   - pair 0's responses turned by k * 180 / n degrees within the disc of
//     radius pi (weight 1), and 0 outside it (weight 0.3 for the even, 0.01
//     for the odd kernels, which keeps the corners of the baseband and so the
//     kernels' energy near pair 0's);
//   - a summed even response of 1 within the disc of radius 0.6 pi
//     (weight 1);
// with the stated even sums and the summed even kernel's centre, neighbours
// and diagonal neighbours as exact constraints.
void deriveBank(const Geometry& g, int n, const BankTargets& targets, float* kernels)
{
    const int count = g.count();
    auto kernelAt = [&](int k, int odd) { return kernels + size_t(2 * k + odd) * count; };
    Vec even0(count), odd0(count);
    for (int i = 0; i < count; ++i) {
        even0[i] = kernelAt(0, 0)[i];
        odd0[i] = kernelAt(0, 1)[i];
    }
    const Mat turn = imageMatrix(g, kTurn), diagonal = imageMatrix(g, kDiagonal);
    const int freePairs = n / 4;

    const CosineSums regions = cosineSums(g);
    Mat evenGram, oddGram, unused, sumGram;
    gramMatrices(g, regions.inside + 0.3 * regions.outside, evenGram, unused);
    gramMatrices(g, regions.inside + 0.01 * regions.outside, unused, oddGram);
    gramMatrices(g, regions.centre, sumGram, unused);

    // Unknowns: the basis coefficients of each free pair's even, then odd kernel.
    std::vector<Mat> evenBasis, oddBasis;
    std::vector<Eigen::Index> evenAt, oddAt;
    Eigen::Index unknowns = 0;
    for (int k = 1; k <= freePairs; ++k) {
        const bool onDiagonal = k == freePairs;
        evenBasis.push_back(onDiagonal ? symmetricBasis(g, {{kPoint, 1}, {kDiagonal, 1}})
                                       : symmetricBasis(g, {{kPoint, 1}}));
        oddBasis.push_back(onDiagonal ? symmetricBasis(g, {{kPoint, -1}, {kDiagonal, 1}})
                                      : symmetricBasis(g, {{kPoint, -1}}));
        evenAt.push_back(unknowns);
        unknowns += evenBasis.back().cols();
        oddAt.push_back(unknowns);
        unknowns += oddBasis.back().cols();
    }

    // The targets' inner products with every pixel's cosine (sine).
    std::vector<Vec> evenTarget(freePairs, Vec::Zero(count)), oddTarget(freePairs, Vec::Zero(count));
    Vec sumTarget = Vec::Zero(count), c, s, tc, ts;
    for (int a = 0; a < kGrid; ++a)
        for (int b = 0; b < kGrid; ++b) {
            const double u = gridFrequency(a), v = gridFrequency(b), radius = std::hypot(u, v);
            if (radius > M_PI)
                continue;
            phases(g, u, v, c, s);
            if (radius <= 0.6 * M_PI)
                sumTarget += c;
            for (int k = 1; k <= freePairs; ++k) {
                const double th = M_PI * k / n, ct = std::cos(th), st = std::sin(th);
                // Pair 0's response at the frequency turned back onto its axis.
                phases(g, ct * u + st * v, -st * u + ct * v, tc, ts);
                evenTarget[k - 1] += tc.dot(even0) * c;
                oddTarget[k - 1] += ts.dot(odd0) * s;
            }
        }

    // The summed even kernel: a fixed part from pairs 0 and n/2, and each free
    // pair's even kernel with its images.
    Vec halfEven = turn * even0;
    halfEven.array() += (targets.halfSum - even0.sum()) / count;
    const Vec fixedSum = even0 + halfEven;
    std::vector<Mat> sumOf(freePairs);
    for (int k = 1; k <= freePairs; ++k) {
        Mat images = Mat::Identity(count, count) + turn;
        if (k < freePairs)
            images += diagonal + product(turn, diagonal);
        sumOf[k - 1] = product(images, evenBasis[k - 1]);
    }

    // Normal equations of the weighted fit, then the exact constraints by
    // Lagrange multipliers.
    const std::vector<std::pair<int, double>> impulse = {
        {g.at(0, 0), kImpulseCentre}, {g.at(1, 0), kImpulseNeighbour}, {g.at(1, 1), kImpulseDiagonal}};
    const Eigen::Index constraints = freePairs + Eigen::Index(impulse.size());
    Mat kkt = Mat::Zero(unknowns + constraints, unknowns + constraints);
    Vec rhs = Vec::Zero(unknowns + constraints);
    const Vec sumResidual = sumTarget - sumGram * fixedSum;
    for (int i = 0; i < freePairs; ++i) {
        const Mat& be = evenBasis[i];
        const Mat& bo = oddBasis[i];
        kkt.block(evenAt[i], evenAt[i], be.cols(), be.cols()) += quadraticForm(be, evenGram, be);
        kkt.block(oddAt[i], oddAt[i], bo.cols(), bo.cols()) += quadraticForm(bo, oddGram, bo);
        rhs.segment(evenAt[i], be.cols()) += be.transpose() * evenTarget[i] + sumOf[i].transpose() * sumResidual;
        rhs.segment(oddAt[i], bo.cols()) += bo.transpose() * oddTarget[i];
        for (int j = 0; j < freePairs; ++j)
            kkt.block(evenAt[i], evenAt[j], be.cols(), evenBasis[j].cols()) +=
                quadraticForm(sumOf[i], sumGram, sumOf[j]);
    }
    Eigen::Index row = unknowns;
    for (int i = 0; i < freePairs; ++i, ++row) {
        const Vec sums = evenBasis[i].colwise().sum().transpose();
        kkt.block(row, evenAt[i], 1, sums.size()) = sums.transpose();
        kkt.block(evenAt[i], row, sums.size(), 1) = sums;
        rhs[row] = targets.freeSums[i];
    }
    for (const auto& [pixel, value] : impulse) {
        for (int i = 0; i < freePairs; ++i) {
            const Vec at = sumOf[i].row(pixel).transpose();
            kkt.block(row, evenAt[i], 1, at.size()) = at.transpose();
            kkt.block(evenAt[i], row, at.size(), 1) = at;
        }
        rhs[row] = value - fixedSum[pixel];
        ++row;
    }
    const Vec solution = kkt.fullPivLu().solve(rhs);

    auto store = [&](int k, int odd, const Vec& v) {
        float* dst = kernelAt(k, odd);
        for (int i = 0; i < count; ++i)
            dst[i] = float(v[i]);
    };
    std::vector<Vec> evens(n), odds(n);
    evens[0] = even0;
    odds[0] = odd0;
    for (int k = 1; k <= freePairs; ++k) {
        evens[k] = evenBasis[k - 1] * solution.segment(evenAt[k - 1], evenBasis[k - 1].cols());
        odds[k] = oddBasis[k - 1] * solution.segment(oddAt[k - 1], oddBasis[k - 1].cols());
        if (k < freePairs) {
            evens[n / 2 - k] = diagonal * evens[k];
            odds[n / 2 - k] = diagonal * odds[k];
        }
    }
    evens[n / 2] = halfEven;
    odds[n / 2] = turn * odd0;
    for (int k = 1; k < n / 2; ++k) {
        evens[n / 2 + k] = turn * evens[k];
        odds[n / 2 + k] = turn * odds[k];
    }
    for (int k = 1; k < n; ++k) {
        store(k, 0, evens[k]);
        store(k, 1, odds[k]);
    }
}

// Pair 0 of a bank from its top-left quadrant.
template <int Side>
void pairZero(const float (&even)[Side / 2 + 1][Side / 2 + 1], const float (&odd)[Side / 2 + 1][Side / 2],
              float* kernels)
{
    constexpr int r = Side / 2;
    for (int row = 0; row < Side; ++row)
        for (int col = 0; col < Side; ++col) {
            const int qr = row <= r ? row : Side - 1 - row, qc = col <= r ? col : Side - 1 - col;
            kernels[row * Side + col] = even[qr][qc];
            kernels[Side * Side + row * Side + col] =
                col < r ? odd[qr][col] : (col > r ? -odd[qr][Side - 1 - col] : 0.0f);
        }
}

Tables build()
{
    Tables t;
    pairZero<7>(kEvenQuadrant7, kOddQuadrant7, &t.t7[0][0][0]);
    pairZero<9>(kEvenQuadrant9, kOddQuadrant9, &t.t9[0][0][0]);
    // Pairs that share a sum in the published banks are exact images of one
    // another here, so they take one value within the stated ones.
    deriveBank(Geometry{3}, 4, {{0.27545}, 0.2386}, &t.t7[0][0][0]);
    deriveBank(Geometry{4}, 8, {{0.1152, 0.174838}, 0.073849}, &t.t9[0][0][0]);
    return t;
}

const Tables& tables()
{
    static const Tables t = build();
    return t;
}

} // namespace

const QuadratureTable quadratureTable7{4, 7};
const QuadratureTable quadratureTable9{8, 9};
const QuadKernelBank quadKernels9x9{};

const float* QuadratureTable::kernels() const
{
    return side_ == 7 ? &tables().t7[0][0][0] : &tables().t9[0][0][0];
}

const QuadKernelBank::Entry& QuadKernelBank::operator[](int i) const { return tables().t9[i]; }
