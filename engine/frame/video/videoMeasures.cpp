#include "videoMeasures.h"

#include "videoInternal.h"

#include "prim/primArith8u.h"
#include "prim/primColour.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace qxframe {

namespace {

// 0.299, 0.587 and 0.114 in 12-bit fixed point. Each weight is a multiple of
// 2^-12 and every partial sum stays below 2^24, so the single-precision sum of
// the grey conversion is the exact fixed-point sum before its rounding.
constexpr float kLumaWeights[3] = {1225.0f / 4096.0f, 2404.0f / 4096.0f, 467.0f / 4096.0f};

// Smooths the even and the odd field of a grey frame apart, so that the
// blur removes noise without mixing the two instants a comb compares. The
// rows and columns the filter cannot reach come back as 0 from the zeroed
// work plane, the same in every frame, so they add nothing to a comb norm.
void smoothFields(u8* grey, u8* work, int width, int height)
{
    const int fieldStep = 2 * width;
    const PrimSize field{width - 4, height / 2 - 6};
    for (int parity = 0; parity < 2; ++parity) {
        const ptrdiff_t origin = static_cast<ptrdiff_t>(4 + parity) * width + 2;
        primGaussFilter8u(grey + origin, fieldStep, work + origin, fieldStep, field, 55);
    }
    std::memcpy(grey, work, static_cast<size_t>(width) * static_cast<size_t>(height));
}

// |P - Q| into d, then its L2 norm over the window that keeps clear of the
// zero border the smoothing left.
double combNorm(const u8* p, const u8* q, u8* d, int width, int rows)
{
    primAbsDiff8u(p, width, q, width, d, width, PrimSize{width, rows});
    double norm = 0.0;
    primL2Norm8u(d + static_cast<ptrdiff_t>(4) * width + 8, width, PrimSize{width - 16, rows - 4}, &norm);
    return norm;
}

// Median of the bins 1 to 254 (0 and 255 are as likely saturation or flat
// areas as noise); 254 when they are all empty.
int medianLevel(const int32_t* bins)
{
    int64_t total = 0;
    for (int v = 1; v <= 254; ++v)
        total += bins[v];
    int64_t running = 0;
    for (int v = 1; v <= 254; ++v) {
        running += bins[v];
        if (2 * running > total)
            return v;
    }
    return 254;
}

} // namespace

int fieldCombNorms_8u(const u8* a, const u8* b, int step, int width, int height, double record[6])
{
    if (!a || !b || !record || width < 1 || step < width || step > INT_MAX / 2)
        return 0;
    const int rows = height / 2 - 4 > 0 ? height / 2 - 4 : 0;
    const int64_t bytes = static_cast<int64_t>(width) * rows;
    HeapBuffer p(bytes), q(bytes), m(bytes), d(bytes);
    if (!p || !q || !m || !d)
        return 0;
    const int fieldStep = 2 * step;
    const PrimSize field{width, rows};
    double s[6];
    for (int parity = 0; parity < 2; ++parity) {
        // Rows 2, 4, ... of a frame for the even field, rows 1, 3, ... for the
        // odd one, against the other field of a averaged at those rows.
        const int first = parity == 0 ? 2 : 1;
        const u8* aRows = primRow(a, step, first);
        const u8* aAbove = primRow(a, step, first - 1);
        const u8* aBelow = primRow(a, step, first + 1);
        primCopy8u(aRows, fieldStep, p.data(), width, field);
        primCopy8u(primRow(b, step, first), fieldStep, q.data(), width, field);
        primAddImages8u(aAbove, fieldStep, aBelow, fieldStep, m.data(), width, field, 1);
        s[3 * parity] = combNorm(p.data(), m.data(), d.data(), width, rows);
        s[3 * parity + 1] = combNorm(q.data(), m.data(), d.data(), width, rows);
        s[3 * parity + 2] = combNorm(q.data(), p.data(), d.data(), width, rows);
    }
    std::memcpy(record, s, sizeof s);
    return 1;
}

int detectFieldOrder(const u8* const* frames, int count, int step, int width, int height, double threshold)
{
    if (width < 500 || height < 400)
        return 1;
    if (count < 4 || !frames || static_cast<int64_t>(step) < 4 * static_cast<int64_t>(width))
        return -1;
    for (int k = 0; k < 4; ++k)
        if (!frames[k])
            return -1;

    const int64_t area = static_cast<int64_t>(width) * height;
    HeapBuffer grey[4];
    for (int k = 0; k < 4; ++k) {
        grey[k] = HeapBuffer(area);
        if (!grey[k])
            return -1;
        primRgbToGray8u(frames[k], step, grey[k].data(), width, PrimSize{width, height}, kLumaWeights);
    }
    {
        HeapBuffer work(area, true);
        if (!work)
            return -1;
        for (auto& g : grey)
            smoothFields(g.data(), work.data(), width, height);
    }

    // A: how much more the next frame's even field differs from this frame's
    // odd field than this frame's even field does; B the same for the odd
    // field. The field that comes first in time sits half a field period from
    // both neighbours, the later one half a period from its own frame's other
    // field but one and a half from the next frame's, so only the later
    // field's sum grows.
    double sumA = 0.0, sumB = 0.0, sumC = 0.0;
    for (int k = 0; k < 3; ++k) {
        double r[6];
        if (!fieldCombNorms_8u(grey[k].data(), grey[k + 1].data(), width, width, height, r))
            return -1;
        sumA += r[1] - r[0];
        sumB += r[4] - r[3];
        sumC += r[2] + r[5];
    }
    const double measure = 2.0 * (std::fabs(sumA) - std::fabs(sumB)) / (sumC + 1e-15);
    if (measure > threshold)
        return 2;
    if (measure < -threshold)
        return 3;
    return 1;
}

int noiseEstYCbCr(const u8* const* frames, int count, int step, int width, int height, VideoNoise* noise)
{
    if (!frames || !noise || count < 1 || width < 1 || height < 1 ||
        static_cast<int64_t>(step) < 4 * static_cast<int64_t>(width))
        return 0;
    const u8* frame = frames[count / 2];
    if (!frame)
        return 0;

    // Zeroed: the histogram window of a frame of 32 pixels or fewer reaches
    // up to three columns (rows) past the differences, and the conversion
    // leaves the fourth byte of each pixel unwritten.
    const int64_t bytes = static_cast<int64_t>(height) * step;
    HeapBuffer ycc(bytes, true), ahead(bytes, true), diff(bytes, true);
    if (!ycc || !ahead || !diff)
        return 0;
    primRgbToYCbCr8uAC4(frame, step, ycc.data(), step, PrimSize{width, height});

    // |I(x + 2) - I(x)| as the sum of the two saturated differences, one of
    // which is always 0.
    const PrimSize pairs{width - 4, height - 4};
    const u8* right = ycc.data() + 8;
    primSubImages8uC4(right, step, ycc.data(), step, ahead.data(), step, pairs, 0);
    primSubImages8uC4(ycc.data(), step, right, step, diff.data(), step, pairs, 0);
    primAddImageInPlace8uC4(ahead.data(), step, diff.data(), step, pairs, 0);

    // The window keeps 8 pixels from every edge where the frame is large
    // enough to spare them.
    const int x0 = width > 32 ? 8 : 0, wx = width > 32 ? width - 16 : width - 1;
    const int y0 = height > 32 ? 8 : 0, wy = height > 32 ? height - 16 : height - 1;
    int32_t bins[4][256];
    byteHistogramsC4(diff.data() + static_cast<ptrdiff_t>(y0) * step + 4 * x0, step, PrimSize{wx, wy}, bins);

    noise->y = static_cast<float>(medianLevel(bins[0]));
    noise->cb = static_cast<float>(medianLevel(bins[1]));
    noise->cr = static_cast<float>(medianLevel(bins[2]));
    return 1;
}

} // namespace qxframe
