/*
 * Smooths images by pooling samples from several frames, held either side by side within each
 * pixel or as planes stacked one after another. The output buffer doubles as the reference that
 * samples are compared with, so it must hold a starting image before a pass. The packed iteration
 * seeds it from frame k, refines it on that frame alone and pools the frames in a last pass. The
 * plane functions share stackPass, whose iterating caller keeps its estimate in a private buffer
 * until the end. A separate median weighs vertical neighbours against those in adjacent planes.
 */
#include "susanFilter.h"

#include "susanSupport.h"

#include <cmath>
#include <cstring>

namespace qxframe {

namespace {

// The high nibble must be exactly 1: 0x10 and 0x11 select luma/chroma, while 0x30 does not. The
// low nibble is left for the prefilter switch.
bool lumaChromaPolicy(int flags) { return (flags & 0xF0) == 0x10; }

// A weighted plane sum, truncated toward zero into 64 bits; a NaN or a
// product beyond the range of the sums counts as 0 or the range's end, not
// as an undefined conversion.
int64_t weightedSum(float product)
{
    constexpr float limit = 4.0e18f;
    // A NaN is unequal to itself. It has to be caught before the clamp, because fmin returns its
    // other argument for a NaN and would turn it into the upper limit.
    if (!(product == product))
        return 0;
    return static_cast<int64_t>(std::fmax(-limit, std::fmin(limit, product)));
}

// One pass of the stack: the window sums of every plane scaled by the
// plane's weight, pooled. The caller guarantees the margins.
void stackPass(const u8* stack, u8* work, int w, int h, int np, susan::Area a, int r, const u8* T, const u8* D,
               const float* weights)
{
    const ptrdiff_t planeBytes = static_cast<ptrdiff_t>(w) * h;
    for (int y = a.y0; y < a.y0 + a.rh; ++y)
        for (int x = a.x0; x < a.x0 + a.rw; ++x) {
            u8* out = work + static_cast<ptrdiff_t>(y) * w + x;
            // Shifting the table by the current value c makes sim[-s] read T[c - s]. Samples come
            // from stack and results go to work, so with separate buffers the visiting order does
            // not affect the result.
            const u8* sim = T + *out;
            int64_t area = 0, total = 0;
            for (int p = 0; p < np; ++p) {
                const u8* plane = stack + p * planeBytes;
                int64_t ap = 0, sp = 0;
                susan::windowSums(plane + static_cast<ptrdiff_t>(y) * w + x, w, r, D, sim, ap, sp);
                // Area and total are truncated separately, plane by plane. With weight 0.001, an
                // area of 1999 becomes 1 and a total of 399800 becomes 399, so the quotient is 399
                // and needs the saturation below.
                area += weightedSum(static_cast<float>(ap) * weights[p]);
                total += weightedSum(weights[p] * static_cast<float>(sp));
            }
            // Truncated weighted sums need not keep the mean within the
            // samples' range (tiny weights leave A a few units): saturate.
            if (area != 0)
                *out = static_cast<u8>(std::clamp<int64_t>(total / area, 0, 255));
        }
}

} // namespace

// A pixel spans 3 * nf bytes in frames but three in out, which must already hold the reference.
// The radius comes from all three distances, while the two tables of this policy use the first two
// thresholds and distances.
int susan_smoothing_8uYUVFrames(const u8* frames, u8* out, int w, int h, int nf, int x0, int y0, int rw, int rh,
                                const int thresholds[3], const float distances[3])
{
    if (nf < 2)
        return 0;
    return susan::standalonePass({frames, 3 * nf, nf}, out, 3, w, h, {x0, y0, rw, rh}, thresholds, distances,
                                 susan::Policy::LumaChroma);
}

int susan_smoothing_8uC3Frames(const u8* frames, u8* out, int w, int h, int nf, int x0, int y0, int rw, int rh,
                               const int thresholds[3], const float distances[3])
{
    if (nf < 2)
        return 0;
    return susan::standalonePass({frames, 3 * nf, nf}, out, 3, w, h, {x0, y0, rw, rh}, thresholds, distances,
                                 susan::Policy::Channels);
}

int susan_iterate_8uC3Frames(u8* out, const u8* frames, int w, int h, int nf, int x0, int y0, int rw, int rh, int k,
                             const int thresholds[3], const float distances[3], int passes, int flags)
{
    if (!out || !frames || !thresholds || !distances || k < 0 || k >= nf)
        return 0;
    // The largest of the three radii serves all channels. It is at least 1, so the margin test
    // also covers the neighbours read by the median.
    const int r = snMaskRadius(distances, 3);
    if (!susan::keepsMargin(w, h, x0, y0, rw, rh, r))
        return 0;
    const bool yuv = lumaChromaPolicy(flags);
    const int64_t pixels = static_cast<int64_t>(w) * h;
    SusanBuffer copy(pixels * 3);
    // The single-frame passes and the final one share radius and weights;
    // only the thresholds change.
    susan::PackedTables tables(yuv ? 2 : 3, r);
    tables.setDistances(distances);

    u8* work = copy.data();
    // Frame k of pixel p starts at byte 3 * k + 3 * nf * p: with nf = 5 and k = 2, pixel 4 is at
    // 66. The whole image is copied, so pixels of out outside the rectangle show frame k as well.
    const u8* ref = frames + 3 * k;
    for (int64_t p = 0; p < pixels; ++p) {
        std::memcpy(work + 3 * p, ref + 3 * nf * p, 3);
        std::memcpy(out + 3 * p, ref + 3 * nf * p, 3);
    }
    // Any low bit turns the median on. It reads work and writes out, so the passes start from a
    // filtered reference but still average unfiltered samples.
    if (flags & 0x0F)
        for (int c = 0; c < 3; ++c)
            susan::directionalMedian3(work + c, out + c, static_cast<ptrdiff_t>(w) * 3, 3, x0, y0, rw, rh);

    int t[3] = {thresholds[0], thresholds[1], thresholds[2]};
    // Must precede the loop, since it also raises passes below 1 to 1. The factor's power passes -
    // 1 is 0.75: with 3 passes it is about 0.866, and a threshold of 20 goes 20, 17, 14 because
    // each step truncates.
    const double f = susan::thresholdFactor(passes);
    const susan::Area area{x0, y0, rw, rh};
    for (int p = 0; p < passes - 1; ++p) {
        tables.setThresholds(t);
        // These passes refine luma alone; chroma keeps its starting values until the pooled pass,
        // which weights it by the similarity to the refined luma.
        if (yuv)
            susan::lumaChromaPass({work, 3, 1}, out, w, area, tables, true);
        else
            susan::channelPass({work, 3, 1}, out, w, area, tables);
        susan::lowerThresholds(t, 3, f);
    }
    // One frame has nothing to pool: the final pass is refused.
    if (nf >= 2) {
        tables.setThresholds(t);
        if (yuv)
            susan::lumaChromaPass({frames, 3 * nf, nf}, out, w, area, tables, false);
        else
            susan::channelPass({frames, 3 * nf, nf}, out, w, area, tables);
    }
    return 1;
}

// Runs one pass over np planes of w * h bytes. The values already in work are the reference, and a
// pixel whose weighted area truncates to 0 keeps its value.
int susan_smoothing_8uPn(const u8* stack, u8* work, int w, int h, int np, int x0, float d, int y0, int rw, int rh,
                         int t, const float* planeWeights)
{
    if (!stack || !work || !planeWeights || np < 1)
        return 0;
    const int r = susan_mask_radius(d);
    if (!susan::passFits(w, h, r, x0, y0, rw, rh))
        return 0;
    susan::PlaneTables tables(r, d);
    tables.setThreshold(t);
    stackPass(stack, work, w, h, np, {x0, y0, rw, rh}, r, tables.T.centre(), tables.D.data(), planeWeights);
    return 1;
}

int susan_iterate_8uPn(u8* stack, int w, int h, int np, int ref, int x0, int y0, int rw, int rh, int t,
                       const float* planeWeights, int passes, int prefilter, float d)
{
    if (!stack || !planeWeights || ref < 0 || ref >= np)
        return 0;
    const int r = susan_mask_radius(d);
    if (!susan::keepsMargin(w, h, x0, y0, rw, rh, r))
        return 0;
    const int64_t planeBytes = static_cast<int64_t>(w) * h;
    // The estimate lives outside the stack because each pass reads all the planes as samples;
    // writing into one of them would change the input of the next pass.
    SusanBuffer work(planeBytes);
    susan::PlaneTables tables(r, d);
    const u8* plane = stack + ref * planeBytes;
    // The full plane is copied, so pixels outside the rectangle carry the values of plane ref into
    // the final result.
    std::memcpy(work.data(), plane, static_cast<size_t>(planeBytes));
    if (prefilter)
        susan::directionalMedian3(plane, work.data(), w, 1, x0, y0, rw, rh);

    const double f = susan::thresholdFactor(passes);
    for (int p = 0; p < passes; ++p) {
        tables.setThreshold(t);
        stackPass(stack, work.data(), w, h, np, {x0, y0, rw, rh}, r, tables.T.centre(), tables.D.data(),
                  planeWeights);
        susan::lowerThresholds(&t, 1, f);
    }
    // The result replaces the first plane, whatever ref is, and only after the last pass has
    // finished reading the stack.
    std::memcpy(stack, work.data(), static_cast<size_t>(planeBytes));
    return 1;
}

// Chooses between the vertical median and the median across planes p - 1, p and p + 1. The number
// of planes is not passed in, so the caller must provide one beyond the last plane filtered. The
// unnamed parameter is ignored.
int directional_median3_8uPn(const u8* src, u8* dst, int w, int h, int, int y0, int first, int rowCount,
                             int planeCount)
{
    if (!src || !dst || first < 1)
        return 0;
    // Rows y0 - 1 and y0 + rowCount must exist: with h = 10, y0 = 1 allows at most 8 rows. The sum
    // is taken in 64 bits so that it cannot overflow.
    if (rowCount > 0 && (y0 < 1 || static_cast<int64_t>(y0) + rowCount - 1 > static_cast<int64_t>(h) - 2))
        return 0;
    const ptrdiff_t planeBytes = static_cast<ptrdiff_t>(w) * h;
    for (int p = first; p < first + planeCount; ++p)
        for (int y = y0; y < y0 + rowCount; ++y) {
            const ptrdiff_t row = p * planeBytes + static_cast<ptrdiff_t>(y) * w;
            const u8* mid = src + row;
            u8* out = dst + row;
            // The full width is covered without a side margin, as neither median reads to the left
            // or right.
            for (int x = 0; x < w; ++x) {
                const int c = mid[x], u = mid[x - w], dn = mid[x + w], pv = mid[x - planeBytes],
                          nx = mid[x + planeBytes];
                const int mv = susan::median3(u, c, dn), mz = susan::median3(pv, c, nx);
                const int ev = std::abs(mv - c) + std::abs(mv - u) + std::abs(mv - dn);
                const int ez = std::abs(mz - c) + std::abs(mz - pv) + std::abs(mz - nx);
                // The median closer to its own samples wins, the vertical one on ties. For c = 50
                // with 10 and 12 above and below, mv = 12 and ev = 40; with 48 and 52 in the
                // adjacent planes, mz = 50 and ez = 4, so 50 is written.
                out[x] = static_cast<u8>(ev > ez ? mz : mv);
            }
        }
    return 1;
}

} // namespace qxframe
