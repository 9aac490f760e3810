// Video frames as nodes of an evaluation graph. A frame holds the result it
// computed for one time; asked for another, it brings its input frames to the
// times its schedule names (reusing, swapping and recycling inputs) and
// computes itself again. The code that builds a graph owns the frames, their
// planes, input lists and schedules; a graph is used from one thread at a
// time and must be acyclic.
//
// Status codes: 0 success; kFrameKeepNothing from computeFrame is a success
// whose result is not kept; kFrameBadArgument a plane index or mode out of
// range, too few planes, or a schedule that names more times than it may or
// than the input list holds; anything else a failure or abort code passed on
// unchanged.
#pragma once

#include "frameBuffers.h"

#include <cstdint>

namespace qxframe {

// The time of a frame that holds no valid result.
constexpr int64_t kTimeNone = -1073741824;
constexpr int kFrameKeepNothing = 2048;
constexpr int kFrameBadArgument = 2055;
// The concrete frames' own refusals: the 2x frame's schedule or input
// list does not give it seven inputs (or its centre input is missing), its
// chroma mode is out of range; the deinterlacing frame's schedule or input
// list does not give it five inputs (or its middle input is missing, or the
// frame period is not positive).
constexpr int kFrameNeedsSevenInputs = 2060;
constexpr int kFrameBadChromaMode = 2061;
constexpr int kFrameNeedsFiveInputs = 2062;
constexpr int kScheduleCapacity = 32;

class Frame;

// The input frames; evaluation swaps frames between positions.
struct FrameInputList {
    int count = 0;
    Frame** frames = nullptr;
};

// The times at which a frame's inputs are needed. Each frame needs its own:
// the evaluation reads count and times while it walks the inputs, after their
// own evaluations.
class FrameSchedule {
public:
    virtual ~FrameSchedule() = default;
    // Sets count and times for the frame's time t; 0 for success.
    virtual int update(int64_t t) = 0;

    int count = 0;                        // at most kScheduleCapacity
    int64_t times[kScheduleCapacity] = {}; // earliest first, latest at count - 1
    int period = 0;                       // time units per video frame
    int fieldFlag = 0;
};

class Frame {
public:
    virtual ~Frame() = default;
    // 0, kFrameKeepNothing, or a failure code.
    virtual int computeFrame() = 0;

    int64_t time = kTimeNone;
    // Two time values match when they differ by at most this, either way.
    int64_t tolerance = 0;
    FrameInputList* inputs = nullptr;
    FrameSchedule* schedule = nullptr;
};

// Brings the frame to time t: the held result serves when t matches its
// time; otherwise its inputs are brought to the schedule's times and the frame
// computes. Any failure leaves the frame at kTimeNone and returns its status;
// inputs already evaluated keep their results.
int evaluateAt(Frame& frame, int64_t t);
// Sets the frame and, depth first in list order, everything reachable through
// the input lists to kTimeNone. Returns 0.
int invalidate(Frame& frame);

// A frame of up to four planes of one element type. 16-bit frames hold 0 to
// 32767.
template <class T>
class CFrameP : public Frame {
public:
    // Writes planes 0, 1, 2 into elements 1, 2, 3 of the width x height
    // pixels of four elements at `buffer` (element 0 is never written),
    // resizing first when the size differs from plane 0's (supersampling when
    // both factors are below 0.49, Lanczos otherwise; the three planes in
    // parallel) and converting studio-range YCbCr to RGB when asked. A grain
    // other than 0 adds Gaussian noise of that deviation (8-bit frames take
    // its low 8 bits) seeded with the frame's time, so equal times give equal
    // grain. 16-bit frames set their own negative samples to 0 before a
    // resize, limit resized values to 32767, and leave no element below 0.
    // kFrameBadArgument, with nothing written, for fewer than three planes,
    // a size that is not positive or planes 1 and 2 smaller than plane 0;
    // else 0.
    int convertARGB(T* buffer, int step, int width, int height, bool convert, int grain);
    // Median filtering of one plane in place through a copy: mode 1 the 3x3
    // cross, 2 the 5x5 cross, 3 the 7x7 square, 0 nothing; the outer 1, 2 or
    // 3 pixels keep their values. A non-zero fieldFlag filters the even and
    // the odd rows each as a plane of its own. 0, or kFrameBadArgument for a
    // bad plane index or mode.
    int medianPlane(int plane, int mode, int fieldFlag);
    // Gaussian noise of deviation stdDev (8-bit frames: its low 8 bits)
    // seeded with the frame's time, added with saturation to one plane. 0, or
    // kFrameBadArgument for a bad plane index.
    int addNoisePlane(int plane, int stdDev);

    PlaneBuffer<T> planes[4]; // 0 luma or single channel, 1 and 2 chroma, 3 spare
    int planeCount = 0;       // planes at or above this index count as absent
    u8 chromaEnabled = 0;
    void* params = nullptr;
    int (*progress)(void* user) = nullptr;
    void* progressUser = nullptr;
};

extern template class CFrameP<u8>;
extern template class CFrameP<s16>;

} // namespace qxframe
