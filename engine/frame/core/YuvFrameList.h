// A fixed number of 8-bit YUV frames kept as three planes each, created from
// packed RGB on first use, with the frame geometry and field order; and the
// display settings that render three float YUV planes into packed RGB.
#pragma once

#include "frameBuffers.h"

#include <memory>
#include <vector>

namespace qxframe {

class YuvFrameList {
public:
    // fieldOrder: 0 progressive; 1 field 0 is the even rows; 2 field 0 is the
    // odd rows. Every slot starts empty.
    YuvFrameList(int width, int height, int count, int fieldOrder);

    // The packed R, G, B image (width x height pixels) into slot i as Y, U
    // and V planes, created at the first call. 0, with nothing changed, for
    // another size, a row step too small for its pixels or a slot outside the
    // list; else 1. A failed allocation throws MemoryException and leaves the
    // slot empty.
    int setRgbFrame(int slot, const PlaneBuffer<u8>& rgb);
    // The width x height frame (field order 0) or the width x halfHeight field
    // f of src into dst, which is sized to it. 1; 0 with dst untouched for a
    // field the order does not have, or a source smaller than the frame.
    int getField(const PlaneBuffer<u8>& src, int field, PlaneBuffer<u8>& dst) const;

    int fieldOrder;
    int count;
    int width;
    int height;
    int halfWidth;
    int halfHeight; // the field height
    // One entry per slot, null until the slot is first filled.
    std::vector<std::unique_ptr<PlaneBuffer<u8>>> y, u, v;
};

class ViewParams {
public:
    // The roi (the whole of Y when its width or height is 0) of Y, U and V
    // as Y x lumaGain + lumaOffset, and U and V scaled by chromaGain about
    // 128 x uCentre and 128, rounded to 8 bits and converted to packed R, G,
    // B in dst, which is sized to the output. The output is stretched by the
    // pixel aspect (cubic) unless it lies within 1e-4 of 1; an aspect that is
    // not positive, or leaves less than a pixel, renders as 1. A region
    // outside any plane renders nothing. A failed allocation throws
    // MemoryException.
    void renderRgb(const PlaneBuffer<float>& yPlane, const PlaneBuffer<float>& uPlane,
                   const PlaneBuffer<float>& vPlane, PlaneBuffer<u8>& dst) const;

    float lumaOffset = 0.0f;
    float lumaGain = 1.0f;
    float chromaGain = 1.0f;
    float uCentre = 1.0f;
    float pixelAspect = 1.0f; // width to height of a pixel
    Rect roi;
};

} // namespace qxframe
