/*
 * Turns a run of eight frames into one output picture, in one sequential pass. Both entry points
 * pack their arguments into a Run, have checkRun refuse bad ones before anything is written, and
 * hand the rest to process. There the frames are measured, deinterlaced in place if need be and
 * denoised into a work frame of the input size or twice that; the crop then fills the caller's
 * output, where the finishing and the grain work in place. The order matters: the denoisers read
 * the frames the deinterlacing has rewritten, and the progress callback may end the run between
 * stages.
 */
#include "videoFrame.h"

#include "core/errors.h"
#include "deinterlaceDrivers.h"
#include "denoiseDrivers.h"
#include "videoFinish.h"
#include "videoInternal.h"
#include "videoMeasures.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace qxframe {

namespace {

constexpr int kDenoiseFrames = 7; // frames 0 to 6, centred on frame 3
constexpr double kFieldOrderThreshold = 0.015;
// Reaching this scale in one direction is enough for the 2x path: a crop 1000 wide going to 1250
// takes it, one going to 1249 is denoised at its own size and only resized afterwards.
constexpr float kEnlargeScale = 1.25f;
constexpr float kSharpen1x = 1.1f, kSharpen2x = 1.2f;
constexpr float kNoisePreset = 3.0f;
constexpr int kMaxGrain = 25;
constexpr unsigned kGrainSeed = 1234;

// Progress in per mille after each stage; the deinterlacing and the denoising
// report inside their own spans.
constexpr int kAfterFieldOrder = 20;
constexpr int kAfterNoise = 50;
constexpr int kAfterDeinterlace = 500;
// The denoising reports from the position reached before it up to here, so its span starts at 50
// for a progressive run and at 500 for a deinterlaced one.
constexpr int kDenoiseEnd = 900;
constexpr int kAfterDenoise = 905;
constexpr int kAfterCrop = 950;
constexpr int kRunDone = 1000;

// The arguments of one run; the pointers are borrowed from the caller. Both entry points fill it
// by position, so a reordered member must be moved in both lists, where neighbouring ints would
// swap without a compile error.
struct Run {
    unsigned char** frames;
    int step, width, height;
    unsigned char* dst;
    int dstStep, dstWidth, dstHeight;
    int top, bottom, left, right;
    float strength, enhancement, lumaLevels, chromaLevels;
    int mode, grain;
    VideoProgressFn progress;
    void* context;
};

// Returns the code of the first rule broken, or 0. The later stages rely on these bounds, among
// them the divisions by the cropped size in process.
int checkRun(const Run& r, int count)
{
    // The count comes first because the next test walks kVideoRunFrames pointers.
    if (count != kVideoRunFrames)
        return -1;
    if (!r.frames || std::any_of(r.frames, r.frames + kVideoRunFrames, [](const unsigned char* f) { return !f; }))
        return -2;
    if (r.width < 4 || r.height < 4)
        return -3;
    // Worked in 64 bits so that 4 * width cannot wrap; as width is at least 4 here, a zero or
    // negative step is refused too.
    if (static_cast<int64_t>(r.step) < 4 * static_cast<int64_t>(r.width))
        return -4;
    if (!r.dst)
        return -5;
    if (r.dstWidth < 4 || r.dstHeight < 4)
        return -6;
    if (4 * static_cast<int64_t>(r.dstWidth) > r.dstStep)
        return -7;
    // A negative margin would pass the count of what is left and send the
    // crop before the frame.
    if (r.top < 0 || r.bottom < 0 || r.left < 0 || r.right < 0 ||
        int64_t(r.width) - r.left - r.right < 4 || int64_t(r.height) - r.top - r.bottom < 4)
        return -8;
    if (r.mode < 0 || r.mode > 3)
        return -9;
    return 0;
}

// Without a callback the run always goes on.
bool goOn(const Run& r, int position) { return !r.progress || r.progress(r.context, position) != 0; }

// 1 done, 2 stopped or failed; the arguments are checked.
int process(const Run& r)
{
    int mode = r.mode;
    if (mode == 0) {
        mode = detectFieldOrder(r.frames, kVideoRunFrames, r.step, r.width, r.height, kFieldOrderThreshold);
        if (!goOn(r, kAfterFieldOrder))
            return 2;
    }

    // A failed estimate keeps the preset, a moderate noise.
    VideoNoise noise;
    // Set before the call because noiseEstYCbCr leaves the record as it is when it fails, which is
    // why its result is not read.
    noise.y = noise.cb = noise.cr = kNoisePreset;
    noiseEstYCbCr(r.frames, kVideoRunFrames, r.step, r.width, r.height, &noise);
    if (!goOn(r, kAfterNoise))
        return 2;

    int position = kAfterNoise;
    if (mode != 1) {
        // -1 from the detection comes back unchanged; 0 is a stop.
        if (DeinterlaceFrames(r.frames, kVideoRunFrames, r.step, r.width, r.height, noise, mode, r.progress, r.context,
                              kAfterNoise, kAfterDeinterlace) <= 0)
            return 2;
        position = kAfterDeinterlace;
    }

    // Measured against the cropped size, not the whole frame: 720 columns less margins of 8 and 8
    // leave 704, so an output 1408 wide gives 2.0. checkRun leaves at least 4 columns and rows, so
    // the divisor is never 0.
    const float scaleX = static_cast<float>(r.dstWidth) / static_cast<float>(r.width - r.left - r.right);
    const float scaleY = static_cast<float>(r.dstHeight) / static_cast<float>(r.height - r.top - r.bottom);
    const bool enlarge = scaleX >= kEnlargeScale || scaleY >= kEnlargeScale;
    const int factor = enlarge ? 2 : 1;
    // Zeroed: the drivers write the colour bytes only, and byte 3 goes on to
    // the output.
    const int64_t workStep = int64_t(4) * factor * r.width, workHeight = int64_t(factor) * r.height;
    // The stages take the step and the height as int. A frame 300,000,000 pixels wide would need
    // rows of 2,400,000,000 bytes on the 2x path, above INT_MAX, and stops here instead of
    // wrapping in the casts below.
    if (workStep > INT_MAX || workHeight > INT_MAX)
        qxerr::fail(qxerr::VideoWorkFrame);
    HeapBuffer work(workStep * workHeight, true);
    if (!work)
        qxerr::fail(qxerr::VideoWorkFrame);

    const int done = enlarge
                         ? denoiseAnd2X_v5(r.frames, kDenoiseFrames, r.step, r.width, r.height, work.data(),
                                           static_cast<int>(workStep), noise, r.strength, kSharpen2x, r.progress,
                                           r.context, position, kDenoiseEnd)
                         : denoiseAndEnhance_v5(r.frames, kDenoiseFrames, r.step, r.width, r.height, work.data(),
                                                static_cast<int>(workStep), noise, r.strength, kSharpen1x,
                                                r.progress, r.context, position, kDenoiseEnd);
    // No stage has been handed r.dst yet, so a run that ends up to this point has written nothing
    // through it.
    if (!done || !goOn(r, kAfterDenoise))
        return 2;

    // The margins count input pixels and grow with the work frame: on the 2x path a left margin of
    // 8 becomes 16. checkRun has already excluded the cases in which this call returns 0, so its
    // result is not read.
    cropResizeC4_8u(work.data(), static_cast<int>(workStep), factor * r.width, static_cast<int>(workHeight),
                    factor * r.top, factor * r.bottom, factor * r.left, factor * r.right, r.dst, r.dstStep,
                    r.dstWidth, r.dstHeight);
    if (!goOn(r, kAfterCrop))
        return 2;

    // The scales set the sigmas of the edge enhancement. A refusal, for instance of an output 4 to
    // 7 pixels wide, which checkRun lets through, does not end the run: the grain still follows.
    finishFrameC4_8u(r.dst, r.dstStep, r.dstWidth, r.dstHeight, r.enhancement, scaleX, scaleY, r.lumaLevels,
                     r.chromaLevels);

    // The cap also keeps the value within the u8 it is cast to below.
    const int grain = std::min(r.grain, kMaxGrain);
    if (grain > 0) {
        // A fixed seed: every frame of a clip gets the same grain, which
        // does not flicker.
        unsigned seed = kGrainSeed;
        // The row is treated as 4 * dstWidth single samples, so byte 3 gets noise like the
        // colours.
        primAddGaussNoise8uC1(r.dst, r.dstStep, PrimSize{4 * r.dstWidth, r.dstHeight}, 0, static_cast<u8>(grain),
                              &seed);
    }
    return goOn(r, kRunDone) ? 1 : 2;
}

} // namespace

int processVideoFrame(unsigned char** frames, int count, int step, int width, int height, unsigned char* dst,
                      int dstStep, int dstWidth, int dstHeight, int top, int bottom, int left, int right,
                      float strength, float enhancement, float lumaLevels, float chromaLevels, int mode, int grain,
                      VideoProgressFn progress, void* context)
{
    const Run r{frames,   step,   width,      height,      dst,        dstStep,      dstWidth,
                dstHeight, top,   bottom,     left,        right,      strength,     enhancement,
                lumaLevels, chromaLevels, mode, grain, progress, context};
    // The negative codes of checkRun go out unchanged and cannot be confused with the 1 and 2 of
    // process.
    if (const int refused = checkRun(r, count))
        return refused;
    return process(r);
}

int processVideoFrameNoGrain(unsigned char** frames, int count, int step, int width, int height,
                             unsigned char* dst, int dstStep, int dstWidth, int dstHeight, int top, int bottom,
                             int left, int right, float strength, float enhancement, float lumaLevels,
                             float chromaLevels, int mode, VideoProgressFn progress, void* context)
{
    // The 0 in the place of grain makes process skip the noise step.
    const Run r{frames,   step,   width,      height,      dst,        dstStep,      dstWidth,
                dstHeight, top,   bottom,     left,        right,      strength,     enhancement,
                lumaLevels, chromaLevels, mode, 0, progress, context};
    if (checkRun(r, count) != 0)
        return 0;
    return process(r) == 1 ? 1 : 0;
}

} // namespace qxframe
