/*
 * Sharpens a float image by Richardson-Lucy deconvolution with a known blur kernel.
 * primDeconvLRInit32f checks the kernel, tries to split it into two one-dimensional passes and
 * allocates the work buffers; primDeconvLR32f then extends the image past its borders, iterates
 * and writes the inner region; primDeconvLRFree ends the state's life. Each iteration blurs the
 * estimate, divides the observation by it, and multiplies the estimate by the ratio filtered with
 * the adjoint kernel. The buffers live in the state and are overwritten by each run, so one state
 * must not serve two runs at once.
 */
#include "primDeconvLR.h"

#include "primKernels.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

struct PrimDeconvLRState {
    int k = 0, half = 0;
    PrimSize maxRoi{0, 0};
    float threshold = 0.0f;
    // mirror is the kernel reversed along both axes, which on a flat square array is simply the
    // reversed element order.
    std::vector<float> kernel, mirror;
    // A kernel that is the outer product col x row is applied as two passes.
    bool separable = false;
    std::vector<float> col, row, mirrorCol, mirrorRow;
    // The first four hold the extended region densely, without row padding; padded adds a further
    // kernel half on each side, and pass holds the horizontal result.
    std::vector<float> obs, est, blurred, ratio, padded, pass;
};

namespace {

// Estimates or corrections no larger than this are set to zero instead of being multiplied.
constexpr float kTiny = 1.1754943e-15f;

// Factors a rank-one kernel as col[i] * row[j]; false when it is not one.
bool factor(const std::vector<float>& k, int n, std::vector<float>& col, std::vector<float>& row)
{
    // The pivot is the element of largest magnitude, which keeps the division below well
    // conditioned; on a tie the first one stays.
    int pi = 0, pj = 0;
    for (int i = 0; i < n * n; ++i)
        if (std::fabs(k[i]) > std::fabs(k[pi * n + pj]))
            pi = i / n, pj = i % n;
    const float pivot = k[pi * n + pj];
    if (pivot == 0.0f)
        return false;
    col.assign(n, 0.0f);
    row.assign(n, 0.0f);
    // The pivot's column is taken as it is and its row is divided by the pivot. For rows 1 2 1, 2
    // 4 2, 1 2 1 the pivot is 4, col is 2 4 2 and row is 0.5 1 0.5, so col[0] * row[0] gives back
    // 1.
    for (int i = 0; i < n; ++i)
        col[i] = k[i * n + pj];
    for (int j = 0; j < n; ++j)
        row[j] = k[pi * n + j] / pivot;
    // The tolerance is relative to the largest element. On failure col and row stay filled, so
    // callers must go by the returned flag.
    float maxAbs = std::fabs(pivot);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (std::fabs(k[i * n + j] - col[i] * row[j]) > 1e-6f * maxAbs)
                return false;
    return true;
}

// dst (w x h, dense) = src (w x h, dense) filtered with the kernel as a
// convolution; positions beyond the area repeat its edge.
void filter2d(PrimDeconvLRState& s, const float* src, float* dst, int w, int h, bool adjoint)
{
    const int r = s.half, pw = w + 2 * r, ph = h + 2 * r;
    float* pad = s.padded.data();
    for (int y = 0; y < ph; ++y) {
        const float* in = src + size_t(std::clamp(y - r, 0, h - 1)) * w;
        float* out = pad + size_t(y) * pw;
        for (int x = 0; x < r; ++x)
            out[x] = in[0];
        std::copy(in, in + w, out + r);
        for (int x = w + r; x < pw; ++x)
            out[x] = in[w - 1];
    }
    // Convolution reads the kernel mirrored; its adjoint reads it as stored.
    if (s.separable) {
        const std::vector<float>& kc = adjoint ? s.col : s.mirrorCol;
        const std::vector<float>& kr = adjoint ? s.row : s.mirrorRow;
        // The horizontal pass covers all ph rows, borders included, because the vertical pass
        // reads k rows for each output row.
        float* pass = s.pass.data(); // w x ph
        for (int y = 0; y < ph; ++y) {
            const float* in = pad + size_t(y) * pw;
            float* out = pass + size_t(y) * w;
            std::fill(out, out + w, 0.0f);
            for (int j = 0; j < s.k; ++j) {
                const float c = kr[j];
                const float* p = in + j;
                for (int x = 0; x < w; ++x)
                    out[x] += c * p[x];
            }
        }
        for (int y = 0; y < h; ++y) {
            float* out = dst + size_t(y) * w;
            std::fill(out, out + w, 0.0f);
            for (int i = 0; i < s.k; ++i) {
                const float c = kc[i];
                const float* p = pass + size_t(y + i) * w;
                for (int x = 0; x < w; ++x)
                    out[x] += c * p[x];
            }
        }
        return;
    }
    const std::vector<float>& ker = adjoint ? s.kernel : s.mirror;
    for (int y = 0; y < h; ++y) {
        float* out = dst + size_t(y) * w;
        std::fill(out, out + w, 0.0f);
        for (int i = 0; i < s.k; ++i) {
            const float* in = pad + size_t(y + i) * pw;
            for (int j = 0; j < s.k; ++j) {
                const float c = ker[size_t(i) * s.k + j];
                const float* p = in + j;
                for (int x = 0; x < w; ++x)
                    out[x] += c * p[x];
            }
        }
    }
}

// Kernel weight that falls inside the w x h roi when centred at (x, y).
float insideWeight(const PrimDeconvLRState& s, int x, int y, int w, int h)
{
    // Near the border the sum shrinks: with nine weights of 1/9 on a roi of at least 2 x 2, (0, 0)
    // gives 4/9 and (-1, 0) gives 2/9.
    float sum = 0.0f;
    for (int i = 0; i < s.k; ++i) {
        const int yy = y + i - s.half;
        if (yy < 0 || yy >= h)
            continue;
        for (int j = 0; j < s.k; ++j) {
            const int xx = x + j - s.half;
            if (xx >= 0 && xx < w)
                sum += s.kernel[size_t(i) * s.k + j];
        }
    }
    return sum;
}

} // namespace

int primDeconvLRInit32f(const float* kernel, int kernelSize, PrimSize maxRoi, float threshold,
                        PrimDeconvLRState** state)
{
    if (!state)
        return primStsNullPtrErr;
    *state = nullptr;
    if (!kernel)
        return primStsNullPtrErr;
    // An odd size gives the kernel a centre element. The negated comparison also rejects a NaN
    // threshold. maxRoi counts the extended region, so it must hold at least one pixel plus the
    // kernel's reach.
    if (kernelSize < 1 || kernelSize > 31 || !(kernelSize & 1) || primk::badSize(maxRoi) ||
        maxRoi.width < kernelSize || maxRoi.height < kernelSize || !(threshold >= 0.0f))
        return primStsBadArgErr;
    if (primAllocShouldFail())
        return primStsMemAllocErr;
    // The unique_ptr frees a half-built state if a vector throws; ownership passes to the caller
    // only at release, and *state stays null on failure.
    try {
        auto s = std::make_unique<PrimDeconvLRState>();
        const int n = kernelSize;
        s->k = n;
        s->half = n / 2;
        s->maxRoi = maxRoi;
        s->threshold = threshold;
        s->kernel.assign(kernel, kernel + size_t(n) * n);
        s->mirror.assign(s->kernel.rbegin(), s->kernel.rend());
        s->separable = factor(s->kernel, n, s->col, s->row);
        if (s->separable) {
            s->mirrorCol.assign(s->col.rbegin(), s->col.rend());
            s->mirrorRow.assign(s->row.rbegin(), s->row.rend());
        }
        const size_t area = size_t(maxRoi.width) * maxRoi.height;
        for (auto* v : {&s->obs, &s->est, &s->blurred, &s->ratio})
            v->resize(area);
        s->padded.resize(size_t(maxRoi.width + n - 1) * (maxRoi.height + n - 1));
        s->pass.resize(size_t(maxRoi.width) * (maxRoi.height + n - 1));
        *state = s.release();
    } catch (const std::bad_alloc&) {
        return primStsMemAllocErr;
    } catch (const std::length_error&) {
        // A region too large for a vector is memory that cannot be had.
        return primStsMemAllocErr;
    }
    return primStsNoErr;
}

int primDeconvLR32f(const float* src, int srcStep, float* dst, int dstStep, PrimSize roi,
                    int iterations, PrimDeconvLRState* st)
{
    if (!src || !dst || !st)
        return primStsNullPtrErr;
    if (primk::badSize(roi))
        return primStsSizeErr;
    PrimDeconvLRState& s = *st;
    const int r = s.half, w = roi.width, h = roi.height, W = w + 2 * r, H = h + 2 * r;
    // The limit applies to the extended size: with a 5 x 5 kernel and a maxRoi of 100 x 100, the
    // largest roi is 96 x 96.
    if (W > s.maxRoi.width || H > s.maxRoi.height || iterations < 1)
        return primStsBadArgErr;

    // The observation continued beyond the roi, fading with the share of the
    // kernel that still covers the roi.
    float* obs = s.obs.data();
    for (int Y = 0; Y < H; ++Y) {
        const int y = Y - r, cy = std::clamp(y, 0, h - 1);
        const float* in = primRow(src, srcStep, cy);
        float* o = obs + size_t(Y) * W;
        for (int X = 0; X < W; ++X) {
            const int x = X - r, cx = std::clamp(x, 0, w - 1);
            if (x == cx && y == cy) {
                o[X] = in[x];
                continue;
            }
            // The nearest edge sample is scaled by the ratio of the two weights. In the 1/9
            // example, the position left of the corner gets 2/9 over 4/9, half the corner sample.
            // A divisor under the threshold is replaced by 1.
            float d = insideWeight(s, cx, cy, w, h);
            if (std::fabs(d) < s.threshold)
                d = 1.0f;
            o[X] = in[cx] * (insideWeight(s, x, y, w, h) / d);
        }
    }

    const size_t area = size_t(W) * H;
    float* est = s.est.data();
    float* blurred = s.blurred.data();
    float* ratio = s.ratio.data();
    std::copy(obs, obs + area, est);
    const float thr = s.threshold;
    for (int it = 0; it < iterations; ++it) {
        filter2d(s, est, blurred, W, H, false);
        // As the threshold is not negative, passing this test also rules out division by zero.
        for (size_t i = 0; i < area; ++i)
            ratio[i] = std::fabs(blurred[i]) > thr ? obs[i] / blurred[i] : 0.0f;
        // blurred can be reused for the correction because ratio already holds what was needed
        // from it.
        filter2d(s, ratio, blurred, W, H, true);
        for (size_t i = 0; i < area; ++i) {
            const float e = est[i], c = blurred[i];
            est[i] = (std::fabs(e) > kTiny && std::fabs(c) > kTiny) ? e * c : 0.0f;
        }
    }
    // Only the centre is written, and dst is untouched until here; src was read completely into
    // obs, so both may be the same image.
    for (int y = 0; y < h; ++y) {
        const float* e = est + size_t(y + r) * W + r;
        float* o = primRow(dst, dstStep, y);
        for (int x = 0; x < w; ++x)
            o[x] = std::fabs(e[x]) > thr ? e[x] : 0.0f;
    }
    return primStsNoErr;
}

void primDeconvLRFree(PrimDeconvLRState* state) { delete state; }
