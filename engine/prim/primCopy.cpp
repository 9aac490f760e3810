/*
 * Copies and fills rectangles, converts between planar and interleaved pixels, and copies an image
 * into a larger one with its edges repeated outward. The public functions are thin typed wrappers:
 * the plain copies and the border copies share helpers that know a pixel only by its byte count,
 * and the others use templates on the sample type. The helpers check sizes first and pointers
 * second, before anything is written. Rows are addressed through primRow, so source and
 * destination may have different steps.
 */
#include "prim.h"

#include <algorithm>

#include <cstring>

namespace {
// The pixel type does not matter here, only pixBytes, which must equal the full pixel size: 3 for
// three 8-bit channels, 4 for one 32-bit sample.
int copyRect(const void* src, int srcStep, void* dst, int dstStep, PrimSize size, size_t pixBytes)
{
    if (size.width <= 0 || size.height <= 0)
        return primStsSizeErr;
    if (!src || !dst)
        return primStsNullPtrErr;
    // Widened before the multiplication, so the byte count is not formed in int.
    const size_t n = static_cast<size_t>(size.width) * pixBytes;
    // memmove lets a source row overlap its own destination row. Rows are copied from the top
    // down, so a destination lying lower in the same image would overwrite source rows before they
    // are read.
    for (int y = 0; y < size.height; ++y)
        std::memmove(primRow(static_cast<u8*>(dst), dstStep, y),
                     primRow(static_cast<const u8*>(src), srcStep, y), n);
    return primStsNoErr;
}

template <class T>
int setRect(T value, T* dst, int dstStep, PrimSize size)
{
    if (size.width <= 0 || size.height <= 0)
        return primStsSizeErr;
    if (!dst)
        return primStsNullPtrErr;
    for (int y = 0; y < size.height; ++y) {
        T* d = primRow(dst, dstStep, y);
        for (int x = 0; x < size.width; ++x)
            d[x] = value;
    }
    return primStsNoErr;
}
} // namespace

int primCopy8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size)
{
    return copyRect(src, srcStep, dst, dstStep, size, 1);
}
int primCopy16(const s16* src, int srcStep, s16* dst, int dstStep, PrimSize size)
{
    return copyRect(src, srcStep, dst, dstStep, size, 2);
}
int primCopy16u(const u16* src, int srcStep, u16* dst, int dstStep, PrimSize size)
{
    return copyRect(src, srcStep, dst, dstStep, size, 2);
}
int primCopy32(const void* src, int srcStep, void* dst, int dstStep, PrimSize size)
{
    return copyRect(src, srcStep, dst, dstStep, size, 4);
}
int primCopy8uC3(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size)
{
    return copyRect(src, srcStep, dst, dstStep, size, 3);
}
int primCopy8uC4(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size)
{
    return copyRect(src, srcStep, dst, dstStep, size, 4);
}

namespace {
// Gathers one sample from each plane per pixel; the three planes share one step. Since a pixel is
// written before the next plane samples are read, dst must not overlap the planes.
template <class T>
int planesToPixels(const T* const src[3], int srcStep, T* dst, int dstStep, PrimSize size)
{
    if (size.width <= 0 || size.height <= 0)
        return primStsSizeErr;
    // The array itself is tested before its entries, as reading src[0] through a null array would
    // already fail.
    if (!src || !src[0] || !src[1] || !src[2] || !dst)
        return primStsNullPtrErr;
    for (int y = 0; y < size.height; ++y) {
        const T* p0 = primRow(src[0], srcStep, y);
        const T* p1 = primRow(src[1], srcStep, y);
        const T* p2 = primRow(src[2], srcStep, y);
        T* d = primRow(dst, dstStep, y);
        for (int x = 0; x < size.width; ++x) {
            // Pixel x owns samples 3x to 3x + 2, so x = 2 fills d[6], d[7] and d[8].
            d[3 * x] = p0[x];
            d[3 * x + 1] = p1[x];
            d[3 * x + 2] = p2[x];
        }
    }
    return primStsNoErr;
}

// The inverse of planesToPixels, with the same sample order, so a round trip gives back the
// planes. The destination planes must not overlap the source or each other.
template <class T>
int pixelsToPlanes(const T* src, int srcStep, T* const dst[3], int dstStep, PrimSize size)
{
    if (size.width <= 0 || size.height <= 0)
        return primStsSizeErr;
    if (!src || !dst || !dst[0] || !dst[1] || !dst[2])
        return primStsNullPtrErr;
    for (int y = 0; y < size.height; ++y) {
        const T* s = primRow(src, srcStep, y);
        T* p0 = primRow(dst[0], dstStep, y);
        T* p1 = primRow(dst[1], dstStep, y);
        T* p2 = primRow(dst[2], dstStep, y);
        for (int x = 0; x < size.width; ++x) {
            p0[x] = s[3 * x];
            p1[x] = s[3 * x + 1];
            p2[x] = s[3 * x + 2];
        }
    }
    return primStsNoErr;
}
} // namespace

int primPlanesToPixels8u(const u8* const src[3], int srcStep, u8* dst, int dstStep, PrimSize size)
{
    return planesToPixels(src, srcStep, dst, dstStep, size);
}
int primPlanesToPixels16(const s16* const src[3], int srcStep, s16* dst, int dstStep, PrimSize size)
{
    return planesToPixels(src, srcStep, dst, dstStep, size);
}
int primPlanesToPixels32(const float* const src[3], int srcStep, float* dst, int dstStep, PrimSize size)
{
    return planesToPixels(src, srcStep, dst, dstStep, size);
}
int primPixelsToPlanes8u(const u8* src, int srcStep, u8* const dst[3], int dstStep, PrimSize size)
{
    return pixelsToPlanes(src, srcStep, dst, dstStep, size);
}
int primPixelsToPlanes32(const float* src, int srcStep, float* const dst[3], int dstStep, PrimSize size)
{
    return pixelsToPlanes(src, srcStep, dst, dstStep, size);
}

int primSet8u(u8 value, u8* dst, int dstStep, PrimSize size) { return setRect(value, dst, dstStep, size); }
int primSet16(s16 value, s16* dst, int dstStep, PrimSize size) { return setRect(value, dst, dstStep, size); }
int primSet32f(float value, float* dst, int dstStep, PrimSize size) { return setRect(value, dst, dstStep, size); }
// len counts ints, not bytes, and an empty vector is a size error rather than a successful no-op.
int primSetVec32s(int value, int* dst, int len)
{
    if (len < 1)
        return primStsSizeErr;
    if (!dst)
        return primStsNullPtrErr;
    std::fill(dst, dst + len, value);
    return primStsNoErr;
}

int primSet32fC3(const float value[3], float* dst, int dstStep, PrimSize size)
{
    if (size.width <= 0 || size.height <= 0)
        return primStsSizeErr;
    if (!value || !dst)
        return primStsNullPtrErr;
    for (int y = 0; y < size.height; ++y) {
        float* d = primRow(dst, dstStep, y);
        for (int x = 0; x < size.width; ++x)
            for (int c = 0; c < 3; ++c)
                d[3 * x + c] = value[c];
    }
    return primStsNoErr;
}

namespace {

// The source placed at (left, top) in the destination, its edge pixels of
// `px` bytes replicated outward.
int copyReplicateBorder(const u8* src, int srcStep, PrimSize srcSize, u8* dst, int dstStep, PrimSize dstSize,
                        int top, int left, size_t px)
{
    // Both rectangles must be non-empty: with no source row or pixel there would be nothing to
    // replicate.
    if (srcSize.width <= 0 || srcSize.height <= 0 || dstSize.width <= 0 || dstSize.height <= 0)
        return primStsSizeErr;
    if (!src || !dst)
        return primStsNullPtrErr;
    // The sums are made in long long because width + left could overflow int and slip past the
    // test. A source that does not fit entirely at its offset is refused, not cropped.
    if (top < 0 || left < 0 || static_cast<long long>(srcSize.width) + left > dstSize.width ||
        static_cast<long long>(srcSize.height) + top > dstSize.height)
        return primStsSizeErr;
    const size_t srcBytes = static_cast<size_t>(srcSize.width) * px;
    // Cannot be negative after the check above. A source 4 wide at left = 2 in a destination 10
    // wide leaves right = 4.
    const int right = dstSize.width - srcSize.width - left;
    for (int y = 0; y < dstSize.height; ++y) {
        // Clamping the row index produces the top and bottom borders. With top = 2 and three
        // source rows, y = 0, 1, 2 read row 0, y = 3 reads row 1, and y = 4 onward reads row 2.
        // The corners follow from the left and right fills of those repeated rows.
        const u8* s = primRow(src, srcStep, std::clamp(y - top, 0, srcSize.height - 1));
        u8* d = primRow(dst, dstStep, y);
        for (int x = 0; x < left; ++x)
            std::memcpy(d + px * x, s, px);
        // memcpy requires that the two images do not overlap.
        std::memcpy(d + px * static_cast<size_t>(left), s, srcBytes);
        u8* r = d + px * (static_cast<size_t>(left) + srcSize.width);
        // Start of the row's last pixel, stepped back by a whole pixel so that its channels stay
        // in order when repeated.
        const u8* last = s + srcBytes - px;
        for (int x = 0; x < right; ++x)
            std::memcpy(r + px * x, last, px);
    }
    return primStsNoErr;
}

} // namespace

int primCopyReplicateBorder8uC3(const u8* src, int srcStep, PrimSize srcSize, u8* dst, int dstStep,
                                PrimSize dstSize, int top, int left)
{
    return copyReplicateBorder(src, srcStep, srcSize, dst, dstStep, dstSize, top, left, 3);
}

int primCopyReplicateBorder8u(const u8* src, int srcStep, PrimSize srcSize, u8* dst, int dstStep, PrimSize dstSize,
                              int top, int left)
{
    return copyReplicateBorder(src, srcStep, srcSize, dst, dstStep, dstSize, top, left, 1);
}

int primCopyReplicateBorder32(const void* src, int srcStep, PrimSize srcSize, void* dst, int dstStep,
                              PrimSize dstSize, int top, int left)
{
    return copyReplicateBorder(static_cast<const u8*>(src), srcStep, srcSize, static_cast<u8*>(dst), dstStep,
                               dstSize, top, left, 4);
}
