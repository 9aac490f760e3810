#include "deJpeg.h"

#include "core/engine.h"
#include "jpegCodec.h"
#include "prim/primPlane.h"

#include <algorithm>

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

size_t streamCapacity(int width, int height, int step, size_t extra)
{
    // libjpeg-turbo's bound for the largest stream of an image (tjBufSize):
    // two bytes per sample of the MCU-aligned image at full chroma resolution,
    // plus room for the headers.
    const auto mcuAligned = [](int v) { return (static_cast<size_t>(v) + 15u) & ~size_t(15); };
    const size_t worst = 6 * mcuAligned(width) * mcuAligned(height) + 2048;
    return std::max(worst, static_cast<size_t>(step) * static_cast<size_t>(height) + extra);
}

StreamBuffer::StreamBuffer(size_t bytes, int failureCode) : data_(static_cast<u8*>(primAllocVec(bytes))), size_(bytes)
{
    if (!data_)
        throw failureCode;
}

StreamBuffer::~StreamBuffer() { primFreeVec(data_); }

bool addShiftedRoundTrip(const Source& src, int dy, int dx, u8* padded, int paddedStep, const StreamBuffer& jpeg,
                         const Settings& settings, Accumulator& acc)
{
    const PrimSize size{src.width, src.height};
    const PrimSize paddedSize{src.width + 8, src.height + 8};
    primCopyReplicateBorder8uC3(src.data, src.step, size, padded, paddedStep, paddedSize, dy + 4, dx + 4);
    if (!jpegRoundTrip(padded, paddedStep, paddedSize.width, paddedSize.height, jpeg.data(), jpeg.size(),
                       settings.ycbcr, settings.subsampling, settings.quality))
        return false;
    const u8* own = primRow(padded, paddedStep, dy + 4) + 3 * (dx + 4);
    QX_ENGINE_LOCKED;
    primConvert8u32fC3(own, paddedStep, acc.decoded, acc.decodedStep, size);
    primAddImageInPlace32fC3(acc.decoded, acc.decodedStep, acc.sum, acc.sumStep, size);
    ++acc.count;
    return true;
}

} // namespace dejpeg
