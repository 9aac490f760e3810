// Band images of the dual-tree complex wavelet transform: a float plane with a
// border that periodic (wrap-around) continuation fills.
#pragma once

#include "core/IMG.h"
#include "core/owned.h"

class CDTDWT2dBand {
public:
    // size: the nominal width and height (both even). kind 0 keeps that size
    // as the region; any other kind halves it. Throws 2 for an odd size, 102
    // when the plane cannot be allocated.
    CDTDWT2dBand(const int size[2], int kind, int border);
    ~CDTDWT2dBand() noexcept(false);
    CDTDWT2dBand(const CDTDWT2dBand&) = delete;
    CDTDWT2dBand& operator=(const CDTDWT2dBand&) = delete;

    // Loads a plane into the region and continues it periodically with its own
    // size. 0, or 2 (band unchanged) for a source less than half the region.
    int setImage(const float* src, int srcStep, const int size[2]);
    // Copies the region (at most size) out. Always 0.
    int getImage(float* dst, int dstStep, const int size[2]) const;
    // Copies a region-sized block from src's ROI origin and wraps the border.
    int setFrom(const GIMG<float>* src);
    // Transposes the whole plane, borders included, into dst (region and
    // border transposed); false on a shape mismatch.
    bool transposeTo(CDTDWT2dBand* dst);
    // Adds other's whole plane to this one; false on a shape mismatch.
    bool add(CDTDWT2dBand* other);
    bool sameShape(const CDTDWT2dBand* other) const;
    void restoreRoi();
    // Fills the border periodically from the whole region.
    void wrap() { fillBorder(regionW_, regionH_); }

    int regionWidth() const { return regionW_; }
    int regionHeight() const { return regionH_; }
    // Row y of the band, y from -border to region + border; element 0 is the
    // region's first column.
    float* line(int y) const { return primRow(image->roi, image->step, y); }

    int kind = 0;
    qx::Owned<GIMG<float>> image;
    int width = 0, height = 0;
    int border = 0;

private:
    void fillBorder(int cw, int ch);
    int regionW_ = 0, regionH_ = 0;
};

// Fills the band's border periodically from its region.
void wrapBorder(CDTDWT2dBand* band);
