/*
 * Connects callers' interleaved frames to the multi-frame kernels, which work on planar YCbCr
 * records. The super-resolution and temporal filter functions convert every input frame, run one
 * kernel around the middle frame and convert its result back; the whole-frame versions take
 * tightly packed three-sample pixels, the tile versions cut windows with a margin out of four-byte
 * frames. The last function zooms a single interleaved channel by itself. A call returns 0 before
 * any conversion when its own checks refuse the arguments, and 1 once the output is written.
 */
#include "videoWrappers.h"

#include "denoiseNFrame.h"
#include "sevenFrameZoom.h"
#include "superRes2xNFrame.h"
#include "temporalDetailFilter.h"
#include "videoInternal.h"

#include "frame/core/colourSpaces.h"
#include "frame/core/frameInternal.h"
#include "frame/core/frameWindows.h"
#include "frame/core/interp2x.h"
#include "frame/core/phases.h"
#include "frame/core/planeOps.h"

#include <array>
#include <cstdint>
#include <vector>

namespace qxframe {

using namespace detail;

namespace {

// Pixels of surroundings taken on every side of a super-resolution tile. The merge starts this far
// into the window, which keeps the window's border out of the output.
constexpr int kSrMargin = 38;
// Largest motion step of the temporal filters' candidate search, per axis.
constexpr int kMaxStep[2] = {4, 4};

// Parameters of the 16-bit detail filter, which its callers have none of:
// three candidates kept per pixel and a self weight of 1/8, the multi-frame
// drivers' same-size path at a keep of 3, and a weight-curve width of 4, the
// smallest those drivers use, on the 16-bit scale (x 128).
constexpr int kDetailKeep = 3;
constexpr float kDetailSelfWeight = 0.125f;
constexpr float kDetailWeightWidth = 4.0f * 128.0f;
// The band the detail filter leaves to its caller.
constexpr int kDetailBand = 8;

// n records of one size, filled from packed frames through work.
std::vector<Yuv3Plane<u8>> packedToYCbCr(const u8* const* frames, int n, int width, int height, Yuv3Plane<u8>& work)
{
    // The conversions run one after the other, so a single work record serves them all; it must
    // have the size of the records. The row step of 3 * width means the frames may have no padding
    // between rows.
    std::vector<Yuv3Plane<u8>> records(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        allocYuv3(records[i], width, height);
        rgbC3ToYCbCr_8u(frames[i], 3 * width, width, height, records[i], work);
    }
    return records;
}

// n windows of four-byte frames at (x, y), edges replicated, through work.
std::vector<Yuv3Plane<u8>> argbWindows(const u8* const* frames, const int* steps, int n, int width, int height, int x,
                                       int y, Size window, Yuv3Plane<u8>& work)
{
    // Each frame has its own row step. The origin may lie outside the frame, as it does for tiles
    // at the left or top edge, and the window size is that of work.
    std::vector<Yuv3Plane<u8>> records(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        allocYuv3(records[i], window.width, window.height);
        argbToYCbCr_8u(frames[i], steps[i], width, height, x, y, records[i], work);
    }
    return records;
}

// Four records of the input size hold as many samples as one picture of twice the width and
// height, which is what the merge makes of them.
std::array<Yuv3Plane<u8>, 4> phaseRecords(int width, int height)
{
    std::array<Yuv3Plane<u8>, 4> p;
    for (Yuv3Plane<u8>& phase : p)
        allocYuv3(phase, width, height);
    return p;
}

// The whole-frame 2x wrappers: seven packed frames in, the centre's
// four phases from `kernel`, interleaved into dst.
template <class Kernel>
int sr2xFrames(const u8* const* frames, int centre, int width, int height, u8* dst, int debugView, Kernel kernel)
{
    // Seven frames are converted, and records[3], the one with three neighbours on each side, also
    // fills the phases below, so no other centre is accepted.
    if (centre != 3)
        return 0;
    Yuv3Plane<u8> work;
    allocYuv3(work, width, height);
    std::vector<Yuv3Plane<u8>> records = packedToYCbCr(frames, 7, width, height, work);
    std::array<Yuv3Plane<u8>, 4> p = phaseRecords(width, height);
    // The kernels leave the phases' outer three pixels as they find them, and
    // whole phases are merged: there they repeat the centre frame.
    for (Yuv3Plane<u8>& phase : p)
        copyYuv3_8u(records[3], phase);
    // Has to come after the copy above, which would otherwise overwrite the kernel's result.
    kernel(records.data(), p);
    // The output rows are packed as well: 640 input columns give 1280 pixels in rows of 3840
    // bytes. The work record of the input conversion is reused here, since its contents are no
    // longer needed.
    mergePhases2xToRgbC3_8u(p[0], p[1], p[2], p[3], dst, 6 * width, 2 * width, 2 * height, debugView == 0, work);
    return 1;
}

} // namespace

// Differs from sr2xFramesC3_8u only in the kernel it passes; sr2xFrames does the checking,
// converting and merging for both.
int sr2x7FramesC3_8u(const u8* const* frames, int centre, int width, int height, u8* dst,
                     const float* phaseStrength, const float* phaseWeight, int count, int debugView)
{
    return sr2xFrames(frames, centre, width, height, dst, debugView,
                      [&](Yuv3Plane<u8>* records, std::array<Yuv3Plane<u8>, 4>& p) {
                          sr_2X_7YFrameYCbCr(records, centre, p[0], p[1], p[2], p[3], phaseStrength, phaseWeight,
                                             count, debugView);
                      });
}

// The kernel takes strength between r1 and r2, not in the order of this parameter list.
int sr2xFramesC3_8u(const u8* const* frames, int centre, int width, int height, float strength, u8* dst,
                    const float* r1, const float* r2, const float* r3, const int* r4, const float* r5,
                    const float* r6, const float* r7, int debugView)
{
    return sr2xFrames(frames, centre, width, height, dst, debugView,
                      [&](Yuv3Plane<u8>* records, std::array<Yuv3Plane<u8>, 4>& p) {
                          superRes2xNFrameGaussYuv3_8u(records, centre, p[0], p[1], p[2], p[3], r1, strength, r2, r3,
                                                       r4, r5, r6, r7, debugView);
                      });
}

// The tile is given in input pixels, while dst is addressed as a whole picture of 2 * width x 2 *
// height. Note that strength stands between x and y in the parameter list.
int sr2xTileArgb_8u(const u8* const* frames, const int* steps, int width, int height, int count, int x,
                    float strength, int y, int w, int h, u8* dst, int dstStep, const float* r1, const float* r2,
                    const float* r3, const int* r4, const float* r5, int debugView)
{
    int wc = 0, hc = 0;
    if (count != 7 || !clipTile(width, height, x, y, w, h, wc, hc))
        return 0;
    const int wh = hc + 2 * kSrMargin;
    // The window height is rounded up to an even number: a clipped tile of 25 rows needs 25 + 76 =
    // 101 and gets 102. The spare row lies below the bottom margin, so the tile's offset in the
    // window stays kSrMargin.
    const Size window(wc + 2 * kSrMargin, wh + (wh & 1));
    Yuv3Plane<u8> work;
    allocYuv3(work, window.width, window.height);
    // A tile at (0, 0) starts its window at (-38, -38); the replicated edges supply the pixels the
    // frame does not have.
    std::vector<Yuv3Plane<u8>> windows =
        argbWindows(frames, steps, 7, width, height, x - kSrMargin, y - kSrMargin, window, work);
    std::array<Yuv3Plane<u8>, 4> p = phaseRecords(window.width, window.height);
    // The phases are not filled with the centre frame first, as sr2xFrames does for whole frames,
    // because the merge reads from kSrMargin pixels inside the window.
    superRes2xNFrameYuv3_8u(windows.data(), 3, p[0], p[1], p[2], p[3], r1, strength, r2, r3, r4, r5, debugView);
    mergePhases2xToArgb_8u(p[0], p[1], p[2], p[3], kSrMargin, kSrMargin, dst, dstStep, 2 * width, 2 * height, x, y,
                           wc, hc, debugView == 0, work);
    return 1;
}

// Works in place: frames[radius] is both the middle input and the output. All 2 * radius + 1
// frames are converted before it is overwritten, but a later call that uses the same buffer as a
// neighbour reads the filtered picture.
int tempFilterFramesC3_8u(u8* const* frames, int radius, int width, int height, const int* candidateRange,
                          const float* weights, float f1, float f2, float f3, float f4, float f5, int debugView)
{
    if (radius < 0 || radius > 4)
        return 0;
    Yuv3Plane<u8> work;
    allocYuv3(work, width, height);
    std::vector<Yuv3Plane<u8>> records = packedToYCbCr(frames, 2 * radius + 1, width, height, work);
    Yuv3Plane<u8> output;
    allocYuv3(output, width, height);
    denoiseNFrameGaussYuv3_8u(records.data(), radius, output, f1, f2, f3, f4, candidateRange, f5, weights, kMaxStep,
                              debugView);
    yCbCrToRgbC3_8u(output, frames[radius], width, height, debugView == 0, work);
    return 1;
}

// Filters one tile of the middle frame into dst, which is addressed as a whole frame of width x
// height; unlike the whole-frame version it leaves the inputs alone.
int tempFilterTileArgb_8u(int mode, const u8* const* frames, const int* steps, int width, int height, int count,
                          float f1, float f2, float f3, float f4, float f5, int x, int y, int w, int h, u8* dst,
                          int dstStep, const int* candidateRange, int debugView)
{
    int wc = 0, hc = 0;
    // Only odd counts from 3 to 9 pass, so that count / 2 is the index of the middle frame. The
    // tile is clipped last, and wc and hc are set only when it passes.
    if ((count != 3 && count != 5 && count != 7 && count != 9) || mode != 0 ||
        !clipTile(width, height, x, y, w, h, wc, hc))
        return 0;
    // The margin grows with the number of frames: 3 frames give 16 pixels, 7 give 24, 9 give 28. A
    // 64 x 64 tile of 7 frames is thus filtered in a window of 112 x 112.
    const int radius = count / 2, margin = 4 * radius + 12;
    const Size window(wc + 2 * margin, hc + 2 * margin);
    Yuv3Plane<u8> work;
    allocYuv3(work, window.width, window.height);
    std::vector<Yuv3Plane<u8>> windows =
        argbWindows(frames, steps, count, width, height, x - margin, y - margin, window, work);
    Yuv3Plane<u8> output;
    allocYuv3(output, window.width, window.height);
    denoiseNFrameYuv3_8u(windows.data(), radius, output, f1, f2, f3, f4, candidateRange, f5, kMaxStep, debugView);
    putYCbCrToArgb_8u(output, margin, margin, dst, dstStep, width, height, x, y, wc, hc, debugView == 0, work);
    return 1;
}

// In place like tempFilterFramesC3_8u, with the filter settings fixed by the constants above and a
// radius of at most 3, that is seven frames.
int tempFilterFramesC3_16s(short* const* frames, int radius, int width, int height, int debugView)
{
    if (radius < 0 || radius > 3)
        return 0;
    const int n = 2 * radius + 1;
    std::vector<Yuv3Plane<s16>> records(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        allocYuv3(records[i], width, height);
        rgbC3ToYuv_16s(frames[i], 3 * width, width, height, records[i]);
    }
    Yuv3Plane<s16> output;
    allocYuv3(output, width, height);
    sr_filt_NFrameYCbCr_16s(records.data(), radius, output, kDetailWeightWidth, kDetailSelfWeight, kDetailKeep,
                            debugView);
    // The filter leaves its detail image in every record and in the output's
    // band: the centre is converted again and takes the filtered interior.
    Yuv3Plane<s16>& centre = records[radius];
    // This still reads the caller's unfiltered picture, because frames[radius] is not written
    // before the last step.
    rgbC3ToYuv_16s(frames[radius], 3 * width, width, height, centre);
    // A width of 1920 leaves 1904 filtered columns. At 16 pixels or fewer in either direction
    // nothing is left to copy, and the frame only goes to YCbCr and back.
    const int iw = width - 2 * kDetailBand, ih = height - 2 * kDetailBand;
    if (iw > 0 && ih > 0)
        for (int k = 0; k < 3; ++k)
            primCopy16(pixelAt(output.plane[k], output.step, kDetailBand, kDetailBand), output.step,
                       pixelAt(centre.plane[k], centre.step, kDetailBand, kDetailBand), centre.step,
                       primSize(iw, ih));
    yuvToRgbC3_16s(centre, frames[radius], width, height, debugView == 0);
    return 1;
}

// Doubles the height of one channel and, for a scaleX of 2, its width too. src and dst point at
// the channel's first sample, and both use the same pixelStride.
int zoom2xLinearChannel_8u(const u8* src, int pixelStride, int rowStep, int width, int height, u8* dst,
                           int dstRowStep, int scaleX, int scaleY)
{
    if (scaleY != 2 || (scaleX != 1 && scaleX != 2) || width < 1 || height < 1)
        return 0;
    // Width of the border around the plane; the zoom is told where the picture starts inside it.
    constexpr int kPad = 3;
    PlaneBuffer<u8> plane;
    allocPlane(plane, width + 2 * kPad, height + 2 * kPad);
    for (int r = 0; r < height; ++r) {
        const u8* s = src + static_cast<ptrdiff_t>(r) * rowStep;
        u8* d = plane.row(kPad + r) + kPad;
        for (int c = 0; c < width; ++c)
            d[c] = s[static_cast<ptrdiff_t>(c) * pixelStride];
    }
    // Must follow the copy, since the border repeats the outermost samples of the picture.
    replicateBorder_8u(plane, kPad, kPad, kPad, kPad);
    PlaneBuffer<u8> output;
    allocPlane(output, width * scaleX, height * scaleY);
    zoom2xLinear_8u(plane, width, height, kPad, kPad, output, scaleX == 1 ? 1 : 2);
    for (int r = 0; r < output.size.height; ++r) {
        const u8* s = output.row(r);
        u8* d = dst + static_cast<ptrdiff_t>(r) * dstRowStep;
        // Only every pixelStride-th byte is written, so the other channels in dst keep their
        // values and can be filled by calls of their own. With a stride of 4, output column 5 goes
        // to byte 20 of its row.
        for (int c = 0; c < output.size.width; ++c)
            d[static_cast<ptrdiff_t>(c) * pixelStride] = s[c];
    }
    return 1;
}

} // namespace qxframe
