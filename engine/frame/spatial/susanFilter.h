// SUSAN filtering of 8-bit grey images after Smith and Brady: each neighbour
// counts by how close its brightness is to the centre's (the USAN), read from
// a byte table indexed by the signed difference, so a smoothing averages only
// over the centre's own region and the USAN area marks edges and corners.
//
// Images are packed rows of w bytes, changed in place. Work buffers and tables
// are allocated per call, all before the image is first written; a failed
// allocation throws the int code qxerr::SusanWork (403) with the image as it
// was. Only the table builds and the response mapping run in parallel, each
// entry by one thread, so results do not depend on the thread count.
#pragma once

#include "frame/core/frameCore.h"

namespace qxframe {

// A byte buffer of the SUSAN code from the vector allocator; 403 when it
// cannot be had.
class SusanBuffer {
public:
    SusanBuffer() = default;
    explicit SusanBuffer(int64_t bytes) { allocate(bytes); }
    SusanBuffer(const SusanBuffer&) = delete;
    SusanBuffer& operator=(const SusanBuffer&) = delete;
    ~SusanBuffer();

    void allocate(int64_t bytes);
    u8* data() const { return data_; }

private:
    u8* data_ = nullptr;
};

// The brightness table: 513 similarities T[k] for the differences k =
// -256..256 (bytes 2..514 of a 516-byte block), reached through centre().
class SusanLut {
public:
    SusanLut();
    const u8* centre() const { return block_.data() + 258; }
    u8* centre() { return block_.data() + 258; }

private:
    SusanBuffer block_;
};

// Fills the table for threshold t: form 6 the detection form
// 100 exp(-(k/t)^6), any other form the smoothing form 100 exp(-(k/t)^2),
// k/t and its powers in single precision, exp and the factor in double, the
// product rounded to single and truncated. T[0] is always 100, which is also
// the limit as t goes to 0 (every other entry 0 then).
void susan_brightness_lut(SusanLut& table, int t, int form);

// The driver, result always 1. Mode 0 smooths with distance threshold d (the
// flat 3x3 mask when flatMask is set) and brightness threshold t; response
// flag 1 turns mode 0 into mode 1. Modes 1 (edges) and 2 (corners) are not
// built: they and every other mode leave the image as it is.
int qxsn_8u(u8* image, int w, int h, int mode, int responseFlag, int fastCorners, float d, int flatMask, int t,
            int thinning, int markMode, int cornerThreshold, int edgeThreshold);

// out[i] = (values[i] - min) 255 / (max - min), truncated, in 64-bit
// arithmetic; every out[i] is 0 when all values are equal. Nothing for
// count < 1.
void int_to_uchar(const int* values, u8* out, int count);

// The classic smoothing of the whole image over a mirrored border: the flat
// 3x3 mask or a Gaussian mask of radius trunc(1.5 d) + 1, each neighbour
// weighted by its similarity (times its distance weight); a pixel with no
// similar neighbour takes the median of its eight. 0, image untouched, when d
// exceeds 15, when the radius is not positive (d at or below -2/3) or when the
// image is not wider and higher than twice the radius; else 1.
int susan_smoothing_classic_8u(int flat, u8* image, float d, int w, int h, const u8* T);

// (p3 + p4) >> 1 of the sorted 8 neighbours of the pixel.
int neighbour_median_8(const u8* image, int row, int column, int stride);

// Copies the image into the centre of target, (w + 2m) x (h + 2m) bytes, with
// the m outer rows and columns mirrored about the edge (... c b a | a b c ...);
// then adds 2m to w and h and points image at target.
void mirror_border_8u(u8** image, u8* target, int* w, int* h, int m);

// Distance weights of a (2m + 1) x (2m + 1) mask, row-major:
// trunc(100 exp((i^2 + j^2) / -(d^2))), d^2 and the quotient in single
// precision; the centre is 100.
void susan_distance_weights(u8* weights, int m, float d);

// The smoothing radius: the largest over the thresholds of
// clamp(trunc(1.5 s) + 1, 1, 6), 0 for count < 1.
int snMaskRadius(const float* thresholds, int count);
int susan_mask_radius(float d);
int susan_mask_radius_max(const float* thresholds, int count);

// For each pixel of the rectangle, the horizontal or the vertical 3-sample
// median of src, whichever departs less from its three samples (horizontal on
// ties), into dst. Reads one pixel around the rectangle. Returns 1.
int directional_median3_8uC1(const u8* src, u8* dst, int stride, int height, int x0, int y0, int rw, int rh);

// One pass of the iterated smoothing: each pixel of the rectangle of dst
// becomes the mean of the (2r + 1)^2 window of src, weighted by distance and
// by similarity to dst's current value; a pixel with no weight keeps its
// value. 0, nothing written, when the window is larger than the plane or the
// rectangle does not keep r pixels from every edge.
int susan_smoothing_8uC1(const u8* src, u8* dst, int w, int h, int x0, int y0, float d, int rw, int rh, int t);

// passes passes (at least one) over the rectangle, all averaging the plane as
// it was on entry (after the optional directional median pre-filter), the
// threshold multiplied by 0.75^(1 / (passes - 1)) and truncated after each.
// 0, nothing allocated or written, when the rectangle does not keep the
// radius of d from every edge.
int susan_iterate_8uC1(u8* plane, int w, int h, int x0, int y0, int rw, int rh, int t, int passes, int prefilter,
                       float d);

} // namespace qxframe
