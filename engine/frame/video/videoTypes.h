// Records that the stages of the video-frame function hand to each other.
#pragma once

namespace qxframe {

// Progress of a video run in per mille (0 to 1000), handed the caller's
// context; an answer of 0 asks the run to stop.
using VideoProgressFn = int (*)(void* context, int position);

// The noise of a run's Y, Cb and Cr channels in 8-bit levels: the median
// difference of pixels two columns apart, as the noise estimate measures it.
struct VideoNoise {
    float y = 0.0f;
    float cb = 0.0f;
    float cr = 0.0f;
};

} // namespace qxframe
