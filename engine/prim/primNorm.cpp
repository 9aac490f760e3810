/*
 * Sums absolute differences over regions of 8-bit or 16-bit samples, and over 16 x 16 blocks at
 * half-pixel positions. Both public norms forward to the normL1Diff template, which adds short
 * 32-bit partial sums into a 64-bit total. primSAD16x16_8u builds an interpolated block when the
 * mode needs one and runs the same template on it.
 */
#include "primNorm.h"

#include "primKernels.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace primk;

namespace {

// Spans short enough that a 32-bit sum of 16-bit differences cannot wrap
// (4096 * 65535 < 2^32), so the inner loop vectorises on 32-bit lanes.
constexpr int kSpan = 4096;

template <class T>
int normL1Diff(const T* a, int aStep, const T* b, int bStep, PrimSize size, double* norm)
{
    // Cleared before the checks, so a call that argStatus refuses still leaves 0 in a non-null
    // norm.
    if (norm)
        *norm = 0.0;
    if (const int st = argStatus(size, a, b, norm))
        return st;
    uint64_t total = 0;
    for (int y = 0; y < size.height; ++y) {
        const T* pa = primRow(a, aStep, y);
        const T* pb = primRow(b, bStep, y);
        for (int x0 = 0; x0 < size.width; x0 += kSpan) {
            // The last span takes the remainder: a width of 10000 runs as 4096, 4096 and 1808.
            const int n = std::min(kSpan, size.width - x0);
            uint32_t s = 0;
            for (int i = 0; i < n; ++i)
                s += static_cast<uint32_t>(std::abs(int(pa[x0 + i]) - int(pb[x0 + i])));
            total += s;
        }
    }
    *norm = static_cast<double>(total);
    return primStsNoErr;
}

} // namespace

int primNormL1Diff8u(const u8* a, int aStep, const u8* b, int bStep, PrimSize size, double* norm)
{
    return normL1Diff(a, aStep, b, bStep, size, norm);
}

int primNormL1Diff16s(const s16* a, int aStep, const s16* b, int bStep, PrimSize size, double* norm)
{
    return normL1Diff(a, aStep, b, bStep, size, norm);
}

int primSAD16x16_8u(const u8* cur, int curStep, const u8* ref, int refStep, int* sad, int mode)
{
    if (!cur || !ref || !sad)
        return primStsNullPtrErr;
    if (mode != 0 && mode != 4 && mode != 8 && mode != 12)
        return primStsBadArgErr;
    // Offsets to the second sample of a two-sample average. Steps are in bytes and samples are one
    // byte, so refStep reaches the row below: mode 4 pairs r[i] with r[i + refStep], mode 8 with
    // r[i + 1].
    const int down = mode & 4 ? refStep : 0, right = mode & 8 ? 1 : 0;
    const u8* block = ref;
    int blockStep = refStep;
    u8 interpolated[16 * 16];
    if (mode != 0) {
        // The half-pixel block first, so that one difference loop serves all
        // modes.
        for (int j = 0; j < 16; ++j) {
            const u8* r = primRow(ref, refStep, j);
            u8* d = interpolated + 16 * j;
            if (mode == 12)
                for (int i = 0; i < 16; ++i)
                    d[i] = u8((r[i] + r[i + 1] + r[i + refStep] + r[i + refStep + 1] + 2) >> 2);
            else
                for (int i = 0; i < 16; ++i)
                    d[i] = u8((r[i] + r[i + down + right] + 1) >> 1);
        }
        block = interpolated;
        blockStep = 16;
    }
    // The sum is at most 256 * 255 = 65280, so it passes through the double and back to int
    // exactly.
    double total = 0.0;
    normL1Diff(cur, curStep, block, blockStep, PrimSize{16, 16}, &total);
    *sad = static_cast<int>(total);
    return primStsNoErr;
}
