/*
 * Smooths an image over similar neighbours and drives the edge and corner finders. Smoothing works
 * from a mirrored, enlarged copy and writes its results into the original. The driver builds a
 * similarity table, picks a path by mode and, for edges and corners, keeps the responses in a
 * separate int buffer. The image is thus overwritten only once everything needed from it has been
 * computed.
 */
#include "susanFilter.h"

#include "core/errors.h"
#include "spatialSupport.h"
#include "susanSupport.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace qxframe {

namespace {

// The smoothing of every pixel from the enlarged copy e (row length ew,
// border m) into image, in raster order. weight(i, j, sim) gives a
// neighbour's weight from its similarity; centreWeight is the centre's, which
// both sums lose again.
template <class Weight>
void smoothFromCopy(const u8* e, int ew, int m, u8* image, int w, int h, const u8* T, int centreWeight,
                    Weight weight)
{
    // Reading from e while writing image keeps each result independent of the pixels already
    // smoothed.
    for (int y = 0; y < h; ++y) {
        u8* out = image + static_cast<ptrdiff_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            const u8* p = e + static_cast<ptrdiff_t>(y + m) * ew + (x + m);
            const int c = *p;
            const u8* sim = T + c; // sim[-q] = T[c - q]
            int area = 0, total = 0;
            for (int i = -m; i <= m; ++i) {
                const u8* row = p + static_cast<ptrdiff_t>(i) * ew;
                for (int j = -m; j <= m; ++j) {
                    const int q = row[j];
                    const int wgt = weight(i, j, sim[-q]);
                    area += wgt;
                    total += wgt * q;
                }
            }
            // The centre enters the loop with its full weight: similarity 100, times distance
            // weight 100 for the Gaussian mask. centreWeight must equal that product, or area
            // would not reach 0 when no neighbour is similar.
            area -= centreWeight;
            out[x] = area == 0 ? static_cast<u8>(neighbour_median_8(e, y + m, x + m, ew))
                               : static_cast<u8>((total - centreWeight * c) / area);
        }
    }
}

} // namespace

SusanBuffer::~SusanBuffer() { primFreeVec(data_); }

void SusanBuffer::allocate(int64_t bytes)
{
    primFreeVec(data_);
    // Cleared before the new request, because a failure throws and the destructor or a later
    // allocate would otherwise free the old block a second time. A size of 0 or less leaves the
    // buffer null without an error.
    data_ = nullptr;
    if (bytes <= 0)
        return;
    data_ = static_cast<u8*>(primAllocVec(static_cast<size_t>(bytes)));
    if (!data_)
        qxerr::fail(qxerr::SusanWork);
}

SusanLut::SusanLut() : block_(516) {}

void susan_brightness_lut(SusanLut& table, int t, int form) { susan::fillBrightness(table.centre(), t, form); }

void susan_distance_weights(u8* weights, int m, float d)
{
    const float dd = d * d;
    const int n = 2 * m + 1;
    for (int i = -m; i <= m; ++i)
        for (int j = -m; j <= m; ++j) {
            u8 v = 100;
            // The centre bypasses the formula, which for d = 0 would divide zero by zero.
            // Elsewhere, offset (1, 1) with d = 2 gives 100 exp(-0.5) = 60.65, stored as 60.
            if (i != 0 || j != 0) {
                const float q = static_cast<float>(i * i + j * j) / -dd;
                v = susan::truncatedPercent(100.0 * std::exp(static_cast<double>(q)));
            }
            weights[(i + m) * n + (j + m)] = v;
        }
}

int neighbour_median_8(const u8* image, int row, int column, int stride)
{
    const u8* p = image + static_cast<ptrdiff_t>(row) * stride + column;
    int v[8] = {p[-stride - 1], p[-stride], p[-stride + 1], p[-1], p[1], p[stride - 1], p[stride], p[stride + 1]};
    std::sort(v, v + 8);
    return (v[3] + v[4]) >> 1;
}

void mirror_border_8u(u8** image, u8* target, int* w, int* h, int m)
{
    // The sizes are taken before they are updated at the end. m must not exceed either of them, as
    // the mirror takes m rows and columns from inside the image.
    const int iw = *w, ih = *h, ew = iw + 2 * m;
    const u8* src = *image;
    auto row = [&](int r) { return target + static_cast<ptrdiff_t>(r) * ew; };
    for (int i = 0; i < ih; ++i)
        std::memcpy(row(m + i) + m, src + static_cast<ptrdiff_t>(i) * iw, static_cast<size_t>(iw));
    for (int i = 0; i < m; ++i) {
        std::memcpy(row(m - 1 - i) + m, src + static_cast<ptrdiff_t>(i) * iw, static_cast<size_t>(iw));
        std::memcpy(row(ih + m + i) + m, src + static_cast<ptrdiff_t>(ih - 1 - i) * iw, static_cast<size_t>(iw));
    }
    // Runs over the mirrored rows too, after they have been filled, which gives the corners of the
    // border their values.
    for (int r = 0; r < ih + 2 * m; ++r) {
        u8* e = row(r);
        for (int i = 0; i < m; ++i) {
            e[m - 1 - i] = e[m + i];
            e[iw + m + i] = e[iw + m - 1 - i];
        }
    }
    *w = iw + 2 * m;
    *h = ih + 2 * m;
    *image = target;
}

int susan_smoothing_classic_8u(int flat, u8* image, float d, int w, int h, const u8* T)
{
    // The negated comparison also refuses NaN. At d = 15 the distance weights add up to about
    // 70700; with similarities up to 100 and brightness 255 the total stays near 1.8e9, within an
    // int.
    if (!(d <= 15.0f))
        return 0;
    // A radius of 0 or less (d at or below -2/3) has no mask to smooth with.
    const double radius = flat ? 1.0 : std::trunc(1.5 * static_cast<double>(d)) + 1.0;
    // Compared as a double, so a hugely negative d is refused before the conversion to int. d = 4
    // gives radius 7, a 15 x 15 mask.
    if (radius < 1.0)
        return 0;
    const int m = static_cast<int>(radius);
    if (w <= 2 * m || h <= 2 * m)
        return 0;

    // Both buffers are taken before the first write to image, so a failed allocation leaves it
    // unchanged.
    SusanBuffer enlarged(static_cast<int64_t>(w + 2 * m) * (h + 2 * m));
    SusanBuffer distance;
    if (!flat)
        distance.allocate(static_cast<int64_t>(2 * m + 1) * (2 * m + 1));

    u8* e = image;
    int ew = w, eh = h;
    mirror_border_8u(&e, enlarged.data(), &ew, &eh, m);
    if (flat) {
        smoothFromCopy(e, ew, 1, image, w, h, T, 100, [](int, int, int sim) { return sim; });
    } else {
        const int n = 2 * m + 1;
        u8* D = distance.data();
        susan_distance_weights(D, m, d);
        smoothFromCopy(e, ew, m, image, w, h, T, 10000,
                       [D, m, n](int i, int j, int sim) { return D[(i + m) * n + (j + m)] * sim; });
    }
    return 1;
}

void int_to_uchar(const int* values, u8* out, int count)
{
    if (count < 1)
        return;
    int lo = values[0], hi = values[0];
    for (int i = 0; i < count; ++i) {
        lo = std::min(lo, values[i]);
        hi = std::max(hi, values[i]);
    }
    // Widened first, since hi - lo can exceed an int when the signs differ.
    const int64_t range = static_cast<int64_t>(hi) - lo;
    if (range == 0) {
        std::memset(out, 0, static_cast<size_t>(count));
        return;
    }
    // Subtracting lo * 255 keeps the numerator at 0 or above. Values from -10 to 10 give range 20
    // and base -2550, so 0 maps to 2550 / 20 = 127 and 10 maps to 255.
    const int64_t base = static_cast<int64_t>(lo) * 255;
#pragma omp parallel for schedule(static) default(none) shared(values, out) firstprivate(count, range, base)
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<u8>((static_cast<int64_t>(values[i]) * 255 - base) / range);
}

int qxsn_8u(u8* image, int w, int h, int mode, int responseFlag, int fastCorners, float d, int flatMask, int t,
            int thinning, int markMode, int cornerThreshold, int edgeThreshold)
{
    // Only the value 1 redirects mode 0, whereas modes 1 and 2 take any non-zero flag as a request
    // for the response.
    if (responseFlag == 1 && mode == 0)
        mode = 1;
    if (mode == 0) {
        SusanLut T;
        susan_brightness_lut(T, t, 2);
        // The result is dropped: a refused smoothing leaves the image as it was and the driver
        // still returns 1.
        susan_smoothing_classic_8u(flatMask, image, d, w, h, T.centre());
        return 1;
    }
    if (mode != 1 && mode != 2)
        return 1;
    // The response mapping counts pixels in an int.
    if (w < 1 || h < 1 || static_cast<int64_t>(w) * h > INT_MAX)
        return 1;
    const int count = w * h;

    // Every buffer before the image is first written.
    SusanBuffer response(static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(int)));
    int* r = reinterpret_cast<int*>(response.data());
    SusanLut T;
    susan_brightness_lut(T, t, 6);
    const u8* lut = T.centre();

    if (mode == 1) {
        if (responseFlag) {
            if (flatMask)
                susan_response_3x3(image, r, lut, 730, w, h);
            else
                susan_response_37(image, r, lut, edgeThreshold, w, h);
            int_to_uchar(r, image, count);
            return 1;
        }
        SusanBuffer marks(count);
        // 100 stands for no mark; the finder fills in only the pixels it accepts, and the drawing
        // step reads every byte.
        std::memset(marks.data(), 100, static_cast<size_t>(count));
        if (flatMask)
            susan_edges_3x3(image, r, marks.data(), lut, 730, w, h);
        else
            susan_edges_37(image, r, marks.data(), lut, edgeThreshold, w, h);
        // Must follow the finder, whose responses in r steer the moves and extensions.
        if (thinning)
            susan_edge_thinning(r, marks.data(), w, h);
        draw_edge_marks(image, marks.data(), w, h, markMode);
        return 1;
    }

    if (responseFlag) {
        susan_response_37(image, r, lut, cornerThreshold, w, h);
        int_to_uchar(r, image, count);
        return 1;
    }
    SusanBuffer corners(static_cast<int64_t>(kSusanCornerCapacity) * static_cast<int64_t>(sizeof(SusanCorner)));
    SusanCorner* list = reinterpret_cast<SusanCorner*>(corners.data());
    if (fastCorners)
        susan_corners_fast(image, r, lut, cornerThreshold, list, w, h);
    else
        susan_corners_full(image, r, lut, cornerThreshold, list, w, h);
    // The finders only read the image, and the full one allocates its own buffers, so the image is
    // first written here.
    draw_corner_marks(image, list, w, markMode);
    return 1;
}

} // namespace qxframe
