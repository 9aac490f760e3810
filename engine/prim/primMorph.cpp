#include "primMorph.h"

#include "primKernels.h"

#include <algorithm>
#include <cstring>
#include <new>

using namespace primk;

struct PrimMorphGrayState {
    PrimSize maxRoi;
    PrimSize fnSize;
    PrimSize anchor;
    int32_t* fn;  // fnSize.width * fnSize.height entries
    u8* padded;   // (maxRoi + fnSize - 1) samples with the replicated border
    int32_t* acc; // one output row
};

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
    if (anchor.width < 0 || anchor.height < 0 || anchor.width >= fnSize.width || anchor.height >= fnSize.height)
        return primStsBadArgErr;
    const size_t fnCount = size_t(fnSize.width) * size_t(fnSize.height);
    const size_t padW = size_t(maxRoi.width) + size_t(fnSize.width) - 1;
    const size_t padH = size_t(maxRoi.height) + size_t(fnSize.height) - 1;
    auto* s = static_cast<PrimMorphGrayState*>(primAllocVec(sizeof(PrimMorphGrayState)));
    if (!s)
        return primStsMemAllocErr;
    s->maxRoi = maxRoi;
    s->fnSize = fnSize;
    s->anchor = anchor;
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
    if (roi.width > s->maxRoi.width || roi.height > s->maxRoi.height)
        return primStsSizeErr;
    if (border != primBorderRepl)
        return primStsBadArgErr;
    const int fw = s->fnSize.width, fh = s->fnSize.height;
    const int ax = s->anchor.width, ay = s->anchor.height;
    const size_t padW = size_t(roi.width) + size_t(fw) - 1;
    const int padH = roi.height + fh - 1;
    for (int py = 0; py < padH; ++py) {
        const u8* row = primRow(src, srcStep, std::clamp(py - ay, 0, roi.height - 1));
        u8* p = s->padded + size_t(py) * padW;
        std::memset(p, row[0], size_t(ax));
        std::memcpy(p + ax, row, size_t(roi.width));
        std::memset(p + ax + roi.width, row[roi.width - 1], size_t(fw - 1 - ax));
    }
    const int32_t start = dilate ? INT32_MIN : INT32_MAX;
    int32_t* acc = s->acc;
    for (int y = 0; y < roi.height; ++y) {
        std::fill(acc, acc + roi.width, start);
        for (int j = 0; j < fh; ++j) {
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
