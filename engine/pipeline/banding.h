// Banding: rows or columns uniformly brighter or darker than their neighbours.
// The estimator finds one offset per row of a 16-bit plane in a way that image
// structure does not disturb; the export measures every channel of the host
// image per row or per column, and the noise-reduction export subtracts the
// offsets before anything else.
#pragma once

#include "core/IMG.h"
#include "qxihushmark50.h"

#include <cstdint>

struct BandingParams {
    int32_t rowHalfWidth;  // running median along each row: 2 rowHalfWidth + 1 values
    int32_t lineHalfWidth; // running median across the rows: 2 lineHalfWidth + 1 values
    int32_t offsetLimit;   // larger offsets are image content and become 0
    int32_t highLevel;     // unfiltered levels outside lowLevel .. highLevel
    int32_t lowLevel;      // take no part in a row's median
};

// The parameters for the user interface's banding-width setting (host levels
// x 127).
BandingParams bandingParamsFor(int bandWidth);

// One offset per row of the plane's region of interest into `offsets` (at least
// roiHeight entries). Always 0.
int estBandingHor(const BandingParams* p, const GIMG<short>& plane, int32_t* offsets);

// The offset of one smoothed row `values` (reordered) whose unfiltered levels
// are `levels`; 0 when too few of them are usable.
short lineMedian(const BandingParams* p, short* values, const short* levels, int n);

// Row y of dst = running median of row y of src.
void horLPF(const BandingParams* p, const GIMG<short>& src, GIMG<short>& dst);
// Every column loses its running median across the rows.
void vertMedHPF(const BandingParams* p, GIMG<short>& plane);

// Subtracts a row table (rows nonzero) or a column table from the host image in
// place, limiting to the host range. Returns 1.
int qxBandingSub(QXPSImage* image, int rows, const int32_t* table);
