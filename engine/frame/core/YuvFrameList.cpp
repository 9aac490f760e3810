/*
 * Fills slots of 8-bit Y, U and V planes from packed RGB, picks single fields out of interlaced
 * frames and renders float YUV planes as packed RGB. A slot's three planes are created together by
 * the first accepted setRgbFrame and overwritten by later ones. getField reads the plane it is
 * given, not the slots, and takes just the geometry and field order from the list. renderRgb
 * stands apart from the list: it applies gain and offset in float, rounds to bytes, converts, and
 * resizes when pixels are not square.
 */
#include "YuvFrameList.h"

#include "frameInternal.h"
#include "prim/primColour.h"
#include "prim/primPlane.h"
#include "prim/primResize.h"

#include <climits>
#include <cmath>
#include <utility>

namespace qxframe {

using namespace detail;

namespace {

std::unique_ptr<PlaneBuffer<u8>> newPlane(int w, int h)
{
    auto p = std::make_unique<PlaneBuffer<u8>>();
    allocPlane(*p, w, h);
    return p;
}

// An output extent from a single-precision product, truncated; one no plane
// could have is the failed allocation it would be.
int stretched(float v)
{
    // Written as a negated less-than so that NaN is refused too; INT_MAX becomes 2147483648 as a
    // float, so a positive value that passes fits an int.
    if (!(v < static_cast<float>(INT_MAX)))
        throw MemoryException();
    return static_cast<int>(v);
}

} // namespace

// A negative count gives empty vectors, and setRgbFrame then refuses every slot. With an odd
// height the last row belongs to neither field: height 5 gives halfHeight 2, so the fields are
// rows 0 and 2 and rows 1 and 3.
YuvFrameList::YuvFrameList(int width_, int height_, int count_, int fieldOrder_)
    : fieldOrder(fieldOrder_), count(count_), width(width_), height(height_), halfWidth(width_ / 2),
      halfHeight(height_ / 2), y(count_ > 0 ? count_ : 0), u(y.size()), v(y.size())
{
}

int YuvFrameList::setRgbFrame(int slot, const PlaneBuffer<u8>& rgb)
{
    if (slot < 0 || slot >= count || !(rgb.size == Size(width, height)) || !rgb.data ||
        rgb.step < static_cast<int64_t>(width) * 3)
        return 0;
    if (!y[slot]) {
        // All three or none: a failure part way leaves the slot as it was.
        auto ny = newPlane(width, height), nu = newPlane(width, height), nv = newPlane(width, height);
        y[slot] = std::move(ny);
        u[slot] = std::move(nu);
        v[slot] = std::move(nv);
    }
    u8* const planes[3] = {y[slot]->data, u[slot]->data, v[slot]->data};
    primRgbToYuv8uC3P3(rgb.data, rgb.step, planes, y[slot]->step, primSize(width, height));
    return 1;
}

int YuvFrameList::getField(const PlaneBuffer<u8>& src, int field, PlaneBuffer<u8>& dst) const
{
    if (!covers(src.size, width, height) || !src.data)
        return 0;
    if (fieldOrder == 0) {
        sizeTo(dst, Size(width, height));
        primCopy8u(src.data, src.step, dst.data, dst.step, primSize(width, height));
        return 1;
    }
    int first;
    if ((fieldOrder == 1 && field == 0) || (fieldOrder == 2 && field == 1))
        first = 0;
    else if ((fieldOrder == 1 && field == 1) || (fieldOrder == 2 && field == 0))
        first = 1;
    else
        return 0;
    sizeTo(dst, Size(width, halfHeight));
    // Doubling the step skips the other field's rows: order 2 with field 0 starts at row 1 and
    // copies rows 1, 3, 5 and so on.
    primCopy8u(src.row(first), src.step * 2, dst.data, dst.step, primSize(width, halfHeight));
    return 1;
}

void ViewParams::renderRgb(const PlaneBuffer<float>& yPlane, const PlaneBuffer<float>& uPlane,
                           const PlaneBuffer<float>& vPlane, PlaneBuffer<u8>& dst) const
{
    const Rect r = roi.width != 0 && roi.height != 0 ? roi : Rect(0, 0, yPlane.size);
    for (const PlaneBuffer<float>* p : {&yPlane, &uPlane, &vPlane})
        if (!inside(p->size, r.x, r.y, r.width, r.height) || !p->data)
            return;
    const int w = r.width, h = r.height;
    if (w <= 0 || h <= 0)
        return;
    const PrimSize z = primSize(w, h);

    Yuv3Plane<float> work;
    allocYuv3(work, w, h);
    Yuv3Plane<u8> bytes;
    allocYuv3(bytes, w, h);
    const PlaneBuffer<float>* in[3] = {&yPlane, &uPlane, &vPlane};
    const float gains[3] = {lumaGain, chromaGain, chromaGain};
    // The chroma offsets keep the neutral value in place: with chromaGain 1.5 and uCentre 1 the
    // offset is -64, and 128 x 1.5 - 64 is 128 again.
    const float offsets[3] = {lumaOffset, (1.0f - chromaGain * uCentre) * 128.0f, (1.0f - chromaGain) * 128.0f};
    for (int c = 0; c < 3; ++c) {
        const PlaneBuffer<float>& s = *in[c];
        primMulConst32f(pixelAt(s.data, s.step, r.x, r.y), s.step, gains[c], work.plane[c], work.step, z);
        primAddConstInPlace32f(offsets[c], work.plane[c], work.step, z);
        primConvert32f8u(work.plane[c], work.step, bytes.plane[c], bytes.step, z);
    }

    // The stretch of a pixel aspect that leaves whole pixels; anything else
    // renders as square pixels.
    const float pa = pixelAspect;
    // NaN fails the comparison with 0 and so counts as square.
    bool square = std::fabs(static_cast<double>(pa) - 1.0) <= 0.0001 || !(pa > 0.0f);
    Size out(w, h);
    double fx = 1.0, fy = 1.0;
    if (!square) {
        if (pa >= 1.0f) {
            out.width = stretched(static_cast<float>(w) * pa);
            fx = pa;
        } else {
            out.height = stretched(static_cast<float>(h) / pa);
            fy = 1.0f / pa;
        }
        square = out.width < 1 || out.height < 1;
    }
    if (square) {
        sizeTo(dst, Size(w, h), 3);
        primYuvToRgb8uP3C3(bytes.plane, bytes.step, dst.data, dst.step, z);
        return;
    }
    PlaneBuffer<u8> rgb;
    allocPlanePixels(rgb, w, h, 3);
    sizeTo(dst, out, 3);
    primYuvToRgb8uP3C3(bytes.plane, bytes.step, rgb.data, rgb.step, z);
    // fx and fy carry the exact ratio, not that of the truncated size: w = 101 at aspect 1.5 gives
    // 151 columns, yet fx stays 1.5.
    primResize8uC3(rgb.data, z, rgb.step, PrimRect{0, 0, w, h}, dst.data, dst.step, primSize(out), fx, fy,
                   primInterCubicFilter);
}

} // namespace qxframe
