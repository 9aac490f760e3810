/*
 * Gathers a weighted sum per inner pixel over a list of neighbour offsets, then divides and writes
 * back in a second pass. The weight of a neighbour combines a table entry for its guide distance
 * with a spatial factor stored with its offset. Keeping the passes apart means that neighbours are
 * read at their original values, even when the guide is the source, and that the rows of a pass
 * can run in parallel.
 */
#include "filters/CBLFRGB.h"

#include "core/IMG.h"
#include "prim/primKernels.h"

#include <cmath>
#include <vector>

namespace {

// round_even(v / 128), saturated to 255: the scaled 8-bit product.
inline int scale7(int v)
{
    // For instance 255 * 64 is 16320, which is 127.5 after scaling and rounds to 128.
    const int r = primk::scaleRound(v, 7);
    return r > 255 ? 255 : r;
}

} // namespace

int CBLFRGB(int width, int height, unsigned char* src[], int srcStep, int srcChannels,
            unsigned char* guide[], int guideStep, int guideChannels, int R, float rangeSigma,
            float spatialSigma, float centreWeight)
{
    if (R < 1 || R > 3 || srcChannels < 1 || srcChannels > 4 || !src || !guide)
        return 0;
    const int iw = width - 2 * R, ih = height - 2 * R;
    if (iw < 2 || ih < 2)
        return 0;
    const int gch = guideChannels < 1 ? 1 : guideChannels;
    for (int c = 0; c < srcChannels; ++c)
        if (!src[c])
            return 0;
    for (int g = 0; g < gch; ++g)
        if (!guide[g])
            return 0;

    unsigned char table[256];
#pragma omp parallel for schedule(static) default(none) shared(table) firstprivate(rangeSigma)
    for (int d = 0; d < 256; ++d) {
        // Distance 0 is handled apart, so a rangeSigma of 0 gives 255 for equal colours and 0 for
        // others instead of computing 0 / 0. With a rangeSigma of 30, distance 15 gives 120 and
        // distance 30 gives 12.
        const double x = d == 0 ? 0.0 : double(d) / double(rangeSigma);
        table[d] = static_cast<unsigned char>(std::trunc(255.0 * std::exp(-3.0 * x * x)));
    }
    struct Offset {
        int dx, dy, q;
    };
    std::vector<Offset> offsets;
    const float twoVar = (2.0f * spatialSigma) * spatialSigma;
    for (int dy = -R; dy <= R; ++dy)
        for (int dx = -R; dx <= R; ++dx)
            if (dx || dy) {
                // With a spatialSigma of 1 a direct neighbour gets exp(-0.5) * 128, cut to 77, and
                // a diagonal one 47. The centre is left out because it is seeded with its own
                // weight.
                const float ws = std::exp(-float(dx * dx + dy * dy) / twoVar);
                offsets.push_back({dx, dy, static_cast<int>(128.0f * ws)});
            }
    // The largest range table entry is 255, so a centreWeight of 1 puts the centre on that scale.
    const float k = 255.0f * centreWeight;

    // Sums per inner pixel, finished before any source pixel is replaced.
    auto side = [&](int c, int n) { return c < srcChannels ? n : 1; };
    // Channels that are not in use get a 1x1 plane, which keeps the array of four pointers valid
    // at little cost.
    GIMG<float> wsum(iw, ih), acc0(iw, ih), acc1(side(1, iw), side(1, ih)), acc2(side(2, iw), side(2, ih)),
        acc3(side(3, iw), side(3, ih));
    GIMG<float>* acc[4] = {&acc0, &acc1, &acc2, &acc3};
#pragma omp parallel for schedule(static) default(none) shared(src, guide, acc, wsum, offsets, table) firstprivate(iw, ih, R, srcStep, guideStep, srcChannels, gch, k)
    for (int y = 0; y < ih; ++y) {
        const unsigned char* s[4];
        float* a[4];
        for (int c = 0; c < srcChannels; ++c) {
            s[c] = primRow(src[c], srcStep, y + R) + R;
            a[c] = acc[c]->roiRow(y);
        }
        float* ws = wsum.roiRow(y);
        for (int x = 0; x < iw; ++x) {
            ws[x] = k;
            for (int c = 0; c < srcChannels; ++c)
                a[c][x] = float(s[c][x]) * k;
        }
        const unsigned char* gr[4];
        for (int g = 0; g < gch && g < 4; ++g)
            gr[g] = primRow(guide[g], guideStep, y + R) + R;
        for (const Offset& o : offsets) {
            for (int x = 0; x < iw; ++x) {
                int dist = 0;
                for (int g = 0; g < gch; ++g) {
                    // Row pointers are cached for the first four guide planes; further ones are
                    // worked out here.
                    const unsigned char* base = g < 4 ? gr[g] : primRow(guide[g], guideStep, y + R) + R;
                    dist += std::abs(int(primRow(base, guideStep, o.dy)[o.dx + x]) - int(base[x]));
                    // Clamped after every plane to stay inside the table: differences of 100, 100
                    // and 100 give 100, 200 and then 255.
                    dist = dist > 255 ? 255 : dist;
                }
                const int w8 = scale7(int(table[dist]) * o.q);
                if (!w8)
                    continue;
                const float wf = float(w8);
                for (int c = 0; c < srcChannels; ++c)
                    a[c][x] += wf * float(primRow(s[c], srcStep, o.dy)[o.dx + x]);
                ws[x] += wf;
            }
        }
    }
#pragma omp parallel for schedule(static) default(none) shared(src, acc, wsum) firstprivate(iw, ih, R, srcStep, srcChannels)
    for (int y = 0; y < ih; ++y) {
        const float* ws = wsum.roiRow(y);
        for (int c = 0; c < srcChannels; ++c) {
            const float* a = acc[c]->roiRow(y);
            unsigned char* d = primRow(src[c], srcStep, y + R) + R;
            for (int x = 0; x < iw; ++x)
                if (ws[x] > 0.0f) // no weight at all: the pixel keeps its value
                    d[x] = primk::roundSat<unsigned char>(a[x] * (1.0f / ws[x]));
        }
    }
    return 1;
}
