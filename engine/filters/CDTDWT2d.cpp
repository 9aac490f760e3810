/*
 * Splits an image into wavelet bands over several levels, using four trees that differ in their
 * row and column filters, and rebuilds the image from them. Forward feeds band 0 of each level
 * into the next and finally mixes the other bands of paired trees into sums and differences. That
 * mixed form is what getSubband and magnitude read, and what inverse expects to find. Inverse
 * undoes the mixing, works from the coarsest level to the finest and averages the four trees into
 * image.
 */
#include "filters/CDTDWT2d.h"

#include "prim/primPlane.h"

#include <cmath>

// Indexed by level and applied by magnitude on request; levels from 8 up stay unscaled.
const float CDTDWT2d::levelScale[8] = {1.6085f, 1.5959f, 1.5962f, 1.5959f,
                                       1.5944f, 1.5964f, 1.5957f, 1.5765f};

// Rows are steps of strength and columns the six gains, which strengthToGains interpolates between
// neighbouring rows. The first two rows are equal, so strengths from 0.1 to 0.2 change nothing.
const float CDTDWT2d::gainTable[20][6] = {
    {1.0004f, 1.0017f, 1.0003f, 1.0021f, 1.0069f, 1.0211f},
    {1.0004f, 1.0017f, 1.0003f, 1.0021f, 1.0069f, 1.0211f},
    {0.9821f, 0.9939f, 0.9980f, 1.0015f, 1.0067f, 1.0210f},
    {0.8167f, 0.9216f, 0.9763f, 0.9957f, 1.0049f, 1.0203f},
    {0.5558f, 0.7981f, 0.9377f, 0.9852f, 1.0017f, 1.0192f},
    {0.3610f, 0.6889f, 0.9007f, 0.9747f, 0.9985f, 1.0181f},
    {0.2434f, 0.6007f, 0.8665f, 0.9645f, 0.9954f, 1.0170f},
    {0.1719f, 0.5240f, 0.8316f, 0.9537f, 0.9922f, 1.0160f},
    {0.1254f, 0.4549f, 0.7952f, 0.9419f, 0.9887f, 1.0148f},
    {0.0933f, 0.3929f, 0.7573f, 0.9290f, 0.9849f, 1.0136f},
    {0.0704f, 0.3380f, 0.7186f, 0.9151f, 0.9808f, 1.0123f},
    {0.0538f, 0.2899f, 0.6794f, 0.9004f, 0.9764f, 1.0109f},
    {0.0415f, 0.2482f, 0.6404f, 0.8848f, 0.9716f, 1.0093f},
    {0.0324f, 0.2123f, 0.6020f, 0.8684f, 0.9666f, 1.0077f},
    {0.0256f, 0.1815f, 0.5643f, 0.8514f, 0.9613f, 1.0060f},
    {0.0204f, 0.1552f, 0.5279f, 0.8339f, 0.9557f, 1.0043f},
    {0.0164f, 0.1327f, 0.4929f, 0.8158f, 0.9498f, 1.0024f},
    {0.0133f, 0.1136f, 0.4595f, 0.7975f, 0.9438f, 1.0005f},
    {0.0109f, 0.0973f, 0.4278f, 0.7790f, 0.9376f, 0.9985f},
    {0.0090f, 0.0835f, 0.3981f, 0.7606f, 0.9312f, 0.9965f},
};

const float CDTDWT2d::normTable[96] = {};

namespace {

// Orientation o: column tree and band of the real and imaginary images.
constexpr int kOrientTree[6] = {0, 1, 0, 1, 0, 1};
// Band 0 does not appear because it is the input of the next level, not an oriented band.
constexpr int kOrientBand[6] = {2, 3, 1, 1, 3, 2};
// Inverse relies on handling the first entry first at level 0: that tree overwrites image and the
// others are added to it.
constexpr int kTrees[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};

} // namespace

CDTDWT2d::CDTDWT2d(const int size[2], int levels_)
{
    if (levels_ < 0 || levels_ > kMaxLevels)
        qxerr::fail(qxerr::WaveletLevels);
    levels = levels_;
    W_ = padded(size[0], levels);
    H_ = padded(size[1], levels);
    // A band that cannot be had throws; the owners release the ones made.
    const int full[2] = {W_, H_};
    image.emplace(full, 0, 5);
    scratch.emplace(full, 1, 5);
    // Needed just by inverse at level 0, which returns early when there are no levels.
    if (levels > 0)
        tree_.emplace(full, 0, 5);
    for (int l = 0; l < levels; ++l) {
        levelSteps.emplace(l);
        // The padding makes both sides multiples of 2 << levels, so these shifts lose nothing.
        const int nominal[2] = {W_ >> l, H_ >> l};
        for (auto& row : bands[l])
            for (auto& col : row)
                for (int k = 0; k < 4; ++k)
                    col.emplace(k, nominal, k + 1, 5);
    }
}

CDTDWT2d::~CDTDWT2d() noexcept(false) = default;

int CDTDWT2d::padded(int v, int levels)
{
    // With 3 levels the side must be a multiple of 16: 100 grows to 112, while 96 stays.
    const int d = 2 << levels;
    return v % d == 0 ? v : d * (v / d + 1);
}

void CDTDWT2d::sumDiff(CDTDWT2dBand* a, CDTDWT2dBand* b)
{
    // The factor 1 / sqrt(2) makes this step its own inverse, up to rounding: 3 and 1 become 2.828
    // and 1.414, and a second pass gives 3 and 1 again.
    const float k = 0.70710677f;
    const int w = a->regionWidth(), h = a->regionHeight();
    for (int y = 0; y < h; ++y) {
        float* pa = a->line(y);
        float* pb = b->line(y);
        float* ps = scratch->line(y);
        for (int x = 0; x < w; ++x) {
            // The difference is saved first because the next line overwrites pa[x], which it
            // needs.
            ps[x] = pa[x] - pb[x];
            pa[x] = (pa[x] + pb[x]) * k;
            pb[x] = ps[x] * k;
        }
    }
}

void CDTDWT2d::mixAll()
{
    // Band 0 is left unmixed. After mixing, first index 0 holds the sums and 1 the differences,
    // which getSubband hands out as real and imaginary parts.
    for (int l = 0; l < levels; ++l)
        for (int k = 1; k < 4; ++k) {
            sumDiff(bands[l][0][0][k], bands[l][1][1][k]);
            sumDiff(bands[l][0][1][k], bands[l][1][0][k]);
        }
}

int CDTDWT2d::forward()
{
    for (int l = 0; l < levels; ++l)
        for (const auto& t : kTrees) {
            const int i = t[0], j = t[1];
            CDTDWT2dBand* src = l == 0 ? image.get() : bands[l - 1][i][j][0];
            // The previous level has just written this band, so its border must be wrapped before
            // analyze filters across the edge.
            if (l > 0)
                wrapBorder(src);
            CDTDWT2dBand** out = bands[l][i][j].data();
            const int st = levelSteps[l]->analyze(l == 0, i, j, src, out[0], out[1], out[2], out[3]);
            // A failure leaves before mixAll, so the bands written so far are still unmixed.
            if (st)
                return st;
        }
    mixAll();
    return 0;
}

int CDTDWT2d::inverse(bool restore)
{
    if (levels == 0)
        return 0;
    mixAll();
    // Coarsest first, because each level writes its result into band 0 of the next finer one,
    // replacing what forward left there.
    for (int l = levels - 1; l >= 0; --l)
        for (int t = 0; t < 4; ++t) {
            const int i = kTrees[t][0], j = kTrees[t][1];
            CDTDWT2dBand** in = bands[l][i][j].data();
            for (int k = 0; k < 4; ++k)
                wrapBorder(in[k]);
            // Level 0: the first tree goes into image, the others beside it.
            CDTDWT2dBand* dst = l > 0 ? bands[l - 1][i][j][0] : (t == 0 ? image.get() : tree_.get());
            const int st = levelSteps[l]->synthesize(l == 0, i, j, in[0], in[1], in[2], in[3], dst);
            if (st)
                return st;
            if (l == 0 && t > 0)
                primAddImageInPlace32f(tree_->image->roi, tree_->image->step, image->image->roi, image->image->step,
                                       image->image->roiSize());
        }
    // The standard dual-tree reconstruction: the mean of the four trees.
    primMulConstInPlace32f(0.25f, image->image->roi, image->image->step, image->image->roiSize());
    // Mixes the oriented bands again so that they can be read or inverted once more. Without
    // restore they stay unmixed, and another inverse would start from the wrong form.
    if (restore)
        mixAll();
    return 0;
}

GIMG<float>* CDTDWT2d::getSubband(int level, int orientation, bool realPart) const
{
    if (level >= 0 && level < levels && orientation >= 0 && orientation <= 5)
        return bands[level][realPart ? 0 : 1][kOrientTree[orientation]][kOrientBand[orientation]]
            ->image.get();
    // One level past the last stands for the remaining band 0 of the four trees. The orientation
    // then holds the two tree indices as bits, so 2 means tree 1, 0, and realPart has no effect.
    if (level == levels && levels > 0 && orientation >= 0 && orientation <= 3)
        return bands[levels - 1][orientation >> 1][orientation & 1][0]->image.get();
    return nullptr;
}

int CDTDWT2d::magnitude(int level, int orientation, bool scaled, GIMG<float>* dst) const
{
    const GIMG<float>* re = getSubband(level, orientation, true);
    const GIMG<float>* im = getSubband(level, orientation, false);
    if (!re || !im || !dst)
        return 0;
    const int w = std::min(dst->roiWidth, re->roiWidth), h = std::min(dst->roiHeight, re->roiHeight);
    for (int y = 0; y < h; ++y) {
        const float* a = re->roiRow(y);
        const float* b = im->roiRow(y);
        float* o = dst->roiRow(y);
        for (int x = 0; x < w; ++x) {
            // Squared in double, so large or tiny coefficients do not overflow or vanish as they
            // could in float.
            const double da = a[x], db = b[x];
            o[x] = float(std::sqrt(da * da + db * db));
        }
    }
    if (scaled && level < 8)
        dst->status = primMulConstInPlace32f(levelScale[level], dst->roi, dst->step, {w, h});
    return 1;
}

int CDTDWT2d::strengthToGains(float strength, float gains[6])
{
    // A strength of 0.55 gives k = 4.5, halfway between rows 4 and 5, so the first gain is the
    // mean of 0.5558 and 0.3610, about 0.4584. The negated test below sends NaN to row 0.
    const float k = 10.0f * strength - 1.0f;
    if (!(k > 0.0f)) {
        for (int m = 0; m < 6; ++m)
            gains[m] = gainTable[0][m];
    } else if (k >= 18.9f) {
        // Taking the last row from 18.9 on also keeps n + 1 in the branch below at 19 or less.
        for (int m = 0; m < 6; ++m)
            gains[m] = gainTable[19][m];
    } else {
        const int n = static_cast<int>(k);
        const float f = k - float(n);
        for (int m = 0; m < 6; ++m)
            gains[m] = (1.0f - f) * gainTable[n][m] + f * gainTable[n + 1][m];
    }
    return 1;
}

float CDTDWT2d::getNorm(int level, int orientation, bool realPart) const
{
    if (level < 0 || level >= levels)
        return 1.0f;
    if (orientation < 0 || orientation > 5)
        return 0.0f;
    const int p = realPart ? 0 : 1;
    // Each level takes 12 entries: two parts, two trees and three bands. Level 1, orientation 3,
    // real part is tree 1 and band 1, hence (4 + 0 + 1) * 3 + 0 = 15.
    return normTable[(4 * level + 2 * p + kOrientTree[orientation]) * 3 + (kOrientBand[orientation] - 1)];
}
