// The d x d polyphase planes of up to three images of one size: the
// sub-images that take every factorX-th column and factorY-th row from one
// of the factorX x factorY offsets. The drivers filter all phases of all
// images together as the channels of one call and interleave them back.
//
// Phase plane (px, py, k) is entry (py factorX + px) count + k and holds
// pixel (px + factorX i, py + factorY j) of image k at (i, j); it is
// ceil(W / factorX) x ceil(H / factorY), and where that pixel lies beyond
// the image it holds the nearest image pixel.
#pragma once

#include "core/IMG.h"
#include "core/owned.h"

class PolyphaseSet {
public:
    static constexpr int kMaxPlanes = 48; // 4 x 4 phases of 3 images

    int factorX = 1; // 1 to 4
    int factorY = 1;
    int count = 1; // images, 1 to 3
    qx::OwnedArray<GIMG<float>, kMaxPlanes> phasePlanes;

    // Splits src[0 .. count - 1] (whole planes of src[0]'s size). Throws 4
    // for a factor or count out of range, 102 or 103 for the planes and 108
    // when the split's work buffer cannot be had.
    PolyphaseSet(int count, GIMG<float>** src, int factorX, int factorY);
    // The same planes for images of width x height, not filled.
    PolyphaseSet(int count, int width, int height, int factorX, int factorY);
    PolyphaseSet(const PolyphaseSet&) = delete;
    PolyphaseSet& operator=(const PolyphaseSet&) = delete;

    int planeCount() const { return factorX * factorY * count; }
    GIMG<float>* plane(int px, int py, int image) const { return phasePlanes[(py * factorX + px) * count + image]; }
    void locate(int index, int* phaseX, int* phaseY, int* image) const;

    // dst[k] = the mean of the phase planes of image k over dst[k]'s region.
    // 0; 4 for another count or a missing plane; 2 (nothing written) when a
    // region is larger than the phase planes.
    int average(int count, GIMG<float>** dst);
    // Interleaves the phases back into dst[k]. Factor 2 restores every
    // pixel of an image of the split size, the odd last column and the
    // partial last row included; factors 3 and 4 write the complete cells
    // only. 0; 4 for another count or a missing plane; 7 for a factorX other
    // than 2, 3 or 4 (nothing written).
    int merge(int count, GIMG<float>** dst);

private:
    void create(int width, int height);
};
