#include "fieldDrivers.h"

#include "deinterlaceInternal.h"
#include "deinterlaceField9.h"
#include "nineFieldDeinterlace.h"

#include "frame/core/frameInternal.h"
#include "frame/core/planeOps.h"
#include "prim/primArith8u.h"
#include "prim/primColour.h"

#include <algorithm>
#include <array>

namespace qxframe {

using namespace detail;

namespace {

// The frame rows of the field at rowOffset that fit both the frame and a
// field of fieldHeight rows.
int fieldRowsInFrame(int height, int rowOffset, int fieldHeight)
{
    if (rowOffset >= height)
        return 0;
    return std::min(fieldHeight, (height - rowOffset + 1) / 2);
}

// The rounded mean of each row and the row below it, the last row copied: the
// kernels leave a band of three pixels of the rebuilt field as they find it,
// and the whole field is woven.
void lineAverage(const Yuv3Plane<u8>& field, Yuv3Plane<u8>& missing)
{
    const int w = field.size.width, h = field.size.height;
    if (w <= 0 || h <= 0)
        return;
    for (int k = 0; k < 3; ++k) {
        primAddImages8u(field.plane[k], field.step, field.row(k, 1), field.step, missing.plane[k], missing.step,
                        primSize(w, h - 1), 1);
        primCopy8u(field.row(k, h - 1), field.step, missing.row(k, h - 1), missing.step, primSize(w, 1));
    }
}

// The nine kernel inputs split out of the frames, the kernel run on them
// (fields 9 and 10 its outputs), and the two outputs woven into frames[2].
// Field 11 is the planar R, G, B work field of every split and weave.
template <class Kernel>
int deinterlaceFields(u8* const* frames, int width, int height, int refEvenRows, int evenFirst, int toRgb,
                      Kernel kernel)
{
    std::array<Yuv3Plane<u8>, 12> f;
    for (Yuv3Plane<u8>& field : f)
        allocYuv3(field, width, height / 2);
    const int b = refEvenRows ? 0 : 1;
    const FieldSource* sources = kernelFieldSources(refEvenRows, evenFirst);
    for (const int k : {0, 5, 6, 7, 8, 1, 2, 3, 4})
        getFieldRgbC3ToYuv3_8u(frames[sources[k].frame], width, height, b + (sources[k].opposite ? 1 : 0), f[k],
                               f[11]);
    lineAverage(f[0], f[10]);
    kernel(f);
    putFieldPairYuv3ToRgbC3_8u(f[9], f[10], frames[2], width, height, b, toRgb, f[11]);
    return 1;
}

} // namespace

int getFieldRgbC3ToYuv3_8u(const u8* src, int width, int height, int rowOffset, Yuv3Plane<u8>& field,
                           Yuv3Plane<u8>& work)
{
    const int fw = field.size.width, fh = field.size.height;
    if (fw > 0 && fh > 0 && height > 0) {
        const int rowBytes = 3 * width;
        int rows = fieldRowsInFrame(height, rowOffset, fh);
        int first = rowOffset;
        if (rows == 0) {
            // No row of this field lies in the frame: its nearest row stands in.
            rows = 1;
            first = height - 1;
        }
        const u8* block = src + static_cast<ptrdiff_t>(first) * rowBytes;
        for (int k = 0; k < 3; ++k)
            primExtractChannel8uC3(block + k, 2 * rowBytes, work.plane[k], work.step, primSize(fw, rows));
        // Field rows below the frame repeat the field's last row.
        replicateBorderYuv3_8u(work, 0, fh - rows, 0, 0);
    }
    return primRgbToYCbCr8uP3(work.plane, work.step, field.plane, field.step, primSize(field.size));
}

void putFieldPairYuv3ToRgbC3_8u(const Yuv3Plane<u8>& fieldA, const Yuv3Plane<u8>& fieldB, u8* dst, int width,
                                int height, int rowOffset, int toRgb, Yuv3Plane<u8>& work)
{
    const int rowBytes = 3 * width;
    const Size size = fieldA.size;
    const Yuv3Plane<u8>* const fields[2] = {&fieldA, &fieldB};
    for (int i = 0; i < 2; ++i) {
        const int offset = rowOffset + i;
        if (toRgb)
            primYCbCrToRgb8uP3(fields[i]->plane, fields[i]->step, work.plane, work.step, primSize(size));
        else
            copyYuv3_8u(*fields[i], work);
        const int rows = fieldRowsInFrame(height, offset, size.height);
        u8* first = dst + static_cast<ptrdiff_t>(offset) * rowBytes;
        for (int k = 0; k < 3; ++k)
            primInsertChannel8uC3(work.plane[k], work.step, first + k, 2 * rowBytes, primSize(size.width, rows));
    }
}

int deinterlaceFieldsC3_8u(u8* const* frames, int width, int height, int refEvenRows, int evenFirst, int radius,
                           float strength, float paramA, float paramB, float paramC, const float* params,
                           int keepYCbCr)
{
    return deinterlaceFields(frames, width, height, refEvenRows, evenFirst, keepYCbCr == 0, [&](auto& f) {
        deinterlaceField9Yuv3_8u(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], strength,
                                 paramA, paramB, radius, paramC, params, keepYCbCr);
    });
}

int deinterlaceFieldsDI9C3_8u(u8* const* frames, int width, int height, int refEvenRows, int evenFirst, int mode,
                              float a, float b, int refCount)
{
    return deinterlaceFields(frames, width, height, refEvenRows, evenFirst, mode == 0, [&](auto& f) {
        sr_DI9YFieldYCbCr(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], mode == 1 ? 1 : 0, b, a,
                          1.0f, 0.05f, refCount);
    });
}

} // namespace qxframe
