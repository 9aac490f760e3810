#include "filters/CDTDWT2dLevel.h"

#include <cstring>

namespace {

constexpr int T = CDTDWT2dLevel::kTaps;

struct Bank {
    float lo[T], hi[T];   // analysis
    float loS[T], hiS[T]; // synthesis: the analysis filters reversed
};

struct Filters {
    Bank bank[2][2]; // [later stage][tree]
};

void finish(Bank& b)
{
    for (int k = 0; k < T; ++k) {
        b.loS[k] = b.lo[T - 1 - k];
        b.hiS[k] = b.hi[T - 1 - k];
    }
}

Filters makeFilters()
{
    Filters f{};
    // First stage: the nearly symmetric Farras filters; tree 1 is tree 0
    // shifted by one sample.
    const float farras[T] = {0.0f, -0.08838834764832f, 0.08838834764832f, 0.69587998903400f,
                             0.69587998903400f, 0.08838834764832f, -0.08838834764832f,
                             0.01122679215254f, 0.01122679215254f, 0.0f};
    // Later stages: Kingsbury's Q-shift filters; tree 1 is tree 0 reversed.
    const float qshift[T] = {0.03516384f, 0.0f, -0.08832942f, 0.23389032f, 0.76027237f,
                             0.58751830f, 0.0f, -0.11430184f, 0.0f, 0.0f};
    Bank& a = f.bank[0][0];
    Bank& b = f.bank[0][1];
    for (int k = 0; k < T; ++k) {
        a.lo[k] = farras[k];
        b.lo[k] = k < T - 1 ? farras[T - 2 - k] : 0.0f;
    }
    for (int k = 0; k < T; ++k) {
        const float sign = (k & 1) ? -1.0f : 1.0f;
        a.hi[k] = sign * a.lo[T - 1 - k];
        b.hi[k] = sign * b.lo[T - 1 - k];
    }
    Bank& c = f.bank[1][0];
    Bank& d = f.bank[1][1];
    for (int k = 0; k < T; ++k) {
        c.lo[k] = qshift[k];
        d.lo[k] = qshift[T - 1 - k];
    }
    for (int k = 0; k < T; ++k) {
        const float sign = (k & 1) ? -1.0f : 1.0f;
        c.hi[k] = sign * c.lo[T - 1 - k];
        d.hi[k] = -sign * d.lo[T - 1 - k];
    }
    for (auto& stage : f.bank)
        for (auto& bank : stage)
            finish(bank);
    return f;
}

const Filters& filters()
{
    static const Filters f = makeFilters();
    return f;
}

// out[m] = sum_k h[k] in[2m + 5 - k], m = 0 .. n - 1, run as two 5-tap
// filters over the row's even and odd samples so the loops are contiguous.
// ev and od hold n + 4 samples each.
inline void analyseRow(const float* in, float* out, int n, const float* h, float* ev, float* od)
{
    for (int i = 0; i < n + 4; ++i) {
        ev[i] = in[2 * (i - 2)];
        od[i] = in[2 * (i - 2) + 1];
    }
    for (int m = 0; m < n; ++m)
        out[m] = 0.0f;
    for (int j = 0; j < 5; ++j) {
        const float c0 = h[2 * j], c1 = h[2 * j + 1];
        const float* o = od + 4 - j;
        const float* e = ev + 4 - j;
        for (int m = 0; m < n; ++m)
            out[m] += c0 * o[m] + c1 * e[m];
    }
}

// out[c] (+)= sum over k of c's parity of g[k] in[(c + 4 - k) / 2], c = 0 ..
// 2m - 1: the even and the odd outputs as two 5-tap filters of in, then
// interleaved. ev and od hold m samples each.
inline void synthesiseRow(const float* in, float* out, int m, const float* g, bool accumulate, float* ev,
                          float* od)
{
    for (int n = 0; n < m; ++n)
        ev[n] = od[n] = 0.0f;
    for (int j = 0; j < 5; ++j) {
        const float c0 = g[2 * j], c1 = g[2 * j + 1];
        const float* y = in + 2 - j;
        for (int n = 0; n < m; ++n) {
            ev[n] += c0 * y[n];
            od[n] += c1 * y[n];
        }
    }
    if (accumulate) {
        for (int n = 0; n < m; ++n) {
            out[2 * n] += ev[n];
            out[2 * n + 1] += od[n];
        }
    } else {
        for (int n = 0; n < m; ++n) {
            out[2 * n] = ev[n];
            out[2 * n + 1] = od[n];
        }
    }
}

// Vertical analysis: rows n = 0 .. rows - 1 of dst from rows 2n + 5 - k of src,
// over `cols` columns from column 0.
void analyseColumns(const CDTDWT2dBand& src, CDTDWT2dBand& dst, int rows, int cols, const float* h)
{
    for (int n = 0; n < rows; ++n) {
        float* out = dst.line(n);
        std::memset(out, 0, sizeof(float) * cols);
        for (int k = 0; k < T; ++k) {
            const float c = h[k];
            const float* in = src.line(2 * n + 5 - k);
            for (int x = 0; x < cols; ++x)
                out[x] += c * in[x];
        }
    }
}

// Vertical synthesis of rows 0 .. rows - 1 of dst (columns x0 .. x0 + cols - 1)
// from the lowpass band lo and the highpass band hi.
void synthesiseColumns(const CDTDWT2dBand& lo, const CDTDWT2dBand& hi, CDTDWT2dBand& dst, int rows,
                       int x0, int cols, const float* gLo, const float* gHi)
{
    for (int c = 0; c < rows; ++c) {
        float* out = dst.line(c) + x0;
        std::memset(out, 0, sizeof(float) * cols);
        for (int k = c & 1; k < T; k += 2) {
            const int r = (c + 4 - k) / 2;
            const float a = gLo[k], b = gHi[k];
            const float* pl = lo.line(r) + x0;
            const float* ph = hi.line(r) + x0;
            for (int x = 0; x < cols; ++x)
                out[x] += a * pl[x] + b * ph[x];
        }
    }
}

bool treeOk(int t) { return t == 0 || t == 1; }

// The row and column filter pair of the two trees at one stage, the analysis
// or the synthesis pair as lo and hi name them; all null for a tree other
// than 0 or 1.
bool pickFilters(bool firstStage, int rowTree, int colTree, float (Bank::*lo)[T], float (Bank::*hi)[T],
                 const float** rowLow, const float** rowHigh, const float** colLow, const float** colHigh)
{
    if (!treeOk(rowTree) || !treeOk(colTree)) {
        *rowLow = *rowHigh = *colLow = *colHigh = nullptr;
        return false;
    }
    const auto& st = filters().bank[firstStage ? 0 : 1];
    *rowLow = st[rowTree].*lo;
    *rowHigh = st[rowTree].*hi;
    *colLow = st[colTree].*lo;
    *colHigh = st[colTree].*hi;
    return true;
}

} // namespace

CDTDWT2dLevel::CDTDWT2dLevel() = default;
CDTDWT2dLevel::~CDTDWT2dLevel() noexcept(false) { release(); }

void CDTDWT2dLevel::release()
{
    qx::ReleaseAll all;
    all.step([&] { wLow_.reset(); });
    all.step([&] { wHigh_.reset(); });
    all.finish();
}

int CDTDWT2dLevel::ensureWork(const CDTDWT2dBand* ref)
{
    if (wLow_ && wLow_->regionWidth() * 2 == ref->regionWidth() &&
        wLow_->regionHeight() == ref->regionHeight())
        return 0;
    release();
    const int size[2] = {ref->regionWidth() / 2, ref->regionHeight()};
    try {
        wLow_.emplace(size, 0, kBorder);
        wHigh_.emplace(size, 0, kBorder);
    } catch (int) {
        release();
        return 1;
    }
    return 0;
}

bool CDTDWT2dLevel::analysisFilters(bool firstStage, int rowTree, int colTree, const float** rowLow,
                                    const float** rowHigh, const float** colLow, const float** colHigh)
{
    return pickFilters(firstStage, rowTree, colTree, &Bank::lo, &Bank::hi, rowLow, rowHigh, colLow, colHigh);
}

bool CDTDWT2dLevel::synthesisFilters(bool firstStage, int rowTree, int colTree, const float** rowLow,
                                     const float** rowHigh, const float** colLow, const float** colHigh)
{
    return pickFilters(firstStage, rowTree, colTree, &Bank::loS, &Bank::hiS, rowLow, rowHigh, colLow, colHigh);
}

namespace {
// The shape checks shared by analysis and synthesis: full is the band of the
// level's full size, the four others its half-size subbands.
bool shapesOk(const CDTDWT2dBand* full, CDTDWT2dBand* const q[4])
{
    if (!full || full->border != CDTDWT2dLevel::kBorder)
        return false;
    for (int k = 0; k < 4; ++k)
        if (!q[k] || !q[k]->sameShape(q[0]))
            return false;
    const int W = full->regionWidth(), H = full->regionHeight();
    return W == 2 * q[0]->regionWidth() && H == 2 * q[0]->regionHeight() && W % 4 == 0 && H % 4 == 0 &&
           W > 0 && H > 0;
}
} // namespace

int CDTDWT2dLevel::analyze(bool firstStage, int i, int j, CDTDWT2dBand* src, CDTDWT2dBand* ll,
                           CDTDWT2dBand* lh, CDTDWT2dBand* hl, CDTDWT2dBand* hh)
{
    CDTDWT2dBand* const q[4] = {ll, lh, hl, hh};
    if (!shapesOk(src, q))
        return 2;
    ensureWork(src);
    const float *rl, *rh, *cl, *ch;
    if (!analysisFilters(firstStage, i, j, &rl, &rh, &cl, &ch))
        return 4;
    if (!wLow_)
        return 6;
    const int W = src->regionWidth(), H = src->regionHeight(), hw = W / 2, hh2 = H / 2;
    // Horizontal passes over the border rows too, so the vertical passes find
    // their periodic rows in place.
    rowA_.resize(size_t(hw) + 4);
    rowB_.resize(size_t(hw) + 4);
    for (int y = -kBorder; y < H + kBorder; ++y) {
        analyseRow(src->line(y), wLow_->line(y), hw, rl, rowA_.data(), rowB_.data());
        analyseRow(src->line(y), wHigh_->line(y), hw, rh, rowA_.data(), rowB_.data());
    }
    analyseColumns(*wLow_, *ll, hh2, hw, cl);
    analyseColumns(*wLow_, *lh, hh2, hw, ch);
    analyseColumns(*wHigh_, *hl, hh2, hw, cl);
    analyseColumns(*wHigh_, *hh, hh2, hw, ch);
    return 0;
}

int CDTDWT2dLevel::synthesize(bool firstStage, int i, int j, CDTDWT2dBand* ll, CDTDWT2dBand* lh,
                              CDTDWT2dBand* hl, CDTDWT2dBand* hh, CDTDWT2dBand* dst)
{
    CDTDWT2dBand* const q[4] = {ll, lh, hl, hh};
    if (!shapesOk(dst, q))
        return 2;
    ensureWork(dst);
    const float *rl, *rh, *cl, *ch;
    if (!synthesisFilters(firstStage, i, j, &rl, &rh, &cl, &ch))
        return 4;
    if (!wLow_)
        return 6;
    const int W = dst->regionWidth(), H = dst->regionHeight(), hw = W / 2;
    // Vertical syntheses over the border columns too: the horizontal pass
    // reads two periodic columns beyond each side.
    synthesiseColumns(*ll, *lh, *wLow_, H, -kBorder, hw + 2 * kBorder, cl, ch);
    synthesiseColumns(*hl, *hh, *wHigh_, H, -kBorder, hw + 2 * kBorder, cl, ch);
    rowA_.resize(size_t(hw));
    rowB_.resize(size_t(hw));
    for (int y = 0; y < H; ++y) {
        synthesiseRow(wLow_->line(y), dst->line(y), hw, rl, false, rowA_.data(), rowB_.data());
        synthesiseRow(wHigh_->line(y), dst->line(y), hw, rh, true, rowA_.data(), rowB_.data());
    }
    return 0;
}

namespace {

// A step refuses missing bands, bands of another border, and a full-size band
// (source or destination) whose size differs from the lowpass band's.
bool stepRefused(int border, const CDTDWT2dBand* full, const CDTDWT2dBand* ll, const CDTDWT2dBand* lh,
                 const CDTDWT2dBand* hl, const CDTDWT2dBand* hh)
{
    for (const CDTDWT2dBand* b : {full, ll, lh, hl, hh})
        if (!b || b->border != border)
            return true;
    return full->width != ll->width || full->height != ll->height;
}

// A level's status as a step's result: 4 for bands it refused, 6 for others.
int stepResult(int st) { return st == 0 ? 0 : (st == 2 ? 4 : 6); }

} // namespace

CDTDWT2dFwdStep::CDTDWT2dFwdStep(bool firstStage, bool treeZero)
    : border(CDTDWT2dLevel::kBorder), firstStage_(firstStage), tree_(treeZero ? 0 : 1)
{
}

int CDTDWT2dFwdStep::proc(CDTDWT2dBand* src, CDTDWT2dBand* ll, CDTDWT2dBand* lh, CDTDWT2dBand* hl,
                          CDTDWT2dBand* hh)
{
    if (stepRefused(border, src, ll, lh, hl, hh))
        return 4;
    return stepResult(level_.analyze(firstStage_, tree_, tree_, src, ll, lh, hl, hh));
}

CDTDWT2dInvStep::CDTDWT2dInvStep(bool firstStage, bool treeZero)
    : border(CDTDWT2dLevel::kBorder), firstStage_(firstStage), tree_(treeZero ? 0 : 1)
{
}

int CDTDWT2dInvStep::proc(CDTDWT2dBand* ll, CDTDWT2dBand* lh, CDTDWT2dBand* hl, CDTDWT2dBand* hh,
                          CDTDWT2dBand* dst)
{
    if (stepRefused(border, dst, ll, lh, hl, hh))
        return 4;
    return stepResult(level_.synthesize(firstStage_, tree_, tree_, ll, lh, hl, hh, dst));
}
