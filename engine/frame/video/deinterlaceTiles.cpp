#include "deinterlaceTiles.h"

#include "deinterlaceInternal.h"
#include "fieldSuperRes.h"

#include "frame/core/frameInternal.h"
#include "frame/core/frameWindows.h"
#include "frame/core/planeOps.h"
#include "prim/primArith8u.h"
#include "prim/primColour.h"

#include <algorithm>
#include <array>

namespace qxframe {

using namespace detail;

namespace {

// The margin around a tile: 38 columns, and 38 field rows (76 frame rows).
constexpr int kMargin = 38;

// A tile clipped to the frame, and its field windows: the tile's width plus
// both margins by its field rows plus both margins, rounded up to even.
struct TileFields {
    int wc = 0, hc = 0;
    Size window;
};

bool clipTile(int frameWidth, int frameHeight, int x, int y, int width, int height, TileFields& t)
{
    if (x < 0 || y < 0 || x >= frameWidth || y >= frameHeight || width <= 0 || height <= 0)
        return false;
    t.wc = std::min(width, frameWidth - x);
    t.hc = std::min(height, frameHeight - y);
    const int hb = t.hc / 2 + 2 * kMargin;
    t.window = Size(t.wc + 2 * kMargin, hb + (hb & 1));
    return true;
}

// Where a field window's pixels come from: `rows` frame rows two apart from
// firstRow, copyW columns from cx, land at (left, top); the bands around
// them repeat their edges.
struct FieldClip {
    int cx = 0, left = 0, copyW = 0, right = 0;
    int firstRow = 0, rows = 0, top = 0, bottom = 0;
    PrimSize block() const { return PrimSize{copyW, rows}; }
};

FieldClip clipField(int frameWidth, int frameHeight, int x0, int y0, int rowOffset, Size window)
{
    FieldClip c;
    c.cx = std::max(x0, 0);
    c.left = c.cx - x0;
    c.copyW = std::min(window.width - c.left, frameWidth - c.cx);
    c.right = window.width - c.left - c.copyW;
    int cy = y0, wanted = window.height;
    if (y0 < 0) {
        // Window row r shows frame row y0 + rowOffset + 2r: an odd y0 starts
        // the copy one row lower, so that it stays on the window's field.
        cy = y0 & 1;
        c.top = (cy - y0) / 2;
        wanted -= c.top;
    }
    c.firstRow = cy + rowOffset;
    if (c.firstRow > frameHeight - 1) {
        // A field without a row in the frame (a frame of one or two rows):
        // the frame's last row stands in rather than rows past its end.
        c.firstRow = frameHeight - 1;
        c.rows = 1;
    } else if (c.firstRow + 2 * static_cast<int64_t>(wanted - 1) > frameHeight - 1) {
        c.rows = (frameHeight - c.firstRow - 1) / 2 + 1;
    } else {
        c.rows = wanted;
    }
    c.bottom = window.height - c.top - c.rows;
    return c;
}

void replicateBorder(PlaneBuffer<u8>& p, const FieldClip& c)
{
    replicateBorder_8u(p, c.top, c.bottom, c.left, c.right);
}
void replicateBorder(PlaneBuffer<s16>& p, const FieldClip& c)
{
    replicateBorder_16s(p, c.top, c.bottom, c.left, c.right);
}

// Copy(src, srcStep, dst, dstStep, size) moves the field block; the source
// step is doubled to take every other row.
template <class T, class Copy>
void getFieldWindow(const T* src, int srcStep, int frameWidth, int frameHeight, int x0, int y0, int rowOffset,
                    PlaneBuffer<T>& window, Copy copy)
{
    const FieldClip c = clipField(frameWidth, frameHeight, x0, y0, rowOffset, window.size);
    copy(pixelAt(src, srcStep, c.cx, c.firstRow), 2 * srcStep, pixelAt(window.data, window.step, c.left, c.top),
         window.step, c.block());
    replicateBorder(window, c);
}

// The row pairs a tile writes from its first row y + rowOffset: height / 2,
// fewer where they would reach the frame's last row, unless the first pair is
// the last two rows.
int fieldPairRows(int frameHeight, int y, int height, int rowOffset)
{
    int n = height / 2;
    if (frameHeight - 2 < y + 2 * static_cast<int64_t>(n) + rowOffset - 1)
        n = (frameHeight - y - rowOffset - 3) / 2 + 1;
    return std::max(n, 0);
}

// Copy(src, srcStep, dst, dstStep, size) writes the n rows of each field
// from (innerX, innerY), the frame step doubled.
template <class T, class Copy>
void putFieldPair(const PlaneBuffer<T>& fieldA, const PlaneBuffer<T>& fieldB, int innerX, int innerY, T* dst,
                  int dstStep, int frameHeight, int x, int y, int width, int height, int rowOffset, Copy copy)
{
    const int n = fieldPairRows(frameHeight, y, height, rowOffset);
    if (n <= 0)
        return;
    T* first = rowAt(dst, dstStep, y + rowOffset) + x;
    copy(pixelAt(fieldA.data, fieldA.step, innerX, innerY), fieldA.step, first, 2 * dstStep, primSize(width, n));
    copy(pixelAt(fieldB.data, fieldB.step, innerX, innerY), fieldB.step, rowAt(first, dstStep, 1), 2 * dstStep,
         primSize(width, n));
}

int fieldKernel(std::array<PlaneBuffer<u8>, 11>& w, float strength, float blend, float temporalWeight, int radius)
{
    return fieldSuperRes_8u(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], strength, blend,
                            radius, temporalWeight, 0);
}
int fieldKernel(std::array<PlaneBuffer<s16>, 11>& w, float strength, float blend, float temporalWeight, int radius)
{
    return fieldSuperRes_16s(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], strength, blend,
                             radius, temporalWeight, 0);
}

template <class T, class Copy>
int deinterlaceTile(const PlaneBuffer<T>* const* frames, int count, PlaneBuffer<T>& dst, int x, int y, int width,
                    int height, float strength, float blend, float temporalWeight, int refEvenRows, int evenFirst,
                    int radius, Copy copy)
{
    // The row steps of `count` frames once filled a table of eight.
    if (count < 5 || count > 8)
        return 0;
    const int W = frames[0]->size.width, H = frames[0]->size.height;
    TileFields t;
    if (!clipTile(W, H, x, y, width, height, t))
        return 0;
    // The nine inputs, then the kept and the rebuilt field.
    std::array<PlaneBuffer<T>, 11> w;
    for (PlaneBuffer<T>& p : w)
        allocPlane(p, t.window.width, t.window.height);

    const int b = refEvenRows ? 0 : 1;
    const FieldSource* sources = kernelFieldSources(refEvenRows, evenFirst);
    for (int k = 0; k < 9; ++k) {
        const PlaneBuffer<T>& f = *frames[sources[k].frame];
        getFieldWindow(f.data, f.step, W, H, x - kMargin, y - 2 * kMargin, b + (sources[k].opposite ? 1 : 0), w[k],
                       copy);
    }
    fieldKernel(w, strength, blend, temporalWeight, radius);
    putFieldPair(w[9], w[10], kMargin, kMargin, dst.data, dst.step, H, x, y, t.wc, t.hc, b, copy);
    return 1;
}

// Bytes 1..3 of four-byte pixels: the studio-range luma, or the three planes.
void argbLuma(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size)
{
    static const float weights[3] = {0.257f, 0.504f, 0.098f};
    primRgbToGray8u(src + 1, srcStep, dst, dstStep, size, weights);
    primAddConstInPlace8u(16, dst, dstStep, size, 0);
}

} // namespace

int deinterlaceTile_8u(const PlaneBuffer<u8>* const* frames, int count, PlaneBuffer<u8>& dst, int x, int y,
                       int width, int height, float strength, float blend, float temporalWeight, int refEvenRows,
                       int evenFirst, int radius)
{
    return deinterlaceTile(frames, count, dst, x, y, width, height, strength, blend, temporalWeight, refEvenRows,
                           evenFirst, radius, primCopy8u);
}

int deinterlaceTile_16s(const PlaneBuffer<s16>* const* frames, int count, PlaneBuffer<s16>& dst, int x, int y,
                        int width, int height, float strength, float blend, float temporalWeight, int refEvenRows,
                        int evenFirst, int radius)
{
    return deinterlaceTile(frames, count, dst, x, y, width, height, strength, blend, temporalWeight, refEvenRows,
                           evenFirst, radius, primCopy16);
}

void getFieldWindow_8u(const u8* src, int srcStep, int frameWidth, int frameHeight, int x0, int y0, int rowOffset,
                       PlaneBuffer<u8>& window)
{
    getFieldWindow(src, srcStep, frameWidth, frameHeight, x0, y0, rowOffset, window, primCopy8u);
}

void getFieldWindow_16s(const s16* src, int srcStep, int frameWidth, int frameHeight, int x0, int y0,
                        int rowOffset, PlaneBuffer<s16>& window)
{
    getFieldWindow(src, srcStep, frameWidth, frameHeight, x0, y0, rowOffset, window, primCopy16);
}

void putFieldPair_8u(const PlaneBuffer<u8>& fieldA, const PlaneBuffer<u8>& fieldB, int innerX, int innerY, u8* dst,
                     int dstStep, int, int frameHeight, int x, int y, int width, int height, int rowOffset)
{
    putFieldPair(fieldA, fieldB, innerX, innerY, dst, dstStep, frameHeight, x, y, width, height, rowOffset,
                 primCopy8u);
}

void putFieldPair_16s(const PlaneBuffer<s16>& fieldA, const PlaneBuffer<s16>& fieldB, int innerX, int innerY,
                      s16* dst, int dstStep, int, int frameHeight, int x, int y, int width, int height, int rowOffset)
{
    putFieldPair(fieldA, fieldB, innerX, innerY, dst, dstStep, frameHeight, x, y, width, height, rowOffset,
                 primCopy16);
}

void getArgbFieldWindowLuma_8u(const u8* src, int srcStep, int frameWidth, int frameHeight, int x0, int y0,
                               int rowOffset, PlaneBuffer<u8>& window)
{
    const FieldClip c = clipField(frameWidth, frameHeight, x0, y0, rowOffset, window.size);
    argbLuma(pixelAt(src, srcStep, c.cx, c.firstRow, 4), 2 * srcStep,
             pixelAt(window.data, window.step, c.left, c.top), window.step, c.block());
    replicateBorder(window, c);
}

void getArgbFieldWindowYuv3_8u(const u8* src, int srcStep, int frameWidth, int frameHeight, int x0, int y0,
                               int rowOffset, Yuv3Plane<u8>& window, Yuv3Plane<u8>& work)
{
    const FieldClip c = clipField(frameWidth, frameHeight, x0, y0, rowOffset, window.size);
    const u8* block = pixelAt(src, srcStep, c.cx, c.firstRow, 4);
    for (int k = 0; k < 3; ++k)
        primExtractChannel8uC4(block + 1 + k, 2 * srcStep, pixelAt(work.plane[k], work.step, c.left, c.top),
                               work.step, c.block());
    replicateBorderYuv3_8u(work, c.top, c.bottom, c.left, c.right);
    primRgbToYCbCr8uP3(work.plane, work.step, window.plane, window.step, primSize(window.size));
}

void putFieldPairYuv3ToArgb_8u(const Yuv3Plane<u8>& fieldA, const Yuv3Plane<u8>& fieldB, int innerX, int innerY,
                               u8* dst, int dstStep, int, int frameHeight, int x, int y, int width, int height,
                               int rowOffset, int toRgb, Yuv3Plane<u8>& work)
{
    const int n = fieldPairRows(frameHeight, y, height, rowOffset);
    if (n <= 0)
        return;
    // A field's rows are every other frame row: the frame seen with a doubled
    // step from the field's first row.
    u8* first = rowAt(dst, dstStep, y + rowOffset);
    putYCbCrToArgb_8u(fieldA, innerX, innerY, first, 2 * dstStep, x + width, n, x, 0, width, n, toRgb, work);
    putYCbCrToArgb_8u(fieldB, innerX, innerY, rowAt(first, dstStep, 1), 2 * dstStep, x + width, n, x, 0, width, n,
                      toRgb, work);
}

int deinterlaceArgbTile_8u(const u8* const* frames, const int* steps, int, u8* dst, int dstStep, int frameWidth,
                           float strength, float blend, float temporalWeight, int frameHeight, int x, int y,
                           int width, int height, int refEvenRows, int evenFirst, int radius, int debugView)
{
    TileFields t;
    if (!clipTile(frameWidth, frameHeight, x, y, width, height, t))
        return 0;
    const int ww = t.window.width, wh = t.window.height;
    std::array<PlaneBuffer<u8>, 11> luma;
    for (PlaneBuffer<u8>& p : luma)
        allocPlane(p, ww, wh);
    Yuv3Plane<u8> refField, missingField, work;
    allocYuv3(refField, ww, wh);
    allocYuv3(missingField, ww, wh);
    allocYuv3(work, ww, wh);

    const int b = refEvenRows ? 0 : 1;
    const int x0 = x - kMargin, y0 = y - 2 * kMargin;
    const FieldSource* sources = kernelFieldSources(refEvenRows, evenFirst);
    getArgbFieldWindowLuma_8u(frames[2], steps[2], frameWidth, frameHeight, x0, y0, b, luma[0]);
    getArgbFieldWindowYuv3_8u(frames[2], steps[2], frameWidth, frameHeight, x0, y0, b, refField, work);
    for (int k = 1; k < 9; ++k) {
        const int f = sources[k].frame;
        getArgbFieldWindowLuma_8u(frames[f], steps[f], frameWidth, frameHeight, x0, y0,
                                  b + (sources[k].opposite ? 1 : 0), luma[k]);
    }
    fieldSuperRes_8u(luma[0], luma[1], luma[2], luma[3], luma[4], luma[5], luma[6], luma[7], luma[8], luma[9],
                     luma[10], strength, blend, radius, temporalWeight, debugView);

    // The inner rows and the one below them, which the last new row's colour
    // mean reads.
    const PrimSize inner = primSize(t.wc, t.hc / 2 + 1);
    const auto at = [](auto* plane, int step) { return pixelAt(plane, step, kMargin, kMargin); };
    primCopy8u(at(luma[9].data, luma[9].step), luma[9].step, at(refField.plane[0], refField.step), refField.step,
               inner);
    primCopy8u(at(luma[10].data, luma[10].step), luma[10].step, at(missingField.plane[0], missingField.step),
               missingField.step, inner);
    for (int k = 1; k < 3; ++k) {
        const u8* above = at(refField.plane[k], refField.step);
        primAddImages8u(above, refField.step, rowAt(above, refField.step, 1), refField.step,
                        at(missingField.plane[k], missingField.step), missingField.step, inner, 1);
    }
    putFieldPairYuv3ToArgb_8u(refField, missingField, kMargin, kMargin, dst, dstStep, frameWidth, frameHeight, x, y,
                              t.wc, t.hc, b, debugView == 0, work);
    return 1;
}

} // namespace qxframe
