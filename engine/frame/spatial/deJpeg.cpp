#include "deJpeg.h"

#include "core/engine.h"
#include "core/errors.h"
#include "frame/core/frameCore.h"
#include "frame/spatial/directionalFilters.h"
#include "jpegCodec.h"
#include "prim/primPlane.h"

#include <omp.h>

#include <algorithm>
#include <cassert>
#include <limits>
#include <utility>

namespace {

void setImageFields(JpegCodecProps& p, unsigned char* image, int rowBytes, int width, int height)
{
    p.imageData = image;
    p.imageWidth = width;
    p.imageHeight = height;
    p.imagePadBytes = rowBytes - 3 * width;
    p.imageChannels = 3;
    p.imageColor = jpegColorRgb;
}

void setStreamFields(JpegCodecProps& p, unsigned char* jpegBuffer, size_t jpegCapacity)
{
    p.jpegFileName = nullptr;
    p.jpegData = jpegBuffer;
    p.jpegDataSize = jpegCapacity;
}

} // namespace

int jpegRoundTrip(unsigned char* image, int rowBytes, int width, int height, unsigned char* jpegBuffer,
                  size_t jpegCapacity, int ycbcr, int subsampling, int quality)
{
    if (!image || !jpegBuffer || jpegCapacity == 0 || width < 1 || height < 1 ||
        static_cast<long long>(rowBytes) < 3LL * width)
        return 0;
    const int jpegColor = ycbcr ? jpegColorYCbCr : jpegColorRgb;

    JpegCodecProps p;
    if (jpegCodecInit(&p) != jpegCodecOk)
        return 0;
    setImageFields(p, image, rowBytes, width, height);
    setStreamFields(p, jpegBuffer, jpegCapacity);
    p.jpegWidth = width;
    p.jpegHeight = height;
    p.jpegChannels = 3;
    p.jpegColor = jpegColor;
    p.jpegSubsampling = subsampling == 0 ? jpegSampling1x1 : subsampling == 1 ? jpegSampling2x1 : jpegSampling2x2;
    p.quality = quality;
    const int written = jpegCodecWrite(&p, jpegWriteImage);
    jpegCodecFree(&p);
    if (written != jpegCodecOk)
        return 0;

    // The decoder is handed the whole capacity and stops at the end-of-image
    // marker; a header of another size is refused before anything is written.
    if (jpegCodecInit(&p) != jpegCodecOk)
        return 0;
    setStreamFields(p, jpegBuffer, jpegCapacity);
    bool ok = jpegCodecRead(&p, jpegReadHeader) == jpegCodecOk && p.jpegWidth == width &&
              p.jpegHeight == height && p.jpegChannels == 3;
    if (ok) {
        setImageFields(p, image, rowBytes, width, height);
        p.jpegColor = jpegColor;
        ok = jpegCodecRead(&p, jpegReadImage) == jpegCodecOk;
    }
    jpegCodecFree(&p);
    return ok ? 1 : 0;
}

namespace dejpeg {

std::vector<int> shiftPositions(int step)
{
    std::vector<int> positions;
    if (step < 1)
        return positions;
    const int n = (step + 7) / step;
    for (int k = 0; k < n; ++k)
        positions.push_back(-4 + k * step);
    return positions;
}

bool paddable(int width, int height)
{
    constexpr int most = std::numeric_limits<int>::max() - 8;
    return width >= 1 && height >= 1 && width <= most && height <= most;
}

size_t streamCapacity(int width, int height, int step, size_t extra)
{
    // libjpeg-turbo's bound for the largest stream of an image (tjBufSize):
    // two bytes per sample of the MCU-aligned image at full chroma resolution,
    // plus room for the headers.
    const auto mcuAligned = [](int v) { return (static_cast<size_t>(v) + 15u) & ~size_t(15); };
    const size_t worst = 6 * mcuAligned(width) * mcuAligned(height) + 2048;
    return std::max(worst, static_cast<size_t>(step) * static_cast<size_t>(height) + extra);
}

StreamBuffer::StreamBuffer(size_t bytes, qxerr::Code failureCode) : data_(static_cast<u8*>(primAllocVec(bytes))), size_(bytes)
{
    if (!data_)
        qxerr::fail(failureCode);
}

StreamBuffer::~StreamBuffer() { primFreeVec(data_); }

PartialSum::PartialSum(const Source& src, const Settings& settings, void (*raiseNoMemory)())
    : src_(src), settings_(settings), raiseNoMemory_(raiseNoMemory)
{
}

PartialSum::~PartialSum() { primFreeImage(sum_); }

bool PartialSum::addShiftedRoundTrip(int dy, int dx, u8* padded, int paddedStep, const StreamBuffer& jpeg)
{
    const PrimSize size{src_.width, src_.height};
    if (!sum_) {
        const long long rowBytes = 3LL * static_cast<long long>(sizeof(u16)) * size.width;
        if (rowBytes <= std::numeric_limits<int>::max())
            sum_ = reinterpret_cast<u16*>(primAllocImage8u(static_cast<int>(rowBytes), size.height, &sumStep_));
        if (!sum_)
            raiseNoMemory_();
        primSet8u(0, reinterpret_cast<u8*>(sum_), sumStep_, {static_cast<int>(rowBytes), size.height});
    }
    assert(count_ < mostOffsets);
    const PrimSize paddedSize{size.width + 8, size.height + 8};
    primCopyReplicateBorder8uC3(src_.data, src_.step, size, padded, paddedStep, paddedSize, dy + 4, dx + 4);
    if (!jpegRoundTrip(padded, paddedStep, paddedSize.width, paddedSize.height, jpeg.data(), jpeg.size(),
                       settings_.ycbcr, settings_.subsampling, settings_.quality))
        return false;
    primAddImageInPlace8u16uC3(primRow(padded, paddedStep, dy + 4) + 3 * (dx + 4), paddedStep, sum_, sumStep_, size);
    ++count_;
    return true;
}

void PartialSum::addTo(Accumulator& acc) const
{
    if (count_ == 0)
        return;
    QX_ENGINE_LOCKED;
    primAddImageInPlace16u32fC3(sum_, sumStep_, acc.sum, acc.sumStep, {src_.width, src_.height});
    acc.count += count_;
}

} // namespace dejpeg

namespace {

using qxframe::PlaneBuffer;

// The caller's interleaved pixels as qz_deJpeg and qz_deJpegSmooth take them.
struct HostPixels {
    int is16Bit;
    void* data;
    int pixelStride;
    int rowStride;
    int width;
    int height;

    bool acceptable() const
    {
        return data && dejpeg::paddable(width, height) && pixelStride >= 3 &&
               static_cast<long long>(rowStride) >= static_cast<long long>(pixelStride) * width;
    }
    template <class T>
    T* pixel(int x, int y) const
    {
        return static_cast<T*>(data) + static_cast<size_t>(y) * static_cast<size_t>(rowStride) +
               static_cast<size_t>(x) * static_cast<size_t>(pixelStride);
    }
};

void raiseNoMemory() { throw qxframe::MemoryException(); }

dejpeg::Settings settingsFromFlags(int flags, unsigned char quality)
{
    return {(flags & 0xF0) == 0 ? 1 : 0, flags & 0x0F, quality};
}

// Bytes unchanged; host 16-bit elements (0 to 32768) to 0 .. 255, so 32768
// gives 255 and everything below 128 gives 0.
template <class T>
void readWork(const HostPixels& px, PlaneBuffer<u8>& work)
{
    for (int y = 0; y < px.height; ++y) {
        u8* d = work.row(y);
        for (int x = 0; x < px.width; ++x) {
            const T* s = px.pixel<T>(x, y);
            for (int c = 0; c < 3; ++c)
                d[3 * x + c] = sizeof(T) == 1 ? static_cast<u8>(s[c]) : static_cast<u8>(std::min(s[c] >> 7, 255));
        }
    }
}

// Truncated toward zero after clamping to 0 .. max.
template <class T>
void writeBack(const PlaneBuffer<float>& sum, const HostPixels& px, float max)
{
    for (int y = 0; y < px.height; ++y) {
        const float* s = sum.row(y);
        for (int x = 0; x < px.width; ++x) {
            T* d = px.pixel<T>(x, y);
            for (int c = 0; c < 3; ++c) {
                const float v = s[3 * x + c];
                d[c] = v < 0.0f ? T(0) : v > max ? static_cast<T>(max) : static_cast<T>(v);
            }
        }
    }
}

// The work image and the shared sum of one call, allocated in that order
// (MemoryException when one cannot be had).
class FrameAverage {
public:
    explicit FrameAverage(const HostPixels& px) : px_(px)
    {
        qxframe::allocPlanePixels(work_, px.width, px.height, 3);
        if (px.is16Bit)
            readWork<u16>(px, work_);
        else
            readWork<u8>(px, work_);
        qxframe::allocPlanePixels(sum_, px.width, px.height, 3);
        const float zero[3] = {0.0f, 0.0f, 0.0f};
        primSet32fC3(zero, sum_.data, sum_.step, size());
        acc_ = {sum_.data, sum_.step, 0};
    }

    PrimSize size() const { return {px_.width, px_.height}; }
    dejpeg::Source source() const { return {work_.data, work_.step, px_.width, px_.height}; }
    dejpeg::Accumulator& accumulator() { return acc_; }
    PlaneBuffer<float>& sum() { return sum_; }
    int count() const { return acc_.count; }

    // The average in 8-bit levels, times 128 for 16-bit pixels.
    void scale()
    {
        const float f = (px_.is16Bit ? 128.0f : 1.0f) / static_cast<float>(acc_.count);
        const float factor[3] = {f, f, f};
        primMulConstInPlace32fC3(factor, sum_.data, sum_.step, size());
    }

    void writeToHost() const
    {
        if (px_.is16Bit)
            writeBack<u16>(sum_, px_, 32767.0f);
        else
            writeBack<u8>(sum_, px_, 255.0f);
    }

private:
    HostPixels px_;
    PlaneBuffer<u8> work_;
    PlaneBuffer<float> sum_;
    dejpeg::Accumulator acc_{};
};

// Three directional smoothing passes per channel of the averaged image, at
// detail scales 4, 2 and 1, through signed 16-bit planes.
void smoothChannels(PlaneBuffer<float>& sum, int width, int height, float m, const float strength[3],
                    const float maxWeight[3])
{
    const PrimSize size{width, height};
    PlaneBuffer<s16> image, plane;
    qxframe::allocPlanePixels(image, width, height, 3);
    qxframe::allocPlane(plane, width, height);
    primConvert32f16sC3(sum.data, sum.step, image.data, image.step, size);
    const float sigmas[3] = {4.0f, 2.0f, 1.0f};
    for (int c = 0; c < 3; ++c) {
        primExtractChannel16C3(image.data + c, image.step, plane.data, plane.step, size);
        for (int pass = 0; pass < 3; ++pass) {
            const float sigma[2] = {sigmas[pass], sigmas[pass]};
            qxframe::tdwlsmooth_16s_C1IR(plane, sigma, 0, 4, strength[pass] * m, 3.0f, maxWeight[pass], 0.1f);
        }
        primInsertChannel16C3(plane.data, plane.step, image.data + c, image.step, size);
    }
    primConvert16s32fC3(image.data, image.step, sum.data, sum.step, size);
}

} // namespace

int qz_deJpeg(int is16Bit, void* pixels, int pixelStride, int rowStride, int width, int height,
              unsigned char quality, int flags, int shiftStep)
{
    const HostPixels px{is16Bit, pixels, pixelStride, rowStride, width, height};
    if (!px.acceptable() || shiftStep < 1)
        return 0;
    FrameAverage avg(px);
    const std::vector<int> positions = dejpeg::shiftPositions(shiftStep);
    std::vector<std::pair<int, int>> offsets;
    for (const int dy : positions)
        for (const int dx : positions)
            offsets.emplace_back(dy, dx);
    const int n = static_cast<int>(offsets.size());
    const dejpeg::Source src = avg.source();
    const dejpeg::Settings settings = settingsFromFlags(flags, quality);
    dejpeg::Accumulator& acc = avg.accumulator();

    // Offsets are handed out one at a time; each takes its own padded copy and
    // JPEG buffer. A thread sums its decoded copies on its own and takes the
    // lock once, after its last offset; a thread beyond the offsets would only
    // wait at the join.
    const int team = qx::teamOf(n);
    qx::ErrorCarrier errors;
#pragma omp parallel num_threads(team) default(none) shared(offsets, src, settings, acc, errors) firstprivate(n, width, height)
    {
        dejpeg::PartialSum partial(src, settings, raiseNoMemory);
#pragma omp for schedule(dynamic, 1) nowait
        for (int i = 0; i < n; ++i)
            errors.run([&] {
                PlaneBuffer<u8> padded;
                qxframe::allocPlanePixels(padded, width + 8, height + 8, 3);
                const dejpeg::StreamBuffer jpeg(dejpeg::streamCapacity(width + 8, height + 8, padded.step, 128),
                                                qxerr::FrameJpegBuffer);
                partial.addShiftedRoundTrip(offsets[i].first, offsets[i].second, padded.data, padded.step, jpeg);
            });
        errors.run([&] { partial.addTo(acc); });
    }
    errors.rethrow();
    if (avg.count() == 0)
        return 0;
    avg.scale();
    avg.writeToHost();
    return avg.count();
}

int qz_deJpegSmooth(int is16Bit, void* pixels, int pixelStride, int rowStride, int width, int height,
                    unsigned char quality, int flags, int shiftStep, const float strength[3],
                    const float maxWeight[3])
{
    const HostPixels px{is16Bit, pixels, pixelStride, rowStride, width, height};
    if (!px.acceptable() || shiftStep < 1 || !strength || !maxWeight)
        return 0;
    FrameAverage avg(px);
    {
        PlaneBuffer<u8> padded;
        qxframe::allocPlanePixels(padded, width + 8, height + 8, 3);
        const dejpeg::StreamBuffer jpeg(dejpeg::streamCapacity(width + 8, height + 8, padded.step, 0),
                                        qxerr::FrameJpegBuffer);
        dejpeg::PartialSum partial(avg.source(), settingsFromFlags(flags, quality), raiseNoMemory);
        const std::vector<int> positions = dejpeg::shiftPositions(shiftStep);
        for (const int dy : positions)
            for (const int dx : positions)
                partial.addShiftedRoundTrip(dy, dx, padded.data, padded.step, jpeg);
        partial.addTo(avg.accumulator());
    }
    if (avg.count() == 0)
        return 0;
    avg.scale();
    bool smooth = false;
    for (int k = 0; k < 3; ++k)
        smooth = smooth || maxWeight[k] > 1.0f || static_cast<double>(strength[k]) > 0.05;
    if (smooth)
        smoothChannels(avg.sum(), width, height, is16Bit ? 128.0f : 1.0f, strength, maxWeight);
    avg.writeToHost();
    return avg.count();
}
