// JPEG-artefact reduction by averaging shifted re-encodings. The image is
// placed at n x n offsets inside a copy 8 pixels larger each way (borders
// replicated), each copy is encoded to JPEG and decoded again in memory, and
// the decoded pixels are averaged back at their own place. Block edges fall at
// a different place in every copy, so their steps average out while the image
// content, common to all copies, stays.
//
// Every entry point returns the number of offsets averaged. A round trip that
// fails is left out of the average; when none succeeds the call returns 0 and
// the pixels stay as they were. A shift step below 1 is refused with 0.
#pragma once

#include "core/errors.h"
#include "prim/prim.h"

#include <cstddef>
#include <vector>

// Encodes the width x height RGB image (rows of rowBytes) into jpegBuffer, at
// most jpegCapacity bytes, and decodes it back into the image. ycbcr non-zero
// stores YCbCr, else RGB; subsampling 0 samples luma 1x1, 1 samples it 2x1,
// any other value 2x2. 1 when the image now holds the decoded copy; 0 when a
// codec step failed, in which case the image may hold part of a decode.
int jpegRoundTrip(unsigned char* image, int rowBytes, int width, int height, unsigned char* jpegBuffer,
                  size_t jpegCapacity, int ycbcr, int subsampling, int quality);

// Reduction in place of interleaved pixels: 16-bit elements (0 to 32768) when
// is16Bit is non-zero, else bytes; pixelStride and rowStride count elements.
// Elements 0, 1, 2 of a pixel are red, green, blue and are replaced; any
// further element and the row padding stay. A 16-bit element v enters as
// min(v >> 7, 255) and leaves as 128 times the average, so no 16-bit result
// exceeds 32640. flags bits 0-3 select the subsampling (as jpegRoundTrip's);
// the JPEG holds YCbCr when bits 4-7 are all 0, else RGB. The offsets run on the
// OpenMP threads. Refused with 0: a null pixels, a width or height below 1, a
// pixelStride below 3, a rowStride below pixelStride * width. Throws
// qxframe::MemoryException when an image cannot be allocated and 401 when a
// JPEG buffer cannot, with the pixels unchanged.
int qz_deJpeg(int is16Bit, void* pixels, int pixelStride, int rowStride, int width, int height,
              unsigned char quality, int flags, int shiftStep);

// qz_deJpeg on the calling thread only, followed by three directional
// smoothing passes per channel at decreasing scales, pass k with noise level
// strength[k] (in 8-bit levels) and weight cap maxWeight[k]. The smoothing is
// skipped when every maxWeight is at most 1 and every strength at most 0.05.
int qz_deJpegSmooth(int is16Bit, void* pixels, int pixelStride, int rowStride, int width, int height,
                    unsigned char quality, int flags, int shiftStep, const float strength[3],
                    const float maxWeight[3]);

// The averaging that the entry points share.
namespace dejpeg {

struct Settings {
    int ycbcr;
    int subsampling;
    int quality;
};

// The positions -4 + k * step per axis, k = 0 .. floor((step + 7) / step) - 1;
// empty for a step below 1.
std::vector<int> shiftPositions(int step);

// Whether an image of width x height can be given its padded copy: both at
// least 1 and 8 more still an int.
bool paddable(int width, int height);

// Capacity of the JPEG buffer for a padded copy of width x height pixels and
// row step S: never below S * height + extra, and large enough for the worst
// stream the encoder can write.
size_t streamCapacity(int width, int height, int step, size_t extra);

// A JPEG buffer from the engine's vector allocator; throws failureCode when it
// cannot be had.
class StreamBuffer {
public:
    StreamBuffer(size_t bytes, qxerr::Code failureCode);
    ~StreamBuffer();
    StreamBuffer(const StreamBuffer&) = delete;
    StreamBuffer& operator=(const StreamBuffer&) = delete;
    u8* data() const { return data_; }
    size_t size() const { return size_; }

private:
    u8* data_;
    size_t size_;
};

// The 8-bit RGB image of width x height whose shifted copies are averaged.
struct Source {
    const u8* data;
    int step;
    int width;
    int height;
};

// The sum of the decoded copies that the threads share (3 floats a pixel, set
// to 0 before the first copy) and the number of copies in it.
struct Accumulator {
    float* sum;
    int sumStep;
    int count;
};

// The most offsets one call averages: 8 positions per axis at a shift step of 1.
constexpr int mostOffsets = 64;

// The decoded copies one thread adds up on its own, as whole byte values in 16
// bits a sample, and their number. The thread adds them to the shared sum once,
// under the engine lock, when its offsets are done. Whole numbers below 2^24
// add exactly in float in any order, so the average is the same bit for bit
// whatever the number of threads and the order in which they add.
class PartialSum {
public:
    // raiseNoMemory throws what the caller reports for an image it cannot
    // allocate. The 16-bit image is allocated at the first offset, so a thread
    // that takes none allocates nothing.
    PartialSum(const Source& src, const Settings& settings, void (*raiseNoMemory)());
    ~PartialSum();
    PartialSum(const PartialSum&) = delete;
    PartialSum& operator=(const PartialSum&) = delete;

    // One offset: fills the padded copy ((width + 8) x (height + 8), row step
    // paddedStep) with the source at (dx + 4, dy + 4), borders replicated, runs
    // the round trip and, when it succeeds, adds the source's own pixels of the
    // decoded copy. Returns whether it was added.
    bool addShiftedRoundTrip(int dy, int dx, u8* padded, int paddedStep, const StreamBuffer& jpeg);

    // Adds the copies summed to acc under the engine lock (nothing when there
    // is none); once, when the thread's offsets are done.
    void addTo(Accumulator& acc) const;

private:
    static_assert(mostOffsets * 255 <= 65535, "a 16-bit sample holds the sum of every offset");

    Source src_;
    Settings settings_;
    void (*raiseNoMemory_)();
    u16* sum_ = nullptr;
    int sumStep_ = 0;
    int count_ = 0;
};

} // namespace dejpeg
