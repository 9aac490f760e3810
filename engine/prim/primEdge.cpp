/*
 * Computes Sobel derivatives of 8-bit images and turns such derivatives into a binary edge map.
 * Both derivative directions run through one separable routine that swaps which tap set is applied
 * vertically and which across. The edge detector thins the gradient magnitude, marks survivors as
 * weak or strong in dst itself, then floods from the strong ones through the weak ones. Each stage
 * borrows a caller-supplied buffer, whose size comes from the matching query: one row of 32-bit
 * sums for Sobel, a stack of pixel indices for the edge detector.
 */
#include "primEdge.h"

#include "primKernels.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace primk;

namespace {

struct SobelTaps {
    // The first 2 * radius + 1 entries of each array are used; for radius 1 the last two are zero
    // and never read.
    int radius;
    int diff[5];   // correlation order: taps for x - radius .. x + radius
    int smooth[5];
};

// The difference in correlation order (right minus left), so the listed
// convolution kernels reversed.
const SobelTaps kTaps3{1, {-1, 0, 1}, {1, 2, 1}};
const SobelTaps kTaps5{2, {-1, -2, 0, 2, 1}, {1, 4, 6, 4, 1}};

// An unknown mask yields null, which both callers turn into a bad-argument status.
const SobelTaps* tapsFor(PrimMaskSize mask)
{
    return mask == primMskSize3x3 ? &kTaps3 : (mask == primMskSize5x5 ? &kTaps5 : nullptr);
}

// Columns first (vertical taps into a row of 32-bit sums that reaches radius
// columns past each side, edges repeated), then across the row.
int sobel(const u8* src, int srcStep, s16* dst, int dstStep, PrimSize roi, PrimMaskSize mask, PrimBorderType border,
          u8* buffer, bool horizontal)
{
    if (const int st = argStatus(roi, src, dst, buffer))
        return st;
    const SobelTaps* t = tapsFor(mask);
    if (!t || border != primBorderRepl)
        return primStsBadArgErr;
    const int r = t->radius, n = 2 * r + 1, w = roi.width, h = roi.height;
    // The x derivative smooths down the columns and differences across the row; the y derivative
    // does the opposite.
    const int* vertical = horizontal ? t->smooth : t->diff;
    const int* across = horizontal ? t->diff : t->smooth;
    // The vertical difference is above minus below, so its correlation taps
    // (rows y - r .. y + r) run from + to -.
    const int sign = horizontal ? 1 : -1;
    // Offsetting by r lets v be indexed from -r to w + r - 1, exactly the w + 2r entries the size
    // query allows for. The buffer must be aligned for 32-bit integers.
    int32_t* v = reinterpret_cast<int32_t*>(buffer) + r;
    for (int y = 0; y < h; ++y) {
        const u8* rows[5];
        // Clamping repeats the edge rows: at y = 0 with r = 2 the rows are 0, 0, 0, 1, 2.
        for (int j = 0; j < n; ++j)
            rows[j] = primRow(src, srcStep, std::clamp(y - r + j, 0, h - 1));
        for (int x = -r; x < w + r; ++x) {
            const int xc = std::clamp(x, 0, w - 1);
            int32_t acc = 0;
            for (int j = 0; j < n; ++j)
                acc += vertical[j] * int32_t(rows[j][xc]);
            v[x] = sign * acc;
        }
        s16* d = primRow(dst, dstStep, y);
        for (int x = 0; x < w; ++x) {
            int32_t acc = 0;
            for (int i = 0; i < n; ++i)
                acc += across[i] * v[x - r + i];
            // The largest 5x5 response is 255 * 3 * 16 = 12240, so saturation does not alter any
            // result with these taps.
            d[x] = sat<s16>(acc);
        }
    }
    return primStsNoErr;
}

} // namespace

int primSobelBufferSize8u16s(PrimSize roi, PrimMaskSize mask, size_t* bytes)
{
    if (!bytes)
        return primStsNullPtrErr;
    if (badSize(roi))
        return primStsSizeErr;
    const SobelTaps* t = tapsFor(mask);
    if (!t)
        return primStsBadArgErr;
    *bytes = (size_t(roi.width) + 2 * size_t(t->radius)) * sizeof(int32_t);
    return primStsNoErr;
}

int primSobelDx8u16s(const u8* src, int srcStep, s16* dst, int dstStep, PrimSize roi, PrimMaskSize mask,
                     PrimBorderType border, u8* buffer)
{
    return sobel(src, srcStep, dst, dstStep, roi, mask, border, buffer, true);
}

int primSobelDy8u16s(const u8* src, int srcStep, s16* dst, int dstStep, PrimSize roi, PrimMaskSize mask,
                     PrimBorderType border, u8* buffer)
{
    return sobel(src, srcStep, dst, dstStep, roi, mask, border, buffer, false);
}

int primCannyBufferSize(PrimSize roi, size_t* bytes)
{
    if (!bytes)
        return primStsNullPtrErr;
    if (badSize(roi))
        return primStsSizeErr;
    const uint64_t n = uint64_t(roi.width) * uint64_t(roi.height);
    // The detector stores pixel indices as 32-bit values, so the product is formed in 64 bits and
    // limited before any narrowing.
    if (n > UINT32_MAX)
        return primStsSizeErr;
    *bytes = size_t(n) * sizeof(uint32_t);
    return primStsNoErr;
}

int primCanny16s8u(const s16* dx, int dxStep, const s16* dy, int dyStep, u8* dst, int dstStep, PrimSize roi,
                   float low, float high, u8* buffer)
{
    if (const int st = argStatus(roi, dx, dy, dst, buffer))
        return st;
    const int w = roi.width, h = roi.height;
    if (uint64_t(w) * uint64_t(h) > UINT32_MAX)
        return primStsSizeErr;
    // Magnitudes are recomputed from dx and dy on demand, so the marks written to dst during the
    // scan cannot influence suppression.
    auto magnitude = [&](int x, int y) -> int {
        if (x < 0 || y < 0 || x >= w || y >= h)
            return 0;
        return std::abs(int(primRow(dx, dxStep, y)[x])) + std::abs(int(primRow(dy, dyStep, y)[x]));
    };
    // tan(22.5 deg) and tan(67.5 deg) in units of 2^-15.
    constexpr int64_t kTan22 = 13573, kTan67 = 79109;
    constexpr u8 kWeak = 1, kEdge = 255;
    uint32_t* stack = reinterpret_cast<uint32_t*>(buffer);
    size_t top = 0;
    for (int y = 0; y < h; ++y) {
        const s16* gx = primRow(dx, dxStep, y);
        const s16* gy = primRow(dy, dyStep, y);
        u8* d = primRow(dst, dstStep, y);
        for (int x = 0; x < w; ++x) {
            const int ax = std::abs(int(gx[x])), ay = std::abs(int(gy[x]));
            const int m = ax + ay;
            d[x] = 0;
            // Written as a negation so that a NaN threshold rejects every pixel.
            if (!(float(m) > low))
                continue;
            // (bx, by): the compared neighbour on the left (above), which the
            // magnitude must exceed; rows grow downward while dy points up.
            int bx, by;
            // Comparing scaled integers avoids a division; 64 bits are needed because 79109 *
            // 32768 exceeds a 32-bit int. With ax = 100, ay up to 41 is horizontal, 42 to 241
            // diagonal, and 242 or more vertical.
            if (int64_t(ay) << 15 <= kTan22 * ax) {
                bx = -1, by = 0;
            } else if (int64_t(ay) << 15 >= kTan67 * ax) {
                bx = 0, by = -1;
            } else if ((gx[x] > 0) == (gy[x] > 0)) {
                // Neither derivative is zero here, since the sectors above take those cases, so
                // comparing signs is unambiguous.
                bx = -1, by = 1;
            } else {
                bx = -1, by = -1;
            }
            // The strict test on one side breaks ties: across magnitudes 5, 9, 9, 5 the first 9
            // survives and the second fails against it.
            if (!(m > magnitude(x + bx, y + by) && m >= magnitude(x - bx, y - by)))
                continue;
            if (float(m) > high) {
                d[x] = kEdge;
                // A pixel is pushed only at the moment it becomes kEdge, hence at most once, so
                // one stack entry per pixel suffices.
                stack[top++] = uint32_t(size_t(y) * w + x);
            } else {
                d[x] = kWeak;
            }
        }
    }
    while (top > 0) {
        const uint32_t p = stack[--top];
        const int x = int(p % uint32_t(w)), y = int(p / uint32_t(w));
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i) {
                const int qx = x + i, qy = y + j;
                if (qx < 0 || qy < 0 || qx >= w || qy >= h)
                    continue;
                u8& q = primRow(dst, dstStep, qy)[qx];
                // Marking before pushing stops another neighbour from queueing the same pixel
                // again.
                if (q == kWeak) {
                    q = kEdge;
                    stack[top++] = uint32_t(size_t(qy) * w + qx);
                }
            }
    }
    // Weak marks can be cleared only after the flood ends, because until then any of them might
    // still be reached.
    for (int y = 0; y < h; ++y) {
        u8* d = primRow(dst, dstStep, y);
        for (int x = 0; x < w; ++x)
            if (d[x] == kWeak)
                d[x] = 0;
    }
    return primStsNoErr;
}
