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

#include <atomic>
#include <cstddef>
#include <mutex>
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

// Capacity of the JPEG buffer for a padded copy of width x height pixels: never
// below S * height + extra, S being its rows of 3 * width bytes padded to 32,
// and large enough for the worst stream the encoder can write.
size_t streamCapacity(int width, int height, size_t extra);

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

// The most offsets one call averages: 8 positions per axis at a shift step of 1.
constexpr int mostOffsets = 64;

// The decoded copies of every offset added up, as whole byte values in 16 bits
// a sample, and their number, shared by the threads of a call. A thread
// encodes its shifted copy row by row from the source and adds each row as the
// decoder hands it over, under the lock of the row's band, so that no thread
// holds an image of its own. Integer adds give the same sum in any order, so
// the average is the same bit for bit whatever the number of threads.
class SharedSum {
public:
    // raiseNoMemory throws what the caller reports for an image it cannot
    // allocate; the sum is allocated here, set to 0.
    SharedSum(const Source& src, const Settings& settings, void (*raiseNoMemory)());
    ~SharedSum();
    SharedSum(const SharedSum&) = delete;
    SharedSum& operator=(const SharedSum&) = delete;

    // One offset: encodeShifted and, when it succeeds, addDecoded. Several
    // threads may call it at once, each with a JPEG buffer of its own.
    bool addShiftedRoundTrip(int dy, int dx, const StreamBuffer& jpeg);

    // Encodes into jpeg the padded copy ((width + 8) x (height + 8)) that holds
    // the source at (dx + 4, dy + 4) with its borders replicated; the copy is
    // made a row at a time as the encoder asks for it. Whether it was encoded.
    bool encodeShifted(int dy, int dx, const StreamBuffer& jpeg) const;

    // Decodes the padded copy from jpeg and adds the source's own pixels of it
    // to the sum, counting one copy. A decode that fails part way takes back
    // the rows it added, by decoding them again, so a failed copy leaves the
    // sum as it was and is not counted. Whether it was added.
    bool addDecoded(int dy, int dx, const StreamBuffer& jpeg);

    int count() const { return count_.load(); }
    const u16* sum() const { return sum_; }
    int sumStep() const { return sumStep_; }

private:
    static_assert(mostOffsets * 255 <= 65535, "a 16-bit sample holds the sum of every offset");
    // Enough that threads decoding the same rows of their copies seldom meet.
    static constexpr int bandCount = 64;
    struct RowAdder;
    static void takeRow(void* adder, int y, const unsigned char* row);
    bool decodeInto(RowAdder& adder, const StreamBuffer& jpeg);
    void addRow(int r, const u8* pixels, bool takeBack);

    Source src_;
    Settings settings_;
    void (*raiseNoMemory_)();
    u16* sum_ = nullptr;
    int sumStep_ = 0;
    int bandRows_ = 1;
    std::atomic<int> count_{0};
    std::mutex bands_[bandCount];
};

} // namespace dejpeg
