#include "deJpeg.h"

#include "core/engine.h"
#include "core/errors.h"
#include "frame/core/frameCore.h"
#include "frame/spatial/directionalFilters.h"
#include "jpegCodec.h"
#include "prim/primPlane.h"

#include <omp.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// The image side of a round trip: a buffer of rows of rowBytes, or, when a
// callback is set, rows that the codec asks for or hands over one at a time.
struct ImageRows {
    unsigned char* data;
    int rowBytes;
    int width;
    int height;
    void (*readRow)(void*, int, unsigned char*) = nullptr;
    void (*takeRow)(void*, int, const unsigned char*) = nullptr;
    void* user = nullptr;
};

void setImageFields(JpegCodecProps& p, const ImageRows& image)
{
    p.imageData = image.data;
    p.imageWidth = image.width;
    p.imageHeight = image.height;
    p.imagePadBytes = image.rowBytes - 3 * image.width;
    p.imageChannels = 3;
    p.imageColor = jpegColorRgb;
    p.readRow = image.readRow;
    p.takeRow = image.takeRow;
    p.rowUser = image.user;
}

void setStreamFields(JpegCodecProps& p, unsigned char* jpegBuffer, size_t jpegCapacity)
{
    p.jpegFileName = nullptr;
    p.jpegData = jpegBuffer;
    p.jpegDataSize = jpegCapacity;
}

int jpegColorOf(int ycbcr) { return ycbcr ? jpegColorYCbCr : jpegColorRgb; }

bool encodeImage(const ImageRows& image, unsigned char* jpegBuffer, size_t jpegCapacity, int ycbcr, int subsampling,
                 int quality)
{
    JpegCodecProps p;
    if (jpegCodecInit(&p) != jpegCodecOk)
        return false;
    setImageFields(p, image);
    setStreamFields(p, jpegBuffer, jpegCapacity);
    p.jpegWidth = image.width;
    p.jpegHeight = image.height;
    p.jpegChannels = 3;
    p.jpegColor = jpegColorOf(ycbcr);
    p.jpegSubsampling = subsampling == 0 ? jpegSampling1x1 : subsampling == 1 ? jpegSampling2x1 : jpegSampling2x2;
    p.quality = quality;
    const int written = jpegCodecWrite(&p, jpegWriteImage);
    jpegCodecFree(&p);
    return written == jpegCodecOk;
}

// The decoder is handed the whole capacity and stops at the end-of-image
// marker; a header of another size is refused before anything is written.
bool decodeImage(const ImageRows& image, unsigned char* jpegBuffer, size_t jpegCapacity, int ycbcr)
{
    JpegCodecProps p;
    if (jpegCodecInit(&p) != jpegCodecOk)
        return false;
    setStreamFields(p, jpegBuffer, jpegCapacity);
    bool ok = jpegCodecRead(&p, jpegReadHeader) == jpegCodecOk && p.jpegWidth == image.width &&
              p.jpegHeight == image.height && p.jpegChannels == 3;
    if (ok) {
        setImageFields(p, image);
        p.jpegColor = jpegColorOf(ycbcr);
        ok = jpegCodecRead(&p, jpegReadImage) == jpegCodecOk;
    }
    jpegCodecFree(&p);
    return ok;
}

} // namespace

int jpegRoundTrip(unsigned char* image, int rowBytes, int width, int height, unsigned char* jpegBuffer,
                  size_t jpegCapacity, int ycbcr, int subsampling, int quality)
{
    if (!image || !jpegBuffer || jpegCapacity == 0 || width < 1 || height < 1 ||
        static_cast<long long>(rowBytes) < 3LL * width)
        return 0;
    const ImageRows rows{image, rowBytes, width, height};
    return encodeImage(rows, jpegBuffer, jpegCapacity, ycbcr, subsampling, quality) &&
                   decodeImage(rows, jpegBuffer, jpegCapacity, ycbcr)
               ? 1
               : 0;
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

size_t streamCapacity(int width, int height, size_t extra)
{
    const size_t step = (3 * static_cast<size_t>(width) + 31u) & ~size_t(31);
    // libjpeg-turbo's bound for the largest stream of an image (tjBufSize):
    // two bytes per sample of the MCU-aligned image at full chroma resolution,
    // plus room for the headers.
    const auto mcuAligned = [](int v) { return (static_cast<size_t>(v) + 15u) & ~size_t(15); };
    const size_t worst = 6 * mcuAligned(width) * mcuAligned(height) + 2048;
    return std::max(worst, step * static_cast<size_t>(height) + extra);
}

StreamBuffer::StreamBuffer(size_t bytes, qxerr::Code failureCode) : data_(static_cast<u8*>(primAllocVec(bytes))), size_(bytes)
{
    if (!data_)
        qxerr::fail(failureCode);
}

StreamBuffer::~StreamBuffer() { primFreeVec(data_); }

namespace {

// Row y of the padded copy that holds the source at (left, top): the source row
// nearest to it, with its edge pixels replicated outward.
struct ShiftedSource {
    Source src;
    int top;
    int left;

    static void readRow(void* self, int y, unsigned char* row)
    {
        const auto* s = static_cast<const ShiftedSource*>(self);
        const int r = std::clamp(y - s->top, 0, s->src.height - 1);
        const int width = s->src.width + 8;
        primCopyReplicateBorder8uC3(primRow(s->src.data, s->src.step, r), s->src.step, {s->src.width, 1}, row,
                                    3 * width, {width, 1}, 0, s->left);
    }
};

} // namespace

// The rows of one decode: row y of the padded copy holds source row y - top
// from column left on. Taking back, only the first `limit` rows count.
struct SharedSum::RowAdder {
    SharedSum* sum;
    int top;
    int left;
    bool takeBack;
    int limit;
    int rows = 0; // rows handed over so far
};

SharedSum::SharedSum(const Source& src, const Settings& settings, void (*raiseNoMemory)())
    : src_(src), settings_(settings), raiseNoMemory_(raiseNoMemory)
{
    const long long rowBytes = 3LL * static_cast<long long>(sizeof(u16)) * src.width;
    if (rowBytes <= std::numeric_limits<int>::max())
        sum_ = reinterpret_cast<u16*>(primAllocImage8u(static_cast<int>(rowBytes), src.height, &sumStep_));
    if (!sum_)
        raiseNoMemory_();
    primSet8u(0, reinterpret_cast<u8*>(sum_), sumStep_, {static_cast<int>(rowBytes), src.height});
    bandRows_ = (src.height + bandCount - 1) / bandCount;
}

SharedSum::~SharedSum() { primFreeImage(sum_); }

bool SharedSum::addShiftedRoundTrip(int dy, int dx, const StreamBuffer& jpeg)
{
    return encodeShifted(dy, dx, jpeg) && addDecoded(dy, dx, jpeg);
}

bool SharedSum::encodeShifted(int dy, int dx, const StreamBuffer& jpeg) const
{
    ShiftedSource shifted{src_, dy + 4, dx + 4};
    const int width = src_.width + 8;
    ImageRows rows{nullptr, 3 * width, width, src_.height + 8};
    rows.readRow = ShiftedSource::readRow;
    rows.user = &shifted;
    return encodeImage(rows, jpeg.data(), jpeg.size(), settings_.ycbcr, settings_.subsampling, settings_.quality);
}

bool SharedSum::addDecoded(int dy, int dx, const StreamBuffer& jpeg)
{
    RowAdder adder{this, dy + 4, dx + 4, false, 0};
    if (decodeInto(adder, jpeg)) {
        count_.fetch_add(1);
        return true;
    }
    if (adder.rows > 0) {
        // The decoder is deterministic: the same stream gives the same rows up
        // to the same failure. Short of them, the sum can no longer be trusted.
        RowAdder back{this, dy + 4, dx + 4, true, adder.rows};
        decodeInto(back, jpeg);
        if (back.rows < adder.rows)
            raiseNoMemory_();
    }
    return false;
}

bool SharedSum::decodeInto(RowAdder& adder, const StreamBuffer& jpeg)
{
    const int width = src_.width + 8;
    ImageRows rows{nullptr, 3 * width, width, src_.height + 8};
    rows.takeRow = takeRow;
    rows.user = &adder;
    return decodeImage(rows, jpeg.data(), jpeg.size(), settings_.ycbcr);
}

void SharedSum::takeRow(void* self, int y, const unsigned char* row)
{
    auto* a = static_cast<RowAdder*>(self);
    a->rows = y + 1;
    const int r = y - a->top;
    if (r < 0 || r >= a->sum->src_.height || (a->takeBack && y >= a->limit))
        return;
    a->sum->addRow(r, row + 3 * a->left, a->takeBack);
}

void SharedSum::addRow(int r, const u8* pixels, bool takeBack)
{
    const PrimSize size{src_.width, 1};
    u16* dst = primRow(sum_, sumStep_, r);
    std::lock_guard<std::mutex> band(bands_[r / bandRows_]);
    if (takeBack)
        primSubImageInPlace8u16uC3(pixels, 3 * size.width, dst, sumStep_, size);
    else
        primAddImageInPlace8u16uC3(pixels, 3 * size.width, dst, sumStep_, size);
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
    }

    PrimSize size() const { return {px_.width, px_.height}; }
    dejpeg::Source source() const { return {work_.data, work_.step, px_.width, px_.height}; }
    PlaneBuffer<float>& sum() { return sum_; }
    int count() const { return count_; }

    // Takes the decoded copies summed, once they are all in.
    void take(const dejpeg::SharedSum& copies)
    {
        primAddImageInPlace16u32fC3(copies.sum(), copies.sumStep(), sum_.data, sum_.step, size());
        count_ = copies.count();
    }

    // The average in 8-bit levels, times 128 for 16-bit pixels.
    void scale()
    {
        const float f = (px_.is16Bit ? 128.0f : 1.0f) / static_cast<float>(count_);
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
    int count_ = 0;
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
    dejpeg::SharedSum copies(avg.source(), settingsFromFlags(flags, quality), raiseNoMemory);

    // Offsets are handed out one at a time, each with a JPEG buffer of its
    // own; a thread beyond the offsets would only wait at the join.
    const int team = qx::teamOf(n);
    qx::ErrorCarrier errors;
#pragma omp parallel for num_threads(team) schedule(dynamic, 1) default(none) shared(offsets, copies, errors) firstprivate(n, width, height)
    for (int i = 0; i < n; ++i)
        errors.run([&] {
            const dejpeg::StreamBuffer jpeg(dejpeg::streamCapacity(width + 8, height + 8, 128),
                                            qxerr::FrameJpegBuffer);
            copies.addShiftedRoundTrip(offsets[i].first, offsets[i].second, jpeg);
        });
    errors.rethrow();
    avg.take(copies);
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
        dejpeg::SharedSum copies(avg.source(), settingsFromFlags(flags, quality), raiseNoMemory);
        const dejpeg::StreamBuffer jpeg(dejpeg::streamCapacity(width + 8, height + 8, 0),
                                        qxerr::FrameJpegBuffer);
        const std::vector<int> positions = dejpeg::shiftPositions(shiftStep);
        for (const int dy : positions)
            for (const int dx : positions)
                copies.addShiftedRoundTrip(dy, dx, jpeg);
        avg.take(copies);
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
