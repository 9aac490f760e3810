/*
 * Computes local maxima, minima and medians of images. The grey-scale dilation and erosion work
 * through a state that is created once for a largest region, used by any number of calls and then
 * freed; they replicate the border themselves. The other filters keep no state and read real
 * pixels around the size, so the caller must make those readable. General medians run a sorting
 * network over blocks of a row, while rectangular extremes are split into a column pass and a row
 * pass. The 3x3 extremes buffer their first pass and can therefore work in place.
 */
#include "primMorph.h"

#include "primKernels.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

using namespace primk;

// Besides the function it holds scratch that every call overwrites, so one state must not serve
// two calls at the same time.
struct PrimMorphGrayState {
    PrimSize maxRoi;
    PrimSize fnSize;
    PrimSize anchor;
    // Row by row, each entry clamped to -256..256.
    int32_t* fn;  // fnSize.width * fnSize.height entries
    u8* padded;   // (maxRoi + fnSize - 1) samples with the replicated border
    int32_t* acc; // one output row
};

// Builds the state for regions up to maxRoi. fn is copied, so the caller may release it
// afterwards. On success the caller owns the state and releases it with primMorphGrayFree; on
// failure past the first check *state is null.
int primMorphGrayInit8u(PrimSize maxRoi, const int32_t* fn, PrimSize fnSize, PrimSize anchor,
                        PrimMorphGrayState** state)
{
    if (!state)
        return primStsNullPtrErr;
    *state = nullptr;
    if (const int st = argStatus(maxRoi, fn))
        return st;
    if (badSize(fnSize))
        return primStsSizeErr;
    // The anchor must lie inside the function, or the border widths in grayMorph would turn
    // negative.
    if (anchor.width < 0 || anchor.height < 0 || anchor.width >= fnSize.width || anchor.height >= fnSize.height)
        return primStsBadArgErr;
    const size_t fnCount = size_t(fnSize.width) * size_t(fnSize.height);
    // A window can overhang by its size less one in total: a 100x50 region with a 5x3 function
    // needs 104x52 samples. Widening to size_t first keeps the sums and products out of int
    // arithmetic.
    const size_t padW = size_t(maxRoi.width) + size_t(fnSize.width) - 1;
    const size_t padH = size_t(maxRoi.height) + size_t(fnSize.height) - 1;
    auto* s = static_cast<PrimMorphGrayState*>(primAllocVec(sizeof(PrimMorphGrayState)));
    if (!s)
        return primStsMemAllocErr;
    s->maxRoi = maxRoi;
    s->fnSize = fnSize;
    s->anchor = anchor;
    // The state is raw memory, so all three pointers are assigned before the test below;
    // primMorphGrayFree would otherwise read unset ones.
    s->fn = static_cast<int32_t*>(primAllocVec(fnCount * sizeof(int32_t)));
    s->padded = static_cast<u8*>(primAllocVec(padW * padH));
    s->acc = static_cast<int32_t*>(primAllocVec(size_t(maxRoi.width) * sizeof(int32_t)));
    if (!s->fn || !s->padded || !s->acc) {
        primMorphGrayFree(s);
        return primStsMemAllocErr;
    }
    // Every sum saturates to 0..255, so entries beyond +-256 act as +-256;
    // clamping them keeps the sums inside 32 bits.
    for (size_t i = 0; i < fnCount; ++i)
        s->fn[i] = std::clamp<int32_t>(fn[i], -256, 256);
    *state = s;
    return primStsNoErr;
}

// Accepts null. The buffers go first because their pointers are read from the state itself.
void primMorphGrayFree(PrimMorphGrayState* state)
{
    if (!state)
        return;
    primFreeVec(state->fn);
    primFreeVec(state->padded);
    primFreeVec(state->acc);
    primFreeVec(state);
}

namespace {

// dilate: true for the maximum. An entry that can only give a sum beyond the
// saturation limit on the losing side (fn <= -255 for the maximum, >= 255 for
// the minimum) never changes the saturated result, so it is skipped.
int grayMorph(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize roi, PrimBorderType border,
              PrimMorphGrayState* s, bool dilate)
{
    if (const int st = argStatus(roi, src, dst, s))
        return st;
    // The scratch was sized for maxRoi; a larger region would run past it.
    if (roi.width > s->maxRoi.width || roi.height > s->maxRoi.height)
        return primStsSizeErr;
    if (border != primBorderRepl)
        return primStsBadArgErr;
    const int fw = s->fnSize.width, fh = s->fnSize.height;
    const int ax = s->anchor.width, ay = s->anchor.height;
    // The stride follows the current region, not maxRoi, so a smaller region packs its rows closer
    // in the same buffer.
    const size_t padW = size_t(roi.width) + size_t(fw) - 1;
    const int padH = roi.height + fh - 1;
    // The whole source is copied before any output is written, so dst may be src.
    for (int py = 0; py < padH; ++py) {
        // Rows outside the region repeat the nearest edge row. With height 4, ay = 1 and fh = 3,
        // the six padded rows come from source rows 0, 0, 1, 2, 3, 3.
        const u8* row = primRow(src, srcStep, std::clamp(py - ay, 0, roi.height - 1));
        u8* p = s->padded + size_t(py) * padW;
        // The three pieces, ax copies of the first sample, the row, and fw - 1 - ax copies of the
        // last, fill exactly padW samples.
        std::memset(p, row[0], size_t(ax));
        std::memcpy(p + ax, row, size_t(roi.width));
        std::memset(p + ax + roi.width, row[roi.width - 1], size_t(fw - 1 - ax));
    }
    // If all entries of the function are skipped, this value survives and the final clamp turns it
    // into 0 for the maximum or 255 for the minimum.
    const int32_t start = dilate ? INT32_MIN : INT32_MAX;
    int32_t* acc = s->acc;
    for (int y = 0; y < roi.height; ++y) {
        std::fill(acc, acc + roi.width, start);
        for (int j = 0; j < fh; ++j) {
            // Padded row y + j is source row y + j - ay, and q[x] below is source column x + i -
            // ax, so the function is applied without mirroring for both operations.
            const u8* p = s->padded + size_t(y + j) * padW;
            for (int i = 0; i < fw; ++i) {
                const int32_t k = s->fn[size_t(j) * fw + i];
                if (dilate ? k <= -255 : k >= 255)
                    continue;
                const u8* q = p + i;
                if (dilate)
                    for (int x = 0; x < roi.width; ++x)
                        acc[x] = std::max(acc[x], int32_t(q[x]) + k);
                else
                    for (int x = 0; x < roi.width; ++x)
                        acc[x] = std::min(acc[x], int32_t(q[x]) + k);
            }
        }
        u8* d = primRow(dst, dstStep, y);
        // Clamping only here keeps the comparisons exact: 250 + 10 and 250 + 20 compete as 260 and
        // 270 and both would store 255.
        for (int x = 0; x < roi.width; ++x)
            d[x] = u8(std::clamp<int32_t>(acc[x], 0, 255));
    }
    return primStsNoErr;
}

} // namespace

int primGrayDilate8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize roi, PrimBorderType border,
                     PrimMorphGrayState* state)
{
    return grayMorph(src, srcStep, dst, dstStep, roi, border, state, true);
}

int primGrayErode8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize roi, PrimBorderType border,
                    PrimMorphGrayState* state)
{
    return grayMorph(src, srcStep, dst, dstStep, roi, border, state, false);
}

// ---- rank filters -----------------------------------------------------------

namespace {

// Shared check of the filters with a free mask: sizes first, then pointers, then an anchor that
// must lie inside the mask.
int rankArgs(const void* src, const void* dst, PrimSize size, PrimSize mask, PrimSize anchor)
{
    if (badSize(size) || badSize(mask))
        return primStsSizeErr;
    if (!src || !dst)
        return primStsNullPtrErr;
    if (anchor.width < 0 || anchor.width >= mask.width || anchor.height < 0 || anchor.height >= mask.height)
        return primStsBadArgErr;
    return primStsNoErr;
}

struct Comparator {
    int lo, hi; // the smaller value goes to wire lo
};

// A selection network for the median (rank n / 2) of n values: Batcher's
// odd-even merge sort on the next power of two with the comparators that
// reach past wire n - 1 dropped (those wires would hold +inf and never move),
// then, walking back from the median's wire, every comparator pruned that
// cannot reach it.
std::vector<Comparator> medianNetwork(int n)
{
    // For an even n the rank n / 2 is the upper of the two middle values, so four values give the
    // third smallest.
    int p2 = 1;
    while (p2 < n)
        p2 <<= 1;
    std::vector<Comparator> sort;
    // p is the length of the sorted runs being merged and k the distance between compared wires.
    // The division test keeps both wires inside one block of 2p. For n = 3 this yields (0,1),
    // (0,2), (1,2).
    for (int p = 1; p < p2; p <<= 1)
        for (int k = p; k >= 1; k >>= 1)
            for (int j = k % p; j + k < p2; j += 2 * k)
                for (int i = 0; i < std::min(k, p2 - j - k); ++i)
                    if ((i + j) / (2 * p) == (i + j + k) / (2 * p) && i + j + k < n)
                        sort.push_back({i + j, i + j + k});
    // Only the median's wire matters at the end. For n = 3 that is wire 1, and walking back from
    // it keeps all three comparators.
    std::vector<char> needed(static_cast<size_t>(n), 0);
    needed[static_cast<size_t>(n / 2)] = 1;
    std::vector<Comparator> net;
    for (auto c = sort.rbegin(); c != sort.rend(); ++c)
        if (needed[c->lo] || needed[c->hi]) {
            // Either input may end up on the wanted wire, so both become needed for the
            // comparators before this one.
            needed[c->lo] = needed[c->hi] = 1;
            net.push_back(*c);
        }
    // They were gathered from last to first and must run in their original order.
    std::reverse(net.begin(), net.end());
    return net;
}

// The median by that network, run on blocks of a row at once: wire k holds
// window element k of every pixel of the block, so each comparator is one
// vectorised min/max pass.
template <class T>
void medianByNetwork(const T* src, int srcStep, T* dst, int dstStep, PrimSize size, PrimSize mask, PrimSize anchor)
{
    const int n = mask.width * mask.height;
    // The network depends only on the number of window elements, so one serves the whole image.
    const std::vector<Comparator> net = medianNetwork(n);
    constexpr int kBlock = 256;
    std::vector<T> wires(static_cast<size_t>(n) * kBlock);
    auto wire = [&wires](int k) { return wires.data() + static_cast<size_t>(k) * kBlock; };
    for (int y = 0; y < size.height; ++y) {
        T* d = primRow(dst, dstStep, y);
        for (int x0 = 0; x0 < size.width; x0 += kBlock) {
            const int nb = std::min(kBlock, size.width - x0);
            for (int k = 0; k < n; ++k) {
                // k counts the mask row by row: in a mask 5 wide and 3 high, k = 7 is row 1,
                // column 2, which is the pixel itself when the anchor is (2, 1).
                const T* s = primRow(src, srcStep, y - anchor.height + k / mask.width) + x0 - anchor.width +
                             k % mask.width;
                std::copy(s, s + nb, wire(k));
            }
            // Comparators must run in list order, since later ones rely on what earlier ones
            // sorted. lo and hi always differ, so the two __restrict wires do not overlap.
            for (const Comparator c : net) {
                T* __restrict a = wire(c.lo);
                T* __restrict b = wire(c.hi);
                for (int x = 0; x < nb; ++x) {
                    const T lo = std::min(a[x], b[x]);
                    b[x] = std::max(a[x], b[x]);
                    a[x] = lo;
                }
            }
            // Only this wire is sure to hold its sorted value; pruning may leave the others
            // unsorted.
            std::copy(wire(n / 2), wire(n / 2) + nb, d + x0);
        }
    }
}

template <class T>
int medianRect(const T* src, int srcStep, T* dst, int dstStep, PrimSize size, PrimSize mask, PrimSize anchor)
{
    if (const int st = rankArgs(src, dst, size, mask, anchor))
        return st;
    // The fixed network applies only with the anchor in the centre, because median3x3 reads one
    // pixel to every side.
    if (mask.width == 3 && mask.height == 3 && anchor.width == 1 && anchor.height == 1)
        median3x3(src, srcStep, dst, dstStep, size);
    else
        medianByNetwork(src, srcStep, dst, dstStep, size, mask, anchor);
    return primStsNoErr;
}

// A centred 1-D median of 3 or 5 samples along the row or down the column.
template <class T>
int median1D(const T* src, int srcStep, T* dst, int dstStep, PrimSize size, int len, bool vertical)
{
    if (const int st = argStatus(size, src, dst))
        return st;
    if (len != 3 && len != 5)
        return primStsBadArgErr;
    const int r = len / 2;
    for (int y = 0; y < size.height; ++y) {
        // Tap t of output x reads p[t][x]: shifted rows, or one row shifted along.
        const T* p[5];
        // With len 5, taps 0 to 4 sit at offsets -2 to 2. With len 3 the last two pointers stay
        // unset and are not read.
        for (int t = 0; t < len; ++t)
            p[t] = vertical ? primRow(src, srcStep, y + t - r) : primRow(src, srcStep, y) + (t - r);
        T* d = primRow(dst, dstStep, y);
        if (len == 3) {
            for (int x = 0; x < size.width; ++x)
                d[x] = median3(p[0][x], p[1][x], p[2][x]);
        } else {
            for (int x = 0; x < size.width; ++x)
                d[x] = median5(p[0][x], p[1][x], p[2][x], p[3][x], p[4][x]);
        }
    }
    return primStsNoErr;
}

// The maximum (or minimum) over the mask, separably: a column extreme of the
// mask's rows for every column the row extreme reads, then the row extreme.
template <class Pick>
int extremeRect(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, PrimSize mask,
                PrimSize anchor, Pick pick)
{
    if (const int st = rankArgs(src, dst, size, mask, anchor))
        return st;
    // The row pass reads mask.width - 1 columns more than it writes: 10 outputs with a mask 3 wide
    // need 12 column extremes.
    const int span = size.width + mask.width - 1;
    std::vector<u8> cols(static_cast<size_t>(span));
    for (int y = 0; y < size.height; ++y) {
        const u8* s0 = primRow(src, srcStep, y - anchor.height) - anchor.width;
        // The first mask row seeds the extremes, so no start value is needed and a mask one row
        // high works unchanged.
        std::copy(s0, s0 + span, cols.begin());
        for (int j = 1; j < mask.height; ++j) {
            const u8* s = primRow(src, srcStep, y - anchor.height + j) - anchor.width;
            for (int x = 0; x < span; ++x)
                cols[x] = pick(cols[x], s[x]);
        }
        u8* d = primRow(dst, dstStep, y);
        for (int x = 0; x < size.width; ++x) {
            // cols[x] is source column x - anchor.width, so the mask.width entries from here on
            // are the window of output x. Each pixel costs about width plus height picks instead
            // of their product.
            u8 v = cols[x];
            for (int i = 1; i < mask.width; ++i)
                v = pick(v, cols[x + i]);
            d[x] = v;
        }
    }
    return primStsNoErr;
}

} // namespace

int primMedianFilter8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, PrimSize mask,
                       PrimSize anchor)
{
    return medianRect(src, srcStep, dst, dstStep, size, mask, anchor);
}

int primMedianFilter16s(const s16* src, int srcStep, s16* dst, int dstStep, PrimSize size, PrimSize mask,
                        PrimSize anchor)
{
    return medianRect(src, srcStep, dst, dstStep, size, mask, anchor);
}

int primMedianHoriz8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, int len)
{
    return median1D(src, srcStep, dst, dstStep, size, len, false);
}

int primMedianHoriz16s(const s16* src, int srcStep, s16* dst, int dstStep, PrimSize size, int len)
{
    return median1D(src, srcStep, dst, dstStep, size, len, false);
}

int primMedianVert8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, int len)
{
    return median1D(src, srcStep, dst, dstStep, size, len, true);
}

int primMedianVert16s(const s16* src, int srcStep, s16* dst, int dstStep, PrimSize size, int len)
{
    return median1D(src, srcStep, dst, dstStep, size, len, true);
}

int primFilterMax8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, PrimSize mask,
                    PrimSize anchor)
{
    return extremeRect(src, srcStep, dst, dstStep, size, mask, anchor, [](u8 a, u8 b) { return a > b ? a : b; });
}

int primFilterMin8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, PrimSize mask,
                    PrimSize anchor)
{
    return extremeRect(src, srcStep, dst, dstStep, size, mask, anchor, [](u8 a, u8 b) { return a < b ? a : b; });
}

namespace {

// 3x3 extreme of a region: a separable pass into a scratch of the region's
// rows plus one above and below, so every output sees the input even when
// dst is src.
template <class T, class Pick>
int extreme3x3(const T* src, int srcStep, T* dst, int dstStep, PrimSize size, Pick pick)
{
    if (const int st = argStatus(size, src, dst))
        return st;
    const int w = size.width, h = size.height;
    std::vector<T> rows(static_cast<size_t>(w) * (h + 2));
    // Buffer row y + 1 holds the horizontal extremes of source row y, from the row above the
    // region to the row below it.
    for (int y = -1; y <= h; ++y) {
        const T* s = primRow(src, srcStep, y);
        T* r = rows.data() + static_cast<size_t>(y + 1) * w;
        for (int x = 0; x < w; ++x)
            r[x] = pick(pick(s[x - 1], s[x]), s[x + 1]);
    }
    // dst is first written here, when the source is no longer needed. Rows a, b and c are the
    // extremes of source rows y - 1, y and y + 1.
    for (int y = 0; y < h; ++y) {
        const T* a = rows.data() + static_cast<size_t>(y) * w;
        const T* b = a + w;
        const T* c = b + w;
        T* d = primRow(dst, dstStep, y);
        for (int x = 0; x < w; ++x)
            d[x] = pick(pick(a[x], b[x]), c[x]);
    }
    return primStsNoErr;
}

template <class T, class Pick>
int extreme3x3InPlace(T* p, int step, PrimSize size, Pick pick)
{
    return extreme3x3(p, step, p, step, size, pick);
}

// A comparison with NaN is false, so when either operand is NaN the second one is returned, here
// and in the minimum.
constexpr auto kMax32f = [](float a, float b) { return a > b ? a : b; };
constexpr auto kMin32f = [](float a, float b) { return a < b ? a : b; };

} // namespace

// Only pixels inside the size are replaced, but the ring of one pixel around them is read and must
// hold valid samples.
int primDilate3x3InPlace32f(float* p, int step, PrimSize size)
{
    return extreme3x3InPlace(p, step, size, kMax32f);
}

int primErode3x3InPlace32f(float* p, int step, PrimSize size)
{
    return extreme3x3InPlace(p, step, size, kMin32f);
}

int primMax3x3Filter32f(const float* src, int srcStep, float* dst, int dstStep, PrimSize size)
{
    return extreme3x3(src, srcStep, dst, dstStep, size, kMax32f);
}

int primMin3x3Filter32f(const float* src, int srcStep, float* dst, int dstStep, PrimSize size)
{
    return extreme3x3(src, srcStep, dst, dstStep, size, kMin32f);
}

int primDilate3x3InPlace8u(u8* p, int step, PrimSize size)
{
    return extreme3x3InPlace(p, step, size, [](u8 a, u8 b) { return a > b ? a : b; });
}

int primErode3x3InPlace8u(u8* p, int step, PrimSize size)
{
    return extreme3x3InPlace(p, step, size, [](u8 a, u8 b) { return a < b ? a : b; });
}
