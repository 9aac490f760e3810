/*
 * Interleaves four phase planes into one image of twice the size, splits such an image again, and
 * copies alternate rows between frames and fields. Phases are numbered 0 to 3 as p00, p10, p01,
 * p11, and phaseX and phaseY turn the number into a pixel offset. Whole-plane calls check sizes
 * with phasesHold; windowed ones cut the window with clipPhaseWindow and then test the reads with
 * phasesHoldWindow, before anything is written. The colour merges pass each phase through one work
 * image that the next phase overwrites, so each must be stored before the next is converted.
 */
#include "phases.h"

#include "colourSpaces.h"
#include "frameInternal.h"
#include "planeOps.h"
#include "prim/primColour.h"

#include <algorithm>
#include <cstring>

namespace qxframe {

using namespace detail;

namespace {

// Phase k of the order p00, p10, p01, p11 lands at column offset k & 1 and row
// offset k >> 1.
inline int phaseX(int k) { return k & 1; }
inline int phaseY(int k) { return k >> 1; }

// P may be a single plane or a three-plane record, since only its size is used. A phase larger
// than s passes.
template <class P>
bool phasesHold(const P* const phases[4], Size s)
{
    for (int k = 0; k < 4; ++k)
        if (!covers(phases[k]->size, s))
            return false;
    return true;
}

template <class T>
int mergeWhole(const PlaneBuffer<T>* const p[4], PlaneBuffer<T>& dst)
{
    const Size s = p[0]->size;
    // Doubling in 64 bits keeps a large width from overflowing int. dst may be larger than the
    // result; what lies beyond 2W x 2H is not touched.
    if (static_cast<int64_t>(2) * s.width > dst.size.width || static_cast<int64_t>(2) * s.height > dst.size.height ||
        !phasesHold(p, s))
        return 0;
    // Even rows first, then odd rows, each from its two phases.
    for (int py = 0; py < 2; ++py)
        for (int j = 0; j < s.height; ++j) {
            T* d = dst.row(2 * j + py);
            // These are the left and right phases of the row: p00 and p10 for even rows, p01 and
            // p11 for odd ones.
            const T* a = p[2 * py]->row(j);
            const T* b = p[2 * py + 1]->row(j);
            for (int i = 0; i < s.width; ++i) {
                d[2 * i] = a[i];
                d[2 * i + 1] = b[i];
            }
        }
    return 1;
}

// The window's block counts per phase: a phase writes only destination
// pixels that exist, so the odd column (row) phases may get one fewer.
struct PhaseWindow {
    int cols[2] = {0, 0}; // even, odd
    int rows[2] = {0, 0};
    int colsOf(int k) const { return cols[phaseX(k)]; }
    int rowsOf(int k) const { return rows[phaseY(k)]; }
};

// Works out how many samples each offset contributes before dst ends. With dstW = 5, x = 1 and w =
// 4 the even offset gets min(4, 3 - 1) = 2 (columns 2 and 4) and the odd one min(4, 2 - 1) = 1
// (column 3). False means the origin is outside; a window without area still returns true, with
// zero counts.
bool clipPhaseWindow(int x, int y, int w, int h, int dstW, int dstH, PhaseWindow& pw)
{
    if (x < 0 || y < 0 || static_cast<int64_t>(2) * x >= dstW || static_cast<int64_t>(2) * y >= dstH)
        return false;
    // The outer max turns a negative w or h into a count of zero, so the loops can use the counts
    // unchecked.
    pw.cols[0] = std::max(0, std::min(w, (dstW + 1) / 2 - x));
    pw.cols[1] = std::max(0, std::min(w, dstW / 2 - x));
    pw.rows[0] = std::max(0, std::min(h, (dstH + 1) / 2 - y));
    pw.rows[1] = std::max(0, std::min(h, dstH / 2 - y));
    return true;
}

template <class P>
bool phasesHoldWindow(const P* const p[4], int offX, int offY, const PhaseWindow& pw, bool evenSize)
{
    for (int k = 0; k < 4; ++k) {
        // With evenSize each phase is tested for the larger even block, because the conversion
        // reads that much even from an odd phase that stores fewer samples.
        const int c = evenSize ? pw.cols[0] : pw.colsOf(k), r = evenSize ? pw.rows[0] : pw.rowsOf(k);
        // An empty block reads no samples, so its phase passes at any offset.
        if (c > 0 && r > 0 && !inside(p[k]->size, offX, offY, c, r))
            return false;
    }
    return true;
}

template <class T>
int mergeTile(const PlaneBuffer<T>* const p[4], int offX, int offY, PlaneBuffer<T>& dst, int x, int y, int w, int h)
{
    PhaseWindow pw;
    if (!clipPhaseWindow(x, y, w, h, dst.size.width, dst.size.height, pw) || !phasesHoldWindow(p, offX, offY, pw, false))
        return 0;
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < pw.rowsOf(k); ++j) {
            // Reading starts at (offX, offY) while writing starts from (x, y), so a phase plane
            // can hold just one tile of a larger image.
            const T* s = p[k]->row(offY + j) + offX;
            // For k = 3, x = 2, y = 1 and j = 0 this is row 3, column 5; each further sample lands
            // two columns on.
            T* d = dst.row(2 * (y + j) + phaseY(k)) + 2 * x + phaseX(k);
            for (int i = 0; i < pw.colsOf(k); ++i)
                d[2 * i] = s[i];
        }
    return 1;
}

// One loop serves both directions: toField gathers every second frame row into consecutive field
// rows, otherwise field rows are spread back over the frame.
template <class T>
void fieldRows(int parity, const T* from, int width, int height, T* to, bool toField)
{
    if ((parity != 0 && parity != 1) || !from || !to || width <= 0)
        return;
    // Counted in elements, three per pixel, because the offsets are added to typed pointers; only
    // memcpy needs bytes.
    const size_t row = static_cast<size_t>(width) * 3;
    // An odd height rounds down: of 5 rows, parity 0 moves 0 and 2 and parity 1 moves 1 and 3, so
    // row 4 is in neither field.
    for (int k = 0; k < height / 2; ++k) {
        const size_t frameRow = static_cast<size_t>(parity + 2 * k) * row, fieldRow = static_cast<size_t>(k) * row;
        if (toField)
            std::memcpy(to + fieldRow, from + frameRow, row * sizeof(T));
        else
            std::memcpy(to + frameRow, from + fieldRow, row * sizeof(T));
    }
}

} // namespace

int mergePhases2x_8u(const PlaneBuffer<u8>& p00, const PlaneBuffer<u8>& p10, const PlaneBuffer<u8>& p01,
                     const PlaneBuffer<u8>& p11, PlaneBuffer<u8>& dst)
{
    const PlaneBuffer<u8>* const p[4] = {&p00, &p10, &p01, &p11};
    return mergeWhole(p, dst);
}

int mergePhases2x_16s(const PlaneBuffer<s16>& p00, const PlaneBuffer<s16>& p10, const PlaneBuffer<s16>& p01,
                      const PlaneBuffer<s16>& p11, PlaneBuffer<s16>& dst)
{
    const PlaneBuffer<s16>* const p[4] = {&p00, &p10, &p01, &p11};
    return mergeWhole(p, dst);
}

int splitPhases2x_8u(const PlaneBuffer<u8>& src, PlaneBuffer<u8>& p00, PlaneBuffer<u8>& p10, PlaneBuffer<u8>& p01,
                     PlaneBuffer<u8>& p11)
{
    PlaneBuffer<u8>* const p[4] = {&p00, &p10, &p01, &p11};
    const Size s = p00.size;
    // Equality is required here, where the merge accepts a larger image: the four phases must
    // account for every source pixel.
    if (static_cast<int64_t>(2) * s.width != src.size.width || static_cast<int64_t>(2) * s.height != src.size.height ||
        !phasesHold(p, s))
        return 0;
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < s.height; ++j) {
            // r starts at the phase's own offset, so r[2 * i] is src(2i + px, 2j + py), the
            // inverse of mergeWhole.
            const u8* r = src.row(2 * j + phaseY(k)) + phaseX(k);
            u8* d = p[k]->row(j);
            for (int i = 0; i < s.width; ++i)
                d[i] = r[2 * i];
        }
    return 1;
}

int mergePhases2xTile_8u(const PlaneBuffer<u8>& p00, const PlaneBuffer<u8>& p10, const PlaneBuffer<u8>& p01,
                         const PlaneBuffer<u8>& p11, int offX, int offY, PlaneBuffer<u8>& dst, int x, int y, int w,
                         int h)
{
    const PlaneBuffer<u8>* const p[4] = {&p00, &p10, &p01, &p11};
    return mergeTile(p, offX, offY, dst, x, y, w, h);
}

int mergePhases2xTile_16s(const PlaneBuffer<s16>& p00, const PlaneBuffer<s16>& p10, const PlaneBuffer<s16>& p01,
                          const PlaneBuffer<s16>& p11, int offX, int offY, PlaneBuffer<s16>& dst, int x, int y,
                          int w, int h)
{
    const PlaneBuffer<s16>* const p[4] = {&p00, &p10, &p01, &p11};
    return mergeTile(p, offX, offY, dst, x, y, w, h);
}

int mergePhases2xToArgb_8u(const Yuv3Plane<u8>& p00, const Yuv3Plane<u8>& p10, const Yuv3Plane<u8>& p01,
                           const Yuv3Plane<u8>& p11, int offX, int offY, u8* dst, int dstRowBytes, int dstWidth,
                           int dstHeight, int x, int y, int w, int h, int convert, Yuv3Plane<u8>& work)
{
    const Yuv3Plane<u8>* const p[4] = {&p00, &p10, &p01, &p11};
    PhaseWindow pw;
    if (!clipPhaseWindow(x, y, w, h, dstWidth, dstHeight, pw))
        return 0;
    // Conversion runs over the even phases' block for every phase.
    const int ec = pw.cols[0], er = pw.rows[0];
    // The even counts are never below the odd ones, so when this holds no phase has anything to
    // store.
    const bool empty = ec <= 0 || er <= 0;
    if (!phasesHoldWindow(p, offX, offY, pw, convert != 0) ||
        (convert && !empty && !inside(work.size, offX, offY, ec, er)))
        return 0;
    for (int k = 0; k < 4; ++k) {
        if (convert) {
            if (empty)
                continue;
            // Input and work are addressed at the same offsets, so the storing loop below can read
            // work the same way after a conversion or a whole copy.
            const u8* const in[3] = {pixelAt(p[k]->plane[0], p[k]->step, offX, offY),
                                     pixelAt(p[k]->plane[1], p[k]->step, offX, offY),
                                     pixelAt(p[k]->plane[2], p[k]->step, offX, offY)};
            u8* const out[3] = {pixelAt(work.plane[0], work.step, offX, offY),
                                pixelAt(work.plane[1], work.step, offX, offY),
                                pixelAt(work.plane[2], work.step, offX, offY)};
            primYCbCrToRgb8uP3(in, p[k]->step, out, work.step, primSize(ec, er));
        } else {
            copyYuv3_8u(*p[k], work);
        }
        for (int j = 0; j < pw.rowsOf(k); ++j) {
            u8* d = pixelAt(dst, dstRowBytes, 2 * x + phaseX(k), 2 * (y + j) + phaseY(k), 4);
            for (int c = 0; c < 3; ++c) {
                const u8* s = work.row(c, offY + j) + offX;
                // Neighbouring samples of a phase are two four-byte pixels apart, hence 8: sample
                // i of plane c goes to byte 8i + 1 + c. Byte 0 of each pixel is not written and
                // keeps what dst held.
                for (int i = 0; i < pw.colsOf(k); ++i)
                    d[8 * i + 1 + c] = s[i];
            }
        }
    }
    return 1;
}

void mergePhases2xToRgbC3_8u(const Yuv3Plane<u8>& p00, const Yuv3Plane<u8>& p10, const Yuv3Plane<u8>& p01,
                             const Yuv3Plane<u8>& p11, u8* dst, int dstRowBytes, int dstWidth, int dstHeight,
                             int convert, Yuv3Plane<u8>& work)
{
    const Yuv3Plane<u8>* const p[4] = {&p00, &p10, &p01, &p11};
    const Size s = p00.size;
    // There is no result to return, so a null dst, a short phase or, when converting, a short work
    // image silently leaves everything unchanged.
    if (!dst || !phasesHold(p, s) || (convert && !covers(work.size, s)))
        return;
    for (int k = 0; k < 4; ++k) {
        if (convert)
            primYCbCrToRgb8uP3(p[k]->plane, p[k]->step, work.plane, work.step, primSize(s));
        else
            copyYuv3_8u(*p[k], work);
        // Rounds up for offset 0 and down for offset 1: a dstWidth of 5 gives 3 columns (0, 2, 4)
        // and 2 columns (1, 3). The clamp covers a width below the offset and a destination wider
        // than the enlarged phases.
        const int cols = std::clamp((dstWidth - phaseX(k) + 1) / 2, 0, s.width);
        for (int j = 0; j < s.height && 2 * j + phaseY(k) < dstHeight; ++j) {
            u8* d = pixelAt(dst, dstRowBytes, phaseX(k), 2 * j + phaseY(k), 3);
            for (int c = 0; c < 3; ++c) {
                const u8* src = work.row(c, j);
                // Six bytes are two three-byte pixels, so each phase fills every second pixel of
                // its rows, plane c going to byte c.
                for (int i = 0; i < cols; ++i)
                    d[6 * i + c] = src[i];
            }
        }
    }
}

void mergePhases2xToRgbC3_16s(const Yuv3Plane<s16>& p00, const Yuv3Plane<s16>& p10, const Yuv3Plane<s16>& p01,
                              const Yuv3Plane<s16>& p11, short* dst, int dstRowStep, int dstWidth, int dstHeight,
                              int convert)
{
    const Yuv3Plane<s16>* const p[4] = {&p00, &p10, &p01, &p11};
    const Size s = p00.size;
    if (!dst || !phasesHold(p, s))
        return;
    // Unlike the 8-bit form's planar work image, this one is interleaved with three elements per
    // pixel. It is allocated once and reused for the four phases.
    PlaneBuffer<s16> work;
    allocPlanePixels(work, s.width, s.height, 3);
    // dstRowStep counts short elements, while pixelAt steps rows in bytes: 1920 packed pixels are
    // a step of 5760 and 11520 bytes.
    const int rowBytes = dstRowStep * static_cast<int>(sizeof(short));
    for (int k = 0; k < 4; ++k) {
        if (convert)
            yuvToRgb_16s16sC3(*p[k], work, Rect(0, 0, s.width, s.height));
        else
            packYuv3_16s(*p[k], work);
        const int cols = std::clamp((dstWidth - phaseX(k) + 1) / 2, 0, s.width);
        for (int j = 0; j < s.height && 2 * j + phaseY(k) < dstHeight; ++j) {
            short* d = pixelAt(dst, rowBytes, phaseX(k), 2 * j + phaseY(k), 3);
            const s16* src = work.row(j);
            // Moves a whole pixel at once; the source advances 3 elements and the destination 6,
            // leaving room for the other column phase.
            for (int i = 0; i < cols; ++i)
                std::copy_n(src + 3 * i, 3, d + 6 * i);
        }
    }
}

void getField_8uC3(int parity, const u8* frame, int width, int height, u8* field)
{
    fieldRows(parity, frame, width, height, field, true);
}
// The frame is the target here, and its rows of the other parity keep their content, so two calls,
// one per parity, weave two fields into a frame.
void putField_8uC3(int parity, u8* frame, int width, int height, const u8* field)
{
    fieldRows(parity, field, width, height, frame, false);
}
void getField_16sC3(int parity, const short* frame, int width, int height, short* field)
{
    fieldRows(parity, frame, width, height, field, true);
}
void putField_16sC3(int parity, short* frame, int width, int height, const short* field)
{
    fieldRows(parity, field, width, height, frame, false);
}

} // namespace qxframe
