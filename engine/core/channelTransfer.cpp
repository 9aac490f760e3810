/*
 * Copies samples between an interleaved three-channel host image and signed 16-bit planes, one
 * channel at a time or all three at once. 16-bit host samples keep their value up to 32767. 8-bit
 * samples are scaled by 127 in the one-channel pair and by 128 in the three-plane pair, so a plane
 * must go back through the pair that filled it: 255 stored as 32385 would return as 253 through
 * the shift by 7. The one-channel pair aligns image and region at the top left, while the
 * three-plane pair centres the image.
 */
#include "core/channelTransfer.h"

#include "core/hostImage.h"

#include <algorithm>

namespace {
// Keeps the index 3 * x + c inside the pixel: channel -1 reads as 0 and channel 5 as 2.
inline int clampChannel(int c) { return c < 0 ? 0 : (c > 2 ? 2 : c); }
inline u8* hostRow(void* data, int rowBytes, int y) { return primRow(static_cast<u8*>(data), rowBytes, y); }
} // namespace

int qxPSGet1Ch(int is16, void* data, int rowBytes, int width, int height, GIMG<short>& plane, int channel)
{
    const int c = clampChannel(channel);
    const int w = std::min(width, plane.roiWidth), h = std::min(height, plane.roiHeight);
    if (is16) {
#pragma omp parallel for schedule(static)
        for (int y = 0; y < h; ++y) {
            const HostU16* s = hostRow16(static_cast<const u8*>(data), rowBytes, y);
            short* d = plane.roiRow(y);
            for (int x = 0; x < w; ++x) {
                const u16 v = s[3 * x + c];
                // Values above 32767 would turn negative in a signed sample, so they saturate.
                d[x] = static_cast<short>(v > 32767 ? 32767 : v);
            }
        }
    } else {
#pragma omp parallel for schedule(static)
        for (int y = 0; y < h; ++y) {
            const u8* s = hostRow(data, rowBytes, y);
            short* d = plane.roiRow(y);
            // The largest result is 255 * 127 = 32385, which fits a signed 16-bit sample.
            for (int x = 0; x < w; ++x)
                d[x] = static_cast<short>(s[3 * x + c] * 127);
        }
    }
    return 1;
}

int qxPSSet1Ch(int is16, void* data, int rowBytes, int width, int height, GIMG<short>& plane, int channel)
{
    const int c = clampChannel(channel);
    const int w = std::min(width, plane.roiWidth), h = std::min(height, plane.roiHeight);
    if (is16) {
#pragma omp parallel for schedule(static)
        for (int y = 0; y < h; ++y) {
            HostU16* d = hostRow16(static_cast<u8*>(data), rowBytes, y);
            const short* s = plane.roiRow(y);
            // A negative sample becomes 0 first, since -1 would otherwise be stored as 65535.
            for (int x = 0; x < w; ++x)
                d[3 * x + c] = static_cast<u16>(s[x] > 0 ? s[x] : 0);
        }
    } else {
#pragma omp parallel for schedule(static)
        for (int y = 0; y < h; ++y) {
            u8* d = hostRow(data, rowBytes, y);
            const short* s = plane.roiRow(y);
            // The integer division undoes the factor of qxPSGet1Ch exactly: 32385 / 127 = 255.
            for (int x = 0; x < w; ++x)
                d[3 * x + c] = static_cast<u8>((s[x] > 0 ? s[x] : 0) / 127);
        }
    }
    return 1;
}

int qxRGBPSToP3(int is16, void* data, int rowBytes, int width, int height, GIMG<short>* planes[3])
{
    const int w = std::min(width, planes[0]->roiWidth), h = std::min(height, planes[0]->roiHeight);
    // planes[0] sets the offset for all three planes. A 100-pixel row in a 110-pixel region starts
    // at 5; an image wider than the region gets offset 0 and loses its right side.
    const int offX = (planes[0]->roiWidth - w) / 2, offY = (planes[0]->roiHeight - h) / 2;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        for (int k = 0; k < 3; ++k) {
            short* d = planes[k]->roiRow(offY + y) + offX;
            if (is16) {
                const HostU16* s = hostRow16(static_cast<const u8*>(data), rowBytes, y);
                for (int x = 0; x < w; ++x) {
                    const u16 v = s[3 * x + k];
                    d[x] = static_cast<short>(v > 32767 ? 32767 : v);
                }
            } else {
                const u8* s = hostRow(data, rowBytes, y);
                for (int x = 0; x < w; ++x)
                    d[x] = static_cast<short>(s[3 * x + k] << 7);
            }
        }
    }
    return 1;
}

int qxRGBP3ToPS(GIMG<short>* planes[3], int is16, void* data, int rowBytes, int width, int height)
{
    const int w = std::min(width, planes[0]->roiWidth), h = std::min(height, planes[0]->roiHeight);
    // The same formula as in qxRGBPSToP3, so the image is found again only if its size and the
    // region are unchanged.
    const int offX = (planes[0]->roiWidth - w) / 2, offY = (planes[0]->roiHeight - h) / 2;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        for (int k = 0; k < 3; ++k) {
            const short* s = planes[k]->roiRow(offY + y) + offX;
            if (is16) {
                HostU16* d = hostRow16(static_cast<u8*>(data), rowBytes, y);
                for (int x = 0; x < w; ++x)
                    d[3 * x + k] = static_cast<u16>(s[x] > 0 ? s[x] : 0);
            } else {
                u8* d = hostRow(data, rowBytes, y);
                // Even 32767 >> 7 is 255, so the result fits a byte once negatives are set to 0.
                for (int x = 0; x < w; ++x)
                    d[3 * x + k] = static_cast<u8>((s[x] > 0 ? s[x] : 0) >> 7);
            }
        }
    }
    return 1;
}
