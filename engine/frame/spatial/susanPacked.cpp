/*
 * Smooths packed images by replacing a pixel with a mean weighted by distance and by similarity to
 * the value dst currently holds. PackedTables supplies both weights and must have its thresholds
 * and distances set before a kernel runs. channelPass treats channels independently, while
 * lumaChromaPass lets luma steer chroma. standalonePass checks its arguments, builds tables and
 * runs one kernel once. The iterating functions instead keep a copy of the original as the
 * samples, update the image in place and lower the thresholds between passes.
 */
#include "susanFilter.h"

#include "susanSupport.h"

#include <cmath>
#include <cstring>

namespace qxframe {

namespace susan {

// Allocates without filling. A brightness table takes 516 bytes with its zero difference at byte
// 258, which leaves room on both sides for differences from -255 to 255.
PackedTables::PackedTables(int count, int r)
    : count_(count), r_(r), tables_(static_cast<int64_t>(516) * count),
      weights_(static_cast<int64_t>(2 * r + 1) * (2 * r + 1) * count)
{
}

// Reads as many thresholds as there are tables, so with two tables a third entry is ignored. Form
// 2 is the plain Gaussian: for a threshold of 20, a difference of 10 gives 100 * exp(-0.25),
// stored as 77.
void PackedTables::setThresholds(const int* t)
{
    for (int k = 0; k < count_; ++k)
        fillBrightness(tables_.data() + 516 * k + 258, t[k], 2);
}

void PackedTables::setDistances(const float* d)
{
    const int n = 2 * r_ + 1;
    u8 one[13 * 13]; // the radius is at most 6
    for (int k = 0; k < count_; ++k) {
        // The weights are built for one channel at a time and then spread out. With radius 1 and
        // three tables, the centre is offset 4 and its weight for channel 1 lands at byte 4 * 3 +
        // 1 = 13.
        susan_distance_weights(one, r_, d[k]);
        for (int i = 0; i < n * n; ++i)
            weights_.data()[i * count_ + k] = one[i];
    }
}

// dst is read for the reference and then overwritten, pixel by pixel. Sharing its memory with the
// samples would let finished pixels leak into the windows of later ones.
void channelPass(Samples s, u8* dst, int w, Area a, const PackedTables& t)
{
    const int nch = t.count(), r = t.radius(), n = 2 * r + 1;
    const u8* D = t.D();
    for (int y = a.y0; y < a.y0 + a.rh; ++y)
        for (int x = a.x0; x < a.x0 + a.rw; ++x) {
            u8* out = dst + (static_cast<ptrdiff_t>(y) * w + x) * nch;
            for (int k = 0; k < nch; ++k) {
                const u8* sim = t.T(k) + out[k];
                int64_t area = 0, total = 0;
                for (int i = -r; i <= r; ++i) {
                    const u8* row = s.src + (static_cast<ptrdiff_t>(y + i) * w + x) * s.px + k;
                    // Points at the window's centre column for channel k, so that j can run from
                    // -r to r in both the samples and the weights.
                    const u8* dist = D + ((i + r) * n + r) * nch + k;
                    for (int j = -r; j <= r; ++j) {
                        const u8* px = row + static_cast<ptrdiff_t>(j) * s.px;
                        const int dw = dist[j * nch];
                        for (int f = 0; f < s.nf; ++f) {
                            // Frames lie three bytes apart whatever the pixel size. With one frame
                            // f stays 0, which is why images of 1, 2 or 4 channels work here too.
                            const int v = px[3 * f];
                            const int wgt = dw * sim[-v];
                            area += wgt;
                            total += static_cast<int64_t>(wgt) * v;
                        }
                    }
                }
                // The area can be 0 when no sample resembles the reference, for instance with
                // threshold 0 and a reference value missing from the window. Otherwise the mean
                // lies within the samples' range and is truncated: weights 100 and 77 on 50 and 60
                // give 9620 / 177 = 54.
                if (area != 0)
                    out[k] = static_cast<u8>(total / area);
            }
        }
}

void lumaChromaPass(Samples s, u8* dst, int w, Area a, const PackedTables& t, bool lumaOnly)
{
    const int r = t.radius(), n = 2 * r + 1;
    const u8* D = t.D(); // luma and chroma weights side by side
    for (int y = a.y0; y < a.y0 + a.rh; ++y)
        for (int x = a.x0; x < a.x0 + a.rw; ++x) {
            u8* out = dst + (static_cast<ptrdiff_t>(y) * w + x) * 3;
            const u8* simY = t.T(0) + out[0];
            // Shifted by the luma, not by a chroma value: chroma is averaged where the luma is
            // similar. The pointer is fixed before out[0] changes, so chroma is weighted by the
            // luma from before this pass.
            const u8* simC = t.T(1) + out[0];
            int64_t aY = 0, sY = 0, aC = 0, sU = 0, sV = 0;
            for (int i = -r; i <= r; ++i) {
                const u8* row = s.src + (static_cast<ptrdiff_t>(y + i) * w + x) * s.px;
                const u8* dist = D + ((i + r) * n + r) * 2;
                for (int j = -r; j <= r; ++j) {
                    const u8* px = row + static_cast<ptrdiff_t>(j) * s.px;
                    const int dY = dist[2 * j], dC = dist[2 * j + 1];
                    for (int f = 0; f < s.nf; ++f) {
                        const u8* v = px + 3 * f;
                        const int wY = dY * simY[-v[0]];
                        aY += wY;
                        sY += static_cast<int64_t>(wY) * v[0];
                        if (!lumaOnly) {
                            const int wC = dC * simC[-v[0]];
                            aC += wC;
                            sU += static_cast<int64_t>(wC) * v[1];
                            sV += static_cast<int64_t>(wC) * v[2];
                        }
                    }
                }
            }
            if (aY != 0)
                out[0] = static_cast<u8>(sY / aY);
            // Tested apart from the luma area, because the chroma table has its own threshold and
            // distance and may give no weight where the luma table does.
            if (!lumaOnly && aC != 0) {
                out[1] = static_cast<u8>(sU / aC);
                out[2] = static_cast<u8>(sV / aC);
            }
        }
}

} // namespace susan

namespace susan {

int standalonePass(Samples s, u8* dst, int channels, int w, int h, Area a, const int* thresholds,
                   const float* distances, Policy policy)
{
    if (!s.src || !dst || !thresholds || !distances)
        return 0;
    // The radius covers all the channels' distances, including a third one that the luma policies
    // do not use for weights. Distances 1.0, 2.5 and 0.5 give radii 2, 4 and 1, so 4 is used.
    const int r = snMaskRadius(distances, channels);
    if (!passFits(w, h, r, a.x0, a.y0, a.rw, a.rh))
        return 0;
    // The luma policies need two tables, luma then chroma, even when luma alone is smoothed;
    // thresholds must then hold at least two entries.
    PackedTables t(policy == Policy::Channels ? channels : 2, r);
    t.setThresholds(thresholds);
    t.setDistances(distances);
    if (policy == Policy::Channels)
        channelPass(s, dst, w, a, t);
    else
        lumaChromaPass(s, dst, w, a, t, policy == Policy::LumaOnly);
    return 1;
}

} // namespace susan

// A single pass whose reference is whatever dst holds on entry, so the caller fills dst first,
// normally with the image itself. Pixels outside the rectangle are not touched.
int susan_smoothing_8uCn(const u8* src, u8* dst, int nch, int w, int h, int x0, int y0, int rw, int rh,
                         const int* thresholds, const float* distances)
{
    if (nch < 1 || nch > 4)
        return 0;
    return susan::standalonePass({src, nch, 1}, dst, nch, w, h, {x0, y0, rw, rh}, thresholds, distances,
                                 susan::Policy::Channels);
}

int susan_smoothing_8uC3(const u8* src, u8* dst, int w, int h, int x0, int y0, int rw, int rh,
                         const int thresholds[3], const float distances[3])
{
    return susan::standalonePass({src, 3, 1}, dst, 3, w, h, {x0, y0, rw, rh}, thresholds, distances,
                                 susan::Policy::Channels);
}

// Any nonzero lumaOnly leaves both chroma bytes of dst as they were.
int susan_smoothing_8uYUV(const u8* src, u8* dst, int w, int h, int x0, int y0, int rw, int rh,
                          const int thresholds[3], const float distances[3], int lumaOnly)
{
    return susan::standalonePass({src, 3, 1}, dst, 3, w, h, {x0, y0, rw, rh}, thresholds, distances,
                                 lumaOnly ? susan::Policy::LumaOnly : susan::Policy::LumaChroma);
}

// Smooths image in place. It returns 0 with nothing written if a pointer is null, nch is outside 1
// to 4 or the rectangle comes closer to an edge than the largest radius.
int susan_iterate_8uCn(u8* image, int nch, int w, int h, int x0, int y0, int rw, int rh, const int* thresholds,
                       const float* distances, int passes, int prefilter)
{
    if (!image || !thresholds || !distances || nch < 1 || nch > 4)
        return 0;
    const int r = snMaskRadius(distances, nch);
    if (!susan::keepsMargin(w, h, x0, y0, rw, rh, r))
        return 0;
    const int64_t bytes = static_cast<int64_t>(w) * h * nch;
    // Both allocations come before the first write to image, so a failure here leaves it
    // unchanged.
    SusanBuffer copy(bytes);
    susan::PackedTables tables(nch, r);
    std::memcpy(copy.data(), image, static_cast<size_t>(bytes));
    tables.setDistances(distances);
    // Filters from the copy into image, one channel at a time. The copy stays unfiltered, so the
    // median affects the reference values but not the samples being averaged.
    if (prefilter)
        for (int k = 0; k < nch; ++k)
            susan::directionalMedian3(copy.data() + k, image + k, static_cast<ptrdiff_t>(w) * nch, nch, x0, y0, rw,
                                      rh);
    // A local copy keeps the caller's thresholds intact while they are lowered; its size relies on
    // the limit of four channels checked above.
    int t[4];
    std::copy(thresholds, thresholds + nch, t);
    const double f = susan::thresholdFactor(passes);
    for (int p = 0; p < passes; ++p) {
        tables.setThresholds(t);
        // Each pass averages the original samples again and takes just the reference from the
        // previous result, so blur does not build up from smoothing already smoothed samples.
        susan::channelPass({copy.data(), nch, 1}, image, w, {x0, y0, rw, rh}, tables);
        susan::lowerThresholds(t, nch, f);
    }
    return 1;
}

// Luma is refined over the passes and chroma is smoothed once, in the last one, when the reference
// luma has settled and the thresholds are at their lowest.
int susan_iterate_8uYUV(u8* image, int w, int h, int x0, int y0, int rw, int rh, const int thresholds[3],
                        const float distances[3], int passes, int prefilter)
{
    if (!image || !thresholds || !distances)
        return 0;
    const int r = snMaskRadius(distances, 3);
    if (!susan::keepsMargin(w, h, x0, y0, rw, rh, r))
        return 0;
    const int64_t bytes = static_cast<int64_t>(w) * h * 3;
    SusanBuffer copy(bytes);
    susan::PackedTables tables(2, r);
    std::memcpy(copy.data(), image, static_cast<size_t>(bytes));
    tables.setDistances(distances);
    if (prefilter)
        for (int k = 0; k < 3; ++k)
            susan::directionalMedian3(copy.data() + k, image + k, static_cast<ptrdiff_t>(w) * 3, 3, x0, y0, rw, rh);
    int t[3] = {thresholds[0], thresholds[1], thresholds[2]};
    const double f = susan::thresholdFactor(passes);
    for (int p = 0; p < passes; ++p) {
        tables.setThresholds(t);
        // With 3 passes, p = 0 and 1 do luma alone and p = 2 does both. A passes value below 1 was
        // raised to 1 above, so the single pass still includes chroma.
        susan::lumaChromaPass({copy.data(), 3, 1}, image, w, {x0, y0, rw, rh}, tables, p < passes - 1);
        susan::lowerThresholds(t, 3, f);
    }
    return 1;
}

} // namespace qxframe
