/*
 * Fills, copies or extends the edge strips of an image. The typed functions reduce their planes to
 * byte pointers, row steps and a pixel size, and two untyped helpers do most of the work: one
 * repeats the nearest inner pixels in place, the other copies the strips from a second image of
 * the same layout. Strip widths are not checked against the image, so callers must keep them
 * within it.
 */
#include "core/margins.h"

#include <cstring>

namespace {

// Replicates the strips of a w x h extent of pixels of pixBytes bytes: rows
// first, then the columns over the full height, so each corner block takes the
// inner corner pixel.
void replicate(u8* data, int step, int w, int h, size_t pixBytes, int top, int bottom, int left,
               int right)
{
    // A negative width counts as zero; converted to size_t unchanged it would become a huge
    // length.
    const size_t rowBytes = static_cast<size_t>(w > 0 ? w : 0) * pixBytes;
    // Row number top is the first one inside the strip, so top must be below h. These copies span
    // the full width and carry stale side pixels along, which the column steps below then replace.
    if (top > 0)
        for (int y = 0; y < top; ++y)
            std::memcpy(primRow(data, step, y), primRow(data, step, top), rowBytes);
    // With h = 10 and bottom = 2, rows 8 and 9 take row 7.
    if (bottom > 0)
        for (int y = h - bottom; y < h; ++y)
            std::memcpy(primRow(data, step, y), primRow(data, step, h - bottom - 1), rowBytes);
    if (left > 0 && h > 0)
        for (int y = 0; y < h; ++y) {
            u8* r = primRow(data, step, y);
            for (int x = 0; x < left; ++x)
                std::memcpy(r + x * pixBytes, r + left * pixBytes, pixBytes);
        }
    if (right > 0 && h > 0)
        for (int y = 0; y < h; ++y) {
            u8* r = primRow(data, step, y);
            // The last column inside the strip: with w = 10 and right = 2, column 7 fills columns
            // 8 and 9.
            const u8* s = r + static_cast<size_t>(w - right - 1) * pixBytes;
            for (int x = w - right; x < w; ++x)
                std::memcpy(r + x * pixBytes, s, pixBytes);
        }
}

// Works on the ROI extent, unlike copyImg, which uses the full width and height. The argument
// order changes here from left, top, right, bottom to top, bottom, left, right.
template <class T, int N>
void replicateImg(IMG<T, N>& img, int left, int top, int right, int bottom)
{
    replicate(reinterpret_cast<u8*>(img.roi), img.step, img.roiWidth, img.roiHeight,
              sizeof(T) * N, top, bottom, left, right);
}

// Four rectangle copies in the order top, bottom, left, right; each copy is a
// no-op when its size is empty.
void copyStrips(const u8* src, int srcStep, u8* dst, int dstStep, int w, int h, size_t pixBytes,
                int top, int bottom, int left, int right)
{
    auto copy = [&](int x, int y, int cw, int ch) {
        // Also stops a negative width from turning into a huge byte count.
        if (cw <= 0 || ch <= 0)
            return;
        // memmove keeps each row copy defined when the two rows overlap, as when source and
        // destination are the same image.
        for (int r = 0; r < ch; ++r)
            std::memmove(primRow(dst, dstStep, y + r) + x * pixBytes,
                         primRow(src, srcStep, y + r) + x * pixBytes,
                         static_cast<size_t>(cw) * pixBytes);
    };
    // The strips overlap in the corners. Those pixels are copied twice from the same source
    // position, so for separate images the order does not affect the result.
    copy(0, 0, w, top);
    copy(0, h - bottom, w, bottom);
    copy(0, 0, left, h);
    copy(w - right, 0, right, h);
}

// Both images are addressed with the size of src, so dst must be at least as large. In a larger
// dst, the right and bottom strips land at the edges of the src extent, not at those of dst.
template <class T>
void copyImg(const IMG<T, 1>& src, IMG<T, 1>& dst, int top, int bottom, int left, int right)
{
    copyStrips(reinterpret_cast<const u8*>(src.roi), src.step, reinterpret_cast<u8*>(dst.roi),
               dst.step, src.width, src.height, sizeof(T), top, bottom, left, right);
}

} // namespace

void replicateEdges_32f(void* data, int step, PrimSize size, int top, int bottom, int left, int right)
{
    // Only the pixel size of 4 bytes matters, so any 32-bit pixel can be passed through the
    // untyped pointer.
    replicate(static_cast<u8*>(data), step, size.width, size.height, 4, top, bottom, left, right);
}
void replicateEdges_8u(u8* data, int step, PrimSize size, int top, int bottom, int left, int right)
{
    replicate(data, step, size.width, size.height, 1, top, bottom, left, right);
}
void replicateEdges_8u_C3(u8* data, int step, PrimSize size, int top, int bottom, int left, int right)
{
    replicate(data, step, size.width, size.height, 3, top, bottom, left, right);
}

void replicateMargins_32f(IMG<float, 1>& img, int l, int t, int r, int b) { replicateImg(img, l, t, r, b); }
void replicateMargins_32f_C3(IMG3<float>& img, int l, int t, int r, int b) { replicateImg(img, l, t, r, b); }
void replicateMargins_16s(GIMG<short>& img, int l, int t, int r, int b) { replicateImg(img, l, t, r, b); }
void replicateMargins_16u(GIMG<unsigned short>& img, int l, int t, int r, int b) { replicateImg(img, l, t, r, b); }
void replicateMargins_8u(GIMG<unsigned char>& img, int l, int t, int r, int b) { replicateImg(img, l, t, r, b); }

void copyMargins_32f(const IMG<float, 1>& src, IMG<float, 1>& dst, int top, int bottom, int left, int right)
{
    copyImg(src, dst, top, bottom, left, right);
}
void copyMargins_16s(const GIMG<short>& src, GIMG<short>& dst, int mx, int my)
{
    // One margin serves both sides of each axis: my for top and bottom, mx for left and right.
    copyImg(src, dst, my, my, mx, mx);
}
void copyMargins_16u(const GIMG<unsigned short>& src, GIMG<unsigned short>& dst, int mx, int my)
{
    copyImg(src, dst, my, my, mx, mx);
}
void copyMargins_8u(const GIMG<unsigned char>& src, GIMG<unsigned char>& dst, int mx, int my)
{
    copyImg(src, dst, my, my, mx, mx);
}
void copyMarginsRaw_16s(const s16* src, int srcStep, s16* dst, int dstStep, PrimSize size, int mx, int my)
{
    // Rows are stepped through byte pointers, so both steps are in bytes, not in samples.
    copyStrips(reinterpret_cast<const u8*>(src), srcStep, reinterpret_cast<u8*>(dst), dstStep,
               size.width, size.height, 2, my, my, mx, mx);
}

// The strips are laid from the full width and height, so the corners are set twice with the same
// value. my must not exceed the height nor mx the width, or the strips start before the image.
void setMargins_8u(GIMG<unsigned char>& img, u8 value, int mx, int my)
{
    const int w = img.width, h = img.height;
    primSet8u(value, img.roi, img.step, {w, my});
    primSet8u(value, primRow(img.roi, img.step, h - my), img.step, {w, my});
    primSet8u(value, img.roi, img.step, {mx, h});
    primSet8u(value, img.roi + (w - mx), img.step, {mx, h});
}

// Copies the part common to both sizes, so a smaller dst receives a cropped image. Extending needs
// at least one source row and column to repeat.
int copyExtend_32f(const IMG<float, 1>& src, IMG<float, 1>& dst)
{
    const int sw = src.width, sh = src.height, dw = dst.width, dh = dst.height;
    const int cw = sw < dw ? sw : dw, ch = sh < dh ? sh : dh;
    primCopy32(src.roi, src.step, dst.roi, dst.step, {cw, ch});
    // Copies whole dst rows, including columns from sw on that are not filled yet. The column loop
    // must therefore run afterwards and over all dh rows; with sw = 4 and dw = 6 it sets columns 4
    // and 5 from column 3.
    for (int y = sh; y < dh; ++y)
        std::memcpy(dst.roiRow(y), dst.roiRow(sh - 1), static_cast<size_t>(dw) * sizeof(float));
    if (dw > sw)
        for (int y = 0; y < dh; ++y) {
            float* r = dst.roiRow(y);
            const float v = r[sw - 1];
            for (int x = sw; x < dw; ++x)
                r[x] = v;
        }
    return 1;
}
