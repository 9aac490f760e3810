/*
 * Moves pixels between packed host frames and planar buffers, changing element type or colour
 * space on the way. A reader first clips its window against the source one axis at a time, then
 * pulls out one channel at a time, replicates edges into the part the source could not supply, and
 * converts. A writer cuts its block at the frame edge, checks that the planes hold it, converts if
 * asked, and inserts the channels one by one. Nothing is remembered between calls: intermediate
 * pixels live in the caller's work buffers, which are overwritten and so cannot be shared by
 * concurrent calls.
 */
#include "frameWindows.h"

#include "colourSpaces.h"
#include "frameInternal.h"
#include "planeOps.h"
#include "prim/primArith8u.h"
#include "prim/primColour.h"
#include "prim/primDenoise.h"
#include "prim/primPipeline.h"

#include <algorithm>

namespace qxframe {

using namespace detail;

namespace {

// A reader's window W x H at (x, y) over a source of srcW x srcH: the block
// of copyW x copyH source pixels at (x0, y0) lands at (left, top), and the
// bands left, right, top and bottom of it are filled by replication.
struct Window {
    // After a successful clip, left + copyW + right equals W and top + copyH + bottom equals H,
    // with copyW and copyH at least 1. The fields are usable only then, since a failed clip may
    // leave them partly set.
    int x0 = 0, y0 = 0, left = 0, top = 0, copyW = 0, copyH = 0, right = 0, bottom = 0;
    PrimSize block() const { return PrimSize{copyW, copyH}; }
};

// One axis. With dropLast, a window reaching past the end stops one line
// short of the source's last line, which is then left unused.
bool clipAxis(int pos, int len, int srcLen, bool dropLast, int& start, int& before, int& count, int& after)
{
    // Positions and lengths are combined in 64 bits, so a window far outside the source cannot
    // overflow into a false hit.
    int64_t span;
    if (pos < 0) {
        // Capped at len for a window wholly before the source: pos -100 with len 10 gives before
        // 10 and span -90, which the n <= 0 test then rejects.
        before = static_cast<int>(std::min<int64_t>(-static_cast<int64_t>(pos), len));
        start = 0;
        span = static_cast<int64_t>(len) + pos;
    } else {
        before = 0;
        start = pos;
        span = len;
    }
    int64_t n = span;
    // With pos -3, len 10 and srcLen 5, before is 3 and span 7 runs past the end, so n is 5 and
    // after is 2. With dropLast n is 4 and after is 3. A window that ends exactly at srcLen does
    // not enter here and keeps the last line even with dropLast.
    if (static_cast<int64_t>(start) + span > srcLen)
        n = static_cast<int64_t>(srcLen) - start - (dropLast ? 1 : 0);
    // With dropLast this also refuses a window that overruns the source and has only its last line
    // to copy, such as a two-row window over a one-row source.
    if (n <= 0)
        return false; // the window misses the source
    count = static_cast<int>(n);
    after = len - before - count;
    return true;
}

// Only the rows can drop their last line; columns use the full source width. The y axis is not
// evaluated once x misses, so c must be ignored on false.
bool clipWindow(int x, int y, int w, int h, int srcW, int srcH, bool dropLastRow, Window& c)
{
    return clipAxis(x, w, srcW, false, c.x0, c.left, c.copyW, c.right) &&
           clipAxis(y, h, srcH, dropLastRow, c.y0, c.top, c.copyH, c.bottom);
}

// Must run after the copied block is in place, as the bands are read from its edge pixels. A
// successful clip guarantees at least one inner row and column, so replicateBands has something to
// copy from. Columns run over the full height, which gives each corner the nearest corner pixel of
// the block.
template <class T>
void fillBands(T* data, int step, int w, int h, const Window& c)
{
    replicateBands(data, step, Size(w, h), c.top, c.bottom, c.left, c.right, true);
}

// The writer's block: cw x ch from the origin (x, y), cut at the frame. The
// source planes (and work) must hold the block at (offX, offY).
struct Block {
    int cw = 0, ch = 0;
    PrimSize size() const { return PrimSize{cw, ch}; }
};

// An origin left of or above the frame is refused, not cut, so the source offset never has to move
// with it. Only the far edges are trimmed: x 1900 with w 64 in a frame 1920 wide gives cw 20. The
// sums are 64-bit so that a huge w cannot wrap.
bool clipWriter(int x, int y, int w, int h, int dstW, int dstH, Block& b)
{
    if (x < 0 || y < 0 || x >= dstW || y >= dstH)
        return false;
    b.cw = x + static_cast<int64_t>(w) <= dstW ? w : dstW - x;
    b.ch = y + static_cast<int64_t>(h) <= dstH ? h : dstH - y;
    return true;
}

// An empty block needs no room, so it passes whatever the offsets are. Otherwise negative offsets
// fail as well as blocks that run past the plane.
bool holdsBlock(Size s, int offX, int offY, const Block& b)
{
    return b.cw <= 0 || b.ch <= 0 || inside(s, offX, offY, b.cw, b.ch);
}

// Element c (1..3) of the four-element pixel (x, y).
template <class T>
T* elementAt(T* frame, int rowBytes, int x, int y, int c)
{
    return pixelAt(frame, rowBytes, x, y, 4) + c;
}

// One work plane serves all three channels in turn, so each must be extracted, filled out and
// converted before the next overwrites it. Filling happens on the integer samples, which lets a
// single conversion cover the whole window. dst sets the window size and must already be
// allocated.
template <class T, class Extract, class Convert>
int argbTileToFloat(const T* src, int srcRowBytes, int srcWidth, int srcHeight, int x, int y,
                    Yuv3Plane<float>& dst, PlaneBuffer<T>& work, Extract extract, Convert convert)
{
    const int w = dst.size.width, h = dst.size.height;
    Window c;
    if (!src || !clipWindow(x, y, w, h, srcWidth, srcHeight, false, c))
        return 0;
    // Done only after the clip succeeds, so a missed window leaves work alone. A work buffer
    // already of this size keeps its memory, which saves an allocation per tile.
    sizeTo(work, dst.size);
    for (int k = 0; k < 3; ++k) {
        extract(elementAt(src, srcRowBytes, c.x0, c.y0, k + 1), srcRowBytes,
                pixelAt(work.data, work.step, c.left, c.top), work.step, c.block());
        fillBands(work.data, work.step, w, h, c);
        convert(work.data, work.step, dst.plane[k], dst.step, primSize(dst.size));
    }
    return 1;
}

// Bytes 1..3 of the clipped block into work's planes, filled out to W x H.
bool argbToWork(const u8* src, int srcRowBytes, int srcWidth, int srcHeight, int x, int y, int w, int h,
                Yuv3Plane<u8>& work)
{
    // work is tested here but never resized. It may be larger than w x h, in which case only its
    // top left w x h area is used.
    Window c;
    if (!src || !clipWindow(x, y, w, h, srcWidth, srcHeight, false, c) || !covers(work.size, w, h))
        return false;
    for (int k = 0; k < 3; ++k) {
        primExtractChannel8uC4(elementAt(src, srcRowBytes, c.x0, c.y0, k + 1), srcRowBytes,
                               pixelAt(work.plane[k], work.step, c.left, c.top), work.step, c.block());
        fillBands(work.plane[k], work.step, w, h, c);
    }
    return true;
}

// The window takes dst's size, and the clip passes dropLastRow as true, so a window reaching below
// the source repeats the last row but one. Pixels are copied straight into dst, with no work
// buffer.
template <class T, class Copy>
int copyWindowReplicate(const PlaneBuffer<T>& src, int x, int y, PlaneBuffer<T>& dst, Copy copy)
{
    const int w = dst.size.width, h = dst.size.height;
    Window c;
    if (!src.data || !clipWindow(x, y, w, h, src.size.width, src.size.height, true, c))
        return 0;
    copy(pixelAt(src.data, src.step, c.x0, c.y0), src.step, pixelAt(dst.data, dst.step, c.left, c.top),
         dst.step, c.block());
    fillBands(dst.data, dst.step, w, h, c);
    return 1;
}

// The block of three work planes at (offX, offY) into elements 1..3.
template <class T, class Insert>
void insertPlanes(T* const planes[3], const int steps[3], int offX, int offY, T* dst, int dstRowBytes, int x,
                  int y, const Block& b, Insert insert)
{
    for (int k = 0; k < 3; ++k)
        insert(pixelAt(planes[k], steps[k], offX, offY), steps[k], elementAt(dst, dstRowBytes, x, y, k + 1),
               dstRowBytes, b.size());
}

} // namespace

int getArgbTile_8u32f(const u8* src, int srcRowBytes, int srcWidth, int srcHeight, int x, int y,
                      Yuv3Plane<float>& dst, PlaneBuffer<u8>& work)
{
    return argbTileToFloat(src, srcRowBytes, srcWidth, srcHeight, x, y, dst, work, primExtractChannel8uC4,
                           primConvert8u32f);
}

int getArgbTile_16u32f(const u16* src, int srcRowBytes, int srcWidth, int srcHeight, int x, int y,
                       Yuv3Plane<float>& dst, PlaneBuffer<u16>& work)
{
    return argbTileToFloat(src, srcRowBytes, srcWidth, srcHeight, x, y, dst, work, primExtractChannel16uC4,
                           primConvert16u32f);
}

int argbToYCbCr_8u(const u8* src, int srcRowBytes, int srcWidth, int srcHeight, int x, int y,
                   Yuv3Plane<u8>& dst, Yuv3Plane<u8>& work)
{
    // work and dst keep separate row steps, so work may be larger; only dst's area is converted.
    if (!argbToWork(src, srcRowBytes, srcWidth, srcHeight, x, y, dst.size.width, dst.size.height, work))
        return 0;
    primRgbToYCbCr8uP3(work.plane, work.step, dst.plane, dst.step, primSize(dst.size));
    return 1;
}

int argbToYCbCrPlanes_8u(const u8* src, int srcRowBytes, int srcWidth, int srcHeight, int x, int y,
                         PlaneBuffer<u8>& dstY, PlaneBuffer<u8>& dstCb, PlaneBuffer<u8>& dstCr,
                         Yuv3Plane<u8>& work)
{
    // All three are written with dstY's step: they must share it.
    if (!covers(dstCb.size, dstY.size) || !covers(dstCr.size, dstY.size) || dstCb.step != dstY.step ||
        dstCr.step != dstY.step)
        return 0;
    if (!argbToWork(src, srcRowBytes, srcWidth, srcHeight, x, y, dstY.size.width, dstY.size.height, work))
        return 0;
    // The primitive takes one step for all three outputs. Cb and Cr may be larger than Y, but only
    // Y's area is written.
    u8* const dst[3] = {dstY.data, dstCb.data, dstCr.data};
    primRgbToYCbCr8uP3(work.plane, work.step, dst, dstY.step, primSize(dstY.size));
    return 1;
}

int argbToYCbCr_16s(const short* src, int srcRowBytes, int srcWidth, int srcHeight, int x, int y,
                    PlaneBuffer<s16>& dstY, PlaneBuffer<s16>& dstCb, PlaneBuffer<s16>& dstCr,
                    Yuv3Plane<s16>& work)
{
    // The copied block sits at work's origin, not at (left, top), so work needs to hold only copyW
    // x copyH: a window 64 wide with left 10 and copyW 54 needs 54 columns. The shift to (left,
    // top) happens in the conversion to float.
    const int w = dstY.size.width, h = dstY.size.height;
    Window c;
    if (!src || !clipWindow(x, y, w, h, srcWidth, srcHeight, false, c) || !covers(dstCb.size, dstY.size) ||
        !covers(dstCr.size, dstY.size) || !covers(work.size, c.copyW, c.copyH))
        return 0;
    for (int k = 0; k < 3; ++k)
        primExtractChannel16C4(elementAt(src, srcRowBytes, c.x0, c.y0, k + 1), srcRowBytes, work.plane[k],
                               work.step, c.block());
    // Temporary float planes of the full window, allocated on each call and freed on return. If
    // this throws, the destination planes are still untouched, though work has been written.
    Yuv3Plane<float> f;
    allocYuv3(f, w, h);
    for (int k = 0; k < 3; ++k)
        primConvert16s32f(work.plane[k], work.step, pixelAt(f.plane[k], f.step, c.left, c.top), f.step,
                          c.block());
    // The bands must be filled before the colour conversion, which runs over the whole window;
    // until here they hold uninitialised values.
    replicateBorderYuv3_32f(f, c.top, c.bottom, c.left, c.right);
    rgbToYCbCr_32f(f, 0.0f, 32767.0f);
    PlaneBuffer<s16>* const out[3] = {&dstY, &dstCb, &dstCr};
    // Each output plane is written with its own step, so unlike the 8-bit version the three need
    // not share one. Truncation turns 1.9 into 1.
    for (int k = 0; k < 3; ++k)
        primConvert32f16s(f.plane[k], f.step, out[k]->data, out[k]->step, primSize(w, h), primRndZero);
    return 1;
}

int getArgbLuma_8u(const u8* src, int srcRowBytes, int srcWidth, int srcHeight, int x, int y,
                   PlaneBuffer<u8>& dst)
{
    const int w = dst.size.width, h = dst.size.height;
    Window c;
    if (!src || !clipWindow(x, y, w, h, srcWidth, srcHeight, true, c))
        return 0;
    // The weights sum to 0.859, so white (255, 255, 255) gives about 219 and the offset of 16
    // below brings it to 235; black becomes 16.
    static const float weights[3] = {0.257f, 0.504f, 0.098f};
    u8* block = pixelAt(dst.data, dst.step, c.left, c.top);
    primRgbToGray8u(elementAt(src, srcRowBytes, c.x0, c.y0, 1), srcRowBytes, block, dst.step, c.block(), weights);
    // Applied to the copied block alone, so it must come before the bands are filled; bands
    // replicated earlier would lack the offset.
    primAddConstInPlace8u(16, block, dst.step, c.block(), 0);
    fillBands(dst.data, dst.step, w, h, c);
    return 1;
}

int copyWindowReplicate_8u(const PlaneBuffer<u8>& src, int x, int y, PlaneBuffer<u8>& dst)
{
    return copyWindowReplicate(src, x, y, dst, primCopy8u);
}

int copyWindowReplicate_16s(const PlaneBuffer<s16>& src, int x, int y, PlaneBuffer<s16>& dst)
{
    return copyWindowReplicate(src, x, y, dst, primCopy16);
}

// work is addressed at the same offset as the source planes, so it must reach offX + cw by offY +
// ch: offset 8 with 20 columns needs a width of 28. It holds one channel at a time, hence the
// insert directly after each conversion.
int putArgbTile_32f8u(const Yuv3Plane<float>& src, int offX, int offY, u8* dst, int dstRowBytes, int dstWidth,
                      int dstHeight, int x, int y, int w, int h, PlaneBuffer<u8>& work)
{
    Block b;
    if (!clipWriter(x, y, w, h, dstWidth, dstHeight, b) || !holdsBlock(src.size, offX, offY, b) ||
        !holdsBlock(work.size, offX, offY, b))
        return 0;
    for (int k = 0; k < 3; ++k) {
        u8* wb = pixelAt(work.data, work.step, offX, offY);
        primConvert32f8u(pixelAt(src.plane[k], src.step, offX, offY), src.step, wb, work.step, b.size());
        primInsertChannel8uC4(wb, work.step, elementAt(dst, dstRowBytes, x, y, k + 1), dstRowBytes, b.size());
    }
    return 1;
}

int putArgbTile_32f16u(Yuv3Plane<float>& src, int offX, int offY, u16* dst, int dstRowBytes, int dstWidth,
                       int dstHeight, int x, int y, int w, int h, PlaneBuffer<u16>& work)
{
    Block b;
    if (!clipWriter(x, y, w, h, dstWidth, dstHeight, b) || !holdsBlock(src.size, offX, offY, b) ||
        !holdsBlock(work.size, offX, offY, b))
        return 0;
    for (int k = 0; k < 3; ++k) {
        float* sb = pixelAt(src.plane[k], src.step, offX, offY);
        u16* wb = pixelAt(work.data, work.step, offX, offY);
        // Clamping comes before the conversion so that 40000.0 reaches the frame as 32768. Only
        // the block is changed, and only on the high side; writing the same block again gives the
        // same result.
        primClampHighInPlace32f(32768.0f, sb, src.step, b.size());
        primConvert32f16u(sb, src.step, wb, work.step, b.size());
        primInsertChannel16uC4(wb, work.step, elementAt(dst, dstRowBytes, x, y, k + 1), dstRowBytes, b.size());
    }
    return 1;
}

// Both cases pass through work, so one insert step serves them. The conversion handles just the
// block at (offX, offY), while the plain copy is given the whole records, which is why work's size
// is tested here only when convert is set.
int putYCbCrToArgb_8u(const Yuv3Plane<u8>& src, int offX, int offY, u8* dst, int dstRowBytes, int dstWidth,
                      int dstHeight, int x, int y, int w, int h, int convert, Yuv3Plane<u8>& work)
{
    Block b;
    if (!clipWriter(x, y, w, h, dstWidth, dstHeight, b) || !holdsBlock(src.size, offX, offY, b) ||
        (convert && !holdsBlock(work.size, offX, offY, b)))
        return 0;
    if (convert) {
        const u8* const in[3] = {pixelAt(src.plane[0], src.step, offX, offY),
                                 pixelAt(src.plane[1], src.step, offX, offY),
                                 pixelAt(src.plane[2], src.step, offX, offY)};
        u8* const out[3] = {pixelAt(work.plane[0], work.step, offX, offY),
                            pixelAt(work.plane[1], work.step, offX, offY),
                            pixelAt(work.plane[2], work.step, offX, offY)};
        primYCbCrToRgb8uP3(in, src.step, out, work.step, b.size());
    } else {
        copyYuv3_8u(src, work);
    }
    const int steps[3] = {work.step, work.step, work.step};
    insertPlanes(work.plane, steps, offX, offY, dst, dstRowBytes, x, y, b, primInsertChannel8uC4);
    return 1;
}

int putPlanesToArgb_8u(const PlaneBuffer<u8>& p0, const PlaneBuffer<u8>& p1, const PlaneBuffer<u8>& p2,
                       int offX, int offY, u8* dst, int dstRowBytes, int dstWidth, int dstHeight, int x, int y,
                       int w, int h, int convert, Yuv3Plane<u8>& work)
{
    Block b;
    if (!clipWriter(x, y, w, h, dstWidth, dstHeight, b) || !holdsBlock(p0.size, offX, offY, b) ||
        !holdsBlock(p1.size, offX, offY, b) || !holdsBlock(p2.size, offX, offY, b))
        return 0;
    // The step and work tests belong to this branch alone. Without conversion the planes go
    // straight into the frame, each with its own step, and work is not touched, so it may be
    // empty.
    if (convert) {
        if (p1.step != p0.step || p2.step != p0.step || !holdsBlock(work.size, offX, offY, b))
            return 0;
        const u8* const in[3] = {pixelAt(p0.data, p0.step, offX, offY), pixelAt(p1.data, p0.step, offX, offY),
                                 pixelAt(p2.data, p0.step, offX, offY)};
        u8* const out[3] = {pixelAt(work.plane[0], work.step, offX, offY),
                            pixelAt(work.plane[1], work.step, offX, offY),
                            pixelAt(work.plane[2], work.step, offX, offY)};
        primYCbCrToRgb8uP3(in, p0.step, out, work.step, b.size());
        const int steps[3] = {work.step, work.step, work.step};
        insertPlanes(work.plane, steps, offX, offY, dst, dstRowBytes, x, y, b, primInsertChannel8uC4);
    } else {
        u8* const planes[3] = {p0.data, p1.data, p2.data};
        const int steps[3] = {p0.step, p1.step, p2.step};
        insertPlanes(planes, steps, offX, offY, dst, dstRowBytes, x, y, b, primInsertChannel8uC4);
    }
    return 1;
}

int putPlanesToArgb_16s(const PlaneBuffer<s16>& p0, const PlaneBuffer<s16>& p1, const PlaneBuffer<s16>& p2,
                        int offX, int offY, short* dst, int dstRowBytes, int dstWidth, int dstHeight, int x,
                        int y, int w, int h, int convert, Yuv3Plane<s16>& work)
{
    Block b;
    if (!clipWriter(x, y, w, h, dstWidth, dstHeight, b) || !holdsBlock(p0.size, offX, offY, b) ||
        !holdsBlock(p1.size, offX, offY, b) || !holdsBlock(p2.size, offX, offY, b))
        return 0;
    const PlaneBuffer<s16>* const p[3] = {&p0, &p1, &p2};
    if (convert) {
        // Unlike the 8-bit writer, the converted block is stored from work's origin, so work needs
        // only cw x ch whatever the source offset. The insert below uses offset (0, 0) to match.
        if (!holdsBlock(work.size, 0, 0, b))
            return 0;
        // Sized to the cut block rather than the requested w x h, so a tile at the frame edge
        // converts no pixels that would be discarded.
        Yuv3Plane<float> f;
        allocYuv3(f, b.cw, b.ch);
        for (int k = 0; k < 3; ++k)
            primConvert16s32f(pixelAt(p[k]->data, p[k]->step, offX, offY), p[k]->step, f.plane[k], f.step,
                              b.size());
        yCbCrToRgb_32f(f, 0.0f, 32767.0f);
        for (int k = 0; k < 3; ++k)
            primConvert32f16s(f.plane[k], f.step, work.plane[k], work.step, b.size(), primRndZero);
        const int steps[3] = {work.step, work.step, work.step};
        insertPlanes(work.plane, steps, 0, 0, dst, dstRowBytes, x, y, b, primInsertChannel16C4);
    } else {
        s16* const planes[3] = {p0.data, p1.data, p2.data};
        const int steps[3] = {p0.step, p1.step, p2.step};
        insertPlanes(planes, steps, offX, offY, dst, dstRowBytes, x, y, b, primInsertChannel16C4);
    }
    return 1;
}

void rgbC3ToYCbCr_8u(const u8* src, int srcRowBytes, int srcWidth, int srcHeight, Yuv3Plane<u8>& dst,
                     Yuv3Plane<u8>& work)
{
    const int w = dst.size.width, h = dst.size.height;
    // The source is read from its origin, so only the right and bottom can fall short: a dst 64
    // wide over a source of 50 columns repeats column 49 into the last 14.
    const int cw = std::min(w, srcWidth), ch = std::min(h, srcHeight);
    if (!src || cw <= 0 || ch <= 0 || !covers(work.size, w, h))
        return;
    for (int k = 0; k < 3; ++k) {
        // Three-byte pixels have no leading unused element, so channel k starts at byte k, not k +
        // 1 as in the four-element frames.
        primExtractChannel8uC3(src + k, srcRowBytes, work.plane[k], work.step, primSize(cw, ch));
        replicateBands(work.plane[k], work.step, dst.size, 0, h - ch, 0, w - cw, true);
    }
    primRgbToYCbCr8uP3(work.plane, work.step, dst.plane, dst.step, primSize(dst.size));
}

void yCbCrToRgbC3_8u(const Yuv3Plane<u8>& src, u8* dst, int dstWidth, int dstHeight, int convert,
                     Yuv3Plane<u8>& work)
{
    // This stage works on the whole source size and runs before dst is tested, so work can be
    // overwritten even when no frame is written.
    if (convert) {
        if (!covers(work.size, src.size))
            return;
        primYCbCrToRgb8uP3(src.plane, src.step, work.plane, work.step, primSize(src.size));
    } else {
        copyYuv3_8u(src, work);
    }
    const int rows = std::min(src.size.height, dstHeight), w = std::min(src.size.width, dstWidth);
    if (!dst || rows <= 0 || w <= 0)
        return;
    // The stride follows the frame's width, not the copied width: a frame 100 pixels wide steps
    // 300 bytes without padding. When the source is smaller, the pixels beyond it keep their old
    // values.
    for (int k = 0; k < 3; ++k)
        primInsertChannel8uC3(work.plane[k], work.step, dst + k, 3 * dstWidth, primSize(w, rows));
}

} // namespace qxframe
