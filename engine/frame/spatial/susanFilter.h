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
// flag 1 turns mode 0 into mode 1. Mode 1 marks edges (the 3x3 finder when
// flatMask is set, else the 37-pixel one with edgeThreshold, thinned when
// asked), mode 2 corners (the fast finder when fastCorners is set, else the
// full one, with cornerThreshold); in both any response flag writes the
// normalised USAN response instead of marks. Mark mode 0 also whitens the
// eight neighbours of each mark. Other modes, and modes 1 and 2 on an image
// without pixels or of more than INT_MAX pixels, leave the image as it is.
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

// ---- edges -------------------------------------------------------------------
//
// r receives w * h responses, zeroed first: g - n where the USAN area n of the
// pixel is not above g (730 for the 3x3 mask, whatever the fifth argument), 0
// elsewhere and in the band the mask cannot cover (1 pixel for the 3x3 mask,
// 3 for the 37-pixel one, which writes nothing more for h < 7). T is the
// detection table, form 6.
void susan_response_3x3(const u8* image, int* r, const u8* T, int ignored, int w, int h);
void susan_response_37(const u8* image, int* r, const u8* T, int g, int w, int h);

// Edge marks in w * h bytes, 100 meaning none: a pixel whose response is the
// largest across the edge (strictly toward +(a, b), not toward -(a, b), so of
// two equal maxima the one on the - side survives) becomes 1 when its USAN
// has a clear centre of gravity, else 2, the direction then taken from the
// USAN's second moments. Rows and columns 2 (3x3) or 4 (37-pixel) from the
// edge; nothing is marked for h < 5 or h < 9.
void susan_edges_3x3(const u8* image, int* r, u8* marks, const u8* T, int ignored, int w, int h);
void susan_edges_37(const u8* image, int* r, u8* marks, const u8* T, int g, int w, int h);

// Removes isolated marks and corners of the line, moves stray points back
// into line (mark 3) and extends line ends along the strongest response
// (marks 4 and more), revisiting earlier positions where a change reaches
// back. Rows and columns 4 from the edge; nothing for h < 9.
void susan_edge_thinning(const int* r, u8* marks, int w, int h);

// Every mark below 8 becomes black; with mode 0 its eight neighbours first
// become white (those inside the image).
void draw_edge_marks(u8* image, const u8* marks, int w, int h, int mode);

// ---- corners -----------------------------------------------------------------

struct SusanCorner {
    int x;
    int y;
    int kind; // 0 a corner, 7 the end of the list
    int dx;
    int dy;
    int brightness;
};

// Records in the driver's list, the end marker included. The finders keep
// one for the marker, so they report at most kSusanCornerCapacity - 1.
constexpr int kSusanCornerCapacity = 15000;

// Corners of the USAN response (g - n where n < g, 37-pixel mask) that are
// maxima of their 7 x 7 neighbourhood (strictly against the 24 before them
// in raster order, not against the 24 after), appended in raster order to
// list, which must hold kSusanCornerCapacity records; the record after the
// last corner gets kind 7. The fast finder searches rows and columns 7 from
// the edge (nothing for h < 15) and gives the 5 x 5 mean and gradient; the
// full one searches 5 from the edge (nothing for h < 11), keeps only pixels
// whose USAN centre of gravity lies far off and whose pixels toward it
// resemble the centre, and gives that direction and the pixel's value.
void susan_corners_fast(const u8* image, int* r, const u8* T, int g, SusanCorner* list, int w, int h);
void susan_corners_full(const u8* image, int* r, const u8* T, int g, SusanCorner* list, int w, int h);

// Each corner up to the end marker becomes black; with mode 0 its eight
// neighbours white.
void draw_corner_marks(u8* image, const SusanCorner* list, int w, int mode);

// ---- iterated smoothing ------------------------------------------------------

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

// ---- packed and luma/chroma images ------------------------------------------
//
// Images of nch interleaved channels, rows of w * nch bytes; per-channel
// brightness and distance thresholds share the largest radius r of the
// distance thresholds. Passes read samples from src and write the rectangle
// of dst, measuring similarity against dst's current value; they refuse (0,
// nothing written) a window larger than the image, a rectangle nearer an
// edge than r and null pointers.

// Each channel by itself, with its own tables; 1 to 4 channels.
int susan_smoothing_8uCn(const u8* src, u8* dst, int nch, int w, int h, int x0, int y0, int rw, int rh,
                         const int* thresholds, const float* distances);
int susan_smoothing_8uC3(const u8* src, u8* dst, int w, int h, int x0, int y0, int rw, int rh,
                         const int thresholds[3], const float distances[3]);
// Luma, first and second chroma: the luma's similarity decides the weights of
// all three, in the luma tables (thresholds[0], distances[0]) and the chroma
// tables (thresholds[1], distances[1]); distances[2] only enters the radius.
// With lumaOnly the chroma channels are left as they are.
int susan_smoothing_8uYUV(const u8* src, u8* dst, int w, int h, int x0, int y0, int rw, int rh,
                          const int thresholds[3], const float distances[3], int lumaOnly);

// The drivers of the passes as susan_iterate_8uC1 runs them: margins, a work
// copy of the image as it came, the optional directional median per channel,
// passes (at least one) with thresholds lowered by 0.75^(1 / (passes - 1))
// and truncated after each. The luma/chroma driver smooths luma alone in all
// passes but the last. 0, nothing changed, for refused margins or a channel
// count outside 1..4; the caller's thresholds are never changed. Every buffer
// is allocated before the image is first written (403 otherwise).
int susan_iterate_8uCn(u8* image, int nch, int w, int h, int x0, int y0, int rw, int rh, const int* thresholds,
                       const float* distances, int passes, int prefilter);
int susan_iterate_8uYUV(u8* image, int w, int h, int x0, int y0, int rw, int rh, const int thresholds[3],
                        const float distances[3], int passes, int prefilter);

// ---- several frames ------------------------------------------------------------
//
// Frame-interleaved images hold nf triples per pixel, frame f at bytes
// 3f..3f + 2, rows of 3 nf w bytes; out has three bytes per pixel. Sums are
// 64-bit, so any number of frames pools without overflow.

// One pass pooling all frames at each window offset, similarity measured
// against out's luma (YUV) or each channel of out (C3); 0 for nf < 2 and the
// refusals of the single-frame passes.
int susan_smoothing_8uYUVFrames(const u8* frames, u8* out, int w, int h, int nf, int x0, int y0, int rw, int rh,
                                const int thresholds[3], const float distances[3]);
int susan_smoothing_8uC3Frames(const u8* frames, u8* out, int w, int h, int nf, int x0, int y0, int rw, int rh,
                               const int thresholds[3], const float distances[3]);

// Frame k of frames into out, then (flags bits 0-3 non-zero) the directional
// median, passes - 1 single-frame passes over frame k and one final pass
// pooling every frame (refused, so skipped, with one frame). Bits 4-7 equal
// to 1 select the luma/chroma policy, else each channel by itself. 0, nothing
// written, for refused margins, k outside 0..nf - 1 or null pointers.
int susan_iterate_8uC3Frames(u8* out, const u8* frames, int w, int h, int nf, int x0, int y0, int rw, int rh, int k,
                             const int thresholds[3], const float distances[3], int passes, int flags);

// Plane stacks: np planes of w * h bytes one after another. The rectangle of
// work becomes the mean over every plane's window, each plane's sums scaled
// by its weight (in single precision, truncated); with no weight the pixel
// keeps its value. 0 for np < 1, null pointers and the refusals above.
int susan_smoothing_8uPn(const u8* stack, u8* work, int w, int h, int np, int x0, float d, int y0, int rw, int rh,
                         int t, const float* planeWeights);
// Smooths plane ref in passes as susan_iterate_8uC1 does, pooling all planes,
// and writes the result over plane 0 (whatever ref is). 0, nothing changed,
// for refused margins, ref outside 0..np - 1 or null pointers.
int susan_iterate_8uPn(u8* stack, int w, int h, int np, int ref, int x0, int y0, int rw, int rh, int t,
                       const float* planeWeights, int passes, int prefilter, float d);
// For planes first..first + planeCount - 1 and rows y0..y0 + rowCount - 1,
// the vertical 3-sample median or the one across the neighbouring planes,
// whichever departs less from its samples (vertical on ties), into the same
// place of dst. The caller names planes with a neighbour on both sides; 0,
// nothing written, for first < 1, rows outside 1..h - 2 or null pointers.
int directional_median3_8uPn(const u8* src, u8* dst, int w, int h, int notRead, int y0, int first, int rowCount,
                             int planeCount);

} // namespace qxframe
