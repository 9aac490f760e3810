/*
 * Keeps one float plane whose border repeats its region periodically, and moves samples in and out
 * of it. The loading methods write the region first and then repeat it outward, so a read up to
 * border samples past an edge meets values from the opposite side. Transposing and adding work on
 * the whole plane, borders included, so bands that were wrapped before stay wrapped without
 * another pass.
 */
#include "filters/CDTDWT2dBand.h"

#include "core/errors.h"
#include "prim/primPlane.h"

#include <algorithm>
#include <cstring>

// A 64 x 48 size with kind 1 and border 5 gives a 32 x 24 region inside a 43 x 35 plane.
CDTDWT2dBand::CDTDWT2dBand(const int size[2], int kind_, int border_) : kind(kind_), border(border_)
{
    if ((size[0] & 1) || (size[1] & 1) || size[0] < 0 || size[1] < 0 || border_ < 0)
        qxerr::fail(qxerr::BandLayout);
    width = size[0];
    height = size[1];
    regionW_ = kind ? (width + 1) / 2 : width;
    regionH_ = kind ? (height + 1) / 2 : height;
    image.emplace(regionW_ + 2 * border + 1, regionH_ + 2 * border + 1);
    restoreRoi();
}

CDTDWT2dBand::~CDTDWT2dBand() noexcept(false) = default;

// Puts the ROI back on the region's first sample, the origin from which line() and the copies
// count.
void CDTDWT2dBand::restoreRoi()
{
    image->resetRoi();
    image->shiftOrigin(border, border);
    image->roiWidth = regionW_;
    image->roiHeight = regionH_;
}

// Continues a cw x ch block at the region's origin over the region and the
// border, with period (cw, ch). Ascending order makes a period shorter than
// the border still repeat correctly.
void CDTDWT2dBand::fillBorder(int cw, int ch)
{
    const int b = border, W = regionW_, H = regionH_;
    for (int y = 0; y < ch; ++y) {
        float* r = line(y);
        for (int m = 0; m < b; ++m)
            r[-1 - m] = r[cw - 1 - m];
        // With cw = 10 and W = 16, columns 10 to 15 take 0 to 5 and the right border goes on from
        // column 6.
        for (int m = 0; m < (W - cw) + b; ++m)
            r[cw + m] = r[m];
    }
    // Whole rows are copied with their side borders, which must already be filled, so the corners
    // come out periodic too.
    const size_t bytes = size_t(W + 2 * b) * sizeof(float);
    for (int m = 0; m < b; ++m)
        std::memcpy(line(-1 - m) - b, line(ch - 1 - m) - b, bytes);
    for (int m = 0; m < (H - ch) + b; ++m)
        std::memcpy(line(ch + m) - b, line(m) - b, bytes);
}

int CDTDWT2dBand::setImage(const float* src, int srcStep, const int size[2])
{
    if (size[0] < regionW_ / 2 || size[1] < regionH_ / 2 || size[0] < 1 || size[1] < 1 || !src)
        return 2;
    // A larger source is cropped; a smaller one is repeated with its own period until it fills the
    // region as well.
    const int cw = std::min(size[0], regionW_), ch = std::min(size[1], regionH_);
    primCopy32(src, srcStep, image->roi, image->step, {cw, ch});
    fillBorder(cw, ch);
    return 0;
}

int CDTDWT2dBand::getImage(float* dst, int dstStep, const int size[2]) const
{
    primCopy32(image->roi, image->step, dst, dstStep,
               {std::min(size[0], regionW_), std::min(size[1], regionH_)});
    return 0;
}

int CDTDWT2dBand::setFrom(const GIMG<float>* src)
{
    primCopy32(src->roi, src->step, image->roi, image->step, {regionW_, regionH_});
    wrapBorder(this);
    return 0;
}

bool CDTDWT2dBand::sameShape(const CDTDWT2dBand* other) const
{
    return other && other->border == border && other->regionW_ == regionW_ && other->regionH_ == regionH_;
}

bool CDTDWT2dBand::transposeTo(CDTDWT2dBand* dst)
{
    // Equal borders and swapped regions keep every write below inside dst and land the region's
    // origin on dst's origin.
    if (!dst || dst->border != border || dst->regionW_ != regionH_ || dst->regionH_ != regionW_)
        return false;
    const GIMG<float>& s = *image;
    GIMG<float>& d = *dst->image;
    for (int y = 0; y < s.height; ++y) {
        const float* r = s.row(y);
        for (int x = 0; x < s.width; ++x)
            d.row(x)[y] = r[x];
    }
    return true;
}

bool CDTDWT2dBand::add(CDTDWT2dBand* other)
{
    if (!sameShape(other))
        return false;
    GIMG<float>& d = *image;
    const GIMG<float>& s = *other->image;
    // The result of the addition goes to the image's status; the return value reports only the
    // shape match.
    d.status = primAddImageInPlace32f(s.buf, s.step, d.buf, d.step, {d.width, d.height});
    return true;
}

void wrapBorder(CDTDWT2dBand* band)
{
    band->wrap();
}
